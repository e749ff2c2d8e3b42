#pragma once

#include <QString>
#include <QStringList>

namespace quorin {

class HttpClient;
class RunContext;
class Store;
struct ServiceSettings;

// The site text with one trailing "\" dropped and "/" appended when it does not then
// end in "/": the base of every page address of a crawl.
QString RootAddress(const QString &siteText);
// The root address with every "http://" and then every "/" removed.
QString HostText(const QString &rootAddress);

// The closing message of a crawl.
QString CrawlFinishedMessage();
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

// Crawls the site `siteText` breadth-first from its root address through its relative
// links, replacing today's pages rows of the site with one row per fetched page.
// Tells its progress through `ctx` and stops at the stop flag (a page being examined
// is still stored). Returns the closing message, or an empty string without doing
// anything when no site is stored or `siteText` is not one of them. A database error
// is thrown as StoreError.
QString CrawlSite(const Store &store, HttpClient &http, RunContext &ctx, const QString &siteText,
                  const ServiceSettings &settings, const QStringList &exclusions);

} // namespace quorin
