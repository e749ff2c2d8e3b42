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
#include "store/crawljournal.h"
#include "store/store.h"

#include <QElapsedTimer>

#include <algorithm>
#include <climits>
#include <deque>
#include <exception>
#include <optional>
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

// The pages rows, answers and journal of this run, written together in one
// transaction: at once when a fetch took long, else after a tenth of a second of fast
// pages, and whenever a fetch has to wait.
class StandardRows
{
public:
    StandardRows(const Store &store, qint64 siteId, RunContext &ctx, CrawlJournal &journal)
        : m_store(store), m_siteId(siteId), m_ctx(ctx), m_answers(store, siteId), m_journal(journal)
    {
        m_sinceWrite.start();
    }

    // Takes the rows of today that a crawl which is taken up again stored before.
    void restore()
    {
        QSqlQuery q = m_store.exec(
            QStringLiteral("SELECT url FROM pages WHERE web = ? AND dates = date('now', 'localtime')"), {m_siteId});
        m_count = 0;
        while (NextRow(q)) {
            const QString url = q.value(0).toString();
            if (url.size() >= kStoredUrlLength)
                m_cut.insert(url);
            ++m_count;
        }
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
    int count() const { return m_count; }

    void maybeWrite(bool slowFetch)
    {
        if (slowFetch || m_sinceWrite.elapsed() >= 100)
            write();
    }

    void write(bool end = false)
    {
        const bool pages = !m_pages.empty();
        if (!pages && !m_answers.hasPending() && !m_journal.hasPending() && !end)
            return;
        m_store.transaction([&] {
            for (const Row &row : m_pages)
                m_store.insertPage(m_siteId, row.url, row.internal, row.external);
            m_answers.writeInTransaction();
            if (end)
                m_journal.endInTransaction();
            else
                m_journal.writeInTransaction();
        });
        m_pages.clear();
        m_sinceWrite.restart();
        if (pages)
            m_ctx.rowsStored(m_count, PagesGridTitle(m_count));
    }
    // The crawl ended: the last rows are written and its journal goes, together.
    void end() { write(true); }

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
    CrawlJournal &m_journal;
    std::vector<Row> m_pages;
    AddressSet m_cut; // the rows of this run as long as a pages row holds
    int m_count = 0;
    QElapsedTimer m_sinceWrite;
};

bool IsDefaultPort(QStringView scheme, int port)
{
    return (port == 80 && scheme == u"http") || (port == 443 && scheme == u"https");
}

// SiteKey of an address of `host` (lower-cased) and `port` (-1: none named).
QString SiteKeyOf(const QString &host, QStringView scheme, int port)
{
    QString key = SiteHostKey(host);
    if (port >= 0 && !IsDefaultPort(scheme, port)) {
        key += u':';
        key += QString::number(port);
    }
    return key;
}

bool EndsWithSkippedSuffix(const QString &address)
{
    // Every suffix is a dot and letters: one can only be the text from the last dot on.
    const qsizetype dot = address.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QStringView tail = QStringView(address).sliced(dot);
    for (const QString &suffix : SkippedSuffixes())
        if (tail.size() == suffix.size() && tail == suffix)
            return true;
    return false;
}

QString FailureNote(const QString &url, const HttpResult &answer)
{
    if (answer.kind == HttpFailure::Tls)
        return u" Ошибка сертификата или защищённого соединения: "_qs + url + u" ("_qs + answer.error + u')';
    return u" Страница не получена: "_qs + url + u" ("_qs + answer.error + u')';
}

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

} // namespace

bool UsesStandardLinkRules(const QString &siteText, const ServiceSettings &settings)
{
    return IsSecureSiteAddress(siteText) || settings.standardLinkRules;
}

QString SiteHostKey(const QString &host)
{
    QString key = host.toLower();
    if (key.startsWith(u"www.")) {
        // "www." before an IPv4 address (digits and dots) is a name of its own, never
        // that address.
        const QStringView rest = QStringView(key).sliced(4);
        const bool address = !rest.isEmpty() && std::all_of(rest.begin(), rest.end(), [](QChar c) {
            return c == u'.' || (c >= u'0' && c <= u'9');
        });
        if (!address)
            key.remove(0, 4);
    }
    return key;
}

