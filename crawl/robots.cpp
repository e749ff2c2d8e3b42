#include "robots.h"

#include "common/httpclient.h"

#include <QLocale>
#include <QSet>
#include <QStringView>

#include <algorithm>
#include <cmath>

namespace quorin {

namespace {

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}

bool IsUnreserved(uchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
           || c == '_' || c == '~';
}

void AppendEscape(QString &out, uchar c)
{
    static const char hex[] = "0123456789ABCDEF";
    out += u'%';
    out += QLatin1Char(hex[c >> 4]);
    out += QLatin1Char(hex[c & 15]);
}

// Whether `pattern` (normalized; "*" any run, a final "$" the end) matches the start of
// `path` (normalized), or all of it when anchored.
bool Matches(QStringView pattern, QStringView path)
{
    const bool anchored = pattern.endsWith(u'$');
    if (anchored)
        pattern.chop(1);
    qsizetype i = 0, j = 0, star = -1, mark = 0;
    for (;;) {
        if (j == pattern.size()) {
            if (!anchored || i == path.size())
                return true;
        } else if (pattern[j] == u'*') {
            star = j++;
            mark = i;
            continue;
        } else if (i < path.size() && pattern[j] == path[i]) {
            ++i;
            ++j;
            continue;
        }
        // Let the last "*" take one more character and try again from there.
        if (star < 0 || mark >= path.size())
            return false;
        j = star + 1;
        i = ++mark;
    }
}

// The product token of a User-agent value: its leading letters, "-" and "_".
QStringView AgentToken(QStringView value)
{
    qsizetype n = 0;
    while (n < value.size()) {
        const char16_t c = value[n].unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-' || c == u'_'))
            break;
        ++n;
    }
    return value.first(n);
}

// The text of a robots.txt within the size limit: cut at the limit, the last line
// dropped when the cut falls inside it.
QString WithinLimit(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= kRobotsMaxBytes)
        return text;
    const bool cutInLine = bytes[kRobotsMaxBytes - 1] != '\n' && bytes[kRobotsMaxBytes] != '\n'
                           && bytes[kRobotsMaxBytes] != '\r';
    bytes.truncate(kRobotsMaxBytes);
    if (cutInLine) {
        const qsizetype lineEnd = std::max(bytes.lastIndexOf('\n'), bytes.lastIndexOf('\r'));
        bytes.truncate(lineEnd + 1);
    }
    return QString::fromUtf8(bytes);
}

} // namespace

RobotsRules RobotsRules::disallowAll()
{
    RobotsRules rules;
    rules.m_disallowAll = true;
    return rules;
}

QString RobotsRules::normalized(const QString &text, bool pattern)
{
    const QByteArray bytes = text.toUtf8();
    QString out;
    out.reserve(bytes.size() + 8);
    bool query = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar c = uchar(bytes[i]);
        if (c == '%') {
            if (i + 2 < bytes.size() && IsHex(bytes[i + 1]) && IsHex(bytes[i + 2])) {
                const uchar decoded = uchar(HexValue(bytes[i + 1]) * 16 + HexValue(bytes[i + 2]));
                if (IsUnreserved(decoded))
                    out += QLatin1Char(char(decoded));
                else
                    AppendEscape(out, decoded);
                i += 2;
            } else {
                AppendEscape(out, c);
            }
        } else if (c <= 0x20 || c >= 0x7F) {
            AppendEscape(out, c);
        } else if (c == '*') {
            if (pattern)
                out += u'*';
            else
                AppendEscape(out, c);
        } else if (c == '$') {
            if (pattern && i == bytes.size() - 1)
                out += u'$';
            else
                AppendEscape(out, c);
        } else if (query && (c == ':' || c == '/' || c == '?' || c == '@')) {
            AppendEscape(out, c);
        } else {
            if (c == '?')
                query = true;
            out += QLatin1Char(char(c));
        }
    }
    return out;
}

