#include "sitesitemaps.h"

#include "crawlshared.h"
#include "urlresolve.h"

#include "common/httpclient.h"
#include "common/runcontext.h"

#include <QByteArray>
#include <QSet>
#include <QUrl>

#include <libxml/xmlreader.h>
#include <zlib.h>

#include <deque>
#include <limits>

using namespace Qt::StringLiterals;

namespace quorin {

namespace {

// How many nodes of a file are read between two tests of the stop flag (a few thousand
// addresses).
constexpr int kNodesBetweenStopTests = 16384;

// "50 000": the thousands apart, as the program's messages write a count.
QString Grouped(qint64 n)
{
    QString digits = QString::number(n);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, u' ');
    return digits;
}

QString OverBytesText(const SitemapLimits &limits)
{
    return u"больше "_s + Grouped(limits.maxBytes / (1024 * 1024)) + u" МБ"_s;
}

bool IsWebAddress(const QUrl &url)
{
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}

bool IsGzip(const QByteArray &bytes)
{
    return bytes.size() >= 2 && uchar(bytes[0]) == 0x1f && uchar(bytes[1]) == 0x8b;
}

enum class Unpacked { Ok, Broken, TooLarge };

// The bytes of the gzip file `packed` (one member or several in a row), never more than
// `limit` of them held: a file that unpacks to more is refused as soon as it passes it.
Unpacked Gunzip(const QByteArray &packed, qint64 limit, QByteArray &out)
{
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
        return Unpacked::Broken;
    // One byte past the limit tells a file of exactly the limit from a longer one.
    const qint64 cap = qMin<qint64>(limit, std::numeric_limits<int>::max() - 1) + 1;
    out = QByteArray();
    out.resize(qsizetype(qMin<qint64>(cap, qMax<qint64>(64 * 1024, qint64(packed.size()) * 4))));
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.constData()));
    zs.avail_in = uInt(packed.size());
    qint64 produced = 0;
    Unpacked outcome = Unpacked::Ok;
    for (;;) {
        if (produced == out.size()) {
            if (out.size() >= cap) {
                outcome = Unpacked::TooLarge;
                break;
            }
            out.resize(qsizetype(qMin<qint64>(cap, qint64(out.size()) * 2)));
        }
        zs.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
        zs.avail_out = uInt(out.size() - produced);
        const int code = inflate(&zs, Z_NO_FLUSH);
        produced = out.size() - zs.avail_out;
        if (code == Z_STREAM_END) {
            // Another member may follow; anything else after the end is not read.
            const QByteArray rest = QByteArray::fromRawData(reinterpret_cast<const char *>(zs.next_in),
                                                            qsizetype(zs.avail_in));
            if (!IsGzip(rest))
                break;
            if (inflateReset(&zs) != Z_OK) {
                outcome = Unpacked::Broken;
                break;
            }
            continue;
        }
        if (code == Z_BUF_ERROR && zs.avail_out > 0) {
            outcome = Unpacked::Broken; // the input ended inside the stream
            break;
        }
        if (code != Z_OK && code != Z_BUF_ERROR) {
            outcome = Unpacked::Broken;
            break;
        }
    }
    inflateEnd(&zs);
    if (produced > limit)
        outcome = Unpacked::TooLarge;
    if (outcome != Unpacked::Ok)
        out = QByteArray();
    else
        out.truncate(qsizetype(produced));
    return outcome;
}

enum class SitemapKind { NotSitemap, UrlSet, Index };

struct ParsedSitemap {
    SitemapKind kind = SitemapKind::NotSitemap;
    QStringList locs; // trimmed, as written
    bool overEntries = false;
    int errorLine = 0; // the line of the fault of a broken file, else 0
    bool stopped = false;
};

// The line of the last fault the parser reported: the one that stopped it (faults inside
// an entity's text come before it, numbered by the entity's lines).
struct ReaderErrors {
    int lastLine = 0;
};

