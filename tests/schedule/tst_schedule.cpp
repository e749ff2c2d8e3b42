// A schedule's texts: the timings it takes, the unit files and crontab lines it is
// written as (by content, with systemd-analyze verify, and run as cron and the shell
// run them), and read back.
#include "schedule/schedule.h"
#include "schedule/scheduledrun.h"
#include "schedule/scheduler.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace quorin;
using namespace Qt::StringLiterals;

namespace {

// Paths that a unit file or a crontab line must carry through unchanged.
const QList<std::pair<const char *, QString>> kAwkwardNames = {
    {"plain", u"work.web"_s},
    {"spaces", u"my sites/work copy.web"_s},
    {"percent", u"100% done/%h %n %%.web"_s},
    {"quotes", u"it's \"quoted\".web"_s},
    {"dollar and backslash", u"$HOME ${USER} \\n `id` $(id).web"_s},
    {"cyrillic", u"Мои сайты/база.web"_s},
};

// Sites that try to add a line, a key or a shell word to what they are written into.
const QList<std::pair<const char *, QString>> kHostileSites = {
    {"plain", u"http://127.0.0.1:8080/"_s},
    {"new line", u"http://a.example/\nExecStart=/bin/touch pwned"_s},
    {"carriage return", u"http://a.example/\r\n* * * * * touch pwned"_s},
    {"quote and semicolon", u"http://a.example/' ; touch pwned #"_s},
    {"command substitution", u"http://a.example/$(touch pwned)`touch pwned`"_s},
    {"percent", u"http://a.example/%0A%touch pwned%"_s},
    {"marker inside", u"http://a.example/ # quorin-web-schedule id=deadbeef site=x"_s},
    {"section inside", u"http://a.example/\n[Service]\nExecStartPre=/bin/touch pwned"_s},
};

// A weekly schedule for Friday 06:05, which the tests expect as "Fri *-*-* 06:05:00" in a timer
// and "5 6 * * 5" in a crontab; changing a field here means changing those texts too.
Schedule Sample(const QString &database, const QString &site = u"http://127.0.0.1:8080/"_s)
{
    Schedule s;
    s.site = site;
    s.kinds = {u"crawl"_s, u"positions"_s};
    s.timing.kind = ScheduleTiming::Weekly;
    s.timing.weekday = 5;
    s.timing.hour = 6;
    s.timing.minute = 5;
    s.database = database;
    // The id is worked out from the schedule itself, so it comes after the other fields are set;
    // queueOnServer shows it change with one field.
    s.id = MakeScheduleId(s);
    return s;
}

// The command of a crontab line as cron hands it to the shell: after the five time
// fields, up to the first % not escaped by a backslash, with "\%" made "%".
QString CronCommand(const QString &line)
{
    QString rest = line;
    // Drops the text up to and including the first space, five times over. Fields must stand one
    // space apart, as a doubled space would count as an empty field. "5 6 * * 5 XDG_STATE_HOME=…"
    // leaves "XDG_STATE_HOME=…".
    for (int field = 0; field < 5; ++field)
        rest = rest.section(u' ', 1);
    QString command;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        // Only a backslash right before % is taken away; before anything else it stays for the
        // shell. The extra ++i steps over the %, which would otherwise end the command on the next
        // turn. `a\%b%c` gives `a%b`.
        if (rest[i] == u'\\' && i + 1 < rest.size() && rest[i + 1] == u'%') {
            command += u'%';
            ++i;
        } else if (rest[i] == u'%') {
            // Cron passes what follows a bare % to the command as standard input, so a % left
            // unescaped by CrontabLine shows up in the tests as a command cut short.
            break;
        } else {
            command += rest[i];
        }
    }
    return command;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, calling a slot whose name ends in
// _data first to fill the table for the test of the same name. A QVERIFY or QCOMPARE that fails
// returns from its function, so later lines may rely on what was checked before.
class ScheduleTest : public QObject
{
    Q_OBJECT

private slots:
    void timings_data();
    void timings();
    void nextRun_data();
    void nextRun();
    void unitFiles_data();
    void unitFiles();
    void crontabLine_data();
    void crontabLine();
    void hostileSites_data();
    void hostileSites();
    void foreignTexts();
    void logRotation();
    void controlCharactersInPaths_data();
    void controlCharactersInPaths();
    void queueOnServer();
};

// Rows with valid false leave the two expected texts empty, because timings() returns before it
// fetches them.
void ScheduleTest::timings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("onCalendar");
    QTest::addColumn<QString>("cron");

