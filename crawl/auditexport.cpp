/*
 * Writes the facts and issues of an audit as CSV, as XLSX and, for a whole report, as one HTML
 * page. A row is first turned into a list of cells, from which the field lists, the CSV lines and
 * the sheets are all made, so the cells must stand in the order of the matching header. The HTML
 * page groups the issues by kind, joins them to the facts by address, and adds counts, charts and
 * the worst pages. Input text is escaped for its format on the way out, and the finished bytes go
 * through the shared file writers.
 */
#include "auditexport.h"

#include "csvexport.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <optional>

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

// A cell of a row: a text, or a number written in decimal.
struct Cell {
    QString text;
    // Chooses the CSV quoting, the type of the XLSX cell, and in the HTML report whether a page is
    // ranked by value or by text length.
    bool number = false;
};

Cell Number(qint64 value)
{
    return {QString::number(value), true};
}

// A flag counts as a number, so it is written as 1 or 0 and a sheet can sum or filter it.
Cell Flag(bool value)
{
    return {value ? u"1"_s : u"0"_s, true};
}

Cell Text(const QString &text)
{
    return {text, false};
}

Cell List(const QStringList &items)
{
    return {items.join(u' '), false};
}

// The 23 cells stand in the order of FactHeader. WorstPages looks a column up in the header and
// uses its index here, and WriteXlsx sizes its widths by the header, so a column must be added,
// moved or removed in both places at once.
QList<Cell> FactCells(const FactRow &r)
{
    return {Text(r.url),         Number(r.status),      Text(r.title),       Number(r.titleCount), Text(r.description),
            Text(r.h1),          Number(r.h1Count),     Text(r.canonical),   List(r.robots),       Flag(r.indexable),
            Flag(r.nofollow),    List(r.hreflang),      Text(r.lang),        Number(r.words),      Text(r.hash),
            Number(r.images),    Number(r.imagesNoAlt), List(r.jsonldTypes), Number(r.inlinks),    Number(r.depth),
            Number(r.linkScore), Number(r.ms),          Number(r.size)};
}

// The order is that of IssueHeader, under the same rule as FactCells.
QList<Cell> IssueCells(const AuditIssue &issue)
{
    return {Text(issue.kind), Text(issue.severity), Text(issue.url), Text(issue.detail)};
}

QStringList Texts(const QList<Cell> &cells)
{
    QStringList texts;
    texts.reserve(cells.size());
    for (const Cell &cell : cells)
        texts << cell.text;
    return texts;
}

QString CsvLine(const QList<Cell> &cells)
{
    QStringList fields;
    fields.reserve(cells.size());
    // Text and numbers go through different quoting functions, which is why the cell has to
    // remember its kind this far.
    for (const Cell &cell : cells)
        fields << (cell.number ? CsvField(cell.text) : CsvTextField(cell.text));
    return fields.join(u',');
}

// `cellsOf` turns one Row into its cells, so the facts and the issues share this code; the header
// comes out as the first line even when there are no rows.
template<typename Row, typename CellsOf>
QStringList CsvLines(const QStringList &header, const std::vector<Row> &rows, CellsOf cellsOf)
{
    // The column names are joined unquoted, which holds as long as none of them contains a comma,
    // a quote or a line break.
    QStringList lines{header.join(u',')};
    lines.reserve(qsizetype(rows.size()) + 1);
    for (const Row &row : rows)
        lines << CsvLine(cellsOf(row));
    return lines;
}

// XLSX

constexpr double kMinColumnWidth = 6;
constexpr double kMaxColumnWidth = 60;

// Whether the text at `i` reads in an XLSX string as an escape of a character
// ("_x0041_" for "A").
bool EscapeLikeAt(const QString &text, qsizetype i)
{
    // An escape is seven characters long. For "_x0041_" at 0 the underscores are at 0 and 6, the
    // "x" at 1 and the four hex digits at 2 to 5; the length test comes first so that no index
    // runs past the end.
    if (i + 7 > text.size() || text[i] != u'_' || text[i + 1] != u'x' || text[i + 6] != u'_')
        return false;
    // isxdigit is defined only for values of unsigned char and EOF, so a character outside ASCII
    // is passed as 0, which is no hex digit.
    for (qsizetype k = i + 2; k < i + 6; ++k)
        if (!isxdigit(text[k].unicode() < 0x80 ? char(text[k].unicode()) : 0))
            return false;
    return true;
}

