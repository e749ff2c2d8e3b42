/*
 * Opens the schedule's working database, then runs the Site's kinds or adds them to the server's
 * queue of jobs, gathering a line for each. A kind run here first waits until no collection of the
 * Site is running, then gets an HTTP client of its own. Failed, thrown by the wait or the client's
 * set-up, ends the whole run, while a result that is not ok lets the next kind start. Either way
 * the result is stored, logged and, if asked, sent as a notification.
 */
#include "scheduledrun.h"

#include "notification.h"
#include "schedulekinds.h"

#include "common/curlhttpclient.h"
#include "common/runcontext.h"
#include "store/claims.h"
#include "store/database.h"
#include "store/jobqueue.h"
#include "store/serverdatabase.h"
#include "store/store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

const QString kConnection = u"schedule"_s;
// How often the wait looks at the running collection, in ms.
constexpr int kWaitStepMs = 250;

// Ends a run from any depth with its reason. RunSchedule logs it and marks the run as failed,
// RunKindOfSite returns it as a result that is not ok.
struct Failed {
    QString message;
};

// Waits while a collection of the Site runs; throws Failed when the wait runs out or is
// stopped.
void WaitForSite(const Store &store, qint64 web, const QString &site, const ScheduledRunOptions &o, RunContext &ctx,
                 const std::function<void(const QString &)> &log)
{
    QElapsedTimer waited;
    waited.start();
    bool told = false;
    // The Site is looked at before the clock, so with waitSeconds 0 a free Site still passes and a
    // busy one fails without a pause.
    for (;;) {
        const QString running = RunningCollectionOf(store, web, site);
        if (running.isEmpty())
            return;
        if (!told) {
            log(running + u" Сбор по расписанию ждёт его окончания до "_s + QString::number(o.waitSeconds) + u" с."_s);
            told = true;
        }
        // Widened before multiplying: as a 32-bit int, 2147484 seconds times 1000 would overflow.
        if (waited.elapsed() >= qint64(o.waitSeconds) * 1000)
            throw Failed{u"Не дождались окончания за "_s + QString::number(o.waitSeconds) + u" с: "_s + running
                         + u" Сбор по расписанию не выполнен."_s};
        if (!PauseWithStop(ctx, kWaitStepMs))
            throw Failed{u"Сбор по расписанию остановлен."_s};
    }
}

// One kind of the Site as a schedule runs it; throws Failed when the run may not go on
// (the wait for the Site ran out or was stopped, the CA file is refused).
KindResult RunKindStep(const Store &store, qint64 web, const QString &site, const QString &name,
                       const ScheduledRunOptions &o, const QString &reports, RunContext &ctx,
                       const std::function<void(const QString &)> &log)
{
    const ScheduleKind *kind = FindScheduleKind(name);
    // A result and not a Failed, so that the kinds after it still run.
    if (!kind || !kind->run)
        return {KindNotAvailableMessage(name), false, std::nullopt, {}};
    WaitForSite(store, web, site, o, ctx, log);
    CurlHttpClient http(o.services.httpTimeoutSeconds);
    if (const QString refusal = http.setCaFile(o.services.caFile); !refusal.isEmpty())
        throw Failed{refusal};
    http.setUserAgent(o.services.userAgent);
    http.setProxy(o.services.proxy);
    // A StoreError is not caught here: RunSchedule ends the run with it, and RunKindOfSite lets it
    // out to its caller.
    try {
        return kind->run(KindJob{store, http, ctx, site, o.services, o.depth, reports});
    } catch (const RunRefused &e) {
        return {e.message(), false, std::nullopt, {}};
    }
}

} // namespace