    // The two forms differ in order and padding: systemd's has hour before minute with two digits,
    // cron's has minute first without leading zeros, so 06:30 becomes "30 6".
    QTest::newRow("daily") << u"daily 06:30"_s << true << u"*-*-* 06:30:00"_s << u"30 6 * * *"_s;
    QTest::newRow("midnight") << u"daily 00:00"_s << true << u"*-*-* 00:00:00"_s << u"0 0 * * *"_s;
    QTest::newRow("last minute") << u"daily 23:59"_s << true << u"*-*-* 23:59:00"_s << u"59 23 * * *"_s;
    QTest::newRow("monday") << u"weekly mon 07:05"_s << true << u"Mon *-*-* 07:05:00"_s << u"5 7 * * 1"_s;
    QTest::newRow("sunday is 0 for cron")
        << u"weekly sun 21:00"_s << true << u"Sun *-*-* 21:00:00"_s << u"0 21 * * 0"_s;
    // A calendar expression goes to systemd as it was typed. It has no crontab form, which
    // CronFieldsOf reports as an empty string.
    QTest::newRow("calendar") << u"calendar Mon..Fri *-*-* 08:00"_s << true << u"Mon..Fri *-*-* 08:00"_s << QString();
    QTest::newRow("hour 24") << u"daily 24:00"_s << false << QString() << QString();
    QTest::newRow("minute 60") << u"daily 12:60"_s << false << QString() << QString();
    QTest::newRow("one digit hour") << u"daily 6:30"_s << false << QString() << QString();
    QTest::newRow("seconds") << u"daily 06:30:00"_s << false << QString() << QString();
    QTest::newRow("words") << u"daily noon"_s << false << QString() << QString();
    QTest::newRow("unknown day") << u"weekly mo 06:30"_s << false << QString() << QString();
    QTest::newRow("capital day") << u"weekly Mon 06:30"_s << false << QString() << QString();
    // The expression is copied into the timer unit, where a line break would begin a second key,
    // so it has to be refused at parsing.
    QTest::newRow("calendar with a line") << u"calendar daily\nExecStart=/bin/sh"_s << false << QString() << QString();
    QTest::newRow("calendar with a quote") << u"calendar daily'"_s << false << QString() << QString();
    QTest::newRow("empty calendar") << u"calendar "_s << false << QString() << QString();
}

void ScheduleTest::timings()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto timing = TimingFromText(text);
    QCOMPARE(timing.has_value(), valid);
    // A refused text gives an empty optional, which must not be dereferenced below.
    if (!valid)
        return;
    // Texts must come back exactly as given, so there is one spelling for a time; this fits with
    // "6:30" and "Mon" being refused above.
    QCOMPARE(TimingText(*timing), text);
    QFETCH(QString, onCalendar);
    QFETCH(QString, cron);
    QCOMPARE(OnCalendarOf(*timing), onCalendar);
    QCOMPARE(CronFieldsOf(*timing), cron);
}