// A text as a cell of a sheet holds it: cut to Excel's limit of a cell (never between
// the halves of a surrogate pair), with a "_" that would begin an escape written as
// the escape of "_" so that the text reads as itself, and a NUL, which no string can
// hold, as U+FFFD. The library writes the other control characters as escapes; it
// refuses a string of more characters than the limit, its escapes counted.
QByteArray XlsxText(const QString &text)
{
    // The shortcut for a text that needs neither a cut nor a replacement.
    if (text.size() <= kXlsxMaxCellChars && !text.contains(u'_') && !text.contains(QChar(0)))
        return text.toUtf8();
    QString cell;
    qsizetype shown = 0, given = 0; // the cell's length as Excel reads it, and as the library counts it
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        // For "_x0041_" only the first underscore begins an escape, so the cell becomes
        // "_x005F_x0041_", which Excel shows as the original text; `shown` ends at 7 and `given`
        // at 13.
        const bool escaped = EscapeLikeAt(text, i);
        // Excel counts a surrogate pair as two UTF-16 units, while the library counts it as one
        // character of UTF-8. An escaped underscore is the reverse: one character to Excel, seven
        // to the library.
        const qsizetype width = pair ? 2 : 1, cost = escaped ? 7 : 1;
        // Both limits are tested before anything is added, so a pair or an escape goes in whole or
        // not at all.
        if (shown + width > kXlsxMaxCellChars || given + cost > kXlsxMaxCellChars)
            break;
        shown += width;
        given += cost;
        if (escaped) {
            cell += u"_x005F_"_s;
        } else if (pair) {
            cell += c;
            // Takes the low half too, so the loop does not meet it again as a character of its
            // own.
            cell += text[++i];
        } else {
            cell += c.unicode() == 0 ? QChar(QChar::ReplacementCharacter) : c;
        }
    }
    return cell.toUtf8();
}

// The native form of the path is for the message only; the files are opened by the path as given.
WriteResult XlsxFailure(const QString &path, const QString &reason)
{
    return {false, u"Не удалось записать файл "_s + QDir::toNativeSeparators(path) + u": "_s + reason};
}

template<typename Row, typename CellsOf> WriteResult WriteXlsx(const QString &path, const char *sheetName,
                                                               const QStringList &header, const std::vector<Row> &rows,
                                                               CellsOf cellsOf)
{
    // The header takes one row of the sheet, so at most kXlsxMaxRows - 1 rows of data fit. The
    // test stands before any file is made, so a list that is too long leaves the target untouched.
    if (qsizetype(rows.size()) >= kXlsxMaxRows)
        return XlsxFailure(path, u"на листе XLSX помещается не больше %1 строк под заголовком, а их %2; "
                                 u"файл не записан."_s.arg(kXlsxMaxRows - 1)
                                     .arg(qsizetype(rows.size())));

    // Every column as wide as its longest cell, within bounds.
    std::vector<double> widths(size_t(header.size()), 0);
    // Two characters of margin are added, then the bounds apply: "url" gives 5 and is raised to 6,
    // a text of 10 gives 12, one of 200 is held at 60.
    const auto widen = [&](qsizetype column, const QString &text) {
        const double width = std::min(double(text.size()) + 2, kMaxColumnWidth);
        widths[size_t(column)] = std::max({widths[size_t(column)], width, kMinColumnWidth});
    };
    for (qsizetype c = 0; c < header.size(); ++c)
        widen(c, header[c]);
    // The cells are built here for the widths and again below for the writing, which costs time
    // but avoids holding the cells of every row at once.
    for (const Row &row : rows) {
        const QList<Cell> cells = cellsOf(row);
        for (qsizetype c = 0; c < cells.size(); ++c)
            widen(c, cells[c].text);
    }

    // The library writes its file and its scratch files in a folder of this export's
    // own; the file then replaces the target as every export replaces its file.
    QTemporaryDir scratch;
    // The folder is deleted when `scratch` goes out of scope, so each return below also clears the
    // unfinished book away.
    if (!scratch.isValid())
        return XlsxFailure(path, scratch.errorString());
    // The options take a bare pointer into this array, so it has to be a named variable; a
    // temporary would be gone before workbook_new_opt reads it.
    QByteArray scratchFolder = QFile::encodeName(scratch.path());
    const QString bookPath = scratch.filePath(u"book.xlsx"_s);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows are written in order and not kept
    options.tmpdir = scratchFolder.data();
    lxw_workbook *book = workbook_new_opt(QFile::encodeName(bookPath).constData(), &options);
    if (!book)
        return XlsxFailure(path, u"не удалось начать книгу XLSX."_s);
    lxw_error error = LXW_NO_ERROR;
    lxw_worksheet *sheet = workbook_add_worksheet(book, sheetName);
    lxw_format *bold = workbook_add_format(book);
    if (!sheet || !bold) {
        // Closing is also what frees the book, so it is needed even when nothing was written to
        // it.
        workbook_close(book);
        return XlsxFailure(path, u"не удалось начать книгу XLSX."_s);
    }
    format_set_bold(bold);
    // The first error ends this loop and keeps the row loop from starting, but control still
    // reaches workbook_close below.
    for (qsizetype c = 0; c < header.size(); ++c) {
        error = worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), widths[size_t(c)], nullptr);
        if (error == LXW_NO_ERROR)
            error = worksheet_write_string(sheet, 0, lxw_col_t(c), header[c].toUtf8().constData(), bold);
        if (error != LXW_NO_ERROR)
            break;
    }
    // Keeps the header row in view while the data is scrolled.
    worksheet_freeze_panes(sheet, 1, 0);
    // Row 0 holds the header. The rows after it must be written in rising order, because in
    // constant memory mode a finished row cannot be returned to.
    lxw_row_t r = 1;
    for (auto row = rows.cbegin(); error == LXW_NO_ERROR && row != rows.cend(); ++row, ++r) {
        const QList<Cell> cells = cellsOf(*row);
        for (qsizetype c = 0; error == LXW_NO_ERROR && c < cells.size(); ++c) {
            const Cell &cell = cells[c];
            // Written as a true number, so the sheet sorts 9 before 10 rather than as text.
            if (cell.number)
                error = worksheet_write_number(sheet, r, lxw_col_t(c), cell.text.toDouble(), nullptr);
            else if (!cell.text.isEmpty())
                error = worksheet_write_string(sheet, r, lxw_col_t(c), XlsxText(cell.text).constData(), nullptr);
        }
    }
    // The close assembles the file and frees the book, so `book`, `sheet` and `bold` must not be
    // used after it. It runs after a failed write as well.
    const lxw_error closed = workbook_close(book);
    // An earlier write error wins over the result of the close, since it is nearer to the cause.
    if (error == LXW_NO_ERROR)
        error = closed;
    if (error != LXW_NO_ERROR)
        return XlsxFailure(path, QString::fromUtf8(lxw_strerror(error)));
    QFile written(bookPath);
    if (!written.open(QIODevice::ReadOnly))
        return XlsxFailure(path, written.errorString());
    // The whole book is read into memory before the target is touched, so a failure up to here
    // leaves the target as it was.
    const QByteArray bytes = written.readAll();
    if (written.error() != QFileDevice::NoError)
        return XlsxFailure(path, written.errorString());
    return WriteFileBytes(path, bytes);
}

} // namespace

