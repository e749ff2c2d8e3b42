#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QProcessEnvironment;

#include <optional>

namespace quorin {

class Store;
class HttpClient;
class RunContext;
class SecretStore;
struct ServiceSettings;

// Where a check's positions come from: the portal's result pages (the check of
// positions.h, the default), Yandex Search API v2 or a search API that answers in
// SerpApi's JSON.
enum class PositionSource { Portal, YandexApi, SerpApi };
inline constexpr PositionSource kPositionSources[] = {PositionSource::Portal, PositionSource::YandexApi,
                                                      PositionSource::SerpApi};
// "portal", "yandex-api", "serpapi": the setting's value, the option's word and what a
// check row stores.
QString PositionSourceName(PositionSource source);
std::optional<PositionSource> PositionSourceNamed(const QString &name);
// How a listing or a chart names the source: "портал", "Yandex Search API", "SerpApi".
QString PositionSourceTitle(PositionSource source);

// Results a request of a page asks for: Yandex gives up to 100 a page, SerpApi about ten.
inline constexpr int kYandexResultsPerPage = 100;
inline constexpr int kSerpApiResultsPerPage = 10;

// Result pages a check of one phrase asks for at most, `depth` being pages of ten
// (the tops setting, 1 to 100); the portal's check asks one page more than its depth.
int ResultPagesPerPhrase(PositionSource source, int depth);
// Requests a check of `phrases` phrases makes at most: phrases × result pages (for
// Yandex each page is a search and the polls of its operation, which are not billed).
qint64 CheckRequestCount(PositionSource source, int phrases, int depth);
// The line that tells it before a check: "Проверка через SerpApi: 3 запроса × 5
// страниц = 15 запросов к сервису."
QString CostText(PositionSource source, int phrases, int depth);

// The host a Site's results are matched against: the address's host in lower case,
// without a leading "www.".
QString MatchHost(const QString &address);
// True when the result's address is on `host` (as MatchHost gives it) or a subdomain of
// it; a leading "www." of the result's host does not count. Never a substring of the
// address.
bool HostMatches(const QString &resultAddress, const QString &host);

// One page of results as a service gave it: each result's rank (1 for the first
// result of the whole search) and address, in rank order.
struct ResultPage {
    bool ok = false;
    QString error; // !ok: why the page cannot be read
    QList<QPair<int, QString>> results;
    int entries = 0; // results the page held, with or without an address
};
// Yandex's XML page: yandexsearch/response/results/grouping/group/doc/url, ranked from
// `firstRank` on; an `error` element in the response refuses the page, but for code 15
// (nothing found), which is a page without results.
ResultPage ReadYandexXml(const QByteArray &xml, int firstRank);
// SerpApi's JSON: organic_results[] with `position` and `link`, ranked by their
// position (in whichever order they come); a result without a link takes its place
// but matches nothing; a position that is missing, not a whole number above 0, or
// given twice refuses the page.
ResultPage ReadSerpApiJson(const QByteArray &json);

// What a check through a search API needs besides the settings.
struct SearchApiOptions {
    QString key;                    // the service's API key: never in a message, a log or the database
    int pollIntervalMs = 2000;      // between two polls of a Yandex operation
    int maxWaitMs = 15 * 60 * 1000; // the longest wait for one operation
};

// The closing messages of a check through a search API.
QString ApiCheckDoneMessage(PositionSource source, int checked, int phrases);

// Checks the Site's phrases through `source` (not the portal), `depth` pages of ten
// deep, and stores for each phrase whose check completed the Site's rank and every
// competitor's rank, from the same result pages, as today's check of that source
// (each phrase whole or not at all). A phrase whose page could not be had or read is
// not stored, and the check goes on with the next; a refusal for the key, quota or
// money ends the check, keeping what is stored. Runs on the calling thread; tests the
// stop flag before every request and in every pass of a pause. Returns the closing
// message. A database error is not caught.
struct ApiCheckReport {
    int checked = 0; // phrases stored
    int failed = 0;  // phrases whose check did not complete (a stop aside)
    QString refusal; // the service's refusal that ended the check; empty when none
};
QString CheckPositionsThroughApi(const Store &store, HttpClient &http, RunContext &ctx, const QString &siteText,
                                 const ServiceSettings &settings, int depth, PositionSource source,
                                 const SearchApiOptions &options, ApiCheckReport *report = nullptr);

// What a check through `source` (not the portal) needs before its first request: the
// Yandex Cloud folder for Yandex Search API, and the API's key, from the environment's
// variable first, then `secrets` (a wait for the keyring: never on the window's UI
// thread), put in `options`. Empty when the check may go, else why it may not. The
// command line and the schedules ask the same.
QString PrepareApiCheck(const ServiceSettings &settings, PositionSource source, SecretStore &secrets,
                        const QProcessEnvironment &environment, SearchApiOptions *options);
// The failure a finished check's report names: the service's refusal, or the phrases
// that were not checked; empty when there was none.
QString ApiCheckFailure(const ApiCheckReport &report);

} // namespace quorin