void ScheduleTest::nextRun_data()
{
    QTest::addColumn<QString>("timing");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("next");
    // 2027-01-06 is a Wednesday.
    const QDateTime wednesday(QDate(2027, 1, 6), QTime(6, 30));
    QTest::newRow("later today") << u"daily 07:00"_s << wednesday << QDateTime(QDate(2027, 1, 6), QTime(7, 0));
    // The next run is strictly later than now: at 06:30 sharp a daily 06:30 schedule is next due
    // the following day, not at once.
    QTest::newRow("the same minute is tomorrow")
        << u"daily 06:30"_s << wednesday << QDateTime(QDate(2027, 1, 7), QTime(6, 30));
    QTest::newRow("earlier: tomorrow") << u"daily 05:00"_s << wednesday << QDateTime(QDate(2027, 1, 7), QTime(5, 0));
    QTest::newRow("friday") << u"weekly fri 05:00"_s << wednesday << QDateTime(QDate(2027, 1, 8), QTime(5, 0));
    QTest::newRow("wednesday later") << u"weekly wed 08:00"_s << wednesday << QDateTime(QDate(2027, 1, 6), QTime(8, 0));
    // When today is the right weekday but the time has passed, the result moves a whole week: from
    // the 6th to the 13th.
    QTest::newRow("wednesday passed") << u"weekly wed 06:00"_s << wednesday
                                      << QDateTime(QDate(2027, 1, 13), QTime(6, 0));
    QTest::newRow("sunday") << u"weekly sun 23:59"_s << wednesday << QDateTime(QDate(2027, 1, 10), QTime(23, 59));
}

void ScheduleTest::nextRun()
{
    QFETCH(QString, timing);
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, next);
    // The optional is dereferenced unchecked, so a timing put in the table has to be one that
    // TimingFromText accepts.
    QCOMPARE(NextRunAfter(*TimingFromText(timing), now), next);
}

void ScheduleTest::unitFiles_data()
{
    QTest::addColumn<QString>("name");
    for (const auto &[row, name] : kAwkwardNames)
        QTest::newRow(row) << name;
}

