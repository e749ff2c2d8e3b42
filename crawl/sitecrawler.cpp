#include "sitecrawler.h"

#include "crawlmanners.h"

#include "crawlqueue.h"
#include "linkextraction.h"
#include "standardcrawl.h"

#include "common/curlhttpclient.h"
#include "common/httpclient.h"
#include "common/runcontext.h"
#include "common/settings.h"
#include "common/siteaddress.h"
#include "common/textutil.h"
#include "store/answers.h"
#include "store/claims.h"
#include "store/crawljournal.h"
#include "store/database.h"
#include "store/store.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTime>

#include <algorithm>
#include <climits>
#include <exception>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>

namespace quorin {

namespace {

// Longest address that a pages row holds; longer addresses are stored cut.
constexpr qsizetype kStoredUrlLength = 255;

// A whole decimal number: leading spaces, an optional sign, digits and nothing else,
// within the range of int.
std::optional<qint64> ReadWholeNumber(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t ch = text[i].unicode();
        if (ch < u'0' || ch > u'9')
            return std::nullopt;
        value = value * 10 + (ch - u'0');
        if (value > qint64(INT_MAX) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX || value < INT_MIN)
        return std::nullopt;
    return value;
}

// Tells whether the row just inserted carries a later day than the rows before it
// (a crawl that runs past midnight). Until a minute before the local midnight that
// follows the day last confirmed by the database, nothing is read but the system
// clock; after that the local date is read after every row, and the database is asked
// for the row's date when the local date differs from the confirmed day.
class RowDay
{
public:
    explicit RowDay(const Store &store) : m_store(store)
    {
        m_rowsDay = QDate::fromString(store.today(), u"dd.MM.yyyy"_qs);
        if (QDate::currentDate() == m_rowsDay)
            confirm(m_rowsDay);
    }

    // Whether rows inserted now cannot start a new day: until a minute before the
    // midnight that follows the confirmed day, lastRowStartsNewDay() is false.
    bool quiet() const { return QDateTime::currentMSecsSinceEpoch() < m_quietUntilMs; }

    bool lastRowStartsNewDay()
    {
        if (QDateTime::currentMSecsSinceEpoch() < m_quietUntilMs)
            return false;
        const QDate clock = QDate::currentDate();
        if (clock == m_confirmedClockDay)
            return false;
        QSqlQuery q = m_store.exec(u"SELECT dates FROM pages WHERE id = last_insert_rowid()"_qs);
        if (!NextRow(q))
            return false;
        const QDate rowDay = QDate::fromString(q.value(0).toString(), Qt::ISODate);
        if (rowDay == clock)
            confirm(clock);
        if (!rowDay.isValid() || rowDay == m_rowsDay)
            return false;
        m_rowsDay = rowDay;
        return true;
    }

private:
    void confirm(const QDate &day)
    {
        m_confirmedClockDay = day;
        m_quietUntilMs = QDateTime(day.addDays(1), QTime(0, 0)).toMSecsSinceEpoch() - 60 * 1000;
    }

    const Store &m_store;
    QDate m_rowsDay;
    QDate m_confirmedClockDay;
    qint64 m_quietUntilMs = 0;
};

// The stored-page lookup's key of an address: its fingerprint as a pages row holds it
// (cut to 255 characters), letter case ignored.
std::uint64_t StoredKey(QStringView address)
{
    return FingerprintSet::fingerprintOf(address.left(kStoredUrlLength).toString().toCaseFolded());
}

// The rows of this run. They count as stored as soon as they are added (for the
// stored-page lookup and the row count) and reach the database in transactions, with
// the answers and the crawl's journal of the same pages: when a fetch takes long (a
// real site) every row is written at once, as it comes; when pages come fast, the rows
// of up to a tenth of a second are written together, which spares a commit per page.
// Rows are never held in a transaction during a fetch, and the watcher hears of rows
// only once they are in the database.
class RunRows
{
public:
    RunRows(const Store &store, qint64 siteId, RunContext &ctx, AnswerLog &answers, CrawlJournal &journal)
        : m_store(store), m_siteId(siteId), m_ctx(ctx), m_day(store), m_pages(store, siteId), m_answers(answers),
          m_journal(journal)
    {
        m_sinceWrite.start();
    }

