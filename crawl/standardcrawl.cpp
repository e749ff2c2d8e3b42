#include "standardcrawl.h"

#include "crawlmanners.h"
#include "crawlqueue.h"
#include "htmllinks.h"
#include "linkextraction.h"
#include "sitecrawler.h"

#include "common/httpclient.h"
#include "common/runcontext.h"
#include "common/settings.h"
#include "common/siteaddress.h"
#include "store/store.h"

#include <QElapsedTimer>

#include <climits>
#include <deque>
#include <exception>
#include <utility>

namespace quorin {

namespace {

// Longest address that a pages row holds; longer addresses are stored cut.
constexpr qsizetype kStoredUrlLength = 255;
// Redirects followed from one address.
constexpr int kMaxRedirectHops = 10;

// An address as the crawl keeps, queues and stores it.
QString AddressText(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}

// A page waiting to be fetched.
struct Pending {
    QString url;
    QString foundOn;
    int depth = 0;
};

// The pages rows and answers of this run, written together in one transaction: at
// once when a fetch took long, else after a tenth of a second of fast pages, and
// whenever a fetch has to wait.
class StandardRows
{
public:
    StandardRows(const Store &store, qint64 siteId, RunContext &ctx)
        : m_store(store), m_siteId(siteId), m_ctx(ctx), m_answers(store, siteId)
    {
        m_sinceWrite.start();
    }

    void answer(AnswerRecord record) { m_answers.add(std::move(record)); }
    void page(const QString &url, int internal, int external)
    {
        m_pages.push_back({url.left(kStoredUrlLength), internal, external});
        ++m_count;
    }
    int count() const { return m_count; }

    void maybeWrite(bool slowFetch)
    {
        if (slowFetch || m_sinceWrite.elapsed() >= 100)
            write();
    }

    void write()
    {
        const bool pages = !m_pages.empty();
        if (!pages && !m_answers.hasPending())
            return;
        m_store.transaction([&] {
            for (const Row &row : m_pages)
                m_store.insertPage(m_siteId, row.url, row.internal, row.external);
            m_answers.writeInTransaction();
        });
        m_pages.clear();
        m_sinceWrite.restart();
        if (pages)
            m_ctx.rowsStored(m_count, PagesGridTitle(m_count));
    }

private:
    struct Row {
        QString url;
        int internal = 0;
        int external = 0;
    };
    const Store &m_store;
    qint64 m_siteId;
    RunContext &m_ctx;
    AnswerLog m_answers;
    std::vector<Row> m_pages;
    int m_count = 0;
    QElapsedTimer m_sinceWrite;
};

bool EndsWithSkippedSuffix(const QString &address)
{
    for (const QString &suffix : SkippedSuffixes())
        if (address.endsWith(suffix, Qt::CaseSensitive))
            return true;
    return false;
}

QString FailureNote(const QString &url, const HttpResult &answer)
{
    if (answer.kind == HttpFailure::Tls)
        return u" Ошибка сертификата или защищённого соединения: "_qs + url + u" ("_qs + answer.error + u')';
    return u" Страница не получена: "_qs + url + u" ("_qs + answer.error + u')';
}

// The line before the closing message when the start page got no answer.
QString StartFailureNote(const QString &url, const HttpResult &answer)
{
    return u"Стартовая страница "_qs + url + u" не получена: "_qs
           + (answer.kind == HttpFailure::Tls ? u"ошибка сертификата или защищённого соединения ("_qs : u"("_qs)
           + answer.error + u")."_qs;
}

} // namespace

bool UsesStandardLinkRules(const QString &siteText, const ServiceSettings &settings)
{
    return IsSecureSiteAddress(siteText) || settings.standardLinkRules;
}

QString SiteHostKey(const QString &host)
{
    QString key = host.toLower();
    if (key.startsWith(u"www."))
        key.remove(0, 4);
    return key;
}

QUrl ResolveLink(const QUrl &base, const QString &href)
{
    // Browsers drop blanks around a link and tabs and line breaks inside it.
    QString text = href.trimmed();
    text.remove(u'\t');
    text.remove(u'\n');
    text.remove(u'\r');
    const QUrl relative(text, QUrl::TolerantMode);
    if (!relative.isValid() && !text.isEmpty())
        return {};
    QUrl url = base.resolved(relative).adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments);
    const QString scheme = url.scheme();
    if (scheme == u"http" || scheme == u"https") {
        if (url.path().isEmpty())
            url.setPath(u"/"_qs);
        if ((scheme == u"http" && url.port() == 80) || (scheme == u"https" && url.port() == 443))
            url.setPort(-1);
    }
    return url;
}

