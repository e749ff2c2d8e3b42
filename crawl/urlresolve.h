#pragma once

// Link resolution under the standard rules (RFC 3986): the Site's key, internal and
// external links, and the links of a page that the standard crawl follows.

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "store/audit.h"

#include <optional>

namespace quorin {

// The host a link must have to be internal: lower-cased, one leading "www." dropped
// (not before an IP address: "www." and an address name another host).
QString SiteHostKey(const QString &host);
// The key of the site of an http or https address: SiteHostKey of its host, then ":"
// and its port when the address names a port other than its scheme's default. Another
// port of a host is another site; the default ports of http and https are one site.
QString SiteKey(const QUrl &url);

// A link of a page resolved against `base` (the page's final address, or its <base
// href> resolved against that) as RFC 3986 resolves references: blanks around it
// dropped, dot segments removed, the fragment dropped. Invalid when it cannot be read.
QUrl ResolveLink(const QUrl &base, const QString &href);
// The address a crawl under the standard rules of the root address `root` begins with.
QString StandardStartAddress(const QString &root);

enum class LinkKind {
    Internal, // http or https on the Site's host and port ("www." ignored)
    External, // any other address
    Neither   // mailto:, tel:, javascript:, data: and links that cannot be read
};
// `siteKey`: SiteKey of the Site's address.
LinkKind KindOfLink(const QUrl &link, const QString &siteKey);

// The links of one page, each resolved as ResolveLink resolves it against `base`, its
// kind as KindOfLink gives it and, for an internal link, its address as the crawl keeps
// it (the fully encoded text). Links in plain forms are resolved on their text alone:
// paths, queries and fragments, and http and https addresses of a plain host name or
// IPv4 address, in printable ASCII without percent signs, against an http or https
// base; every other link goes through QUrl.
class LinkResolver
{
public:
    LinkResolver(const QUrl &base, const QString &siteKey);
    // The kind of `href`; `address` is set to the address of an internal link.
    LinkKind resolve(const QString &href, QString &address) const;
    // The same for a link in a plain form; false for any other (`kind` and `address`
    // then hold nothing of use).
    bool resolvePlain(QStringView href, LinkKind &kind, QString &address) const;

private:
    bool resolveAbsolute(QStringView scheme, QStringView rest, LinkKind &kind, QString &address) const;

    QUrl m_base;
    QString m_siteKey;
    bool m_plain = false;    // the base allows plain resolution
    bool m_internal = false; // the base is on the Site
    QString m_scheme;        // "http" or "https"
    QString m_origin;        // scheme and authority, as the address text has them
    QString m_path;          // the path, from its "/"
    QString m_directory;     // the path up to its last "/"
    QString m_query;         // "?" and the query, or empty
};

// Whether an internal link is followed: not when its address ends in one of the
// skipped file suffixes, holds "?url=" or holds one of the exclusion fragments.
bool IsFollowed(const QString &address, const QStringList &exclusions);

// The links of one HTML page under the standard rules.
struct StandardLinks {
    int internal = 0;   // a and area links to the Site, every occurrence
    int external = 0;   // other a and area links, every occurrence
    QStringList follow; // internal pages to fetch (a, area, frame and iframe), each once, in order
};
StandardLinks ExtractStandardLinks(QByteArrayView utf8, const QUrl &pageUrl, const QString &siteKey,
                                   const QStringList &exclusions);

// The same read with what the page says about itself (`readFacts`): also the
// distinct internal addresses its a and area links lead to, in order (the page's
// edges of the link graph, followed or not), and its facts, their headers included.
// The page's canonical and hreflang addresses on the Site are followed as links are
// (after them), so that their answers are known; they are no edges.
struct StandardPage : StandardLinks {
    QStringList edges;
    std::optional<FactRecord> facts;
};
StandardPage ReadStandardPage(QByteArrayView utf8, const QUrl &pageUrl, const QString &siteKey,
                              const QStringList &exclusions, const QStringList &robotsTags,
                              const QStringList &linkHeaders, bool readFacts);

// An address as the standard crawl keeps, queues and stores it: the fully encoded text.
QString AddressText(const QUrl &url);

} // namespace quorin
