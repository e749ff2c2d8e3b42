// quorin-web-cli's schedule commands run as a user runs them: each case with a home,
// configuration and state folder of its own, stand-ins for systemctl and crontab first
// on PATH (the real ones are never reached), a fake site on 127.0.0.1 to collect, and
// for the notification a session bus of its own with a stand-in notification service.
#include "support/fakeserver.h"
#include "support/testdatabase.h"

#include "cli/fieldtext.h"
#include "store/claims.h"
#include "store/database.h"
#include "store/store.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

#include <csignal>
#include <sys/types.h>

using namespace quorin;
using namespace quorin::test;
using namespace Qt::StringLiterals;

namespace {

// Cases compare this with the program's output letter by letter, sometimes as part of a whole
// line, so the text here and the crawl's closing message have to change together.
const QString kCrawlDone = u"Сканирование сайта завершенно!"_s;

// The status stays at -1 for a process that did not end by itself, a value none of the cases
// expects, so a crash or a kill cannot pass as an exit status.
struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

// A file that cannot be opened reads as empty, so callers cannot tell a missing file from an empty
// one. The comparisons of crontab() with QByteArray() build on that: they hold when no crontab was
// ever written.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns nothing because QVERIFY leaves the function with a plain return when it fails. What the
// file held before is replaced, not added to.
void WriteAll(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    if (executable)
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// systemctl: writes its arguments, one call a line; `show-environment` fails when the
// file no-systemd is there (no user systemd runs).
const QByteArray kSystemctl = "#!/bin/sh\n"
                              "printf '%s\\n' \"$*\" >> \"$STANDIN_DIR/systemctl-calls\"\n"
                              "if [ \"$2\" = show-environment ] && [ -f \"$STANDIN_DIR/no-systemd\" ]; then\n"
                              "  echo 'Failed to connect to bus' >&2; exit 1\n"
                              "fi\n"
                              "exit 0\n";
// crontab: -l prints the file crontab (none: "no crontab for ..."), - replaces it.
const QByteArray kCrontab =
    "#!/bin/sh\n"
    "f=\"$STANDIN_DIR/crontab\"\n"
    "case \"$1\" in\n"
    "  -l) if [ -f \"$f\" ]; then cat \"$f\"; else echo \"no crontab for $USER\" >&2; exit 1; fi;;\n"
    "  -) cat > \"$f.new\" && mv \"$f.new\" \"$f\";;\n"
    "  *) exit 2;;\n"
    "esac\n";

// One case's folders, working database and stand-ins.
class Sandbox
{
public:
    explicit Sandbox(bool systemd)
    {
        QDir(dir.path()).mkpath(u"bin"_s);
        QDir(dir.path()).mkpath(u"standin"_s);
        QDir(dir.path()).mkpath(u"my sites"_s);
        WriteAll(path(u"bin/systemctl"_s), kSystemctl, true);
        WriteAll(path(u"bin/crontab"_s), kCrontab, true);
        if (!systemd)
            WriteAll(path(u"standin/no-systemd"_s), {});
    }

    QString path(const QString &name) const { return dir.filePath(name); }
    // A database path with a blank and a percent sign in it.
    QString database() const { return path(u"my sites/work 100%.web"_s); }
    // Has to agree with the XDG_CONFIG_HOME that environment() sets; if one moves without the
    // other, the cases look into a folder the program does not write to.
    QString unitFolder() const { return path(u".config/systemd/user"_s); }
    // Sorted by name, so a case can compare the result with a fixed list. A folder that does not
    // exist gives an empty list, which is what the refused cases expect.
    QStringList units() const { return QDir(unitFolder()).entryList(QDir::Files, QDir::Name); }
    QByteArray crontab() const { return ReadAll(path(u"standin/crontab"_s)); }
    QStringList systemctlCalls() const
    {
        return QString::fromUtf8(ReadAll(path(u"standin/systemctl-calls"_s))).split(u'\n', Qt::SkipEmptyParts);
    }

    // Built on this process's own environment at the moment of the call, so a variable a case sets
    // with qputenv before start() reaches the program, and one unset before then does not.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, dir.path());
        env.insert(u"XDG_CONFIG_HOME"_s, path(u".config"_s));
        env.insert(u"XDG_DATA_HOME"_s, path(u".local/share"_s));
        env.insert(u"XDG_STATE_HOME"_s, path(u".local/state"_s));
        env.insert(u"STANDIN_DIR"_s, path(u"standin"_s));
        env.insert(u"PATH"_s, path(u"bin"_s) + u':' + env.value(u"PATH"_s));
        // No session bus, unless a case starts one: nothing reaches the desktop's.
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + path(u"no-bus"_s));
        return env;
    }

    // Starts the program and returns while it may still be running, for cases that act in the
    // middle of a run. With a wrapper as the program, `before` holds the wrapper's own arguments
    // and ends with the path of quorin-web-cli, so that --database and the rest become arguments
    // of the CLI and not of the wrapper.
    std::unique_ptr<QProcess> start(const QStringList &args, const QString &program = QStringLiteral(QUORIN_CLI_PATH),
                                    const QStringList &before = {}) const
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = environment();
        // A wrapper is told from the CLI by the end of its path. For a wrapper the dead bus
        // address is taken out, so that the address the CLI sees is the one of the bus the wrapper
        // starts.
        if (!program.endsWith(u"quorin-web-cli"_s))
            env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        p->setProcessEnvironment(env);
        p->setProgram(program);
        p->setArguments(before + QStringList{u"--database"_s, database()} + args);
        p->start();
        p->waitForStarted();
        return p;
    }

    // Waits up to two minutes, then kills the process; the second wait collects a killed process
    // and returns at once for one that has already ended. The output returned is what has not been
    // read yet, so a case that read some of it earlier has to join the parts itself.
    static Outcome finish(QProcess &p)
    {
        Outcome o;
        if (!p.waitForFinished(120000))
            p.kill();
        p.waitForFinished();
        // The exit code means something after a normal exit alone; a process ended by a signal is
        // reported as -1.
        o.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        o.out = QString::fromUtf8(p.readAllStandardOutput());
        o.err = QString::fromUtf8(p.readAllStandardError());
        return o;
    }

    Outcome run(const QStringList &args) const
    {
        auto p = start(args);
        return finish(*p);
    }

    // The ID that an add printed ("Расписание ID добавлено..."), empty when none.
    static QString addedId(const Outcome &o)
    {
        // The ID is the eight characters after the prefix: "Расписание 0123abcd добавлено" gives
        // "0123abcd". Output that starts otherwise, as after a refused add, gives an empty string,
        // which the cases check before they use the ID.
        const QString prefix = u"Расписание "_s;
        return o.out.startsWith(prefix) ? o.out.mid(prefix.size(), 8) : QString();
    }

    // Deletes the folder with everything in it when the Sandbox goes out of scope, so a process
    // started in it should have been finished by then. It is public because a case also uses the
    // folder as the working directory of a shell.
    QTemporaryDir dir;
};

