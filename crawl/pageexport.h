#pragma once

#include "common/textfile.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>

namespace quorin {

// The three files written from the page rows that the page grid shows (their urls in
// the grid's order).

// Save dialogs of the three exports.
struct ExportDialogTexts {
    const char16_t *defaultSuffix;
    const char16_t *filter;
};
inline constexpr ExportDialogTexts kPageListDialog{u"txt", u"Список страниц сайта (*.txt)|*.txt"};
inline constexpr ExportDialogTexts kHtmlSitemapDialog{u"htm", u"Карта сайта в формате HTML|*.htm"};
inline constexpr ExportDialogTexts kXmlSitemapDialog{u"xml", u"Карта сайта в формате XML|*.xml"};

// Page list: one address per line.
QStringList PageListLines(const QStringList &urls);

// HTML sitemap: a heading with the site's root address and host text, then one link
// per page whose text is the address without the root address. A "<", ">" or "\"" of
// an address is written as "&lt;", "&gt;" or "&quot;" so that no address can add
// markup to the page; everything else ("&" included) is written as stored.
QStringList HtmlSitemapLines(const QString &siteText, const QStringList &urls);

// XML sitemap (Sitemaps 0.9): every address with lastmod `exportDay`, changefreq
// weekly and priority 0.8 for the first row, 0.7 for rows 2 to 100, 0.6 after.
QStringList XmlSitemapLines(const QStringList &urls, const QDate &exportDay);
// The loc text of an address: "&", "<", ">", "\"" and "'" as entities. Characters that
// an XML file or an address cannot hold are percent-encoded as UTF-8: control
// characters (tab, line feed and carriage return included), U+FFFE and U+FFFF, a "%"
// that does not begin a two-digit escape, every "#" after the first, and "[" or "]"
// after the host. A lone surrogate, which is no character, is dropped.
QString SitemapLocText(const QString &url);

// The files: the page list and the HTML sitemap in Windows-1251, the XML sitemap in
// UTF-8; CR LF after every line, no byte-order mark, an existing file replaced.
WriteResult WritePageList(const QString &path, const QStringList &urls);
WriteResult WriteHtmlSitemap(const QString &path, const QString &siteText, const QStringList &urls);
WriteResult WriteXmlSitemap(const QString &path, const QStringList &urls, const QDate &exportDay);

// The Sitemaps protocol's limits of one file.
inline constexpr qsizetype kSitemapMaxUrls = 50000;
inline constexpr qsizetype kSitemapMaxBytes = 50 * 1024 * 1024;

// The XML sitemap export. Up to 50,000 addresses in at most 50 MB the file at `path` is
// the sitemap above. Beyond, the addresses go to numbered part files beside it
// (SitemapPartPath), each a sitemap of at most 50,000 addresses and 50 MB, the rows
// keeping their priorities, and the file at `path` becomes the sitemap index of the
// parts (XmlSitemapIndexLines). The set is written as WriteIndexedFileSet writes it:
// whenever the export is killed, the index names only whole parts of one export
// (the new ones, for the few steps of the switch, under interim names); a part's name
// is replaced as a name, never through a link. Interim names and temporary files that
// a killed export of this sitemap left are removed once the file at `path` is new.
// An address found in `lastModified` has that day as its lastmod instead of
// `exportDay`. The index names the parts on the Site's host in the form the rows have
// it: an international host in its ASCII form ("xn--") when the rows are on that form
// of it.
WriteResult WriteXmlSitemap(const QString &path, const QString &siteText, const QStringList &urls,
                            const QDate &exportDay, const QHash<QString, QDate> &lastModified = {});
// The part `number` (from 1) of the sitemap at `path`: "-<number>" before the file's
// last suffix ("map.xml" gives "map-1.xml"), or "-<number>.xml" after a name without
// one.
QString SitemapPartPath(const QString &path, int number);
// Sitemap index: one entry per file name, its loc the site's root address followed by
// the percent-encoded name, its lastmod `exportDay`.
QStringList XmlSitemapIndexLines(const QString &siteText, const QStringList &partNames, const QDate &exportDay);

// Success messages.
QString PageListSavedMessage(const QString &siteText);
QString HtmlSitemapSavedMessage(const QString &siteText);
QString XmlSitemapSavedMessage(const QString &siteText);

} // namespace quorin
