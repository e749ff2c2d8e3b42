#include "pageexport.h"

#include "sitecrawler.h"

#include "common/textutil.h"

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

QStringList XmlSitemapLines(const QStringList &urls, const QDate &exportDay)
{
    const QString day = exportDay.toString(u"yyyy-MM-dd"_qs);
    QStringList lines;
    lines.reserve(urls.size() * 6 + 3);
    lines << u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>"_qs;
    lines << u"<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"_qs;
    for (qsizetype k = 1; k <= urls.size(); ++k) {
        const char16_t digit = k == 1 ? u'8' : (k <= 100 ? u'7' : u'6');
        lines << u"<url>"_qs;
        lines << u"<loc>"_qs + SitemapLocText(urls[k - 1]) + u"</loc>"_qs;
        lines << u"<lastmod>"_qs + day + u"</lastmod>"_qs;
        lines << u"<changefreq>weekly</changefreq>"_qs;
        lines << u"<priority>0."_qs + QChar(digit) + u"</priority>"_qs;
        lines << u"</url>"_qs;
    }
    lines << u"</urlset>"_qs;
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
    return WriteTextFile(path, XmlSitemapLines(urls, exportDay), TextEncoding::Utf8);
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