// Writes the timer and service for a schedule whose database path is awkward, checks them line by
// line, reads the service back, and last lets systemd judge both files. That last step needs
// systemd-analyze; the checks before it run anywhere.
void ScheduleTest::unitFiles()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Some names contain a folder, such as "my sites/work copy.web"; only that folder is made, not
    // the database file.
    QVERIFY(QDir(dir.path()).mkpath(QFileInfo(dir.filePath(name)).path()));
    // The program the service starts, in a folder with a space and a percent sign.
    QVERIFY(QDir(dir.path()).mkpath(u"bin 100%"_s));
    const QString program = dir.filePath(u"bin 100%/quorin-web-cli"_s);
    {
        QFile f(program);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
    }
    // systemd-analyze verify complains about an ExecStart program that is missing or not
    // executable, so the file must exist with its execute bit set.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const Schedule s = Sample(dir.filePath(name));

    // The state folder of the program that wrote it goes with the service.
    const QString state = dir.filePath(name + u".state"_s);
    const QString timer = TimerUnitText(s);
    const QString service = ServiceUnitText(s, program, {{u"XDG_STATE_HOME"_s, state}});
    QVERIFY(timer.startsWith(u"# quorin-web-schedule "_s + s.id + u':'));
    QVERIFY(service.startsWith(u"# quorin-web-schedule "_s + s.id + u':'));
    const QStringList timerLines = timer.split(u'\n');
    QVERIFY(timerLines.contains(u"OnCalendar=Fri *-*-* 06:05:00"_s));
    // With Persistent=true systemd makes up for a run that was missed while the machine was off,
    // once the timer is active again.
    QVERIFY(timerLines.contains(u"Persistent=true"_s));
    QVERIFY(timerLines.contains(u"RandomizedDelaySec=5min"_s));
    QVERIFY(timerLines.contains(u"Unit="_s + ServiceUnitName(s.id)));
    QVERIFY(timerLines.contains(u"WantedBy=timers.target"_s));

    // ExecStart: each word in double quotes, \ and " escaped, % and $ doubled.
    QString escaped = dir.filePath(name);
    // Backslashes must be doubled first; done after the quotes, that step would also double the
    // backslash just put before each quote. `$HOME ${USER} \n` becomes `$$HOME $${USER} \\n`.
    // Unescaped, systemd would read %h as a specifier and $HOME as a variable.
    escaped.replace(u"\\"_s, u"\\\\"_s).replace(u"\""_s, u"\\\""_s).replace(u"%"_s, u"%%"_s).replace(u"$"_s, u"$$"_s);
    // All three values go into a single arg() call, which fills the places in one pass. Chained
    // calls would search the inserted paths again, and these contain percent signs.
    const QString exec = u"ExecStart=\"%1\" --database \"%2\" --quiet schedule run %3"_s.arg(
        dir.filePath(u"bin 100%%/quorin-web-cli"_s), escaped, s.id);
    QVERIFY2(service.split(u'\n').contains(exec), qPrintable(service));
    QVERIFY(service.split(u'\n').contains(u"Kinds=crawl,positions"_s));
    QString quotedState = state;
    // Unlike in ExecStart, $ stays single here: systemd expands % specifiers in Environment= but
    // gives $ no special meaning there.
    quotedState.replace(u"\\"_s, u"\\\\"_s).replace(u"\""_s, u"\\\""_s).replace(u"%"_s, u"%%"_s);
    QVERIFY2(service.split(u'\n').contains(u"Environment=\"XDG_STATE_HOME="_s + quotedState + u'"'),
             qPrintable(service));

    // Read back, the schedule is the one written.
    const auto back = ScheduleFromService(service);
    // Stops the test on an empty optional before the lines below dereference it.
    QVERIFY(back);
    QCOMPARE(back->id, s.id);
    QCOMPARE(back->site, s.site);
    QCOMPARE(back->kinds, s.kinds);
    QCOMPARE(back->database, s.database);
    // The timings are compared through their text form, which stands for kind, day and time
    // together.
    QCOMPARE(TimingText(back->timing), TimingText(s.timing));

    const QString analyze = QStandardPaths::findExecutable(u"systemd-analyze"_s);
    // The skip comes only after the content checks, so those still count on a machine without
    // systemd.
    if (analyze.isEmpty())
        QSKIP("systemd-analyze is not installed (package systemd): the units are checked by content only");
    QDir units(dir.filePath(u"units"_s));
    QVERIFY(units.mkpath(u"."_s));
    // Both files have to be in place before verify starts, because the timer names the service in
    // its Unit= line. Each file is closed, and so flushed, at the end of its turn.
    for (const auto &[file, text] :
         {std::pair{TimerUnitName(s.id), timer}, std::pair{ServiceUnitName(s.id), service}}) {
        QFile f(units.filePath(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    QProcess verify;
    verify.start(analyze, {u"verify"_s, units.filePath(TimerUnitName(s.id)), units.filePath(ServiceUnitName(s.id))});
    QVERIFY(verify.waitForFinished(60000));
    const QByteArray said = verify.readAllStandardError() + verify.readAllStandardOutput();
    // Output counts as a failure even with exit code 0, so that a mere warning, say about a key
    // systemd ignores, is noticed as well.
    QVERIFY2(verify.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());
}

void ScheduleTest::crontabLine_data()
{
    // Reuses the table of unitFiles, its "name" column included, so both backends are tried on the
    // same paths.
    unitFiles_data();
}

// Takes a crontab line through both of its readers, cron's % handling in CronCommand and then
// /bin/sh, and checks that the program receives the original words. Comparing the escaped text
// alone would not show that the two layers of escaping undo each other in the right order.
void ScheduleTest::crontabLine()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A stand-in for the program that writes the words it was given, one a line.
    const QString program = dir.filePath(u"it's 100% the program"_s);
    const QString seen = dir.filePath(u"seen"_s);
    {
        // The inner block closes the file before the shell starts it. Until then the script may
        // still sit in the buffer, and Linux refuses to execute a file that is open for writing.
        QFile f(program);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The state folder comes first, then the arguments, one a line. printf '%s\n' is used
        // because some shells' echo would interpret the backslashes in the awkward names.
        f.write("#!/bin/sh\n{ printf '%s\\n' \"$XDG_STATE_HOME\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > "
                "\"$SEEN\"\n");
    }
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const Schedule s = Sample(dir.filePath(name));
    const QString state = dir.filePath(name + u".state"_s);
    const QString line = CrontabLine(s, program, {{u"XDG_STATE_HOME"_s, state}});
    QVERIFY(!line.contains(u'\n'));
    QVERIFY(line.startsWith(u"5 6 * * 5 XDG_STATE_HOME="_s));

    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The output path travels in the environment, not in the crontab line, so the line under test
    // stays exactly as CrontabLine wrote it.
    env.insert(u"SEEN"_s, seen);
    shell.setProcessEnvironment(env);
    shell.setWorkingDirectory(dir.path());
    shell.start(u"/bin/sh"_s, {u"-c"_s, CronCommand(line)});
    QVERIFY(shell.waitForFinished(30000));
    QCOMPARE(shell.exitCode(), 0);
    QFile f(seen);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Skipping empty parts drops the piece after the last line break.
    const QStringList words = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // The crontab form passes --log, which the ExecStart line checked in unitFiles does not have.
    QCOMPARE(words, (QStringList{state, u"--database"_s, dir.filePath(name), u"--quiet"_s, u"schedule"_s, u"run"_s,
                                 u"--log"_s, s.id}));

    const auto back = ScheduleFromCrontabLine(line);
    QVERIFY(back);
    QCOMPARE(back->id, s.id);
    QCOMPARE(back->database, s.database);
    QCOMPARE(back->kinds, s.kinds);
    // The backend is not set by Sample; reading the schedule from a crontab line is what marks it
    // as Cron.
    QCOMPARE(back->backend, ScheduleBackend::Cron);
}

void ScheduleTest::hostileSites_data()
{
    QTest::addColumn<QString>("site");
    for (const auto &[row, site] : kHostileSites)
        QTest::newRow(row) << site;
}

// Writes a Site full of separators into both forms and checks two things: that it adds no line,
// key, section or shell word, and that it still reads back unchanged. The second rules out merely
// stripping the awkward characters.
void ScheduleTest::hostileSites()
{
    QFETCH(QString, site);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath(u"program"_s);
    {
        QFile f(program);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexit 0\n");
    }
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const Schedule s = Sample(dir.filePath(u"work.web"_s), site);

    // The service: one line for the Site, no other key of any section.
    const QString service = ServiceUnitText(s, program);
    const QStringList lines = service.split(u'\n');
    // Counts the lines that begin with a text. A Site whose line break got through would put its
    // own "ExecStart=" at the start of a line and raise the count for "Exec" from 1 to 2; the
    // short prefix catches ExecStartPre too.
    const auto starting = [&](const QString &start) {
        return std::count_if(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(start); });
    };
    QCOMPARE(starting(u"Site="_s), 1);
    QCOMPARE(starting(u"Exec"_s), 1);
    // The bracket is counted anywhere in the text, so a "[" from the Site must be written encoded,
    // even in the middle of a line.
    QCOMPARE(service.count(u'['), 3); // [Unit], [Service], [X-QuorinWeb]
    QCOMPARE(ScheduleFromService(service)->site, site);

    // The crontab line: one line; run by the shell, it touches nothing.
    const QString line = CrontabLine(s, program);
    QVERIFY(!line.contains(u'\n') && !line.contains(u'\r'));
    // For the percent row this means a % in the Site is encoded itself: "%0A" must come back as
    // those three characters, not as a line break.
    QCOMPARE(ScheduleFromCrontabLine(line)->site, site);
    // In the "marker inside" row the Site carries a marker with the id deadbeef; the schedule's
    // own id has to win.
    QCOMPARE(ScheduleFromCrontabLine(line)->id, s.id);
    QProcess shell;
    // The commands in the Sites touch a relative path, so the shell must run in the folder where
    // the last check looks for "pwned".
    shell.setWorkingDirectory(dir.path());
    shell.start(u"/bin/sh"_s, {u"-c"_s, CronCommand(line)});
    QVERIFY(shell.waitForFinished(30000));
    QCOMPARE(shell.exitCode(), 0);
    QVERIFY(!QFile::exists(dir.filePath(u"pwned"_s)));
}

