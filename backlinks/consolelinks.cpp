/*
 * Reads a Site's external links or its SQI history from a search engine's console and stores them.
 * Both collectors take the same path: find the Site in the database, claim the run, find the Site
 * in the account, read all answers into memory, check for a stop, then write in one transaction. A
 * ConsoleFault while reading therefore leaves the stored rows as they were, and becomes the
 * message and flags of the result. Other exceptions are not caught here and reach the caller.
 */
#include "consolelinks.h"

#include "webmasterimport.h"

#include "common/httpclient.h"
#include "common/runcontext.h"
#include "common/settings.h"
#include "store/claims.h"
#include "store/console.h"
#include "store/store.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>

namespace quorin {

using namespace Qt::StringLiterals;

namespace {

// Encodes ":", "/", "&" and "?" as well, so that an id or a page address stays one path segment or
// one query value: "https:a.ru:443" becomes "https%3Aa.ru%3A443". The result is plain ASCII, so
// Latin-1 loses nothing.
QString Encoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Empty for a missing or unreadable day. A link is kept without its day, while an SQI point
// without one is dropped.
QString DayText(const QJsonValue &value)
{
    const QDate day = ConsoleDay(value.toString());
    return day.isValid() ? day.toString(Qt::ISODate) : QString();
}

void EndStatus(RunContext &ctx)
{
    ctx.status(QString());
    Progress hidden;
    ctx.progress(hidden);
}

// GET …/links/external/samples?offset=N&limit=100 → {"count": N, "links": [{"source_url",
// "destination_url", "discovery_date", "source_last_access_date"}]}.
QList<BacklinkPage> YandexLinks(ConsoleApi &api, RunContext &ctx, const ConsoleSite &site)
{
    constexpr int kLimit = 100;
    const QString path = u"/v4/user/"_s + site.userId + u"/hosts/"_s + Encoded(site.id) + u"/links/external/samples"_s;
    QList<BacklinkPage> pages;
    ConsoleApi::PageLoopGuard loop(api);
    Progress progress;
    progress.shown = true;
    // The offset moves by the limit, not by the links received. With a count of 250 the offsets
    // are 0, 100 and 200, and the 50 links of the third page reach the count and end the loop. A
    // missing count reads as 0 and ends it after the first page; an empty page ends it whatever
    // the count says.
    for (int offset = 0, page = 1;; offset += kLimit, ++page) {
        ctx.status(u" "_s + api.title() + u": внешние ссылки, страница "_s + QString::number(page) + u"..."_s);
        const QJsonObject answer =
            api.get(path + u"?offset="_s + QString::number(offset) + u"&limit="_s + QString::number(kLimit)).toObject();
        const QJsonArray links = answer.value(u"links"_s).toArray();
        const qint64 count = qint64(answer.value(u"count"_s).toDouble());
        if (links.isEmpty())
            break;
        loop.seen(links, page);
        for (const QJsonValue &l : links) {
            const QJsonObject link = l.toObject();
            const QString source = link.value(u"source_url"_s).toString();
            if (!source.isEmpty())
                pages << BacklinkPage{source, link.value(u"destination_url"_s).toString(),
                                      DayText(link.value(u"discovery_date"_s))};
        }
        // The count may be larger than an int holds, or smaller than the links received; both
        // values are capped so that the position never passes the maximum.
        progress.maximum = int(qMin<qint64>(count, INT_MAX));
        progress.position = int(qMin<qint64>(offset + links.size(), progress.maximum));
        ctx.progress(progress);
        if (offset + links.size() >= count)
            break;
    }
    return pages;
}

// GET GetLinkCounts?siteUrl=&page=N → {"d": {"Links": [{"Url", "Count"}], "TotalPages"}};
// GET GetUrlLinks?siteUrl=&link=&page=N → {"d": {"Details": [{"Url", "AnchorText"}],
// "TotalPages"}}. Pages count from 0.
QList<BacklinkPage> BingLinks(ConsoleApi &api, RunContext &ctx, const ConsoleSite &site)
{
    const QString prefix = u"/webmaster/api.svc/json/"_s;
    // Two passes: first the Site's pages that have links, then the links to each of these pages.
    // The second pass makes at least one request for each target, so its length grows with the
    // number of linked pages.
    QStringList targets;
    {
        ConsoleApi::PageLoopGuard loop(api);
        for (int page = 0;; ++page) {
            ctx.status(u" "_s + api.title() + u": страницы сайта со ссылками, страница "_s + QString::number(page + 1)
                       + u"..."_s);
            const QJsonObject answer = api.get(prefix + u"GetLinkCounts?siteUrl="_s + Encoded(site.id) + u"&page="_s
                                               + QString::number(page))
                                           .toObject();
            const QJsonArray links = answer.value(u"Links"_s).toArray();
            if (links.isEmpty())
                break;
            loop.seen(links, page + 1);
            for (const QJsonValue &l : links)
                if (const QString url = l.toObject().value(u"Url"_s).toString(); !url.isEmpty())
                    targets << url;
            // Pages count from 0 but TotalPages is a number of pages: with 3, the loop ends after
            // page 2, as 2 + 1 reaches 3. A missing total reads as 0 and ends it after the first
            // page.
            if (page + 1 >= answer.value(u"TotalPages"_s).toInt())
                break;
        }
    }
    QList<BacklinkPage> pages;
    Progress progress;
    progress.shown = true;
    progress.maximum = int(targets.size());
    for (qsizetype i = 0; i < targets.size(); ++i) {
        // Counts the targets already finished: for three targets it goes 0, 1, 2.
        progress.position = int(i);
        ctx.progress(progress);
        ConsoleApi::PageLoopGuard loop(api);
        for (int page = 0;; ++page) {
            ctx.status(u" "_s + api.title() + u": ссылки на страницу "_s + QString::number(i + 1) + u" из "_s
                       + QString::number(targets.size()) + u"..."_s);
            const QJsonObject answer = api.get(prefix + u"GetUrlLinks?siteUrl="_s + Encoded(site.id) + u"&link="_s
                                               + Encoded(targets[i]) + u"&page="_s + QString::number(page))
                                           .toObject();
            const QJsonArray details = answer.value(u"Details"_s).toArray();
            if (details.isEmpty())
                break;
            loop.seen(details, page + 1);
            for (const QJsonValue &d : details)
                if (const QString source = d.toObject().value(u"Url"_s).toString(); !source.isEmpty())
                    pages << BacklinkPage{source, targets[i], QString()};
            if (page + 1 >= answer.value(u"TotalPages"_s).toInt())
                break;
        }
    }
    return pages;
}

} // namespace

QStringList ConsoleLinkDomains(const QStringList &sources, const QString &siteText)
{
    // Just the host of each source goes to the list, so pages that differ only in scheme, port or
    // path give it the same domain.
    WebmasterDomainList list(siteText);
    for (const QString &source : sources)
        list.addDomain(QUrl(source.trimmed()).host().toLower());
    return list.domains();
}

ConsoleCollection CollectConsoleLinks(const Store &store, HttpClient &http, RunContext &ctx, const QString &siteText,
                                      const ServiceSettings &services, ConsoleSource source,
                                      const ConsoleCredentials &credentials, const ConsoleOptions &options)
{
    ConsoleCollection out;
    if (source == ConsoleSource::Google) {
        out.message = u"В Google Search Console нет интерфейса для внешних ссылок: выгрузите отчёт «Ссылки» "
                      "(файл .zip) и загрузите его как файл WebMaster."_s;
        return out;
    }
    const std::optional<qint64> siteId = store.siteId(siteText);
    if (!siteId) {
        out.message = u"Сайт "_s + siteText + u" не найден в базе данных."_s;
        return out;
    }
    const RunClaim claim(store, RunKind::Console, *siteId, siteText);
    // The second claim is needed because this run also rewrites today's Webmaster rows, which a
    // WebMaster import writes too. Both are held until the function returns.
    const RunClaim webmaster(store, RunKind::WebmasterImport, *siteId, siteText);
    const StopAbandonsRequests tie(http, ctx);
    ConsoleApi api(http, ctx, source, services, credentials, options);
    try {
        ctx.status(u" "_s + api.title() + u": поиск сайта в аккаунте..."_s);
        const ConsoleSite site = api.findSite(siteText);
        // Google has returned above; whatever is not Yandex is read as Bing.
        const QList<BacklinkPage> pages = source == ConsoleSource::Yandex ? YandexLinks(api, ctx, site)
                                                                          : BingLinks(api, ctx, site);
        // The last point at which a stop still leaves the stored rows untouched.
        api.checkStop();
        QStringList domains;
        // The order matters. The pages of this console are replaced first, then the domains are
        // built from the sources stored today for the Site, not from `pages` alone, and last the
        // day's Webmaster rows are deleted and written anew, so a second run on the same day does
        // not double them. One transaction keeps pages and domains in step if a write fails.
        store.transaction([&] {
            ReplaceTodayBacklinkPages(store, *siteId, ConsoleSourceName(source), pages);
            domains = ConsoleLinkDomains(TodayBacklinkSources(store, *siteId), siteText);
            store.deleteToday(Collection::Webmaster, *siteId);
            for (const QString &domain : domains)
                store.insertWebmaster(*siteId, domain);
        });
        ctx.rowsStored(int(domains.size()), QString());
        out.ok = true;
        out.items = int(pages.size());
        out.rows = int(pages.size());
        out.domains = int(domains.size());
        out.message = u"Внешние ссылки из "_s + api.title() + u" для сайта "_s + siteText + u": страниц "_s
                      + QString::number(out.items) + u", сайтов за сегодня: "_s + QString::number(out.domains) + u'.';
    } catch (const ConsoleFault &fault) {
        out.stopped = fault.stopped;
        out.signInAgain = fault.signInAgain;
        out.message = fault.message() + u" Внешние ссылки не сохранены."_s;
    }
    // Reached after success and after a ConsoleFault alike; the early returns above come before a
    // status is set.
    EndStatus(ctx);
    return out;
}

ConsoleCollection CollectConsoleSqi(const Store &store, HttpClient &http, RunContext &ctx, const QString &siteText,
                                    const ServiceSettings &services, const ConsoleCredentials &credentials,
                                    const ConsoleOptions &options)
{
    ConsoleCollection out;
    const std::optional<qint64> siteId = store.siteId(siteText);
    if (!siteId) {
        out.message = u"Сайт "_s + siteText + u" не найден в базе данных."_s;
        return out;
    }
    // One claim is enough here, as the Webmaster rows are not touched.
    const RunClaim claim(store, RunKind::Console, *siteId, siteText);
    const StopAbandonsRequests tie(http, ctx);
    ConsoleApi api(http, ctx, ConsoleSource::Yandex, services, credentials, options);
    try {
        ctx.status(u" "_s + api.title() + u": поиск сайта в аккаунте..."_s);
        const ConsoleSite site = api.findSite(siteText);
        // The default start is a year before the end in use, not before today: an end given alone
        // moves the whole range.
        const QDate to = options.to.isValid() ? options.to : QDate::currentDate();
        const QDate from = options.from.isValid() ? options.from : to.addYears(-1);
        ctx.status(u" "_s + api.title() + u": ИКС..."_s);
        // GET …/sqi-history?date_from&date_to → {"points": [{"date", "value"}]}.
        const QJsonArray points = api.get(u"/v4/user/"_s + site.userId + u"/hosts/"_s + Encoded(site.id)
                                          + u"/sqi-history?date_from="_s + from.toString(Qt::ISODate) + u"&date_to="_s
                                          + to.toString(Qt::ISODate))
                                      .toObject()
                                      .value(u"points"_s)
                                      .toArray();
        QList<SqiPoint> stored;
        for (const QJsonValue &p : points) {
            const QJsonObject point = p.toObject();
            const QString day = DayText(point.value(u"date"_s));
            const std::optional<double> value = ConsoleNumber(point.value(u"value"_s));
            // A point needs both a readable day and a number. The fraction is cut, not rounded:
            // 120.7 is stored as 120.
            if (!day.isEmpty() && value)
                stored << SqiPoint{day, qint64(*value)};
        }
        // ISO days sort as text in date order, so last() in the message below is the newest point.
        std::sort(stored.begin(), stored.end(), [](const SqiPoint &a, const SqiPoint &b) { return a.day < b.day; });
        api.checkStop();
        store.transaction([&] { StoreSqiPoints(store, *siteId, stored); });
        out.ok = true;
        out.items = int(stored.size());
        out.rows = out.items;
        out.message = u"ИКС сайта "_s + siteText + u" из "_s + api.title() + u": "_s
                      + (stored.isEmpty()
                             ? u"нет данных"_s
                             : QString::number(stored.last().value) + u" на "_s + IsoToDateText(stored.last().day))
                      + u", точек: "_s + QString::number(out.items) + u'.';
    } catch (const ConsoleFault &fault) {
        out.stopped = fault.stopped;
        out.signInAgain = fault.signInAgain;
        out.message = fault.message() + u" ИКС не сохранён."_s;
    }
    EndStatus(ctx);
    return out;
}

} // namespace quorin