// These names are more than headings: AuditKindTexts names a kind's fact by them, WorstPages finds
// the column by them and FactLabel translates them. A name changed here alone would drop the fact
// column from the report.
QStringList FactHeader()
{
    return {u"url"_s,      u"status"_s,    u"title"_s,      u"title_count"_s, u"description"_s,   u"h1"_s,
            u"h1_count"_s, u"canonical"_s, u"robots"_s,     u"indexable"_s,   u"nofollow"_s,      u"hreflang"_s,
            u"lang"_s,     u"words"_s,     u"hash"_s,       u"images"_s,      u"images_no_alt"_s, u"jsonld_types"_s,
            u"inlinks"_s,  u"depth"_s,     u"link_score"_s, u"ms"_s,          u"size"_s};
}

QStringList IssueHeader()
{
    return {u"kind"_s, u"severity"_s, u"url"_s, u"detail"_s};
}

// The fields come out unquoted, with numbers in decimal, flags as 1 or 0 and lists joined by
// spaces.
QStringList FactFields(const FactRow &row)
{
    return Texts(FactCells(row));
}

QStringList IssueFields(const AuditIssue &issue)
{
    return Texts(IssueCells(issue));
}

QStringList FactsCsvLines(const std::vector<FactRow> &rows)
{
    return CsvLines(FactHeader(), rows, FactCells);
}

QStringList IssuesCsvLines(const std::vector<AuditIssue> &issues)
{
    return CsvLines(IssueHeader(), issues, IssueCells);
}

WriteResult WriteFactsCsv(const QString &path, const std::vector<FactRow> &rows)
{
    return WriteTextFile(path, FactsCsvLines(rows), TextEncoding::Utf8);
}

WriteResult WriteIssuesCsv(const QString &path, const std::vector<AuditIssue> &issues)
{
    return WriteTextFile(path, IssuesCsvLines(issues), TextEncoding::Utf8);
}

WriteResult WriteFactsXlsx(const QString &path, const std::vector<FactRow> &rows)
{
    return WriteXlsx(path, "facts", FactHeader(), rows, FactCells);
}

WriteResult WriteIssuesXlsx(const QString &path, const std::vector<AuditIssue> &issues)
{
    return WriteXlsx(path, "issues", IssueHeader(), issues, IssueCells);
}

// Status 0 stands for a request without an answer. 204 counts as success and 304 as a redirect,
// while a status outside 200 to 599, such as 101, goes to `other`, so the counts always add up to
// the size of the list.
AnswerClassCounts CountAnswerClasses(const QList<int> &statuses)
{
    AnswerClassCounts counts;
    for (const int status : statuses) {
        if (status == 0)
            ++counts.noAnswer;
        else if (status >= 200 && status < 300)
            ++counts.success;
        else if (status >= 300 && status < 400)
            ++counts.redirect;
        else if (status >= 400 && status < 500)
            ++counts.clientError;
        else if (status >= 500 && status < 600)
            ++counts.serverError;
        else
            ++counts.other;
    }
    return counts;
}

// The HTML report

