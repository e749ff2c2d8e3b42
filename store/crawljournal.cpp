#include "crawljournal.h"

#include "audit.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace quorin {

namespace {

const QString kClassic = QStringLiteral("classic");
const QString kStandard = QStringLiteral("standard");

QString ExclusionsText(const QStringList &exclusions)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(exclusions)).toJson(QJsonDocument::Compact));
}

QStringList ExclusionsOf(const QString &text)
{
    QStringList exclusions;
    for (const QJsonValue &value : QJsonDocument::fromJson(text.toUtf8()).array())
        exclusions << value.toString();
    return exclusions;
}

// The statement that inserts `rows` queue entries.
QString EntryInsert(int rows)
{
    QString sql = QStringLiteral("INSERT INTO crawl_queue (web, seq, url, foundon, depth) VALUES (?, ?, ?, ?, ?)");
    for (int i = 1; i < rows; ++i)
        sql += QStringLiteral(", (?, ?, ?, ?, ?)");
    return sql;
}

} // namespace

std::optional<UnfinishedCrawl> FindUnfinishedCrawl(const Store &store, qint64 siteId)
{
    QSqlQuery q = store.exec(QStringLiteral("SELECT rules, exclusions, settled, requests, note, cut, "
                                            "(SELECT count(*) FROM crawl_queue WHERE web = crawl_runs.web) "
                                            "FROM crawl_runs WHERE web = ? AND dates = date('now', 'localtime')"),
                             {siteId});
    if (!NextRow(q))
        return std::nullopt;
    UnfinishedCrawl crawl;
    crawl.standardRules = q.value(0).toString() == kStandard;
    crawl.exclusions = ExclusionsOf(q.value(1).toString());
    crawl.settled = q.value(2).toLongLong();
    crawl.requests = q.value(3).toLongLong();
    crawl.startNote = q.value(4).toString();
    crawl.cutPage = q.value(5).toString();
    crawl.queued = q.value(6).toLongLong();
    return crawl;
}

void ReadJournalQueue(const Store &store, qint64 siteId, const std::function<void(qint64, JournalEntry &&)> &take)
{
    QSqlQuery q = store.exec(QStringLiteral("SELECT seq, url, foundon, depth FROM crawl_queue WHERE web = ? ORDER BY seq"),
                             {siteId});
    while (NextRow(q))
        take(q.value(0).toLongLong(), JournalEntry{q.value(1).toString(), q.value(2).toString(), q.value(3).toInt()});
}

QStringList ReadJournalRedirects(const Store &store, qint64 siteId, qint64 settled)
{
    QSqlQuery q = store.exec(QStringLiteral("SELECT url FROM crawl_redirects WHERE web = ? AND owner < ? ORDER BY rowid"),
                             {siteId, settled});
    QStringList urls;
    while (NextRow(q))
        urls << q.value(0).toString();
    return urls;
}

void DropCrawlJournal(const Store &store, qint64 siteId)
{
    store.exec(QStringLiteral("DELETE FROM crawl_queue WHERE web = ?"), {siteId});
    store.exec(QStringLiteral("DELETE FROM crawl_redirects WHERE web = ?"), {siteId});
    store.exec(QStringLiteral("DELETE FROM crawl_runs WHERE web = ?"), {siteId});
}

CrawlJournal::CrawlJournal(const Store &store, qint64 siteId, qint64 queued, qint64 settled, qint64 requests)
    : m_store(store), m_siteId(siteId), m_queued(queued), m_settled(settled), m_requests(requests),
      m_insertEntry(store, EntryInsert(1)), m_insertEntries(store, EntryInsert(kEntriesAtOnce)),
      m_insertRedirect(store, QStringLiteral("INSERT INTO crawl_redirects (web, owner, url) VALUES (?, ?, ?)"))
{
}

CrawlJournal CrawlJournal::begin(const Store &store, qint64 siteId, bool standardRules, const QStringList &exclusions,
                                 const QString &startUrl)
{
    DropCrawlJournal(store, siteId);
    store.exec(QStringLiteral("INSERT INTO crawl_runs (web, rules, exclusions) VALUES (?, ?, ?)"),
               {siteId, standardRules ? kStandard : kClassic, ExclusionsText(exclusions)});
    CrawlJournal journal(store, siteId, 0, 0, 0);
    journal.queued(startUrl, QString(), 0);
    journal.writeInTransaction();
    return journal;
}