    // Takes the rows of today that a crawl which is taken up again stored before.
    void restore()
    {
        QSqlQuery q = m_store.exec(u"SELECT url FROM pages WHERE web = ? AND dates = date('now', 'localtime')"_qs,
                                   {m_siteId});
        while (NextRow(q)) {
            m_today.insert(StoredKey(q.value(0).toString()));
            ++m_count;
        }
    }

    // Whether a page with this address (cut as stored, letter case ignored) is stored
    // for the site today.
    bool contains(const QString &candidate) const { return containsKey(StoredKey(candidate)); }
    bool containsKey(std::uint64_t key) const { return m_today.contains(key); }
    int count() const { return m_count; }
    // Counts the days the rows of this run began: the pages stored count anew each day.
    int day() const { return m_days; }

    void add(const QString &url, int link0, int link1, bool slowFetch)
    {
        m_pending.push_back({url.left(kStoredUrlLength), link0, link1});
        m_today.insert(StoredKey(m_pending.back().url));
        ++m_count;
        if (slowFetch || m_sinceWrite.elapsed() >= 100)
            write();
    }

    // Writes the waiting rows, answers and journal. If the database refuses a row, the
    // rows before it are written one by one, as they would have been without the
    // transaction, and the error goes on to the caller.
    void write()
    {
        const bool rows = !m_pending.empty();
        if (!rows && !m_answers.hasPending() && !m_journal.hasPending())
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
        m_sinceWrite.restart();
        if (rows)
            m_ctx.rowsStored(m_count, PagesGridTitle(m_count));
    }

    // The crawl ended: the last rows are written and its journal goes, together.
    void end()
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