// Splits the output of `schedule list` into columns: 0 the ID, 1 the Site, 2 the kinds, 3 the
// timing, 4 the next run, 5 the last result. Empty columns are kept, so the indexes hold. It
// relies on the program escaping tabs and line breaks inside a field, which hostileSite checks.
QList<QStringList> ListRows(const Outcome &o)
{
    QList<QStringList> rows;
    for (const QString &line : o.out.split(u'\n', Qt::SkipEmptyParts))
        rows << line.split(u'\t');
    return rows;
}

} // namespace

// Qt Test calls initTestCase first and then the other slots in the order of their declaration,
// once for each row of the _data slot of the same name. The cases share the fake site, while the
// database, units and crontab belong to the Sandbox each case makes.
class ScheduleCliTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void refused_data();
    void refused();
    void calendar();
    void runCrawl_data();
    void runCrawl();
    void deletedSite_data();
    void deletedSite();
    void kindsInOrder();
    void auditReport();
    void consoleSignedInThroughTheEnvironment();
    void positionsFromTheSourceSetting();
    void stopped();
    void hostileSite_data();
    void hostileSite();
    void waitForRunningClaim_data();
    void waitForRunningClaim();
    void notification_data();
    void notification();

private:
    // The address contains the port of the running server, so it is not a constant that could be
    // written into the test data.
    QString site() const { return m_server.url(u"/"_s); }
    QStringList services() const;
    void seed(const Sandbox &s, const QStringList &sites) const;

    FakeServer m_server;
};

// Gives arguments such as `--set yandexHost=HOST` that point the search services at the fake site,
// so that a run does not ask the real ones. They are options of the program and go in front of the
// command.
QStringList ScheduleCliTest::services() const
{
    QStringList args;
    for (const char *key : {"yandexHost", "qipHost", "yahooHost", "barHost"})
        args << u"--set"_s << QString::fromLatin1(key) + u'=' + m_server.host();
    return args;
}

// Writes the Sites straight into the database through the Store, without the program under test,
// so a fault in the CLI's own way of adding Sites cannot disturb these cases.
void ScheduleCliTest::seed(const Sandbox &s, const QStringList &sites) const
{
    QVERIFY(SeedDatabase(s.database(), [&](const Store &store) {
        for (const QString &url : sites)
            store.addSite(url);
    }));
}

void ScheduleCliTest::initTestCase()
{
    // Page a.html links back to the start page, which a crawl must not count twice: "/", "/a.html"
    // and "/b.html" make the "(страниц: 3)" that several cases expect. Another link here changes
    // those numbers and the audit's count of problems.
    m_server.setResponse("/", HtmlPage(u"<a href=\"a.html\">A</a> <a href=\"b.html\">B</a>"_s));
    m_server.setResponse("/a.html", HtmlPage(u"<p>A</p> <a href=\"/\">Home</a>"_s));
    m_server.setResponse("/b.html", HtmlPage(u"<p>B</p>"_s));
    // A site whose second page takes long: a run to stop in the middle.
    m_server.setResponse("/slow/", HtmlPage(u"<a href=\"p.html\">P</a>"_s));
    // The crawl is waiting for this answer when the case `stopped` sends its signal; an answer
    // that came quickly would let the crawl end first.
    m_server.setResponse("/slow/p.html", HtmlPage(u"<p>P</p>"_s, 20000));
}

// The _data slots of runCrawl, deletedSite and hostileSite call this one, so a row added here runs
// in those cases too, and they fetch the same column.
void ScheduleCliTest::roundTrip_data()
{
    QTest::addColumn<bool>("systemd");
    QTest::newRow("systemd user timers") << true;
    QTest::newRow("crontab without user systemd") << false;
}

