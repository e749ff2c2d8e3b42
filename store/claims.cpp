#include "claims.h"

#include <QDateTime>
#include <QFile>
#include <QSysInfo>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace quorin {
namespace {

QString kindName(RunKind kind)
{
    switch (kind) {
    case RunKind::Crawl: return QStringLiteral("pages");
    case RunKind::Positions: return QStringLiteral("positions");
    case RunKind::Backlinks: return QStringLiteral("links");
    case RunKind::WebmasterImport: return QStringLiteral("webmaster");
    case RunKind::Console: return QStringLiteral("console");
    }
    return {};
}

QString kindText(RunKind kind)
{
    switch (kind) {
    case RunKind::Crawl: return QStringLiteral("Сканирование сайта");
    case RunKind::Positions: return QStringLiteral("Проверка позиций");
    case RunKind::Backlinks: return QStringLiteral("Поиск внешних ссылок");
    case RunKind::WebmasterImport: return QStringLiteral("Загрузка файла WebMaster.Yandex");
    case RunKind::Console: return QStringLiteral("Сбор данных панели вебмастера");
    }
    return {};
}

RunKind kindOfName(const QString &name)
{
    for (const RunKind kind : {RunKind::Crawl, RunKind::Positions, RunKind::Backlinks, RunKind::WebmasterImport})
        if (kindName(kind) == name)
            return kind;
    return RunKind::Crawl;
}

QString runningText(RunKind kind, const QString &siteText, qint64 pid, const QString &since)
{
    return QStringLiteral("%1 %2 уже идёт (процесс %3, начат %4).")
        .arg(kindText(kind), siteText, QString::number(pid), since);
}

QByteArray readProcFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The start time of a process in clock ticks since boot (field 22 of /proc/PID/stat,
// counted after the command name, which may hold spaces and parentheses); 0 when the
// process is not there.
qint64 startTimeOf(qint64 pid)
{
    const QByteArray stat = readProcFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // Field 3 (the state) is the first after the name; field 22 is the 20th after it.
    return fields.size() > 19 ? fields[19].toLongLong() : 0;
}

} // namespace

ClaimHolder ProcessAsHolder(qint64 pid)
{
    ClaimHolder holder;
    holder.pid = pid;
    holder.started = startTimeOf(pid);
    holder.boot = QString::fromLatin1(readProcFile(QStringLiteral("/proc/sys/kernel/random/boot_id")).trimmed());
    return holder;
}

ClaimHolder ThisProcess()
{
    return ProcessAsHolder(::getpid());
}

bool IsRunning(const ClaimHolder &holder)
{
    if (holder.pid <= 0)
        return false;
    const ClaimHolder me = ThisProcess();
    // A claim made before the machine restarted, or on another machine that shares
    // the file, has no holder here.
    if (holder.boot != me.boot)
        return false;
    if (me.started == 0) // no /proc: the process id alone
        return ::kill(pid_t(holder.pid), 0) == 0 || errno == EPERM;
    return startTimeOf(holder.pid) == holder.started;
}

namespace {

// On a server the claim is the server's own session lock on (kind, Site): the server
// frees it the moment the holding connection ends, whatever became of its machine. A
// row in `claims` says who holds it, for the message to whoever is refused.
qint64 lockClass(RunKind kind)
{
    return 0x51560000 + qint64(kind);
}

QString thisMachine()
{
    return QSysInfo::machineHostName();
}

// The transaction lock under which the table is made: two first claims at once (two
// workers of the queue starting) would both make it, and one would be refused.
constexpr qint64 kClaimsTableLockKey = 0x51756f72696e0003; // "Quorin" 3

void makeServerClaimsTable(const Store &store)
{
    store.transaction([&] {
        store.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kClaimsTableLockKey));
        store.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS claims ("
                                  "kind TEXT NOT NULL, web BIGINT NOT NULL, pid BIGINT NOT NULL, "
                                  "started BIGINT NOT NULL, boot TEXT NOT NULL, since TEXT NOT NULL, "
                                  "machine TEXT NOT NULL DEFAULT '', PRIMARY KEY (kind, web))"));
    });
}

// True when some connection to the database holds the claim lock.
bool serverLockHeld(const Store &store, RunKind kind, qint64 siteId)
{
    QSqlQuery q = store.exec(QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND granted "
                                            "AND database = (SELECT oid FROM pg_database WHERE datname = current_database()) "
                                            "AND classid = CAST(? AS BIGINT) AND objid = CAST(? AS BIGINT) AND objsubid = 2"),
                             {lockClass(kind), siteId});
    return NextRow(q) && q.value(0).toLongLong() > 0;
}

QString serverRunningText(const Store &store, RunKind kind, qint64 siteId, const QString &siteText)
{
    QSqlQuery q = store.exec(QStringLiteral("SELECT pid, since, machine FROM claims WHERE kind = ? AND web = ?"),
                             {kindName(kind), siteId});
    if (!NextRow(q))
        return QStringLiteral("%1 %2 уже идёт.").arg(kindText(kind), siteText);
    return QStringLiteral("%1 %2 уже идёт (процесс %3 на машине %4, начат %5).")
        .arg(kindText(kind), siteText, q.value(0).toString(), q.value(2).toString(), q.value(1).toString());
}

} // namespace

