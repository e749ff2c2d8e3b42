#include "compare.h"

#include "boundstatement.h"
#include "database.h"
#include "store.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

// Side 0 is the older crawl, side 1 the newer.
constexpr int kOlder = 0;
constexpr int kNewer = 1;

// The temporary tables of one comparison: its rows, the first answer of every address
// and the pages rows of each crawl, and the (kind, address) pairs of each crawl's issues.
const QStringList &TemporaryTables()
{
    static const QStringList tables{
        u"CREATE TEMP TABLE compare_rows (ord INTEGER NOT NULL, change TEXT NOT NULL, url TEXT NOT NULL, "
        "before TEXT NOT NULL, after TEXT NOT NULL)"_s,
        u"CREATE TEMP TABLE compare_answers (side INTEGER NOT NULL, url TEXT NOT NULL, outcome TEXT NOT NULL, "
        "target TEXT NOT NULL, PRIMARY KEY (side, url)) WITHOUT ROWID"_s,
        u"CREATE TEMP TABLE compare_pages (side INTEGER NOT NULL, url TEXT NOT NULL, links TEXT NOT NULL, "
        "PRIMARY KEY (side, url)) WITHOUT ROWID"_s,
        u"CREATE TEMP TABLE compare_issues (side INTEGER NOT NULL, kind TEXT NOT NULL, url TEXT NOT NULL, "
        "PRIMARY KEY (side, kind, url)) WITHOUT ROWID"_s,
    };
    return tables;
}

int OrderOf(const QString &code)
{
    const QList<ChangeKind> &kinds = ChangeKinds();
    for (qsizetype i = 0; i < kinds.size(); ++i)
        if (kinds[i].code == code)
            return int(i);
    return int(kinds.size());
}

// "ord, 'code'" of a kind, for the rows a statement inserts.
QString Head(const QString &code)
{
    return QString::number(OrderOf(code)) + u", '"_s + code + u'\'';
}

// Addresses of one side's table that the other side lacks. ?1 is the side that has them.
QString OnlyOn(const QString &table, const QString &code, const QString &before, const QString &after)
{
    return u"INSERT INTO compare_rows SELECT "_s + Head(code) + u", x.url, "_s + before + u", "_s + after + u" FROM "_s
           + table + u" AS x WHERE x.side = ?1 AND NOT EXISTS (SELECT 1 FROM "_s + table
           + u" AS y WHERE y.side = 1 - ?1 AND y.url = x.url)"_s;
}

// Both sides of a table joined by address, for the rows where `differs` holds.
QString Both(const QString &table, const QString &code, const QString &column, const QString &differs)
{
    return u"INSERT INTO compare_rows SELECT "_s + Head(code) + u", o.url, o."_s + column + u", n."_s + column
           + u" FROM "_s + table + u" AS o JOIN "_s + table
           + u" AS n ON n.side = 1 AND n.url = o.url "
             "WHERE o.side = 0 AND ("_s
           + differs + u')';
}

// A kind of change that two pages' facts show: its code, the column and when it counts.
struct FactChange {
    QString code;
    QString column;
    QString differs; // of o (the older) and n (the newer)
};

// Every kind of change of the facts in one pass over the pages that both crawls hold
// (?1 the Site, ?2 the older date, ?3 the newer): each pair of rows is read once and
// looked at for each kind.
QString BothFacts(const QList<FactChange> &changes)
{
    QString kinds, before, after, differs;
    for (const FactChange &c : changes) {
        const QString when = u" WHEN "_s + QString::number(OrderOf(c.code)) + u" THEN "_s;
        kinds += (kinds.isEmpty() ? u"VALUES "_s : u", "_s) + u'(' + Head(c.code) + u')';
        before += when + u"CAST(o."_s + c.column + u" AS TEXT)"_s;
        after += when + u"CAST(n."_s + c.column + u" AS TEXT)"_s;
        differs += when + u'(' + c.differs + u')';
    }
    return u"WITH k(ord, code) AS ("_s + kinds + u") INSERT INTO compare_rows SELECT k.ord, k.code, o.url, CASE k.ord"_s
           + before + u" END, CASE k.ord"_s + after
           + u" END FROM facts AS o JOIN facts AS n ON n.web = ?1 AND n.dates = ?3 AND n.url = o.url CROSS JOIN k "
             "WHERE o.web = ?1 AND o.dates = ?2 AND CASE k.ord"_s
           + differs + u" END"_s;
}

