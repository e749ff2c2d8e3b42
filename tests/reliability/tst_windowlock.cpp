// Another program holds a lock on the working database while the desktop program
// crawls: the window keeps handling its events all the while (its timers fire, the stop
// button answers), a short lock is waited out and the crawl goes on, a long one ends the
// run with a message and an unlocked window. No committed row is lost either way.
// The window's own hold on the file lasts through a file dialog that lists the file's
// folder, so that another program never takes the file from under it. A database error
// of the window's own reads during a run ends the run with one message.
#include "../app/appfixture.h"
#include "support/testdatabase.h"
#include "harness.h"

#include "app/dialogs.h"
#include "app/userdialogs.h"
#include "store/database.h"
#include "store/store.h"
#include "support/fakeserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTabWidget>
#include <QComboBox>
#include <QToolButton>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace quorin;
using namespace quorin::reliability;
using quorin::test::FakeServer;
using namespace Qt::StringLiterals;

namespace {

constexpr int kPages = 30;

QString Count(const QString &db, const QString &sql)
{
    return QueryRows(db, sql).value(0);
}

// The longest time between two ticks of a 10 ms timer on the UI thread.
class TickWatch : public QObject
{
public:
    TickWatch()
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longest = qMax(m_longest, m_clock.restart());
            ++m_ticks;
        });
    }
    void start()
    {
        m_longest = 0;
        m_ticks = 0;
        m_clock.start();
        m_timer.start();
    }
    void stop()
    {
        m_timer.stop();
        m_longest = qMax(m_longest, m_clock.elapsed());
    }
    qint64 longest() const { return m_longest; }
    int ticks() const { return m_ticks; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
    int m_ticks = 0;
};

} // namespace

class WindowLockTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lockDuringCrawl_data();
    void lockDuringCrawl();
    void fileDialogKeepsTheHold();
    void readErrorEndsTheRunOnce();

private:
    // A home of no settings but the services' host, and a working database that holds
    // the fake server's site; its path, or none when it could not be made.
    QString freshHomeWithTheSite();

    FakeServer m_server;
    QString m_site;
};

void WindowLockTest::initTestCase()
{
    // 30 pages of 100 ms each.
    ServeTreeSite(m_server, "/site/", kPages, 100);
    m_site = m_server.url(u"/site/"_s);
}

QString WindowLockTest::freshHomeWithTheSite()
{
    ResetTestHome();
    {
        QSettings s(u"Veltrun"_s, u"QuorinWEB"_s);
        s.setValue(u"yandexHost"_s, m_server.host());
        s.setValue(u"httpTimeout"_s, u"5"_s);
    }
    const QString db = DocumentsDatabase();
    return quorin::test::SeedDatabase(db, [&](const Store &s) { s.addSite(m_site); }) ? db : QString();
}

void WindowLockTest::lockDuringCrawl_data()
{
    // The holder takes an exclusive transaction; with write-ahead logging readers go on,
    // and a lock that keeps readers out too cannot be had while the window has the file
    // open.
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<bool>("goesOn");
    QTest::newRow("2 s") << 2000 << true;
    QTest::newRow("8 s, longer than the busy time-out") << 8000 << false;
}

void WindowLockTest::lockDuringCrawl()
{
    QFETCH(int, holdMs);
    QFETCH(bool, goesOn);

    const QString db = freshHomeWithTheSite();
    QVERIFY(!db.isEmpty());

    ScriptedDialogs dialogs;
    TForm1 w(&dialogs);
    w.show();
    QSignalSpy ended(&w, &TForm1::runEnded);
    w.btnStartClick();
    QVERIFY(w.isRunning());
    // A few rows first, shown in the grid.
    QTRY_VERIFY_WITH_TIMEOUT(Ui(w).DBGrid4->model()->rowCount() >= 3, 10000);

    QTemporaryDir holderDir;
    const QString ready = holderDir.filePath(u"locked"_s);
    Child holder;
    QVERIFY(holder.start(QStringLiteral(QUORIN_LOCKHOLDER), {db, u"write"_s, QString::number(holdMs), ready, u"http://holder-site.ru/"_s},
                         QProcessEnvironment::systemEnvironment(), holderDir.path()));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready) || !holder.running(), 15000);
    if (!QFile::exists(ready))
        QFAIL(holder.wait(1000).err.constData());
    const QStringList seenBeforeLock = PageRows(db);
    QVERIFY(seenBeforeLock.size() >= 3);

    // While the lock is held the window answers: its timers fire, tabs change and the
    // stop button asks its question (No leaves the run going).
    TickWatch watch;
    watch.start();
    QTest::qWait(300);
    Ui(w).PageControl1->setCurrentIndex(2);
    Ui(w).PageControl1->setCurrentIndex(0);
    dialogs.answers = {false};
    const qsizetype asked = dialogs.shown.size();
    w.btnPauseClick();
    QCOMPARE(dialogs.shown.size(), asked + 1);
    QCOMPARE(dialogs.shown.last().text, u"Отстановить выполнение сбора данных, для сайта "_s + m_site + u" ?"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!holder.running(), holdMs + 10000);
    watch.stop();
    QVERIFY2(watch.longest() < 1000,
             qPrintable(u"the window stood still for %1 ms during the lock"_s.arg(watch.longest())));
    QVERIFY(watch.ticks() > 10);
    qInfo("window during a %d ms lock: longest pause between timer ticks %lld ms (%d ticks)", holdMs, watch.longest(),
          watch.ticks());
    const ChildResult h = holder.wait(1000);
    QVERIFY2(h.exited && h.status == 0, qPrintable(u"exited %1 status %2 signal %3 timed out %4: %5"_s.arg(h.exited).arg(h.status).arg(h.signal).arg(h.timedOut).arg(QString::fromUtf8(h.err))));

    // (A long lock may have ended the run already.)
    QTRY_COMPARE_WITH_TIMEOUT(int(ended.size()), 1, 60000);
    QCOMPARE(dialogs.shown.size(), asked + 2);
    const QString closing = dialogs.shown.last().text;
    if (goesOn) {
        QCOMPARE(closing, u"Сканирование сайта завершенно!"_s);
        QCOMPARE(PageRows(db).size(), kPages);
        QCOMPARE(Ui(w).DBGrid4->model()->rowCount(), kPages);
    } else {
        QCOMPARE(dialogs.shown.last().kind, u"error"_s);
        QCOMPARE(closing, u"Ошибка базы данных: database is locked (файл "_s + QDir::toNativeSeparators(db) + u')');
    }
    // Unlocked.
    QVERIFY(!w.isRunning());
    QVERIFY(Ui(w).PageControl1->isEnabled());
    QVERIFY(Ui(w).ComboBox1->isEnabled());
    QVERIFY(!Ui(w).btnStart->isHidden() && Ui(w).btnPause->isHidden());
    QVERIFY(!QApplication::overrideCursor());

    // Nothing committed is lost, the holder's write included, and the file is sound.
    const QStringList pages = PageRows(db);
    for (const QString &url : seenBeforeLock)
        QVERIFY2(pages.contains(url), qPrintable(url));
    QCOMPARE(Count(db, u"SELECT count(*) FROM web WHERE url = 'http://holder-site.ru/'"_s), u"1"_s);
    QVERIFY(CheckDatabase(db).intact());
}