void ScheduleTest::foreignTexts()
{
    // Units and lines of anything else are never taken for the program's own.
    QVERIFY(!ScheduleFromService(u"[Unit]\nDescription=backup\n[Service]\nExecStart=/usr/bin/true\n"_s));
    // A marker and an Id are not enough to make a schedule; the rest of the fields are needed too.
    QVERIFY(!ScheduleFromService(u"[Unit]\n# quorin-web-schedule 0123abcd\n[X-QuorinWeb]\nId=0123abcd\n"_s));
    QVERIFY(!ScheduleFromCrontabLine(u"0 3 * * * /usr/bin/backup"_s));
    QVERIFY(!ScheduleFromCrontabLine(
        u"# 0 3 * * * x # quorin-web-schedule id=0123abcd site=http://a.example/ kinds=crawl when=daily%2003:00 database=/x"_s));
    // The form that is accepted: the marker follows the command and carries id, site, kinds, when
    // and database. A space in a value is written %20 and its % then escaped for cron, so "daily
    // 03:00" stands as `daily\%2003:00`.
    QVERIFY(ScheduleFromCrontabLine(
        u"0 3 * * * x # quorin-web-schedule id=0123abcd site=http://a.example/ kinds=crawl when=daily\\%2003:00 database=/x"_s));
    // Differs from the accepted line only in its id, which does not have the form of 0123abcd.
    QVERIFY(!ScheduleFromCrontabLine(
        u"0 3 * * * x # quorin-web-schedule id=NOTANID site=http://a.example/ kinds=crawl when=daily\\%2003:00 database=/x"_s));
}

