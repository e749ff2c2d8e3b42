#include "classiccrawl.h"

#include "crawlmanners.h"
#include "crawlqueue.h"
#include "crawlshared.h"
#include "linkextraction.h"

#include "common/httpclient.h"
#include "common/runcontext.h"
#include "common/settings.h"
#include "store/crawljournal.h"
#include "store/database.h"
#include "store/store.h"

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <utility>

namespace quorin {

namespace {

// The rows of a classic crawl. They count as stored as soon as they are added (for the
// stored-page lookup and the row count) and reach the database with the answers and
// the crawl's journal of the same pages, as RowBatch writes them.
class RunRows : public RowBatch
{
public:
    RunRows(const Store &store, qint64 siteId, RunContext &ctx, CrawlJournal &journal)
        : RowBatch(store, siteId, ctx, journal)
        , m_day(store)
        , m_pages(store, siteId)
    {
    }

    // Takes the rows of today that a crawl which is taken up again stored before.
    void restore()
    {
        m_store.forEachTodayPageUrl(m_siteId, [&](const QString &url) {
            m_today.insert(StoredKey(url));
            ++m_count;
        });
    }

    // Whether a page with this address (cut as stored, letter case ignored) is stored
    // for the site today.
    bool contains(const QString &candidate) const { return containsKey(StoredKey(candidate)); }
    bool containsKey(std::uint64_t key) const { return m_today.contains(key); }
    // Counts the days the rows of this run began: the pages stored count anew each day.
    int day() const { return m_days; }

    void add(const QString &url, int link0, int link1, bool slowFetch)
    {
        m_pending.push_back({url.left(kStoredUrlLength), link0, link1});
        m_today.insert(StoredKey(m_pending.back().url));
        ++m_count;
        maybeWrite(slowFetch);
    }

    // If the database refuses a row, the rows before it are written one by one, as they
    // would have been without the transaction, and the error goes on to the caller.
    void write() override
    {
        const bool rows = !m_pending.empty();
        if (!rows && !answersOrJournalPending())
            return;
        bool began = false;
        try {
            m_store.transaction([&] {
                began = true;
                // Rows go many to a statement while none of them can start a new day.
                size_t i = 0;
                while (i < m_pending.size()) {
                    if (m_pending.size() - i >= size_t(PageWriter::kRowsAtOnce) && m_day.quiet()) {
                        m_pages.insertBatch(&m_pending[i]);
                        i += PageWriter::kRowsAtOnce;
                    } else {
                        insert(i++);
                    }
                }
                m_answers.writeInTransaction();
                m_journal.writeInTransaction();
            });
        } catch (const StoreError &) {
            // A transaction that could not even begin (the file locked by another
            // program past the busy time-out) is not tried again row by row.
            if (!began)
                throw;
            for (size_t i = 0; i < m_pending.size(); ++i)
                insert(i);
            m_answers.writeInTransaction();
            m_journal.writeInTransaction();
        }
        m_pending.clear();
        written(rows);
    }

    // The last rows are written, then the journal goes.
    void end() override
    {
        write();
        m_store.transaction([&] { m_journal.endInTransaction(); });
    }

private:
    void insert(size_t i)
    {
        const PageRow &row = m_pending[i];
        m_store.insertPage(m_siteId, row.url, row.link0, row.link1);
        if (m_day.lastRowStartsNewDay()) {
            ++m_days;
            // The day turned: the rows of the day before no longer count as stored
            // today; this row and those after it do.
            m_today.clear();
            for (size_t k = i; k < m_pending.size(); ++k)
                m_today.insert(StoredKey(m_pending[k].url));
            m_count = int(m_pending.size() - i);
        }
    }

