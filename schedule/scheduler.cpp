/*
 * Adds, lists and removes schedules, choosing between unit files and the user's crontab by whether
 * a user systemd answers. Adding writes to one of the two; finding, listing and removing look at
 * both, so a schedule stays reachable after the choice would fall differently. Nothing is cached
 * about the schedules themselves: each query parses the unit files and crontab lines again, and
 * the id read back ties an entry to its unit names and to its last result in the state file. Every
 * outside program goes through the CommandRunner, whose exit code of -1 is kept apart from a
 * failure that the program itself reported.
 */
#include "scheduler.h"

#include "store/serverdatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

// Runs one process per call and blocks the calling thread until it ends or is killed.
class ProcessRunner : public CommandRunner
{
public:
    CommandResult run(const QString &program, const QStringList &arguments, const QByteArray &input) override
    {
        // The result starts with exit code -1, so the early returns below report a program that
        // did not start or did not end in time without setting anything.
        CommandResult r;
        QProcess p;
        p.start(program, arguments);
        if (!p.waitForStarted())
            return r;
        p.write(input);
        // Closing the input lets a program that reads it to the end, as crontab does with "-",
        // finish; otherwise it would wait until the timeout.
        p.closeWriteChannel();
        if (!p.waitForFinished(30000)) {
            // The second wait collects the killed process before the QProcess goes out of scope.
            // Whatever it had printed by then is not returned.
            p.kill();
            p.waitForFinished();
            return r;
        }
        // A process ended by a signal has no exit code of its own, so it counts as -1 too.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }
};

// Gives the variable's folder, or `fallback` under the home folder when the variable is unset,
// empty or relative.
QString FolderOf(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    // As the XDG base directories have it: a relative value is ignored.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    return QDir::homePath() + u'/' + fallback;
}

QString FirstLine(const QByteArray &text)
{
    return QString::fromUtf8(text).trimmed().section(u'\n', 0, 0);
}

// Tells the program's own unit by its first line, which must begin with "# ", the marker and a
// space. A file that cannot be opened counts as not ours, so removal leaves it alone.
bool IsOurUnit(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return QString::fromUtf8(f.readLine()).startsWith(u"# "_s + ScheduleMarker() + u' ');
}

// QSaveFile writes to a temporary file and puts it in place on commit, so a failure leaves the
// file at `path` as it was. The result of write needs no check here, since commit fails after a
// write error.
bool WriteUnit(const QString &path, const QString &text)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(text.toUtf8());
    return f.commit();
}

} // namespace

std::unique_ptr<CommandRunner> MakeProcessRunner()
{
    return std::make_unique<ProcessRunner>();
}

QString UserUnitFolder()
{
    return FolderOf("XDG_CONFIG_HOME", u".config"_s) + u"/systemd/user"_s;
}

QString ScheduleStatePath()
{
    return FolderOf("XDG_STATE_HOME", u".local/state"_s) + u"/quorin-web/schedules.ini"_s;
}

// A schedule without stored values gives an invalid time, ok = false and an empty text, which
// ResultText shows as never run.
ScheduleResult LastScheduleResult(const QString &id)
{
    const QSettings state(ScheduleStatePath(), QSettings::IniFormat);
    ScheduleResult r;
    r.at = QDateTime::fromString(state.value(id + u"/at"_s).toString(), Qt::ISODate);
    r.ok = state.value(id + u"/ok"_s).toBool();
    r.text = state.value(id + u"/text"_s).toString();
    return r;
}

// The three values share the group named by the id, so that remove can drop them with one call.
// They reach the file at the latest when `state` is destroyed at the end of the function.
void StoreScheduleResult(const QString &id, const ScheduleResult &result)
{
    QDir().mkpath(QFileInfo(ScheduleStatePath()).absolutePath());
    QSettings state(ScheduleStatePath(), QSettings::IniFormat);
    state.setValue(id + u"/at"_s, result.at.toString(Qt::ISODate));
    state.setValue(id + u"/ok"_s, result.ok);
    state.setValue(id + u"/text"_s, result.text);
}

// Makes one line for the listing: a run at 06:30 on 4 January 2027 that closed with "страниц: 12"
// and a line break gives "успешно 04.01.2027 06:30: страниц: 12".
QString ResultText(const ScheduleResult &r)
{
    if (!r.at.isValid())
        return u"не запускалось"_s;
    QString text = r.text;
    text.replace(u'\n', u' ');
    return (r.ok ? u"успешно "_s : u"ошибка "_s) + r.at.toString(u"dd.MM.yyyy HH:mm"_s) + u": "_s + text.trimmed();
}

