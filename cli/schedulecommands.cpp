#include "schedulecommands.h"
#include "printing.h"

#include "commands.h"
#include "fieldtext.h"
#include "interrupt.h"
#include "progress.h"

#include "schedule/scheduledrun.h"
#include "schedule/schedulekinds.h"
#include "schedule/scheduler.h"
#include "store/database.h"
#include "store/jobqueue.h"
#include "store/serverdatabase.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QSqlDatabase>

#include <cstdio>
#include <variant>

using namespace Qt::StringLiterals;

namespace quorin::cli {
namespace {

const QString kConnection = u"cli-schedule"_s;
const QString kSynopsis =
    u"usage: quorin-web-cli [OPTIONS] schedule add SITE KIND... --daily HH:MM | --weekly DAY HH:MM "
    u"| --calendar SPEC [--reports FOLDER] [--queue]\n"
    u"       quorin-web-cli [OPTIONS] schedule list | remove ID | run ID"_s;

struct ScheduleWords {
    QString action;
    QStringList words; // add: SITE KIND...; remove, run: ID
    std::optional<ScheduleTiming> timing;
    QString reports;
    bool log = false; // run --log: output to the schedule's log file (the crontab line's run)
    bool queue = false; // add --queue: the run puts the kinds in the server database's queue
};

QString Quoted(const QString &text)
{
    return u'\'' + text + u'\'';
}

std::variant<ScheduleWords, UsageError> Parse(const QStringList &args)
{
    ScheduleWords w;
    if (args.isEmpty())
        return UsageError{u"schedule wants add, list, remove or run\n"_s + kSynopsis};
    w.action = args[0];
    if (!QStringList{u"add"_s, u"list"_s, u"remove"_s, u"run"_s}.contains(w.action))
        return UsageError{u"unknown schedule command "_s + Quoted(w.action) + u'\n' + kSynopsis};
    bool wordsOnly = false;
    const auto time = [](const QString &option, const QString &text) -> std::variant<QTime, UsageError> {
        if (const auto t = ParseScheduleTime(text))
            return *t;
        return UsageError{option + u" wants a time HH:MM (00:00 to 23:59), not "_s + Quoted(text)};
    };
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &token = args[i];
        if (wordsOnly || !token.startsWith(u'-') || token.size() < 2) {
            w.words << token;
            continue;
        }
        if (token == u"--"_s) {
            wordsOnly = true;
            continue;
        }
        const bool timing = token == u"--daily"_s || token == u"--weekly"_s || token == u"--calendar"_s;
        const bool add = w.action == u"add"_s;
        if ((timing || token == u"--reports"_s) && !add)
            return UsageError{u"option "_s + token + u" applies to 'schedule add' only\n"_s + kSynopsis};
        if (token == u"--log"_s && w.action != u"run"_s)
            return UsageError{u"option --log applies to 'schedule run' only\n"_s + kSynopsis};
        if (token == u"--queue"_s) {
            if (!add)
                return UsageError{u"option --queue applies to 'schedule add' only\n"_s + kSynopsis};
            w.queue = true;
            continue;
        }
        if (timing && w.timing)
            return UsageError{u"give one of --daily, --weekly and --calendar, once\n"_s + kSynopsis};
        const qsizetype values = token == u"--weekly"_s ? 2 : (token == u"--log"_s ? 0 : 1);
        if (!timing && token != u"--reports"_s && token != u"--log"_s)
            return UsageError{u"unknown option "_s + Quoted(token) + u'\n' + kSynopsis};
        if (i + values >= args.size())
            return UsageError{u"option "_s + token + u" needs "_s + (values == 2 ? u"DAY HH:MM"_s : u"a value"_s)};
        ScheduleTiming t;
        if (token == u"--daily"_s) {
            const auto parsed = time(token, args[++i]);
            if (const auto *e = std::get_if<UsageError>(&parsed))
                return *e;
            t.kind = ScheduleTiming::Daily;
            t.hour = std::get<QTime>(parsed).hour();
            t.minute = std::get<QTime>(parsed).minute();
            w.timing = t;
        } else if (token == u"--weekly"_s) {
            t.kind = ScheduleTiming::Weekly;
            t.weekday = ParseWeekday(args[++i]);
            if (t.weekday == 0)
                return UsageError{u"--weekly wants a day mon, tue, wed, thu, fri, sat or sun, not "_s
                                  + Quoted(args[i])};
            const auto parsed = time(token, args[++i]);
            if (const auto *e = std::get_if<UsageError>(&parsed))
                return *e;
            t.hour = std::get<QTime>(parsed).hour();
            t.minute = std::get<QTime>(parsed).minute();
            w.timing = t;
        } else if (token == u"--calendar"_s) {
            t.kind = ScheduleTiming::Calendar;
            t.calendar = args[++i];
            if (const QString refusal = CalendarRefusal(t.calendar); !refusal.isEmpty())
                return UsageError{refusal};
            w.timing = t;
        } else if (token == u"--reports"_s) {
            w.reports = args[++i];
            if (w.reports.isEmpty())
                return UsageError{u"option --reports needs a folder"_s};
        } else {
            w.log = true;
        }
    }
    const qsizetype wanted = w.action == u"list"_s ? 0 : 1;
    if (w.action == u"add"_s) {
        if (w.words.size() < 2)
            return UsageError{u"schedule add wants a SITE and at least one KIND ("_s + ScheduleKindNames().join(u", "_s)
                              + u")\n"_s + kSynopsis};
        for (const QString &kind : w.words.mid(1))
            if (!FindScheduleKind(kind))
                return UsageError{u"unknown kind "_s + Quoted(kind) + u" (known: "_s + ScheduleKindNames().join(u", "_s)
                                  + u')'};
        if (!w.timing)
            return UsageError{u"schedule add needs --daily HH:MM, --weekly DAY HH:MM or --calendar SPEC\n"_s
                              + kSynopsis};
        if (!w.reports.isEmpty() && !w.words.contains(u"audit-report"_s))
            return UsageError{u"option --reports applies to the kind audit-report only"_s};
        if (!w.reports.isEmpty() && w.queue)
            return UsageError{u"option --reports does not go with --queue: the workers write the audit reports "
                              u"where their own --reports says"_s};
    } else if (w.words.size() != wanted) {
        return UsageError{u"wrong number of arguments for 'schedule "_s + w.action + u"'\n"_s + kSynopsis};
    }
    return w;
}

// The command-line program the schedules start: this one.
QString ThisProgram()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath();
}

