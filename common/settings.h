#pragma once

#include <QString>
#include <QStringList>

class QSettings;

namespace quorin {

// The program's settings live in QSettings("Veltrun", "QuorinWEB"); every value is a
// string. A value that is missing (or, for a number, not a whole number) reads as its
// default.
namespace keys {
inline constexpr char windowState[] = "windowState";
inline constexpr char width[] = "Width";
inline constexpr char height[] = "Height";
inline constexpr char tops[] = "tops";
inline constexpr char explink[] = "explink";
inline constexpr char yandexHost[] = "yandexHost";
inline constexpr char qipHost[] = "qipHost";
inline constexpr char yahooHost[] = "yahooHost";
inline constexpr char barHost[] = "barHost";
inline constexpr char productHost[] = "productHost";
inline constexpr char httpTimeout[] = "httpTimeout";
inline constexpr char robots[] = "robots";
inline constexpr char crawlDelay[] = "crawlDelay";
inline constexpr char userAgent[] = "userAgent";
inline constexpr char proxy[] = "proxy";
inline constexpr char maxPages[] = "maxPages";
inline constexpr char maxDepth[] = "maxDepth";
inline constexpr char caFile[] = "caFile";
inline constexpr char linkRules[] = "linkRules";
inline constexpr char connections[] = "connections";
// Threads that read the pages of a crawl under the standard rules (0: as many as the
// machine has cores, at most kDefaultMaxReadThreads; 1: on the thread that fetches).
inline constexpr char readThreads[] = "readThreads";
// The crawl under the standard rules reads the Site's own sitemaps (1, the default).
inline constexpr char sitemaps[] = "sitemaps";
// The site audit's thresholds.
inline constexpr char titleMax[] = "titleMax";
inline constexpr char descriptionMax[] = "descriptionMax";
inline constexpr char slowMs[] = "slowMs";
inline constexpr char deepPages[] = "deepPages";
inline constexpr char lowWords[] = "lowWords";
// The webmaster consoles: their hosts (https only) and the user's own application ids.
// The applications' secrets and every token live in the keyring, never here.
inline constexpr char yandexApiHost[] = "yandexApiHost";
inline constexpr char yandexOAuthHost[] = "yandexOAuthHost";
inline constexpr char googleApiHost[] = "googleApiHost";
inline constexpr char googleOAuthHost[] = "googleOAuthHost";
inline constexpr char googleAuthHost[] = "googleAuthHost";
inline constexpr char bingApiHost[] = "bingApiHost";
inline constexpr char yandexClientId[] = "yandexClientId";
inline constexpr char googleClientId[] = "googleClientId";
// Schedules: the longest wait of a scheduled run for a running collection of its Site
// (seconds), and whether its end is told by a desktop notification (0 or 1).
inline constexpr char scheduleWait[] = "scheduleWait";
inline constexpr char scheduleNotify[] = "scheduleNotify";
// The position check: where positions come from ("portal", "yandex-api", "serpapi"),
// the region, location and language of the search, the Yandex Cloud folder and the
// search services' hosts (https only). The services' API keys live in the keyring.
inline constexpr char positionSource[] = "positionSource";
inline constexpr char searchRegion[] = "searchRegion";
inline constexpr char searchLocation[] = "searchLocation";
inline constexpr char searchLanguage[] = "searchLanguage";
inline constexpr char yandexFolderId[] = "yandexFolderId";
inline constexpr char yandexSearchHost[] = "yandexSearchHost";
inline constexpr char yandexOperationHost[] = "yandexOperationHost";
inline constexpr char serpapiHost[] = "serpapiHost";
} // namespace keys

// The longest wait a scheduled run may be given, in seconds: a day.
inline constexpr int kMaxScheduleWaitSeconds = 86400;

// The longest request time-out a setting can give, in seconds.
inline constexpr int kMaxHttpTimeoutSeconds = 600;

inline constexpr char kOrganisation[] = "Veltrun";
inline constexpr char kApplication[] = "QuorinWEB";

// The default text of a known key; empty for an unknown one.
QString DefaultSetting(const QString &key);
// True for the keys listed above.
bool IsKnownSetting(const QString &key);
QStringList KnownSettings();

// A string setting, or its default when missing.
QString ReadSetting(const QSettings &settings, const QString &key);
// A whole-number setting, or `fallback` when missing or not a whole number.
int ReadIntSetting(const QSettings &settings, const QString &key, int fallback);
// A whole-number setting, or the key's default when missing or not a whole number.
int ReadIntSetting(const QSettings &settings, const char *key);

// The longest pause between requests that the settings take, in ms: a day.
inline constexpr int kMaxCrawlDelayMs = 86400000;

// Requests in flight at once in a crawl under the standard link rules.
inline constexpr int kDefaultConnections = 4;
inline constexpr int kMaxConnections = 16;
// Threads reading the pages of a crawl under the standard rules: the most that the
// setting takes, and the most that its default (0) gives.
inline constexpr int kMaxReadThreads = 16;
inline constexpr int kDefaultMaxReadThreads = 8;

// The User-Agent header sent when the setting is missing.
inline constexpr char kDefaultUserAgent[] = "Mozilla/3.0 (compatible; Indy Library)";

// Hosts of the outside services (each may carry a port, "127.0.0.1:8080"), the
// request time-out (1 to kMaxHttpTimeoutSeconds), the crawl's limits, and how
// requests go out and how a crawl treats a site.
struct ServiceSettings {
    QString yandexHost;
    QString qipHost;
    QString yahooHost;
    QString barHost;
    QString productHost;
    int httpTimeoutSeconds = 30;
    // A crawl fetches at most this many pages (failed fetches included) and follows
    // links at most this many steps from the root address; 0: no limit.
    int maxPages = 0;
    int maxDepth = 0;
    QString caFile;              // CA certificates trusted besides the system's store
    bool standardLinkRules = false; // linkRules = "standard" (https Sites use them always)
    // Every request: the User-Agent header, and the proxy: empty for none, "env" for
    // the http_proxy, https_proxy and no_proxy variables, else a proxy address.
    QString userAgent = QString::fromLatin1(kDefaultUserAgent);
    QString proxy;
    // The crawl: the least pause in milliseconds between the end of one request to
    // the site and the start of the next, and whether the site's robots.txt is read
    // and obeyed (setting "robots" = 1; a crawl mode that is polite by default turns
    // it on here).
    int crawlDelayMs = 0;
    bool robots = false;
    // Requests to the Site in flight at once in a crawl under the standard link rules
    // (1 to kMaxConnections); a classic crawl asks one page at a time. The setting reads
    // as kDefaultConnections when missing; settings made in code without it ask one
    // page at a time.
    int connections = 1;
    // Threads that read the pages of a crawl under the standard rules, their links and
    // facts, while the fetching thread goes on (1 to kMaxReadThreads; 1 reads each
    // page on the fetching thread). The setting reads as the machine's cores, at most
    // kDefaultMaxReadThreads, when missing or 0; settings made in code without it read
    // on the fetching thread.
    int readThreads = 1;
    // A crawl under the standard rules reads the Site's own sitemaps (robots.txt's and
    // /sitemap.xml) for the audit. The setting reads as on when missing; settings made
    // in code without it read none.
    bool readSitemaps = false;
    // The webmaster consoles, reached over https only: the API hosts, the OAuth
    // token hosts, the host of Google's sign-in page, and the user's application ids.
    QString yandexApiHost;
    QString yandexOAuthHost;
    QString googleApiHost;
    QString googleOAuthHost;
    QString googleAuthHost;
    QString bingApiHost;
    QString yandexClientId;
    QString googleClientId;
    // The position check through a search API (positions/searchapi.h): the source's
    // name, the search's region (a Yandex region id), location and language, the
    // Yandex Cloud folder and the services' hosts.
    QString positionSource = QStringLiteral("portal");
    QString searchRegion;
    QString searchLocation;
    QString searchLanguage;
    QString yandexFolderId;
    QString yandexSearchHost;
    QString yandexOperationHost;
    QString serpapiHost;
};
ServiceSettings ReadServiceSettings(const QSettings &settings);
// A Site's own link rules, kept in the settings under its address (percent-encoded, as
// a key of its own): "classic" or "standard"; a Site without one follows linkRules.
QString SiteLinkRulesKey(const QString &siteText);
// `services` with the Site's own link rules, when it has them.
void ApplySiteLinkRules(const QSettings &settings, const QString &siteText, ServiceSettings &services);

// The User-Agent of a crawl: the setting, except that a crawl under the standard link
// rules sends the program's name, version and home page ("QuorinWEB/1.0
// (+http://productHost/)") in place of the classic default text.
QString CrawlUserAgent(const ServiceSettings &settings, bool standardRules);

// What readThreads 0 (its default) stands for: the machine's cores, at most
// kDefaultMaxReadThreads.
int DefaultReadThreads();

// What a collection reads of the settings dialog at the moment it needs it.
struct CollectorOptions {
    int depth = 50;              // position check: result pages of ten
    bool excludeSubdomains = false;
    QStringList exclusions;      // crawl: address fragments, one per line
};

} // namespace quorin
