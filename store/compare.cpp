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

// The temporary tables of one comparison: its rows; the first answer of every address,
// with the bits of the issues its answers decide (IssueBasis::AnswerRow), and the pages
// rows of each crawl; the addresses whose answers differ or that one crawl lacks; the pages whose facts differ or that one crawl lacks, with the bits
// of their facts' issues (IssueBasis::FactsRow); the values of those pages that a
// duplicate kind looks at and the pages of either crawl that share one; and the (kind,
// address) pairs of each crawl's other issues (IssueBasis::Wider).
const QStringList &TemporaryTables()
{
    static const QStringList tables{
        u"CREATE TEMP TABLE compare_rows (ord INTEGER NOT NULL, change TEXT NOT NULL, url TEXT NOT NULL, "
        "before TEXT NOT NULL, after TEXT NOT NULL)"_s,
        u"CREATE TEMP TABLE compare_answers (side INTEGER NOT NULL, url TEXT NOT NULL, outcome TEXT NOT NULL, "
        "target TEXT NOT NULL, issues INTEGER NOT NULL, PRIMARY KEY (side, url))"_s,
        u"CREATE TEMP TABLE compare_pages (side INTEGER NOT NULL, url TEXT NOT NULL, links TEXT NOT NULL, "
        "PRIMARY KEY (side, url)) WITHOUT ROWID"_s,
        u"CREATE TEMP TABLE compare_issues (side INTEGER NOT NULL, kind TEXT NOT NULL, url TEXT NOT NULL, "
        "PRIMARY KEY (side, kind, url)) WITHOUT ROWID"_s,
        u"CREATE TEMP TABLE compare_facts (url TEXT NOT NULL, o_has INTEGER NOT NULL, n_has INTEGER NOT NULL, "
        "o_title TEXT, n_title TEXT, o_description TEXT, n_description TEXT, o_h1 TEXT, n_h1 TEXT, "
        "o_canonical TEXT, n_canonical TEXT, o_indexable INTEGER, n_indexable INTEGER, o_depth INTEGER, "
        "n_depth INTEGER, o_inlinks INTEGER, n_inlinks INTEGER, o_words INTEGER, n_words INTEGER, o_hash TEXT, "
        "n_hash TEXT, o_issues INTEGER NOT NULL, n_issues INTEGER NOT NULL)"_s,
        u"CREATE TEMP TABLE compare_pairs (url TEXT NOT NULL, o_has INTEGER NOT NULL, n_has INTEGER NOT NULL, "
        "o_outcome TEXT, n_outcome TEXT, o_target TEXT, n_target TEXT, o_issues INTEGER NOT NULL, "
        "n_issues INTEGER NOT NULL)"_s,
        u"CREATE TEMP TABLE compare_keys (kind TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (kind, value))"_s,
        u"CREATE TEMP TABLE compare_members (kind TEXT NOT NULL, side INTEGER NOT NULL, url TEXT NOT NULL, "
        "value TEXT NOT NULL)"_s,
    };
    return tables;
}

