/*
 * Starts a crawl of one Site and hands it to one of two engines, and answers beforehand whether
 * today's crawl can be taken up again or would be replaced. CrawlSite looks up the Site, takes the
 * claim, settles the link rules and exclusions, opens the journal in a transaction and only then
 * makes requests. The helpers share its lookup of the unfinished crawl, so the caller's question
 * and the crawl itself rest on the same test.
 */
#include "sitecrawler.h"

#include "classiccrawl.h"
#include "estimate.h"
#include "standardcrawl.h"
#include "urlresolve.h"

#include "common/httpclient.h"
#include "common/runcontext.h"
#include "common/settings.h"
#include "common/siteaddress.h"
#include "store/answers.h"
#include "store/claims.h"
#include "store/crawljournal.h"
#include "store/store.h"

#include <optional>

namespace quorin {

bool UsesStandardLinkRules(const QString &siteText, const ServiceSettings &settings)
{
    return IsSecureSiteAddress(siteText) || settings.standardLinkRules;
}

QString ResumeCrawlQuestion(const QString &siteText)
{
    return u"Сегодняшнее сканирование сайта "_qs + siteText
           + u" не было завершено. Продолжить его с места остановки? («Нет» — начать сканирование заново.)"_qs;
}

QString NothingToResumeMessage(const QString &siteText)
{
    return u"Незавершённого сегодняшнего сканирования сайта "_qs + siteText + u" нет: продолжать нечего."_qs;
}

bool HasUnfinishedCrawl(const Store &store, const QString &siteText)
{
    const std::optional<qint64> siteId = store.siteId(siteText);
    // The id is tested first: a Site that is not stored has no unfinished crawl, and the empty id
    // is never dereferenced.
    return siteId && FindUnfinishedCrawl(store, *siteId).has_value();
}

QString FinishedCrawlDate(const Store &store, const QString &siteText)
{
    const std::optional<qint64> siteId = store.siteId(siteText);
    // An unfinished crawl gives no date even if it has stored pages: it can be resumed, so it does
    // not count as finished.
    if (!siteId || FindUnfinishedCrawl(store, *siteId))
        return {};
    const QString today = store.today();
    return store.collectionDates(Collection::Pages, *siteId).contains(today) ? today : QString();
}

QString CrawlSite(const Store &store, HttpClient &http, RunContext &ctx, const QString &siteText,
                  const ServiceSettings &settings, const QStringList &exclusions, CrawlStart start, CrawlReport *report,
                  StandardCrawlWindow *window)
{
    if (!store.hasSites())
        return {};
    const std::optional<qint64> siteId = store.siteId(siteText);
    if (!siteId)
        return {};
    // Taken before the journal is looked up and held until the function returns, so the claim
    // spans the whole crawl.
    const RunClaim claim(store, RunKind::Crawl, *siteId, siteText);

    // A crawl taken up again goes on under the rules and exclusions it began with.
    std::optional<UnfinishedCrawl> unfinished;
    if (start == CrawlStart::Resume) {
        unfinished = FindUnfinishedCrawl(store, *siteId);
        if (!unfinished)
            return NothingToResumeMessage(siteText);
    }
    // An http Site begun under the standard rules keeps them on resuming, even if the setting has
    // since been changed to classic.
    const bool standard = unfinished ? unfinished->standardRules : UsesStandardLinkRules(siteText, settings);
    // A reference, like takenUp below: `unfinished` must stay set and unchanged until the engine
    // returns.
    const QStringList &fragments = unfinished ? unfinished->exclusions : exclusions;

    Progress progress;
    progress.minimum = 0;
    progress.position = 0;
    progress.shown = true;
    ctx.progress(progress);

    // Today's rows go in the transaction that writes the new crawl's journal with its
    // start page queued: a crawl cut short at any moment after it can be taken up.
    const QString root = RootAddress(siteText);
    std::optional<CrawlJournal> journal;
    store.transaction([&] {
        // Resuming returns before the deletions, so the rows and answers already stored stay.
        if (unfinished) {
            journal.emplace(CrawlJournal::resume(store, *siteId, *unfinished));
            return;
        }
        store.deleteToday(Collection::Pages, *siteId);
        DeleteTodayAnswers(store, *siteId);
        journal.emplace(
            CrawlJournal::begin(store, *siteId, standard, fragments, standard ? StandardStartAddress(root) : root));
    });
    // Today's rows are gone now, so the count shown goes back to zero; a resumed crawl still has
    // its rows.
    if (!unfinished)
        ctx.rowsStored(0, PagesGridTitle(0));

    ctx.status(u" Сканирование сайта: "_qs + root + u"..."_qs);
    // A stop abandons every request of the crawl, the estimate and robots.txt included.
    const StopAbandonsRequests stopAbandons(http, ctx);
    const int estimate = EstimatePageCount(http, settings.yandexHost, HostText(root));
    // Null tells the engine that the crawl is new.
    const UnfinishedCrawl *takenUp = unfinished ? &*unfinished : nullptr;
    if (standard)
        return CrawlSiteStandard(store, http, ctx, *siteId, root, estimate, settings, fragments, *journal, takenUp,
                                 report, window);
    return CrawlSiteClassic(store, http, ctx, *siteId, root, estimate, settings, fragments, *journal, takenUp, report);
}

} // namespace quorin