// The id and the backend are left for Scheduler::add to fill in.
Schedule MakeSchedule(const QString &database, const QString &site, const QStringList &kinds,
                      const ScheduleTiming &timing, const QString &reports)
{
    Schedule s;
    // A server database's URI is kept as given; a file is named by its absolute path.
    s.database = IsServerDatabase(database) ? database : QFileInfo(database).absoluteFilePath();
    s.site = site;
    s.kinds = kinds;
    s.timing = timing;
    // The reports folder is set only when audit-report is among the kinds; for others a given
    // `reports` is dropped. By default /data/site.db gives /data/audit-reports, while a server
    // database, having no folder of its own, gives audit-reports beside the state file.
    if (kinds.contains(u"audit-report"_s))
        s.reports = QFileInfo(reports.isEmpty()
                                  ? QFileInfo(IsServerDatabase(s.database) ? ScheduleStatePath() : s.database)
                                        .absoluteDir()
                                        .filePath(u"audit-reports"_s)
                                  : reports)
                        .absoluteFilePath();
    return s;
}

// The runner is kept by reference and must outlive the scheduler.
Scheduler::Scheduler(CommandRunner &runner, QString program)
    : m_runner(runner)
    , m_program(std::move(program))
{
}

// Asks once and keeps the answer for the life of this object, so that all steps of one add or
// remove see the same one.
bool Scheduler::systemdRuns()
{
    if (!m_systemd)
        m_systemd = m_runner.run(u"systemctl"_s, {u"--user"_s, u"show-environment"_s}).exitCode == 0;
    return *m_systemd;
}

// Returns the first line of the error output, for use in a message; whether the call succeeded is
// told by `ok` alone, which must not be null.
QString Scheduler::systemctl(const QStringList &arguments, bool *ok)
{
    const CommandResult r = m_runner.run(u"systemctl"_s, QStringList{u"--user"_s} + arguments);
    *ok = r.exitCode == 0;
    return FirstLine(r.err);
}

