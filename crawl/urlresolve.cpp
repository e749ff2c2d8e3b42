/*
 * Turns the link texts of an HTML page into absolute addresses, sorts them into internal, external
 * and neither by comparing site keys, and collects the internal ones to fetch. ReadStandardPage
 * settles the page's base first, then passes each link to one LinkResolver built on that base. The
 * resolver first tries to join strings without building a QUrl, and falls back to ResolveLink,
 * KindOfLink and AddressText for a link it can't handle that way. Both ways must give the same
 * kind and the same text, because addresses are compared as strings when duplicates are dropped.
 */
#include "urlresolve.h"

#include "htmllinks.h"
#include "pagefacts.h"
#include "linkextraction.h"

#include <algorithm>
#include <vector>

namespace quorin {

namespace {

bool IsDefaultPort(QStringView scheme, int port)
{
    // The port must be written out to count: -1, which QUrl gives when an address names none, is
    // not a default port here.
    return (port == 80 && scheme == u"http") || (port == 443 && scheme == u"https");
}

// SiteKey of an address of `host` (lower-cased) and `port` (-1: none named).
QString SiteKeyOf(const QString &host, QStringView scheme, int port)
{
    QString key = SiteHostKey(host);
    // With http, port 8080 gives "site.ru:8080" and port 80 gives "site.ru". The port is judged
    // against the scheme, so http with port 443 keeps ":443" and is another site than https with
    // 443.
    if (port >= 0 && !IsDefaultPort(scheme, port)) {
        key += u':';
        key += QString::number(port);
    }
    return key;
}

} // namespace

// An address as the crawl keeps, queues and stores it.
QString AddressText(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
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
    // QUrl calls an empty text invalid, yet an empty link is a proper reference to the base
    // itself, so only a text that isn't empty can fail here.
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
    // An address without a scheme was never made absolute, for example because its base had none,
    // so it can't be placed on a site.
    if (!link.isValid() || link.scheme().isEmpty())
        return LinkKind::Neither;
    const QString scheme = link.scheme();
    if (scheme == u"mailto" || scheme == u"tel" || scheme == u"javascript" || scheme == u"data")
        return LinkKind::Neither;
    // The key leaves out the scheme, so a link from the http to the https form of a host stays
    // internal. Another scheme on the same host, such as ftp, falls through to External.
    if ((scheme == u"http" || scheme == u"https") && SiteKey(link) == siteKey)
        return LinkKind::Internal;
    return LinkKind::External;
}

namespace {

bool IsAsciiLetter(QChar c)
{
    // QChar::isLetter would also accept letters outside ASCII, which the encoded address text
    // can't hold as they are.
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
    case u'-':
    case u'.':
    case u'_':
    case u'~':
    case u'!':
    case u'$':
    case u'&':
    case u'\'':
    case u'(':
    case u')':
    case u'*':
    case u'+':
    case u',':
    case u';':
    case u'=':
    case u':':
    case u'@':
    case u'/': return true;
    default: return false;
    }
}

// The percent sign is missing from both character tests on purpose: a link with escapes goes
// through QUrl, which decides how they are written.
bool IsPlainQueryChar(QChar c)
{
    return c == u'?' || IsPlainPathChar(c);
}

// True for an empty text, so a link without a path, query or fragment passes the character tests.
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
        // An empty label comes from a leading, trailing or doubled dot, so "site.ru." is left to
        // QUrl.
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
    // Only a dot at the start of a segment counts. "/../a" gives false, since a slash follows the
    // two dots; "/.a", "/..a" and "/..." give true.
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
    const auto hasDots = [](QStringView p) { return p.startsWith(u'.') || p.contains(u"/."); };
    // Past the check above, a segment that starts with a dot can only be "." or "..". Without one
    // the two parts are joined as they stand.
    if (!hasDots(path)) {
        if ((directory.isEmpty() ? path : directory).startsWith(u"//"))
            return false;
        out += directory;
        out += path;
        return true;
    }
    QString whole = directory.toString();
    whole += path;
    // The segments are views into `whole`, which must stay unchanged until they have been written
    // out.
    std::vector<QStringView> segments;
    const QStringView all = QStringView(whole).sliced(1); // after the first "/"
    qsizetype at = 0;
    for (;;) {
        const qsizetype slash = all.indexOf(u'/', at);
        const QStringView segment = slash < 0 ? all.sliced(at) : all.sliced(at, slash - at);
        const bool last = slash < 0;
        if (segment == u".") {
            // A closing "." or ".." names a directory, so an empty last segment keeps the final
            // slash: "/a/b/" with ".." leaves "a" and an empty segment, written as "/a/".
            if (last)
                segments.emplace_back();
        } else if (segment == u"..") {
            // A ".." above the root is dropped: "/a/" with "../../c" gives "/c".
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
    // Happens when dots uncover a doubled slash, as in "/a/..//b". A single empty segment is just
    // "/" and is fine.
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
    : m_base(base)
    , m_siteKey(siteKey)
{
    const QUrl url = base.adjusted(QUrl::RemoveFragment);
    m_scheme = url.scheme();
    // Any base that fails here leaves `m_plain` false, and every link of the page then goes
    // through QUrl. The tests keep out what ResolveLink would rewrite or what string joining can't
    // reproduce, such as a written default port, user information or dot segments in the path.
    if ((m_scheme != u"http" && m_scheme != u"https") || !url.isValid() || url.host().isEmpty()
        || !url.userInfo().isEmpty() || IsDefaultPort(m_scheme, url.port()) || !url.path().startsWith(u'/')
        || url.path().startsWith(u"//") || url.path().contains(u"/."))
        return;
    // The parts are cut from the encoded text, so they can be put into addresses without further
    // encoding.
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

// `rest` is what follows "//", with the fragment already cut off. User information and bracketed
// IPv6 hosts fail the host or port test, since "@" and "[" are not allowed there, and so return
// false.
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
    // Tested before the kind is given, so that an external link with unusual characters is also
    // left to QUrl, which may find it unreadable.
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
    // Left out exactly when ResolveLink would remove it, so both ways give one text.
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

// Blanks are not trimmed here: a link with blanks or tabs around it fails a character test and
// returns false, and ResolveLink then cleans it.
bool LinkResolver::resolvePlain(QStringView href, LinkKind &kind, QString &address) const
{
    if (!m_plain)
        return false;
    const qsizetype hash = href.indexOf(u'#');
    const QStringView ref = hash < 0 ? href : href.first(hash);
    // The fragment never reaches the address, but an unusual one can decide whether QUrl accepts
    // the link, so it is tested too.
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
        // The rest of the text needs no test: the general way also ends in Neither, whether QUrl
        // can read the link or not.
        if (scheme == u"mailto" || scheme == u"tel" || scheme == u"javascript" || scheme == u"data") {
            kind = LinkKind::Neither;
            return true;
        }
        const QStringView rest = ref.sliced(colon + 1);
        // Other schemes, and forms such as "http:page" without "//", are left to QUrl.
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
    // A reference without scheme and host stays on the base's host, so it has the base's kind.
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
    // Tests the position and not the text, so that a lone "?" still replaces the base's query.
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
    // The failed attempt may have left part of an address behind; it is overwritten for an
    // internal link, and for other kinds the caller must not read it.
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
    // The result is cut down to its StandardLinks part. Nothing is lost, because without facts the
    // edges and facts are never filled.
    return ReadStandardPage(utf8, pageUrl, siteKey, exclusions, {}, {}, false);
}

StandardPage ReadStandardPage(QByteArrayView utf8, const QUrl &pageUrl, const QString &siteKey,
                              const QStringList &exclusions, const QStringList &robotsTags,
                              const QStringList &linkHeaders, bool readFacts)
{
    const HtmlPageRead found = ReadHtmlPage(utf8, readFacts);
    QUrl base = pageUrl;
    if (!found.links.base.trimmed().isEmpty()) {
        const QUrl written = ResolveLink(pageUrl, found.links.base);
        // A <base href> that can't be made absolute is ignored and the page's own address stays
        // the base.
        if (written.isValid() && !written.scheme().isEmpty())
            base = written;
    }
    StandardPage page;
    // Two sets are needed: `linked` takes every internal address for the edges, `listed` only
    // those that are followed, so an excluded page is still an edge.
    TextSet listed;
    TextSet linked;
    const LinkResolver resolver(base, siteKey);
    QString address;
    // Works on the shared `address`, so it must be called before the next link is resolved.
    const auto follow = [&] {
        if (IsFollowed(address, exclusions) && listed.insert(address))
            page.follow << address;
    };
    for (const QString &href : found.links.anchors) {
        switch (resolver.resolve(href, address)) {
        case LinkKind::Internal:
            ++page.internal;
            if (readFacts && linked.insert(address))
                page.edges << address;
            follow();
            break;
        case LinkKind::External: ++page.external; break;
        case LinkKind::Neither: break;
        }
    }
    // Frames add pages to fetch but change neither the counts nor the edges.
    for (const QString &src : found.links.frames)
        if (resolver.resolve(src, address) == LinkKind::Internal)
            follow();
    if (!readFacts)
        return page;
    FactRecord facts = ResolvePageFacts(found.facts, pageUrl, base, robotsTags, linkHeaders);
    const auto followResolved = [&](const QString &text) {
        const QUrl target(text);
        if (target.isValid() && KindOfLink(target, siteKey) == LinkKind::Internal) {
            address = AddressText(target);
            follow();
        }
    };
    if (!facts.canonical.isEmpty())
        followResolved(facts.canonical);
    for (const QString &entry : std::as_const(facts.hreflang))
        followResolved(entry.section(u'=', 1));
    // Moved only now, since the loop above still reads the hreflang entries.
    page.facts = std::move(facts);
    return page;
}

} // namespace quorin
