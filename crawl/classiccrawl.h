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

// The crawl of the Site `siteId` (root address `root`) under the classic link rules:
// breadth first from the root through the relative links that the classic extraction
// reads, one request at a time and one pages row per fetched page, no redirect
// followed (a start page that redirects is named before the closing message). Today's
// pages and answers of the Site must have been deleted already. `estimate`: the page
// count the progress begins with. Its queue goes to `journal`, which a new crawl
// begins with `root` queued; with `unfinished` it takes up the journal's crawl where
// it stopped. Returns the closing message; a start page that could not be fetched is
// told to `report` too.
QString CrawlSiteClassic(const Store &store, HttpClient &http, RunContext &ctx, qint64 siteId, const QString &root,
                         int estimate, const ServiceSettings &settings, const QStringList &exclusions,
                         CrawlJournal &journal, const UnfinishedCrawl *unfinished = nullptr,
                         CrawlReport *report = nullptr);

} // namespace quorin