// Everything that can be refused is checked before the first write: the paths, an existing id, the
// calendar expression. After that each failing step returns with its reason in the message.
ScheduleChange Scheduler::add(Schedule schedule)
{
    ScheduleChange change;
    const PinnedVariables pinned = PinnedEnvironment();
    // The values of the pinned variables are checked along with the paths, because they are
    // written into the same unit or crontab line.
    QStringList paths = {m_program, schedule.database, schedule.reports};
    for (const auto &variable : pinned)
        paths << variable.second;
    for (const QString &path : std::as_const(paths)) {
        if (const QString refusal = PathRefusal(path); !refusal.isEmpty()) {
            change.message = refusal;
            return change;
        }
    }
    schedule.id = MakeScheduleId(schedule);
    change.id = schedule.id;
    // This must come before the writing: the unit names are made from the id, so WriteUnit would
    // replace the files of the schedule that is already there.
    if (find(schedule.id)) {
        change.message = u"Такое расписание уже есть: "_s + schedule.id + u'.';
        return change;
    }
    const bool systemd = systemdRuns();
    if (schedule.timing.kind == ScheduleTiming::Calendar) {
        if (!systemd) {
            change.message = u"Пользовательский systemd не запущен, а crontab не понимает выражений календаря: "
                             u"укажите --daily или --weekly."_s;
            return change;
        }
        // Only a positive exit code refuses the expression. With -1 systemd-analyze gave no
        // verdict, and the expression goes on to the timer unchecked.
        const CommandResult check = m_runner.run(u"systemd-analyze"_s, {u"calendar"_s, schedule.timing.calendar});
        if (check.exitCode > 0) {
            change.message = u"Неверное выражение календаря \""_s + schedule.timing.calendar + u"\"."_s;
            return change;
        }
    }

    if (systemd) {
        schedule.backend = ScheduleBackend::Systemd;
        const QDir folder(UserUnitFolder());
        if (!QDir().mkpath(folder.path())) {
            change.message = u"Не удалось создать папку "_s + folder.path() + u'.';
            return change;
        }
        const QString timer = folder.filePath(TimerUnitName(schedule.id));
        const QString service = folder.filePath(ServiceUnitName(schedule.id));
        // The service goes first, as the timer is of no use without it. If the timer cannot be
        // written, only the service needs removing, since WriteUnit leaves no partial file.
        if (!WriteUnit(service, ServiceUnitText(schedule, m_program, pinned))
            || !WriteUnit(timer, TimerUnitText(schedule))) {
            QFile::remove(service);
            change.message = u"Не удалось записать файл в папку "_s + folder.path() + u'.';
            return change;
        }
        bool ok = false;
        // systemd has to read the new files before it can enable the timer; --now also starts it,
        // so that it does not wait for the next login.
        QString error = systemctl({u"daemon-reload"_s}, &ok);
        if (ok)
            error = systemctl({u"enable"_s, u"--now"_s, TimerUnitName(schedule.id)}, &ok);
        if (!ok) {
            // A timer that was not enabled is taken back whole, with another reload to make
            // systemd forget it. Otherwise find would see the service file and refuse the next
            // attempt as a duplicate.
            QFile::remove(timer);
            QFile::remove(service);
            bool reloaded = false;
            systemctl({u"daemon-reload"_s}, &reloaded);
            change.message = u"systemctl --user не включил таймер "_s + TimerUnitName(schedule.id) + u": "_s + error;
            return change;
        }
        change.ok = true;
        change.message = u"Расписание "_s + schedule.id + u" добавлено: таймер systemd "_s + TimerUnitName(schedule.id)
                         + u" в "_s + folder.path() + u'.';
        return change;
    }

    schedule.backend = ScheduleBackend::Cron;
    QStringList lines;
    QString error;
    if (!readCrontab(&lines, &error)) {
        change.message = error;
        return change;
    }
    // The line is added to those just read, because crontab replaces the whole table and the
    // user's own lines must go back with it.
    lines << CrontabLine(schedule, m_program, pinned);
    if (!writeCrontab(lines, &error)) {
        change.message = error;
        return change;
    }
    change.ok = true;
    change.message = u"Расписание "_s + schedule.id
                     + u" добавлено в crontab (пользовательский systemd не запущен); журнал: "_s
                     + ScheduleLogPath(schedule) + u'.';
    return change;
}

// Unit files are tried first, and the crontab only when neither file is the program's own. The id
// is checked before either place is changed, since it becomes part of file names.
ScheduleChange Scheduler::remove(const QString &id)
{
    ScheduleChange change;
    change.id = id;
    const QDir folder(UserUnitFolder());
    const QString timer = folder.filePath(TimerUnitName(id));
    const QString service = folder.filePath(ServiceUnitName(id));
    if (IsScheduleId(id) && (IsOurUnit(timer) || IsOurUnit(service))) {
        if (systemdRuns()) {
            bool ok = false;
            // The timer is disabled while its file still exists, as systemctl reads the file to
            // find the links to undo. If that fails, both files stay and the schedule remains
            // listed.
            const QString error = systemctl({u"disable"_s, u"--now"_s, TimerUnitName(id)}, &ok);
            if (!ok) {
                change.message = u"systemctl --user не выключил таймер "_s + TimerUnitName(id) + u": "_s + error;
                return change;
            }
        }
        // Each file is checked again on its own, for the condition above holds when just one of
        // the two is ours.
        for (const QString &path : {timer, service})
            if (IsOurUnit(path))
                QFile::remove(path);
        if (systemdRuns()) {
            bool ok = false;
            systemctl({u"daemon-reload"_s}, &ok);
        }
        change.ok = true;
    } else if (IsScheduleId(id)) {
        QStringList lines;
        QString error;
        if (readCrontab(&lines, &error)) {
            const qsizetype before = lines.size();
            // Lines that do not parse as a schedule of the program are kept as they are.
            lines.removeIf([&](const QString &line) {
                const auto s = ScheduleFromCrontabLine(line);
                return s && s->id == id;
            });
            // The crontab is written back only when a line was really taken out.
            if (lines.size() != before) {
                if (!writeCrontab(lines, &error)) {
                    change.message = error;
                    return change;
                }
                change.ok = true;
            }
        }
    }
    if (!change.ok) {
        change.message = u"Расписания "_s + id + u" нет."_s;
        return change;
    }
    // Removes the whole group of the id, so that the same schedule added again does not show the
    // result of an earlier one.
    QSettings state(ScheduleStatePath(), QSettings::IniFormat);
    state.remove(id);
    change.message = u"Расписание "_s + id + u" удалено."_s;
    return change;
}