// Add, list, a repeated add and remove go through one sandbox, because each step checks the state
// the earlier ones left. The user's own files are put there first and compared again at the end.
void ScheduleCliTest::roundTrip()
{
    QFETCH(bool, systemd);
    Sandbox s(systemd);
    seed(s, {site(), u"http://second.example/"_s});
    // What is not the program's own: a unit of the user's, a file that only looks like
    // one of ours, and a crontab line.
    QVERIFY(QDir().mkpath(s.unitFolder()));
    WriteAll(s.unitFolder() + u"/backup.timer"_s, "[Timer]\nOnCalendar=daily\n");
    // 0123abcd has the form of a schedule's ID, and the end of the case tries to remove a schedule
    // with just this ID.
    WriteAll(s.unitFolder() + u"/quorin-web-schedule-0123abcd.service"_s, "[Service]\nExecStart=/bin/true\n");
    const QByteArray foreignLine = "0 3 * * * /usr/bin/backup --all # quorin-web-schedule by hand\n";
    WriteAll(s.path(u"standin/crontab"_s), foreignLine);

    const Outcome first = s.run(
        {u"schedule"_s, u"add"_s, site(), u"crawl"_s, u"positions"_s, u"--daily"_s, u"06:30"_s});
    // The error text is compared before the status, so a failure shows the program's message and
    // not a bare number.
    QCOMPARE(first.err, QString());
    QCOMPARE(first.status, 0);
    const QString id1 = Sandbox::addedId(first);
    QVERIFY2(!id1.isEmpty(), qPrintable(first.out));
    QVERIFY(first.out.contains(systemd ? u"таймер systemd"_s : u"crontab"_s));
    const Outcome second = s.run(
        {u"schedule"_s, u"add"_s, u"http://second.example/"_s, u"backlinks"_s, u"--weekly"_s, u"sun"_s, u"23:15"_s});
    QCOMPARE(second.status, 0);
    const QString id2 = Sandbox::addedId(second);
    QVERIFY(!id2.isEmpty() && id2 != id1);

    if (systemd) {
        for (const QString &id : {id1, id2}) {
            QVERIFY(s.units().contains(u"quorin-web-schedule-"_s + id + u".timer"_s));
            QVERIFY(s.units().contains(u"quorin-web-schedule-"_s + id + u".service"_s));
            QVERIFY(s.systemctlCalls().contains(u"--user enable --now quorin-web-schedule-"_s + id + u".timer"_s));
        }
        QVERIFY(s.systemctlCalls().contains(u"--user daemon-reload"_s));
        // With user systemd running the crontab must stay byte for byte as the user left it.
        QCOMPARE(s.crontab(), foreignLine);
    } else {
        QCOMPARE(s.units().size(), 2); // the user's two files alone
        // The user's line stays first and the program's lines follow in the order of the adds,
        // which the fixed indexes below depend on.
        const QStringList lines = QString::fromUtf8(s.crontab()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        // The split took the line break away, so it is put back before the comparison with the
        // original line.
        QCOMPARE(lines[0] + u'\n', QString::fromUtf8(foreignLine));
        // Cron wants the minute first and the numbers here carry no leading zero: 06:30 daily
        // becomes "30 6 * * * ", and sun 23:15 weekly becomes "15 23 * * 0 ", with 0 for Sunday in
        // the last field.
        QVERIFY(lines[1].startsWith(u"30 6 * * * "_s));
        QVERIFY(lines[2].startsWith(u"15 23 * * 0 "_s));
    }

    const Outcome listed = s.run({u"schedule"_s, u"list"_s});
    QCOMPARE(listed.status, 0);
    QList<QStringList> rows = ListRows(listed);
    QCOMPARE(rows.size(), 2);
    std::sort(rows.begin(), rows.end(), [&](const QStringList &a, const QStringList &) { return a[0] == id1; });
    QCOMPARE(rows[0].mid(0, 4), (QStringList{id1, site(), u"crawl positions"_s, u"daily 06:30"_s}));
    QCOMPARE(rows[1].mid(0, 4), (QStringList{id2, u"http://second.example/"_s, u"backlinks"_s, u"weekly sun 23:15"_s}));
    // The date of the next run depends on when the test runs, so for the daily schedule the time
    // alone is checked.
    QVERIFY(rows[0][4].endsWith(u" 06:30"_s));
    // QDate counts the days from 1 for Monday to 7 for Sunday, so the day that is 0 in the crontab
    // is 7 here.
    QVERIFY(QDateTime::fromString(rows[1][4], u"dd.MM.yyyy HH:mm"_s).date().dayOfWeek() == 7);
    QCOMPARE(rows[0][5], u"не запускалось"_s);

    // The same schedule again is refused, and nothing more is written.
    const QStringList unitsBefore = s.units();
    const QByteArray crontabBefore = s.crontab();
    const Outcome again = s.run(
        {u"schedule"_s, u"add"_s, site(), u"crawl"_s, u"positions"_s, u"--daily"_s, u"06:30"_s});
    // Status 1 is for a well-formed command that the program turns down; refused_data shows it
    // beside status 2, which is for a command line it cannot accept as written.
    QCOMPARE(again.status, 1);
    QCOMPARE(again.err, u"quorin-web-cli: Такое расписание уже есть: "_s + id1 + u".\n"_s);
    QCOMPARE(s.units(), unitsBefore);
    QCOMPARE(s.crontab(), crontabBefore);

    const Outcome removed = s.run({u"schedule"_s, u"remove"_s, id1});
    QCOMPARE(removed.status, 0);
    QCOMPARE(removed.out, u"Расписание "_s + id1 + u" удалено.\n"_s);
    // Removing one schedule must leave the other, so the remaining row is identified by its ID and
    // not just counted.
    rows = ListRows(s.run({u"schedule"_s, u"list"_s}));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][0], id2);
    if (systemd) {
        QVERIFY(s.systemctlCalls().contains(u"--user disable --now quorin-web-schedule-"_s + id1 + u".timer"_s));
        QVERIFY(!s.units().contains(u"quorin-web-schedule-"_s + id1 + u".timer"_s));
    }

    // Remove never touches what is not the program's own.
    const Outcome foreign = s.run({u"schedule"_s, u"remove"_s, u"0123abcd"_s});
    QCOMPARE(foreign.status, 1);
    QCOMPARE(foreign.err, u"quorin-web-cli: Расписания 0123abcd нет.\n"_s);
    QCOMPARE(s.run({u"schedule"_s, u"remove"_s, id2}).status, 0);
    QCOMPARE(ListRows(s.run({u"schedule"_s, u"list"_s})).size(), 0);
    // The list is sorted by name, so backup.timer comes first. Both files were there before the
    // first add, and the unit that resembles the program's own has outlived the attempt to remove
    // 0123abcd.
    QCOMPARE(s.units(), (QStringList{u"backup.timer"_s, u"quorin-web-schedule-0123abcd.service"_s}));
    QCOMPARE(s.crontab(), foreignLine);
}