CrawlJournal CrawlJournal::resume(const Store &store, qint64 siteId, const UnfinishedCrawl &crawl)
{
    store.exec(QStringLiteral("DELETE FROM crawl_redirects WHERE web = ? AND owner >= ?"), {siteId, crawl.settled});
    if (!crawl.cutPage.isEmpty()) {
        for (const QString &table : {QStringLiteral("pages"), QStringLiteral("answers")})
            store.exec(QStringLiteral("DELETE FROM %1 WHERE id = (SELECT max(id) FROM %1 WHERE web = ? AND url = ? "
                                      "AND dates = date('now', 'localtime'))").arg(table),
                       {siteId, table == QLatin1String("pages") ? crawl.cutPage.left(kStoredUrlLength) : crawl.cutPage});
        DeleteTodayPageAuditRows(store, siteId, crawl.cutPage);
        store.exec(QStringLiteral("UPDATE crawl_runs SET cut = '' WHERE web = ?"), {siteId});
    }
    return CrawlJournal(store, siteId, crawl.queued, crawl.settled, crawl.requests);
}

void CrawlJournal::queued(const QString &url, const QString &foundOn, int depth)
{
    m_entries.push_back({url, foundOn, depth});
    ++m_queued;
}

void CrawlJournal::redirected(qint64 owner, const QString &url)
{
    m_redirects.emplace_back(owner, url);
}

void CrawlJournal::settle(qint64 settled, qint64 requests)
{
    m_headChanged = m_headChanged || settled != m_settled || requests != m_requests;
    m_settled = settled;
    m_requests = requests;
}

void CrawlJournal::setStartNote(const QString &note)
{
    m_note = note;
}

void CrawlJournal::cutShort(const QString &page, qint64 queuedBefore)
{
    const auto dropped = size_t(qBound<qint64>(0, m_queued - queuedBefore, qint64(m_entries.size())));
    m_entries.resize(m_entries.size() - dropped);
    m_queued -= qint64(dropped);
    m_cut = page;
}

void CrawlJournal::writeInTransaction()
{
    const auto text = [](const QString &s) { return s.isNull() ? QStringLiteral("") : s; };
    // Many entries to a statement: a statement run costs more than its values.
    qint64 seq = m_queued - qint64(m_entries.size());
    for (size_t i = 0; i < m_entries.size();) {
        const bool many = m_entries.size() - i >= size_t(kEntriesAtOnce);
        BoundStatement &insert = many ? m_insertEntries : m_insertEntry;
        const size_t end = i + (many ? size_t(kEntriesAtOnce) : 1);
        for (int at = 0; i < end; ++i) {
            insert.bind(at++, m_siteId);
            insert.bind(at++, seq++);
            insert.bindText(at++, m_entries[i].url);
            insert.bindText(at++, m_entries[i].foundOn);
            insert.bind(at++, m_entries[i].depth);
        }
        insert.run();
    }
    m_entries.clear();
    for (const auto &[owner, url] : m_redirects) {
        m_insertRedirect.bind(0, m_siteId);
        m_insertRedirect.bind(1, owner);
        m_insertRedirect.bindText(2, url);
        m_insertRedirect.run();
    }
    m_redirects.clear();
    if (m_headChanged) {
        m_store.exec(QStringLiteral("UPDATE crawl_runs SET settled = ?, requests = ? WHERE web = ?"),
                     {m_settled, m_requests, m_siteId});
        m_headChanged = false;
    }
    if (m_note) {
        m_store.exec(QStringLiteral("UPDATE crawl_runs SET note = ? WHERE web = ?"), {text(*m_note), m_siteId});
        m_note.reset();
    }
    if (m_cut) {
        m_store.exec(QStringLiteral("UPDATE crawl_runs SET cut = ? WHERE web = ?"), {text(*m_cut), m_siteId});
        m_cut.reset();
    }
}

void CrawlJournal::endInTransaction()
{
    m_entries.clear();
    m_redirects.clear();
    m_headChanged = false;
    m_note.reset();
    m_cut.reset();
    DropCrawlJournal(m_store, m_siteId);
}

} // namespace quorin
