/*
 * Turns page-grid rows and answer records into CSV text. Rows come from the store or the caller,
 * the line builders put a fixed header before them and pass each field through CsvField, and the
 * write functions hand the lines to WriteTextFile. No state is kept between calls.
 */
#include "csvexport.h"

#include "store/views.h"

namespace quorin {

QList<PageGridRow> LoadPageGridRows(const Store &store, qint64 siteId, const QString &dateText)
{
    QList<PageGridRow> rows;
    // Columns are read by position (address, internal, external), so the view's column order must
    // match.
    QSqlQuery q = PagesView(store, siteId, dateText);
    while (NextRow(q))
        rows.append({q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toLongLong()});
    return rows;
}

QString CsvField(const QString &text)
{
    // The isEmpty test must precede front() and back(), which need at least one character.
    const bool quoted = text.contains(u',') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r')
                        || (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
    if (!quoted)
        return text;
    QString out = text;
    // Doubling comes before the outer quotes are added, or those would be doubled too: a"b becomes
    // "a""b".
    out.replace(u'"', u"\"\""_qs);
    return u'"' + out + u'"';
}

namespace {

QString Line(const QStringList &fields)
{
    QStringList cells;
    cells.reserve(fields.size());
    for (const QString &field : fields)
        cells << CsvField(field);
    return cells.join(u',');
}

} // namespace

QStringList PagesCsvLines(const QList<PageGridRow> &rows)
{
    QStringList lines{u"address,internal links,external links"_qs};
    lines.reserve(rows.size() + 1);
    for (const PageGridRow &row : rows)
        lines << Line({row.url, QString::number(row.internal), QString::number(row.external)});
    return lines;
}

QStringList AnswersCsvLines(const QList<AnswerRecord> &rows)
{
    // The header is a ready-made line that bypasses CsvField; its nine names must keep the order
    // of the nine fields below.
    QStringList lines{u"address,status,failure,redirect target,content type,size,time ms,found on,depth"_qs};
    lines.reserve(rows.size() + 1);
    for (const AnswerRecord &r : rows)
        lines << Line({r.url, QString::number(r.status), r.failure, r.target, r.contentType, QString::number(r.size),
                       QString::number(r.ms), r.foundOn, QString::number(r.depth)});
    return lines;
}

WriteResult WritePagesCsv(const QString &path, const QList<PageGridRow> &rows)
{
    return WriteTextFile(path, PagesCsvLines(rows), TextEncoding::Utf8);
}

WriteResult WriteAnswersCsv(const QString &path, const QList<AnswerRecord> &rows)
{
    return WriteTextFile(path, AnswersCsvLines(rows), TextEncoding::Utf8);
}

QString PagesCsvSavedMessage(const QString &siteText)
{
    return u"Список страниц в формате CSV, для: "_qs + siteText + u", успешно сохранён!"_qs;
}

QString AnswersCsvSavedMessage(const QString &siteText)
{
    return u"Журнал ответов в формате CSV, для: "_qs + siteText + u", успешно сохранён!"_qs;
}

} // namespace quorin