// Each row is a command that must fail without leaving anything behind. The message needs to be
// just a part of the error output, because refused() looks for it with contains().
void ScheduleCliTest::refused_data()
{
    QTest::addColumn<bool>("systemd");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    const QString x = u"http://127.0.0.1:1/"_s; // stands for the case's Site
    // Ends with the Site, so a row appends just its kinds and options. A row that needs another
    // Site or another action builds the whole list itself.
    const QStringList add = {u"schedule"_s, u"add"_s, x};

    QTest::newRow("hour 25") << true << add + QStringList{u"crawl"_s, u"--daily"_s, u"25:00"_s} << 2
                             << u"--daily wants a time HH:MM (00:00 to 23:59), not '25:00'"_s;
    QTest::newRow("time without minutes") << true << add + QStringList{u"crawl"_s, u"--daily"_s, u"6"_s} << 2
                                          << u"--daily wants a time HH:MM (00:00 to 23:59), not '6'"_s;
    QTest::newRow("unknown day") << false << add + QStringList{u"crawl"_s, u"--weekly"_s, u"monday"_s, u"06:00"_s} << 2
                                 << u"--weekly wants a day mon, tue, wed, thu, fri, sat or sun, not 'monday'"_s;
    QTest::newRow("no time") << true << add + QStringList{u"crawl"_s} << 2
                             << u"schedule add needs --daily HH:MM, --weekly DAY HH:MM or --calendar SPEC"_s;
    // The same option given twice counts as two times, even though no second kind of option is
    // involved.
    QTest::newRow("two times") << true
                               << add + QStringList{u"crawl"_s, u"--daily"_s, u"06:00"_s, u"--daily"_s, u"07:00"_s} << 2
                               << u"give one of --daily, --weekly and --calendar, once"_s;
    QTest::newRow("reports without audit-report")
        << true << add + QStringList{u"crawl"_s, u"--daily"_s, u"06:00"_s, u"--reports"_s, u"/tmp/r"_s} << 2
        << u"option --reports applies to the kind audit-report only"_s;
    QTest::newRow("no kind") << true << add + QStringList{u"--daily"_s, u"06:00"_s} << 2
                             << u"schedule add wants a SITE and at least one KIND"_s;
    QTest::newRow("unknown kind") << true << add + QStringList{u"pages"_s, u"--daily"_s, u"06:00"_s} << 2
                                  << u"unknown kind 'pages' (known: crawl, positions, backlinks, console:yandex, "
                                     u"console:google, console:bing, audit-report)"_s;
    // Written into a timer as it is, the line break would end the OnCalendar line and make a
    // setting of its own out of what follows, so such a value is turned down with the command
    // line, with status 2.
    QTest::newRow("calendar with a line break")
        << true << add + QStringList{u"crawl"_s, u"--calendar"_s, u"daily\nExecStart=/bin/sh"_s} << 2
        << u"содержит недопустимые символы"_s;
    QTest::newRow("site not stored") << true << QStringList{u"schedule"_s, u"add"_s,     u"http://unknown-site.ru/"_s,
                                                            u"crawl"_s,    u"--daily"_s, u"06:00"_s}
                                     << 1 << u"quorin-web-cli: Сайт http://unknown-site.ru/ не найден в базе данных."_s;
    QTest::newRow("console not signed in")
        << true << add + QStringList{u"crawl"_s, u"console:yandex"_s, u"--daily"_s, u"06:00"_s} << 1
        << u"quorin-web-cli: Нет входа в Яндекс.Вебмастер"_s;
    QTest::newRow("kind twice") << true << add + QStringList{u"crawl"_s, u"crawl"_s, u"--daily"_s, u"06:00"_s} << 1
                                << u"quorin-web-cli: Вид сбора crawl указан дважды."_s;
    // A range of weekdays is a valid calendar expression for systemd; the row fails because
    // `systemd` is false and the crontab gets no calendar expressions.
    QTest::newRow("calendar without systemd")
        << false << add + QStringList{u"crawl"_s, u"--calendar"_s, u"Mon..Fri *-*-* 08:00"_s} << 1
        << u"quorin-web-cli: Пользовательский systemd не запущен, а crontab не понимает выражений календаря: "
           u"укажите --daily или --weekly."_s;
    QTest::newRow("remove an ID of no schedule") << true << QStringList{u"schedule"_s, u"remove"_s, u"deadbeef"_s} << 1
                                                 << u"quorin-web-cli: Расписания deadbeef нет."_s;
    QTest::newRow("run an ID of no schedule") << false << QStringList{u"schedule"_s, u"run"_s, u"deadbeef"_s} << 1
                                              << u"quorin-web-cli: Расписания deadbeef нет."_s;
    QTest::newRow("unknown action") << true << QStringList{u"schedule"_s, u"start"_s} << 2
                                    << u"unknown schedule command 'start'"_s;
}

void ScheduleCliTest::refused()
{
    QFETCH(bool, systemd);
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, message);
    Sandbox s(systemd);
    seed(s, {site()});
    // Puts the address of the running fake site in place of the one written in the rows. An
    // argument that does not contain it, such as the unknown Site, stays as it is.
    args.replaceInStrings(u"http://127.0.0.1:1/"_s, site());
    const Outcome o = s.run(args);
    QCOMPARE(o.status, status);
    QVERIFY2(o.err.contains(message), qPrintable(o.err));
    // The reason belongs on the error output alone, so that whoever reads the standard output does
    // not take a refusal for a result.
    QCOMPARE(o.out, QString());
    // Nothing written, nothing enabled.
    QCOMPARE(s.units(), QStringList());
    QCOMPARE(s.crontab(), QByteArray());
    // The program may have called systemctl to find out whether user systemd runs, so the list of
    // calls need not be empty; it must hold no enable.
    QVERIFY(s.systemctlCalls().filter(u"enable"_s).isEmpty());
}

// A calendar expression goes to the timer as it is, once systemd-analyze has taken it;
// one it refuses is refused with nothing written.
void ScheduleCliTest::calendar()
{
    if (QStandardPaths::findExecutable(u"systemd-analyze"_s).isEmpty())
        QSKIP("systemd-analyze is not installed (package systemd): calendar expressions cannot be checked");
    Sandbox s(true);
    seed(s, {site()});
    // Hour 25 is turned down with status 1 here, while `--daily 25:00` gives 2: this one is a
    // value systemd-analyze refuses, that one a mistake in the command line.
    const Outcome bad = s.run(
        {u"schedule"_s, u"add"_s, site(), u"crawl"_s, u"--calendar"_s, u"Mon..Fri *-*-* 25:00"_s});
    QCOMPARE(bad.status, 1);
    QCOMPARE(bad.err, u"quorin-web-cli: Неверное выражение календаря \"Mon..Fri *-*-* 25:00\".\n"_s);
    QCOMPARE(s.units(), QStringList());

    const Outcome added = s.run(
        {u"schedule"_s, u"add"_s, site(), u"crawl"_s, u"--calendar"_s, u"Mon..Fri *-*-* 08:15"_s});
    QCOMPARE(added.status, 0);
    const QString id = Sandbox::addedId(added);
    // The unit is split into lines and one of them must equal the whole setting, so an added quote
    // or an escaped character would fail the check.
    QVERIFY(QString::fromUtf8(ReadAll(s.unitFolder() + u"/quorin-web-schedule-"_s + id + u".timer"_s))
                .split(u'\n')
                .contains(u"OnCalendar=Mon..Fri *-*-* 08:15"_s));
    const QList<QStringList> rows = ListRows(s.run({u"schedule"_s, u"list"_s}));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][3], u"calendar Mon..Fri *-*-* 08:15"_s);
    const QDateTime next = QDateTime::fromString(rows[0][4], u"dd.MM.yyyy HH:mm"_s);
    // Mon..Fri is 1 to 5 in Qt's count of days, hence the bound of 5; an unreadable date is caught
    // by isValid() first.
    QVERIFY2(next.isValid() && next.time() == QTime(8, 15) && next.date().dayOfWeek() <= 5, qPrintable(rows[0][4]));
    QVERIFY(next > QDateTime::currentDateTime());
}

