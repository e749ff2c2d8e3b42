#include "queuecommands.h"
#include "printing.h"

#include "fieldtext.h"
#include "interrupt.h"
#include "progress.h"
#include "schedulecommands.h"

#include "schedule/scheduledrun.h"
#include "schedule/schedulekinds.h"
#include "store/database.h"
#include "store/jobqueue.h"
#include "store/serverdatabase.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QSysInfo>

#include <cstdio>
#include <variant>

using namespace Qt::StringLiterals;

namespace quorin::cli {
namespace {

const QString kConnection = u"cli-queue"_s;
const QString kQueueSynopsis = u"usage: quorin-web-cli [OPTIONS] queue add SITE KIND... | queue list | queue clear"_s;
const QString kWorkerSynopsis =
    u"usage: quorin-web-cli [OPTIONS] worker [--once] [--kinds KIND,...] [--reports FOLDER]"_s;
// How long an idle worker waits before it looks at the queue again, in ms.
constexpr int kPollMs = 2000;

struct QueueWords {
    QString action;    // queue: add or list; empty for worker
    QStringList words; // add: SITE KIND...
    bool once = false; // worker --once
    QStringList kinds; // worker --kinds; empty: every kind
    QString reports;   // worker --reports
};

QString Quoted(const QString &text)
{
    return u'\'' + text + u'\'';
}

std::optional<UsageError> UnknownKind(const QString &kind)
{
    if (FindScheduleKind(kind))
        return std::nullopt;
    return UsageError{u"unknown kind "_s + Quoted(kind) + u" (known: "_s + ScheduleKindNames().join(u", "_s) + u')'};
}

std::variant<QueueWords, UsageError> ParseQueue(const QStringList &args)
{
    QueueWords w;
    if (args.isEmpty())
        return UsageError{u"queue wants add, list or clear\n"_s + kQueueSynopsis};
    w.action = args[0];
    if (w.action != u"add"_s && w.action != u"list"_s && w.action != u"clear"_s)
        return UsageError{u"unknown queue command "_s + Quoted(w.action) + u'\n' + kQueueSynopsis};
    bool wordsOnly = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &token = args[i];
        if (!wordsOnly && token == u"--"_s) {
            wordsOnly = true;
            continue;
        }
        if (!wordsOnly && token.startsWith(u'-') && token.size() > 1)
            return UsageError{u"unknown option "_s + Quoted(token) + u'\n' + kQueueSynopsis};
        w.words << token;
    }
    if (w.action == u"list"_s || w.action == u"clear"_s) {
        if (!w.words.isEmpty())
            return UsageError{u"wrong number of arguments for 'queue "_s + w.action + u"'\n"_s + kQueueSynopsis};
        return w;
    }
    if (w.words.size() < 2)
        return UsageError{u"queue add wants a SITE and at least one KIND ("_s + ScheduleKindNames().join(u", "_s)
                          + u")\n"_s + kQueueSynopsis};
    for (const QString &kind : w.words.mid(1))
        if (auto e = UnknownKind(kind))
            return *e;
    return w;
}

std::variant<QueueWords, UsageError> ParseWorker(const QStringList &args)
{
    QueueWords w;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &token = args[i];
        const qsizetype eq = token.indexOf(u'=');
        const QString name = token.startsWith(u"--"_s) && eq > 2 ? token.left(eq) : token;
        if (name == u"--once"_s) {
            if (eq > 2 && token.startsWith(u"--"_s))
                return UsageError{u"option --once takes no value"_s};
            w.once = true;
            continue;
        }
        if (name != u"--kinds"_s && name != u"--reports"_s)
            return UsageError{(token.startsWith(u'-') ? u"unknown option "_s : u"worker takes no words, not "_s)
                              + Quoted(token) + u'\n' + kWorkerSynopsis};
        QString value;
        if (name != token) {
            value = token.mid(eq + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return UsageError{u"option "_s + name + u" needs a value"_s};
        }
        if (name == u"--reports"_s) {
            if (value.isEmpty())
                return UsageError{u"option --reports needs a folder"_s};
            w.reports = value;
            continue;
        }
        w.kinds = value.split(u',', Qt::SkipEmptyParts);
        if (w.kinds.isEmpty())
            return UsageError{u"option --kinds wants kinds separated by commas ("_s + ScheduleKindNames().join(u", "_s)
                              + u')'};
        for (const QString &kind : w.kinds)
            if (auto e = UnknownKind(kind))
                return *e;
    }
    return w;
}

std::variant<QueueWords, UsageError> Parse(const QString &command, const QStringList &args)
{
    return command == u"worker"_s ? ParseWorker(args) : ParseQueue(args);
}

// A stored time "YYYY-MM-DD HH:MM:SS" as the listings show times; "-" for none.
QString TimeText(const QString &stored)
{
    const QDateTime at = QDateTime::fromString(stored, u"yyyy-MM-dd HH:mm:ss"_s);
    return at.isValid() ? at.toString(u"dd.MM.yyyy HH:mm:ss"_s) : u"-"_s;
}

int Add(const Store &store, const QueueWords &w)
{
    const QString &site = w.words[0];
    const QStringList kinds = w.words.mid(1);
    if (const QString refusal = JobRefusal(store, site, kinds); !refusal.isEmpty())
        return Fail(refusal);
    const QList<qint64> ids = AddJobs(store, site, kinds);
    for (qsizetype i = 0; i < ids.size(); ++i)
        PrintLine(stdout, EscapeMessage(u"Задание "_s + QString::number(ids[i]) + u" поставлено в очередь: "_s + site
                                    + u", "_s + kinds[i] + u'.'));
    return ExitOk;
}

int List(const Store &store)
{
    for (const QueuedJob &job : ListJobs(store))
        PrintLine(stdout, EscapedRow({QString::number(job.id), job.site, job.kind, job.state,
                                  job.machine.isEmpty() ? u"-"_s : job.machine, TimeText(job.added),
                                  TimeText(job.started), TimeText(job.ended)}));
    return ExitOk;
}

// Takes jobs and runs them until the queue is empty (--once: one job) or a signal stops
// it. A job that a stop cuts short goes back to the queue for the next worker.
int Work(const Invocation &inv, const QueueWords &w, const Store &store, const QString &database)
{
    const ScheduledRunOptions options = ScheduledRunOptionsOf(inv);
    QString reports = w.reports;
    if (reports.isEmpty())
        reports =
            QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(u"audit-reports"_s);
    reports = QDir(reports).absolutePath();
    const QString machine = QSysInfo::machineHostName();
    const qint64 pid = QCoreApplication::applicationPid();
    ConsoleProgress progress(ConsoleProgress::ModeFor(inv.quiet));
    WatchForInterrupt(&progress);
    struct Unwatch {
        ~Unwatch() { WatchForInterrupt(nullptr); }
    } unwatch;
    PrintLine(stdout,
          u"Обработчик очереди запущен на машине "_s + machine + u" (процесс "_s + QString::number(pid) + u")."_s);
    int status = ExitOk;
    while (!progress.stopFlagSet()) {
        const std::optional<QueuedJob> job = TakeNextJob(store, w.kinds, machine, pid);
        if (!job) {
            if (w.once) {
                PrintLine(stdout, u"Заданий в очереди нет."_s);
                break;
            }
            if (!PauseWithStop(progress, kPollMs))
                break;
            continue;
        }
        const QString name = u"Задание "_s + QString::number(job->id);
        PrintLine(stdout, EscapeMessage(name + u": "_s + job->site + u", "_s + job->kind + u", начато."_s));
        const auto log = [&](const QString &line) { PrintLine(stdout, EscapeMessage(name + u": "_s + line)); };
        KindResult r;
        try {
            r = RunKindOfSite(store, job->site, job->kind, options, reports, progress, log);
        } catch (const StoreError &e) {
            r = {DatabaseErrorText(e.message(), database), false, std::nullopt, {}};
        }
        progress.finish();
        const QString line = KindResultLine(job->kind, r);
        log(line);
        if (progress.stopFlagSet()) {
            GiveBackJob(store, job->id, line);
            log(u"остановлено, задание возвращено в очередь."_s);
            break;
        }
        FinishJob(store, job->id, r.ok, line);
        log(r.ok ? u"выполнено."_s : u"не выполнено."_s);
        if (w.once) {
            status = r.ok ? ExitOk : ExitFailed;
            break;
        }
    }
    if (progress.stopFlagSet())
        PrintLine(stdout, u"Обработчик очереди остановлен."_s);
    return status;
}

// The jobs that have ended go; the closing line says how many.
int Clear(const Store &store)
{
    PrintLine(stdout, u"Удалено завершённых заданий: "_s + QString::number(ClearEndedJobs(store)) + u'.');
    return ExitOk;
}

} // namespace