// Only the service file is read; a service whose timer is gone is still found.
QList<Schedule> Scheduler::unitSchedules() const
{
    QList<Schedule> found;
    const QDir folder(UserUnitFolder());
    const QStringList names = folder.entryList({ScheduleMarker() + u"-*.service"_s}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        QFile f(folder.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const auto s = ScheduleFromService(QString::fromUtf8(f.readAll()));
        // The id in the text must lead back to the file's name, so a copy under another name is
        // not taken for a second schedule.
        if (s && name == ServiceUnitName(s->id))
            found << *s;
    }
    return found;
}

bool Scheduler::readCrontab(QStringList *lines, QString *error)
{
    const CommandResult r = m_runner.run(u"crontab"_s, {u"-l"_s});
    lines->clear();
    if (r.exitCode == 0) {
        *lines = QString::fromUtf8(r.out).split(u'\n');
        // The split leaves an empty last item after the final line break. Dropping it keeps blank
        // lines from piling up: "a\n" becomes the single line "a", and writeCrontab makes it "a\n"
        // again.
        while (!lines->isEmpty() && lines->last().isEmpty())
            lines->removeLast();
        return true;
    }
    // "no crontab for USER": an empty one.
    if (r.exitCode > 0 && r.err.contains("no crontab"))
        return true;
    *error = r.exitCode < 0 ? u"Нет ни пользовательского systemd, ни программы crontab: расписание некуда записать."_s
                            : u"crontab -l: "_s + FirstLine(r.err);
    return false;
}

// Replaces the user's whole crontab with `lines`. The last line gets a line break too, which cron
// requires; an empty list is sent as empty input instead of one blank line.
bool Scheduler::writeCrontab(const QStringList &lines, QString *error)
{
    const QByteArray text = lines.isEmpty() ? QByteArray() : (lines.join(u'\n') + u'\n').toUtf8();
    const CommandResult r = m_runner.run(u"crontab"_s, {u"-"_s}, text);
    if (r.exitCode == 0)
        return true;
    *error = u"crontab не принял расписание: "_s + FirstLine(r.err);
    return false;
}

// A crontab that cannot be read is passed over, so the schedules in unit files are still listed.
QList<ScheduleEntry> Scheduler::list()
{
    QList<Schedule> schedules = unitSchedules();
    QStringList lines;
    QString error;
    if (readCrontab(&lines, &error))
        for (const QString &line : lines)
            if (const auto s = ScheduleFromCrontabLine(line))
                schedules << *s;
    QList<ScheduleEntry> entries;
    for (const Schedule &s : schedules)
        entries.append({s, nextRun(s), LastScheduleResult(s.id)});
    return entries;
}

// Looks through the unit files first and starts crontab only when the id is not among them. Unlike
// list, it works out no next run and reads no result.
std::optional<Schedule> Scheduler::find(const QString &id)
{
    for (const Schedule &s : unitSchedules())
        if (s.id == id)
            return s;
    QStringList lines;
    QString error;
    if (readCrontab(&lines, &error))
        for (const QString &line : lines)
            if (const auto s = ScheduleFromCrontabLine(line); s && s->id == id)
                return s;
    return std::nullopt;
}

// Daily and weekly timings are worked out here without a process; a calendar expression is left to
// systemd-analyze. Its output without a matching line, as when the program could not be run, gives
// an invalid time.
QDateTime Scheduler::nextRun(const Schedule &s)
{
    if (s.timing.kind != ScheduleTiming::Calendar)
        return NextRunAfter(s.timing, QDateTime::currentDateTime());
    // "Next elapse: Mon 2027-01-04 06:30:00 CET", in local time.
    const CommandResult r = m_runner.run(u"systemd-analyze"_s, {u"calendar"_s, s.timing.calendar});
    static const QRegularExpression next(u"Next elapse: \\S+ (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)"_s);
    const QRegularExpressionMatch m = next.match(QString::fromUtf8(r.out));
    return m.hasMatch() ? QDateTime::fromString(m.captured(1), u"yyyy-MM-dd HH:mm:ss"_s) : QDateTime();
}

} // namespace quorin