void ScheduleCliTest::runCrawl_data()
{
    roundTrip_data();
}

// Adds a schedule, runs it as its timer or cron line would, and then checks the result in three
// places: the log, the stored pages and the last result in the list.
void ScheduleCliTest::runCrawl()
{
    QFETCH(bool, systemd);
    Sandbox s(systemd);
    seed(s, {site()});
    const Outcome added = s.run({u"schedule"_s, u"add"_s, site(), u"crawl"_s, u"--daily"_s, u"03:00"_s});
    QCOMPARE(added.status, 0);
    const QString id = Sandbox::addedId(added);

    // In the foreground, as the unit starts it; under cron, into the log beside the
    // database.
    const QStringList runArgs = systemd ? QStringList{u"--quiet"_s, u"schedule"_s, u"run"_s, id}
                                        : QStringList{u"--quiet"_s, u"schedule"_s, u"run"_s, u"--log"_s, id};
    auto p = s.start(services() + runArgs);
    const Outcome o = Sandbox::finish(*p);
    QCOMPARE(o.err, QString());
    QCOMPARE(o.status, 0);
    // With --log the messages go to a file named after the schedule's ID in the database's folder,
    // otherwise to the standard output. The checks that follow are the same for both.
    const QString log = systemd
                            ? o.out
                            : QString::fromUtf8(ReadAll(s.path(u"my sites/quorin-web-schedule-"_s + id + u".log"_s)));
    // Cron mails what a job prints, so with --log the standard output has to stay empty.
    if (!systemd)
        QCOMPARE(o.out, QString());
    // The closing message with what the crawl stored: the three pages.
    QVERIFY2(log.contains(u"Сканирование сайта: "_s + kCrawlDone + u" (страниц: 3)"_s), qPrintable(log));
    QVERIFY(log.contains(u"Расписание "_s + id + u": выполнено."_s));

    // The pages are those of the command line's crawl.
    const Outcome pages = s.run({u"show"_s, u"pages"_s, site()});
    QCOMPARE(pages.status, 0);
    QStringList urls;
    // The first tab-separated column of `show pages` is the address; the others are of no interest
    // here.
    for (const QString &line : pages.out.split(u'\n', Qt::SkipEmptyParts))
        urls << line.section(u'\t', 0, 0);
    QCOMPARE(urls, (QStringList{site(), m_server.url(u"/a.html"_s), m_server.url(u"/b.html"_s)}));

    const QList<QStringList> rows = ListRows(s.run({u"schedule"_s, u"list"_s}));
    QCOMPARE(rows.size(), 1);
    // The result starts with the outcome and a moment that varies, and ends with the message of
    // the last kind, so its start and its end are checked apart.
    QVERIFY2(rows[0][5].startsWith(u"успешно "_s), qPrintable(rows[0][5]));
    QVERIFY(rows[0][5].endsWith(u": Сканирование сайта: "_s + kCrawlDone + u" (страниц: 3)"_s));
}

void ScheduleCliTest::deletedSite_data()
{
    roundTrip_data();
}

// Deleting a Site leaves its schedules in place, so a run can meet a Site that is gone. It must
// then fail with a clear message and keep the schedule listed, not drop it silently.
void ScheduleCliTest::deletedSite()
{
    QFETCH(bool, systemd);
    Sandbox s(systemd);
    seed(s, {site()});
    const QString id = Sandbox::addedId(
        s.run({u"schedule"_s, u"add"_s, site(), u"crawl"_s, u"backlinks"_s, u"--weekly"_s, u"tue"_s, u"04:00"_s}));
    QVERIFY(!id.isEmpty());
    QCOMPARE(s.run({u"delete-site"_s, site()}).status, 0);

    const QStringList runArgs = systemd ? QStringList{u"--quiet"_s, u"schedule"_s, u"run"_s, id}
                                        : QStringList{u"--quiet"_s, u"schedule"_s, u"run"_s, u"--log"_s, id};
    const Outcome o = s.run(services() + runArgs);
    // A status other than 0 is what makes systemd count the unit as failed.
    QCOMPARE(o.status, 1);
    const QString missing = u"Сайт "_s + site() + u" не найден в базе данных."_s;
    const QString log = systemd
                            ? o.out
                            : QString::fromUtf8(ReadAll(s.path(u"my sites/quorin-web-schedule-"_s + id + u".log"_s)));
    QVERIFY2(log.contains(missing), qPrintable(log));
    QVERIFY(log.contains(u"Расписание "_s + id + u": не выполнено."_s));

    // Still listed, as failing.
    const QList<QStringList> rows = ListRows(s.run({u"schedule"_s, u"list"_s}));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][0], id);
    QVERIFY2(rows[0][5].startsWith(u"ошибка "_s) && rows[0][5].endsWith(missing), qPrintable(rows[0][5]));
}