    const Store &m_store;
    qint64 m_siteId;
    RunContext &m_ctx;
    RowDay m_day;
    PageWriter m_pages;
    int m_days = 0;
    AnswerLog &m_answers;
    CrawlJournal &m_journal;
    std::vector<PageRow> m_pending;
    FingerprintSet m_today;
    int m_count = 0;
    QElapsedTimer m_sinceWrite;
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

QString PercentEncodeUtf8(QChar ch)
{
    QString out;
    for (const char byte : QString(ch).toUtf8())
        out += u'%' + QString::number(uchar(byte), 16).toUpper().rightJustified(2, u'0');
    return out;
}

} // namespace

QString RootAddress(const QString &siteText)
{
    QString root = siteText;
    if (root.endsWith(u'\\'))
        root.chop(1);
    if (!root.endsWith(u'/'))
        root += u'/';
    return root;
}

QString HostText(const QString &rootAddress)
{
    return ReplaceAll(WithoutWebSchemes(rootAddress), u"/"_qs, QString());
}

QString StartRedirectNote(const QString &root, const QString &target)
{
    return u"Стартовая страница "_qs + root + u" перенаправляет на "_qs + target
           + u". Добавьте сайт с этим адресом, чтобы просканировать его."_qs;
}

QString StartFailureNote(const QString &url, const HttpResult &answer)
{
    return u"Стартовая страница "_qs + url + u" не получена: "_qs
           + (answer.kind == HttpFailure::Tls ? u"ошибка сертификата или защищённого соединения ("_qs : u"("_qs)
           + answer.error + u")."_qs;
}

QString CrawlFinishedMessage()
{
    return u"Сканирование сайта завершенно!"_qs;
}

QString OversizedPageStatus(const QString &address)
{
    const qint64 mebibytes = CurlHttpClient::DefaultMaxBodyBytes / (1024 * 1024);
    return u" Страница пропущена: "_qs + address + u" (больше "_qs + QString::number(mebibytes) + u" МБ)"_qs;
}

QString PagesGridTitle(int rows)
{
    if (rows == 0)
        return u" URL страницы сайта"_qs;
    return u" URL страницы сайта (всего: "_qs + QString::number(rows) + u')';
}

QString EstimateRequestUrl(const QString &yandexHost, const QString &hostText)
{
    QString value;
    value.reserve(hostText.size());
    for (const QChar ch : hostText) {
        if (ch == u'&' || ch == u'#' || ch == u'?' || ch == u' ' || ch.category() == QChar::Other_Control)
            value += PercentEncodeUtf8(ch);
        else
            value += ch;
    }
    return u"http://"_qs + yandexHost + u"/yandsearch?serverurl="_qs + value + u"&lr=40"_qs;
}

int EstimateFromAnswer(const QString &body)
{
    if (!body.contains(u"Нашлось "))
        return 0;
    const qsizetype answer = body.indexOf(u"ответ");
    const QStringView cut = answer >= 0 ? QStringView(body).first(answer) : QStringView();
    // Position of "Нашлось" counted from 1, 0 when absent; the text from position
    // p + 8 onward is kept.
    const qsizetype p = cut.indexOf(u"Нашлось") + 1;
    const QStringView kept = p + 7 < cut.size() ? cut.sliced(p + 7) : QStringView();

    qint64 estimate = 0;
    const qsizetype amp = kept.indexOf(u'&');
    if (amp >= 0)
        estimate = ReadWholeNumber(kept.first(amp)).value_or(0);
    if (kept.contains(u"тыс"))
        estimate = std::clamp(estimate * 1000, qint64(INT_MIN), qint64(INT_MAX));
    if (estimate == 0)
        estimate = 100;
    return int(estimate);
}

int EstimatePageCount(HttpClient &http, const QString &yandexHost, const QString &hostText)
{
    const HttpResult answer = http.get(EstimateRequestUrl(yandexHost, hostText));
    return EstimateFromAnswer(answer.ok ? answer.body : QString());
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
    return siteId && FindUnfinishedCrawl(store, *siteId).has_value();
}

QString CrawlSite(const Store &store, HttpClient &http, RunContext &ctx, const QString &siteText,
                  const ServiceSettings &settings, const QStringList &exclusions, CrawlStart start,
                  CrawlReport *report)
{
    if (!store.hasSites())
        return {};
    const std::optional<qint64> siteId = store.siteId(siteText);
    if (!siteId)
        return {};
    const RunClaim claim(store, RunKind::Crawl, *siteId, siteText);

    // A crawl taken up again goes on under the rules and exclusions it began with.
    std::optional<UnfinishedCrawl> unfinished;
    if (start == CrawlStart::Resume) {
        unfinished = FindUnfinishedCrawl(store, *siteId);
        if (!unfinished)
            return NothingToResumeMessage(siteText);
    }
    const bool standard = unfinished ? unfinished->standardRules : UsesStandardLinkRules(siteText, settings);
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
        if (unfinished) {
            journal.emplace(CrawlJournal::resume(store, *siteId, *unfinished));
            return;
        }
        store.deleteToday(Collection::Pages, *siteId);
        DeleteTodayAnswers(store, *siteId);
        journal.emplace(CrawlJournal::begin(store, *siteId, standard, fragments,
                                            standard ? StandardStartAddress(root) : root));
    });
    if (!unfinished)
        ctx.rowsStored(0, PagesGridTitle(0));

    ctx.status(u" Сканирование сайта: "_qs + root + u"..."_qs);
    // A stop abandons every request of the crawl, the estimate and robots.txt included.
    const StopAbandonsRequests stopAbandons(http, ctx);
    const int estimate = EstimatePageCount(http, settings.yandexHost, HostText(root));
    if (standard)
        return CrawlSiteStandard(store, http, ctx, *siteId, root, estimate, settings, fragments, *journal,
                                 unfinished ? &*unfinished : nullptr, report);

    CrawlManners manners(settings.robots, settings.crawlDelayMs);
    manners.start(http, ctx, root);

    // Pages of the site stored today, and pages whose fetch failed in this run: a link
    // to either is counted but not queued.
    AnswerLog answers(store, *siteId);
    RunRows rows(store, *siteId, ctx, answers, *journal);
    FingerprintSet failed;
    qint64 settled = 0; // queue entries dealt with, for the journal
    qint64 fetches = 0;
    QString startRedirect;

