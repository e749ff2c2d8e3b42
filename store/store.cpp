/*
 * Carries out the reads and writes of sites, dated collections, phrases, checks and competitors
 * over one connection, which is either an SQLite file or a PostgreSQL server. Ordinary statements
 * go through run(), which binds the values and turns a refusal into a StoreError. Writes that a
 * collector makes row by row go through repeat(), which reuses prepared statements on a file and
 * sends writes ahead on a server; the next run() settles those first, so a later read counts them.
 * Dates are stored as YYYY-MM-DD, the form in which text order is date order.
 */
#include "store.h"

#include "audit.h"
#include "crawljournal.h"
#include "serverdatabase.h"

#include "common/siteaddress.h"

#include <QCollator>
#include <QSqlError>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quorin {

// The name is pasted into SQL text, because a table name cannot be a bound value; it must
// therefore come from this fixed set and not from input.
QString TableName(Collection c)
{
    switch (c) {
    case Collection::Pages: return QStringLiteral("pages");
    case Collection::Links: return QStringLiteral("links");
    case Collection::Webmaster: return QStringLiteral("webmaster");
    }
    return {};
}

// Checks the shape only, not the calendar: "31.02.2024" passes and becomes "2024-02-31".
QString DateTextToIso(const QString &text)
{
    if (text.size() != 10 || text[2] != u'.' || text[5] != u'.')
        return {};
    for (int i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (!text[i].isDigit())
            return {};
    // For "07.03.2024" the pieces are "2024", "03" and "07", giving "2024-03-07".
    return text.right(4) + u'-' + text.mid(3, 2) + u'-' + text.mid(0, 2);
}

// A text shorter than ten characters comes back unchanged, so an empty one stays empty. Whatever
// follows the tenth character is dropped: "2024-03-07 12:00" gives "07.03.2024".
QString IsoToDateText(const QString &iso)
{
    if (iso.size() < 10)
        return iso;
    return iso.mid(8, 2) + u'.' + iso.mid(5, 2) + u'.' + iso.mid(0, 4);
}

void SortSiteUrls(QStringList &urls)
{
    // Letter case decides only between addresses that are otherwise equal: "Abc" and "abc" tie in
    // the first comparison, and the second puts "Abc" first. Without that step their order would
    // depend on the order they came in.
    std::stable_sort(urls.begin(), urls.end(), [](const QString &a, const QString &b) {
        const int ci = a.compare(b, Qt::CaseInsensitive);
        return ci != 0 ? ci < 0 : a < b;
    });
}

bool NextRow(QSqlQuery &query)
{
    if (query.next())
        return true;
    // next() returns false both at the end of the rows and on a failure; only the error type tells
    // the two apart.
    const QSqlError error = query.lastError();
    if (error.type() != QSqlError::NoError)
        throw StoreErrorOf(error);
    return false;
}

namespace {

// Where the first 16-bit surrogate at or after `from` stands that is not half of a
// pair, or -1.
qsizetype unpairedSurrogate(QStringView text, qsizetype from = 0)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        // A proper pair is stepped over whole. Without the extra increment the next turn would
        // meet its low half alone and report it as unpaired.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return i;
    }
    return -1;
}

bool hasUnpairedSurrogate(QStringView text)
{
    return unpairedSurrogate(text) >= 0;
}

// SQLite joins an unpaired surrogate with whatever 16-bit character follows it when it
// turns the text into UTF-8, so that character would be lost; U+FFFD stands for it.
QString mendedSurrogates(QString text)
{
    // Each search resumes after the character just replaced. The replacement takes one 16-bit unit
    // like the surrogate it stands for, so the length stays the same and an earlier checkLength
    // still holds.
    for (qsizetype i = unpairedSurrogate(text); i >= 0; i = unpairedSurrogate(text, i + 1))
        text[i] = QChar::ReplacementCharacter;
    return text;
}

// Only QString values are examined; numbers and other types pass through as they are, as does text
// without an unpaired surrogate.
QVariant bindable(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString || !hasUnpairedSurrogate(value.toString()))
        return value;
    return mendedSurrogates(value.toString());
}

QVariantList bindableAll(const QVariantList &values)
{
    QVariantList mended;
    mended.reserve(values.size());
    for (const QVariant &v : values)
        mended << bindable(v);
    return mended;
}