// The kinds run one after another in the order the schedule names them, each with
// what it stored today.
void ScheduleCliTest::kindsInOrder()
{
    Sandbox s(true);
    seed(s, {site()});
    // seed() stores Sites without phrases, and the position check needs one to have something to
    // count: this phrase is the "(запросов: 1)" expected below. The Site's ID can be dereferenced
    // because the Site was stored just before.
    QVERIFY(
        SeedDatabase(s.database(), [&](const Store &store) { store.addPhrase(*store.siteId(site()), u"alpha"_s); }));
    // The kinds are given in another order than the one in the program's list of known kinds, so a
    // run that followed that list would fail the comparisons by line.
    const QString id = Sandbox::addedId(
        s.run({u"schedule"_s, u"add"_s, site(), u"backlinks"_s, u"crawl"_s, u"positions"_s, u"--daily"_s, u"04:00"_s}));
    QVERIFY(!id.isEmpty());
    const Outcome o = s.run(services()
                            + QStringList{u"--set"_s, u"tops=1"_s, u"--quiet"_s, u"schedule"_s, u"run"_s, id});
    QCOMPARE(o.status, 0);
    const QStringList lines = o.out.split(u'\n', Qt::SkipEmptyParts);
    // One line for the start, one for each of the three kinds and one for the end. With --quiet no
    // progress lines may come in between, or the fixed indexes below would shift.
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines[0].startsWith(u"Расписание "_s + id + u": "_s + site() + u", backlinks crawl positions, начато "_s));
    QCOMPARE(lines[1], u"Поиск внешних ссылок: Поиск ссылок выполнен! (доменов: 0)"_s);
    QCOMPARE(lines[2], u"Сканирование сайта: "_s + kCrawlDone + u" (страниц: 3)"_s);
    // The text between the name of the kind and the count is left open; the start and the end are
    // what the case fixes.
    QVERIFY2(lines[3].startsWith(u"Проверка позиций: "_s) && lines[3].endsWith(u" (запросов: 1)"_s),
             qPrintable(lines[3]));
    QCOMPARE(lines[4], u"Расписание "_s + id + u": выполнено."_s);
}

// A crawl and then the audit's report of it: the dated HTML file in the schedule's
// folder, and the problems it found in the log.
void ScheduleCliTest::auditReport()
{
    Sandbox s(true);
    seed(s, {site()});
    const QString reports = s.path(u"reports"_s);
    // The crawl is named before audit-report, since the report is made from the pages a crawl has
    // stored and this database starts without any.
    const QString id = Sandbox::addedId(s.run({u"schedule"_s, u"add"_s, site(), u"crawl"_s, u"audit-report"_s,
                                               u"--daily"_s, u"05:00"_s, u"--reports"_s, reports}));
    QVERIFY(!id.isEmpty());
    const Outcome o = s.run(services()
                            + QStringList{u"--set"_s, u"linkRules=standard"_s, u"--quiet"_s, u"schedule"_s, u"run"_s, id});
    // Problems found by the audit do not make the run fail. The 12 below is 3 pages with 4
    // problems each: title, description, heading and too few words.
    QCOMPARE(o.status, 0);
    // Each of the three pages has no title, description or heading and few words; the
    // 404s of robots.txt and /sitemap.xml are no problems.
    QVERIFY2(o.out.contains(u"Аудит: найдено проблем: 12"_s), qPrintable(o.out));
    const QString file = QDir(reports).filePath(u"audit-127.0.0.1_"_s + QString::number(m_server.port()) + u'-'
                                                + QDate::currentDate().toString(Qt::ISODate) + u".html"_s);
    QVERIFY2(QFile::exists(file), qPrintable(file));
    QVERIFY(ReadAll(file).contains(site().toUtf8()));
}

// A console the environment signs in to (a run without a desktop) may be scheduled.
void ScheduleCliTest::consoleSignedInThroughTheEnvironment()
{
    Sandbox s(true);
    seed(s, {site()});
    qputenv("QUORIN_BING_KEY", "bing-key-of-the-test");
    const Outcome o = s.run({u"schedule"_s, u"add"_s, site(), u"console:bing"_s, u"--daily"_s, u"05:30"_s});
    // Unset before the first check, because a failing check leaves the function at once and the
    // key would then stay in the environment of the later cases.
    qunsetenv("QUORIN_BING_KEY");
    QCOMPARE(o.status, 0);
    QVERIFY(!Sandbox::addedId(o).isEmpty());
    // The key is in no unit file.
    for (const QString &unit : s.units())
        QVERIFY(!ReadAll(QDir(s.unitFolder()).filePath(unit)).contains("bing-key-of-the-test"));
}

// The position check of a schedule reads positions where positionSource says, as the
// command line's does: here SerpApi (over https, its key in the environment), which
// ranks the Site second for its phrase.
void ScheduleCliTest::positionsFromTheSourceSetting()
{
    TestCa ca;
    FakeServer serp(ca.serverIdentity());
    const QString found = m_server.url(u"/a.html"_s);
    // Answers the search request alone; std::nullopt leaves any other target to the server's own
    // handling.
    serp.setResponder([found](const SeenRequest &r) -> std::optional<FakeResponse> {
        if (!r.target.startsWith("/search.json?"))
            return std::nullopt;
        QJsonArray organic;
        // A rival holds place 1 and a page of the Site place 2, so the 2 in the history shows that
        // the program looked for the Site's own entry and did not take the first one.
        organic.append(QJsonObject{{u"position"_s, 1}, {u"link"_s, u"https://rival.example/"_s}});
        organic.append(QJsonObject{{u"position"_s, 2}, {u"link"_s, found}});
        FakeResponse a;
        a.headers = {{"Content-Type", "application/json"}};
        a.body = QJsonDocument(QJsonObject{{u"search_metadata"_s, QJsonObject{{u"status"_s, u"Success"_s}}},
                                           {u"organic_results"_s, organic}})
                     .toJson(QJsonDocument::Compact);
        return a;
    });
    Sandbox s(true);
    seed(s, {site()});
    QVERIFY(
        SeedDatabase(s.database(), [&](const Store &store) { store.addPhrase(*store.siteId(site()), u"alpha"_s); }));
    const QString id = Sandbox::addedId(
        s.run({u"schedule"_s, u"add"_s, site(), u"positions"_s, u"--daily"_s, u"04:00"_s}));
    QVERIFY(!id.isEmpty());
    qputenv("QUORIN_SERPAPI_KEY", "serp-key-of-the-test");
    const Outcome o = s.run(services()
                            + QStringList{u"--set"_s, u"tops=1"_s, u"--set"_s, u"positionSource=serpapi"_s, u"--set"_s,
                                          u"serpapiHost="_s + serp.host(), u"--set"_s, u"caFile="_s + ca.caFile(),
                                          u"--quiet"_s, u"schedule"_s, u"run"_s, id});
    // Taken back before the checks, so a failing one cannot leave the key behind for the cases
    // that follow.
    qunsetenv("QUORIN_SERPAPI_KEY");
    // Both streams go into the failure message, because a scheduled run reports its errors on the
    // standard output, as deletedSite shows.
    QVERIFY2(o.status == 0, qPrintable(o.out + o.err));
    // One phrase and one request: a repeated request, or a second one for further results, would
    // fail here.
    QCOMPARE(serp.requests().size(), 1);
    QVERIFY(serp.requests()[0].target.contains("q=alpha"));
    const Outcome history = s.run({u"history"_s, site(), u"1"_s, u"--source"_s, u"serpapi"_s});
    // The whole output is compared, so the history must hold this single entry: today's date, a
    // tab and the position.
    QCOMPARE(history.out, QDate::currentDate().toString(u"dd.MM.yyyy"_s) + u"\t2\n"_s);
}

