/*
 * Joins what a page's markup says with what its response headers say into one FactRecord.
 * ResolvePageFacts copies the parsed values, resolves the canonical and hreflang links, and merges
 * the robots directives of both sources. It works out nofollow and indexable last, because they
 * depend on the merged directives and the chosen canonical. The Link headers go through a
 * hand-written scanner, whose result is used when the markup yields no usable canonical. No state
 * is kept between calls.
 */
#include "pagefacts.h"

#include "crawl/urlresolve.h"

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

// An http or https address of `href` resolved against `base`; empty when it is none.
QString WebAddress(const QUrl &base, const QString &href)
{
    // Tested before resolving, because an empty reference resolves to the page itself;
    // ResolvePageFacts uses just that to get the page's own address. A blank canonical would
    // otherwise look like a real one.
    if (href.trimmed().isEmpty())
        return {};
    const QUrl url = ResolveLink(base, href);
    const QString scheme = url.scheme();
    // QUrl gives the scheme in lower case, so "HTTPS:" passes too, while "mailto:" and
    // "javascript:" links end here.
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return {};
    return AddressText(url);
}

bool IsLinkSpace(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Directives of X-Robots-Tag that hold a value after a colon (a name before a colon is
// otherwise a crawler's).
bool HasValue(QStringView name)
{
    // The comparison is exact, so a name must arrive in lower case to be recognised.
    return name == u"unavailable_after" || name == u"max-snippet" || name == u"max-image-preview"
           || name == u"max-video-preview";
}

bool IsOurCrawler(QStringView name)
{
    // An empty name means that no crawler was named and the directive is for all.
    return name.isEmpty() || name == u"googlebot" || name == u"yandex" || name == u"quorinweb";
}

void AddOnce(QStringList &list, const QString &item)
{
    if (!list.contains(item))
        list << item;
}

} // namespace

QString CanonicalOfLinkHeaders(const QStringList &linkHeaders)
{
    for (const QString &value : linkHeaders) {
        const QStringView text(value);
        const qsizetype n = text.size();
        qsizetype at = 0;
        // Past the end of the current link: the next comma outside quotes.
        const auto skipLink = [&] {
            // Stops on the comma without passing it; the main loop skips it. Inside quotes a
            // backslash takes the next character with it, so an escaped quote does not end the
            // string. After a final backslash `at` can be n + 1, which is why the position is
            // compared with < and >=, not for equality.
            bool quoted = false;
            for (; at < n; ++at) {
                if (quoted && text[at] == u'\\')
                    ++at;
                else if (text[at] == u'"')
                    quoted = !quoted;
                else if (!quoted && text[at] == u',')
                    break;
            }
        };
        const auto skipSpace = [&] {
            while (at < n && IsLinkSpace(text[at]))
                ++at;
        };
        while (at < n) {
            while (at < n && (IsLinkSpace(text[at]) || text[at] == u','))
                ++at;
            if (at >= n)
                break;
            if (text[at] != u'<') {
                skipLink();
                continue;
            }
            // The target runs to the ">", so commas and semicolons inside it do not split the
            // link. Without a ">" the rest of this value is given up and the next header value is
            // tried.
            const qsizetype close = text.indexOf(u'>', at + 1);
            if (close < 0)
                break;
            const QStringView target = text.sliced(at + 1, close - at - 1);
            at = close + 1;
            bool relSeen = false, canonical = false;
            for (;;) {
                skipSpace();
                // Anything other than ";" ends the parameters: a comma, the end of the value or
                // stray text, which skipLink then passes.
                if (at >= n || text[at] != u';')
                    break;
                ++at;
                skipSpace();
                const qsizetype nameAt = at;
                // A parameter may have no value: in "; foo; rel=canonical" the name stops at the
                // second semicolon and the loop goes on to rel.
                while (at < n && text[at] != u'=' && text[at] != u';' && text[at] != u',' && !IsLinkSpace(text[at]))
                    ++at;
                const QStringView name = text.sliced(nameAt, at - nameAt);
                skipSpace();
                QString parameter;
                if (at < n && text[at] == u'=') {
                    ++at;
                    skipSpace();
                    if (at < n && text[at] == u'"') {
                        for (++at; at < n && text[at] != u'"'; ++at) {
                            // The backslash itself is dropped and the character after it kept,
                            // even a quote. If the closing quote is missing, the rest of the value
                            // is taken.
                            if (text[at] == u'\\' && at + 1 < n)
                                ++at;
                            parameter += text[at];
                        }
                        if (at < n)
                            ++at;
                    } else {
                        const qsizetype valueAt = at;
                        while (at < n && text[at] != u';' && text[at] != u',' && !IsLinkSpace(text[at]))
                            ++at;
                        parameter = text.sliced(valueAt, at - valueAt).toString();
                    }
                }
                // Only the first rel parameter of a link counts.
                if (!relSeen && name.compare(u"rel", Qt::CaseInsensitive) == 0) {
                    relSeen = true;
                    // One rel can list several types in any letter case, so rel="next Canonical"
                    // counts.
                    const QStringList types = parameter.split(u' ', Qt::SkipEmptyParts);
                    canonical = types.contains(u"canonical"_s, Qt::CaseInsensitive);
                }
            }
            if (canonical)
                return target.toString();
            skipLink();
        }
    }
    return {};
}

FactRecord ResolvePageFacts(const HtmlFacts &facts, const QUrl &pageUrl, const QUrl &base,
                            const QStringList &robotsHeaders, const QStringList &linkHeaders)
{
    FactRecord record;
    record.url = AddressText(pageUrl);
    record.title = facts.title;
    record.titleCount = facts.titleCount;
    record.description = facts.description;
    record.h1 = facts.h1;
    record.h1Count = facts.h1Count;
    record.lang = facts.lang;
    record.words = facts.words;
    record.hash = facts.hash;
    record.images = facts.images;
    record.imagesNoAlt = facts.imagesNoAlt;
    record.jsonldTypes = facts.jsonldTypes;

    record.canonical = WebAddress(base, facts.canonicalHref);
    if (record.canonical.isEmpty())
        record.canonical = WebAddress(pageUrl, CanonicalOfLinkHeaders(linkHeaders));

    for (const HtmlAlternate &alternate : facts.hreflang) {
        // An alternate without a web address is left out entirely, so an entry has text after its
        // "=".
        const QString address = WebAddress(base, alternate.href);
        if (!address.isEmpty())
            record.hreflang << alternate.lang.trimmed() + u'=' + address;
    }

    for (const QString &directive : facts.robotsMeta)
        AddOnce(record.robots, directive);
    for (const QString &value : robotsHeaders) {
        // Declared inside the loop over the values, so a crawler named in one header does not
        // carry over to the next.
        QString crawler; // the crawler the directives that follow are for; empty: every one
        for (const QString &piece : SplitRobotsDirectives(value)) {
            QString directive = piece;
            if (const qsizetype colon = piece.indexOf(u':'); colon >= 0) {
                const QString name = piece.first(colon).trimmed();
                // With "googlebot: max-snippet: 5" the first colon ends the crawler's name and the
                // directive is "max-snippet: 5". A plain "max-snippet: 5" stays whole and leaves
                // the current crawler as it was.
                if (!HasValue(name)) {
                    crawler = name;
                    directive = piece.sliced(colon + 1).trimmed();
                }
            }
            // A piece such as "googlebot:" leaves an empty directive; it sets the crawler for the
            // pieces after it and adds nothing.
            if (!directive.isEmpty() && IsOurCrawler(crawler))
                AddOnce(record.robots, directive);
        }
    }
    // "none" stands for noindex and nofollow together, so it enters both results below.
    const bool none = record.robots.contains(u"none"_s);
    record.nofollow = none || record.robots.contains(u"nofollow"_s);
    // The page's own address is worked out only for a canonical to compare with it.
    record.indexable = !none && !record.robots.contains(u"noindex"_s)
                       && (record.canonical.isEmpty()
                           || record.canonical == AddressText(ResolveLink(pageUrl, QString())));
    return record;
}

} // namespace quorin
