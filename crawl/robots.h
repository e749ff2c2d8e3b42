#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace quorin {

struct HttpResult;

// The product token by which a site's robots.txt names this program's crawler.
inline constexpr char16_t kRobotsProductToken[] = u"QuorinWEB";

// A robots.txt is read up to this many bytes; the rest is ignored.
inline constexpr qsizetype kRobotsMaxBytes = 500 * 1024;
// The bytes of a robots.txt asked for: a few past the limit (a character's UTF-8
// length), so that the reading can tell whether the limit falls inside a line.
inline constexpr qsizetype kRobotsReadBytes = kRobotsMaxBytes + 4;

// The rules of a site's robots.txt for one crawler (the Robots Exclusion Protocol).
//
// The file is read as groups: one or more User-agent lines, then the rules (Allow,
// Disallow) up to the next User-agent line that follows a rule. Field names are
// case-insensitive, "#" begins a comment, lines without a colon are ignored. The
// crawler obeys every group whose User-agent names its product token (the value's
// leading letters, "-" and "_", compared case-insensitively), combined; without one,
// the groups of "*"; without either, nothing is disallowed.
//
// An address is allowed unless the longest pattern that matches its path and query is
// a Disallow; an Allow wins a tie. A pattern matches from the start of the path; "*"
// stands for any run of characters and a final "$" for the end. Both sides are
// compared percent-encoded: characters outside ASCII, controls and spaces as UTF-8
// escapes, escapes of unreserved characters ("a-z A-Z 0-9 - . _ ~") decoded, all
// other escapes kept with upper-case digits; an escaped "*" or "$" matches that
// character itself; in the query ":", "/", "?" and "@" match their escapes. An empty
// pattern is no rule, and /robots.txt itself is always allowed.
//
// Crawl-delay of the obeyed groups (seconds, a fraction allowed; the largest when
// several) is kept as the pause the site asks for between requests.
//
// Sitemap lines belong to no group: every one of the file is kept, wherever it stands.
class RobotsRules
{
public:
    // Nothing disallowed: no robots.txt, or one that names no group for the crawler.
    RobotsRules() = default;
    static RobotsRules allowAll() { return {}; }
    static RobotsRules disallowAll();
    // The rules of the file `text` for the crawler `productToken`.
    static RobotsRules parse(const QString &text, const QString &productToken = QString::fromUtf16(kRobotsProductToken));
    // The rules that an answer to a robots.txt request gives: the file's rules for a
    // success; nothing disallowed when the file is unavailable (a 4xx answer, or a
    // redirect, which is not followed); everything disallowed when the server or the
    // network failed (a 5xx answer, no answer).
    static RobotsRules fromAnswer(const HttpResult &answer,
                                  const QString &productToken = QString::fromUtf16(kRobotsProductToken));

    // Whether `pathAndQuery` (from the first "/" of the path; "" is "/") may be fetched.
    bool allows(const QString &pathAndQuery) const;
    // The same for an absolute address ("http://host/path?query#fragment").
    bool allowsUrl(const QString &url) const;
    // The pause asked by Crawl-delay in milliseconds, 0 without one.
    int crawlDelayMs() const { return m_crawlDelayMs; }
    bool disallowsAll() const { return m_disallowAll; }
    // The values of the file's Sitemap lines (blanks around them dropped), in the order
    // they come, each once.
    QStringList sitemaps() const { return m_sitemaps; }

    // The comparison form of a path or pattern (see above); exposed for the tests.
    static QString normalized(const QString &text, bool pattern);

private:
    struct Rule {
        bool allow = false;
        QString pattern; // normalized; "*" and a final "$" keep their meaning
    };
    QList<Rule> m_rules;
    QStringList m_sitemaps;
    int m_crawlDelayMs = 0;
    bool m_disallowAll = false;
};

// The robots.txt address of the site whose root address is `rootAddress`
// ("http://site.ru/" gives "http://site.ru/robots.txt").
QString RobotsTxtUrl(const QString &rootAddress);

// The path and query of an absolute address: from the first "/" after the host up to
// a "#"; "/" when the address has no path.
QString PathAndQuery(const QString &url);

} // namespace quorin
