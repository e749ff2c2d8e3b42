/*
 * Turns the stored result of a crawl comparison into two exports, a CSV list and a self-contained
 * HTML page. Both walk the changes through ForEachChange and hold the whole text in memory before
 * one call writes it. The CSV side joins escaped fields under a header row. The HTML side also
 * takes a ComparisonText, whose counts fill the summary and the headings while the rows come from
 * the store, so both must describe the same comparison.
 */
#include "compareexport.h"

#include "auditexport.h"
#include "csvexport.h"

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

// Shortens the text first and escapes it afterwards, so the cut can't fall inside an HTML entity.
// An empty value becomes a grey dash, which keeps it apart from a cell that failed to fill.
QString Cell(const QString &text)
{
    if (text.isEmpty())
        return u"<span class=\"none\">—</span>"_s;
    // Exactly 300 code units pass whole; 301 become the first 300 and an ellipsis.
    if (text.size() > 300)
        return HtmlText(text.left(300)) + u'…';
    return HtmlText(text);
}

// The class names here are the ones ComparisonHtml writes into its markup, so a rename has to be
// made in both places.
constexpr char16_t kStyle[] = uR"(
:root { color-scheme: light; }
body { font-family: "DejaVu Sans", "Segoe UI", Arial, sans-serif; font-size: 14px; color: #1d2430;
       margin: 24px auto; max-width: 1100px; padding: 0 16px; line-height: 1.4; }
