#include "standardcrawl.h"

#include "crawlmanners.h"
#include "crawlqueue.h"
#include "crawlshared.h"
#include "sitesitemaps.h"
#include "urlresolve.h"

#include "common/curlhttpclient.h"
#include "common/httpclient.h"
#include "common/runcontext.h"
#include "common/settings.h"
#include "store/audit.h"
#include "store/crawljournal.h"
#include "store/store.h"

#include <QDate>
#include <QElapsedTimer>
#include <QUrl>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace quorin {

namespace {

// Redirects followed from one address.
constexpr int kMaxRedirectHops = 10;

// The addresses of `links` to follow, as a Visit keeps them.
QByteArray PackedFollow(const QStringList &follow)
{
    qsizetype size = 0;
    for (const QString &address : follow)
        size += address.size() + 1; // most addresses are ASCII
    QByteArray packed;
    packed.reserve(size);
    for (const QString &address : follow) {
        packed += address.toUtf8();
        packed += '\n';
    }
    packed.squeeze();
    return packed;
}

// The addresses packed by PackedFollow.
QStringList UnpackedAddresses(QByteArrayView packed)
{
    QStringList addresses;
    for (qsizetype at = 0; at < packed.size();) {
        const qsizetype end = packed.indexOf('\n', at);
        addresses << QString::fromUtf8(packed.sliced(at, end - at));
        at = end + 1;
    }
    return addresses;
}

// The pages rows of a standard crawl, kept until RowBatch writes them: a page's row
// goes in unless a row of this run holds its address as cut already.
class StandardRows : public RowBatch
{
public:
    StandardRows(const Store &store, qint64 siteId, RunContext &ctx, CrawlJournal &journal)
        : RowBatch(store, siteId, ctx, journal)
        , m_audit(store, siteId)
    {
    }

    // Takes the rows of today that a crawl which is taken up again stored before.
    void restore()
    {
        m_count = 0;
        m_store.forEachTodayPageUrl(m_siteId, [&](const QString &url) {
            if (url.size() >= kStoredUrlLength)
                m_cut.insert(url);
            ++m_count;
        });
    }

    void answer(AnswerRecord record) { m_answers.add(std::move(record)); }
    // The row of a page, unless a row of this run holds its address as cut already (a
    // shorter address is stored whole, and no other address is the same).
    void page(const QString &url, int internal, int external)
    {
        const QString stored = url.left(kStoredUrlLength);
        if (stored.size() == kStoredUrlLength && !m_cut.insert(stored))
            return;
        m_pages.push_back({stored, internal, external});
        ++m_count;
    }

    // What the page says about itself.
    void facts(FactRecord facts) { m_facts.push_back(std::move(facts)); }
    // The addresses of the Site that the page `source` links to, packed as
    // Visit::follow is. They go in as soon as the page is read, whatever its turn: the
    // graph is a set, which comes out the same in any order.
    void edges(const QString &source, QByteArray packed) { m_edges.push_back({source, std::move(packed)}); }
    // The Site's own sitemaps, as read at the start of the crawl.
    void sitemaps(SiteSitemaps sitemaps)
    {
        for (AnswerRecord &record : sitemaps.answers)
            answer(std::move(record));
        sitemaps.answers.clear();
        m_sitemaps = std::move(sitemaps);
        m_sitemapsPending = true;
    }

    void write() override { writeRows(false); }
    // The last rows are written and the journal goes, in one transaction.
    void end() override { writeRows(true); }

private:
    struct Row {
        QString url;
        int internal = 0;
        int external = 0;
    };

    void writeRows(bool end)
    {
        const bool pages = !m_pages.empty();
        if (!pages && !answersOrJournalPending() && !end && !m_sitemapsPending)
            return;
        m_store.transaction([&] {
            for (const Row &row : m_pages)
                m_store.insertPage(m_siteId, row.url, row.internal, row.external);
            m_audit.insertFacts(m_facts);
            m_audit.insertPackedEdges(m_edges);
            if (m_sitemapsPending) {
                for (const SitemapFile &file : m_sitemaps.files)
                    m_audit.insertSitemapFile(file.url, file.status, file.urls, file.problem);
                m_audit.insertSitemapUrls(m_sitemaps.urls);
            }
            m_answers.writeInTransaction();
            if (end)
                m_journal.endInTransaction();
            else
                m_journal.writeInTransaction();
        });
        m_pages.clear();
        m_facts.clear();
        m_edges.clear();
        if (m_sitemapsPending) {
            m_sitemaps = {};
            m_sitemapsPending = false;
        }
        written(pages);
    }

