#pragma once

#include <QString>
#include <QStringList>

namespace quorin {

class CrawlJournal;
struct CrawlReport;
class HttpClient;
class RunContext;
class Store;
struct ServiceSettings;
struct UnfinishedCrawl;

// The answers that wait for an earlier address to be settled (see CrawlSiteStandard)
// keep the addresses their pages link to, which for big pages can run to many
// megabytes each: new requests wait while the waiting ones hold `limitBytes` or more,
// so that these bytes stay within the limit and what the requests already under way
// bring. The address next in turn always goes.
struct StandardCrawlWindow {
    static constexpr qint64 kDefaultLimitBytes = 64 * 1024 * 1024;
    qint64 limitBytes = kDefaultLimitBytes;
    qint64 peakBytes = 0; // the most that waited at one moment, told after the crawl
    // The facts of the pages, the link graph and the Site's sitemaps are read and
    // stored (off only to measure what they cost).
    bool readFacts = true;
};

// The crawl of the Site `siteId` (root address `root`) under the standard rules: breadth
// first from the root through internal links, redirects within the Site followed (at
// most 10 hops from one address), every request recorded in the record of answers and
// every HTML page stored as a pages row under its final address. Today's pages and
// answers of the Site must have been deleted already. The settings' maxPages and
// maxDepth limit it as they limit the classic crawl. Its queue goes to `journal`, which
// a new crawl begins with its start address (StandardStartAddress) queued; with
// `unfinished` it takes up the journal's crawl where it stopped. Returns the closing
// message; a start page that could not be fetched is told to `report` too. `window`:
// the limit of the answers waiting their turn, and where their peak is told (none:
// the default limit).
QString CrawlSiteStandard(const Store &store, HttpClient &http, RunContext &ctx, qint64 siteId, const QString &root,
                          int estimate, const ServiceSettings &settings, const QStringList &exclusions,
                          CrawlJournal &journal, const UnfinishedCrawl *unfinished = nullptr,
                          CrawlReport *report = nullptr, StandardCrawlWindow *window = nullptr);

} // namespace quorin
