#pragma once

#include "boundstatement.h"
#include "store.h"

#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace quorin {

// One address of a crawl's queue as the journal keeps it.
struct JournalEntry {
    QString url;
    QString foundOn; // the page it was found on; empty for the start page
    int depth = 0;   // links from the start page
};

// What the journal tells of a Site's crawl of today that has not ended (it was
// stopped, or the program was killed): enough to go on from where it stopped.
struct UnfinishedCrawl {
    bool standardRules = false;
    QStringList exclusions;
    qint64 queued = 0;   // entries of the queue so far
    qint64 settled = 0;  // the first of them that were dealt with
    qint64 requests = 0; // requests counted against the page limit
    QString startNote;   // the line on the start page before the closing message
    QString cutPage;     // the page whose reading a stop cut short (its row and answer stored)
};

// The Site's crawl of today that has not ended, if there is one.
std::optional<UnfinishedCrawl> FindUnfinishedCrawl(const Store &store, qint64 siteId);
// Hands on the queue entries of the Site's journal in queue order, with their places.
void ReadJournalQueue(const Store &store, qint64 siteId, const std::function<void(qint64 seq, JournalEntry &&)> &take);
// The addresses that redirects of the first `settled` queue entries led to.
QStringList ReadJournalRedirects(const Store &store, qint64 siteId, qint64 settled);
// Drops the Site's journal.
void DropCrawlJournal(const Store &store, qint64 siteId);

// The journal of a running crawl: every address it queues, the redirects it follows
// and how far it has got, kept in the working file so that a crawl that is stopped or
// killed loses nothing that was committed. Changes wait in memory and are written by
// writeInTransaction(), in the transaction that writes the rows they go with.
class CrawlJournal
{
public:
    // A journal for a new crawl of today whose queue begins with `startUrl` (written at
    // once, as the queue's first entry); any earlier journal of the Site is dropped.
    // Call inside the transaction that deletes today's rows of the Site: whenever the
    // crawl is cut short after it, there is a queue to go on with.
    static CrawlJournal begin(const Store &store, qint64 siteId, bool standardRules, const QStringList &exclusions,
                              const QString &startUrl);
    // The journal of the unfinished crawl `crawl`, to go on with it: what redirects of
    // entries not yet settled had added goes, as they will be followed again, and so
    // do the row and the answer of a page whose reading was cut short, as it is read
    // again. Call inside a transaction.
    static CrawlJournal resume(const Store &store, qint64 siteId, const UnfinishedCrawl &crawl);

    // An address appended to the queue.
    void queued(const QString &url, const QString &foundOn, int depth);
    // An address that a redirect of queue entry `owner` led to.
    void redirected(qint64 owner, const QString &url);
    // The first `settled` queue entries are dealt with; `requests` counted so far.
    void settle(qint64 settled, qint64 requests);
    void setStartNote(const QString &note);
    // A stop cut the reading of `page` short, the first entry not settled: the entries
    // queued since there were `queuedBefore` are dropped, and its row and answer will
    // go when the crawl goes on.
    void cutShort(const QString &page, qint64 queuedBefore);

    bool hasPending() const
    {
        return !m_entries.empty() || !m_redirects.empty() || m_headChanged || m_note || m_cut;
    }
    // Writes what waits, inside the caller's transaction.
    void writeInTransaction();
    // The crawl ended: the journal goes (inside the caller's transaction).
    void endInTransaction();

private:
    CrawlJournal(const Store &store, qint64 siteId, qint64 queued, qint64 settled, qint64 requests);

    const Store &m_store;
    qint64 m_siteId;
    qint64 m_queued = 0;
    qint64 m_settled = 0;
    qint64 m_requests = 0;
    bool m_headChanged = false;
    std::optional<QString> m_note;
    std::optional<QString> m_cut;
    std::vector<JournalEntry> m_entries;                // from seq m_queued - m_entries.size() on
    std::vector<std::pair<qint64, QString>> m_redirects; // owner, address
    static constexpr int kEntriesAtOnce = 50;
    BoundStatement m_insertEntry;
    BoundStatement m_insertEntries;
    BoundStatement m_insertRedirect;
};

} // namespace quorin