RobotsRules RobotsRules::parse(const QString &text, const QString &productToken)
{
    struct Group {
        QStringList agents;
        QList<Rule> rules;
        double crawlDelay = -1;
    };
    QList<Group> groups;
    QStringList sitemaps;
    QSet<QString> sitemapsSeen;
    bool inRules = false;

    QString body = WithinLimit(text);
    if (body.startsWith(QChar(0xFEFF)))
        body.remove(0, 1);
    body.replace(u"\r\n"_qs, u"\n"_qs);
    body.replace(u'\r', u'\n');
    for (QStringView line : QStringView(body).split(u'\n')) {
        const qsizetype hash = line.indexOf(u'#');
        if (hash >= 0)
            line = line.first(hash);
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        const QString key = line.first(colon).trimmed().toString().toLower();
        const QStringView value = line.sliced(colon + 1).trimmed();
        if (key == u"user-agent") {
            if (groups.isEmpty() || inRules)
                groups.append(Group{});
            groups.last().agents << value.toString();
            inRules = false;
        } else if (key == u"allow" || key == u"disallow") {
            if (groups.isEmpty())
                continue; // a rule before any User-agent line belongs to no group
            inRules = true;
            if (!value.isEmpty())
                groups.last().rules.append({key == u"allow", normalized(value.toString(), true)});
        } else if (key == u"sitemap") {
            const QString address = value.toString();
            if (!address.isEmpty() && !sitemapsSeen.contains(address)) {
                sitemapsSeen.insert(address);
                sitemaps << address;
            }
        } else if (key == u"crawl-delay") {
            if (groups.isEmpty())
                continue;
            inRules = true;
            bool ok = false;
            const double seconds = QLocale::c().toDouble(value, &ok);
            if (ok && std::isfinite(seconds) && seconds >= 0)
                groups.last().crawlDelay = std::max(groups.last().crawlDelay, seconds);
        }
    }

    const auto obeyed = [&](bool star) {
        QList<const Group *> chosen;
        for (const Group &group : groups)
            for (const QString &agent : group.agents) {
                const bool match = star ? agent.startsWith(u'*')
                                        : AgentToken(agent).compare(productToken, Qt::CaseInsensitive) == 0
                                              && !AgentToken(agent).isEmpty();
                if (match) {
                    chosen << &group;
                    break;
                }
            }
        return chosen;
    };
    QList<const Group *> chosen = obeyed(false);
    if (chosen.isEmpty())
        chosen = obeyed(true);

    RobotsRules rules;
    rules.m_sitemaps = sitemaps;
    double delay = 0;
    for (const Group *group : chosen) {
        rules.m_rules << group->rules;
        delay = std::max(delay, group->crawlDelay);
    }
    // At most a day: a pause longer than that is no crawl at all.
    rules.m_crawlDelayMs = int(std::lround(std::min(delay, 86400.0) * 1000));
    return rules;
}

RobotsRules RobotsRules::fromAnswer(const HttpResult &answer, const QString &productToken)
{
    if (answer.ok)
        return parse(answer.body, productToken);
    if (answer.status >= 300 && answer.status < 500)
        return allowAll();
    return disallowAll();
}

bool RobotsRules::allows(const QString &pathAndQuery) const
{
    const QString path = normalized(pathAndQuery.isEmpty() ? u"/"_qs : pathAndQuery, false);
    if (path == u"/robots.txt")
        return true;
    if (m_disallowAll)
        return false;
    qsizetype best = -1;
    bool allowed = true;
    for (const Rule &rule : m_rules) {
        if (rule.pattern.size() < best || (rule.pattern.size() == best && !rule.allow))
            continue;
        if (Matches(rule.pattern, path)) {
            best = rule.pattern.size();
            allowed = rule.allow;
        }
    }
    return allowed;
}

bool RobotsRules::allowsUrl(const QString &url) const
{
    return allows(PathAndQuery(url));
}

QString PathAndQuery(const QString &url)
{
    const qsizetype scheme = url.indexOf(u"://");
    const qsizetype hostStart = scheme < 0 ? 0 : scheme + 3;
    qsizetype start = hostStart;
    while (start < url.size() && url[start] != u'/' && url[start] != u'?' && url[start] != u'#')
        ++start;
    qsizetype end = url.indexOf(u'#', start);
    if (end < 0)
        end = url.size();
    const QString rest = url.mid(start, end - start);
    return rest.startsWith(u'/') ? rest : u'/' + rest;
}

QString RobotsTxtUrl(const QString &rootAddress)
{
    const qsizetype scheme = rootAddress.indexOf(u"://");
    const qsizetype hostStart = scheme < 0 ? 0 : scheme + 3;
    qsizetype end = hostStart;
    while (end < rootAddress.size() && rootAddress[end] != u'/' && rootAddress[end] != u'?'
           && rootAddress[end] != u'#')
        ++end;
    return rootAddress.left(end) + u"/robots.txt"_qs;
}

} // namespace quorin