LinkKind KindOfLink(const QUrl &link, const QString &siteHostKey)
{
    if (!link.isValid() || link.scheme().isEmpty())
        return LinkKind::Neither;
    const QString scheme = link.scheme();
    if (scheme == u"mailto" || scheme == u"tel" || scheme == u"javascript" || scheme == u"data")
        return LinkKind::Neither;
    if ((scheme == u"http" || scheme == u"https") && SiteHostKey(link.host()) == siteHostKey)
        return LinkKind::Internal;
    return LinkKind::External;
}

bool IsFollowed(const QString &address, const QStringList &exclusions)
{
    if (EndsWithSkippedSuffix(address) || address.contains(u"?url="))
        return false;
    for (const QString &fragment : exclusions)
        if (!fragment.isEmpty() && address.contains(fragment))
            return false;
    return true;
}

StandardLinks ExtractStandardLinks(QByteArrayView utf8, const QUrl &pageUrl, const QString &siteHostKey,
                                   const QStringList &exclusions)
{
    const HtmlLinks found = ReadHtmlLinks(utf8);
    QUrl base = pageUrl;
    if (!found.base.trimmed().isEmpty()) {
        const QUrl written = ResolveLink(pageUrl, found.base);
        if (written.isValid() && !written.scheme().isEmpty())
            base = written;
    }
    StandardLinks links;
    TextSet listed;
    const auto follow = [&](const QUrl &url) {
        const QString address = AddressText(url);
        if (IsFollowed(address, exclusions) && listed.insert(address))
            links.follow << address;
    };
    for (const QString &href : found.anchors) {
        const QUrl url = ResolveLink(base, href);
        switch (KindOfLink(url, siteHostKey)) {
        case LinkKind::Internal:
            ++links.internal;
            follow(url);
            break;
        case LinkKind::External:
            ++links.external;
            break;
        case LinkKind::Neither:
            break;
        }
    }
    for (const QString &src : found.frames) {
        const QUrl url = ResolveLink(base, src);
        if (KindOfLink(url, siteHostKey) == LinkKind::Internal)
            follow(url);
    }
    return links;
}

bool IsHtmlContentType(const QString &contentType)
{
    const QString type = contentType.section(u';', 0, 0).trimmed().toLower();
    return type == u"text/html" || type == u"application/xhtml+xml";
}

AnswerRecord AnswerOf(const QString &url, const HttpResult &answer, const QString &foundOn, int depth)
{
    AnswerRecord r;
    r.url = url;
    r.status = answer.status;
    r.failure = HttpFailureName(answer.kind);
    r.target = answer.location;
    r.contentType = answer.contentType;
    r.size = answer.bytes;
    r.ms = answer.elapsedMs;
    r.foundOn = foundOn;
    r.depth = depth;
    return r;
}

AnswerRecord DisallowedAnswer(const QString &url, const QString &foundOn, int depth)
{
    AnswerRecord r;
    r.url = url;
    r.failure = QStringLiteral("robots");
    r.foundOn = foundOn;
    r.depth = depth;
    return r;
}

AnswerLog::AnswerLog(const Store &store, qint64 siteId) : m_store(store), m_writer(store, siteId) {}

void AnswerLog::write()
{
    if (m_pending.empty())
        return;
    m_store.transaction([&] { writeInTransaction(); });
}

void AnswerLog::writeInTransaction()
{
    for (const AnswerRecord &r : m_pending)
        m_writer.insert(r);
    m_pending.clear();
}