namespace {

// A text from the input as the text of an element or the value of an attribute: the
// characters of markup as references, and a control character or a lone surrogate,
// which no HTML text holds, as U+FFFD.
QString Html(const QString &text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case u'&': out += u"&amp;"_s; break;
        case u'<': out += u"&lt;"_s; break;
        case u'>': out += u"&gt;"_s; break;
        // Both kinds of quote are replaced so that the result also fits inside an attribute, as in
        // the href of AddressHtml.
        case u'"': out += u"&quot;"_s; break;
        case u'\'': out += u"&#39;"_s; break;
        // These three are control characters too; their own cases turn them into a space before
        // the default branch could make them U+FFFD.
        case u'\t':
        case u'\n':
        case u'\r': out += u' '; break;
        default:
            // A complete pair is copied as a unit; the next branch would otherwise replace each of
            // its halves.
            if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                out += c;
                out += text[++i];
            } else if (c.isSurrogate() || c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f)) {
                out += QChar(QChar::ReplacementCharacter);
            } else {
                out += c;
            }
        }
    }
    return out;
}

// A long text cut for a cell of the report.
QString Clipped(const QString &text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    qsizetype cut = length;
    // `length` must be at least 1 for this index. When the last unit kept is the first half of a
    // pair, it is dropped as well, so the cut never leaves half a character.
    if (text[cut - 1].isHighSurrogate())
        --cut;
    // The ellipsis comes on top of `length`, so the result can be one character longer than asked.
    return text.left(cut) + u'…';
}

QString Num(qint64 value)
{
    return QString::number(value);
}

struct SeverityText {
    // Serves both as the value an issue's severity is compared with and as the ending of the CSS
    // classes "sev-" and "dot-", so kStyle must know the same codes.
    const char16_t *code;
    const char16_t *name;
    const char16_t *plural;
};
// The order here is the order of the summary's rows, and the index of a row is its index in
// `bySeverity`.
constexpr SeverityText kSeverities[] = {
    {u"error", u"ошибка", u"Ошибки"},
    {u"warning", u"предупреждение", u"Предупреждения"},
    {u"notice", u"замечание", u"Замечания"},
};

// A severity's mark: a badge of its colour with its name; one the report does not
// know keeps its code.
QString SeverityMark(const QString &severity)
{
    // The parts of a known severity are literals and go in as they are; an unknown one comes from
    // the input and so passes through Html below.
    for (const SeverityText &s : kSeverities)
        if (severity == QStringView(s.code))
            return u"<span class=\"sev sev-"_s + QStringView(s.code) + u"\">"_s + QStringView(s.name) + u"</span>"_s;
    return u"<span class=\"sev\">"_s + Html(severity) + u"</span>"_s;
}

// The facts' columns as the report names them.
QString FactLabel(const QString &column)
{
    static const QHash<QString, QString> labels{
        {u"url"_s, u"Адрес"_s},
        {u"status"_s, u"Статус"_s},
        {u"title"_s, u"Заголовок"_s},
        {u"title_count"_s, u"Заголовков"_s},
        {u"description"_s, u"Описание"_s},
        {u"h1"_s, u"H1"_s},
        {u"h1_count"_s, u"Заголовков H1"_s},
        {u"canonical"_s, u"Канонический адрес"_s},
        {u"robots"_s, u"Указания роботам"_s},
        {u"indexable"_s, u"Индексируется"_s},
        {u"nofollow"_s, u"nofollow"_s},
        {u"hreflang"_s, u"hreflang"_s},
        {u"lang"_s, u"Язык"_s},
        {u"words"_s, u"Слов"_s},
        {u"hash"_s, u"Отпечаток текста"_s},
        {u"images"_s, u"Картинок"_s},
        {u"images_no_alt"_s, u"Картинок без alt"_s},
        {u"jsonld_types"_s, u"Типы JSON-LD"_s},
        {u"inlinks"_s, u"Входящих ссылок"_s},
        {u"depth"_s, u"Глубина"_s},
        {u"link_score"_s, u"Вес ссылок"_s},
        {u"ms"_s, u"Время ответа, мс"_s},
        {u"size"_s, u"Размер, байт"_s},
    };
    // A column without a label is shown under its own name.
    return labels.value(column, column);
}

// One bar of a chart.
struct Bar {
    QString label;
    qint64 count = 0;
    // Goes into the SVG without escaping, so it must be a literal colour; the pointer is not
    // owned.
    const char *colour = "#4a78b5";
};

