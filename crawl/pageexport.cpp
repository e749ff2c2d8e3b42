#include "pageexport.h"

#include "crawlshared.h"

#include "common/textutil.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace quorin {

namespace {

QString EscapeMarkup(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"': out += u"&quot;"; break;
        default: out += ch;
        }
    }
    return out;
}

void AppendPercentEncoded(QString &out, QStringView text)
{
    static const char hex[] = "0123456789ABCDEF";
    for (const char byte : text.toUtf8()) {
        out += u'%';
        out += QChar(hex[uchar(byte) >> 4]);
        out += QChar(hex[uchar(byte) & 15]);
    }
}

bool IsHexDigit(QChar ch)
{
    return (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f') || (ch >= u'A' && ch <= u'F');
}

// Where the part after the host begins: after "scheme://host[:port]", or 0 for an
// address without a scheme and host.
qsizetype PathStart(const QString &url)
{
    const qsizetype scheme = url.indexOf(u"://");
    if (scheme <= 0)
        return 0;
    for (qsizetype i = 0; i < scheme; ++i)
        if (!url[i].isLetterOrNumber() && url[i] != u'+' && url[i] != u'-' && url[i] != u'.')
            return 0;
    qsizetype i = scheme + 3;
    while (i < url.size() && url[i] != u'/' && url[i] != u'?' && url[i] != u'#')
        ++i;
    return i;
}

} // namespace

QStringList PageListLines(const QStringList &urls)
{
    return urls;
}

QStringList HtmlSitemapLines(const QString &siteText, const QStringList &urls)
{
    const QString root = RootAddress(siteText);
    QStringList lines;
    lines.reserve(urls.size() + 2);
    lines << u"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
             u"<title>Карта сайта: "_qs
                 + EscapeMarkup(root) + u"</title></head><body><h1>"_qs + EscapeMarkup(HostText(root)) + u"</h1><br>"_qs;
    for (const QString &url : urls)
        lines << u"<a href=\""_qs + EscapeMarkup(url) + u"\">"_qs + EscapeMarkup(ReplaceAll(url, root, QString()))
                     + u"</a><br>"_qs;
    lines << u"</body></html>"_qs;
    return lines;
}

QString SitemapLocText(const QString &url)
{
    const qsizetype pathStart = PathStart(url);
    bool fragment = false;
    QString out;
    out.reserve(url.size() + 16);
    for (qsizetype i = 0; i < url.size(); ++i) {
        const QChar ch = url[i];
        const char16_t u = ch.unicode();
        if (ch.isHighSurrogate() && i + 1 < url.size() && url[i + 1].isLowSurrogate()) {
            out += ch;
            out += url[++i];
            continue;
        }
        if (ch.isSurrogate())
            continue;
        if (u < 0x20 || u == 0x7F || u == 0xFFFE || u == 0xFFFF
            || (u == u'%' && !(i + 2 < url.size() && IsHexDigit(url[i + 1]) && IsHexDigit(url[i + 2])))
            || (u == u'#' && fragment) || ((u == u'[' || u == u']') && i >= pathStart)) {
            AppendPercentEncoded(out, QStringView(&ch, 1));
            continue;
        }
        if (u == u'#')
            fragment = true;
        switch (u) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"': out += u"&quot;"; break;
        case u'\'': out += u"&apos;"; break;
        default: out += ch;
        }
    }
    return out;
}

