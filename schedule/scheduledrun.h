#pragma once

// A schedule's run: its Site's kinds in order, each after waiting for a collection of
// the Site that is running, the result kept in the state file and told by a desktop
// notification. It never asks anything.

#include "schedulekinds.h"
#include "scheduler.h"

#include "common/settings.h"

#include <functional>

namespace quorin {

class RunContext;

// The longest wait for a running collection of the same Site, in seconds, when the
// setting scheduleWait is missing.
inline constexpr int kDefaultScheduleWaitSeconds = 3600;

struct ScheduledRunOptions {
    ServiceSettings services;
    int depth = 50;
    int waitSeconds = kDefaultScheduleWaitSeconds;
    bool notify = true; // setting scheduleNotify
};

// Runs the schedule on its working database, telling each step to `log` (one line a
// call), keeps the result (StoreScheduleResult) and, with `options.notify`, sends the
// notification. Stops between kinds, and in its wait, at the stop flag of `ctx`.
ScheduleResult RunSchedule(const Schedule &schedule, const ScheduledRunOptions &options, RunContext &ctx,
                           const std::function<void(const QString &)> &log);

// Runs one kind of the Site on the open working database `store` as a schedule's run
// runs it (after waiting for a running collection of the Site, with an HTTP client made
// from the settings); every way it may fail is a result that is not ok, with its reason.
// A StoreError is thrown. The worker of the queue runs its jobs through here.
KindResult RunKindOfSite(const Store &store, const QString &site, const QString &kind,
                         const ScheduledRunOptions &options, const QString &reports, RunContext &ctx,
                         const std::function<void(const QString &)> &log);

// The line a run keeps of one kind: "TITLE: MESSAGE (COLLECTED)".
QString KindResultLine(const QString &kind, const KindResult &result);

// The notification's texts for a finished run of the schedule.
QString NotificationSummary(const ScheduleResult &result);
QString NotificationBody(const Schedule &schedule, const ScheduleResult &result);

// Appends to the log file at `path`, first moving a file over `limit` bytes to
// `path`.1 (replacing the one there), so that a log keeps at most twice the limit.
bool AppendToLog(const QString &path, const QString &text, qint64 limit = 1024 * 1024);

} // namespace quorin