ScheduleResult RunSchedule(const Schedule &s, const ScheduledRunOptions &o, RunContext &ctx,
                           const std::function<void(const QString &)> &log)
{
    log(u"Расписание "_s + s.id + u": "_s + s.site + u", "_s + s.kinds.join(u' ') + u", начато "_s
        + QDateTime::currentDateTime().toString(u"dd.MM.yyyy HH:mm:ss"_s));
    ScheduleResult result;
    QStringList messages;
    // Empty until a kind reports a count, so a report with 0 problems gets its line and a run
    // without a report gets none.
    std::optional<int> problems;
    bool ok = true;
    try {
        // A run never makes a database: a file that has gone is a failure of its own.
        if (!IsServerDatabase(s.database) && !QFileInfo(s.database).isFile())
            throw Failed{u"Нет файла базы данных "_s + s.database + u'.'};
        const DbResult opened = OpenDatabase(s.database, kConnection);
        if (!opened.ok)
            throw Failed{opened.error};
        // Closes the connection on every way out, exceptions included. It must stay declared
        // before store: locals are destroyed in reverse order, so store is gone when the
        // connection closes.
        struct Closer {
            ~Closer() { CloseDatabase(kConnection); }
        } closer;
        const Store store(QSqlDatabase::database(kConnection));
        try {
            const std::optional<qint64> web = store.siteId(s.site);
            if (!web)
                throw Failed{u"Сайт "_s + s.site + u" не найден в базе данных."_s};
            for (const QString &name : s.kinds) {
                if (ctx.stopRequested())
                    throw Failed{u"Сбор по расписанию остановлен."_s};
                // A queued kind counts as done once its job is added: the job's own outcome does
                // not reach this result.
                if (s.queue) {
                    if (!store.isServer())
                        throw Failed{NoQueueMessage()};
                    const qint64 job = AddJobs(store, s.site, {name}).value(0);
                    const ScheduleKind *kind = FindScheduleKind(name);
                    const QString line = (kind ? kind->title : name) + u": поставлено в очередь (задание "_s
                                         + QString::number(job) + u")."_s;
                    log(line);
                    messages << line;
                    continue;
                }
                const KindResult r = RunKindStep(store, *web, s.site, name, o, s.reports, ctx, log);
                const QString line = KindResultLine(name, r);
                log(line);
                messages << line;
                // One failed kind marks the whole run as failed, but the loop goes on: ok, not ok,
                // ok gives false with all three lines kept.
                ok = ok && r.ok;
                if (r.problems)
                    problems = problems.value_or(0) + *r.problems;
            }
            if (problems) {
                messages << u"Аудит: найдено проблем: "_s + QString::number(*problems);
                log(messages.last());
            }
            // Stopped during its last kind: what was stored stays, but the run did not do
            // all it was set to.
            if (ctx.stopRequested())
                throw Failed{u"Сбор по расписанию остановлен."_s};
        } catch (const StoreError &e) {
            throw Failed{DatabaseErrorText(e.message(), s.database)};
        }
    } catch (const Failed &f) {
        log(f.message);
        // Follows the lines of the kinds already done, so the result shows how far the run got.
        messages << f.message;
        ok = false;
    }
    result.at = QDateTime::currentDateTime();
    result.ok = ok;
    result.text = messages.join(u'\n');
    StoreScheduleResult(s.id, result);
    log(u"Расписание "_s + s.id + (ok ? u": выполнено."_s : u": не выполнено."_s));
    if (o.notify)
        SendDesktopNotification(NotificationSummary(result), NotificationBody(s, result));
    return result;
}

KindResult RunKindOfSite(const Store &store, const QString &site, const QString &kind,
                         const ScheduledRunOptions &options, const QString &reports, RunContext &ctx,
                         const std::function<void(const QString &)> &log)
{
    try {
        const std::optional<qint64> web = store.siteId(site);
        if (!web)
            return {u"Сайт "_s + site + u" не найден в базе данных."_s, false, std::nullopt, {}};
        return RunKindStep(store, *web, site, kind, options, reports, ctx, log);
    } catch (const Failed &f) {
        return {f.message, false, std::nullopt, {}};
    }
}

// The name stands in for the title when the kind is unknown, and the brackets are left out when
// nothing was collected.
QString KindResultLine(const QString &name, const KindResult &r)
{
    const ScheduleKind *kind = FindScheduleKind(name);
    return (kind ? kind->title : name) + u": "_s + r.message
           + (r.collected.isEmpty() ? QString() : u" ("_s + r.collected + u')');
}

QString NotificationSummary(const ScheduleResult &result)
{
    return result.ok ? u"Quorin WEB: сбор по расписанию выполнен"_s : u"Quorin WEB: сбор по расписанию не выполнен"_s;
}

QString NotificationBody(const Schedule &schedule, const ScheduleResult &result)
{
    return schedule.site + u'\n' + result.text;
}

bool AppendToLog(const QString &path, const QString &text, qint64 limit)
{
    // A missing file has size 0 and is not moved. The size is taken before the text is added: with
    // a limit of 1000, a file of 1000 bytes still takes this text and is moved at the next call.
    if (QFileInfo(path).size() > limit) {
        const QString old = path + u".1"_s;
        // QFile::rename does not overwrite, so the older log has to go first.
        QFile::remove(old);
        QFile::rename(path, old);
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    return f.write(text.toUtf8()) >= 0;
}

} // namespace quorin