QString SiteKey(const QUrl &url)
{
    return SiteKeyOf(url.host(), url.scheme(), url.port());
}

QString StandardStartAddress(const QString &root)
{
    return AddressText(ResolveLink(QUrl(root), QString()));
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

LinkKind KindOfLink(const QUrl &link, const QString &siteKey)
{
    if (!link.isValid() || link.scheme().isEmpty())
        return LinkKind::Neither;
    const QString scheme = link.scheme();
    if (scheme == u"mailto" || scheme == u"tel" || scheme == u"javascript" || scheme == u"data")
        return LinkKind::Neither;
    if ((scheme == u"http" || scheme == u"https") && SiteKey(link) == siteKey)
        return LinkKind::Internal;
    return LinkKind::External;
}

namespace {

bool IsAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Characters that an address keeps as they are in its path: letters and digits,
// "-._~", the sub-delimiters and ":@/" (RFC 3986).
bool IsPlainPathChar(QChar c)
{
    if (IsAsciiLetter(c) || IsAsciiDigit(c))
        return true;
    switch (c.unicode()) {
    case u'-': case u'.': case u'_': case u'~': case u'!': case u'$': case u'&': case u'\'':
    case u'(': case u')': case u'*': case u'+': case u',': case u';': case u'=': case u':':
    case u'@': case u'/':
        return true;
    default:
        return false;
    }
}

bool IsPlainQueryChar(QChar c)
{
    return c == u'?' || IsPlainPathChar(c);
}

template<typename Test> bool AllOf(QStringView text, Test test)
{
    for (QChar c : text)
        if (!test(c))
            return false;
    return true;
}

// A host that an address keeps as written, letter case aside: labels of ASCII letters,
// digits and inner hyphens, one of them starting with a letter (so that it is not read
// as an IPv4 address) and none an encoded international name; or an IPv4 address
// written as four decimal numbers.
bool IsPlainHost(QStringView host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    bool letterLabel = false;
    int labels = 0;
    bool dottedQuad = true;
    for (QStringView label : host.tokenize(u'.')) {
        ++labels;
        if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
            return false;
        if (label.size() >= 4 && label.first(4).compare(u"xn--", Qt::CaseInsensitive) == 0)
            return false;
        if (!AllOf(label, [](QChar c) { return IsAsciiLetter(c) || IsAsciiDigit(c) || c == u'-'; }))
            return false;
        if (IsAsciiLetter(label.front()))
            letterLabel = true;
        const bool number = AllOf(label, IsAsciiDigit);
        if (!number || label.size() > 3 || (label.size() > 1 && label.front() == u'0') || label.toInt() > 255)
            dottedQuad = false;
    }
    return letterLabel || (dottedQuad && labels == 4);
}

// Whether a path has a segment that starts with a dot without being "." or "..": Qt
// normalizes some of these differently from RFC 3986, so they go through QUrl.
bool HasDottedName(QStringView path)
{
    for (qsizetype at = path.indexOf(u'.'); at >= 0; at = path.indexOf(u'.', at + 1)) {
        if (at > 0 && path[at - 1] != u'/')
            continue;
        qsizetype end = at + 1;
        if (end < path.size() && path[end] == u'.')
            ++end;
        if (end < path.size() && path[end] != u'/')
            return true;
    }
    return false;
}

// Appends to `out` the path `directory` + `path` (which together start with "/") with
// its "." and ".." segments removed as RFC 3986 removes them. False when the result
// would start with "//" (which Qt does not keep as it is), or when HasDottedName.
bool AppendWithoutDotSegments(QString &out, QStringView directory, QStringView path)
{
    if (HasDottedName(path))
        return false;
    const auto hasDots = [](QStringView p) {
        return p.startsWith(u'.') || p.contains(u"/.");
    };
    if (!hasDots(path)) {
        if ((directory.isEmpty() ? path : directory).startsWith(u"//"))
            return false;
        out += directory;
        out += path;
        return true;
    }
    QString whole = directory.toString();
    whole += path;
    std::vector<QStringView> segments;
    const QStringView all = QStringView(whole).sliced(1); // after the first "/"
    qsizetype at = 0;
    for (;;) {
        const qsizetype slash = all.indexOf(u'/', at);
        const QStringView segment = slash < 0 ? all.sliced(at) : all.sliced(at, slash - at);
        const bool last = slash < 0;
        if (segment == u".") {
            if (last)
                segments.emplace_back();
        } else if (segment == u"..") {
            if (!segments.empty())
                segments.pop_back();
            if (last)
                segments.emplace_back();
        } else {
            segments.push_back(segment);
        }
        if (last)
            break;
        at = slash + 1;
    }
    if (segments.empty()) {
        out += u'/';
        return true;
    }
    if (segments.size() > 1 && segments.front().isEmpty())
        return false;
    for (QStringView segment : segments) {
        out += u'/';
        out += segment;
    }
    return true;
}

} // namespace

LinkResolver::LinkResolver(const QUrl &base, const QString &siteKey)
    : m_base(base), m_siteKey(siteKey)
{
    const QUrl url = base.adjusted(QUrl::RemoveFragment);
    m_scheme = url.scheme();
    if ((m_scheme != u"http" && m_scheme != u"https") || !url.isValid() || url.host().isEmpty()
        || !url.userInfo().isEmpty() || IsDefaultPort(m_scheme, url.port()) || !url.path().startsWith(u'/')
        || url.path().startsWith(u"//") || url.path().contains(u"/."))
        return;
    const QString text = url.toString(QUrl::FullyEncoded);
    const qsizetype pathAt = text.indexOf(u'/', m_scheme.size() + 3);
    if (pathAt < 0)
        return;
    const qsizetype queryAt = text.indexOf(u'?', pathAt);
    m_origin = text.first(pathAt);
    m_path = queryAt < 0 ? text.sliced(pathAt) : text.sliced(pathAt, queryAt - pathAt);
    m_query = queryAt < 0 ? QString() : text.sliced(queryAt);
    m_directory = m_path.first(m_path.lastIndexOf(u'/') + 1);
    m_internal = SiteKey(url) == siteKey;
    m_plain = true;
}

bool LinkResolver::resolveAbsolute(QStringView scheme, QStringView rest, LinkKind &kind, QString &address) const
{
    qsizetype authorityEnd = 0;
    while (authorityEnd < rest.size() && rest[authorityEnd] != u'/' && rest[authorityEnd] != u'?')
        ++authorityEnd;
    const QStringView authority = rest.first(authorityEnd);
    const qsizetype colon = authority.indexOf(u':');
    const QStringView host = colon < 0 ? authority : authority.first(colon);
    if (!IsPlainHost(host))
        return false;
    int port = -1;
    if (colon >= 0) {
        const QStringView digits = authority.sliced(colon + 1);
        if (digits.isEmpty() || digits.size() > 5 || digits.front() == u'0' || !AllOf(digits, IsAsciiDigit))
            return false;
        port = digits.toInt();
        if (port > 65535)
            return false;
    }
    const QStringView tail = rest.sliced(authorityEnd);
    const qsizetype queryAt = tail.indexOf(u'?');
    const QStringView path = queryAt < 0 ? tail : tail.first(queryAt);
    const QStringView query = queryAt < 0 ? QStringView() : tail.sliced(queryAt);
    if (!AllOf(path, IsPlainPathChar) || !AllOf(query, IsPlainQueryChar))
        return false;
    const QString hostText = host.toString().toLower();
    kind = SiteKeyOf(hostText, scheme, port) == m_siteKey ? LinkKind::Internal : LinkKind::External;
    if (kind != LinkKind::Internal)
        return true;
    address.clear();
    address.reserve(scheme.size() + 3 + authority.size() + path.size() + query.size() + 1);
    address += scheme;
    address += u"://";
    address += hostText;
    if (port >= 0 && !IsDefaultPort(scheme, port)) {
        address += u':';
        address += QString::number(port);
    }
    if (path.isEmpty())
        address += u'/';
    else if (!AppendWithoutDotSegments(address, {}, path))
        return false;
    address += query;
    return true;
}

bool LinkResolver::resolvePlain(QStringView href, LinkKind &kind, QString &address) const
{
    if (!m_plain)
        return false;
    const qsizetype hash = href.indexOf(u'#');
    const QStringView ref = hash < 0 ? href : href.first(hash);
    if (hash >= 0 && !AllOf(href.sliced(hash + 1), IsPlainQueryChar))
        return false;
    // A scheme: a letter, then letters, digits and "+-." up to a colon.
    qsizetype colon = -1;
    if (!ref.isEmpty() && IsAsciiLetter(ref.front())) {
        for (qsizetype i = 1; i < ref.size(); ++i) {
            const QChar c = ref[i];
            if (c == u':') {
                colon = i;
                break;
            }
            if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != u'+' && c != u'-' && c != u'.')
                break;
        }
    }
    if (colon > 0) {
        const QString scheme = ref.first(colon).toString().toLower();
        if (scheme == u"mailto" || scheme == u"tel" || scheme == u"javascript" || scheme == u"data") {
            kind = LinkKind::Neither;
            return true;
        }
        const QStringView rest = ref.sliced(colon + 1);
        if ((scheme != u"http" && scheme != u"https") || !rest.startsWith(u"//"))
            return false;
        return resolveAbsolute(scheme, rest.sliced(2), kind, address);
    }
    if (ref.startsWith(u"//"))
        return resolveAbsolute(m_scheme, ref.sliced(2), kind, address);
    const qsizetype queryAt = ref.indexOf(u'?');
    const QStringView path = queryAt < 0 ? ref : ref.first(queryAt);
    const QStringView query = queryAt < 0 ? QStringView() : ref.sliced(queryAt);
    if (!AllOf(path, IsPlainPathChar) || !AllOf(query, IsPlainQueryChar))
        return false;
    // A relative path whose first segment holds a colon would read as a scheme.
    const qsizetype firstSlash = path.indexOf(u'/');
    if (path.first(firstSlash < 0 ? path.size() : firstSlash).contains(u':'))
        return false;
    kind = m_internal ? LinkKind::Internal : LinkKind::External;
    if (kind != LinkKind::Internal)
        return true;
    address.clear();
    address.reserve(m_origin.size() + m_directory.size() + path.size() + qMax(query.size(), m_query.size()));
    address += m_origin;
    if (path.isEmpty())
        address += m_path;
    else if (!AppendWithoutDotSegments(address, path.startsWith(u'/') ? QStringView() : QStringView(m_directory), path))
        return false;
    if (queryAt >= 0)
        address += query;
    else if (path.isEmpty())
        address += m_query;
    return true;
}