    std::vector<Row> m_pages;
    std::vector<FactRecord> m_facts;
    std::vector<AuditWriter::PackedEdges> m_edges; // targets packed as Visit::follow
    SiteSitemaps m_sitemaps;
    bool m_sitemapsPending = false;
    AuditWriter m_audit;
    AddressSet m_cut; // the rows of this run as long as a pages row holds
};

// An HTML answer to be read for its links (and its facts), as the crawl's reader
// takes it: the body's bytes in the charset the client found.
struct PageToRead {
    quint64 id = 0; // the Visit's
    QString url;
    QString siteKey;
    QByteArray bytes;
    QByteArray charset;
    QStringList robotsTags;
    QStringList linkHeaders;
    bool facts = false;
};

// What the reading of a page gave.
struct PageRead {
    quint64 id = 0;
    QString url;
    StandardPage page;
    std::exception_ptr failure; // the reading threw
};

PageRead ReadPage(PageToRead &in, const QStringList &exclusions)
{
    PageRead out;
    out.id = in.id;
    out.url = std::move(in.url);
    const QByteArray utf8 = Utf8Body(in.bytes, in.charset);
    in.bytes.clear();
    out.page = ReadStandardPage(utf8, QUrl(out.url), in.siteKey, exclusions, in.robotsTags, in.linkHeaders, in.facts);
    return out;
}

// Threads that read pages while the crawl's thread fetches and stores: pages go in
// in any order, and what they gave comes back in the order the reads end, for the
// crawl's thread to take up (see StandardCrawl::takeReads). `ready` is called on a
// reading thread when the first read of an empty batch ends.
class PageReadPool
{
public:
    PageReadPool(int threads, const QStringList &exclusions, std::function<void()> ready)
        : m_exclusions(exclusions)
        , m_ready(std::move(ready))
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { work(); });
    }
    // The pages not begun are dropped; those being read are waited for.
    ~PageReadPool()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_closing = true;
            m_toRead.clear();
        }
        m_wanted.notify_all();
        for (std::thread &thread : m_threads)
            thread.join();
    }
    PageReadPool(const PageReadPool &) = delete;
    PageReadPool &operator=(const PageReadPool &) = delete;

    void read(PageToRead page)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_toRead.push_back(std::move(page));
        }
        m_wanted.notify_one();
    }
    // The reads that ended since the last call.
    std::vector<PageRead> takeDone()
    {
        const std::lock_guard lock(m_mutex);
        return std::exchange(m_done, {});
    }
    // Waits at most `ms` for a read to end.
    void waitForDone(int ms)
    {
        std::unique_lock lock(m_mutex);
        m_doneChanged.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !m_done.empty(); });
    }

private:
    void work()
    {
        for (;;) {
            PageToRead page;
            {
                std::unique_lock lock(m_mutex);
                m_wanted.wait(lock, [&] { return m_closing || !m_toRead.empty(); });
                if (m_closing)
                    return;
                page = std::move(m_toRead.front());
                m_toRead.pop_front();
            }
            PageRead read;
            try {
                read = ReadPage(page, m_exclusions);
            } catch (...) {
                read.id = page.id;
                read.failure = std::current_exception();
            }
            bool first = false;
            {
                const std::lock_guard lock(m_mutex);
                first = m_done.empty();
                m_done.push_back(std::move(read));
            }
            if (first) {
                m_doneChanged.notify_all();
                m_ready();
            }
        }
    }

    const QStringList &m_exclusions;
    const std::function<void()> m_ready;
    std::mutex m_mutex;
    std::condition_variable m_wanted;
    std::condition_variable m_doneChanged;
    std::deque<PageToRead> m_toRead;
    std::vector<PageRead> m_done;
    bool m_closing = false;
    std::vector<std::thread> m_threads; // last: they go first
};

// The line before the closing message when the start page's redirects within the Site
// come back to an address they passed (`again`), or go past kMaxRedirectHops: its last
// redirect leads to `target`.
QString StartRedirectsNote(const QString &url, const QString &target, bool again)
{
    return u"Стартовая страница "_qs + url + u" не получена: "_qs
           + (again ? u"перенаправления идут по кругу (снова на "_qs
                    : u"больше "_qs + QString::number(kMaxRedirectHops) + u" перенаправлений (последнее на "_qs)
           + target + u")."_qs;
}