// Reads the loc entries of a sitemap or an index with libxml2's streaming reader: no
// DTD loaded, no entity expanded, no network, the parser's own size limits kept.
ParsedSitemap ParseSitemap(const QByteArray &xml, RunContext &ctx, const SitemapLimits &limits)
{
    ParsedSitemap parsed;
    if (xml.isEmpty() || xml.size() > std::numeric_limits<int>::max())
        return parsed;
    xmlTextReaderPtr reader = xmlReaderForMemory(xml.constData(), int(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (!reader)
        return parsed;
    xmlTextReaderSetParserProp(reader, XML_PARSER_LOADDTD, 0);
    xmlTextReaderSetParserProp(reader, XML_PARSER_DEFAULTATTRS, 0);
    xmlTextReaderSetParserProp(reader, XML_PARSER_VALIDATE, 0);
    xmlTextReaderSetParserProp(reader, XML_PARSER_SUBST_ENTITIES, 0);
    ReaderErrors errors;
    // The reports go here rather than to the standard error output.
    xmlStructuredErrorFunc onError = [](void *self, auto *error) {
        if (error && error->level >= XML_ERR_ERROR)
            static_cast<ReaderErrors *>(self)->lastLine = error->line;
    };
    xmlTextReaderSetStructuredErrorHandler(reader, onError, &errors);

    QByteArray entryName; // "url" or "sitemap"
    bool inEntry = false; // within an entry element (depth 1)
    bool inLoc = false;   // within its loc (depth 2)
    bool locWhole = true; // no entity reference in the loc
    QByteArray loc;
    bool rootSeen = false;
    qint64 nodes = 0;
    int code = 0;
    while ((code = xmlTextReaderRead(reader)) == 1) {
        if (++nodes % kNodesBetweenStopTests == 0 && ctx.stopRequested()) {
            parsed.stopped = true;
            break;
        }
        const int type = xmlTextReaderNodeType(reader);
        const int depth = xmlTextReaderDepth(reader);
        if (type == XML_READER_TYPE_ELEMENT) {
            const QByteArray name(reinterpret_cast<const char *>(xmlTextReaderConstLocalName(reader)));
            if (depth == 0) {
                rootSeen = true;
                if (name == "urlset") {
                    parsed.kind = SitemapKind::UrlSet;
                    entryName = "url";
                } else if (name == "sitemapindex") {
                    parsed.kind = SitemapKind::Index;
                    entryName = "sitemap";
                } else {
                    break; // not a sitemap
                }
            } else if (depth == 1) {
                inEntry = name == entryName && !xmlTextReaderIsEmptyElement(reader);
            } else if (depth == 2 && inEntry && name == "loc" && !xmlTextReaderIsEmptyElement(reader)) {
                inLoc = true;
                locWhole = true;
                loc.clear();
            }
        } else if (inLoc && depth == 3
                   && (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA
                       || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE || type == XML_READER_TYPE_WHITESPACE)) {
            if (const xmlChar *value = xmlTextReaderConstValue(reader))
                loc += reinterpret_cast<const char *>(value);
        } else if (inLoc && type == XML_READER_TYPE_ENTITY_REFERENCE) {
            locWhole = false;
        } else if (type == XML_READER_TYPE_END_ELEMENT && inLoc && depth == 2) {
            inLoc = false;
            const QString text = QString::fromUtf8(loc).trimmed();
            if (!locWhole || text.isEmpty())
                continue;
            if (parsed.locs.size() >= limits.maxEntries) {
                parsed.overEntries = true;
                break;
            }
            parsed.locs << text;
        } else if (type == XML_READER_TYPE_END_ELEMENT && depth == 1) {
            inEntry = false;
        }
    }
    xmlDocPtr partial = nullptr;
    if (code < 0) {
        // The reader hands on a node only once it has parsed past it: a fault near the
        // start comes before the root. The document as far as it was built tells.
        if (!rootSeen && (partial = xmlTextReaderCurrentDoc(reader)))
            if (const xmlNode *root = xmlDocGetRootElement(partial)) {
                const QByteArray name(reinterpret_cast<const char *>(root->name));
                parsed.kind = name == "urlset"         ? SitemapKind::UrlSet
                              : name == "sitemapindex" ? SitemapKind::Index
                                                       : SitemapKind::NotSitemap;
            }
        if (parsed.kind != SitemapKind::NotSitemap)
            parsed.errorLine = qMax(1, errors.lastLine);
        // What came before the fault depends on how far the parser had read ahead:
        // a broken file gives nothing.
        parsed.locs.clear();
        parsed.overEntries = false;
    }
    xmlFreeTextReader(reader);
    if (partial)
        xmlFreeDoc(partial);
    return parsed;
}

struct Pending {
    QUrl url;
    QString text;           // AddressText of url, or as named when it is no address
    QString problem;        // set: not to be read, only reported
    bool byDefault = false; // /sitemap.xml that robots.txt does not name
    QString foundOn;        // robots.txt or the index that names it; empty for /sitemap.xml
};

// The files still to read, in the order they are read, and every address read or
// waiting (each is read once). No more are kept than can still be read, and one more
// to tell of the limit.
class SitemapQueue
{
public:
    explicit SitemapQueue(int room)
        : m_room(room)
    {
    }

    bool known(const QString &text) const { return m_known.contains(text); }

    void append(const Pending &next)
    {
        if (qsizetype(m_pending.size()) >= m_room || known(next.text))
            return;
        m_known.insert(next.text);
        m_pending.push_back(next);
    }
    // Files an index lists: read next, before what was waiting.
    void putFirst(const std::vector<Pending> &children)
    {
        std::vector<Pending> fresh;
        for (const Pending &child : children)
            if (!known(child.text) && qsizetype(fresh.size()) < m_room) {
                m_known.insert(child.text);
                fresh.push_back(child);
            }
        m_pending.insert(m_pending.begin(), fresh.begin(), fresh.end());
        while (qsizetype(m_pending.size()) > m_room) {
            m_known.remove(m_pending.back().text);
            m_pending.pop_back();
        }
    }
    bool empty() const { return m_pending.empty(); }
    Pending take()
    {
        Pending next = std::move(m_pending.front());
        m_pending.pop_front();
        return next;
    }
    // One file fewer can still be read.
    void oneRead() { m_room = qMax(1, m_room - 1); }

private:
    qsizetype m_room;
    std::deque<Pending> m_pending;
    QSet<QString> m_known;
};

} // namespace

SiteSitemaps ReadSiteSitemaps(HttpClient &http, RunContext &ctx, const QString &startAddress, const QString &siteKey,
                              const QStringList &robotsSitemaps, const SitemapLimits &limits)
{
    SiteSitemaps found;
    const QUrl start = ResolveLink(QUrl(startAddress), QString());
    const bool startIsWeb = IsWebAddress(start);
    const QUrl robotsUrl = startIsWeb ? ResolveLink(start, u"/robots.txt"_s) : QUrl();

    SitemapQueue queue(limits.maxFiles + 1);
    for (const QString &named : robotsSitemaps) {
        const QUrl url = ResolveLink(robotsUrl, named);
        if (IsWebAddress(url))
            queue.append({url, AddressText(url), {}, false, AddressText(robotsUrl)});
        else
            queue.append({{}, named, u"неверный адрес"_s, false, {}});
    }
    if (startIsWeb) {
        const QUrl url = ResolveLink(start, u"/sitemap.xml"_s);
        queue.append({url, AddressText(url), {}, true, {}});
    }

    QSet<QString> listed;
    int read = 0;
    while (!queue.empty()) {
        if (ctx.stopRequested())
            break;
        const Pending next = queue.take();
        if (!next.problem.isEmpty()) {
            found.files.push_back({next.text, 0, 0, next.problem});
            continue;
        }
        if (read >= limits.maxFiles) {
            found.files.push_back(
                {next.text, 0, 0, u"не прочитан: больше "_s + Grouped(limits.maxFiles) + u" файлов карт сайта"_s});
            break;
        }
        ++read;
        queue.oneRead();

        HttpResult answer = http.getBytes(next.text, limits.maxBytes);
        if (answer.failure == HttpFailure::Stopped)
            break;
        found.answers.push_back(AnswerOf(next.text, answer, next.foundOn, 0));
        SitemapFile file{next.text, answer.status, 0, {}};
        if (!answer.ok) {
            if (next.byDefault && (answer.status == 404 || answer.status == 410))
                continue; // the site has none
            if (answer.failure == HttpFailure::TooLarge)
                file.problem = OverBytesText(limits);
            else if (answer.gotNoAnswer())
                file.problem = u"нет ответа"_s;
            else
                file.problem = u"ответ "_s + QString::number(answer.status);
            found.files.push_back(file);
            continue;
        }

        QByteArray xml = std::move(answer.raw);
        // A .gz file sent with Content-Encoding: gzip as well comes packed twice.
        for (int layer = 0; layer < 2 && IsGzip(xml) && file.problem.isEmpty(); ++layer) {
            QByteArray unpacked;
            switch (Gunzip(xml, limits.maxBytes, unpacked)) {
            case Unpacked::Ok: xml = std::move(unpacked); break;
            case Unpacked::Broken: file.problem = u"повреждённый файл gzip"_s; break;
            case Unpacked::TooLarge: file.problem = OverBytesText(limits) + u" после распаковки"_s; break;
            }
        }
        if (!file.problem.isEmpty()) {
            found.files.push_back(file);
            continue;
        }

        const ParsedSitemap parsed = ParseSitemap(xml, ctx, limits);
        xml = QByteArray();
        if (parsed.stopped)
            break;
        if (parsed.kind == SitemapKind::NotSitemap) {
            file.problem = u"не XML-файл карты сайта"_s;
            found.files.push_back(file);
            continue;
        }
        file.urls = int(parsed.locs.size());
        if (parsed.overEntries)
            file.problem = u"больше "_s + Grouped(limits.maxEntries) + u" адресов"_s;
        else if (parsed.errorLine > 0)
            file.problem = u"ошибка XML в строке "_s + QString::number(parsed.errorLine);
        found.files.push_back(file);

        if (parsed.kind == SitemapKind::UrlSet) {
            for (const QString &loc : parsed.locs) {
                const QUrl url = ResolveLink(next.url, loc);
                if (!IsWebAddress(url) || KindOfLink(url, siteKey) != LinkKind::Internal)
                    continue;
                const QString text = AddressText(url);
                if (!listed.contains(text)) {
                    listed.insert(text);
                    found.urls << text;
                }
            }
        } else {
            // An index names sitemaps of the Site or of its own site only.
            const QString indexSite = SiteKey(next.url);
            std::vector<Pending> children;
            for (const QString &loc : parsed.locs) {
                const QUrl url = ResolveLink(next.url, loc);
                if (!IsWebAddress(url))
                    continue;
                const bool ours = KindOfLink(url, siteKey) == LinkKind::Internal || SiteKey(url) == indexSite;
                children.push_back({url, AddressText(url), ours ? QString() : u"на другом сайте"_s, false, next.text});
            }
            queue.putFirst(children);
        }
    }
    return found;
}

} // namespace quorin
