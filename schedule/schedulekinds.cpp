#include "schedulekinds.h"

#include "backlinks/linksearch.h"
#include "crawl/sitecrawler.h"
#include "positions/positions.h"
#include "store/store.h"

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

KindResult RunCrawl(const KindJob &job)
{
    CrawlReport report;
    KindResult r;
    r.message = CrawlSite(job.store, job.http, job.ctx, job.site, job.services, {}, CrawlStart::New, &report);
    // A crawl that could not fetch its start page got nothing.
    if (!report.startFailure.isEmpty()) {
        r.ok = false;
        r.message = report.startFailure;
    }
    return r;
}

KindResult RunPositions(const KindJob &job)
{
    return {CheckPositions(job.store, job.http, job.ctx, job.site, job.services, job.depth), true, std::nullopt};
}

KindResult RunBacklinks(const KindJob &job)
{
    return {SearchLinks(job.store, job.http, job.ctx, job.site, job.services), true, std::nullopt};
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