// An address taken from the queue for fetching, up to the end of its redirects. The
// crawl keeps these in queue order and settles them in that order, whichever answer
// comes first, so that the rows and the queue come out as one request at a time gives
// them.
struct Visit {
    enum class State {
        ToSend,     // a redirect's target, waiting for a connection or its turn
        Sent,       // in flight
        Reading,    // its page is being read
        Answered,   // its answer came (and its page was read)
        Disallowed, // robots.txt keeps the crawl from it
    };
    quint64 id = 0; // the tag of its requests
    QString url;    // the address of the request in hand
    QString foundOn;
    int depth = 0;
    int hop = 0; // redirects followed so far
    State state = State::ToSend;
    HttpResult answer; // without its body
    // The answers of its requests so far, recorded once the address is settled, so
    // that the record and the crawl's journal always tell the same story.
    std::vector<AnswerRecord> answers;
    bool page = false; // an HTML page, to be stored with its counts and links
    int internal = 0;
    int external = 0;
    // The addresses to follow, in UTF-8, each ended by a line feed (which no address
    // holds): a third or less of what a list of texts takes, and counted in bytes.
    QByteArray follow;
    // What the page says about itself.
    std::optional<FactRecord> facts;
    qint64 readingBytes = 0; // the body's bytes while the page is being read
};

Visit VisitOf(quint64 id, QueueEntry item)
{
    Visit visit;
    visit.id = id;
    visit.url = std::move(item.address);
    visit.foundOn = std::move(item.foundOn);
    visit.depth = item.depth;
    return visit;
}

// Whether a redirect from `from` to `to` leads from http to https on the same host.
bool MovesToHttps(const QUrl &from, const QUrl &to)
{
    return from.scheme() == u"http" && to.scheme() == u"https" && SiteHostKey(from.host()) == SiteHostKey(to.host());
}

// Pages per second, for the status text.
QString RateText(int pages, qint64 ms)
{
    const double rate = ms > 0 ? pages * 1000.0 / double(ms) : 0.0;
    return QString::number(rate, 'f', 1) + u" стр./с"_qs;
}

// One crawl under the standard rules. Addresses are taken up in queue order into a
// window (the requests in flight and the answers that wait for an earlier address),
// and settled in that order, whichever answer comes first.
class StandardCrawl
{
public:
    StandardCrawl(const Store &store, HttpClient &http, RunContext &ctx, qint64 siteId, const QString &root,
                  int estimate, const ServiceSettings &settings, const QStringList &exclusions, CrawlJournal &journal,
                  const UnfinishedCrawl *unfinished, CrawlReport *report, StandardCrawlWindow &waiting)
        : m_store(store)
        , m_http(http)
        , m_ctx(ctx)
        , m_siteId(siteId)
        , m_estimate(estimate)
        , m_settings(settings)
        , m_exclusions(exclusions)
        , m_journal(journal)
        , m_unfinished(unfinished)
        , m_report(report)
        , m_waiting(waiting)
        , m_rootUrl(ResolveLink(QUrl(root), QString()))
        , m_siteKey(SiteKey(m_rootUrl))
        , m_rows(store, siteId, ctx, journal)
        , m_start(StandardStartAddress(root))
        , m_manners(true, settings.crawlDelayMs) // robots.txt is always obeyed here
    {
        m_waiting.peakBytes = 0;
        m_progress.minimum = 0;
        m_progress.position = 0;
        m_progress.shown = true;
    }

    // Returns the closing message.
    QString run();

private:
    void begin();
    void restore();
    void readRobots();
    void send(Visit &visit);
    void settleFront();
    void settle();
    qint64 sendMore();
    void onAnswer(HttpTransfer &done);
    void pageRead(Visit *visit, PageRead &read);
    void takeReads();
    QString finish();

    void noteOnStart(const QString &note)
    {
        m_startNote = note;
        m_journal.setStartNote(note);
    }
    // The line before the closing message is also why the crawl got nothing.
    void startFailed(const QString &note)
    {
        noteOnStart(note);
        if (m_report)
            m_report->startFailure = note;
    }
    Visit *visitOf(quint64 id)
    {
        if (m_window.empty() || id < m_window.front().id || id - m_window.front().id >= m_window.size())
            return nullptr;
        return &m_window[size_t(id - m_window.front().id)];
    }
    bool pagesLimitReached() const { return m_settings.maxPages > 0 && m_requests >= m_settings.maxPages; }