    RowDay m_day;
    PageWriter m_pages;
    int m_days = 0;
    std::vector<PageRow> m_pending;
    FingerprintSet m_today;
};

// The page-only half of the link extraction of pages whose text came before, with the
// stored-page keys of the candidates: a site can serve one page under many addresses
// (every "#fragment" of a link is one), and reading a big page again costs far more
// than its fetch. A text is kept once it has come twice (a long one at once), up to a
// bounded size; the set of texts seen costs 8 bytes a page. The addresses of one page
// often stand one after another in the queue: a text that is the text of the call
// before is known by comparing the two (which costs less than its hash), and the
// reading of the call before serves again.
class RepeatedPages
{
public:
    struct Links {
        PageLinks links;
        std::vector<std::uint64_t> storedKeys; // of each candidate
        // The places of the candidates that no reading on day `openDay` (RunRows::day())
        // found stored or failed while not queued, in order. Such a candidate stays so
        // through the day (the stored and failed sets only grow, and neither is ever
        // queued), so a later reading that day counts it without looking it up.
        std::vector<std::uint32_t> open;
        int openDay = -1;

        // Counts the candidates and appends to `queue` those neither queued, stored nor
        // failed (`isSettled`, asked of a candidate not queued), as QueueLinks does
        // with the whole list, the stop flag of `ctx` included.
        LinkCounts queueLinks(CrawlQueue &queue, int day, const std::function<bool(size_t)> &isSettled,
                              const RunContext &ctx);
    };