// The limit of 16 bytes is held against the size of the file before the new text is added. The
// first run leaves 10 bytes, so the second is still appended and makes 21; only the third finds
// the file too long and moves it to ".1".
void ScheduleTest::logRotation()
{
    QTemporaryDir dir;
    const QString log = dir.filePath(u"quorin-web-schedule-0123abcd.log"_s);
    // A file that cannot be opened reads as empty, so a missing log fails the comparison instead
    // of ending the test elsewhere.
    const auto read = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QVERIFY(AppendToLog(log, u"first run\n"_s, 16));
    QVERIFY(AppendToLog(log, u"second run\n"_s, 16));
    QCOMPARE(read(log), QByteArray("first run\nsecond run\n"));
    QVERIFY(!QFile::exists(log + u".1"_s));
    // Over the limit: the file moves aside before the next run writes.
    QVERIFY(AppendToLog(log, u"third run\n"_s, 16));
    QCOMPARE(read(log), QByteArray("third run\n"));
    QCOMPARE(read(log + u".1"_s), QByteArray("first run\nsecond run\n"));
    // The log holds 10 bytes at this point, so even a text longer than the limit is appended
    // whole, giving 33; the next call then rotates.
    QVERIFY(AppendToLog(log, u"fourth run, a long one\n"_s, 16));
    QVERIFY(AppendToLog(log, u"fifth\n"_s, 16));
    QCOMPARE(read(log), QByteArray("fifth\n"));
    // The second rotation replaces the earlier ".1", so the first two runs are gone from it.
    QCOMPARE(read(log + u".1"_s), QByteArray("third run\nfourth run, a long one\n"));
}