bool IsQueueCommand(const QString &command)
{
    return command == u"queue"_s || command == u"worker"_s;
}

std::optional<UsageError> CheckQueueArguments(const QString &command, const QStringList &words)
{
    const auto parsed = Parse(command, words);
    if (const auto *e = std::get_if<UsageError>(&parsed))
        return *e;
    return std::nullopt;
}

int RunQueueCommand(const Invocation &inv)
{
    const auto parsed = Parse(inv.command, inv.arguments);
    const QueueWords &w = std::get<QueueWords>(parsed);
    QString database = inv.databasePath;
    if (database.isEmpty()) {
        QString error;
        database = DefaultDatabasePath(&error);
        if (database.isEmpty())
            return Fail(error);
    }
    // The queue is a table of a server database: a file is never made or opened for it.
    if (!IsServerDatabase(database))
        return Fail(NoQueueMessage());
    const DbResult opened = OpenDatabase(database, kConnection);
    if (!opened.ok)
        return Fail(opened.error);
    int status = ExitFailed;
    {
        const Store store(QSqlDatabase::database(kConnection));
        try {
            if (inv.command == u"worker"_s)
                status = Work(inv, w, store, database);
            else if (w.action == u"add"_s)
                status = Add(store, w);
            else if (w.action == u"clear"_s)
                status = Clear(store);
            else
                status = List(store);
        } catch (const StoreError &e) {
            status = Fail(DatabaseErrorText(e.message(), database));
        }
    }
    CloseDatabase(kConnection);
    return status;
}

} // namespace quorin::cli
