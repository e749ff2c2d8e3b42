#pragma once

#include <QString>
#include <QStringList>

namespace quorin {

class HttpClient;
class RunContext;
class Store;
struct HttpResult;
struct ServiceSettings;

// The site text with one trailing "\" dropped and "/" appended when it does not then
// end in "/": the base of every page address of a crawl.
QString RootAddress(const QString &siteText);
// The root address with every "http://", every "https://" and then every "/" removed.
QString HostText(const QString &rootAddress);

// The closing message of a crawl.
QString CrawlFinishedMessage();
// The line put before the closing message of a crawl whose start page `root` answered
// with a redirect to `target` (the link rules of the plain scheme follow none).
QString StartRedirectNote(const QString &root, const QString &target);
// The line that names a start page `url` which got no answer that could be read
// (`answer` is the failed request's: the page's own, or robots.txt's).
QString StartFailureNote(const QString &url, const HttpResult &answer);
// The status text of a page left out because its answer is over the client's size
// limit (32 MiB).
QString OversizedPageStatus(const QString &address);
// The first column's title of the page grid for `rows` rows.
QString PagesGridTitle(int rows);

// The Yandex request for the number of indexed pages of `hostText`:
// "http://<yandexHost>/yandsearch?serverurl=<hostText>&lr=40", with "&", "#", "?",
// spaces and control characters of the host text percent-encoded.
QString EstimateRequestUrl(const QString &yandexHost, const QString &hostText);
// The estimate read from a Yandex results page: 0 without "Нашлось ", else the count
// before the first "&" after that word (times 1000 with "тыс"), or 100 when no count
// can be read.
int EstimateFromAnswer(const QString &body);
// Asks the Yandex search; a failed request counts as an empty answer.
int EstimatePageCount(HttpClient &http, const QString &yandexHost, const QString &hostText);

// What a crawl tells besides its closing message.
struct CrawlReport {
    // The line that says why the start page could not be fetched: no answer came for
    // it (time-out, refused connection or proxy, certificate, broken answer) or it was
    // over the size limit, robots.txt could not be fetched (which keeps the whole site
    // closed), or under the standard rules its redirects within the Site went round or
    // past 10 hops. Empty when the start page answered, with whatever status (an
    // error, a redirect), or was kept away by a robots.txt that was read, and when the
    // crawl was stopped before it got an answer.
    QString startFailure;
};

// How a crawl begins: anew, replacing today's rows of the Site, or by taking up today's
// crawl of the Site that was stopped or killed from where it stopped.
enum class CrawlStart { New, Resume };

// Whether the Site `siteText` has a crawl of today that was not finished.
bool HasUnfinishedCrawl(const Store &store, const QString &siteText);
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
// With `report`, what it tells besides the closing message goes there.
QString CrawlSite(const Store &store, HttpClient &http, RunContext &ctx, const QString &siteText,
                  const ServiceSettings &settings, const QStringList &exclusions,
                  CrawlStart start = CrawlStart::New, CrawlReport *report = nullptr);

} // namespace quorin