// SIGTERM (systemctl stop, a shutdown) stops the run as it stops a collection: status
// 130, and the schedule is listed as failing, stopped.
void ScheduleCliTest::stopped()
{
    Sandbox s(true);
    const QString slow = m_server.url(u"/slow/"_s);
    seed(s, {slow});
    const QString id = Sandbox::addedId(s.run({u"schedule"_s, u"add"_s, slow, u"crawl"_s, u"--daily"_s, u"02:00"_s}));
    QVERIFY(!id.isEmpty());
    auto p = s.start(services() + QStringList{u"--quiet"_s, u"schedule"_s, u"run"_s, id});
    // The signal may go out once the second page has been asked for, as the crawl is then surely
    // under way. The count is checked first, so last() is not called on an empty list.
    QTRY_VERIFY_WITH_TIMEOUT(m_server.requests().size() >= 2 && m_server.requests().last().path == "/slow/p.html",
                             30000);
    ::kill(pid_t(p->processId()), SIGTERM);
    const Outcome o = Sandbox::finish(*p);
    // Status 130 and not -1 shows that the program handled the signal and ended by itself, since
    // finish() gives -1 for a process the signal has killed.
    QCOMPARE(o.status, 130);
    QVERIFY2(o.out.contains(u"Сбор по расписанию остановлен."_s), qPrintable(o.out));
    const QList<QStringList> rows = ListRows(s.run({u"schedule"_s, u"list"_s}));
    // value() gives an empty string when the row or column is missing, so an empty list fails the
    // check instead of reading out of range; rows[0] is reached after that part has held.
    QVERIFY2(rows.value(0).value(5).startsWith(u"ошибка "_s)
                 && rows[0][5].endsWith(u"Сбор по расписанию остановлен."_s),
             qPrintable(rows.value(0).value(5)));
}

void ScheduleCliTest::hostileSite_data()
{
    roundTrip_data();
}

// A stored Site address that tries to add a line, a unit setting or a shell command is
// written as data: one crontab line, one unit key, nothing run; listed escaped.
void ScheduleCliTest::hostileSite()
{
    QFETCH(bool, systemd);
    Sandbox s(systemd);
    // Each part aims at another place: $( ) at a shell that expands the text, the quote at the end
    // of a quoted argument, the line of stars at the crontab, and [Service] with ExecStartPre at
    // the unit file.
    const QString hostile =
        u"http://evil.example/$(touch pwned)';touch pwned;'\n* * * * * touch pwned\n[Service]\nExecStartPre=/bin/touch pwned"_s;
    seed(s, {hostile});
    const Outcome added = s.run({u"schedule"_s, u"add"_s, hostile, u"crawl"_s, u"--daily"_s, u"01:00"_s});
    QCOMPARE(added.status, 0);
    const QString id = Sandbox::addedId(added);
    if (systemd) {
        const QString service = QString::fromUtf8(
            ReadAll(s.unitFolder() + u"/quorin-web-schedule-"_s + id + u".service"_s));
        const QStringList lines = service.split(u'\n');
        // One Exec line is the program's own ExecStart; if the address were written with its line
        // breaks, ExecStartPre would make it two. In the same way its [Service] would raise the
        // three section headers to four.
        QCOMPARE(std::count_if(lines.begin(), lines.end(), [](const QString &l) { return l.startsWith(u"Exec"_s); }),
                 1);
        QCOMPARE(std::count_if(lines.begin(), lines.end(), [](const QString &l) { return l.startsWith(u'['); }), 3);
    } else {
        // This sandbox starts without a crontab, so the schedule's line must be the one line there
        // is, with the breaks inside the address gone from it.
        QCOMPARE(s.crontab().count('\n'), 1);
        QProcess shell;
        // The shell works in the sandbox because `touch pwned` would create its file in the
        // working directory, where the check below looks for it.
        shell.setWorkingDirectory(s.dir.path());
        // What cron runs of the line, with the program replaced by `true`.
        QString line = QString::fromUtf8(s.crontab()).trimmed().section(u' ', 5);
        // /bin/true takes the program's place, so the shell still reads all the quoting of the
        // line but starts no crawl. Dropping the first five blank-separated fields above removed
        // the time, as in "0 1 * * * COMMAND".
        line.replace(QStringLiteral(QUORIN_CLI_PATH), u"/bin/true"_s);
        // Cron treats a bare % as a line break and needs \% for a real one, and the database's
        // name has a percent sign in it. Cron removes the backslash before the shell sees the
        // line, so it is removed here too.
        line.replace(u"\\%"_s, u"%"_s);
        shell.start(u"/bin/sh"_s, {u"-c"_s, line});
        QVERIFY(shell.waitForFinished(30000));
        // Exit code 0 also shows that the quotes of the line are balanced; an open one would be a
        // syntax error for the shell.
        QCOMPARE(shell.exitCode(), 0);
    }
    QVERIFY(!QFile::exists(s.dir.filePath(u"pwned"_s)));
    const QList<QStringList> rows = ListRows(s.run({u"schedule"_s, u"list"_s}));
    QCOMPARE(rows.size(), 1);
    // The address comes back in its escaped form, which keeps it within one line and one column
    // and so leaves the row count above at 1.
    QCOMPARE(rows[0][1], quorin::cli::EscapeField(hostile));
    // Removal has to find what add wrote even for such an address, and leaves the crontab empty;
    // under systemd it was empty all along.
    QCOMPARE(s.run({u"schedule"_s, u"remove"_s, id}).status, 0);
    QCOMPARE(s.crontab(), QByteArray());
}