    const Store &m_store;
    HttpClient &m_http;
    RunContext &m_ctx;
    const qint64 m_siteId;
    const int m_estimate;
    const ServiceSettings &m_settings;
    const QStringList &m_exclusions;
    CrawlJournal &m_journal;
    const UnfinishedCrawl *const m_unfinished;
    CrawlReport *const m_report;
    StandardCrawlWindow &m_waiting;
    Progress m_progress;

    const QUrl m_rootUrl;
    QString m_siteKey;
    StandardRows m_rows;
    EntryQueue m_queue; // the pages waiting to be fetched
    AddressSet m_seen;  // every address queued or requested in this run
    const QString m_start;
    quint64 m_nextId = 0;  // the place in the queue of the next address taken up
    qint64 m_requests = 0; // requests of the settled addresses
    QString m_startNote;

    CrawlManners m_manners;
    const HttpResult *m_robotsAnswer = nullptr;
    int m_connections = 1;
    // Addresses taken up at once: the requests in flight and the answers that wait
    // for an earlier address to be settled.
    size_t m_windowLimit = 4;
    std::deque<Visit> m_window;
    qint64 m_waitingBytes = 0; // the links of the answered addresses in the window
    qint64 m_unsettled = 0;    // requests sent for addresses not settled yet
    std::unique_ptr<PageReadPool> m_reader; // none: pages are read on this thread
    int m_reading = 0;                      // pages given to m_reader and not taken back
    bool m_queueOpen = true;
    QElapsedTimer m_sinceStart;
};

void StandardCrawl::begin()
{
    m_queue.push_back({m_start, QString(), 0}); // the journal begins with it
    m_seen.insert(m_start);
}

void StandardCrawl::restore()
{
    // Every address of the journal was seen; those not yet settled are the queue.
    m_rows.restore();
    ReadJournalQueue(m_store, m_siteId, [&](qint64 seq, JournalEntry &&entry) {
        m_seen.insert(entry.url);
        if (seq >= m_unfinished->settled)
            m_queue.push_back({std::move(entry.url), std::move(entry.foundOn), entry.depth});
    });
    for (const QString &url : ReadJournalRedirects(m_store, m_siteId, m_unfinished->settled))
        m_seen.insert(url);
    // Where the start page's redirects took the Site.
    if (m_unfinished->settled > 0) {
        QUrl at = m_rootUrl;
        for (const QString &url : ReadJournalRedirects(m_store, m_siteId, 1)) {
            const QUrl next(url);
            if (MovesToHttps(at, next))
                m_siteKey = SiteKey(next);
            at = next;
        }
    }
    m_nextId = quint64(m_unfinished->settled);
    m_requests = m_unfinished->requests;
    m_startNote = m_unfinished->startNote;
    m_ctx.rowsStored(m_rows.count(), PagesGridTitle(m_rows.count()));
}

void StandardCrawl::readRobots()
{
    // Its Crawl-delay raises the pause.
    m_manners.start(m_http, m_ctx, m_start, true); // as the pages go
    m_robotsAnswer = m_manners.robotsAnswer();
    if (m_robotsAnswer && m_robotsAnswer->failure != HttpFailure::Stopped) {
        // A crawl taken up again has its robots.txt answer in the record already.
        if (!m_unfinished)
            m_rows.answer(AnswerOf(m_manners.robotsUrl(), *m_robotsAnswer, QString(), 0));
        if (m_robotsAnswer->gotNoAnswer())
            m_http.disconnect();
    }
}

void StandardCrawl::send(Visit &visit)
{
    m_manners.requestStarted();
    ++m_unsettled;
    visit.state = Visit::State::Sent;
    m_http.start(visit.id, visit.url);
    const int stored = m_rows.count();
    const int maximum = ProgressMaximum(stored, qint64(m_queue.size()) + qint64(m_window.size()), m_estimate);
    m_progress.maximum = maximum;
    m_progress.position = qMin(m_progress.position + 1, maximum);
    m_ctx.status(PageStatus(visit.url, stored, maximum, RateText(stored, m_sinceStart.elapsed())));
    m_ctx.progress(m_progress);
}