// Why the Site of the working database cannot have a schedule of these kinds; empty
// when it can. Opens the database read for the check and closes it again.
QString SiteRefusal(const QString &database, const QString &site, const QStringList &kinds, bool queue)
{
    if (!IsServerDatabase(database) && !QFileInfo(database).isFile())
        return u"Нет файла базы данных "_s + database + u'.';
    const DbResult opened = OpenDatabase(database, kConnection);
    if (!opened.ok)
        return opened.error;
    QString refusal;
    {
        const Store store(QSqlDatabase::database(kConnection));
        try {
            if (queue && !store.isServer())
                refusal = NoQueueMessage();
            else
                refusal = queue ? JobRefusal(store, site, kinds) : ScheduleRefusal(store, site, kinds);
        } catch (const StoreError &e) {
            refusal = DatabaseErrorText(e.message(), database);
        }
    }
    CloseDatabase(kConnection);
    return refusal;
}

int Add(const Invocation &inv, const ScheduleWords &w, Scheduler &scheduler)
{
    QString database = inv.databasePath;
    if (database.isEmpty()) {
        QString error;
        database = DefaultDatabasePath(&error);
        if (database.isEmpty())
            return Fail(error);
    }
    Schedule s = MakeSchedule(database, w.words[0], w.words.mid(1), *w.timing, w.reports);
    if (w.queue) {
        // The workers write the reports: the schedule only puts the jobs in the queue.
        s.queue = true;
        s.reports.clear();
    }
    if (const QString refusal = SiteRefusal(s.database, s.site, s.kinds, s.queue); !refusal.isEmpty())
        return Fail(refusal);
    const ScheduleChange change = scheduler.add(s);
    if (!change.ok)
        return Fail(change.message);
    PrintLine(stdout, EscapeMessage(change.message));
    return ExitOk;
}