LinkKind LinkResolver::resolve(const QString &href, QString &address) const
{
    LinkKind kind = LinkKind::Neither;
    if (resolvePlain(href, kind, address))
        return kind;
    const QUrl url = ResolveLink(m_base, href);
    kind = KindOfLink(url, m_siteKey);
    if (kind == LinkKind::Internal)
        address = AddressText(url);
    return kind;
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

StandardLinks ExtractStandardLinks(QByteArrayView utf8, const QUrl &pageUrl, const QString &siteKey,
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
    const LinkResolver resolver(base, siteKey);
    QString address;
    const auto follow = [&] {
        if (IsFollowed(address, exclusions) && listed.insert(address))
            links.follow << address;
    };
    for (const QString &href : found.anchors) {
        switch (resolver.resolve(href, address)) {
        case LinkKind::Internal:
            ++links.internal;
            follow();
            break;
        case LinkKind::External:
            ++links.external;
            break;
        case LinkKind::Neither:
            break;
        }
    }
    for (const QString &src : found.frames)
        if (resolver.resolve(src, address) == LinkKind::Internal)
            follow();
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
    m_writer.insertAll(m_pending);
    m_pending.clear();
}

namespace {

// An address taken from the queue for fetching, up to the end of its redirects. The
// crawl keeps these in queue order and settles them in that order, whichever answer
// comes first, so that the rows and the queue come out as one request at a time gives
// them.
struct Visit {
    enum class State {
        ToSend,     // a redirect's target, waiting for a connection or its turn
        Sent,       // in flight
        Answered,   // its answer came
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
};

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

} // namespace

QString CrawlSiteStandard(const Store &store, HttpClient &http, RunContext &ctx, qint64 siteId, const QString &root,
                          int estimate, const ServiceSettings &settings, const QStringList &exclusions,
                          CrawlJournal &journal, const UnfinishedCrawl *unfinished, CrawlReport *report,
                          StandardCrawlWindow *limits)
{
    StandardCrawlWindow ownLimits;
    StandardCrawlWindow &waiting = limits ? *limits : ownLimits;
    waiting.peakBytes = 0;
    Progress progress;
    progress.minimum = 0;
    progress.position = 0;
    progress.shown = true;

    const QUrl rootUrl = ResolveLink(QUrl(root), QString());
    QString siteKey = SiteKey(rootUrl);
    StandardRows rows(store, siteId, ctx, journal);

    EntryQueue queue; // the pages waiting to be fetched
    AddressSet seen; // every address queued or requested in this run
    const QString start = StandardStartAddress(root);
    quint64 nextId = 0;   // the place in the queue of the next address taken up
    qint64 requests = 0;  // requests of the settled addresses
    QString startNote;
    const auto noteOnStart = [&](const QString &note) {
        startNote = note;
        journal.setStartNote(note);
    };
    // The line before the closing message is also why the crawl got nothing.
    const auto startFailed = [&](const QString &note) {
        noteOnStart(note);
        if (report)
            report->startFailure = note;
    };
    if (!unfinished) {
        queue.push_back({start, QString(), 0}); // the journal begins with it
        seen.insert(start);
    } else {
        // Every address of the journal was seen; those not yet settled are the queue.
        rows.restore();
        ReadJournalQueue(store, siteId, [&](qint64 seq, JournalEntry &&entry) {
            seen.insert(entry.url);
            if (seq >= unfinished->settled)
                queue.push_back({std::move(entry.url), std::move(entry.foundOn), entry.depth});
        });
        for (const QString &url : ReadJournalRedirects(store, siteId, unfinished->settled))
            seen.insert(url);
        // Where the start page's redirects took the Site.
        if (unfinished->settled > 0) {
            QUrl at = rootUrl;
            for (const QString &url : ReadJournalRedirects(store, siteId, 1)) {
                const QUrl next(url);
                if (MovesToHttps(at, next))
                    siteKey = SiteKey(next);
                at = next;
            }
        }
        nextId = quint64(unfinished->settled);
        requests = unfinished->requests;
        startNote = unfinished->startNote;
        ctx.rowsStored(rows.count(), PagesGridTitle(rows.count()));
    }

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
    // No request outlives the crawl, however it ends.
    struct HookReset {
        HttpClient &http;
        ~HookReset()
        {
            http.abandonAll();
            http.setWaitHook({});
        }
    } hookReset{http};
    const StopAbandonsRequests stopAbandons(http, ctx);

    // robots.txt is always obeyed here, and its Crawl-delay raises the pause.
    CrawlManners manners(true, settings.crawlDelayMs);
    manners.start(http, ctx, start, true); // as the pages go
    const HttpResult *robotsAnswer = manners.robotsAnswer();
    if (robotsAnswer && robotsAnswer->failure != HttpResult::Failure::Stopped) {
        // A crawl taken up again has its robots.txt answer in the record already.
        if (!unfinished)
            rows.answer(AnswerOf(manners.robotsUrl(), *robotsAnswer, QString(), 0));
        if (robotsAnswer->kind != HttpFailure::None)
            http.disconnect();
    }

    const int connections = http.parallelLimit(qBound(1, settings.connections, kMaxConnections));
    // Addresses taken up at once: the requests in flight and the answers that wait
    // for an earlier address to be settled.
    const size_t windowLimit = size_t(connections) * 4;
    std::deque<Visit> window;
    const auto visitOf = [&](quint64 id) -> Visit * {
        if (window.empty() || id < window.front().id || id - window.front().id >= window.size())
            return nullptr;
        return &window[size_t(id - window.front().id)];
    };

    qint64 waitingBytes = 0; // the links of the answered addresses in the window
    qint64 unsettled = 0; // requests sent for addresses not settled yet
    bool queueOpen = true;
    QElapsedTimer sinceStart;
    sinceStart.start();
    const auto pagesLimitReached = [&] { return settings.maxPages > 0 && requests >= settings.maxPages; };

    const auto send = [&](Visit &visit) {
        manners.requestStarted();
        ++unsettled;
        visit.state = Visit::State::Sent;
        http.start(visit.id, visit.url);
        const int stored = rows.count();
        const qint64 grown = qint64(stored) + qint64(queue.size()) + qint64(window.size());
        const int maximum = stored >= estimate ? int(qMin<qint64>(grown, INT_MAX)) : estimate;
        progress.maximum = maximum;
        progress.position = qMin(progress.position + 1, maximum);
        ctx.status(u" Сканирование страницы: "_qs + visit.url + u"... ("_qs + QString::number(stored + 1) + u'/'
                   + QString::number(maximum) + u", "_qs + RateText(stored, sinceStart.elapsed()) + u')');
        ctx.progress(progress);
    };

    // Settles the addresses at the front whose outcome is known, in queue order, as
    // the crawl of one request at a time settles them.
    // The front address is dealt with: the journal counts it.
    const auto settled = [&] {
        waitingBytes -= window.front().follow.size();
        for (AnswerRecord &record : window.front().answers)
            rows.answer(std::move(record));
        journal.settle(qint64(window.front().id) + 1, requests);
        window.pop_front();
    };
    const auto settle = [&] {
        while (!window.empty()) {
            Visit &visit = window.front();
            const bool startPage = visit.id == 0;
            // The limit against address traps, counted over the settled requests: an
            // address past it is dropped, its request (if one went) left unread.
            if (pagesLimitReached()) {
                if (visit.state == Visit::State::Sent || visit.state == Visit::State::Answered)
                    --unsettled;
                settled();
                continue;
            }
            if (visit.state == Visit::State::ToSend || visit.state == Visit::State::Sent)
                return;
            if (visit.state == Visit::State::Disallowed) {
                visit.answers.push_back(DisallowedAnswer(visit.url, visit.foundOn, visit.depth));
                // A robots.txt that could not be read keeps the whole site closed.
                if (startPage && robotsAnswer && robotsAnswer->kind != HttpFailure::None)
                    startFailed(StartFailureNote(visit.url, *robotsAnswer));
                else if (startPage)
                    noteOnStart(u"Стартовая страница "_qs + visit.url + u" закрыта для программы файлом robots.txt."_qs);
                settled();
                continue;
            }
            ++requests;
            --unsettled;
            const HttpResult &answer = visit.answer;
            AnswerRecord record = AnswerOf(visit.url, answer, visit.foundOn, visit.depth);
            // A Last-Modified later than the day of the crawl cannot be right.
            if (answer.lastModified.isValid() && answer.lastModified.date() <= QDate::currentDate())
                record.lastModified = answer.lastModified.toString(Qt::ISODate); // "...Z": kept in UTC
            visit.answers.push_back(std::move(record));
            if (answer.kind != HttpFailure::None) {
                ctx.status(FailureNote(visit.url, answer));
                if (startPage)
                    startFailed(StartFailureNote(visit.url, answer));
                settled();
                continue;
            }
            if (answer.status >= 300 && answer.status < 400 && !answer.location.isEmpty()) {
                const QUrl target = ResolveLink(QUrl(visit.url), answer.location);
                const QString targetText = AddressText(target);
                // An http Site whose start page sends it to https on its host goes on
                // there, on whatever port.
                if (startPage && MovesToHttps(QUrl(visit.url), target))
                    siteKey = SiteKey(target);
                const bool internal = KindOfLink(target, siteKey) == LinkKind::Internal;
                if (startPage && !internal)
                    noteOnStart(u"Стартовая страница "_qs + visit.url + u" перенаправляет на другой сайт: "_qs
                                + targetText + u'.');
                // A target met before is fetched (or waits) under its own address.
                if (internal && visit.hop < kMaxRedirectHops && !ctx.stopRequested() && seen.insert(targetText)) {
                    journal.redirected(qint64(visit.id), targetText);
                    visit.foundOn = std::exchange(visit.url, targetText);
                    ++visit.hop;
                    visit.answer = HttpResult();
                    visit.state = manners.allows(visit.url) ? Visit::State::ToSend : Visit::State::Disallowed;
                    continue;
                }
                // Only the start page's own redirects were seen before it is settled.
                if (startPage && internal && !ctx.stopRequested())
                    startFailed(StartRedirectsNote(start, targetText, visit.hop < kMaxRedirectHops));
                settled();
                continue;
            }
            if (visit.page) {
                const QByteArrayView follow(visit.follow);
                for (qsizetype at = 0; at < follow.size();) {
                    const qsizetype end = follow.indexOf('\n', at);
                    const QString next = QString::fromUtf8(follow.sliced(at, end - at));
                    at = end + 1;
                    if (seen.insert(next)) {
                        queue.push_back({next, visit.url, visit.depth + 1});
                        journal.queued(next, visit.url, visit.depth + 1);
                    }
                }
                rows.page(visit.url, visit.internal, visit.external);
            }
            settled();
        }
    };

    // Sends what may be sent now: the redirect in hand at the front first, then the
    // next addresses of the queue. Returns the milliseconds before the pause lets the
    // next request go (0: nothing waits for the pause).
    const auto sendMore = [&]() -> qint64 {
        for (;;) {
            if (http.inFlight() >= connections)
                return 0;
            const bool redirect = !window.empty() && window.front().state == Visit::State::ToSend;
            if (!redirect) {
                if (!queueOpen || queue.empty() || window.size() >= windowLimit)
                    return 0;
                // The answers waiting hold enough: the next one goes once the address
                // in turn (taken up already) is settled.
                if (!window.empty() && waitingBytes >= waiting.limitBytes)
                    return 0;
                // The limits against address traps: the queue is in breadth-first order.
                if (settings.maxDepth > 0 && queue.front().depth > settings.maxDepth) {
                    queueOpen = false;
                    return 0;
                }
                if (settings.maxPages > 0 && requests + unsettled >= settings.maxPages)
                    return 0;
                if (!manners.allows(queue.front().address)) {
                    window.push_back(VisitOf(nextId++, std::move(queue.front())));
                    queue.pop_front();
                    window.back().state = Visit::State::Disallowed;
                    continue;
                }
            }
            if (const qint64 wait = manners.msToTurn(); wait > 0)
                return wait;
            if (redirect) {
                send(window.front());
                continue;
            }
            window.push_back(VisitOf(nextId++, std::move(queue.front())));
            queue.pop_front();
            send(window.back());
        }
    };

    while (!ctx.stopRequested()) {
        settle();
        rows.maybeWrite(false);
        const qint64 wait = sendMore();
        if (window.empty() && wait == 0)
            break;
        if (http.inFlight() == 0) {
            // Only the pause holds the next request back.
            rows.write(); // no row waits through the pause
            if (!manners.waitTurn(ctx))
                break;
            continue;
        }
        std::optional<HttpTransfer> done = http.collect(wait > 0 ? int(wait) : 100);
        if (hookError)
            std::rethrow_exception(std::exchange(hookError, nullptr));
        if (!done)
            continue;
        manners.requestEnded();
        if (done->result.failure == HttpResult::Failure::Stopped)
            break; // abandoned at the stop: no answer to record
        Visit *visit = visitOf(done->tag);
        if (!visit || visit->state != Visit::State::Sent)
            continue;
        visit->answer = std::move(done->result);
        visit->state = Visit::State::Answered;
        HttpResult &answer = visit->answer;
        if (answer.ok && IsHtmlContentType(answer.contentType)) {
            StandardLinks links = ExtractStandardLinks(answer.body.toUtf8(), QUrl(visit->url), siteKey, exclusions);
            answer.body.clear();
            visit->internal = links.internal;
            visit->external = links.external;
            visit->follow = PackedFollow(links.follow);
            visit->page = true;
            waitingBytes += visit->follow.size();
            waiting.peakBytes = qMax(waiting.peakBytes, waitingBytes);
        }
        answer.body.clear();
    }
    // A crawl that was stopped keeps its journal, to be taken up again.
    if (ctx.stopRequested())
        rows.write();
    else
        rows.end();

    progress.position = progress.maximum;
    ctx.progress(progress);
    if (!startNote.isEmpty())
        return startNote + u'\n' + CrawlFinishedMessage();
    return CrawlFinishedMessage();
}

} // namespace quorin