// A schedule on a server database keeps its URI as given, and one that queues its kinds
// says so in its unit and crontab line and has an ID of its own; the same schedule
// without the queue is written as before.
void ScheduleTest::queueOnServer()
{
    const QString uri = u"postgresql://anna@/agency?host=/run/postgresql"_s;
    ScheduleTiming timing;
    timing.hour = 3;
    Schedule plain = MakeSchedule(uri, u"http://127.0.0.1:8080/"_s, {u"crawl"_s}, timing);
    // The URI must not be treated as a file name, for instance by being made an absolute path.
    QCOMPARE(plain.database, uri);
    plain.id = MakeScheduleId(plain);
    Schedule queued = plain;
    queued.queue = true;
    // The copy still has the id of the plain schedule, so it is worked out again after queue is
    // set. Distinct ids let both schedules exist side by side.
    queued.id = MakeScheduleId(queued);
    QVERIFY(queued.id != plain.id);

    const QString program = u"/usr/bin/quorin-web-cli"_s;
    // Searches the whole text for the word, so the URI, Site and program path used in this test
    // must not contain "queue" themselves.
    QVERIFY(!ServiceUnitText(plain, program).contains(u"queue"_s));
    QVERIFY(!CrontabLine(plain, program).contains(u"queue"_s));
    // The first turn goes through the service unit, the second through the crontab line; both must
    // keep the flag when it is set and read it as false when it is absent.
    for (const bool cron : {false, true}) {
        const std::optional<Schedule> back = cron ? ScheduleFromCrontabLine(CrontabLine(queued, program))
                                                  : ScheduleFromService(ServiceUnitText(queued, program));
        QVERIFY(back);
        QCOMPARE(back->id, queued.id);
        QCOMPARE(back->database, uri);
        QVERIFY(back->queue);
        const std::optional<Schedule> plainBack = cron ? ScheduleFromCrontabLine(CrontabLine(plain, program))
                                                       : ScheduleFromService(ServiceUnitText(plain, program));
        QVERIFY(plainBack && !plainBack->queue);
    }
    // No folder of a URI: the cron log goes beside the state file.
    QCOMPARE(QFileInfo(ScheduleLogPath(queued)).absolutePath(), QFileInfo(ScheduleStatePath()).absolutePath());
}

void ScheduleTest::controlCharactersInPaths_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("program");
    // Written as it is, this path would start a line of its own in the service and so add a
    // command. Only one of the two columns is bad in a row, which shows that database and program
    // are both checked.
    QTest::newRow("line break in the database")
        << u"/tmp/a\nExecStartPre=/bin/sh.web"_s << u"/usr/bin/quorin-web-cli"_s;
    QTest::newRow("carriage return in the database") << u"/tmp/a\r.web"_s << u"/usr/bin/quorin-web-cli"_s;
    QTest::newRow("escape in the database") << u"/tmp/a\x1b[2J.web"_s << u"/usr/bin/quorin-web-cli"_s;
    // In a crontab the part after the line break would be an entry of its own, run every minute.
    QTest::newRow("line break in the program") << u"/tmp/work.web"_s << u"/opt/q\n* * * * * x/quorin-web-cli"_s;
}

// A path that no unit file or crontab line can hold is refused before anything is
// written or asked of systemctl and crontab.
void ScheduleTest::controlCharactersInPaths()
{
    QFETCH(QString, database);
    QFETCH(QString, program);
    // Takes the place of the real systemctl and crontab. It notes the call and reports success, so
    // a call made by mistake shows in the list and is not hidden behind a failure of the command.
    struct Recorder : CommandRunner {
        QStringList calls;
        CommandResult run(const QString &name, const QStringList &arguments, const QByteArray &) override
        {
            calls << name + u' ' + arguments.join(u' ');
            return {0, {}, {}};
        }
    } recorder;
    QTemporaryDir home;
    // Points the scheduler at an empty folder, so that a unit file written by mistake lands there
    // and not among the user's own units.
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    Scheduler scheduler(recorder, program);
    const ScheduleChange change = scheduler.add(Sample(database));
    // Cleared before the checks, since a failing check returns at once and would leave the
    // variable set for the rest of the process.
    qunsetenv("XDG_CONFIG_HOME");
    QVERIFY(!change.ok);
    QVERIFY2(change.message.contains(u"содержит управляющие символы"_s), qPrintable(change.message));
    QCOMPARE(recorder.calls, QStringList());
    // User units live in systemd/user below the configuration folder, so the missing folder shows
    // that the refusal came before any unit file was written.
    QVERIFY(!QFileInfo::exists(home.filePath(u"systemd"_s)));
    // Blanks, quotes, % and $ are written escaped, not refused.
    QCOMPARE(PathRefusal(u"/tmp/it's 100% \"$HOME\" \\ `x`.web"_s), QString());
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(ScheduleTest)
#include "tst_schedule.moc"