// A horizontal bar chart as inline SVG: a label, a bar and its count with its share.
QString BarChart(const QString &title, const QList<Bar> &bars)
{
    // Labels end at 182, bars run from 190 to 420 at most, and the count follows 8 further on,
    // which leaves about 90 units for the number and its share.
    constexpr int kLabelWidth = 190, kBarWidth = 230, kRowHeight = 26, kWidth = 520;
    qint64 most = 0, total = 0;
    for (const Bar &bar : bars) {
        most = std::max(most, bar.count);
        total += bar.count;
    }
    // Each bar takes 26 units and 8 are left for the margins, so five bars make a height of 138.
    const int height = int(bars.size()) * kRowHeight + 8;
    QString svg = u"<figure class=\"chart\"><figcaption>"_s + Html(title) + u"</figcaption>"_s
                  + u"<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\""_s + Num(kWidth)
                  + u"\" height=\""_s + Num(height) + u"\" viewBox=\"0 0 "_s + Num(kWidth) + u' ' + Num(height)
                  + u"\"><title>"_s + Html(title) + u"</title>"_s;
    int y = 4;
    for (const Bar &bar : bars) {
        // Bars are scaled to the largest count, not to the total: with counts of 50 and 20 the
        // widths are 230 and 92. When every count is 0 the test avoids a division by zero.
        const int width = most > 0 ? int(double(bar.count) * kBarWidth / double(most) + 0.5) : 0;
        // Each share is rounded by itself, so the shares need not add up to 100: three equal bars
        // show 33% each.
        const QString share = total > 0 ? QString::number(double(bar.count) * 100 / double(total), 'f', 0) : u"0"_s;
        svg += u"<text x=\""_s + Num(kLabelWidth - 8) + u"\" y=\""_s + Num(y + 17) + u"\" text-anchor=\"end\">"_s
               + Html(bar.label) + u"</text>"_s;
        // A count above zero gets at least 2 units. Beside a count of 1000, a count of 1 would
        // round to a width of 0 and look like none.
        svg += u"<rect x=\""_s + Num(kLabelWidth) + u"\" y=\""_s + Num(y + 3) + u"\" width=\""_s
               + Num(std::max(width, bar.count > 0 ? 2 : 0)) + u"\" height=\"18\" fill=\""_s + QLatin1String(bar.colour)
               + u"\"/>"_s;
        svg += u"<text x=\""_s + Num(kLabelWidth + width + 8) + u"\" y=\""_s + Num(y + 17) + u"\">"_s + Num(bar.count)
               + u" ("_s + share + u"%)</text>"_s;
        y += kRowHeight;
    }
    return svg + u"</svg></figure>"_s;
}

// The bars of values by buckets: below the first bound, from each bound to the next,
// from the last on.
QList<Bar> Buckets(const QList<qint64> &values, const QList<qint64> &bounds, const QString &unit, const char *colour)
{
    // `bounds` must be ascending for the search below and must not be empty, since its last item
    // is read; n bounds give n + 1 bars.
    QList<Bar> bars;
    for (qsizetype i = 0; i < bounds.size(); ++i) {
        const QString from = i == 0 ? u"< "_s : Num(bounds[i - 1]) + u"–"_s;
        const QString label = from + Num(bounds[i]) + u' ' + unit;
        bars.append({label, 0, colour});
    }
    bars.append({u"≥ "_s + Num(bounds.back()) + u' ' + unit, 0, colour});
    for (const qint64 value : values) {
        // upper_bound finds the first bound greater than the value, so a value equal to a bound
        // belongs to the bar that starts there. With bounds 200, 500, 1000 and 2000, 199 goes to
        // bar 0, 200 to bar 1 and 2000 to bar 4, the last.
        const qsizetype bucket = std::upper_bound(bounds.cbegin(), bounds.cend(), value) - bounds.cbegin();
        ++bars[bucket].count;
    }
    return bars;
}

constexpr int kDepthBars = 10; // depths 0 to 9, then "10 and deeper"

// Has a bar for every depth from 0 to the deepest found, even one without pages, so gaps stay
// visible. Depths 0, 2 and 14 give eleven bars, with 14 counted in the last.
QList<Bar> DepthBars(const std::vector<FactRow> &facts)
{
    int deepest = 0;
    for (const FactRow &f : facts)
        deepest = std::max(deepest, std::min(f.depth, kDepthBars));
    QList<Bar> bars;
    for (int d = 0; d <= deepest; ++d)
        bars.append({d < kDepthBars ? Num(d) : u"≥ "_s + Num(kDepthBars), 0});
    // The clamp matches the cap used for `deepest`, so the index always has a bar; a negative
    // depth would count as 0.
    for (const FactRow &f : facts)
        ++bars[std::clamp(f.depth, 0, kDepthBars)].count;
    return bars;
}

// A kind as the report lists it, with its issues.
struct KindSection {
    AuditKindText text;
    // Points into the issues of the report, which must outlive the section and stay unchanged
    // meanwhile.
    std::vector<const AuditIssue *> issues;
};

std::vector<KindSection> Sections(const AuditReport &report)
{
    std::vector<KindSection> sections;
    // Holds positions rather than pointers, because push_back may move the sections.
    QHash<QString, size_t> index;
    for (const AuditKindText &kind : report.kinds) {
        // A kind listed twice keeps its first place and text.
        if (index.contains(kind.kind))
            continue;
        index.insert(kind.kind, sections.size());
        sections.push_back({kind, {}});
    }
    for (const AuditIssue &issue : report.issues) {
        auto found = index.constFind(issue.kind);
        if (found == index.cend()) {
            found = index.insert(issue.kind, sections.size());
            // An issue of a kind the report does not list still gets a section, after the listed
            // ones, with its code as the name, the severity of its first issue and no fact.
            sections.push_back({{issue.kind, issue.severity, issue.kind, {}}, {}});
        }
        sections[*found].issues.push_back(&issue);
    }
    return sections;
}

