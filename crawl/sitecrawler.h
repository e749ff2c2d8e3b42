#pragma once

// The crawl of a Site as its callers start it: the claim, a crawl begun anew or taken
// up again, and the engine its link rules choose (classiccrawl.h, standardcrawl.h).

#include "crawlshared.h" // CrawlReport and the messages a crawl closes with

#include <QString>
#include <QStringList>

namespace quorin {

struct StandardCrawlWindow;

class HttpClient;
class RunContext;
class Store;
struct ServiceSettings;

// Whether a crawl of the Site `siteText` uses the standard link rules: always for an
// https Site, and for an http Site when the setting linkRules is "standard".
bool UsesStandardLinkRules(const QString &siteText, const ServiceSettings &settings);

// How a crawl begins: anew, replacing today's rows of the Site, or by taking up today's
// crawl of the Site that was stopped or killed from where it stopped.
enum class CrawlStart { New, Resume };

// Whether the Site `siteText` has a crawl of today that was not finished.
bool HasUnfinishedCrawl(const Store &store, const QString &siteText);
// The date (DD.MM.YYYY) of the Site's crawl of today when it was finished and stored
// pages, which a new crawl would replace; empty otherwise.
QString FinishedCrawlDate(const Store &store, const QString &siteText);
// The question the window asks before a crawl of a Site whose crawl of today was not
// finished: Yes goes on with it, No starts anew.
QString ResumeCrawlQuestion(const QString &siteText);
// The closing message of a crawl asked to go on when there is nothing to go on with.
QString NothingToResumeMessage(const QString &siteText);

// Crawls the site `siteText` breadth-first from its root address, replacing today's
// pages rows and record of answers of the site. With the classic link rules it follows
// relative links and stores one row per fetched page, and a start page that redirects
// is named before the closing message; with the standard rules (https Sites, and
// linkRules = standard) see CrawlSiteStandard. Every request is recorded.
// Tells its progress through `ctx` and stops at the stop flag (a page being examined
// is still stored). Returns the closing message, or an empty string without doing
// anything when no site is stored or `siteText` is not one of them. A database error
// is thrown as StoreError.
// While it runs, its queue is kept in the working file with the rows (the crawl's
// journal), so that a crawl that was stopped or killed can be taken up again the same
// day with CrawlStart::Resume, under the link rules and exclusions it began with: the
// rows and answers stored before stay, and no address dealt with is requested again.
// With `report`, what it tells besides the closing message goes there; `window` is
// handed to a crawl under the standard rules (see CrawlSiteStandard).
QString CrawlSite(const Store &store, HttpClient &http, RunContext &ctx, const QString &siteText,
                  const ServiceSettings &settings, const QStringList &exclusions, CrawlStart start = CrawlStart::New,
                  CrawlReport *report = nullptr, StandardCrawlWindow *window = nullptr);

} // namespace quorin