    // Valid until the next call.
    Links &read(const QString &page, const QString &root, const QStringList &exclusions, const RunContext &ctx)
    {
        if (page != m_lastText) {
            m_lastText = page.size() <= kMaxBytes / 2 ? page : QString();
            m_lastKey = FingerprintSet::fingerprintOf(page);
            m_lastRead = false;
        }
        const std::uint64_t key = m_lastKey;
        if (const auto found = m_links.find(key); found != m_links.end())
            return found->second;
        if (!m_lastRead) {
            m_last.links = ReadPageLinks(page, root, exclusions, &ctx);
            m_last.storedKeys.clear();
            m_last.open.clear();
            m_last.openDay = -1;
            m_last.storedKeys.reserve(m_last.links.candidates.size());
            for (const auto &candidate : m_last.links.candidates)
                m_last.storedKeys.push_back(StoredKey(candidate.first));
            // A reading that a stop may have cut short does not serve again.
            m_lastRead = !ctx.stopRequested() && !m_lastText.isNull();
        }
        const bool cameBefore = !m_seen.insert(key);
        if ((cameBefore || page.size() >= kKeptAtOnce) && !ctx.stopRequested()) {
            const qsizetype bytes = m_last.links.chars * 2 + qsizetype(m_last.links.candidates.size()) * 60;
            if (m_bytes + bytes > kMaxBytes) {
                m_links.clear();
                m_bytes = 0;
            }
            if (bytes <= kMaxBytes) {
                m_bytes += bytes;
                m_lastRead = false;
                return m_links.emplace(key, std::move(m_last)).first->second;
            }
        }
        return m_last;
    }

private:
    static constexpr qsizetype kMaxBytes = 32 * 1024 * 1024;
    // A text at least this long is kept when it first comes: reading it again would
    // cost far more than keeping it.
    static constexpr qsizetype kKeptAtOnce = 32 * 1024;
    FingerprintSet m_seen;
    std::unordered_map<std::uint64_t, Links> m_links;
    qsizetype m_bytes = 0;
    Links m_last;
    QString m_lastText; // of the call before, unless it was too long to keep
    std::uint64_t m_lastKey = 0;
    bool m_lastRead = false; // whether m_last holds the whole reading of m_lastText
};

LinkCounts RepeatedPages::Links::queueLinks(CrawlQueue &queue, int day, const std::function<bool(size_t)> &isSettled,
                                            const RunContext &ctx)
{
    const auto &candidates = links.candidates;
    if (openDay != day) {
        open.resize(candidates.size());
        for (size_t i = 0; i < open.size(); ++i)
            open[i] = std::uint32_t(i);
        openDay = day;
    }
    LinkCounts counts;
    counts.external = links.external;
    if (ctx.stopRequested())
        return counts;
    // The candidates left out, each counted, stand before open[j] in a number of
    // open[j] - j.
    const size_t closed = candidates.size() - open.size();
    int internal = 0;
    size_t kept = 0;
    for (size_t j = 0; j < open.size(); ++j) {
        const std::uint32_t i = open[j];
        if (ctx.stopRequested()) {
            counts.internal = internal + int(i - j);
            kept = std::move(open.begin() + qsizetype(j), open.end(), open.begin() + qsizetype(kept)) - open.begin();
            open.resize(kept);
            return counts;
        }
        const auto &[candidate, fingerprint] = candidates[i];
        if (queue.contains(candidate, fingerprint)) {
            open[kept++] = i;
            continue;
        }
        ++internal;
        if (isSettled(i))
            continue;
        queue.append(candidate, fingerprint);
        open[kept++] = i;
    }
    open.resize(kept);
    counts.internal = internal + int(closed);
    return counts;
}

// A page as fetched, and whether the fetch took long (a real site rather than a local
// one), which decides how its row is written.
struct Fetched {
    QString url;
    HttpResult answer;
    bool slow = false;
};

Fetched Fetch(HttpClient &http, const QString &url)
{
    QElapsedTimer time;
    time.start();
    Fetched f;
    f.url = url;
    f.answer = http.get(url);
    f.slow = time.elapsed() >= 10;
    return f;
}

} // namespace

QString CrawlSiteClassic(const Store &store, HttpClient &http, RunContext &ctx, qint64 siteId, const QString &root,
                         int estimate, const ServiceSettings &settings, const QStringList &exclusions,
                         CrawlJournal &journal, const UnfinishedCrawl *unfinished, CrawlReport *report)
{
    Progress progress;
    progress.minimum = 0;
    progress.position = 0;
    progress.shown = true;

    CrawlManners manners(settings.robots, settings.crawlDelayMs);
    manners.start(http, ctx, root);

    // Pages of the site stored today, and pages whose fetch failed in this run: a link
    // to either is counted but not queued.
    RunRows rows(store, siteId, ctx, journal);
    AnswerLog &answers = rows.answers();
    FingerprintSet failed;
    qint64 settled = 0; // queue entries dealt with, for the journal
    qint64 fetches = 0;
    QString startRedirect;

    CrawlQueue queue;
    if (!unfinished) {
        queue.append(root); // the journal begins with it
        if (const HttpResult *robots = manners.robotsAnswer(); robots && robots->failure != HttpFailure::Stopped)
            answers.add(AnswerOf(manners.robotsUrl(), *robots, QString(), 0));
    } else {
        // The entries dealt with count as failed fetches (a page that was stored is
        // found by the stored-page lookup anyway); the others are the queue.
        rows.restore();
        settled = unfinished->settled;
        fetches = unfinished->requests;
        startRedirect = unfinished->startNote;
        ReadJournalQueue(store, siteId, [&](qint64 seq, JournalEntry &&entry) {
            if (seq < settled) {
                failed.insert(FingerprintSet::fingerprintOf(entry.url));
                return;
            }
            queue.restore(entry.url, entry.depth, entry.foundOn);
        });
        ctx.rowsStored(rows.count(), PagesGridTitle(rows.count()));
    }
    queue.setAppendWatcher([&](const QString &address, int depth) { journal.queued(address, queue.front(), depth); });
    const auto settle = [&] {
        queue.popFront();
        journal.settle(++settled, fetches);
    };

    WritesWhileWaiting writesWhileWaiting(http, rows);

    // The progress maximum counts the queue with the page under way.
    const auto maximumFor = [&](int stored) { return ProgressMaximum(stored, qint64(queue.size()) + 1, estimate); };
    // Through a run of failed fetches the status and the maximum follow the queue too,
    // once a second.
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    RepeatedPages repeated;

    while (!queue.isEmpty()) {
        if (ctx.stopRequested())
            break;
        // Limits against address traps: the queue holds its pages in breadth-first
        // order, so once its first page is too deep, so are all the others.
        if (settings.maxPages > 0 && fetches >= settings.maxPages)
            break;
        if (settings.maxDepth > 0 && queue.frontDepth() > settings.maxDepth)
            break;
        const QString page = queue.front();
        const int depth = queue.frontDepth();
        const QString pageFoundOn = queue.frontFoundOn();
        // An address that robots.txt disallows is not fetched: a link to it is counted
        // but not queued again.
        if (!manners.allows(page)) {
            // A robots.txt that could not be fetched keeps the whole site closed.
            if (const HttpResult *robots = manners.robotsAnswer();
                report && page == root && robots && robots->gotNoAnswer())
                report->startFailure = StartFailureNote(root, *robots);
            answers.add(DisallowedAnswer(page, pageFoundOn, depth));
            settle();
            failed.insert(FingerprintSet::fingerprintOf(page));
            continue;
        }
        if (manners.delayMs() > 0)
            rows.write(); // no row waits through the pause
        if (!manners.waitTurn(ctx))
            break;

        const Fetched fetched = Fetch(http, page);
        manners.requestEnded();
        ++fetches;
        writesWhileWaiting.rethrow();
        const HttpResult &answer = fetched.answer;
        if (answer.failure != HttpFailure::Stopped)
            answers.add(AnswerOf(page, answer, pageFoundOn, depth));
        if (report && page == root && answer.gotNoAnswer())
            report->startFailure = StartFailureNote(root, answer);
        if (page == root && answer.status >= 300 && answer.status < 400 && answer.failure != HttpFailure::Stopped) {
            startRedirect = answer.location;
            journal.setStartNote(startRedirect);
        }
        if (!answer.ok || answer.body.isEmpty()) {
            if (answer.failure == HttpFailure::Stopped)
                break; // abandoned at the stop: the page is fetched when the crawl goes on
            settle();
            failed.insert(FingerprintSet::fingerprintOf(page));
            // An error answer read to its end leaves the connection fit for the next
            // request; anything else leaves it in doubt.
            if (!answer.ok && answer.failure != HttpFailure::Answer)
                http.disconnect();
            if (answer.failure == HttpFailure::TooLarge) {
                ctx.status(OversizedPageStatus(page));
                sinceProgress.restart();
            } else if (sinceProgress.elapsed() >= 1000 && !queue.isEmpty() && !ctx.stopRequested()) {
                const int stored = rows.count();
                progress.maximum = qMax(maximumFor(stored), progress.position);
                ctx.status(PageStatus(queue.front(), stored, progress.maximum));
                ctx.progress(progress);
                sinceProgress.restart();
            }
            continue;
        }

        const int stored = rows.count();
        const int maximum = maximumFor(stored);
        progress.maximum = maximum;
        progress.position = qMin(progress.position + 1, maximum);
        ctx.status(PageStatus(page, stored, maximum));
        ctx.progress(progress);
        sinceProgress.restart();

        const qint64 journalled = settled + queue.size();
        RepeatedPages::Links &links = repeated.read(answer.body, root, exclusions, ctx);
        const LinkCounts counts = links.queueLinks(
            queue, rows.day(),
            [&](size_t i) {
            return failed.contains(links.links.candidates[i].second) || rows.containsKey(links.storedKeys[i]);
            },
            ctx);
        // A page whose reading a stop may have cut short is stored as it was read; when
        // the crawl goes on, that row goes and the page is read again.
        if (ctx.stopRequested())
            journal.cutShort(page, journalled);
        else
            settle();
        rows.add(page, counts.internal, counts.external, fetched.slow);
    }
    // A crawl that was stopped keeps its journal, to be taken up again.
    if (ctx.stopRequested())
        rows.write();
    else
        rows.end();

    progress.position = progress.maximum;
    ctx.progress(progress);
    if (!startRedirect.isEmpty())
        return StartRedirectNote(root, startRedirect) + u'\n' + CrawlFinishedMessage();
    return CrawlFinishedMessage();
}

} // namespace quorin
