#include "schedulekinds.h"

#include "backlinks/linksearch.h"
#include "crawl/sitecrawler.h"
#include "positions/positions.h"
#include "store/store.h"
#include "store/views.h"

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

// "WHAT: N", N the Site's rows of today in `table`.
QString TodaysRows(const KindJob &job, Collection table, const QString &what)
{
    const std::optional<qint64> web = job.store.siteId(job.site);
    return web ? what + u": "_s + QString::number(ViewRowCount(job.store, table, *web, job.store.today())) : QString();
}

KindResult RunCrawl(const KindJob &job)
{
    CrawlReport report;
    KindResult r;
    r.message = CrawlSite(job.store, job.http, job.ctx, job.site, job.services, {}, CrawlStart::New, &report);
    // A crawl that could not fetch its start page got nothing.
    if (!report.startFailure.isEmpty()) {
        r.ok = false;
        r.message = report.startFailure;
    } else {
        r.collected = TodaysRows(job, Collection::Pages, u"страниц"_s);
    }
    return r;
}

KindResult RunPositions(const KindJob &job)
{
    KindResult r;
    r.message = CheckPositions(job.store, job.http, job.ctx, job.site, job.services, job.depth);
    if (const std::optional<qint64> web = job.store.siteId(job.site))
        r.collected = u"запросов: "_s + QString::number(LoadPhrases(job.store, *web).size());
    return r;
}

KindResult RunBacklinks(const KindJob &job)
{
    KindResult r;
    r.message = SearchLinks(job.store, job.http, job.ctx, job.site, job.services);
    r.collected = TodaysRows(job, Collection::Links, u"доменов"_s);
    return r;
}

} // namespace

const QList<ScheduleKind> &ScheduleKinds()
{
    // The consoles (their collections and sign-in) and the audit report plug in here:
    // a `run` function, and for a console a `refusal` that names a missing sign-in.
    static const QList<ScheduleKind> kinds = {
        {u"crawl"_s, u"Сканирование сайта"_s, RunCrawl, {}},
        {u"positions"_s, u"Проверка позиций"_s, RunPositions, {}},
        {u"backlinks"_s, u"Поиск внешних ссылок"_s, RunBacklinks, {}},
        {u"console:yandex"_s, u"Яндекс.Вебмастер"_s, {}, {}},
        {u"console:google"_s, u"Google Search Console"_s, {}, {}},
        {u"console:bing"_s, u"Bing Webmaster Tools"_s, {}, {}},
        {u"audit-report"_s, u"Отчёт аудита"_s, {}, {}},
    };
    return kinds;
}

QStringList ScheduleKindNames()
{
    QStringList names;
    for (const ScheduleKind &k : ScheduleKinds())
        names << k.name;
    return names;
}

const ScheduleKind *FindScheduleKind(const QString &name)
{
    for (const ScheduleKind &k : ScheduleKinds())
        if (k.name == name)
            return &k;
    return nullptr;
}

QString KindNotAvailableMessage(const QString &name)
{
    return u"Сбор "_s + name + u" по расписанию пока недоступен."_s;
}

QString KindsRefusal(const Store &store, const QString &site, const QStringList &kinds)
{
    if (kinds.isEmpty())
        return u"Не указано, что собирать: "_s + ScheduleKindNames().join(u", "_s) + u'.';
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        const ScheduleKind *kind = FindScheduleKind(kinds[i]);
        if (!kind)
            return u"Неизвестный вид сбора \""_s + kinds[i] + u"\" (известны: "_s + ScheduleKindNames().join(u", "_s)
                   + u")."_s;
        if (kinds.indexOf(kinds[i]) != i)
            return u"Вид сбора "_s + kinds[i] + u" указан дважды."_s;
        if (!kind->run)
            return KindNotAvailableMessage(kind->name);
        if (kind->refusal)
            if (const QString refusal = kind->refusal(store, site); !refusal.isEmpty())
                return refusal;
    }
    return {};
}

QString ScheduleRefusal(const Store &store, const QString &site, const QStringList &kinds)
{
    if (!store.siteId(site))
        return u"Сайт "_s + site + u" не найден в базе данных."_s;
    // As the start button: a collection needs a Site address of 12 characters or more.
    if (site.size() < 12)
        return u"Не указан URL сайта для обработки!"_s;
    return KindsRefusal(store, site, kinds);
}

} // namespace quorin
