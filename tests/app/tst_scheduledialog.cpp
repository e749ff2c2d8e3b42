// The "Расписание" dialog: the schedules listed with their next run and last result,
// added and removed through the same scheduler as the command line, against a
// stand-in for systemctl and crontab; and the status bar's button that opens it.

#include "appfixture.h"

#include "app/scheduledialog.h"
#include "app/workspace.h"
#include "common/settings.h"
#include "support/testdatabase.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTimeEdit>

using namespace quorin;
using namespace quorin::test;
using namespace Qt::StringLiterals;

namespace {

// What the stand-in system holds: whether a user systemd runs, the calls of systemctl,
// the user's crontab.
struct StandInSystem {
    // True by default, so a test that leaves it alone gets the systemd path.
    bool systemd = true;
    // One entry per systemctl call, its arguments joined by spaces, so a test can look for a whole
    // command line.
    QStringList calls;
    // No value means the user has no crontab at all; an empty array means one was written with
    // nothing in it. addListRemove tells the two apart.
    std::optional<QByteArray> crontab;
};

// The dialog takes ownership of its runner, so what the test wants to read or change afterwards is
// kept in a StandInSystem outside it.
class StandInRunner : public CommandRunner
{
public:
    explicit StandInRunner(StandInSystem *system)
        : m_system(system)
    {
    }
    // Answers the commands from the shared state without starting a process; what `crontab -` is
    // given is what a later `crontab -l` returns.
    CommandResult run(const QString &program, const QStringList &arguments, const QByteArray &input) override
    {
        CommandResult r;
        // Success is the starting point, so a systemctl call not singled out below is recorded and
        // succeeds.
        r.exitCode = 0;
        if (program == u"systemctl"_s) {
            m_system->calls << arguments.join(u' ');
            // The subcommand is at index 1 because `--user` comes first. value() gives an empty
            // string when the list is shorter, so a short call does not fail here.
            if (arguments.value(1) == u"show-environment"_s && !m_system->systemd)
                r.exitCode = 1;
        } else if (program == u"crontab"_s && arguments.value(0) == u"-l"_s) {
            if (m_system->crontab)
                r.out = *m_system->crontab;
            else {
                // The real `crontab -l` also exits with an error when the user has no table, so
                // that case arrives as a failure with a message and not as empty output.
                r.exitCode = 1;
                r.err = "no crontab for user";
            }
        } else if (program == u"crontab"_s && arguments.value(0) == u"-"_s) {
            // The input replaces the whole table, as with the real command; nothing is appended.
            m_system->crontab = input;
        } else {
            // Any other program or crontab argument fails, so an unexpected command cannot pass
            // for a successful one.
            r.exitCode = -1;
        }
        return r;
    }

private:
    // Not owned: the system must outlive the runner, which is why the tests declare it before the
    // dialog.
    StandInSystem *m_system;
};

// Names without paths, sorted by name, so they compare directly with an expected list. A missing
// folder gives an empty list.
QStringList UnitFiles()
{
    return QDir(qEnvironmentVariable("XDG_CONFIG_HOME") + u"/systemd/user"_s).entryList(QDir::Files, QDir::Name);
}

// Deletes the folder with all it holds, so XDG_CONFIG_HOME must name a test's folder when this is
// called.
void RemoveUnitFiles()
{
    QDir(qEnvironmentVariable("XDG_CONFIG_HOME") + u"/systemd"_s).removeRecursively();
}

// Boxes are found by their "kind" property, so the tests do not depend on label text. Callers use
// the result without a null check and must pass a kind the dialog has.
QCheckBox *KindBox(const ScheduleDialog &d, const QString &kind)
{
    for (QCheckBox *box : d.ScheduleKinds)
        if (box->property("kind").toString() == kind)
            return box;
    return nullptr;
}

} // namespace