// How bad a page is by one of its facts, the bigger the worse: the number, the length
// of a text, but the fewer words, inlinks or link score the worse.
double Badness(const FactRow &fact, qsizetype column, bool fewerIsWorse)
{
    // `column` is an index into FactHeader and must not be negative; the caller asks only when the
    // column was found.
    const Cell cell = FactCells(fact)[column];
    if (!cell.number)
        return double(cell.text.size());
    const double value = cell.text.toDouble();
    // The sign is turned so that one descending sort serves both directions: 50 words become -50
    // and come before 300 words, which become -300.
    return fewerIsWorse ? -value : value;
}

QString FactCellHtml(const FactRow *fact, qsizetype column)
{
    // The dash means that no facts are stored for the address, unlike the mark below for a page
    // whose fact is empty.
    if (!fact)
        return u"—"_s;
    const Cell cell = FactCells(*fact)[column];
    if (cell.number)
        return cell.text;
    if (cell.text.isEmpty())
        return u"<span class=\"none\">нет</span>"_s;
    // The text is clipped before it is escaped, as a cut afterwards could split a reference such
    // as "&amp;". The length shown is that of the full text.
    return Html(Clipped(cell.text, 200)) + u" <span class=\"len\">("_s + Num(cell.text.size()) + u" симв.)</span>"_s;
}

// An address as a link when it is one of the web, as text otherwise.
QString AddressHtml(const QString &url)
{
    const QString shown = Html(Clipped(url, 300));
    // Only http and https become links; an address of any other scheme stays plain text and cannot
    // be clicked.
    if (!url.startsWith(u"http://"_s, Qt::CaseInsensitive) && !url.startsWith(u"https://"_s, Qt::CaseInsensitive))
        return shown;
    // The link carries the full address even where the shown text is clipped.
    return u"<a href=\""_s + Html(url) + u"\">"_s + shown + u"</a>"_s;
}

QString WorstPages(const KindSection &section, const QHash<QString, const FactRow *> &factOf)
{
    // Ends as -1 both for a kind without a fact and for a fact that is no column; the issues then
    // keep their order and the table has no fact column.
    const qsizetype column = section.text.fact.isEmpty() ? -1 : FactHeader().indexOf(section.text.fact);
    std::vector<const AuditIssue *> issues = section.issues;
    if (column >= 0) {
        // The pages with the fact, the worst first; those without it after them.
        const bool fewerIsWorse = QStringList{u"words"_s, u"inlinks"_s, u"link_score"_s}.contains(section.text.fact);
        // Each page's badness is worked out once here and not in the comparison, since Badness
        // builds all the cells of a row for a single value.
        std::vector<std::pair<std::optional<double>, const AuditIssue *>> ranked;
        ranked.reserve(issues.size());
        for (const AuditIssue *issue : issues) {
            const FactRow *fact = factOf.value(issue->url);
            ranked.emplace_back(fact ? std::optional(Badness(*fact, column, fewerIsWorse)) : std::nullopt, issue);
        }
        // Two pages without facts compare as equal, as a sort requires of its order. The sort is
        // stable, so equal pages stay in the order of the report.
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) {
            if (!a.first || !b.first)
                return a.first && !b.first;
            return *a.first > *b.first;
        });
        for (size_t i = 0; i < ranked.size(); ++i)
            issues[i] = ranked[i].second;
    }
    QString html = u"<section class=\"kind\"><h3>"_s + Html(section.text.name) + u' '
                   + SeverityMark(section.text.severity) + u" <span class=\"count\">"_s + Num(qint64(issues.size()))
                   + u"</span></h3><table class=\"pages\"><thead><tr><th class=\"n\">№</th><th class=\"url\">Адрес</th>"
                     u"<th>Подробности</th>"_s;
    // Whether a column is numeric does not depend on the row, so an empty FactRow is enough to
    // ask.
    const QString factClass = column >= 0 && FactCells(FactRow())[column].number ? u"fact num"_s : u"fact"_s;
    if (column >= 0)
        html += u"<th class=\""_s + factClass + u"\">"_s + Html(FactLabel(section.text.fact)) + u"</th>"_s;
    html += u"</tr></thead><tbody>"_s;
    // Cuts the table only after the ranking, so the worst pages are the ones kept; the count in
    // the heading is still that of all issues.
    const size_t shown = std::min(issues.size(), size_t(kReportWorstPages));
    for (size_t i = 0; i < shown; ++i) {
        const AuditIssue &issue = *issues[i];
        html += u"<tr><td class=\"n\">"_s + Num(qint64(i + 1)) + u"</td><td class=\"url\">"_s + AddressHtml(issue.url)
                + u"</td><td class=\"detail\">"_s + Html(Clipped(issue.detail, 300)) + u"</td>"_s;
        if (column >= 0)
            html += u"<td class=\""_s + factClass + u"\">"_s + FactCellHtml(factOf.value(issue.url), column)
                    + u"</td>"_s;
        html += u"</tr>"_s;
    }
    html += u"</tbody></table>"_s;
    if (issues.size() > shown)
        html += u"<p class=\"more\">Показаны "_s + Num(qint64(shown)) + u" из "_s + Num(qint64(issues.size()))
                + u".</p>"_s;
    return html + u"</section>"_s;
}