namespace {

QString Day(const QDate &date)
{
    return date.toString(u"yyyy-MM-dd"_qs);
}

const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
const char kUrlsetOpen[] = "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\r\n";
const char kUrlsetClose[] = "</urlset>\r\n";

// The six lines of row `row` (from 1) of an XML sitemap, each followed by CR LF.
void AppendUrlEntry(QByteArray &out, const QString &url, qsizetype row, const QByteArray &day)
{
    out += "<url>\r\n<loc>";
    out += SitemapLocText(url).toUtf8();
    out += "</loc>\r\n<lastmod>";
    out += day;
    out += "</lastmod>\r\n<changefreq>weekly</changefreq>\r\n<priority>0.";
    out += row == 1 ? '8' : (row <= 100 ? '7' : '6');
    out += "</priority>\r\n</url>\r\n";
}

QByteArray Utf8Lines(const QStringList &lines)
{
    QByteArray out;
    for (const QString &line : lines) {
        out += line.toUtf8();
        out += "\r\n";
    }
    return out;
}

// The files of an XML sitemap: one plain sitemap, without regard to the limits when
// `limited` is false; else the parts in order, each filled up to the limits (one
// file while everything fits).
// `lastModified`: a day of its own for some addresses.
QList<QByteArray> XmlSitemapFiles(const QStringList &urls, const QDate &exportDay, bool limited,
                                  const QHash<QString, QDate> &lastModified = {})
{
    const QByteArray day = Day(exportDay).toLatin1();
    const qsizetype tail = qsizetype(sizeof kUrlsetClose) - 1;
    QList<QByteArray> files;
    QByteArray file;
    const auto begin = [&] {
        file = kXmlDeclaration;
        file += kUrlsetOpen;
    };
    begin();
    qsizetype rowsInFile = 0;
    QByteArray entry;
    for (qsizetype k = 1; k <= urls.size(); ++k) {
        entry.clear();
        const auto own = lastModified.constFind(urls[k - 1]);
        AppendUrlEntry(entry, urls[k - 1], k, own == lastModified.cend() ? day : Day(*own).toLatin1());
        if (limited && rowsInFile > 0
            && (rowsInFile == kSitemapMaxUrls || file.size() + entry.size() + tail > kSitemapMaxBytes)) {
            file += kUrlsetClose;
            files << file;
            begin();
            rowsInFile = 0;
        }
        file += entry;
        ++rowsInFile;
    }
    file += kUrlsetClose;
    files << file;
    return files;
}

// The host of an address ("scheme://[user@]host[:port]..."), without user and port;
// `start` and `end` get its place.
QStringView HostOf(const QString &url, qsizetype *start = nullptr, qsizetype *end = nullptr)
{
    const qsizetype scheme = url.indexOf(u"://");
    const qsizetype pathStart = PathStart(url);
    if (scheme <= 0 || pathStart <= scheme)
        return {};
    qsizetype from = scheme + 3;
    const qsizetype at = url.lastIndexOf(u'@', pathStart - 1);
    if (at >= from)
        from = at + 1;
    qsizetype to = pathStart;
    if (from < to && url[from] != u'[') {
        const qsizetype colon = url.indexOf(u':', from);
        if (colon >= 0 && colon < to)
            to = colon;
    }
    if (start)
        *start = from;
    if (end)
        *end = to;
    return QStringView(url).sliced(from, to - from);
}

// A host as compared with another: letter case and a leading "www." aside.
QString HostKey(QStringView host)
{
    QString key = host.toString().toLower();
    if (key.startsWith(u"www."))
        key.remove(0, 4);
    return key;
}

// The Site's address for the loc of the sitemap index, its host in the form that the
// rows give it: a crawl under the standard link rules stores an international host in
// its ASCII form ("xn--..."), a classic crawl as the Site's address writes it. The
// first row on the Site's host decides; the address stays as it is otherwise.
QString IndexSiteText(const QString &siteText, const QStringList &urls)
{
    const QString root = RootAddress(siteText);
    qsizetype start = 0, end = 0;
    const QStringView host = HostOf(root, &start, &end);
    if (host.isEmpty() || std::all_of(host.begin(), host.end(), [](QChar c) { return c.unicode() < 0x80; }))
        return siteText;
    const QString ace = QString::fromLatin1(QUrl::toAce(host.toString()));
    if (ace.isEmpty())
        return siteText;
    const QString unicodeKey = HostKey(host);
    const QString aceKey = HostKey(ace);
    for (const QString &url : urls) {
        const QString key = HostKey(HostOf(url));
        if (key == aceKey)
            return root.left(start) + ace + root.mid(end);
        if (key == unicodeKey)
            return siteText;
    }
    return siteText;
}

} // namespace