// The file of a connection's database: its name as given, or the file of its URI
// ("file:" and the name's bytes, percent-encoded, then any query).
QString FilePathOf(const QString &databaseName)
{
    if (!databaseName.startsWith(u"file:"_s))
        return databaseName;
    const QString encoded = databaseName.mid(5).section(u'?', 0, 0);
    return QFile::decodeName(QByteArray::fromPercentEncoding(encoded.toLatin1()));
}

// The issues of the older crawl, worked out on a thread and a connection of their own
// while this connection does the rest, into a scratch file that this connection has
// attached (as "compare_scratch", table "pairs") and reads once they are done. The older
// crawl is of a past day, which no crawl writes any more. Where this cannot be (a
// database without a file, the older crawl of today, a connection that cannot write the
// scratch file), nothing is started, and where the thread fails, ready() is false: the
// issues are then worked out on this connection.
class OlderIssues
{
public:
    OlderIssues(const Store &store, qint64 siteId, const QString &olderIso, const AuditThresholds &thresholds)
        : m_store(store)
    {
        const QString path = FilePathOf(store.db().databaseName());
        if (olderIso == DateTextToIso(store.today()) || !m_dir.isValid() || !QFileInfo(path).isFile())
            return;
        const QString scratch = m_dir.filePath(u"issues.db"_s);
        try {
            store.exec(u"ATTACH DATABASE ? AS compare_scratch"_s, {scratch});
            m_attached = true;
            store.exec(u"CREATE TABLE compare_scratch.pairs (kind TEXT NOT NULL, url TEXT NOT NULL, "
                       "PRIMARY KEY (kind, url)) WITHOUT ROWID"_s);
        } catch (const StoreError &) {
            detach();
            return;
        }
        const QString connection = u"compare-issues-"_s + QString::number(quintptr(this), 16);
        m_thread = std::thread([this, path, scratch, connection, siteId, olderIso, thresholds] {
            if (!OpenDatabase(path, connection).ok)
                return;
            try {
                const Store worker(QSqlDatabase::database(connection));
                worker.exec(u"ATTACH DATABASE ? AS compare_scratch"_s, {scratch});
                worker.exec(u"BEGIN"_s);
                {
                    BoundStatement insert(worker, u"INSERT OR IGNORE INTO compare_scratch.pairs VALUES (?, ?)"_s);
                    ForEachIssue(worker, siteId, IsoToDateText(olderIso), thresholds, [&](AuditIssue &&issue) {
                        insert.bindText(0, issue.kind);
                        insert.bindText(1, issue.url);
                        insert.run();
                    });
                }
                worker.exec(u"COMMIT"_s);
                m_done = true;
            } catch (const StoreError &) {
            }
            CloseDatabase(connection);
        });
    }
    ~OlderIssues()
    {
        wait();
        detach();
    }
    OlderIssues(const OlderIssues &) = delete;
    OlderIssues &operator=(const OlderIssues &) = delete;

    // Waits for the thread; true when the scratch file holds the older crawl's issues.
    bool ready()
    {
        wait();
        return m_done;
    }
    // Once the transaction around the comparison has ended.
    void detach()
    {
        if (!m_attached)
            return;
        m_attached = false;
        QSqlQuery q(m_store.db());
        q.exec(u"DETACH DATABASE compare_scratch"_s);
    }

private:
    void wait()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    const Store &m_store;
    QTemporaryDir m_dir;
    bool m_attached = false;
    std::atomic<bool> m_done = false;
    std::thread m_thread;
};