int List(Scheduler &scheduler)
{
    for (const ScheduleEntry &e : scheduler.list()) {
        const QString next = e.nextRun.isValid() ? e.nextRun.toString(u"dd.MM.yyyy HH:mm"_s) : u"-"_s;
        const QString kinds = (e.schedule.queue ? u"queue: "_s : QString()) + e.schedule.kinds.join(u' ');
        PrintLine(stdout, EscapedRow({e.schedule.id, e.schedule.site, kinds, TimingText(e.schedule.timing), next,
                                  ResultText(e.last)}));
    }
    return ExitOk;
}

} // namespace

ScheduledRunOptions ScheduledRunOptionsOf(const Invocation &inv)
{
    const RunSettings settings = ReadRunSettings(inv.settings);
    ScheduledRunOptions options;
    options.services = settings.services;
    options.depth = settings.depth;
    const QSettings stored{QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication)};
    options.waitSeconds = ReadIntSetting(stored, keys::scheduleWait);
    options.notify = ReadIntSetting(stored, keys::scheduleNotify) != 0;
    for (const auto &[key, value] : inv.settings) {
        if (key == QLatin1String(keys::scheduleWait))
            options.waitSeconds = value.toInt();
        else if (key == QLatin1String(keys::scheduleNotify))
            options.notify = value != u'0';
    }
    options.waitSeconds = qBound(0, options.waitSeconds, kMaxScheduleWaitSeconds);
    return options;
}

namespace {

int Run(const Invocation &inv, const ScheduleWords &w, Scheduler &scheduler)
{
    const std::optional<Schedule> s = scheduler.find(w.words[0]);
    if (!s)
        return Fail(u"Расписания "_s + w.words[0] + u" нет."_s);
    const ScheduledRunOptions options = ScheduledRunOptionsOf(inv);

    // Under cron the run writes its own log beside the database; otherwise its lines go
    // to standard output (the journal, under systemd).
    const QString logPath = ScheduleLogPath(*s);
    const auto log = [&](const QString &line) {
        if (w.log)
            AppendToLog(logPath,
                        QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss "_s) + EscapeMessage(line) + u'\n');
        else
            PrintLine(stdout, EscapeMessage(line));
    };
    ConsoleProgress progress(ConsoleProgress::ModeFor(inv.quiet || w.log));
    WatchForInterrupt(&progress);
    const ScheduleResult result = RunSchedule(*s, options, progress, log);
    WatchForInterrupt(nullptr);
    progress.finish();
    if (progress.stopRequested())
        return ExitStopped;
    return result.ok ? ExitOk : ExitFailed;
}

} // namespace

std::optional<UsageError> CheckScheduleArguments(const QStringList &words)
{
    const auto parsed = Parse(words);
    if (const auto *e = std::get_if<UsageError>(&parsed))
        return *e;
    return std::nullopt;
}

int RunScheduleCommand(const Invocation &inv)
{
    const auto parsed = Parse(inv.arguments);
    const ScheduleWords &w = std::get<ScheduleWords>(parsed);
    const std::unique_ptr<CommandRunner> runner = MakeProcessRunner();
    Scheduler scheduler(*runner, ThisProgram());
    if (w.action == u"add"_s)
        return Add(inv, w, scheduler);
    if (w.action == u"list"_s)
        return List(scheduler);
    if (w.action == u"remove"_s) {
        const ScheduleChange change = scheduler.remove(w.words[0]);
        if (!change.ok)
            return Fail(change.message);
        PrintLine(stdout, change.message);
        return ExitOk;
    }
    return Run(inv, w, scheduler);
}

} // namespace quorin::cli