// The front address is dealt with: the journal counts it.
void StandardCrawl::settleFront()
{
    m_waitingBytes -= m_window.front().follow.size() + m_window.front().readingBytes;
    for (AnswerRecord &record : m_window.front().answers)
        m_rows.answer(std::move(record));
    m_journal.settle(qint64(m_window.front().id) + 1, m_requests);
    m_window.pop_front();
}

// Settles the addresses at the front whose outcome is known, in queue order, as the
// crawl of one request at a time settles them.
void StandardCrawl::settle()
{
    while (!m_window.empty()) {
        Visit &visit = m_window.front();
        const bool startPage = visit.id == 0;
        // The limit against address traps, counted over the settled requests: an
        // address past it is dropped, its request (if one went) left unread.
        if (pagesLimitReached()) {
            if (visit.state == Visit::State::Sent || visit.state == Visit::State::Reading
                || visit.state == Visit::State::Answered)
                --m_unsettled;
            settleFront();
            continue;
        }
        if (visit.state == Visit::State::ToSend || visit.state == Visit::State::Sent
            || visit.state == Visit::State::Reading)
            return;
        if (visit.state == Visit::State::Disallowed) {
            visit.answers.push_back(DisallowedAnswer(visit.url, visit.foundOn, visit.depth));
            // A robots.txt that could not be read keeps the whole site closed.
            if (startPage && m_robotsAnswer && m_robotsAnswer->gotNoAnswer())
                startFailed(StartFailureNote(visit.url, *m_robotsAnswer));
            else if (startPage)
                noteOnStart(u"Стартовая страница "_qs + visit.url + u" закрыта для программы файлом robots.txt."_qs);
            settleFront();
            continue;
        }
        ++m_requests;
        --m_unsettled;
        const HttpResult &answer = visit.answer;
        AnswerRecord record = AnswerOf(visit.url, answer, visit.foundOn, visit.depth);
        // A Last-Modified later than the day of the crawl cannot be right.
        if (answer.lastModified.isValid() && answer.lastModified.date() <= QDate::currentDate())
            record.lastModified = answer.lastModified.toString(Qt::ISODate); // "...Z": kept in UTC
        visit.answers.push_back(std::move(record));
        if (answer.gotNoAnswer()) {
            m_ctx.status(FailureNote(visit.url, answer));
            if (startPage)
                startFailed(StartFailureNote(visit.url, answer));
            settleFront();
            continue;
        }
        if (answer.status >= 300 && answer.status < 400 && !answer.location.isEmpty()) {
            const QUrl target = ResolveLink(QUrl(visit.url), answer.location);
            const QString targetText = AddressText(target);
            // An http Site whose start page sends it to https on its host goes on
            // there, on whatever port.
            if (startPage && MovesToHttps(QUrl(visit.url), target))
                m_siteKey = SiteKey(target);
            const bool internal = KindOfLink(target, m_siteKey) == LinkKind::Internal;
            if (startPage && !internal)
                noteOnStart(u"Стартовая страница "_qs + visit.url + u" перенаправляет на другой сайт: "_qs + targetText
                            + u'.');
            // A target met before is fetched (or waits) under its own address.
            if (internal && visit.hop < kMaxRedirectHops && !m_ctx.stopRequested() && m_seen.insert(targetText)) {
                m_journal.redirected(qint64(visit.id), targetText);
                visit.foundOn = std::exchange(visit.url, targetText);
                ++visit.hop;
                visit.answer = HttpResult();
                visit.state = m_manners.allows(visit.url) ? Visit::State::ToSend : Visit::State::Disallowed;
                continue;
            }
            // Only the start page's own redirects were seen before it is settled.
            if (startPage && internal && !m_ctx.stopRequested())
                startFailed(StartRedirectsNote(m_start, targetText, visit.hop < kMaxRedirectHops));
            settleFront();
            continue;
        }
        if (visit.page) {
            for (const QString &next : UnpackedAddresses(visit.follow)) {
                if (m_seen.insert(next)) {
                    m_queue.push_back({next, visit.url, visit.depth + 1});
                    m_journal.queued(next, visit.url, visit.depth + 1);
                }
            }
            m_rows.page(visit.url, visit.internal, visit.external);
            if (visit.facts) {
                visit.facts->url = visit.url;
                visit.facts->depth = visit.depth;
                m_rows.facts(std::move(*visit.facts));
                visit.facts.reset();
            }
        }
        settleFront();
    }
}