void Refill(const Store &store, qint64 siteId, const QString &older, const QString &newer, CompareRules rules,
            const AuditThresholds &thresholds, OlderIssues *olderIssues)
{
    for (const QString &table : {u"compare_rows"_s, u"compare_answers"_s, u"compare_pages"_s, u"compare_issues"_s})
        store.exec(u"DROP TABLE IF EXISTS temp."_s + table);
    for (const QString &sql : TemporaryTables())
        store.exec(sql);
    const QVariantList dates{siteId, older, newer};
    const bool standard = rules == CompareRules::Standard;

    // The pages rows, the first of an address kept; and the first answer of each address.
    // In the order of the addresses, so that the tables grow at their end.
    for (const int side : {kOlder, kNewer}) {
        const QVariantList values{side, siteId, side == kOlder ? older : newer};
        store.exec(u"INSERT OR IGNORE INTO compare_pages SELECT ?, coalesce(url, ''), "
                   "CAST(link0 AS TEXT) || ' / ' || CAST(link1 AS TEXT) FROM pages WHERE web = ? AND dates = ? "
                   "ORDER BY coalesce(url, ''), id"_s,
                   values);
        if (standard)
            store.exec(
                u"INSERT OR IGNORE INTO compare_answers SELECT ?, url, CASE WHEN failure <> '' THEN failure "
                "ELSE CAST(status AS TEXT) END, target FROM answers WHERE web = ? AND dates = ? ORDER BY url, id"_s,
                values);
    }
    const QString presence = standard ? u"compare_answers"_s : u"compare_pages"_s;
    const QString shown = standard ? u"x.outcome"_s : u"x.links"_s;
    ExecNumbered(store, OnlyOn(presence, u"added"_s, u"''"_s, shown), {kNewer});
    ExecNumbered(store, OnlyOn(presence, u"removed"_s, shown, u"''"_s), {kOlder});
    if (standard) {
        store.exec(Both(u"compare_answers"_s, u"status"_s, u"outcome"_s, u"o.outcome <> n.outcome"_s));
        store.exec(Both(u"compare_answers"_s, u"redirect"_s, u"target"_s, u"o.target <> n.target"_s));
        QList<FactChange> facts;
        for (const QString &column :
             {u"title"_s, u"description"_s, u"h1"_s, u"canonical"_s, u"indexable"_s, u"depth"_s})
            facts.append({column, column, u"o.%1 <> n.%1"_s.arg(column)});
        // More than a fifth of the older count; inlinks by 2 or more as well.
        facts.append({u"inlinks"_s, u"inlinks"_s,
                      u"5 * abs(n.inlinks - o.inlinks) > o.inlinks AND abs(n.inlinks - o.inlinks) >= 2"_s});
        facts.append({u"words"_s, u"words"_s, u"5 * abs(n.words - o.words) > o.words"_s});
        facts.append({u"content"_s, u"hash"_s, u"o.hash <> n.hash"_s});
        ExecNumbered(store, BothFacts(facts), dates);
    }
    store.exec(Both(u"compare_pages"_s, u"links"_s, u"links"_s, u"o.links <> n.links"_s));

    if (standard) {
        // Each crawl's issues as (kind, address) pairs, written as the statements give them.
        // The older crawl's come from the thread that worked them out meanwhile, if it could.
        BoundStatement insert(store, u"INSERT OR IGNORE INTO compare_issues (side, kind, url) VALUES (?, ?, ?)"_s);
        for (const int side : {kNewer, kOlder}) {
            if (side == kOlder && olderIssues && olderIssues->ready()) {
                store.exec(u"INSERT OR IGNORE INTO compare_issues SELECT 0, kind, url FROM compare_scratch.pairs"_s);
                continue;
            }
            ForEachIssue(store, siteId, IsoToDateText(side == kOlder ? older : newer), thresholds,
                         [&](AuditIssue &&issue) {
                insert.bind(0, side);
                insert.bindText(1, issue.kind);
                insert.bindText(2, issue.url);
                insert.run();
            });
        }
        const QString pairs = u"INSERT INTO compare_rows SELECT %1, x.url, %2, %3 FROM compare_issues AS x "
                              "WHERE x.side = ?1 AND NOT EXISTS (SELECT 1 FROM compare_issues AS y "
                              "WHERE y.side = 1 - ?1 AND y.kind = x.kind AND y.url = x.url)"_s;
        ExecNumbered(store, pairs.arg(Head(u"issue-new"_s), u"''"_s, u"x.kind"_s), {kNewer});
        ExecNumbered(store, pairs.arg(Head(u"issue-fixed"_s), u"x.kind"_s, u"''"_s), {kOlder});
    }
    for (const QString &table : {u"compare_answers"_s, u"compare_pages"_s, u"compare_issues"_s})
        store.exec(u"DROP TABLE temp."_s + table);
    store.exec(u"CREATE INDEX temp.compare_rows_order ON compare_rows (ord, url, before, after)"_s);
}