// Counts 16-bit units, and a text of exactly kMaxTextLength passes. The constraint code makes the
// refusal look to callers like a row that the database itself refused.
void checkLength(const QString &text)
{
    if (text.size() > kMaxTextLength)
        throw StoreError(QStringLiteral("текст длиннее %1 символов").arg(kMaxTextLength), StoreError::kConstraintCode);
}

// An optional sign and decimal digits, nothing before or after.
std::optional<qint64> integerText(const QString &text)
{
    qsizetype i = text.startsWith(u'-') || text.startsWith(u'+') ? 1 : 0;
    // Catches both an empty text (0 of 0) and a lone sign (1 of 1), neither of which has a digit.
    if (i == text.size())
        return std::nullopt;
    // The digits are compared with 0 to 9 directly, since isDigit() also accepts the digits of
    // other scripts and toLongLong() by itself would tolerate surrounding spaces.
    for (qsizetype k = i; k < text.size(); ++k)
        if (text[k] < u'0' || text[k] > u'9')
            return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // Digits alone do not ensure a fit: "9223372036854775808" is one above the largest qint64 and
    // is turned down here.
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

// m_server is worked out from m_db, because db has already been moved from. This relies on m_db
// being declared before m_server in the class.
Store::Store(QSqlDatabase db) : m_db(std::move(db)), m_server(IsServerConnection(m_db)) {}

QSqlQuery Store::exec(const QString &sql, const QVariantList &values) const
{
    return run(sql, values, true);
}

QSqlQuery Store::select(const QString &sql, const QVariantList &values) const
{
    return run(sql, values, false);
}

// The query comes back executed but standing before its first row, so NextRow must be called
// before value() is read.
QSqlQuery Store::run(const QString &sql, const QVariantList &values, bool forwardOnly) const
{
    QSqlQuery q(m_db);
    // A server's rows are read whole: the driver would otherwise stream them, and drop
    // the rest of a query still being read as soon as another runs on the connection.
    q.setForwardOnly(forwardOnly && !m_server);
    // A server gets the statement with its values as literals, in one round trip, once
    // the writes sent before it have been answered.
    if (m_server) {
        ServerPipeline::of(m_db).finish();
        if (!q.exec(ServerStatementText(m_db, sql, bindableAll(values))))
            throw StoreErrorOf(q.lastError());
        return q;
    }
    if (!q.prepare(sql))
        throw StoreErrorOf(q.lastError());
    for (const QVariant &v : values)
        q.addBindValue(bindable(v));
    if (!q.exec())
        throw StoreErrorOf(q.lastError());
    return q;
}

// Gives no result back, so it suits writes only. Prepared queries are found by their SQL text: the
// text must stay the same from row to row, with what varies in the bound values, or the map would
// grow with each call. Copies of a Store share the map. On a server, a statement that the pipeline
// does not take is run at once.
void Store::repeat(const QString &sql, const QVariantList &values) const
{
    if (m_server) {
        if (!ServerPipeline::of(m_db).send(sql, bindableAll(values)))
            run(sql, values, true);
        return;
    }
    auto it = m_prepared->find(sql);
    if (it == m_prepared->end()) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        // Preparing comes before storing, so a statement that was refused here never enters the
        // map.
        if (!q.prepare(sql))
            throw StoreErrorOf(q.lastError());
        it = m_prepared->emplace(sql, std::move(q)).first;
    }
    QSqlQuery &q = it->second;
    // Binding by position overwrites the values of the previous row, so each call must give as
    // many values as the statement has placeholders.
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, bindable(values[i]));
    if (!q.exec()) {
        // The error is taken before finish(), which may clear it.
        const StoreError error = StoreErrorOf(q.lastError());
        q.finish();
        throw error;
    }
    // Resets the statement between rows but keeps it prepared, so that it holds no lock on the
    // file while idle.
    q.finish();
}