QString CrawlSiteStandard(const Store &store, HttpClient &http, RunContext &ctx, qint64 siteId, const QString &root,
                          int estimate, const ServiceSettings &settings, const QStringList &exclusions)
{
    Progress progress;
    progress.minimum = 0;
    progress.position = 0;
    progress.shown = true;

    const QUrl rootUrl = ResolveLink(QUrl(root), QString());
    const QString siteHost = SiteHostKey(rootUrl.host());
    StandardRows rows(store, siteId, ctx);

    std::deque<Pending> queue;
    TextSet seen; // every address queued or requested in this run
    const QString start = AddressText(rootUrl);
    queue.push_back({start, QString(), 0});
    seen.insert(start);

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
    const StopAbandonsRequests stopAbandons(http, ctx);

    // robots.txt is always obeyed here, and its Crawl-delay raises the pause.
    CrawlManners manners(true, settings.crawlDelayMs);
    manners.start(http, ctx, start);
    const HttpResult *robotsAnswer = manners.robotsAnswer();
    if (robotsAnswer && robotsAnswer->failure != HttpResult::Failure::Stopped) {
        rows.answer(AnswerOf(manners.robotsUrl(), *robotsAnswer, QString(), 0));
        if (robotsAnswer->kind != HttpFailure::None)
            http.disconnect();
    }

    QString startNote;
    qint64 requests = 0;
    bool startPage = true;
    while (!queue.empty() && !ctx.stopRequested()) {
        // The limits against address traps, as with the classic rules: the queue is in
        // breadth-first order.
        if (settings.maxDepth > 0 && queue.front().depth > settings.maxDepth)
            break;
        const Pending item = std::move(queue.front());
        queue.pop_front();

        QString address = item.url;
        QString foundOn = item.foundOn;
        for (int hop = 0;; ++hop) {
            if (settings.maxPages > 0 && requests >= settings.maxPages)
                break;
            if (!manners.allows(address)) {
                rows.answer(DisallowedAnswer(address, foundOn, item.depth));
                // A robots.txt that could not be read keeps the whole site closed.
                if (startPage)
                    startNote = robotsAnswer && robotsAnswer->kind != HttpFailure::None
                                    ? StartFailureNote(address, *robotsAnswer)
                                    : u"Стартовая страница "_qs + address + u" закрыта для программы файлом robots.txt."_qs;
                break;
            }
            if (manners.delayMs() > 0)
                rows.write(); // no row waits through the pause
            if (!manners.waitTurn(ctx))
                break;
            ++requests;
            const int stored = rows.count();
            const qint64 grown = qint64(stored) + qint64(queue.size()) + 1;
            const int maximum = stored >= estimate ? int(qMin<qint64>(grown, INT_MAX)) : estimate;
            progress.maximum = maximum;
            progress.position = qMin(progress.position + 1, maximum);
            ctx.status(u" Сканирование страницы: "_qs + address + u"... ("_qs + QString::number(stored + 1) + u'/'
                       + QString::number(maximum) + u')');
            ctx.progress(progress);

            QElapsedTimer time;
            time.start();
            const HttpResult answer = http.get(address);
            manners.requestEnded();
            const bool slow = time.elapsed() >= 10;
            if (hookError)
                std::rethrow_exception(std::exchange(hookError, nullptr));
            if (answer.failure == HttpResult::Failure::Stopped)
                break; // abandoned at the stop: no answer to record
            AnswerRecord record = AnswerOf(address, answer, foundOn, item.depth);
            if (answer.lastModified.isValid())
                record.lastModified = answer.lastModified.toString(Qt::ISODate); // "...Z": kept in UTC
            rows.answer(std::move(record));

            if (answer.kind != HttpFailure::None) {
                ctx.status(FailureNote(address, answer));
                if (startPage)
                    startNote = StartFailureNote(address, answer);
                http.disconnect();
                rows.maybeWrite(slow);
                break;
            }
            if (answer.status >= 300 && answer.status < 400 && !answer.location.isEmpty()) {
                const QUrl target = ResolveLink(QUrl(address), answer.location);
                const QString targetText = AddressText(target);
                const bool follow = KindOfLink(target, siteHost) == LinkKind::Internal && hop < kMaxRedirectHops
                                    && !ctx.stopRequested();
                if (startPage && KindOfLink(target, siteHost) != LinkKind::Internal)
                    startNote = u"Стартовая страница "_qs + address + u" перенаправляет на другой сайт: "_qs + targetText
                                + u'.';
                rows.maybeWrite(slow);
                // A target met before is fetched (or waits) under its own address.
                if (!follow || !seen.insert(targetText))
                    break;
                foundOn = address;
                address = targetText;
                continue;
            }
            if (answer.ok && IsHtmlContentType(answer.contentType)) {
                const StandardLinks links
                    = ExtractStandardLinks(answer.body.toUtf8(), QUrl(address), siteHost, exclusions);
                for (const QString &next : links.follow)
                    if (seen.insert(next))
                        queue.push_back({next, address, item.depth + 1});
                rows.page(address, links.internal, links.external);
            }
            rows.maybeWrite(slow);
            break;
        }
        startPage = false;
    }
    rows.write();

    progress.position = progress.maximum;
    ctx.progress(progress);
    if (!startNote.isEmpty())
        return startNote + u'\n' + CrawlFinishedMessage();
    return CrawlFinishedMessage();
}

} // namespace quorin