    CrawlQueue queue;
    if (!unfinished) {
        queue.append(root); // the journal begins with it
        if (const HttpResult *robots = manners.robotsAnswer(); robots && robots->failure != HttpResult::Failure::Stopped)
            answers.add(AnswerOf(manners.robotsUrl(), *robots, QString(), 0));
    } else {
        // The entries dealt with count as failed fetches (a page that was stored is
        // found by the stored-page lookup anyway); the others are the queue.
        rows.restore();
        settled = unfinished->settled;
        fetches = unfinished->requests;
        startRedirect = unfinished->startNote;
        ReadJournalQueue(store, *siteId, [&](qint64 seq, JournalEntry &&entry) {
            if (seq < settled) {
                failed.insert(FingerprintSet::fingerprintOf(entry.url));
                return;
            }
            queue.restore(entry.url, entry.depth, entry.foundOn);
        });
        ctx.rowsStored(rows.count(), PagesGridTitle(rows.count()));
    }
    queue.setAppendWatcher([&](const QString &address, int depth) { journal->queued(address, queue.front(), depth); });
    const auto settle = [&] {
        queue.popFront();
        journal->settle(++settled, fetches);
    };

    // Rows put off while pages come fast are written as soon as a fetch has to wait,
    // so that no row waits in memory through a long fetch. The hook never throws
    // through the client; an error comes out when the fetch returns.
    std::exception_ptr hookError;
    http.setWaitHook([&] {
        if (hookError)
            return;
        try {
            rows.write();
        } catch (...) {
            hookError = std::current_exception();
        }
    });
    struct HookReset {
        HttpClient &http;
        ~HookReset() { http.setWaitHook({}); }
    } hookReset{http};

    // The progress maximum: the estimate, or once as many rows are written,
    // the rows, the queue (the page under way included) and one.
    const auto maximumFor = [&](int stored) {
        const qint64 grown = qint64(stored) + queue.size() + 1;
        return stored >= estimate ? int(qMin<qint64>(grown, INT_MAX)) : estimate;
    };
    const auto pageStatus = [&](const QString &page, int stored, int maximum) -> QString {
        return u" Сканирование страницы: "_qs + page + u"... ("_qs + QString::number(stored + 1) + u'/'
               + QString::number(maximum) + u')';
    };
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
                report && page == root && robots && robots->kind != HttpFailure::None)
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
        if (hookError)
            std::rethrow_exception(std::exchange(hookError, nullptr));
        const HttpResult &answer = fetched.answer;
        if (answer.failure != HttpResult::Failure::Stopped)
            answers.add(AnswerOf(page, answer, pageFoundOn, depth));
        if (report && page == root && answer.kind != HttpFailure::None)
            report->startFailure = StartFailureNote(root, answer);
        if (page == root && answer.status >= 300 && answer.status < 400 && answer.failure != HttpResult::Failure::Stopped) {
            startRedirect = answer.location;
            journal->setStartNote(startRedirect);
        }
        if (!answer.ok || answer.body.isEmpty()) {
            if (answer.failure == HttpResult::Failure::Stopped)
                break; // abandoned at the stop: the page is fetched when the crawl goes on
            settle();
            failed.insert(FingerprintSet::fingerprintOf(page));
            // An error answer read to its end leaves the connection fit for the next
            // request; anything else leaves it in doubt.
            if (!answer.ok && answer.failure != HttpResult::Failure::Answer)
                http.disconnect();
            if (answer.failure == HttpResult::Failure::TooLarge) {
                ctx.status(OversizedPageStatus(page));
                sinceProgress.restart();
            } else if (sinceProgress.elapsed() >= 1000 && !queue.isEmpty() && !ctx.stopRequested()) {
                const int stored = rows.count();
                progress.maximum = qMax(maximumFor(stored), progress.position);
                ctx.status(pageStatus(queue.front(), stored, progress.maximum));
                ctx.progress(progress);
                sinceProgress.restart();
            }
            continue;
        }

        const int stored = rows.count();
        const int maximum = maximumFor(stored);
        progress.maximum = maximum;
        progress.position = qMin(progress.position + 1, maximum);
        ctx.status(pageStatus(page, stored, maximum));
        ctx.progress(progress);
        sinceProgress.restart();

        const qint64 journalled = settled + queue.size();
        RepeatedPages::Links &links = repeated.read(answer.body, root, fragments, ctx);
        const LinkCounts counts = links.queueLinks(queue, rows.day(), [&](size_t i) {
            return failed.contains(links.links.candidates[i].second) || rows.containsKey(links.storedKeys[i]);
        }, ctx);
        // A page whose reading a stop may have cut short is stored as it was read; when
        // the crawl goes on, that row goes and the page is read again.
        if (ctx.stopRequested())
            journal->cutShort(page, journalled);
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