// Sends what may be sent now: the redirect in hand at the front first, then the next
// addresses of the queue. Returns the milliseconds before the pause lets the next
// request go (0: nothing waits for the pause).
qint64 StandardCrawl::sendMore()
{
    for (;;) {
        if (m_http.inFlight() >= m_connections)
            return 0;
        const bool redirect = !m_window.empty() && m_window.front().state == Visit::State::ToSend;
        if (!redirect) {
            if (!m_queueOpen || m_queue.empty() || m_window.size() >= m_windowLimit)
                return 0;
            // The answers waiting hold enough: the next one goes once the address in
            // turn (taken up already) is settled.
            if (!m_window.empty() && m_waitingBytes >= m_waiting.limitBytes)
                return 0;
            // A page being read counts its body's bytes, which tell little of the
            // links it will hold: near the limit, the next one goes once they are known.
            if (!m_window.empty() && m_reading > 0 && m_waitingBytes >= m_waiting.limitBytes / 4)
                return 0;
            // The limits against address traps: the queue is in breadth-first order.
            if (m_settings.maxDepth > 0 && m_queue.front().depth > m_settings.maxDepth) {
                m_queueOpen = false;
                return 0;
            }
            if (m_settings.maxPages > 0 && m_requests + m_unsettled >= m_settings.maxPages)
                return 0;
            if (!m_manners.allows(m_queue.front().address)) {
                m_window.push_back(VisitOf(m_nextId++, std::move(m_queue.front())));
                m_queue.pop_front();
                m_window.back().state = Visit::State::Disallowed;
                continue;
            }
        }
        if (const qint64 wait = m_manners.msToTurn(); wait > 0)
            return wait;
        if (redirect) {
            send(m_window.front());
            continue;
        }
        m_window.push_back(VisitOf(m_nextId++, std::move(m_queue.front())));
        m_queue.pop_front();
        send(m_window.back());
    }
}

// An answer came: an HTML page is read for its links at once (on the reading
// threads when there are some), and only what the crawl needs of it waits for its
// address to be settled.
void StandardCrawl::onAnswer(HttpTransfer &done)
{
    Visit *visit = visitOf(done.tag);
    if (!visit || visit->state != Visit::State::Sent)
        return;
    visit->answer = std::move(done.result);
    visit->state = Visit::State::Answered;
    HttpResult &answer = visit->answer;
    if (answer.ok && IsHtmlContentType(answer.contentType)) {
        PageToRead page;
        page.id = visit->id;
        page.url = visit->url;
        page.siteKey = m_siteKey;
        if (answer.raw.isEmpty() && !answer.body.isEmpty()) { // a client that gives text only
            page.bytes = answer.body.toUtf8();
            page.charset = QByteArrayLiteral("UTF-8");
        } else {
            page.bytes = std::exchange(answer.raw, QByteArray());
            page.charset = std::exchange(answer.charset, QByteArray());
        }
        page.robotsTags = answer.robotsTags;
        page.linkHeaders = answer.linkHeaders;
        // Facts are read of the pages that answered 200 only.
        page.facts = m_waiting.readFacts && answer.status == 200;
        answer.body.clear();
        if (m_reader) {
            // Its bytes wait as its links will.
            visit->state = Visit::State::Reading;
            visit->readingBytes = page.bytes.size();
            m_waitingBytes += visit->readingBytes;
            m_waiting.peakBytes = qMax(m_waiting.peakBytes, m_waitingBytes);
            ++m_reading;
            m_reader->read(std::move(page));
        } else {
            PageRead read = ReadPage(page, m_exclusions);
            pageRead(visit, read);
        }
    }
    answer.body.clear();
    answer.raw.clear();
}

// The page of `read` was read: its edges go to the graph (whether its address is
// still in the window or not, as they went when pages were read as they came), and
// its links and facts to its Visit when it waits for them.
void StandardCrawl::pageRead(Visit *visit, PageRead &read)
{
    StandardPage &links = read.page;
    if (links.facts)
        m_rows.edges(read.url, PackedFollow(links.edges));
    if (!visit)
        return;
    m_waitingBytes -= std::exchange(visit->readingBytes, 0);
    visit->state = Visit::State::Answered;
    visit->internal = links.internal;
    visit->external = links.external;
    visit->follow = PackedFollow(links.follow);
    visit->page = true;
    if (links.facts)
        visit->facts = std::move(links.facts);
    m_waitingBytes += visit->follow.size();
    m_waiting.peakBytes = qMax(m_waiting.peakBytes, m_waitingBytes);
}