h1 { font-size: 26px; margin: 0 0 4px; }
h2 { font-size: 19px; margin: 28px 0 10px; padding-bottom: 4px; border-bottom: 2px solid #d5dbe5; }
h3 { font-size: 16px; margin: 20px 0 8px; }
h3 .count { color: #5a6475; font-weight: normal; }
.site { font-size: 17px; margin: 0; word-break: break-all; }
.date { color: #5a6475; margin: 2px 0 0; }
table { border-collapse: collapse; width: 100%; margin: 6px 0; }
th, td { border: 1px solid #d5dbe5; padding: 4px 8px; text-align: left; vertical-align: top; }
th { background: #eef2f7; font-weight: bold; }
td { overflow-wrap: anywhere; }
td.count, th.count { text-align: right; white-space: nowrap; }
table.kinds { width: auto; }
table.kinds tr.none td { color: #8a93a3; }
th.url { width: 46%; }
.none, .note { color: #8a93a3; }
a { color: #1f5fa8; text-decoration: none; }
footer { margin-top: 32px; color: #8a93a3; font-size: 12px; }
@media print { body { margin: 0; max-width: none; font-size: 10pt; } h2, h3 { break-after: avoid; }
  tr { break-inside: avoid; } thead { display: table-header-group; } a { color: inherit; } }
)";

} // namespace

QStringList ChangeHeader()
{
    return {u"change"_s, u"url"_s, u"before"_s, u"after"_s};
}

// The order must match ChangeHeader(), since the CSV lines pair the two by position alone.
QStringList ChangeFields(const SiteChange &change)
{
    return {change.change, change.url, change.before, change.after};
}

QStringList ChangesCsvLines(const Store &store, const QStringList &kinds)
{
    // The header names are fixed and hold no commas, so they are joined without CsvTextField.
    QStringList lines{ChangeHeader().join(u',')};
    ForEachChange(store, kinds, [&](const SiteChange &change) {
        QStringList fields;
        for (const QString &field : ChangeFields(change))
            fields << CsvTextField(field);
        lines << fields.join(u',');
    });
    return lines;
}

WriteResult WriteChangesCsv(const QString &path, const Store &store, const QStringList &kinds)
{
    return WriteTextFile(path, ChangesCsvLines(store, kinds), TextEncoding::Utf8);
}

// Searches the known kinds in turn and falls back to the code itself, so a heading is never left
// blank for an unknown kind.
QString ChangeKindName(const QString &code)
{
    for (const ChangeKind &kind : ChangeKinds())
        if (kind.code == code)
            return kind.name;
    return code;
}

QString ComparisonHtml(const ComparisonText &text, const Store &store)
{
    const QString dates = HtmlText(text.olderDate) + u" и "_s + HtmlText(text.newerDate);
    QString html = u"<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\"/>\n"
                   u"<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n"
                   u"<title>Изменения на сайте "_s
                   + HtmlText(text.site) + u" — "_s + dates + u"</title>\n<style>"_s + QStringView(kStyle)
                   + u"</style>\n</head>\n<body>\n<header><h1>Что изменилось на сайте</h1><p class=\"site\">"_s
                   + HtmlText(text.site) + u"</p><p class=\"date\">Обход от "_s + HtmlText(text.newerDate)
                   + u" в сравнении с обходом от "_s + HtmlText(text.olderDate) + u"</p></header>\n"_s;

    // Summed from the counts, not from the rows written below; it also decides whether the closing
    // note appears.
    qint64 total = 0;
    for (const ChangeCount &count : text.counts)
        total += count.count;
    html += u"<section><h2>Сводка</h2><table class=\"kinds\"><thead><tr><th>Изменение</th><th>Код</th>"
            u"<th class=\"count\">Найдено</th></tr></thead><tbody>"_s;
    // Kinds with a count of zero stay in the summary, greyed by the "none" class.
    for (const ChangeCount &count : text.counts)
        html += (count.count == 0 ? u"<tr class=\"none\"><td>"_s : u"<tr><td>"_s) + HtmlText(ChangeKindName(count.kind))
                + u"</td><td>"_s + HtmlText(count.kind) + u"</td><td class=\"count\">"_s + QString::number(count.count)
                + u"</td></tr>"_s;
    html += u"<tr><th colspan=\"2\">Всего</th><td class=\"count\">"_s + QString::number(total)
            + u"</td></tr></tbody></table></section>\n<section><h2>Изменения</h2>"_s;

    // Empty means no table is open yet, which makes close() do nothing before the first change.
    QString open; // the kind whose table is open
    const auto close = [&] {
        if (!open.isEmpty())
            html += u"</tbody></table></section>\n"_s;
    };
    // Relies on changes of one kind arriving together. For kinds A, A, B the first A opens a
    // section, the second only adds a row, and B closes A's table before opening its own. If A
    // came again after B, a second section with the same id would appear.
    ForEachChange(store, {}, [&](const SiteChange &change) {
        if (change.change != open) {
            close();
            open = change.change;
            // Stays 0 in the heading if the counts have no entry for this kind.
            qint64 count = 0;
            for (const ChangeCount &c : text.counts)
                if (c.kind == change.change)
                    count = c.count;
            html += u"<section class=\"kind\" id=\""_s + HtmlText(change.change) + u"\"><h3>"_s
                    + HtmlText(ChangeKindName(change.change)) + u" <span class=\"count\">"_s + QString::number(count)
                    + u"</span></h3><table><thead><tr><th class=\"url\">Адрес</th>"
                      u"<th>Было</th><th>Стало</th></tr></thead><tbody>"_s;
        }
        html += u"<tr><td>"_s + HtmlAddress(change.url) + u"</td><td>"_s + Cell(change.before) + u"</td><td>"_s
                + Cell(change.after) + u"</td></tr>"_s;
    });
    // The loop closes a table only when the kind changes, so the last one is closed here.
    close();
    if (total == 0)
        html += u"<p class=\"note\">Изменений нет.</p>"_s;
    html += u"</section>\n<footer>Отчёт Quorin WEB</footer>\n</body>\n</html>\n"_s;
    return html;
}

WriteResult WriteComparisonHtml(const QString &path, const ComparisonText &text, const Store &store)
{
    return WriteFileBytes(path, ComparisonHtml(text, store).toUtf8());
}

QString ComparisonSavedMessage(const QString &siteText)
{
    return u"Сравнение обходов сайта, для: "_s + siteText + u", успешно сохранено!"_s;
}

} // namespace quorin