RunClaim::RunClaim(const Store &store, RunKind kind, qint64 siteId, const QString &siteText)
    : m_store(store), m_kind(kindName(kind)), m_site(siteId)
{
    const ClaimHolder me = ThisProcess();
    if (store.isServer()) {
        makeServerClaimsTable(store);
        // A session holds its advisory locks again and again: a claim this connection
        // holds already refuses as any other holder's.
        QSqlQuery q = ExecNumbered(
            store,
            QStringLiteral("SELECT CASE WHEN EXISTS (SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND granted "
                           "AND pid = pg_backend_pid() AND classid = CAST(?1 AS BIGINT) AND objid = CAST(?2 AS BIGINT) "
                           "AND objsubid = 2) THEN false "
                           "ELSE pg_try_advisory_lock(CAST(?1 AS INTEGER), CAST(?2 AS INTEGER)) END"),
            {lockClass(kind), siteId});
        if (!NextRow(q) || !q.value(0).toBool())
            throw RunRefused(serverRunningText(store, kind, siteId, siteText) + QStringLiteral(" Дождитесь его окончания."));
        q.finish();
        m_serverLock = lockClass(kind);
        store.exec(QStringLiteral("INSERT INTO claims (kind, web, pid, started, boot, since, machine) VALUES (?, ?, ?, ?, ?, ?, ?) "
                                  "ON CONFLICT (kind, web) DO UPDATE SET pid = excluded.pid, started = excluded.started, "
                                  "boot = excluded.boot, since = excluded.since, machine = excluded.machine"),
                   {m_kind, m_site, me.pid, me.started, me.boot,
                    QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), thisMachine()});
        return;
    }
    store.transaction([&] {
        store.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS claims ("
                                  "kind TEXT NOT NULL, web INTEGER NOT NULL, pid INTEGER NOT NULL, "
                                  "started INTEGER NOT NULL, boot TEXT NOT NULL, "
                                  "since TEXT DEFAULT (datetime('now', 'localtime')), "
                                  "PRIMARY KEY (kind, web))"));
        QSqlQuery q = store.exec(QStringLiteral("SELECT pid, started, boot, since FROM claims WHERE kind = ? AND web = ?"),
                                 {m_kind, m_site});
        if (NextRow(q)) {
            const ClaimHolder holder{q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toString()};
            const QString since = q.value(3).toString();
            q.finish();
            if (IsRunning(holder))
                throw RunRefused(runningText(kind, siteText, holder.pid, since)
                                 + QStringLiteral(" Дождитесь его окончания."));
        }
        store.exec(QStringLiteral("DELETE FROM claims WHERE kind = ? AND web = ?"), {m_kind, m_site});
        store.exec(QStringLiteral("INSERT INTO claims (kind, web, pid, started, boot) VALUES (?, ?, ?, ?, ?)"),
                   {m_kind, m_site, me.pid, me.started, me.boot});
    });
}

QString RunningCollectionOf(const Store &store, qint64 siteId, const QString &siteText)
{
    if (store.isServer()) {
        for (const RunKind kind : {RunKind::Crawl, RunKind::Positions, RunKind::Backlinks, RunKind::WebmasterImport, RunKind::Console})
            if (serverLockHeld(store, kind, siteId)) {
                makeServerClaimsTable(store);
                return serverRunningText(store, kind, siteId, siteText);
            }
        return {};
    }
    QSqlQuery table = store.exec(
        QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'claims'"));
    if (!NextRow(table))
        return {};
    table.finish();
    QSqlQuery q = store.exec(
        QStringLiteral("SELECT kind, pid, started, boot, since FROM claims WHERE web = ? ORDER BY kind"), {siteId});
    while (NextRow(q)) {
        const ClaimHolder holder{q.value(1).toLongLong(), q.value(2).toLongLong(), q.value(3).toString()};
        if (IsRunning(holder))
            return runningText(kindOfName(q.value(0).toString()), siteText, holder.pid, q.value(4).toString());
    }
    return {};
}

RunClaim::~RunClaim()
{
    const ClaimHolder me = ThisProcess();
    if (m_serverLock) {
        try {
            m_store.exec(QStringLiteral("DELETE FROM claims WHERE kind = ? AND web = ? AND pid = ? AND machine = ?"),
                         {m_kind, m_site, me.pid, thisMachine()});
            m_store.exec(QStringLiteral("SELECT pg_advisory_unlock(CAST(? AS INTEGER), CAST(? AS INTEGER))"), {m_serverLock, m_site});
        } catch (const StoreError &) {
            // The server frees the lock when the connection closes.
        }
        return;
    }
    try {
        m_store.exec(QStringLiteral("DELETE FROM claims WHERE kind = ? AND web = ? AND pid = ? AND started = ?"),
                     {m_kind, m_site, me.pid, me.started});
    } catch (const StoreError &) {
        // Left behind, the claim is taken over by the next run: its holder has ended.
    }
}

} // namespace quorin