// Goes into the page as it is, so the report needs no other file. Its class names are tied to the
// markup built here. The print rules keep the colours of the badges, avoid splitting rows between
// pages and repeat a table's heading on each page.
constexpr char16_t kStyle[] = uR"(
:root { color-scheme: light; }
* { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
body { font-family: "DejaVu Sans", "Segoe UI", Arial, sans-serif; font-size: 14px; color: #1d2430;
       margin: 24px auto; max-width: 1100px; padding: 0 16px; line-height: 1.4; }
h1 { font-size: 26px; margin: 0 0 4px; }
h2 { font-size: 19px; margin: 28px 0 10px; padding-bottom: 4px; border-bottom: 2px solid #d5dbe5; }
h3 { font-size: 16px; margin: 20px 0 8px; }
.site { font-size: 17px; margin: 0; word-break: break-all; }
.date { color: #5a6475; margin: 2px 0 0; }
table { border-collapse: collapse; width: 100%; margin: 6px 0; }
th, td { border: 1px solid #d5dbe5; padding: 4px 8px; text-align: left; vertical-align: top; }
th { background: #eef2f7; font-weight: bold; }
td.count, th.count, td.n, th.n, .num { text-align: right; white-space: nowrap; }
td.url, td.detail, td.fact { overflow-wrap: anywhere; }
th.url { width: 45%; }
th.n { width: 2.5em; }
.summary { display: flex; flex-wrap: wrap; gap: 8px 40px; align-items: flex-start; }
.summary table { width: auto; }
.summary td { text-align: right; min-width: 4em; }
.dot { display: inline-block; width: 10px; height: 10px; border-radius: 5px; margin-right: 7px; }
.dot-error { background: #c62828; }
.dot-warning { background: #ef8f00; }
.dot-notice { background: #2f6fb3; }
table.kinds tr.none td { color: #8a93a3; }
.sev { display: inline-block; padding: 1px 7px; border-radius: 9px; font-size: 12px; font-weight: normal;
       background: #e4e7ec; color: #333; white-space: nowrap; }
.sev-error { background: #c62828; color: #fff; }
.sev-warning { background: #ef8f00; color: #fff; }
.sev-notice { background: #2f6fb3; color: #fff; }
h3 .count { color: #5a6475; font-weight: normal; }
.charts { display: flex; flex-wrap: wrap; gap: 8px 32px; }
figure.chart { margin: 0 0 12px; }
figure.chart figcaption { font-weight: bold; margin-bottom: 4px; }
figure.chart svg { font-family: inherit; font-size: 13px; }
figure.chart text { fill: #1d2430; }
.note, .more, .none, .len { color: #5a6475; }
a { color: #1f5fa8; text-decoration: none; }
footer { margin-top: 32px; color: #8a93a3; font-size: 12px; }
@page { size: A4; margin: 14mm 12mm; }
@media print {
  body { margin: 0; max-width: none; padding: 0; font-size: 10pt; }
  h2 { break-after: avoid; }
  h3 { break-after: avoid; }
  figure.chart, tr { break-inside: avoid; }
  thead { display: table-header-group; }
  a { color: inherit; }
}
)";

} // namespace

QString AuditHtml(const AuditReport &report)
{
    // The sections and `factOf` only point into `report`; that is enough, as the page is a
    // finished string before they go.
    const std::vector<KindSection> sections = Sections(report);
    QHash<QString, const FactRow *> factOf;
    factOf.reserve(qsizetype(report.facts.size()));
    // If two facts share an address, the later one is used.
    for (const FactRow &fact : report.facts)
        factOf.insert(fact.url, &fact);

    QString html = u"<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\"/>\n"
                   u"<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n<title>Аудит сайта "_s
                   + Html(report.site) + u" — "_s + Html(report.dateText) + u"</title>\n<style>"_s + QStringView(kStyle)
                   + u"</style>\n</head>\n<body>\n"_s;
    html += u"<header><h1>Аудит сайта</h1><p class=\"site\">"_s + Html(report.site)
            + u"</p><p class=\"date\">Обход от "_s + Html(report.dateText) + u"</p></header>\n"_s;

    // The summary: pages, issues by severity, the thresholds.
    qint64 bySeverity[std::size(kSeverities)] = {};
    // An issue with a severity outside the table is in the total but in none of the three rows, so
    // the rows can add up to less than the total.
    for (const AuditIssue &issue : report.issues)
        for (size_t s = 0; s < std::size(kSeverities); ++s)
            if (issue.severity == QStringView(kSeverities[s].code))
                ++bySeverity[s];
    html += u"<section><h2>Сводка</h2><div class=\"summary\"><table class=\"summary\"><tbody>"_s
            + u"<tr><th>Страниц</th><td>"_s + Num(qint64(report.facts.size())) + u"</td></tr><tr><th>Проблем</th><td>"_s
            + Num(qint64(report.issues.size())) + u"</td></tr>"_s;
    for (size_t s = 0; s < std::size(kSeverities); ++s)
        html += u"<tr><th><span class=\"dot dot-"_s + QStringView(kSeverities[s].code) + u"\"></span>"_s
                + QStringView(kSeverities[s].plural) + u"</th><td>"_s + Num(bySeverity[s]) + u"</td></tr>"_s;
    const AuditThresholds &t = report.thresholds;
    // Names and units are inserted unescaped, so they must remain literals.
    const auto threshold = [](const char16_t *name, int value, const char16_t *unit) -> QString {
        return u"<tr><th>"_s + QStringView(name) + u"</th><td>"_s + Num(value) + u' ' + QStringView(unit)
               + u"</td></tr>"_s;
    };
    html += u"</tbody></table><table class=\"thresholds\"><thead><tr><th colspan=\"2\">Пороги аудита</th></tr>"
            u"</thead><tbody>"_s
            + threshold(u"Длина заголовка", t.titleMax, u"симв.")
            + threshold(u"Длина описания", t.descriptionMax, u"симв.") + threshold(u"Медленный ответ", t.slowMs, u"мс")
            + threshold(u"Глубина", t.deepPages, u"переходов") + threshold(u"Мало текста", t.lowWords, u"слов")
            + u"</tbody></table></div></section>\n"_s;

    // Every kind with its count.
    html += u"<section><h2>Проблемы</h2><table class=\"kinds\"><thead><tr><th>Проблема</th><th>Важность</th>"
            u"<th class=\"count\">Найдено</th></tr></thead><tbody>"_s;
    // Kinds without issues are listed too, greyed by the class "none", so a reader sees that they
    // were checked for.
    for (const KindSection &section : sections)
        html += (section.issues.empty() ? u"<tr class=\"none\"><td>"_s : u"<tr><td>"_s) + Html(section.text.name)
                + u"</td><td>"_s + SeverityMark(section.text.severity) + u"</td><td class=\"count\">"_s
                + Num(qint64(section.issues.size())) + u"</td></tr>"_s;
    html += u"</tbody></table></section>\n"_s;

    // The charts.
    const AnswerClassCounts &a = report.answers;
    QList<Bar> answers{{u"2xx — успешно"_s, a.success, "#2e8b57"},
                       {u"3xx — перенаправления"_s, a.redirect, "#2f6fb3"},
                       {u"4xx — ошибки клиента"_s, a.clientError, "#ef8f00"},
                       {u"5xx — ошибки сервера"_s, a.serverError, "#c62828"},
                       {u"нет ответа"_s, a.noAnswer, "#7d8594"}};
    // The bar for other statuses appears only when there are some, so the usual chart has five
    // bars.
    if (a.other > 0)
        answers.append({u"другие"_s, a.other, "#a0a7b4"});
    html += u"<section><h2>Ответы и страницы</h2><div class=\"charts\">"_s
            + BarChart(u"Ответы сервера по классам"_s, answers);
    // The answers come from the requests and not from the facts, so their chart is drawn even when
    // there are no pages. Each branch closes the div and the section opened above.
    if (report.facts.empty()) {
        html += u"</div><p class=\"note\">Страниц с фактами нет.</p></section>\n"_s;
    } else {
        QList<qint64> ms, words;
        for (const FactRow &fact : report.facts) {
            ms << fact.ms;
            words << fact.words;
        }
        html += BarChart(u"Страницы по глубине"_s, DepthBars(report.facts))
                + BarChart(u"Время ответа страниц"_s, Buckets(ms, {200, 500, 1000, 2000}, u"мс"_s, "#6a5acd"))
                + BarChart(u"Слов на странице"_s, Buckets(words, {100, 300, 600, 1000, 2000}, u"слов"_s, "#2e8b57"))
                + u"</div></section>\n"_s;
    }

    // The worst pages of every kind that has issues.
    html += u"<section><h2>Страницы с проблемами</h2>"_s;
    // Stays false when every section is empty, and the note then takes the place of the tables.
    bool any = false;
    for (const KindSection &section : sections) {
        if (section.issues.empty())
            continue;
        any = true;
        html += WorstPages(section, factOf) + u'\n';
    }
    if (!any)
        html += u"<p class=\"note\">Проблем не найдено.</p>"_s;
    html += u"</section>\n<footer>Отчёт Quorin WEB</footer>\n</body>\n</html>\n"_s;
    return html;
}

WriteResult WriteAuditHtml(const QString &path, const AuditReport &report)
{
    // The bytes must be UTF-8, as the page's own meta tag declares.
    return WriteFileBytes(path, AuditHtml(report).toUtf8());
}

// Gives code outside this file the escaping of the report, which is itself local to the file.
QString HtmlText(const QString &text)
{
    return Html(text);
}

QString HtmlAddress(const QString &url)
{
    return AddressHtml(url);
}

} // namespace quorin
