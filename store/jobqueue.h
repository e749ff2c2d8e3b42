#pragma once

// The queue of collections on a server database: jobs that any number of workers, on
// any number of machines, take one at a time. The table `jobs` is made when first
// needed, as `claims` is. A job a worker runs is held by the server's session lock on
// its id for as long as it runs: when the worker's connection ends (the worker killed,
// its machine gone), the job counts as waiting again and the next worker takes it.

#include "store.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorin {

// One job of the queue as it stands. `state` is waiting, running, done or failed; a
// job marked running whose lock no connection holds reads as waiting. Times are the
// server's local time as "YYYY-MM-DD HH:MM:SS", empty until they happen.
struct QueuedJob {
    qint64 id = 0;
    QString site;
    QString kind;
    QString state;
    QString machine;
    QString added;
    QString started;
    QString ended;
    QString result;
    qint64 attempts = 0;
};

// Why a working file has no queue: the queue is a table of a server database.
QString NoQueueMessage();

// Adds one waiting job for the Site `site` of each of `kinds`, in order, in one
// transaction, and returns their ids. Server only.
QList<qint64> AddJobs(const Store &store, const QString &site, const QStringList &kinds);

// Every job, by id.
QList<QueuedJob> ListJobs(const Store &store);

// Removes the jobs that have ended (done or failed) and returns how many; waiting and
// running jobs stay.
qint64 ClearEndedJobs(const Store &store);

// Takes the waiting job of the lowest id among `kinds` (every kind when empty), in one
// short transaction that skips the rows other workers are taking: marks it running on
// `machine` (process `pid`) and holds it by this connection's session lock until
// FinishJob or GiveBackJob. nullopt when no job waits.
std::optional<QueuedJob> TakeNextJob(const Store &store, const QStringList &kinds, const QString &machine, qint64 pid);

// Records the end of a job taken on this connection (done when `ok`, else failed) with
// its closing message, and lets it go.
void FinishJob(const Store &store, qint64 id, bool ok, const QString &result);

// Puts a job taken on this connection back in the queue, waiting, with `result` as the
// reason, and lets it go.
void GiveBackJob(const Store &store, qint64 id, const QString &result);

} // namespace quorin