// A file takes its write lock at once, so that two writers never meet half way; a
// server locks the rows a transaction changes.
void Store::begin() const
{
    // SQLite refuses a BEGIN inside an open transaction, so calls of transaction() must not be
    // nested on a file.
    exec(m_server ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
    if (m_server)
        ServerPipeline::of(m_db).setInTransaction(true);
}

void Store::commit() const
{
    // The writes sent ahead are answered first: one the server refused fails the
    // transaction, which is then rolled back.
    exec(QStringLiteral("COMMIT"));
    // Reached only when COMMIT succeeded. If it threw, transaction() calls rollback(), which
    // clears the flag instead.
    if (m_server)
        ServerPipeline::of(m_db).setInTransaction(false);
}

// Runs while transaction() is handling an exception, so it uses a query of its own rather than
// exec(), whose StoreError would take the place of the original one. The outcome of ROLLBACK is
// not reported; after some errors SQLite has already ended the transaction itself.
void Store::rollback() const
{
    if (m_server) {
        ServerPipeline &pipeline = ServerPipeline::of(m_db);
        // run() would wait for the writes sent ahead; here they are given up before ROLLBACK is
        // sent.
        pipeline.abandon();
        pipeline.setInTransaction(false);
    }
    QSqlQuery q(m_db);
    q.exec(QStringLiteral("ROLLBACK"));
}

bool Store::hasSites() const
{
    QSqlQuery q = exec(QStringLiteral("SELECT 1 FROM web LIMIT 1"));
    return NextRow(q);
}

QStringList Store::siteUrls() const
{
    QStringList urls;
    QSqlQuery q = exec(QStringLiteral("SELECT url FROM web ORDER BY id"));
    while (NextRow(q))
        urls << q.value(0).toString();
    // The final order is made here and not in SQL, so it does not depend on the collation of the
    // database.
    SortSiteUrls(urls);
    return urls;
}

std::optional<qint64> Store::siteId(const QString &url) const
{
    // Should several rows share the address, the lowest id is taken, so that repeated calls agree.
    QSqlQuery q = exec(QStringLiteral("SELECT id FROM web WHERE url = ? ORDER BY id LIMIT 1"), {url});
    if (!NextRow(q))
        return std::nullopt;
    return q.value(0).toLongLong();
}

qint64 Store::addSite(const QString &url) const
{
    checkLength(url);
    // RETURNING hands back the new id from the insert itself, on a file and on a server alike. A
    // refused insert throws in exec(), so the row is there to read.
    QSqlQuery q = exec(QStringLiteral("INSERT INTO web (url) VALUES (?) RETURNING id"), {url});
    NextRow(q);
    return q.value(0).toLongLong();
}

void Store::deleteSite(const QString &url) const
{
    exec(QStringLiteral("DELETE FROM web WHERE url = ?"), {url});
}

QStringList Store::collectionDates(Collection c, qint64 siteId) const
{
    QStringList dates;
    // Sorting is done on the stored form, before the conversion: DD.MM.YYYY would sort by day
    // first.
    QSqlQuery q = exec(QStringLiteral("SELECT DISTINCT dates FROM %1 WHERE web = ? ORDER BY dates DESC").arg(TableName(c)),
                       {siteId});
    while (NextRow(q))
        dates << IsoToDateText(q.value(0).toString());
    return dates;
}

void Store::deleteCollection(Collection c, qint64 siteId, const QString &dateText) const
{
    exec(QStringLiteral("DELETE FROM %1 WHERE web = ? AND dates = ?").arg(TableName(c)),
         {siteId, DateTextToIso(dateText)});
    // The record of a crawl's answers goes with the crawl's pages.
    if (c == Collection::Pages) {
        exec(QStringLiteral("DELETE FROM answers WHERE web = ? AND dates = ?"), {siteId, DateTextToIso(dateText)});
        // So does what the audit keeps of it.
        DeleteAuditRows(*this, siteId, dateText);
        // An unfinished crawl of that date cannot go on without its pages.
        QSqlQuery q = exec(QStringLiteral("SELECT 1 FROM crawl_runs WHERE web = ? AND dates = ?"),
                           {siteId, DateTextToIso(dateText)});
        // The journal is dropped by site alone, so the date is checked first; otherwise deleting
        // an old collection would also end an unfinished crawl of another date.
        if (NextRow(q))
            DropCrawlJournal(*this, siteId);
    }
}

void Store::deleteToday(Collection c, qint64 siteId) const
{
    // The database works out today's date inside the statement, so its clock decides and not the
    // program's.
    exec(QStringLiteral("DELETE FROM %1 WHERE web = ? AND dates = date('now', 'localtime')").arg(TableName(c)),
         {siteId});
    if (c == Collection::Pages)
        DeleteTodayAuditRows(*this, siteId);
}

QString Store::today() const
{
    QSqlQuery q = exec(QStringLiteral("SELECT date('now', 'localtime')"));
    NextRow(q);
    return IsoToDateText(q.value(0).toString());
}

// The insert names no date, so the table supplies it. On a server the row may only be sent ahead,
// and a refusal then surfaces at a later statement.
void Store::insertPage(qint64 siteId, const QString &url, qint64 link0, qint64 link1) const
{
    checkLength(url);
    repeat(QStringLiteral("INSERT INTO pages (web, url, link0, link1) VALUES (?, ?, ?, ?)"),
           {siteId, url, link0, link1});
}

QString Store::lastInsertedPageDate() const
{
    // On a server the rows sent ahead are settled before this query runs, so max(id) takes them
    // into account. The result keeps the stored form, unlike that of today().
    QSqlQuery q = exec(m_server ? QStringLiteral("SELECT dates FROM pages WHERE id = (SELECT max(id) FROM pages)")
                                : QStringLiteral("SELECT dates FROM pages WHERE id = last_insert_rowid()"));
    if (!NextRow(q))
        return {};
    return q.value(0).toString();
}

// On a file the rows are still being read while `each` runs, so it should not change pages rows:
// SQLite leaves open whether the loop would then see them.
void Store::forEachTodayPageUrl(qint64 siteId, const std::function<void(const QString &url)> &each) const
{
    QSqlQuery q = exec(QStringLiteral("SELECT url FROM pages WHERE web = ? AND dates = date('now', 'localtime')"),
                       {siteId});
    while (NextRow(q))
        each(q.value(0).toString());
}

// Builds one INSERT with kRowsAtOnce groups of four placeholders, 200 in all; the loop starts at 1
// because the text already holds the first group. The statement has this fixed size, so a shorter
// remainder has to be written another way, such as Store::insertPage.
PageWriter::PageWriter(const Store &store, qint64 siteId) : m_siteId(siteId), m_insert(store, [] {
    QString sql = QStringLiteral("INSERT INTO pages (web, url, link0, link1) VALUES (?, ?, ?, ?)");
    for (int i = 1; i < kRowsAtOnce; ++i)
        sql += QStringLiteral(", (?, ?, ?, ?)");
    return sql;
}())
{
}

// `rows` must point to at least kRowsAtOnce elements. Places are numbered through the whole
// statement: row i fills 4i to 4i + 3, so row 2 fills 8 to 11, in the column order of the INSERT.
void PageWriter::insertBatch(const PageRow *rows)
{
    // Addresses with an unpaired surrogate mended, kept until the statement has run.
    std::vector<QString> mended;
    int at = 0;
    for (int i = 0; i < kRowsAtOnce; ++i) {
        const PageRow &row = rows[i];
        // A text that is too long throws before the statement runs, so no row of the batch is
        // written.
        checkLength(row.url);
        m_insert.bind(at++, m_siteId);
        if (hasUnpairedSurrogate(row.url)) {
            // Room for a whole batch is taken at once, so that a later push_back does not move
            // strings that are already bound.
            if (mended.empty())
                mended.reserve(kRowsAtOnce);
            mended.push_back(mendedSurrogates(row.url));
            m_insert.bind(at++, mended.back());
        } else {
            m_insert.bind(at++, row.url);
        }
        m_insert.bind(at++, qint64(row.link0));
        m_insert.bind(at++, qint64(row.link1));
    }
    m_insert.run();
}

void Store::insertLink(qint64 siteId, const QString &domain, const QString &tic) const
{
    checkLength(domain);
    // The number is stored, not its spelling: "+5" goes in as 5 and "007" as 7.
    const std::optional<qint64> value = integerText(tic);
    if (!value)
        throw StoreError(QStringLiteral("ТИЦ \"%1\" не является целым числом").arg(tic), StoreError::kConstraintCode);
    repeat(QStringLiteral("INSERT INTO links (web, link, tic) VALUES (?, ?, ?)"), {siteId, domain, *value});
}

void Store::insertWebmaster(qint64 siteId, const QString &domain) const
{
    checkLength(domain);
    repeat(QStringLiteral("INSERT INTO webmaster (web, link) VALUES (?, ?)"), {siteId, domain});
}

qint64 Store::addPhrase(qint64 siteId, const QString &name) const
{
    checkLength(name);
    QSqlQuery q = exec(QStringLiteral("INSERT INTO nkey (web, name) VALUES (?, ?) RETURNING id"), {siteId, name});
    NextRow(q);
    return q.value(0).toLongLong();
}

void Store::deletePhrase(qint64 phraseId) const
{
    exec(QStringLiteral("DELETE FROM nkey WHERE id = ?"), {phraseId});
}

// Delete and insert share a transaction, so a refused insert leaves the former check in place. The
// insert names neither date nor source; both come from the table and have to agree with what the
// delete looks for.
void Store::replaceTodayCheck(qint64 phraseId, qint64 position) const
{
    transaction([&] {
        exec(QStringLiteral("DELETE FROM keys WHERE nk = ? AND dates = date('now', 'localtime') AND source = 'portal'"),
             {phraseId});
        exec(QStringLiteral("INSERT INTO keys (nk, pos) VALUES (?, ?)"), {phraseId, position});
    });
}

// Rewrites each numbered placeholder as a plain one and lists the values in order of use. "a = ?2
// OR b = ?1 OR c = ?2" with {x, y} becomes "a = ? OR b = ? OR c = ?" with {y, x, y}. A question
// mark inside a quoted literal would be taken for a placeholder too, so `sql` must not contain
// one.
QSqlQuery ExecNumbered(const Store &store, const QString &sql, const QVariantList &values)
{
    QString text;
    text.reserve(sql.size());
    QVariantList bound;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        text += sql[i];
        if (sql[i] != u'?')
            continue;
        qsizetype end = i + 1;
        while (end < sql.size() && sql[end].isDigit())
            ++end;
        const int number = QStringView(sql).sliced(i + 1, end - i - 1).toInt();
        Q_ASSERT(number >= 1 && number <= values.size());
        // value() gives an empty QVariant for a number outside the list, where the assertion is
        // compiled out.
        bound << values.value(number - 1);
        // Stops on the last digit, since the loop's own increment then moves to the character
        // after the number.
        i = end - 1;
    }
    return store.exec(text, bound);
}