QStringList XmlSitemapLines(const QStringList &urls, const QDate &exportDay)
{
    QStringList lines = QString::fromUtf8(XmlSitemapFiles(urls, exportDay, false).constFirst()).split(u"\r\n"_qs);
    lines.removeLast(); // after the last CR LF
    return lines;
}

QString SitemapPartPath(const QString &path, int number)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : u".xml"_qs;
    return path.left(path.size() - name.size()) + stem + u'-' + QString::number(number) + suffix;
}

QStringList XmlSitemapIndexLines(const QString &siteText, const QStringList &partNames, const QDate &exportDay)
{
    const QString root = RootAddress(siteText);
    const QString day = Day(exportDay);
    QStringList lines;
    lines << u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>"_qs << u"<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"_qs;
    for (const QString &name : partNames) {
        lines << u"<sitemap>"_qs;
        lines << u"<loc>"_qs + SitemapLocText(root + QString::fromLatin1(QUrl::toPercentEncoding(name))) + u"</loc>"_qs;
        lines << u"<lastmod>"_qs + day + u"</lastmod>"_qs;
        lines << u"</sitemap>"_qs;
    }
    lines << u"</sitemapindex>"_qs;
    return lines;
}

WriteResult WritePageList(const QString &path, const QStringList &urls)
{
    return WriteTextFile(path, PageListLines(urls), TextEncoding::Windows1251);
}

WriteResult WriteHtmlSitemap(const QString &path, const QString &siteText, const QStringList &urls)
{
    return WriteTextFile(path, HtmlSitemapLines(siteText, urls), TextEncoding::Windows1251);
}

WriteResult WriteXmlSitemap(const QString &path, const QStringList &urls, const QDate &exportDay)
{
    return WriteFileBytes(path, XmlSitemapFiles(urls, exportDay, false).constFirst());
}

WriteResult WriteXmlSitemap(const QString &path, const QString &siteText, const QStringList &urls,
                            const QDate &exportDay, const QHash<QString, QDate> &lastModified)
{
    const QList<QByteArray> files = XmlSitemapFiles(urls, exportDay, true, lastModified);
    // The names of the parts of this sitemap, whatever their number: "map-<n>.xml".
    const QString first = QFileInfo(SitemapPartPath(path, 1)).fileName();
    const QString stem = first.left(first.lastIndexOf(u"-1."_qs) + 1);
    const QString suffix = first.mid(stem.size() + 1);
    const auto isPartName = [stem, suffix](const QString &name) {
        if (name.size() <= stem.size() + suffix.size() || !name.startsWith(stem) || !name.endsWith(suffix))
            return false;
        const QStringView number = QStringView(name).sliced(stem.size(), name.size() - stem.size() - suffix.size());
        return std::all_of(number.begin(), number.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    if (files.size() == 1) {
        const WriteResult r = WriteFileBytes(path, files.front());
        if (r.ok)
            RemoveInterimParts(QFileInfo(path).path(), isPartName);
        return r;
    }
    IndexedFileSet set;
    for (qsizetype i = 0; i < files.size(); ++i)
        set.parts.append({SitemapPartPath(path, int(i + 1)), files[i]});
    set.index = path;
    const QString indexSite = IndexSiteText(siteText, urls);
    set.indexFor = [&](const QStringList &names) { return Utf8Lines(XmlSitemapIndexLines(indexSite, names, exportDay)); };
    set.isPartName = isPartName;
    return WriteIndexedFileSet(set);
}

QString PageListSavedMessage(const QString &siteText)
{
    return u"Список страниц сайта: "_qs + siteText + u", успешно сохранён! "_qs;
}

QString HtmlSitemapSavedMessage(const QString &siteText)
{
    return u"Карта сайта в формате HTML, для: "_qs + siteText + u", успешна сохранена! "_qs;
}

QString XmlSitemapSavedMessage(const QString &siteText)
{
    return u"Карта сайта в формате XML, для: "_qs + siteText + u", успешна сохранена! "_qs;
}

} // namespace quorin