class TestScheduleDialog : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again for each data row, so the second row
    // of addListRemove also starts with an empty list.
    void init()
    {
        ResetTestHome();
        RemoveUnitFiles();
        QFile::remove(ScheduleStatePath());
    }

    void addListRemove_data()
    {
        QTest::addColumn<bool>("systemd");
        QTest::newRow("systemd user timers") << true;
        QTest::newRow("crontab without user systemd") << false;
    }

    // One schedule goes through its whole life: refused while incomplete, added, refused as a
    // duplicate, shown with a result, removed. Both rows expect the same list and messages; only
    // the place where the schedule is stored differs.
    void addListRemove()
    {
        QFETCH(bool, systemd);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"work.web"_s);
        QVERIFY(SeedDatabase(path, [](const Store &s) {
            s.addSite(u"http://alpha.example/"_s);
            s.addSite(u"http://beta.example/"_s);
        }));
        ScriptedDialogs dialogs;
        Workspace workspace(&dialogs, path);
        StandInSystem system;
        system.systemd = systemd;
        ScheduleDialog d(&workspace, nullptr, std::make_unique<StandInRunner>(&system), u"/usr/bin/quorin-web-cli"_s);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // The list is read in the background; until isBusy() turns false the row count proves
        // nothing.
        QTRY_VERIFY(!d.isBusy());
        QCOMPARE(d.windowTitle(), u"Расписание"_s);
        QCOMPARE(d.ScheduleList->rowCount(), 0);
        QCOMPARE(d.ScheduleSite->count(), 2);
        QVERIFY(!d.ScheduleRemove->isEnabled());
        // The consoles' sign-in is asked of the keyring, which the window's thread never
        // waits for: the command line adds them.
        QVERIFY(KindBox(d, u"crawl"_s)->isEnabled());
        QVERIFY(KindBox(d, u"audit-report"_s)->isEnabled());
        for (const QString &kind : {u"console:yandex"_s, u"console:google"_s, u"console:bing"_s}) {
            QVERIFY(!KindBox(d, kind)->isEnabled());
            QCOMPARE(KindBox(d, kind)->toolTip(),
                     u"Сбор из кабинета по расписанию добавляется командой «quorin-web-cli schedule add»."_s);
        }

        // Nothing chosen: refused, nothing written.
        QTest::mouseClick(d.ScheduleAdd, Qt::LeftButton);
        // Checked straight after the click, without waiting: this refusal comes before any
        // background work.
        QVERIFY(d.ScheduleMessage->text().startsWith(u"Не указано, что собирать"_s));
        QCOMPARE(UnitFiles(), QStringList());
        // Still without a value, so `crontab -` was not run even with empty input.
        QVERIFY(!system.crontab);

        d.ScheduleSite->setCurrentIndex(d.ScheduleSite->findText(u"http://beta.example/"_s));
        KindBox(d, u"crawl"_s)->setChecked(true);
        KindBox(d, u"backlinks"_s)->setChecked(true);
        d.ScheduleRepeat->setCurrentIndex(1);
        // The box counts from Monday as 0, so Wednesday is 2 here, while cron and
        // QDate::dayOfWeek() both give it 3.
        d.ScheduleDay->setCurrentIndex(2); // ср
        d.ScheduleTime->setTime(QTime(6, 45));
        QTest::mouseClick(d.ScheduleAdd, Qt::LeftButton);
        QTRY_VERIFY(!d.isBusy());
        QVERIFY2(d.ScheduleMessage->text().startsWith(u"Расписание "_s), qPrintable(d.ScheduleMessage->text()));
        QCOMPARE(d.ScheduleList->rowCount(), 1);
        // The id is made when the schedule is added, so it is read from the list and used below
        // for unit names, the stored result and the messages.
        const QString id = d.ScheduleList->item(0, 0)->text();
        QCOMPARE(d.ScheduleList->item(0, 1)->text(), u"http://beta.example/"_s);
        QCOMPARE(d.ScheduleList->item(0, 2)->text(), u"crawl backlinks"_s);
        QCOMPARE(d.ScheduleList->item(0, 3)->text(), u"weekly wed 06:45"_s);
        // The date depends on the day the test runs, so only its weekday is fixed. Text in another
        // format would give an invalid date, whose weekday is 0, and fail too.
        QCOMPARE(QDateTime::fromString(d.ScheduleList->item(0, 4)->text(), u"dd.MM.yyyy HH:mm"_s).date().dayOfWeek(),
                 3);
        QCOMPARE(d.ScheduleList->item(0, 5)->text(), u"не запускалось"_s);
        if (systemd) {
            // In name order the service file comes before the timer.
            QCOMPARE(UnitFiles(), (QStringList{ServiceUnitName(id), TimerUnitName(id)}));
            QVERIFY(system.calls.contains(u"--user enable --now "_s + TimerUnitName(id)));
            QVERIFY(!system.crontab);
        } else {
            // Cron puts the minute before the hour: Wednesday 06:45 becomes `45 6 * * 3`.
            QCOMPARE(UnitFiles(), QStringList());
            // The settings' folder this program uses goes with the line.
            QVERIFY(system.crontab
                    && system.crontab->startsWith(QByteArray("45 6 * * 3 XDG_CONFIG_HOME='" + qgetenv("XDG_CONFIG_HOME")
                                                             + "' '/usr/bin/quorin-web-cli' --database '"
                                                             + path.toUtf8() + "'")));
        }

        // The same again: refused, as on the command line.
        QTest::mouseClick(d.ScheduleAdd, Qt::LeftButton);
        QTRY_VERIFY(!d.isBusy());
        // The form keeps its choices after an add, so the second click asks for the identical
        // schedule and the message names the existing id.
        QCOMPARE(d.ScheduleMessage->text(), u"Такое расписание уже есть: "_s + id + u'.');
        QCOMPARE(d.ScheduleList->rowCount(), 1);

        // A result the command line's run kept shows in the list.
        StoreScheduleResult(id, {QDateTime(QDate(2027, 1, 2), QTime(6, 47)), true, u"Поиск внешних ссылок: готово"_s});
        // The result was stored behind the dialog's back, so the list has to be read again.
        d.refresh();
        QTRY_VERIFY(!d.isBusy());
        QCOMPARE(d.ScheduleList->item(0, 5)->text(), u"успешно 02.01.2027 06:47: Поиск внешних ссылок: готово"_s);

        d.ScheduleList->selectRow(0);
        QVERIFY(d.ScheduleRemove->isEnabled());
        QTest::mouseClick(d.ScheduleRemove, Qt::LeftButton);
        QTRY_VERIFY(!d.isBusy());
        QCOMPARE(d.ScheduleMessage->text(), u"Расписание "_s + id + u" удалено."_s);
        QCOMPARE(d.ScheduleList->rowCount(), 0);
        QCOMPARE(UnitFiles(), QStringList());
        // Removing the only line writes back an empty table, so the value exists and can be
        // dereferenced.
        if (!systemd)
            QCOMPARE(*system.crontab, QByteArray());
    }

    // On a server database a schedule may put its kinds in the queue of jobs instead of
    // running them here; a file has no queue, and the choice is not offered.
    void queueOnAServer_data()
    {
        QTest::addColumn<bool>("server");
        QTest::newRow("server database") << true;
        QTest::newRow("working file") << false;
    }

    void queueOnAServer()
    {
        QFETCH(bool, server);
        QTemporaryDir dir;
        const QString database = server ? quorin::test::TestServer::instance().newDatabase() : dir.filePath(u"work.web"_s);
        QVERIFY(SeedDatabase(database, [](const Store &s) { s.addSite(u"http://alpha.example/"_s); }));
        ScriptedDialogs dialogs;
        Workspace workspace(&dialogs, database);
        StandInSystem system;
        system.systemd = true;
        ScheduleDialog d(&workspace, nullptr, std::make_unique<StandInRunner>(&system), u"/usr/bin/quorin-web-cli"_s);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QTRY_VERIFY(!d.isBusy());
        // isVisible() is true only once the dialog itself is shown, so this check has to follow
        // show().
        QCOMPARE(d.ScheduleQueue->isVisible(), server);
        if (!server)
            return;
        d.ScheduleQueue->setChecked(true);
        KindBox(d, u"crawl"_s)->setChecked(true);
        KindBox(d, u"audit-report"_s)->setChecked(true);
        QTest::mouseClick(d.ScheduleAdd, Qt::LeftButton);
        QTRY_VERIFY(!d.isBusy());
        QVERIFY2(d.ScheduleMessage->text().startsWith(u"Расписание "_s), qPrintable(d.ScheduleMessage->text()));
        QCOMPARE(d.ScheduleList->rowCount(), 1);
        QCOMPARE(d.ScheduleList->item(0, 2)->text(), u"в очередь: crawl audit-report"_s);
        const QString id = d.ScheduleList->item(0, 0)->text();
        QFile unit(qEnvironmentVariable("XDG_CONFIG_HOME") + u"/systemd/user/"_s + ServiceUnitName(id));
        QVERIFY(unit.open(QIODevice::ReadOnly));
        const QByteArray text = unit.readAll();
        // The line breaks on both sides make this match the whole line: `Queue=10` would not pass.
        // A queued schedule carries no `Reports=` entry although audit-report is ticked.
        QVERIFY2(text.contains("\nQueue=1\n") && !text.contains("Reports="), text.constData());
    }

    // The dialog stores a change at once, with no button to confirm it, and each newly built
    // dialog starts from the stored values.
    void notifySetting()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"work.web"_s);
        QVERIFY(SeedDatabase(path));
        ScriptedDialogs dialogs;
        Workspace workspace(&dialogs, path);
        StandInSystem system;
        ScheduleDialog d(&workspace, nullptr, std::make_unique<StandInRunner>(&system), u"/usr/bin/quorin-web-cli"_s);
        QVERIFY(d.ScheduleNotify->isChecked());
        d.ScheduleNotify->setChecked(false);
        // QSettings objects with the same names in one process share their values, so this one
        // also sees the later change to the wait.
        QSettings settings(u"Veltrun"_s, u"QuorinWEB"_s);
        QCOMPARE(settings.value(QLatin1String(keys::scheduleNotify)).toString(), u"0"_s);
        ScheduleDialog again(&workspace, nullptr, std::make_unique<StandInRunner>(&system),
                             u"/usr/bin/quorin-web-cli"_s);
        QVERIFY(!again.ScheduleNotify->isChecked());

        // The wait of a scheduled run: an hour unless set, up to a day.
        QCOMPARE(d.ScheduleWait->value(), 3600);
        // The values are seconds: 86400 is 24 × 3600, and 0 is accepted too.
        QCOMPARE(d.ScheduleWait->minimum(), 0);
        QCOMPARE(d.ScheduleWait->maximum(), 86400);
        d.ScheduleWait->setValue(120);
        QCOMPARE(settings.value(QLatin1String(keys::scheduleWait)).toString(), u"120"_s);
        ScheduleDialog third(&workspace, nullptr, std::make_unique<StandInRunner>(&system),
                             u"/usr/bin/quorin-web-cli"_s);
        QCOMPARE(third.ScheduleWait->value(), 120);
        // The stand-in system is this function's: the dialogs' readings end before it.
        for (const ScheduleDialog *dialog : {&d, &again, &third})
            QTRY_VERIFY(!dialog->isBusy());
    }

    // The status bar's button opens the dialog; systemctl and crontab are stand-ins on
    // PATH that answer that nothing is scheduled.
    void windowButton()
    {
        // The window creates this dialog itself, so the test cannot hand it a StandInRunner and
        // replaces the programs instead.
        QTemporaryDir bin;
        for (const char *name : {"systemctl", "crontab"}) {
            QFile f(bin.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\nexit 1\n");
            // Closing writes out the buffer, and Linux refuses to execute a file still open for
            // writing.
            f.close();
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toLocal8Bit() + ':' + path);
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.showAsStored();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *button = w.statusBar()->findChild<QToolButton *>(u"ScheduleButton"_s);
        QVERIFY(button);
        QCOMPARE(button->text(), u"Расписание"_s);
        QTest::mouseClick(button, Qt::LeftButton);
        ScheduleDialog *dialog = nullptr;
        // QTRY_VERIFY evaluates its condition repeatedly, so the search runs again until the
        // dialog exists and is visible.
        QTRY_VERIFY((dialog = w.findChild<ScheduleDialog *>()) && dialog->isVisible());
        QTRY_VERIFY(!dialog->isBusy());
        QCOMPARE(dialog->ScheduleList->rowCount(), 0);
        dialog->reject();
        // The environment belongs to the whole process, so PATH is put back for whatever runs
        // next.
        qputenv("PATH", path);
    }
};

// The Q_OBJECT class is defined in a .cpp file, so moc's output has to be included after it.
QUORIN_APP_TEST_MAIN(TestScheduleDialog)
#include "tst_scheduledialog.moc"