void Store::replaceTodayCheckFrom(qint64 phraseId, const QString &source, qint64 position,
                                  const QList<QPair<QString, qint64>> &competitorRanks) const
{
    // Every host is checked before the transaction opens, so one that is too long costs no delete
    // and no rollback.
    for (const auto &rank : competitorRanks)
        checkLength(rank.first);
    transaction([&] {
        exec(u"DELETE FROM keys WHERE nk = ? AND dates = date('now', 'localtime') AND source = ?"_s, {phraseId, source});
        QSqlQuery q = exec(u"INSERT INTO keys (nk, pos, source) VALUES (?, ?, ?) RETURNING id"_s, {phraseId, position, source});
        NextRow(q);
        const qint64 check = q.value(0).toLongLong();
        // Closes the RETURNING query, so that it is not left open while the ranks are inserted.
        q.finish();
        // A host listed twice does not fail the check: the later rank wins, so {a, 3} followed by
        // {a, 7} stores 7.
        for (const auto &[host, pos] : competitorRanks)
            exec(u"INSERT INTO competitor_ranks (checkid, host, pos) VALUES (?, ?, ?) "
                 "ON CONFLICT (checkid, host) DO UPDATE SET pos = excluded.pos"_s,
                 {check, host, pos});
    });
}

QStringList Store::competitors(qint64 siteId) const
{
    QStringList hosts;
    QSqlQuery q = exec(u"SELECT host FROM competitors WHERE web = ? ORDER BY host"_s, {siteId});
    while (NextRow(q))
        hosts << q.value(0).toString();
    return hosts;
}

bool Store::addCompetitor(qint64 siteId, const QString &host) const
{
    checkLength(host);
    // A host already listed gives zero affected rows instead of an exception, and that count is
    // the answer. A refusal for another reason still throws.
    const QSqlQuery q = exec(u"INSERT INTO competitors (web, host) VALUES (?, ?) ON CONFLICT DO NOTHING"_s, {siteId, host});
    return q.numRowsAffected() > 0;
}

bool Store::deleteCompetitor(qint64 siteId, const QString &host) const
{
    const QSqlQuery q = exec(u"DELETE FROM competitors WHERE web = ? AND host = ?"_s, {siteId, host});
    return q.numRowsAffected() > 0;
}

} // namespace quorin