QString RowsSql(const QString &columns, const QStringList &kinds, QVariantList *values)
{
    QString sql = u"SELECT "_s + columns + u" FROM temp.compare_rows"_s;
    if (!kinds.isEmpty()) {
        QStringList marks;
        for (const QString &kind : kinds) {
            marks << u"?"_s;
            *values << kind;
        }
        sql += u" WHERE change IN ("_s + marks.join(u", "_s) + u')';
    }
    return sql + u" ORDER BY ord, url, before, after"_s;
}

} // namespace

const QList<ChangeKind> &ChangeKinds()
{
    static const QList<ChangeKind> kinds{
        {u"added"_s, u"Новый адрес"_s},
        {u"removed"_s, u"Адрес пропал"_s},
        {u"status"_s, u"Изменился ответ"_s},
        {u"redirect"_s, u"Изменилось перенаправление"_s},
        {u"title"_s, u"Изменился title"_s},
        {u"description"_s, u"Изменился description"_s},
        {u"h1"_s, u"Изменился H1"_s},
        {u"canonical"_s, u"Изменился canonical"_s},
        {u"indexable"_s, u"Изменилась индексируемость"_s},
        {u"depth"_s, u"Изменилась глубина"_s},
        {u"inlinks"_s, u"Изменилось число входящих ссылок"_s},
        {u"words"_s, u"Изменилось число слов"_s},
        {u"content"_s, u"Изменился текст"_s},
        {u"links"_s, u"Изменилось число ссылок"_s},
        {u"issue-new"_s, u"Новая проблема"_s},
        {u"issue-fixed"_s, u"Проблема устранена"_s},
    };
    return kinds;
}

bool IsChangeKind(const QString &code)
{
    return OrderOf(code) < ChangeKinds().size();
}

QStringList CompareDates(const Store &store, qint64 siteId, CompareRules rules)
{
    QStringList dates = store.collectionDates(Collection::Pages, siteId);
    if (rules == CompareRules::Standard)
        dates += AuditDates(store, siteId);
    QList<QDate> days;
    for (const QString &date : std::as_const(dates))
        days << QDate::fromString(date, u"dd.MM.yyyy"_s);
    std::sort(days.begin(), days.end(), std::greater<>());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    QStringList out;
    for (const QDate &day : std::as_const(days))
        out << day.toString(u"dd.MM.yyyy"_s);
    return out;
}

QList<ChangeCount> CompareCrawls(const Store &store, qint64 siteId, const QString &olderDate, const QString &newerDate,
                                 CompareRules rules, const AuditThresholds &thresholds)
{
    // A deferred transaction: both crawls are read as they stand at its start, and only
    // the connection's temporary tables are written, so that a crawl writing at the same
    // time is not held up and a file that cannot be written is compared too.
    // The scratch file is attached before the transaction, which no ATTACH may be in.
    std::optional<OlderIssues> olderIssues;
    if (rules == CompareRules::Standard && olderDate != newerDate)
        olderIssues.emplace(store, siteId, DateTextToIso(olderDate), thresholds);
    store.exec(u"BEGIN"_s);
    try {
        Refill(store, siteId, DateTextToIso(olderDate), DateTextToIso(newerDate), rules, thresholds,
               olderIssues ? &*olderIssues : nullptr);
        store.exec(u"COMMIT"_s);
    } catch (...) {
        QSqlQuery rollback(store.db());
        rollback.exec(u"ROLLBACK"_s);
        throw;
    }
    olderIssues.reset();
    QList<ChangeCount> counts;
    for (const ChangeKind &kind : ChangeKinds())
        counts.append({kind.code, 0});
    QSqlQuery q = store.exec(u"SELECT ord, count(*) FROM temp.compare_rows GROUP BY ord"_s);
    while (NextRow(q)) {
        const int ord = q.value(0).toInt();
        if (ord >= 0 && ord < counts.size())
            counts[ord].count = q.value(1).toLongLong();
    }
    return counts;
}

void ForEachChange(const Store &store, const QStringList &kinds, const std::function<void(const SiteChange &)> &each)
{
    QVariantList values;
    QSqlQuery q = store.exec(RowsSql(u"change, url, before, after"_s, kinds, &values), values);
    while (NextRow(q))
        each({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()});
}

QSqlQuery ChangesView(const Store &store, const QStringList &kinds)
{
    QVariantList values;
    return store.select(RowsSql(u"url, change, before, after"_s, kinds, &values), values);
}

} // namespace quorin
