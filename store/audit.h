#pragma once

#include "boundstatement.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <vector>

namespace quorin {

class Store;

// What one HTML page that answered 200 says about itself, as a crawl under the
// standard link rules records it (table `facts`, dated and replaced like `pages`).
struct FactRecord {
    QString url;           // the page's final address, as the record of answers has it
    QString title;         // the first <title>, white space collapsed
    int titleCount = 0;    // <title> elements
    QString description;   // content of the first <meta name="description">
    QString h1;            // text of the first <h1>, white space collapsed
    int h1Count = 0;
    QString canonical;     // <link rel="canonical"> resolved, else the Link header's; empty when none
    QStringList robots;    // directives of the robots meta tags and X-Robots-Tag headers, lower case, each once
    bool indexable = false; // no noindex/none, canonical absent or the page itself
    bool nofollow = false;  // a nofollow or none directive
    QStringList hreflang;  // "LANG=ADDRESS" for every <link rel="alternate" hreflang>, resolved
    QString lang;          // lang of <html>
    int words = 0;         // words of the text a reader sees
    QString hash;          // fingerprint of that text, white space collapsed
    int images = 0;        // <img> elements
    int imagesNoAlt = 0;   // those without an alt attribute
    QStringList jsonldTypes; // @type values of the JSON-LD blocks; kJsonLdInvalid for a block that does not parse
    int depth = 0;         // links from the start page
    // Worked out from the link graph once the crawl has ended:
    int inlinks = 0;       // distinct pages of the Site that link to it
    int linkScore = 0;     // internal PageRank, the best page 100
};

// The name a JSON-LD block that does not parse is listed under in jsonldTypes.
inline constexpr char16_t kJsonLdInvalid[] = u"invalid";

// The thresholds of the audit's issues (settings titleMax, descriptionMax, slowMs,
// deepPages, lowWords).
struct AuditThresholds {
    int titleMax = 70;
    int descriptionMax = 160;
    int slowMs = 1000;
    int deepPages = 5;
    int lowWords = 100;
};

// One problem of a Site that the audit found in a stored crawl.
struct AuditIssue {
    QString kind;     // "client-error", "broken-link", ... (see IssueKinds)
    QString severity; // "error", "warning" or "notice"
    QString url;      // the address it concerns
    QString detail;   // a short detail (a broken link's target, a duplicate's twin, ...)
};

// A page's facts with its answer in the same crawl (status, time to the last byte, body
// bytes; 0 when the record of answers has none for it).
struct FactRow : FactRecord {
    int status = 0;
    qint64 ms = 0;
    qint64 size = 0;
};

// One kind of issue: its code (AuditIssue::kind), severity and the short name the
// window and the report show.
struct IssueKind {
    QString code;
    QString severity;
    QString name;
};

// Every kind of issue in the order the audit lists them: errors, warnings, notices.
const QList<IssueKind> &IssueKinds();

// Writes a crawl's audit rows of one Site, dated today, with prepared statements, inside
// the crawl's own transactions. A page's facts written again replace the earlier ones;
// a link or a sitemap address written again is kept once.
class AuditWriter
{
public:
    AuditWriter(const Store &store, qint64 siteId);
    void insertFacts(const FactRecord &facts);
    // The facts of many pages in order, many to a statement: the same rows (a page of the
    // date written before keeps its row, with these facts).
    void insertFacts(const std::vector<FactRecord> &pages);
    // The links of page `source` to addresses of the Site.
    void insertEdges(const QString &source, const QStringList &targets);
    // The same for targets already distinct and in UTF-8, each ended by a line feed (as
    // a crawl keeps them): stored as they are, without a conversion.
    void insertPackedEdges(const QString &source, QByteArrayView targets);
    // The links of many pages, packed as insertPackedEdges takes them: the same rows,
    // written in the order of the table's key, many to a statement (a page given twice
    // keeps its last links). `pages` is left in that order.
    struct PackedEdges {
        QString source;
        QByteArray targets;
    };
    void insertPackedEdges(std::vector<PackedEdges> &pages);
    // Addresses that a sitemap of the Site lists.
    void insertSitemapUrls(const QStringList &urls);
    // A sitemap read: its status, how many addresses it listed and what was wrong with
    // it (empty when nothing).
    void insertSitemapFile(const QString &url, int status, int urls, const QString &problem);

private:
    static constexpr int kRowsAtOnce = 50;
    void insertPairs(BoundStatement &one, BoundStatement &many, const QStringList &texts);
    void bindFacts(BoundStatement &statement, int &at, const FactRecord &facts, std::vector<QString> &joined);
    qint64 m_siteId;
    BoundStatement m_insertFacts;
    BoundStatement m_insertManyFacts;
    BoundStatement m_insertEdges;
    BoundStatement m_insertManyEdges;
    BoundStatement m_insertSitemapUrl;
    BoundStatement m_insertSitemapUrls;
    BoundStatement m_insertSitemapFile;
};

// Works out inlinks and link scores of the Site's pages of today from today's link
// graph, in one transaction of its own (called outside any other). A page's inlinks
// are the distinct other pages (rows of `facts`) that link to it; its link score is its
// PageRank over the links between pages (damping 0.85, the rank of a page without such
// links spread evenly over all pages, computed until no rank changes by 1e-10 or for
// 100 rounds), scaled so that the best page has 100 and rounded. A page's link to
// itself counts for neither. Only numbers are held in memory: at most about 35 bytes a
// page and 8 a link.
void ComputeLinkMetrics(const Store &store, qint64 siteId);

// The dates (DD.MM.YYYY) that the Site has a crawl of to audit: dates of its facts,
// answers or sitemaps, newest first.
QStringList AuditDates(const Store &store, qint64 siteId);
// The Site's pages of `dateText` (DD.MM.YYYY) with their answers, in the order of the
// requests; pages without an answer last, in the order they were written.
std::vector<FactRow> LoadFacts(const Store &store, qint64 siteId, const QString &dateText);
// The pages of `dateText` that link to `url` (itself left out), sorted.
QStringList LoadInlinks(const Store &store, qint64 siteId, const QString &url, const QString &dateText);

// The issues of the Site's crawl of `dateText`, ordered by severity, then by kind in
// the order of IssueKinds, then by address and detail. The detail of a duplicate
// (title, description, content; indexable pages only) names the first other page, in
// address order, that shares it; that of a broken link, broken redirect, redirect loop
// (the address met again), canonical or hreflang, the address it leads to; of an
// address in a sitemap that is no indexable page, its answer's status or failure; of a
// redirect chain the number of hops; of a count, length or time, the number.
// robots.txt's own 404 is no issue. A redirect chain is followed through the answers of
// the date, at most 64 hops; an hreflang address is checked when it is on the Site's
// host (as the crawl tells its own links: letter case and one leading "www." aside, the
// same port).
std::vector<AuditIssue> ComputeIssues(const Store &store, qint64 siteId, const QString &dateText,
                                      const AuditThresholds &thresholds);
// The same issues in the same order, handed to `each` one at a time as the statements
// give them, so that none is kept; only the kinds that `wanted` takes, when it is given.
void ForEachIssue(const Store &store, qint64 siteId, const QString &dateText, const AuditThresholds &thresholds,
                  const std::function<void(AuditIssue &&)> &each,
                  const std::function<bool(const QString &kind)> &wanted = {});

// What decides whether an address has an issue of a kind: its facts row alone, one of
// its answers alone (the address has the kind when any of its answers has), the values
// that other pages share with it (the duplicates), or more of the crawl (links,
// redirects, canonical and hreflang addresses, sitemaps).
enum class IssueBasis { FactsRow, AnswerRow, Duplicate, Wider };
IssueBasis IssueBasisOf(const QString &kind);
// The kind's bit in the sums below: 2 to the power of its place in IssueKinds.
qint64 IssueBit(const QString &kind);
// SQL: the sum of the bits of the FactsRow kinds that the facts row `alias` has; of the
// AnswerRow kinds that the answer `alias` has; of the AnswerRow kinds that any answer of
// a group of answers (`alias`, grouped by address) has. Their thresholds are the
// placeholders ?3 to ?7, bound to IssueThresholdValues.
QString FactIssueBits(const QString &alias);
QString AnswerIssueBits(const QString &alias);
QString AnswersIssueBits(const QString &alias);
// The facts columns that the FactsRow kinds read.
QStringList FactIssueColumns();
QVariantList IssueThresholdValues(const AuditThresholds &thresholds);
// The facts column whose value the indexable pages of a Duplicate kind share.
QString DuplicateIssueColumn(const QString &kind);

// Deletes the Site's audit rows of a date (DD.MM.YYYY) or of today; the pages and
// answers of the date go with them.
void DeleteAuditRows(const Store &store, qint64 siteId, const QString &dateText);
void DeleteTodayAuditRows(const Store &store, qint64 siteId);
// Deletes the facts and links of one page of today, which a crawl that goes on reads again.
void DeleteTodayPageAuditRows(const Store &store, qint64 siteId, const QString &url);

} // namespace quorin