void WindowLockTest::fileDialogKeepsTheHold()
{
    // SQLite's locks on the file belong to the process: closing any other descriptor of
    // the file drops them all. A dialog that opened the file to learn its type would
    // let the next program that closes the file take its log away from the window,
    // whose later writes would then go nowhere.
    ResetTestHome();
    const QString db = DocumentsDatabase();
    const QString site = u"http://www.example.ru/"_s;
    QVERIFY(quorin::test::SeedDatabase(db, [&](const Store &s) { s.addSite(site); }));

    ScriptedDialogs dialogs;
    TForm1 w(&dialogs);
    w.show();
    QCOMPARE(Ui(w).ComboBox1->currentText(), site);

    // The dialog lists the folder, with every file's type and icon.
    QFileDialog *dialog = NewFileDialog(&w, u"Файлы (*.*)|*.*"_s);
    dialog->setDirectory(QFileInfo(db).absolutePath());
    dialog->open();
    auto *model = dialog->findChild<QFileSystemModel *>();
    QVERIFY(model);
    QTRY_VERIFY(model->index(db).isValid() && !model->type(model->index(db)).isEmpty());
    dialog->reject();

    Sandbox box;
    const QStringList onFile{u"--database"_s, db};
    const ChildResult sites = box.cli(onFile + QStringList{u"sites"_s});
    QCOMPARE(sites.status, 0);
    QCOMPARE(QString::fromUtf8(sites.out).trimmed(), site);
    QVERIFY(QFile::exists(db + u"-wal"_s));

    // A write of the window reaches the file that the other program reads.
    w.Button5Click();
    w.Form4()->Edit1->setText(u"фраза из окна"_s);
    w.Form4()->Button1->click();
    const ChildResult phrases = box.cli(onFile + QStringList{u"phrases"_s, site});
    QCOMPARE(phrases.status, 0);
    QVERIFY2(QString::fromUtf8(phrases.out).contains(u"фраза из окна"_s), phrases.out.constData());
    QVERIFY(CheckDatabase(db).intact());
}

void WindowLockTest::readErrorEndsTheRunOnce()
{
    const QString db = freshHomeWithTheSite();
    QVERIFY(!db.isEmpty());

    ScriptedDialogs dialogs;
    TForm1 w(&dialogs);
    w.show();
    QSignalSpy ended(&w, &TForm1::runEnded);
    w.btnStartClick();
    QVERIFY(w.isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(Ui(w).DBGrid4->model()->rowCount() >= 3, 10000);

    // From now on every read of the page grid on the window's own connection fails
    // (a view of this connection alone hides the table), while the crawl writes on.
    QStringList windowConnections;
    for (const QString &name : QSqlDatabase::connectionNames())
        if (name.startsWith(u"window-"_s))
            windowConnections << name;
    QCOMPARE(windowConnections.size(), 1);
    QSqlQuery broken(QSqlDatabase::database(windowConnections.first()));
    QVERIFY2(broken.exec(u"CREATE TEMP VIEW pages AS SELECT * FROM main.pages WHERE abs(-9223372036854775808)"_s),
             qPrintable(broken.lastError().text()));

    QTRY_COMPARE_WITH_TIMEOUT(int(ended.size()), 1, 30000);
    QStringList errors;
    for (const auto &box : std::as_const(dialogs.shown))
        if (box.kind == u"error"_s)
            errors << box.text;
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(u"Ошибка базы данных: integer overflow"_s), qPrintable(errors.first()));
    QVERIFY(!w.isRunning());
    QVERIFY(QSqlQuery(QSqlDatabase::database(windowConnections.first())).exec(u"DROP VIEW temp.pages"_s));

    // The run stopped: what it committed stays, and it can be taken up again.
    QVERIFY(PageRows(db).size() >= 3);
    QVERIFY(PageRows(db).size() < kPages);
    QCOMPARE(Count(db, u"SELECT count(*) FROM crawl_runs"_s), u"1"_s);
    QVERIFY(CheckDatabase(db).intact());
}

QUORIN_APP_TEST_MAIN(WindowLockTest)
#include "tst_windowlock.moc"
