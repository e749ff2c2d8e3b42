#pragma once

#include "store.h"

#include <QString>

#include <stdexcept>

namespace quorin {

// What a collection of a Site replaces: one claim per kind and Site at a time.
enum class RunKind { Crawl, Positions, Backlinks, WebmasterImport, Console };

// A run that may not start because another one of the same kind for the same Site
// holds the claim. The message says which and what to do.
class RunRefused : public std::runtime_error
{
public:
    explicit RunRefused(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// A collection's claim on the rows of its kind for one Site, held in the working file
// (table `claims`, made when first needed, so that files made before it work too) for
// the whole run and given up when the object goes. A second run of the same kind for
// the same Site, from this process or another, gets RunRefused while the claim is held.
// A claim whose holder has ended without giving it up (killed, crashed, the machine
// restarted) is taken over: the holder is known by its process id, the process's start
// time and the boot of the machine. On a server database the claim is the server's
// session lock, which the server frees as soon as the holder's connection ends.
class RunClaim
{
public:
    RunClaim(const Store &store, RunKind kind, qint64 siteId, const QString &siteText);
    ~RunClaim();
    RunClaim(const RunClaim &) = delete;
    RunClaim &operator=(const RunClaim &) = delete;

private:
    Store m_store;
    QString m_kind;
    qint64 m_site;
    qint64 m_serverLock = 0; // the server lock's class, 0 on a file
};

// What holds a claim of the Site `siteId` while its holder runs, as RunRefused says it
// ("Сканирование сайта ... уже идёт (процесс ..., начат ...)."); empty when no
// collection of the Site runs. Reads only: a file without the claims table has none.
QString RunningCollectionOf(const Store &store, qint64 siteId, const QString &siteText);

// A process as a claim names it: its id, its start time and the machine's boot.
struct ClaimHolder {
    qint64 pid = 0;
    qint64 started = 0;
    QString boot;
};
ClaimHolder ProcessAsHolder(qint64 pid);
ClaimHolder ThisProcess();
// True when the process named by `holder` is still running.
bool IsRunning(const ClaimHolder &holder);

} // namespace quorin
