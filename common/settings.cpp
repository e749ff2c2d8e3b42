#include "settings.h"

#include <QSettings>
#include <QUrl>
#include <QThread>

#include <algorithm>
#include <array>
#include <utility>

namespace quorin {
namespace {

constexpr std::array<std::pair<const char *, const char *>, 45> kDefaults = {{
    {keys::windowState, "0"},
    {keys::width, "740"},
    {keys::height, "550"},
    {keys::tops, "50"},
    {keys::explink, "0"},
    {keys::yandexHost, "yandex.ru"},
    {keys::qipHost, "search.qip.ru"},
    {keys::yahooHost, "search.yahoo.com"},
    {keys::barHost, "bar-navig.yandex.ru"},
    {keys::productHost, "quorinweb.example.org"},
    {keys::httpTimeout, "30"},
    {keys::robots, "0"},
    {keys::crawlDelay, "0"},
    {keys::userAgent, kDefaultUserAgent},
    {keys::proxy, ""},
    {keys::maxPages, "0"},
    {keys::maxDepth, "0"},
    {keys::caFile, ""},
    {keys::linkRules, "classic"},
    {keys::connections, "4"},
    {keys::readThreads, "0"},
    {keys::sitemaps, "1"},
    {keys::titleMax, "70"},
    {keys::descriptionMax, "160"},
    {keys::slowMs, "1000"},
    {keys::deepPages, "5"},
    {keys::lowWords, "100"},
    {keys::yandexApiHost, "api.webmaster.yandex.net"},
    {keys::yandexOAuthHost, "oauth.yandex.ru"},
    {keys::googleApiHost, "www.googleapis.com"},
    {keys::googleOAuthHost, "oauth2.googleapis.com"},
    {keys::googleAuthHost, "accounts.google.com"},
    {keys::bingApiHost, "ssl.bing.com"},
    {keys::yandexClientId, ""},
    {keys::googleClientId, ""},
    {keys::scheduleWait, "3600"},
    {keys::scheduleNotify, "1"},
    {keys::positionSource, "portal"},
    {keys::searchRegion, "213"},
    {keys::searchLocation, ""},
    {keys::searchLanguage, "ru"},
    {keys::yandexFolderId, ""},
    {keys::yandexSearchHost, "searchapi.api.cloud.yandex.net"},
    {keys::yandexOperationHost, "operation.api.cloud.yandex.net"},
    {keys::serpapiHost, "serpapi.com"},
}};

} // namespace

QString DefaultSetting(const QString &key)
{
    for (const auto &[name, value] : kDefaults)
        if (key == QLatin1String(name))
            return QString::fromLatin1(value);
    return {};
}

bool IsKnownSetting(const QString &key)
{
    for (const auto &entry : kDefaults)
        if (key == QLatin1String(entry.first))
            return true;
    return false;
}

QStringList KnownSettings()
{
    QStringList names;
    for (const auto &entry : kDefaults)
        names << QString::fromLatin1(entry.first);
    return names;
}

QString ReadSetting(const QSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    return value.isValid() ? value.toString() : DefaultSetting(key);
}

int ReadIntSetting(const QSettings &settings, const QString &key, int fallback)
{
    bool ok = false;
    const int value = settings.value(key).toString().trimmed().toInt(&ok);
    return ok ? value : fallback;
}

int ReadIntSetting(const QSettings &settings, const char *key)
{
    const QString name = QLatin1String(key);
    return ReadIntSetting(settings, name, DefaultSetting(name).toInt());
}

int DefaultReadThreads()
{
    return std::clamp(QThread::idealThreadCount(), 1, kDefaultMaxReadThreads);
}

ServiceSettings ReadServiceSettings(const QSettings &settings)
{
    ServiceSettings s;
    s.yandexHost = ReadSetting(settings, QLatin1String(keys::yandexHost));
    s.qipHost = ReadSetting(settings, QLatin1String(keys::qipHost));
    s.yahooHost = ReadSetting(settings, QLatin1String(keys::yahooHost));
    s.barHost = ReadSetting(settings, QLatin1String(keys::barHost));
    s.productHost = ReadSetting(settings, QLatin1String(keys::productHost));
    s.httpTimeoutSeconds = ReadIntSetting(settings, QLatin1String(keys::httpTimeout), 30);
    if (s.httpTimeoutSeconds <= 0)
        s.httpTimeoutSeconds = 30;
    s.userAgent = ReadSetting(settings, QLatin1String(keys::userAgent));
    s.proxy = ReadSetting(settings, QLatin1String(keys::proxy)).trimmed();
    s.crawlDelayMs = std::clamp(ReadIntSetting(settings, QLatin1String(keys::crawlDelay), 0), 0, kMaxCrawlDelayMs);
    s.robots = ReadIntSetting(settings, QLatin1String(keys::robots), 0) == 1;
    s.httpTimeoutSeconds = qMin(s.httpTimeoutSeconds, kMaxHttpTimeoutSeconds);
    s.maxPages = qMax(0, ReadIntSetting(settings, QLatin1String(keys::maxPages), 0));
    s.maxDepth = qMax(0, ReadIntSetting(settings, QLatin1String(keys::maxDepth), 0));
    s.caFile = ReadSetting(settings, QLatin1String(keys::caFile));
    s.connections = std::clamp(ReadIntSetting(settings, QLatin1String(keys::connections), kDefaultConnections), 1,
                               kMaxConnections);
    s.readThreads = ReadIntSetting(settings, QLatin1String(keys::readThreads), 0);
    s.readThreads = s.readThreads > 0 ? qMin(s.readThreads, kMaxReadThreads) : DefaultReadThreads();
    s.standardLinkRules = ReadSetting(settings, QLatin1String(keys::linkRules)).trimmed() == QLatin1String("standard");
    s.readSitemaps = ReadIntSetting(settings, QLatin1String(keys::sitemaps), 1) != 0;
    s.yandexApiHost = ReadSetting(settings, QLatin1String(keys::yandexApiHost)).trimmed();
    s.yandexOAuthHost = ReadSetting(settings, QLatin1String(keys::yandexOAuthHost)).trimmed();
    s.googleApiHost = ReadSetting(settings, QLatin1String(keys::googleApiHost)).trimmed();
    s.googleOAuthHost = ReadSetting(settings, QLatin1String(keys::googleOAuthHost)).trimmed();
    s.googleAuthHost = ReadSetting(settings, QLatin1String(keys::googleAuthHost)).trimmed();
    s.bingApiHost = ReadSetting(settings, QLatin1String(keys::bingApiHost)).trimmed();
    s.yandexClientId = ReadSetting(settings, QLatin1String(keys::yandexClientId)).trimmed();
    s.googleClientId = ReadSetting(settings, QLatin1String(keys::googleClientId)).trimmed();
    s.positionSource = ReadSetting(settings, QLatin1String(keys::positionSource)).trimmed();
    s.searchRegion = ReadSetting(settings, QLatin1String(keys::searchRegion)).trimmed();
    s.searchLocation = ReadSetting(settings, QLatin1String(keys::searchLocation)).trimmed();
    s.searchLanguage = ReadSetting(settings, QLatin1String(keys::searchLanguage)).trimmed();
    s.yandexFolderId = ReadSetting(settings, QLatin1String(keys::yandexFolderId)).trimmed();
    s.yandexSearchHost = ReadSetting(settings, QLatin1String(keys::yandexSearchHost)).trimmed();
    s.yandexOperationHost = ReadSetting(settings, QLatin1String(keys::yandexOperationHost)).trimmed();
    s.serpapiHost = ReadSetting(settings, QLatin1String(keys::serpapiHost)).trimmed();
    return s;
}

QString CrawlUserAgent(const ServiceSettings &settings, bool standardRules)
{
    if (!standardRules || settings.userAgent != QLatin1String(kDefaultUserAgent))
        return settings.userAgent;
    const QStringList version = QStringLiteral(QUORIN_VERSION).split(u'.');
    return QStringLiteral("QuorinWEB/") + version.value(0) + u'.' + version.value(1, QStringLiteral("0"))
           + QStringLiteral(" (+http://") + settings.productHost + QStringLiteral("/)");
}

QString SiteLinkRulesKey(const QString &siteText)
{
    return QStringLiteral("SiteLinkRules/") + QString::fromLatin1(QUrl::toPercentEncoding(siteText));
}

void ApplySiteLinkRules(const QSettings &settings, const QString &siteText, ServiceSettings &services)
{
    const QString own = settings.value(SiteLinkRulesKey(siteText)).toString();
    if (own == QLatin1String("standard") || own == QLatin1String("classic"))
        services.standardLinkRules = own == QLatin1String("standard");
}

} // namespace quorin