// Takes up the pages that the reading threads have read.
void StandardCrawl::takeReads()
{
    if (!m_reader || m_reading == 0)
        return;
    for (PageRead &read : m_reader->takeDone()) {
        --m_reading;
        if (read.failure)
            std::rethrow_exception(read.failure);
        Visit *visit = visitOf(read.id);
        pageRead(visit && visit->state == Visit::State::Reading ? visit : nullptr, read);
    }
}

QString StandardCrawl::run()
{
    if (!m_unfinished)
        begin();
    else
        restore();

    WritesWhileWaiting writesWhileWaiting(m_http, m_rows);
    // No request outlives the crawl, however it ends.
    struct AbandonAtEnd {
        HttpClient &http;
        ~AbandonAtEnd() { http.abandonAll(); }
    } abandonAtEnd{m_http};
    const StopAbandonsRequests stopAbandons(m_http, m_ctx);

    readRobots();
    // The Site's own sitemaps are read once, when its crawl begins.
    if (!m_unfinished && m_settings.readSitemaps && m_waiting.readFacts && !m_ctx.stopRequested())
        m_rows.sitemaps(ReadSiteSitemaps(m_http, m_ctx, m_start, m_siteKey, m_manners.sitemaps()));
    m_connections = m_http.parallelLimit(qBound(1, m_settings.connections, kMaxConnections));
    m_windowLimit = size_t(m_connections) * 4;
    if (m_settings.readThreads > 1)
        m_reader = std::make_unique<PageReadPool>(qMin(m_settings.readThreads, kMaxReadThreads), m_exclusions,
                                                  [this] { m_http.wake(); });
    // Pages are decoded where they are read, once.
    m_http.setKeepBytes(true);
    struct TextAgainAtEnd {
        HttpClient &http;
        ~TextAgainAtEnd() { http.setKeepBytes(false); }
    } textAgainAtEnd{m_http};
    m_sinceStart.start();

    while (!m_ctx.stopRequested()) {
        takeReads();
        settle();
        m_rows.maybeWrite(false);
        const qint64 wait = sendMore();
        if (m_window.empty() && wait == 0)
            break;
        if (m_http.inFlight() == 0 && m_reading > 0) {
            m_reader->waitForDone(100); // nothing else to wait for
            continue;
        }
        if (m_http.inFlight() == 0) {
            // Only the pause holds the next request back.
            m_rows.write(); // no row waits through the pause
            if (!m_manners.waitTurn(m_ctx))
                break;
            continue;
        }
        std::optional<HttpTransfer> done = m_http.collect(wait > 0 ? int(wait) : 100);
        writesWhileWaiting.rethrow();
        if (!done)
            continue;
        m_manners.requestEnded();
        if (done->result.failure == HttpFailure::Stopped)
            break; // abandoned at the stop: no answer to record
        onAnswer(*done);
    }
    m_reader.reset(); // the pages not taken up are dropped with their answers
    return finish();
}

QString StandardCrawl::finish()
{
    // A crawl that was stopped keeps its journal, to be taken up again.
    if (m_ctx.stopRequested()) {
        m_rows.write();
    } else {
        m_rows.end();
        // The pages' links in and their scores, from the graph of the whole crawl.
        if (m_waiting.readFacts)
            ComputeLinkMetrics(m_store, m_siteId);
    }

    m_progress.position = m_progress.maximum;
    m_ctx.progress(m_progress);
    if (!m_startNote.isEmpty())
        return m_startNote + u'\n' + CrawlFinishedMessage();
    return CrawlFinishedMessage();
}

} // namespace

QString CrawlSiteStandard(const Store &store, HttpClient &http, RunContext &ctx, qint64 siteId, const QString &root,
                          int estimate, const ServiceSettings &settings, const QStringList &exclusions,
                          CrawlJournal &journal, const UnfinishedCrawl *unfinished, CrawlReport *report,
                          StandardCrawlWindow *limits)
{
    StandardCrawlWindow ownLimits;
    StandardCrawl crawl(store, http, ctx, siteId, root, estimate, settings, exclusions, journal, unfinished, report,
                        limits ? *limits : ownLimits);
    return crawl.run();
}

} // namespace quorin