void ScheduleCliTest::waitForRunningClaim_data()
{
    QTest::addColumn<bool>("released");
    QTest::newRow("gives up at the bound") << false;
    QTest::newRow("goes on when the claim is given up") << true;
}

// This process takes the part of another collection by holding the Site's claim in the database,
// while the program runs the schedule and has to wait. One row lets the wait run out, the other
// gives the claim up in the middle of it.
void ScheduleCliTest::waitForRunningClaim()
{
    QFETCH(bool, released);
    Sandbox s(true);
    seed(s, {site()});
    const QString id = Sandbox::addedId(s.run({u"schedule"_s, u"add"_s, site(), u"crawl"_s, u"--daily"_s, u"05:00"_s}));
    QVERIFY(!id.isEmpty());

    // A crawl of the Site runs: this process holds its claim.
    const QString connection = u"claim-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QVERIFY(OpenDatabase(s.database(), connection).ok);
    // Both objects are held by pointer so that they can be destroyed at a chosen moment: the claim
    // before the Store it uses, and both before the connection is closed.
    auto store = std::make_unique<Store>(QSqlDatabase::database(connection));
    auto claim = std::make_unique<RunClaim>(*store, RunKind::Crawl, *store->siteId(site()), site());

    // The long bound leaves the release of the claim as the one way to succeed in time, and the
    // bound of 1 second keeps the row that gives up short.
    const QString wait = released ? u"scheduleWait=600"_s : u"scheduleWait=1"_s;
    auto p = s.start(services() + QStringList{u"--set"_s, wait, u"--quiet"_s, u"schedule"_s, u"run"_s, id});
    QString out;
    // Reading drains the process's output, so each try adds to `out` and the text is searched in
    // the sum. The claim may be released after this message alone, otherwise the run might never
    // have had to wait.
    QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromUtf8(p->readAllStandardOutput())).contains(u"ждёт его окончания"_s),
                             30000);
    QVERIFY2(out.contains(u"Сканирование сайта "_s + site() + u" уже идёт (процесс "_s), qPrintable(out));
    if (released)
        claim.reset();
    const Outcome o = Sandbox::finish(*p);
    // finish() returns what was not read during the wait, so the two parts make up the full
    // output.
    out += o.out;
    // Does nothing in the row that has already released the claim. In the other it comes after the
    // process has ended, so the claim was held for the whole of the wait.
    claim.reset();
    store.reset();
    CloseDatabase(connection);

    if (released) {
        QCOMPARE(o.status, 0);
        QVERIFY2(out.contains(u"Сканирование сайта: "_s + kCrawlDone), qPrintable(out));
    } else {
        QCOMPARE(o.status, 1);
        QVERIFY2(out.contains(u"Не дождались окончания за 1 с: Сканирование сайта "_s + site()), qPrintable(out));
        // Giving up must mean that no crawl took place, not just that the run complained.
        QVERIFY(!out.contains(kCrawlDone));
        const QList<QStringList> rows = ListRows(s.run({u"schedule"_s, u"list"_s}));
        QVERIFY(rows.value(0).value(5).startsWith(u"ошибка "_s));
    }
}

void ScheduleCliTest::notification_data()
{
    QTest::addColumn<bool>("siteKept");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::newRow("collected") << true << u"scheduleNotify=1"_s << u"Quorin WEB: сбор по расписанию выполнен"_s
                               << u"\nСканирование сайта: "_s + kCrawlDone + u" (страниц: 3)"_s;
    QTest::newRow("failed") << false << u"scheduleNotify=1"_s << u"Quorin WEB: сбор по расписанию не выполнен"_s
                            << u" не найден в базе данных."_s;
    // An empty summary stands for a notification that must not come.
    QTest::newRow("turned off") << true << u"scheduleNotify=0"_s << QString() << QString();
}

void ScheduleCliTest::notification()
{
    const QString busRunner = QStandardPaths::findExecutable(u"dbus-run-session"_s);
    if (busRunner.isEmpty())
        QSKIP("dbus-run-session is not installed (package dbus-daemon): no session bus for the notification");
    QFETCH(bool, siteKept);
    QFETCH(QString, setting);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    Sandbox s(true);
    seed(s, {site()});
    // Added by a direct call, with no bus to reach; the wrapper and its bus are there for the run
    // alone.
    const QString id = Sandbox::addedId(s.run({u"schedule"_s, u"add"_s, site(), u"crawl"_s, u"--daily"_s, u"05:00"_s}));
    QVERIFY(!id.isEmpty());
    if (!siteKept)
        QCOMPARE(s.run({u"delete-site"_s, site()}).status, 0);

    // dbus-run-session -- STAND-IN FILE quorin-web-cli --database ... schedule run ID
    const QString seen = s.path(u"notifications.json"_s);
    auto p = s.start(services() + QStringList{u"--set"_s, setting, u"--quiet"_s, u"schedule"_s, u"run"_s, id},
                     busRunner,
                     {u"--"_s, QStringLiteral(QUORIN_NOTIFY_STANDIN), seen, QStringLiteral(QUORIN_CLI_PATH)});
    const Outcome o = Sandbox::finish(*p);
    QCOMPARE(o.status, siteKept ? 0 : 1);
    const QJsonArray notes = QJsonDocument::fromJson(ReadAll(seen)).array();
    QVERIFY2(QFile::exists(seen), qPrintable(o.err));
    if (summary.isEmpty()) {
        QCOMPARE(notes.size(), 0);
        return;
    }
    QCOMPARE(notes.size(), 1);
    const QJsonObject note = notes[0].toObject();
    QCOMPARE(note[u"app"_s].toString(), u"Quorin WEB"_s);
    QCOMPARE(note[u"summary"_s].toString(), summary);
    // The Site stands on the first line of the body, so the message says which one it is about
    // before it gives the result.
    QVERIFY(note[u"body"_s].toString().startsWith(site() + u'\n'));
    QVERIFY2(note[u"body"_s].toString().contains(body), qPrintable(note[u"body"_s].toString()));
}

// Runs on a QCoreApplication, so the test needs no display, while timers and process signals still
// have an event loop.
QTEST_GUILESS_MAIN(ScheduleCliTest)
#include "tst_schedulecli.moc"
