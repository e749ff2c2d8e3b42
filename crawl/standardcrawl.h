#pragma once

#include "store/answers.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <vector>

namespace quorin {

class CrawlJournal;
struct CrawlReport;
class HttpClient;
class RunContext;
class Store;
struct HttpResult;
struct ServiceSettings;
struct UnfinishedCrawl;

// Whether a crawl of the Site `siteText` uses the standard link rules: always for an
// https Site, and for an http Site when the setting linkRules is "standard".
bool UsesStandardLinkRules(const QString &siteText, const ServiceSettings &settings);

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
    bool m_plain = false;   // the base allows plain resolution
    bool m_internal = false; // the base is on the Site
    QString m_scheme;       // "http" or "https"
    QString m_origin;       // scheme and authority, as the address text has them
    QString m_path;         // the path, from its "/"
    QString m_directory;    // the path up to its last "/"
    QString m_query;        // "?" and the query, or empty
};

// Whether an internal link is followed: not when its address ends in one of the
// skipped file suffixes, holds "?url=" or holds one of the exclusion fragments.
bool IsFollowed(const QString &address, const QStringList &exclusions);

// The links of one HTML page under the standard rules.
struct StandardLinks {
    int internal = 0;    // a and area links to the Site, every occurrence
    int external = 0;    // other a and area links, every occurrence
    QStringList follow;  // internal pages to fetch (a, area, frame and iframe), each once, in order
};
StandardLinks ExtractStandardLinks(QByteArrayView utf8, const QUrl &pageUrl, const QString &siteKey,
                                   const QStringList &exclusions);

// Whether an answer's Content-Type names an HTML page.
bool IsHtmlContentType(const QString &contentType);

// The row of the record of answers for one request.
AnswerRecord AnswerOf(const QString &url, const HttpResult &answer, const QString &foundOn, int depth);
// The row of an address that the site's robots.txt kept the crawl from requesting.
AnswerRecord DisallowedAnswer(const QString &url, const QString &foundOn, int depth);

// The answers of a crawl as they come, written to the database in one transaction
// when asked (never during a fetch).
class AnswerLog
{
public:
    AnswerLog(const Store &store, qint64 siteId);
    void add(AnswerRecord record) { m_pending.push_back(std::move(record)); }
    bool hasPending() const { return !m_pending.empty(); }
    // Writes the waiting rows in one transaction.
    void write();
    // Writes the waiting rows inside a transaction that the caller holds.
    void writeInTransaction();

private:
    const Store &m_store;
    AnswerWriter m_writer;
    std::vector<AnswerRecord> m_pending;
};

// The answers that wait for an earlier address to be settled (see CrawlSiteStandard)
// keep the addresses their pages link to, which for big pages can run to many
// megabytes each: new requests wait while the waiting ones hold `limitBytes` or more,
// so that these bytes stay within the limit and what the requests already under way
// bring. The address next in turn always goes.
struct StandardCrawlWindow {
    static constexpr qint64 kDefaultLimitBytes = 64 * 1024 * 1024;
    qint64 limitBytes = kDefaultLimitBytes;
    qint64 peakBytes = 0; // the most that waited at one moment, told after the crawl
};

// The crawl of the Site `siteId` (root address `root`) under the standard rules: breadth
// first from the root through internal links, redirects within the Site followed (at
// most 10 hops from one address), every request recorded in the record of answers and
// every HTML page stored as a pages row under its final address. Today's pages and
// answers of the Site must have been deleted already. The settings' maxPages and
// maxDepth limit it as they limit the classic crawl. Its queue goes to `journal`, which
// a new crawl begins with its start address (StandardStartAddress) queued; with
// `unfinished` it takes up the journal's crawl where it stopped. Returns the closing
// message; a start page that could not be fetched is told to `report` too. `window`:
// the limit of the answers waiting their turn, and where their peak is told (none:
// the default limit).
QString CrawlSiteStandard(const Store &store, HttpClient &http, RunContext &ctx, qint64 siteId, const QString &root,
                          int estimate, const ServiceSettings &settings, const QStringList &exclusions,
                          CrawlJournal &journal, const UnfinishedCrawl *unfinished = nullptr,
                          CrawlReport *report = nullptr, StandardCrawlWindow *window = nullptr);

} // namespace quorin
