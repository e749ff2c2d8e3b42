/*
 * Turns page-grid rows and answer records into CSV lines and writes them to disk. Each record
 * becomes a list of cells; Line picks the quoting for each cell by its kind and joins them with
 * commas. The header row is put in first, and the finished list goes to WriteTextFile. Loading,
 * building lines and writing are separate steps, so the lines can be had without a file.
 */
#include "csvexport.h"

#include "store/views.h"

namespace quorin {

QList<PageGridRow> LoadPageGridRows(const Store &store, qint64 siteId, const QString &dateText)
{
    QList<PageGridRow> rows;
    QSqlQuery q = PagesView(store, siteId, dateText);
    // Columns are read by position, so PagesView must yield address, internal count and external
    // count in this order. A NULL count becomes 0.
    while (NextRow(q))
        rows.append({q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toLongLong()});
    return rows;
}

QString CsvField(const QString &text)
{
    const bool quoted = text.contains(u',') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r')
                        || (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
    if (!quoted)
        return text;
    QString out = text;
    // Inner quotes are doubled before the outer pair is added, or that pair would be doubled too:
    // a"b becomes "a""b".
    out.replace(u'"', u"\"\""_qs);
    return u'"' + out + u'"';
}

QString CsvTextField(const QString &text)
{
    // The empty test comes first because front() needs at least one character. =1+1 leaves this
    // function as "'=1+1".
    if (text.isEmpty() || !QStringView(u"=+-@\t\r").contains(text.front()))
        return CsvField(text);
    QString out = u'\'' + text;
    out.replace(u'"', u"\"\""_qs);
    return u'"' + out + u'"';
}

namespace {

// A row's cells: the text cells guarded against formulas, the numbers as they are.
struct Cell {
    QString text;
    bool number = false;
};

QString Line(const QList<Cell> &cells)
{
    QStringList fields;
    fields.reserve(cells.size());
    for (const Cell &cell : cells)
        fields << (cell.number ? CsvField(cell.text) : CsvTextField(cell.text));
    return fields.join(u',');
}

Cell Number(qint64 value)
{
    // The flag keeps a negative value such as -5 bare; as a text cell its minus sign would bring
    // in the apostrophe.
    return {QString::number(value), true};
}

} // namespace

QStringList PagesCsvLines(const QList<PageGridRow> &rows)
{
    QStringList lines{u"address,internal links,external links"_qs};
    lines.reserve(rows.size() + 1);
    for (const PageGridRow &row : rows)
        lines << Line({{row.url}, Number(row.internal), Number(row.external)});
    return lines;
}

QStringList AnswersCsvLines(const QList<AnswerRecord> &rows)
{
    QStringList lines{u"address,status,failure,redirect target,content type,size,time ms,found on,depth"_qs};
    lines.reserve(rows.size() + 1);
    // The cells must stay in the order of the header's nine names, since nothing else ties a value
    // to its column.
    for (const AnswerRecord &r : rows)
        lines << Line({{r.url}, Number(r.status), {r.failure}, {r.target}, {r.contentType}, Number(r.size),
                       Number(r.ms), {r.foundOn}, Number(r.depth)});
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