// Every temporary table of a comparison but its rows.
const QStringList &ScratchTables()
{
    static const QStringList tables{u"compare_answers"_s, u"compare_pages"_s, u"compare_issues"_s, u"compare_pairs"_s,
                                    u"compare_facts"_s,   u"compare_keys"_s,  u"compare_members"_s};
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

// A kind of change that two pages' facts show: its code, the column and when it counts
// (of {o}COLUMN, the older, and {n}COLUMN, the newer).
struct FactChange {
    QString code;
    QString column;
    QString differs;
};

const QList<FactChange> &FactChanges()
{
    static const QList<FactChange> changes = [] {
        QList<FactChange> facts;
        for (const QString &column :
             {u"title"_s, u"description"_s, u"h1"_s, u"canonical"_s, u"indexable"_s, u"depth"_s})
            facts.append({column, column, u"{o}%1 <> {n}%1"_s.arg(column)});
        // More than a fifth of the older count; inlinks by 2 or more as well.
        facts.append({u"inlinks"_s, u"inlinks"_s,
                      u"5 * abs({n}inlinks - {o}inlinks) > {o}inlinks AND abs({n}inlinks - {o}inlinks) >= 2"_s});
        facts.append({u"words"_s, u"words"_s, u"5 * abs({n}words - {o}words) > {o}words"_s});
        facts.append({u"content"_s, u"hash"_s, u"{o}hash <> {n}hash"_s});
        return facts;
    }();
    return changes;
}

QString Differs(const FactChange &change, const QString &older, const QString &newer)
{
    return QString(change.differs).replace(u"{o}"_s, older).replace(u"{n}"_s, newer);
}

// Every kind of change of the facts in one pass over the pages that both crawls hold and
// whose facts differ (compare_facts): each pair of rows is read once and looked at for
// each kind.
QString BothFacts()
{
    QString kinds, before, after, differs;
    for (const FactChange &c : FactChanges()) {
        const QString when = u" WHEN "_s + QString::number(OrderOf(c.code)) + u" THEN "_s;
        kinds += (kinds.isEmpty() ? u"VALUES "_s : u", "_s) + u'(' + Head(c.code) + u')';
        before += when + u"CAST(d.o_"_s + c.column + u" AS TEXT)"_s;
        after += when + u"CAST(d.n_"_s + c.column + u" AS TEXT)"_s;
        differs += when + u'(' + Differs(c, u"d.o_"_s, u"d.n_"_s) + u')';
    }
    return u"WITH k(ord, code) AS ("_s + kinds + u") INSERT INTO compare_rows SELECT k.ord, k.code, d.url, CASE k.ord"_s
           + before + u" END, CASE k.ord"_s + after
           + u" END FROM compare_facts AS d CROSS JOIN k WHERE d.o_has = 1 AND d.n_has = 1 AND CASE k.ord"_s + differs
           + u" END"_s;
}

// The facts columns that a change or a duplicate looks at.
const QStringList &ComparedFacts()
{
    static const QStringList columns{u"title"_s, u"description"_s, u"h1"_s,    u"canonical"_s, u"indexable"_s,
                                     u"depth"_s, u"inlinks"_s,     u"words"_s, u"hash"_s};
    return columns;
}

// The pages whose compared facts or facts' issues differ, the older crawl's pages that
// the newer lacks among them, then the newer crawl's pages that the older lacks. ?1 is
// the Site, ?2 the older date, ?3 to ?7 the thresholds, ?8 the newer date.
QStringList FactsPairs()
{
    QString both, newer, differs;
    for (const QString &column : ComparedFacts()) {
        both += u", o."_s + column + u", n."_s + column;
        newer += u", NULL, n."_s + column;
    }
    // A duplicate kind looks at the page's indexability and its value (title,
    // description, hash), which are kinds of change themselves; the bits of the issues
    // differ only where a column that they read does.
    for (const FactChange &change : FactChanges())
        differs += u" OR "_s + Differs(change, u"o."_s, u"n."_s);
    for (const QString &column : FactIssueColumns())
        differs += u" OR o."_s + column + u" <> n."_s + column;
    const QString olderBits = FactIssueBits(u"o"_s), newerBits = FactIssueBits(u"n"_s);
    return {u"INSERT INTO compare_facts SELECT o.url, 1, CASE WHEN n.url IS NULL THEN 0 ELSE 1 END"_s + both + u", "_s
                + olderBits + u", coalesce("_s + newerBits
                + u", 0) FROM facts AS o LEFT JOIN facts AS n ON n.web = ?1 AND n.dates = ?8 AND n.url = o.url "
                  "WHERE o.web = ?1 AND o.dates = ?2 AND (n.url IS NULL"_s
                + differs + u')',
            u"INSERT INTO compare_facts SELECT n.url, 0, 1"_s + newer + u", 0, "_s + newerBits
                + u" FROM facts AS n WHERE n.web = ?1 AND n.dates = ?8 AND NOT EXISTS (SELECT 1 FROM facts AS o "
                  "WHERE o.web = ?1 AND o.dates = ?2 AND o.url = n.url)"_s};
}

// The issue rows of addresses whose bits differ: `source` gives the address (url) and the
// bits of the older crawl (ob) and of the newer (nb).
QString IssueRows(const QString &source)
{
    QString kinds;
    for (const IssueKind &kind : IssueKinds())
        kinds += (kinds.isEmpty() ? u"VALUES "_s : u", "_s) + u'(' + QString::number(IssueBit(kind.code)) + u", '"_s
                 + kind.code + u"')"_s;
    const QString isNew = u"(d.nb & k.bit) <> 0"_s;
    return u"WITH k(bit, kind) AS ("_s + kinds + u") INSERT INTO compare_rows SELECT CASE WHEN "_s + isNew + u" THEN "_s
           + QString::number(OrderOf(u"issue-new"_s)) + u" ELSE "_s + QString::number(OrderOf(u"issue-fixed"_s))
           + u" END, CASE WHEN "_s + isNew + u" THEN 'issue-new' ELSE 'issue-fixed' END, d.url, CASE WHEN "_s + isNew
           + u" THEN '' ELSE k.kind END, CASE WHEN "_s + isNew + u" THEN k.kind ELSE '' END FROM ("_s + source
           + u") AS d CROSS JOIN k WHERE (d.ob & k.bit) <> (d.nb & k.bit)"_s;
}

// The kinds of issue whose pairs each crawl lists in full (compare_issues).
bool ListedInFull(const QString &kind)
{
    return IssueBasisOf(kind) == IssueBasis::Wider;
}

// The older crawl's pages rows and first answers, under the standard rules: tables of
// the scratch file that the thread below fills, else of the connection's own.
const QStringList &OlderTables()
{
    static const QStringList tables{
        u"compare_old_pages (url TEXT NOT NULL PRIMARY KEY, links TEXT NOT NULL)"_s,
        u"compare_old_answers (url TEXT NOT NULL PRIMARY KEY, outcome TEXT NOT NULL, target TEXT NOT NULL, "
        "issues INTEGER NOT NULL)"_s,
    };
    return tables;
}

// Fills `pages` and `answers` (tables as OlderTables, `schema` their schema with its dot
// or empty) with a crawl's pages rows, the first of an address kept, and the first
// answer of each address with the bits of the issues that its answers decide, in the
// order of the addresses, so that the tables grow at their end. ?1 is the Site, ?2 the
// date, ?3 to ?7 the thresholds.
void FillOlder(const Store &store, const QString &schema, const QVariantList &values)
{
    ExecNumbered(store,
                 u"INSERT INTO "_s + schema
                     + u"compare_old_pages (url, links) SELECT coalesce(url, ''), CAST(link0 AS TEXT) || ' / ' || "
                       "CAST(link1 AS TEXT) FROM pages WHERE web = ?1 AND dates = ?2 ORDER BY coalesce(url, ''), id "
                       "ON CONFLICT (url) DO NOTHING"_s,
                 values);
    ExecNumbered(store,
                 u"INSERT INTO "_s + schema
                     + u"compare_old_answers (url, outcome, target, issues) SELECT a.url, CASE WHEN a.failure <> '' "
                       "THEN a.failure ELSE CAST(a.status AS TEXT) END, a.target, "_s
                     + AnswerIssueBits(u"a"_s)
                     + u" FROM answers AS a WHERE a.web = ?1 AND a.dates = ?2 ORDER BY a.url, a.id "
                       "ON CONFLICT (url) DO NOTHING"_s,
                 values);
    // An address asked for more than once has the issues of all its answers.
    ExecNumbered(store,
                 u"UPDATE "_s + schema + u"compare_old_answers SET issues = (SELECT "_s + AnswersIssueBits(u"a"_s)
                     + u" FROM answers AS a WHERE a.web = ?1 AND a.dates = ?2 AND a.url = compare_old_answers.url) "
                       "WHERE url IN (SELECT url FROM answers WHERE web = ?1 AND dates = ?2 GROUP BY url "
                       "HAVING count(*) > 1)"_s,
                 values);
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
            for (const QString &table : OlderTables())
                store.exec(u"CREATE TABLE compare_scratch."_s + table);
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
                FillOlder(worker, u"compare_scratch."_s,
                          QVariantList{siteId, olderIso} + IssueThresholdValues(thresholds));
                {
                    BoundStatement insert(worker, u"INSERT OR IGNORE INTO compare_scratch.pairs VALUES (?, ?)"_s);
                    ForEachIssue(
                        worker, siteId, IsoToDateText(olderIso), thresholds,
                        [&](AuditIssue &&issue) {
                        insert.bindText(0, issue.kind);
                        insert.bindText(1, issue.url);
                        insert.run();
                        },
                        ListedInFull);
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

    // Waits for the thread; true when the scratch file holds the older crawl's pages rows,
    // first answers (OlderTables) and issues.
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
    for (const QString &sql : TemporaryTables())
        store.exec(sql);
    const bool standard = rules == CompareRules::Standard;
    // ?1 the Site, ?2 a date, ?3 to ?7 the thresholds, ?8 the other date, ?9 the side.
    const auto values = [&](int side) {
        const bool isOlder = side == kOlder;
        return QVariantList{siteId, isOlder ? older : newer} + IssueThresholdValues(thresholds)
               + QVariantList{isOlder ? newer : older, side};
    };

    // The pages rows, the first of an address kept; and the first answer of each address,
    // with the bits of the issues that its answers decide. In the order of the addresses,
    // so that the tables grow at their end. Under the standard rules the older crawl's
    // go to tables of their own (OlderTables), filled meanwhile by the thread if it can.
    for (const int side : {kOlder, kNewer}) {
        if (standard && side == kOlder)
            continue;
        const QVariantList pageValues{side, siteId, side == kOlder ? older : newer};
        store.exec(u"INSERT OR IGNORE INTO compare_pages SELECT ?, coalesce(url, ''), "
                   "CAST(link0 AS TEXT) || ' / ' || CAST(link1 AS TEXT) FROM pages WHERE web = ? AND dates = ? "
                   "ORDER BY coalesce(url, ''), id"_s,
                   pageValues);
        if (standard) {
            ExecNumbered(store,
                         u"INSERT INTO compare_answers (side, url, outcome, target, issues) SELECT ?9, a.url, "
                         "CASE WHEN a.failure <> '' THEN a.failure ELSE CAST(a.status AS TEXT) END, a.target, "_s
                             + AnswerIssueBits(u"a"_s)
                             + u" FROM answers AS a WHERE a.web = ?1 AND a.dates = ?2 ORDER BY a.url, a.id "
                               "ON CONFLICT (side, url) DO NOTHING"_s,
                         values(side));
            // An address asked for more than once has the issues of all its answers.
            ExecNumbered(store,
                         u"UPDATE compare_answers SET issues = (SELECT "_s + AnswersIssueBits(u"a"_s)
                             + u" FROM answers AS a WHERE a.web = ?1 AND a.dates = ?2 AND a.url = compare_answers.url) "
                               "WHERE side = ?9 AND url IN (SELECT url FROM answers WHERE web = ?1 AND dates = ?2 "
                               "GROUP BY url HAVING count(*) > 1)"_s,
                         values(side));
        }
    }
    if (!standard) {
        ExecNumbered(store, OnlyOn(u"compare_pages"_s, u"added"_s, u"''"_s, u"x.links"_s), {kNewer});
        ExecNumbered(store, OnlyOn(u"compare_pages"_s, u"removed"_s, u"x.links"_s, u"''"_s), {kOlder});
        store.exec(Both(u"compare_pages"_s, u"links"_s, u"links"_s, u"o.links <> n.links"_s));
    }
    if (standard) {
        for (const QString &sql : FactsPairs())
            ExecNumbered(store, sql, values(kOlder));
        store.exec(BothFacts());
    }

    if (standard) {
        // The issues that a facts row decides: the pages whose bits differ.
        store.exec(IssueRows(u"SELECT d.url AS url, d.o_issues AS ob, d.n_issues AS nb FROM compare_facts AS d "
                             "WHERE d.o_issues <> d.n_issues"_s));

        // The duplicates. A page whose value is the same in both crawls, and whose value's
        // pages are the same in both, is a duplicate in both or in neither; the pages of a
        // value change only with a page whose facts differ (compare_facts). So only the
        // values of those pages are looked at, with every page of either crawl that has one.
        QStringList keys, members, bits;
        for (const IssueKind &kind : IssueKinds()) {
            if (IssueBasisOf(kind.code) != IssueBasis::Duplicate)
                continue;
            const QString column = DuplicateIssueColumn(kind.code);
            for (const QString &side : {u"o"_s, u"n"_s})
                keys << u"SELECT '%1', d.%2_%4 FROM compare_facts AS d WHERE d.%2_has = 1 AND d.%2_indexable = 1 "
                        "AND d.%2_%4 <> '' AND NOT (d.%3_has = 1 AND d.%3_indexable = 1 AND d.%3_%4 = d.%2_%4)"_s.arg(
                            kind.code, side, side == u"o"_s ? u"n"_s : u"o"_s, column);
            members << u"(k.kind = '%1' AND k.value = f.%2)"_s.arg(kind.code, column);
            bits << u"WHEN '%1' THEN %2"_s.arg(kind.code).arg(IssueBit(kind.code));
        }
        store.exec(u"INSERT INTO compare_keys (kind, value) "_s + keys.join(u" UNION "_s));
        QSqlQuery anyKey = store.exec(u"SELECT count(*) FROM compare_keys"_s);
        const bool someKey = NextRow(anyKey) && anyKey.value(0).toLongLong() > 0;
        anyKey.finish();
        if (someKey) {
            // One pass over each crawl's pages: those with a value looked at, then their
            // (kind, value) pairs.
            QStringList any;
            for (const IssueKind &kind : IssueKinds())
                if (IssueBasisOf(kind.code) == IssueBasis::Duplicate)
                    any << u"f.%2 IN (SELECT value FROM compare_keys WHERE kind = '%1')"_s.arg(
                        kind.code, DuplicateIssueColumn(kind.code));
            QStringList columns;
            for (const IssueKind &kind : IssueKinds())
                if (IssueBasisOf(kind.code) == IssueBasis::Duplicate)
                    columns << u"f."_s + DuplicateIssueColumn(kind.code) + u" AS "_s + DuplicateIssueColumn(kind.code);
            for (const int side : {kOlder, kNewer})
                ExecNumbered(store,
                             u"WITH f AS MATERIALIZED (SELECT f.url AS url, "_s + columns.join(u", "_s)
                                 + u" FROM facts AS f WHERE f.web = ?1 AND f.dates = ?2 AND f.indexable = 1 AND ("_s
                                 + any.join(u" OR "_s)
                                 + u")) INSERT INTO compare_members SELECT k.kind, ?9, f.url, k.value FROM f "
                                   "JOIN compare_keys AS k ON "_s
                                 + members.join(u" OR "_s),
                             values(side));
            store.exec(u"CREATE INDEX compare_members_value ON compare_members (kind, side, value, url)"_s);
            // A page is a duplicate in a crawl when another page of that crawl has its value.
            const QString bit = u"CASE x.kind "_s + bits.join(u' ') + u" ELSE 0 END"_s;
            store.exec(IssueRows(
                u"SELECT m.url AS url, sum(CASE WHEN m.side = 0 THEN m.bit ELSE 0 END) AS ob, "
                "sum(CASE WHEN m.side = 1 THEN m.bit ELSE 0 END) AS nb FROM (SELECT x.url AS url, x.side AS side, "
                "CASE WHEN EXISTS (SELECT 1 FROM compare_members AS g WHERE g.kind = x.kind AND g.side = x.side "
                "AND g.value = x.value AND g.url <> x.url) THEN "_s
                + bit + u" ELSE 0 END AS bit FROM compare_members AS x) AS m GROUP BY m.url"_s));
        }

        // The older crawl's pages rows and first answers: those of the thread, if it could
        // (the names are then found in the scratch file), else worked out here.
        const bool fromThread = olderIssues && olderIssues->ready();
        if (!fromThread) {
            for (const QString &table : OlderTables())
                store.exec(u"CREATE TEMP TABLE "_s + table);
            FillOlder(store, QString(), values(kOlder));
        }
        store.exec(u"INSERT INTO compare_rows SELECT "_s + Head(u"links"_s)
                   + u", o.url, o.links, n.links FROM compare_old_pages AS o JOIN compare_pages AS n "
                     "ON n.side = 1 AND n.url = o.url WHERE o.links <> n.links"_s);

        // The addresses whose first answers or answers' issues differ, and those that one
        // crawl lacks; their rows from these.
        store.exec(u"INSERT INTO compare_pairs SELECT o.url, 1, 1, o.outcome, n.outcome, o.target, n.target, o.issues, "
                   "n.issues FROM compare_old_answers AS o JOIN compare_answers AS n ON n.side = 1 AND n.url = o.url "
                   "WHERE o.outcome <> n.outcome OR o.target <> n.target OR o.issues <> n.issues"_s);
        store.exec(u"INSERT INTO compare_pairs SELECT x.url, 1, 0, x.outcome, NULL, x.target, NULL, x.issues, 0 "
                   "FROM compare_old_answers AS x WHERE NOT EXISTS (SELECT 1 FROM compare_answers AS y "
                   "WHERE y.side = 1 AND y.url = x.url)"_s);
        store.exec(u"INSERT INTO compare_pairs SELECT x.url, 0, 1, NULL, x.outcome, NULL, x.target, 0, x.issues "
                   "FROM compare_answers AS x WHERE x.side = 1 AND NOT EXISTS (SELECT 1 FROM compare_old_answers AS y "
                   "WHERE y.url = x.url)"_s);
        const QString rows = u"INSERT INTO compare_rows SELECT %1, d.url, %2, %3 FROM compare_pairs AS d WHERE %4"_s;
        store.exec(rows.arg(Head(u"added"_s), u"''"_s, u"d.n_outcome"_s, u"d.o_has = 0"_s));
        store.exec(rows.arg(Head(u"removed"_s), u"d.o_outcome"_s, u"''"_s, u"d.n_has = 0"_s));
        const QString both = u"d.o_has = 1 AND d.n_has = 1 AND "_s;
        store.exec(
            rows.arg(Head(u"status"_s), u"d.o_outcome"_s, u"d.n_outcome"_s, both + u"d.o_outcome <> d.n_outcome"_s));
        store.exec(
            rows.arg(Head(u"redirect"_s), u"d.o_target"_s, u"d.n_target"_s, both + u"d.o_target <> d.n_target"_s));
        // The issues that an answer decides: the addresses whose bits differ.
        store.exec(IssueRows(u"SELECT d.url AS url, d.o_issues AS ob, d.n_issues AS nb FROM compare_pairs AS d "
                             "WHERE d.o_issues <> d.n_issues"_s));
        if (!fromThread)
            for (const QString &table : OlderTables())
                store.exec(u"DROP TABLE "_s + table.section(u' ', 0, 0));

        // The other issues as each crawl's (kind, address) pairs, written as the statements
        // give them. The older crawl's come from the thread that worked them out meanwhile,
        // if it could.
        BoundStatement insert(store, u"INSERT OR IGNORE INTO compare_issues (side, kind, url) VALUES (?, ?, ?)"_s);
        for (const int side : {kNewer, kOlder}) {
            if (side == kOlder && fromThread) {
                store.exec(u"INSERT OR IGNORE INTO compare_issues SELECT 0, kind, url FROM compare_scratch.pairs"_s);
                continue;
            }
            ForEachIssue(
                store, siteId, IsoToDateText(side == kOlder ? older : newer), thresholds,
                [&](AuditIssue &&issue) {
                insert.bind(0, side);
                insert.bindText(1, issue.kind);
                insert.bindText(2, issue.url);
                insert.run();
                },
                ListedInFull);
        }
        const QString pairs = u"INSERT INTO compare_rows SELECT %1, x.url, %2, %3 FROM compare_issues AS x "
                              "WHERE x.side = ?1 AND NOT EXISTS (SELECT 1 FROM compare_issues AS y "
                              "WHERE y.side = 1 - ?1 AND y.kind = x.kind AND y.url = x.url)"_s;
        ExecNumbered(store, pairs.arg(Head(u"issue-new"_s), u"''"_s, u"x.kind"_s), {kNewer});
        ExecNumbered(store, pairs.arg(Head(u"issue-fixed"_s), u"x.kind"_s, u"''"_s), {kOlder});
    }
    for (const QString &table : ScratchTables())
        store.exec(u"DROP TABLE "_s + table);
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
    // The tables of the last comparison go first: a name looked for in every schema would
    // hold the scratch file that the thread below writes.
    store.exec(u"DROP TABLE IF EXISTS temp.compare_rows"_s);
    for (const QString &table : ScratchTables())
        store.exec(u"DROP TABLE IF EXISTS "_s + table);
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
