// The exports of a Site's audit: the facts' and the issues' rows, CSV, XLSX and the
// HTML report.

#include "crawl/auditexport.h"

#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

using namespace quorin;
using namespace Qt::StringLiterals;

namespace {

// The kinds of the fixture, with the names the report shows.
const QList<AuditKindText> kKinds{
    {u"client-error"_s, u"error"_s, u"Ошибка клиента (4xx)"_s, {}},
    {u"broken-link"_s, u"error"_s, u"Битая ссылка"_s, {}},
    {u"title-long"_s, u"warning"_s, u"Длинный заголовок"_s, u"title"_s},
    {u"slow"_s, u"warning"_s, u"Медленный ответ"_s, u"ms"_s},
    {u"low-words"_s, u"notice"_s, u"Мало текста"_s, u"words"_s},
    {u"deep"_s, u"notice"_s, u"Глубокая страница"_s, u"depth"_s},
};

// Only the address is required. The defaults (100 ms, 500 words, depth 1) and status 200 describe
// an ordinary page, and every field not set here keeps the FactRow default, so a test changes just
// what it is about.
FactRow Fact(const QString &url, qint64 ms = 100, int words = 500, int depth = 1)
{
    FactRow f;
    f.url = url;
    f.status = 200;
    f.ms = ms;
    f.words = words;
    f.depth = depth;
    return f;
}

// The facts of a small page, every column set.
FactRow FullFact()
{
    // The values are picked for what they do to each format: quotes and a comma in the title make
    // the CSV quote it, a description that begins with "=" and a heading "-1" look like a formula
    // and a number though both are texts.
    FactRow f;
    f.url = u"https://a.ru/"_s;
    f.status = 200;
    f.title = u"Главная, \"лучшая\""_s;
    f.titleCount = 1;
    f.description = u"=HYPERLINK(\"http://evil/\")"_s;
    f.h1 = u"-1"_s;
    f.h1Count = 2;
    f.robots = {u"noindex"_s, u"nofollow"_s};
    f.indexable = false;
    f.nofollow = true;
    f.hreflang = {u"en=https://a.ru/en"_s, u"ru=https://a.ru/"_s};
    f.lang = u"ru"_s;
    f.words = 250;
    f.hash = u"9f0c"_s;
    f.images = 3;
    f.imagesNoAlt = 1;
    // The second type is the library's own constant, which the expected rows below spell out as
    // "invalid".
    f.jsonldTypes = {u"Organization"_s, QString::fromUtf16(kJsonLdInvalid)};
    f.inlinks = 4;
    f.depth = 0;
    f.linkScore = 100;
    f.ms = 123;
    // Larger than 32 bits can hold, so a size narrowed on its way to a file would show up as
    // another number.
    f.size = 5000000000;
    return f;
}

// The files of a zip archive by name, read with zlib.
QHash<QString, QByteArray> Unzip(const QByteArray &zip)
{
    // Zip numbers are little-endian. The bytes go through quint8 first, because a signed char
    // above 0x7f would otherwise spread its sign over the upper bits. Neither lambda checks the
    // range, so the offsets have to lie inside the archive.
    const auto u16 = [&](qsizetype at) { return quint32(quint8(zip[at])) | quint32(quint8(zip[at + 1])) << 8; };
    const auto u32 = [&](qsizetype at) { return u16(at) | u16(at + 2) << 16; };
    QHash<QString, QByteArray> files;
    // The end record is searched from the back, since it closes the archive. From its start,
    // offset 10 holds the number of entries and offset 16 the place of the central directory,
    // which the loop then walks.
    const qsizetype end = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0)
        return files;
    qsizetype entry = u32(end + 16);
    for (quint32 n = u16(end + 10); n > 0; --n) {
        // A wrong signature means the walk has lost its place, so the whole result is dropped
        // rather than returned in part.
        if (zip.mid(entry, 4) != QByteArray("PK\x01\x02", 4))
            return {};
        // The sizes are read from the central directory and not from the local header, because a
        // writer that streams its data may leave them zero in the local one.
        const quint32 method = u16(entry + 10), packed = u32(entry + 20), size = u32(entry + 24);
        const quint32 nameLength = u16(entry + 28), extra = u16(entry + 30), comment = u16(entry + 32);
        const qsizetype local = u32(entry + 42);
        const QString name = QString::fromUtf8(zip.mid(entry + 46, nameLength));
        // The data follows the local header: 30 fixed bytes, the name and the extra field. Both
        // lengths are read again at offsets 26 and 28 of that header, as its extra field may
        // differ in length from the central directory's.
        const qsizetype data = local + 30 + u16(local + 26) + u16(local + 28);
        QByteArray out(size, Qt::Uninitialized);
        // Method 0 is stored data and is copied as it is; anything else is taken for deflate, and
        // inflate reports an error when it is not.
        if (method == 0) {
            out = zip.mid(data, packed);
        } else {
            z_stream z{};
            // Negative window bits tell zlib to expect a raw deflate stream, as zip holds it,
            // without the zlib header and checksum.
            inflateInit2(&z, -MAX_WBITS);
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zip.constData() + data));
            z.avail_in = packed;
            z.next_out = reinterpret_cast<Bytef *>(out.data());
            z.avail_out = size;
            // One call with Z_FINISH is enough because the output buffer has the full unpacked
            // size. Any status other than Z_STREAM_END means damaged data or a wrong size, and
            // then no files are returned. The stream is released before that check, so both ways
            // out free it.
            const int status = inflate(&z, Z_FINISH);
            inflateEnd(&z);
            if (status != Z_STREAM_END)
                return {};
        }
        files.insert(name, out);
        // 46 is the fixed part of a central directory entry; the three variable parts after it
        // have to be added to land on the next signature.
        entry += 46 + nameLength + extra + comment;
    }
    return files;
}

// A file that does not open gives the same empty hash as an archive that does not unpack. Tests
// therefore check for a known member or compare a cell, which fails on an empty hash.
QHash<QString, QByteArray> ReadXlsx(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return Unzip(file.readAll());
}

// One cell of a sheet's XML ("<c r="B2">...</c>"); empty when the sheet has none.
QString CellXml(const QByteArray &sheet, const QString &ref)
{
    // The quotes around the reference are part of the pattern, so "B2" matches neither "B20" nor
    // "AB2". The reference goes in unescaped and has to be plain letters and digits.
    const QRegularExpression cell(u"<c r=\""_s + ref + u"\"[^>]*(/>|>.*?</c>)"_s);
    return cell.match(QString::fromUtf8(sheet)).captured(0);
}

// The text of an inline string cell, its XML escapes read.
QString CellText(const QByteArray &sheet, const QString &ref)
{
    // The cell is parsed as a document of its own, which undoes the XML escapes and joins the text
    // of the nested elements. A missing cell arrives as an empty string, which does not parse, so
    // the caller sees "(no cell)" and not an empty text that could pass for an empty cell.
    QDomDocument doc;
    if (!doc.setContent(CellXml(sheet, ref)))
        return u"(no cell)"_s;
    return doc.documentElement().text();
}

// A string cell's text as Excel reads it: "_xHHHH_" is the character HHHH.
QString ExcelText(const QString &cell)
{
    // The pattern is anchored because it is tried at each position on the rest of the text, not
    // searched for ahead.
    static const QRegularExpression escape(u"^_x([0-9A-Fa-f]{4})_"_s);
    QString text;
    for (qsizetype i = 0; i < cell.size();) {
        const QRegularExpressionMatch m = escape.match(QStringView(cell).mid(i));
        if (m.hasMatch()) {
            text += QChar(m.captured(1).toUShort(nullptr, 16));
            // All seven characters of the escape are consumed, its closing underscore included, so
            // that underscore cannot open another escape. For example "_x005F_x0041_" gives "_"
            // and then the plain text "x0041_", which is "_x0041_" and not "A".
            i += 7;
        } else {
            text += cell[i++];
        }
    }
    return text;
}

// The report is read with an XML parser, so it has to be well-formed XML as well as HTML: every
// element closed, every attribute quoted. A failure is only logged here, with its place; the tests
// find it through a null document or missing elements.
QDomDocument ParsedHtml(const QString &html)
{
    QDomDocument doc;
    QString error;
    int line = 0;
    if (!doc.setContent(html, &error, &line))
        qWarning("the report does not parse: %s at line %d", qPrintable(error), line);
    return doc;
}

// Finds descendants at any depth, in document order. The root has to be an element: a QDomDocument
// turns into a null element here and finds nothing, which is why callers pass documentElement().
QList<QDomElement> Elements(const QDomNode &root, const QString &tag, const QString &cssClass = {})
{
    QList<QDomElement> found;
    const QDomNodeList all = root.toElement().elementsByTagName(tag);
    for (int i = 0; i < all.size(); ++i) {
        const QDomElement e = all.at(i).toElement();
        // The class attribute is split at spaces, so an element with several classes is found by
        // any one of them, and "kind" does not match "kinds".
        if (cssClass.isEmpty() || e.attribute(u"class"_s).split(u' ').contains(cssClass))
            found << e;
    }
    return found;
}

// The rows of the kinds' table: "name|severity|count".
QStringList KindRows(const QDomDocument &doc)
{
    QStringList rows;
    // Only rows inside tbody are read, so a heading row kept outside it does not count as a kind.
    for (const QDomElement &table : Elements(doc.documentElement(), u"table"_s, u"kinds"_s))
        for (const QDomElement &tr : Elements(table.firstChildElement(u"tbody"_s), u"tr"_s)) {
            QStringList cells;
            for (const QDomElement &td : Elements(tr, u"td"_s))
                cells << td.text();
            rows << cells.join(u'|');
        }
    return rows;
}

// The bars of the chart under a caption: "label=count".
QStringList ChartBars(const QDomDocument &doc, const QString &caption)
{
    // A chart is identified by its exact caption. When none matches, a marker text is returned, so
    // that a failed comparison says the chart is missing and not that it has no bars.
    for (const QDomElement &figure : Elements(doc.documentElement(), u"figure"_s)) {
        if (figure.firstChildElement(u"figcaption"_s).text() != caption)
            continue;
        const QList<QDomElement> texts = Elements(figure, u"text"_s);
        QStringList bars;
        // The text elements of a figure are taken in pairs, label first and count second, so the
        // tests depend on the report writing them in that order with no other text between. Of the
        // count only the part before the first space is kept.
        for (qsizetype i = 0; i + 1 < texts.size(); i += 2)
            bars << texts[i].text() + u'=' + texts[i + 1].text().section(u' ', 0, 0);
        return bars;
    }
    return {u"(no chart)"_s};
}

// The worst pages' table of a kind, by its heading's start: rows of cells joined by "|".
QStringList WorstRows(const QDomDocument &doc, const QString &name)
{
    for (const QDomElement &section : Elements(doc.documentElement(), u"section"_s, u"kind"_s)) {
        // The heading also holds more than the name, so only its start is compared. The space
        // after the name keeps it from matching a heading where the same letters begin a longer
        // word.
        if (!section.firstChildElement(u"h3"_s).text().startsWith(name + u' '))
            continue;
        QStringList rows;
        for (const QDomElement &tr :
             Elements(section.firstChildElement(u"table"_s).firstChildElement(u"tbody"_s), u"tr"_s)) {
            QStringList cells;
            for (const QDomElement &td : Elements(tr, u"td"_s))
                cells << td.text();
            // The first cell of each row is left out of the comparison; what remains is the
            // address, the detail and the fact.
            rows << cells.mid(1).join(u'|');
        }
        // The section's paragraph, when there is one, is added as a last row. A table of 20 rows
        // with a note therefore gives 21 entries.
        const QDomElement more = section.firstChildElement(u"p"_s);
        if (!more.isNull())
            rows << more.text();
        return rows;
    }
    return {u"(no section)"_s};
}

// One text that tries each way out of its place: closing tags for the title, the style and a table
// cell, both kinds of quotes for attributes, two elements that would run a script, the end of a
// CDATA section and the start of a comment.
const QString kHostile = u"</title></style></td>\"'><script>alert(1)</script><img src=x onerror=alert(2)>]]><!--"_s;

} // namespace

// Qt Test runs each private slot as a test, and one with a "_data" partner once for each row of
// that partner. Every test builds its own report and its own temporary folder and shares only
// constants, so they can run alone and in any order.
class TestAuditExport : public QObject
{
    Q_OBJECT

private slots:
    void headers()
    {
        // The order matters as much as the names: the expected rows in fields(), the CSV lines and
        // the column letters and numbers in xlsxFacts() all follow it. A new column means changing
        // each of them.
        QCOMPARE(FactHeader(),
                 u"url status title title_count description h1 h1_count canonical robots indexable nofollow "
                 u"hreflang lang words hash images images_no_alt jsonld_types inlinks depth link_score ms size"_s.split(
                     u' '));
        QCOMPARE(IssueHeader(), u"kind severity url detail"_s.split(u' '));
    }

    // Yes and no as 1 and 0, lists joined by a space, numbers in decimal.
    void fields_data()
    {
        QTest::addColumn<FactRow>("row");
        QTest::addColumn<QStringList>("fields");
        // The values stand in the order of the header. The eighth is empty because FullFact()
        // gives no canonical address.
        QTest::newRow("every column") << FullFact()
                                      << QStringList{u"https://a.ru/"_s,
                                                     u"200"_s,
                                                     u"Главная, \"лучшая\""_s,
                                                     u"1"_s,
                                                     u"=HYPERLINK(\"http://evil/\")"_s,
                                                     u"-1"_s,
                                                     u"2"_s,
                                                     u""_s,
                                                     u"noindex nofollow"_s,
                                                     u"0"_s,
                                                     u"1"_s,
                                                     u"en=https://a.ru/en ru=https://a.ru/"_s,
                                                     u"ru"_s,
                                                     u"250"_s,
                                                     u"9f0c"_s,
                                                     u"3"_s,
                                                     u"1"_s,
                                                     u"Organization invalid"_s,
                                                     u"4"_s,
                                                     u"0"_s,
                                                     u"100"_s,
                                                     u"123"_s,
                                                     u"5000000000"_s};
        // The other end of the range: a status, a time or a count of zero is written as "0" and
        // not left empty, while an unset text or list gives an empty field. The two flags are also
        // the reverse of the row above.
        FactRow yes = Fact(u"https://a.ru/b"_s, 7, 0, 3);
        yes.indexable = true;
        yes.status = 0;
        QTest::newRow("defaults, indexable, empty lists") << yes
                                                          << QStringList{u"https://a.ru/b"_s,
                                                                         u"0"_s,
                                                                         u""_s,
                                                                         u"0"_s,
                                                                         u""_s,
                                                                         u""_s,
                                                                         u"0"_s,
                                                                         u""_s,
                                                                         u""_s,
                                                                         u"1"_s,
                                                                         u"0"_s,
                                                                         u""_s,
                                                                         u""_s,
                                                                         u"0"_s,
                                                                         u""_s,
                                                                         u"0"_s,
                                                                         u"0"_s,
                                                                         u""_s,
                                                                         u"0"_s,
                                                                         u"3"_s,
                                                                         u"0"_s,
                                                                         u"7"_s,
                                                                         u"0"_s};
    }
    void fields()
    {
        QFETCH(FactRow, row);
        QFETCH(QStringList, fields);
        QCOMPARE(FactFields(row), fields);
        // Nothing else ties the values to the header, so a column added to only one of them is
        // caught here.
        QCOMPARE(FactFields(row).size(), FactHeader().size());
    }

    void issueFields()
    {
        QCOMPARE(IssueFields({u"slow"_s, u"warning"_s, u"https://a.ru/x"_s, u"1500 мс"_s}),
                 (QStringList{u"slow"_s, u"warning"_s, u"https://a.ru/x"_s, u"1500 мс"_s}));
    }

    // The files as the other CSV exports write theirs: UTF-8, CR LF, texts guarded
    // against formulas, numbers as they are.
    void csvFiles()
    {
        QTemporaryDir dir;
        // The "@" here is inside the address and not at its start, so the field is expected
        // without a guard and without quotes.
        FactRow second = Fact(u"https://a.ru/@x"_s, 2500, 40, 2);
        // Starts with "+" and holds a line break, so the field needs both the apostrophe and the
        // quotes, and the break has to survive inside them.
        second.title = u"+7 (495) строка\r\nдве"_s;
        // A leading space is expected to bring quotes but no apostrophe.
        second.canonical = u" https://a.ru/"_s;
        const QString facts = dir.filePath(u"facts.csv"_s);
        QVERIFY(WriteFactsCsv(facts, {FullFact(), second}).ok);
        QFile f(facts);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The text "-1" in h1 gets the apostrophe while numeric columns stay bare, so the guard
        // depends on the column being text and not on how the value looks. The file is opened
        // without the Text flag, so the CR LF ends are compared as written.
        QCOMPARE(
            QString::fromUtf8(f.readAll()),
            u"url,status,title,title_count,description,h1,h1_count,canonical,robots,indexable,nofollow,hreflang,"
            u"lang,words,hash,images,images_no_alt,jsonld_types,inlinks,depth,link_score,ms,size\r\n"
            u"https://a.ru/,200,\"Главная, \"\"лучшая\"\"\",1,\"'=HYPERLINK(\"\"http://evil/\"\")\",\"'-1\",2,,"
            u"noindex nofollow,0,1,en=https://a.ru/en ru=https://a.ru/,ru,250,9f0c,3,1,Organization invalid,4,0,100,"
            u"123,5000000000\r\n"
            u"https://a.ru/@x,200,\"'+7 (495) строка\r\nдве\",0,,,0,\" https://a.ru/\",,0,0,,,40,,0,0,,0,2,0,2500,0\r\n"_s);

        const QString issues = dir.filePath(u"issues.csv"_s);
        QVERIFY(WriteIssuesCsv(issues, {{u"slow"_s, u"warning"_s, u"https://a.ru/x"_s, u"2500 мс"_s},
                                        {u"broken-link"_s, u"error"_s, u"@evil"_s, u"+cmd|' /C calc'!A0"_s}})
                    .ok);
        QFile i(issues);
        QVERIFY(i.open(QIODevice::ReadOnly));
        // Compared as bytes, which also shows that no byte order mark comes first. The four
        // escaped bytes are "мс" in UTF-8. The address and the detail are both guarded when they
        // start with "@" or "+".
        QCOMPARE(i.readAll(), QByteArray("kind,severity,url,detail\r\n"
                                         "slow,warning,https://a.ru/x,2500 \xd0\xbc\xd1\x81\r\n"
                                         "broken-link,error,\"'@evil\",\"'+cmd|' /C calc'!A0\"\r\n"));
        // With no issues there is still the header line, and the lines come without their CR LF.
        QCOMPARE(IssuesCsvLines({}), QStringList{u"kind,severity,url,detail"_s});
    }

    void failedWriteNamesTheFile_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("facts CSV") << 0;
        QTest::newRow("issues CSV") << 1;
        QTest::newRow("facts XLSX") << 2;
        QTest::newRow("issues XLSX") << 3;
        QTest::newRow("report") << 4;
    }
    void failedWriteNamesTheFile()
    {
        // The number only picks the writer in the switch below; the last row, 4, falls to the
        // default branch.
        QFETCH(int, format);
        QTemporaryDir dir;
        // The parent folder does not exist, so opening the file fails for every writer, even those
        // given no rows to write.
        const QString path = dir.filePath(u"missing-folder/audit.out"_s);
        WriteResult r;
        switch (format) {
        case 0: r = WriteFactsCsv(path, {FullFact()}); break;
        case 1: r = WriteIssuesCsv(path, {}); break;
        case 2: r = WriteFactsXlsx(path, {FullFact()}); break;
        case 3: r = WriteIssuesXlsx(path, {}); break;
        default: r = WriteAuditHtml(path, {}); break;
        }
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(u"audit.out"_s), qPrintable(r.error));
    }

    // One sheet, the header bold and frozen, numbers as numbers, texts as strings even
    // where they begin as a formula does, columns as wide as their cells within bounds.
    void xlsxFacts()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"facts.xlsx"_s);
        FactRow wide = Fact(u"https://a.ru/long"_s);
        // Far longer than the widest column allowed, to show that the width is bounded, while the
        // address of the same row stays short enough to be fitted.
        wide.description = QString(500, u'д');
        const WriteResult r = WriteFactsXlsx(path, {FullFact(), wide});
        QVERIFY2(r.ok, qPrintable(r.error));
        const QHash<QString, QByteArray> files = ReadXlsx(path);
        QVERIFY2(files.contains(u"xl/worksheets/sheet1.xml"_s), qPrintable(files.keys().join(u' ')));
        QVERIFY(!files.contains(u"xl/worksheets/sheet2.xml"_s));
        QVERIFY(files.value(u"xl/workbook.xml"_s).contains("<sheet name=\"facts\""));
        const QByteArray sheet = files.value(u"xl/worksheets/sheet1.xml"_s);
        QVERIFY(sheet.contains("<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"));
        // A formula would be stored in an "f" element, so its absence covers every cell, not only
        // those checked one by one below.
        QVERIFY(!sheet.contains("<f>"));

        // The header: every column's name, in a bold style.
        const QStringList header = FactHeader();
        // The style number is taken from the first header cell that has one and not fixed here,
        // since its value is the library's choice. The loop then asks for the same number in every
        // header cell.
        const QRegularExpression ref(u"<c r=\"[A-Z]+1\" s=\"(\\d+)\""_s);
        const QString style = ref.match(QString::fromUtf8(sheet)).captured(1);
        QVERIFY(!style.isEmpty());
        for (qsizetype c = 0; c < header.size(); ++c) {
            // The letter comes from the index: 0 is A and 22, the last of the 23 columns, is W.
            // One letter reaches 26 columns.
            const QString column = c < 26 ? QString(QChar(char16_t(u'A' + c))) : QString();
            QCOMPARE(CellText(sheet, column + u'1'), header[c]);
            QVERIFY(CellXml(sheet, column + u'1').contains(u"s=\""_s + style + u'"'));
        }
        const QByteArray styles = files.value(u"xl/styles.xml"_s);
        const QRegularExpression fonts(u"<fonts count=\"\\d+\">(.*?)</fonts>"_s);
        QVERIFY(fonts.match(QString::fromUtf8(styles)).captured(1).contains(u"<b/>"_s));

        // Texts as strings, numbers as numbers.
        QCOMPARE(CellText(sheet, u"A2"_s), u"https://a.ru/"_s);
        // The whole element is compared: a number has neither a type nor a style attribute, which
        // a text would show as t="inlineStr".
        QCOMPARE(CellXml(sheet, u"B2"_s), u"<c r=\"B2\"><v>200</v></c>"_s);
        QCOMPARE(CellText(sheet, u"C2"_s), u"Главная, \"лучшая\""_s);
        QVERIFY(CellXml(sheet, u"E2"_s).contains(u"t=\"inlineStr\""_s));
        QCOMPARE(CellText(sheet, u"E2"_s), u"=HYPERLINK(\"http://evil/\")"_s);
        QCOMPARE(CellText(sheet, u"F2"_s), u"-1"_s);
        QCOMPARE(CellText(sheet, u"I2"_s), u"noindex nofollow"_s);
        // Yes and no are plain numbers here too, not the boolean cell type.
        QCOMPARE(CellXml(sheet, u"J2"_s), u"<c r=\"J2\"><v>0</v></c>"_s);
        QCOMPARE(CellXml(sheet, u"K2"_s), u"<c r=\"K2\"><v>1</v></c>"_s);
        // The ninth zero matters: the number has to be written out in full, not rounded or in
        // exponent form.
        QCOMPARE(CellXml(sheet, u"W2"_s), u"<c r=\"W2\"><v>5000000000</v></c>"_s);
        QCOMPARE(CellText(sheet, u"A3"_s), u"https://a.ru/long"_s);

        // Widths: the address column fits its longest address, the 500 characters of
        // a description are held to the bound, a short column fits its header.
        const QRegularExpression col(u"<col min=\"(\\d+)\" max=\"\\d+\" width=\"([\\d.]+)\""_s);
        // Keyed by the column number, which starts at 1. An equal size proves that each column has
        // an entry of its own, as columns sharing one range would appear only once.
        QHash<int, double> widths;
        for (const QRegularExpressionMatch &m : col.globalMatch(QString::fromUtf8(sheet)))
            widths.insert(m.captured(1).toInt(), m.captured(2).toDouble());
        QCOMPARE(widths.size(), header.size());
        QVERIFY2(widths[1] >= 17 && widths[1] < 25, qPrintable(QString::number(widths[1])));
        QVERIFY2(widths[5] >= 30 && widths[5] <= 62, qPrintable(QString::number(widths[5])));
        // Column 21 is link_score. Its values have at most three characters, so it is the ten of
        // the header that set the width.
        QVERIFY2(widths[21] >= double(u"link_score"_s.size()), qPrintable(QString::number(widths[21])));
    }

    // What Excel cannot hold in a cell, or would read otherwise.
    void xlsxTexts_data()
    {
        // The first column is what is written as an issue's detail, the second what a reader of
        // the cell should get back, after both the XML escapes and the "_xHHHH_" ones are undone.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cell");
        QTest::newRow("formula") << u"=1+2"_s << u"=1+2"_s;
        QTest::newRow("markup") << u"<b>&amp;</b>"_s << u"<b>&amp;</b>"_s;
        // Written as it is, this would be read back as "aAb"; the underscore that opens the
        // sequence has to be escaped itself.
        QTest::newRow("escape-like text stays itself") << u"a_x0041_b"_s << u"a_x0041_b"_s;
        // The middle underscore ends one sequence and opens the next. If only the first were
        // escaped, giving "_x005F_x0041_x0042_", it would be read back as "_x0041B", so both need
        // the escape.
        QTest::newRow("escape-like texts overlapping") << u"_x0041_x0042_"_s << u"_x0041_x0042_"_s;
        // XML 1.0 has no way to hold U+0001, not even as a character reference, so it can come
        // back only through an "_xHHHH_" escape.
        QTest::newRow("control characters") << u"a\u0001b\tc"_s << u"a\u0001b\tc"_s;
        // NUL is the one character here that is not kept: the replacement character stands in its
        // place, and the text after it is not lost.
        QTest::newRow("NUL") << QString(u"a\0b"_s) << u"a\uFFFDb"_s;
        const QString limit(kXlsxMaxCellChars, u'я');
        QTest::newRow("at the limit") << limit << limit;
        QTest::newRow("over the limit cut") << limit + u"лишнее"_s << limit;
        // Two UTF-16 units, so the text below is one unit over the limit. A cut exactly at the
        // limit would leave half of the pair behind, so the text has to end one unit earlier.
        const QString pair = u"😀"_s;
        QTest::newRow("cut before a surrogate pair")
            << QString(kXlsxMaxCellChars - 1, u'a') + pair << QString(kXlsxMaxCellChars - 1, u'a');
        // The library counts "_x005F_" as seven characters: 13 for each "_x0041_".
        QTest::newRow("cut with escapes") << u"_x0041_"_s.repeated(6000) << u"_x0041_"_s.repeated(2520) + u'_';
    }
    void xlsxTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, cell);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"issues.xlsx"_s);
        const WriteResult r = WriteIssuesXlsx(path, {{u"slow"_s, u"warning"_s, u"https://a.ru/"_s, text}});
        QVERIFY2(r.ok, qPrintable(r.error));
        const QHash<QString, QByteArray> files = ReadXlsx(path);
        QVERIFY(files.value(u"xl/workbook.xml"_s).contains("<sheet name=\"issues\""));
        const QByteArray sheet = files.value(u"xl/worksheets/sheet1.xml"_s);
        QCOMPARE(CellText(sheet, u"A1"_s), u"kind"_s);
        QCOMPARE(CellText(sheet, u"C2"_s), u"https://a.ru/"_s);
        // The two readings mirror the two layers of writing: CellText() undoes the XML escapes,
        // then ExcelText() the "_xHHHH_" ones.
        const QString shown = ExcelText(CellText(sheet, u"D2"_s));
        // Lengths come first, as a wrong cut is easier to see in two numbers than in two very long
        // texts. In the row cut with escapes, 2520 pieces of 13 characters make 32760; the next 7
        // are one more "_x005F_", read as "_", which gives 32767 stored characters and 2520 * 7 +
        // 1 = 17641 shown.
        QCOMPARE(shown.size(), cell.size());
        QCOMPARE(shown, cell);
        QVERIFY(!sheet.contains("<f>"));
    }

    // More rows than a sheet holds: refused with a message, the old file kept.
    void xlsxTooManyRows()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"issues.xlsx"_s);
        {
            // The block closes the file, and so flushes it, before the export touches the same
            // path.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        // The header takes one of the sheet's rows, so this many issues is exactly one too many:
        // 1048576 given where 1048575 fit. The message has to name both numbers.
        const std::vector<AuditIssue> issues(static_cast<size_t>(kXlsxMaxRows));
        const WriteResult r = WriteIssuesXlsx(path, issues);
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(u"issues.xlsx"_s) && r.error.contains(u"1048575"_s) && r.error.contains(u"1048576"_s),
                 qPrintable(r.error));
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
    }

    void answerClasses()
    {
        // Both ends of the classes are covered (299, 301, 399, 499, 500). Zero stands for no
        // answer and is counted apart from 100 and 600, which are codes outside the four classes.
        const AnswerClassCounts c = CountAnswerClasses({200, 204, 299, 301, 399, 404, 499, 500, 503, 0, 0, 100, 600});
        QCOMPARE(c.success, 3);
        QCOMPARE(c.redirect, 2);
        QCOMPARE(c.clientError, 2);
        QCOMPARE(c.serverError, 2);
        QCOMPARE(c.noAnswer, 2);
        QCOMPARE(c.other, 2);
    }

    // Hostile text wherever the input puts it stays text: the page parses, has no
    // element the input named, and shows the text as it came.
    void htmlEscapesHostileText_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("site") << u"site"_s;
        QTest::newRow("date") << u"date"_s;
        QTest::newRow("address") << u"url"_s;
        QTest::newRow("detail") << u"detail"_s;
        QTest::newRow("title") << u"title"_s;
        QTest::newRow("kind name") << u"name"_s;
        QTest::newRow("unknown kind and severity") << u"kind"_s;
    }
    void htmlEscapesHostileText()
    {
        QFETCH(QString, where);
        AuditReport report;
        report.site = where == u"site" ? kHostile : u"https://a.ru/"_s;
        report.dateText = where == u"date" ? kHostile : u"03.01.2027"_s;
        report.kinds = kKinds;
        // Index 2 is "title-long", the kind the issue below carries; reordering kKinds would put
        // the name on a kind without a section.
        if (where == u"name")
            report.kinds[2].name = kHostile;
        // The address keeps its web start, so it is written as a link too and the text has to hold
        // in an attribute as well as in a cell.
        FactRow fact = Fact(where == u"url" ? u"https://a.ru/"_s + kHostile : u"https://a.ru/t"_s);
        fact.title = where == u"title" ? kHostile : u"t"_s;
        report.facts = {fact};
        // A kind the list does not know is shown under its code, so here the input itself becomes
        // the heading. The severity is replaced together with it.
        const QString kind = where == u"kind" ? kHostile : u"title-long"_s;
        report.issues = {
            {kind, where == u"kind" ? kHostile : u"warning"_s, fact.url, where == u"detail" ? kHostile : u"80"_s}};
        const QString html = AuditHtml(report);

        // The raw page is searched before it is parsed, because the parser would hide how the text
        // was written. The element counts after it show that the parsed page gained nothing from
        // the input.
        QVERIFY(!html.contains(u"<script"_s, Qt::CaseInsensitive));
        QVERIFY(!html.contains(u"<img"_s, Qt::CaseInsensitive));
        QVERIFY(!html.contains(u"]]>"_s));
        QVERIFY(!html.contains(u"<!--"_s));
        const QDomDocument doc = ParsedHtml(html);
        QVERIFY(!doc.isNull());
        QVERIFY(Elements(doc.documentElement(), u"script"_s).isEmpty());
        QVERIFY(Elements(doc.documentElement(), u"img"_s).isEmpty());
        QCOMPARE(Elements(doc.documentElement(), u"title"_s).size(), 1 + 4); // the page's and each chart's
        QCOMPARE(Elements(doc.documentElement(), u"style"_s).size(), 1);
        QVERIFY(html.contains(u"&lt;script&gt;alert(1)&lt;/script&gt;"_s));
        // The text reads back whole in its place.
        QString shownText;
        // Each place is read from the element meant to show it. The kind's name and the unknown
        // kind both end in the section heading. If the element is missing, value(0) is a null
        // element with an empty text, and the last check fails.
        if (where == u"site")
            shownText = Elements(doc.documentElement(), u"p"_s, u"site"_s).value(0).text();
        else if (where == u"url")
            shownText = Elements(doc.documentElement(), u"td"_s, u"url"_s).value(0).text();
        else if (where == u"detail")
            shownText = Elements(doc.documentElement(), u"td"_s, u"detail"_s).value(0).text();
        else if (where == u"title")
            shownText = Elements(doc.documentElement(), u"td"_s, u"fact"_s).value(0).text();
        else if (where == u"date")
            shownText = Elements(doc.documentElement(), u"p"_s, u"date"_s).value(0).text();
        else
            shownText = Elements(doc.documentElement(), u"h3"_s).value(0).text();
        QVERIFY2(shownText.contains(kHostile), qPrintable(shownText));
    }

    // Only an address of the web is a link: the page follows nothing else.
    void htmlLinksOnlyWebAddresses()
    {
        AuditReport report;
        report.kinds = kKinds;
        // The two addresses differ in scheme only as far as the test needs: upper case still
        // counts as a web address, and the quotes have to come back unchanged from the href
        // attribute. The one that is no link is still shown as text.
        report.issues = {{u"broken-link"_s, u"error"_s, u"javascript:alert(1)"_s, {}},
                         {u"broken-link"_s, u"error"_s, u"HTTPS://a.ru/?q=\"x\""_s, {}}};
        const QDomDocument doc = ParsedHtml(AuditHtml(report));
        const QList<QDomElement> links = Elements(doc.documentElement(), u"a"_s);
        QCOMPARE(links.size(), 1);
        QCOMPARE(links[0].attribute(u"href"_s), u"HTTPS://a.ru/?q=\"x\""_s);
        const QList<QDomElement> urls = Elements(doc.documentElement(), u"td"_s, u"url"_s);
        QCOMPARE(urls.size(), 2);
        QCOMPARE(urls[0].text(), u"javascript:alert(1)"_s);
    }

    // Every kind of the input is listed with its severity and count, none left out;
    // a kind the list does not name is listed under its code. The page needs nothing
    // beside it.
    void htmlCountsEveryKind()
    {
        AuditReport report;
        report.site = u"https://a.ru/"_s;
        report.dateText = u"03.01.2027"_s;
        report.kinds = kKinds;
        report.facts = {Fact(u"https://a.ru/a"_s, 1500), Fact(u"https://a.ru/b"_s, 3000, 20)};
        // Five issues of four kinds. One address has no facts and one kind is not in the list, and
        // both still have to be counted.
        report.issues = {{u"slow"_s, u"warning"_s, u"https://a.ru/a"_s, {}},
                         {u"slow"_s, u"warning"_s, u"https://a.ru/b"_s, {}},
                         {u"low-words"_s, u"notice"_s, u"https://a.ru/b"_s, {}},
                         {u"client-error"_s, u"error"_s, u"https://a.ru/gone"_s, u"404"_s},
                         {u"mixed-content"_s, u"warning"_s, u"https://a.ru/a"_s, u"http://cdn/x.js"_s}};
        const QString html = AuditHtml(report);
        const QDomDocument doc = ParsedHtml(html);
        QVERIFY(!doc.isNull());
        // Kinds without issues stay in the table with a zero, in the order of the list; the
        // unknown kind follows them under its code.
        QCOMPARE(KindRows(doc), (QStringList{u"Ошибка клиента (4xx)|ошибка|1"_s, u"Битая ссылка|ошибка|0"_s,
                                             u"Длинный заголовок|предупреждение|0"_s,
                                             u"Медленный ответ|предупреждение|2"_s, u"Мало текста|замечание|1"_s,
                                             u"Глубокая страница|замечание|0"_s, u"mixed-content|предупреждение|1"_s}));
        // The summary: pages, issues, by severity.
        QStringList summary;
        for (const QDomElement &tr :
             Elements(Elements(doc.documentElement(), u"table"_s, u"summary"_s).value(0), u"tr"_s))
            summary << tr.firstChildElement(u"th"_s).text() + u'=' + tr.firstChildElement(u"td"_s).text();
        // The three severities add up to the total, 1 + 3 + 1 = 5. The warnings are the two slow
        // pages and the issue of the unknown kind, so it counts here as well.
        QCOMPARE(summary,
                 (QStringList{u"Страниц=2"_s, u"Проблем=5"_s, u"Ошибки=1"_s, u"Предупреждения=3"_s, u"Замечания=1"_s}));
        // A section for each kind with issues, in the order of the list.
        QStringList sections;
        for (const QDomElement &h3 : Elements(doc.documentElement(), u"h3"_s)) {
            QStringList parts;
            // The heading's children are read one by one, because text() of the whole would run
            // the name, the severity and the count together.
            for (QDomNode n = h3.firstChild(); !n.isNull(); n = n.nextSibling())
                parts << (n.isText() ? n.toText().data() : n.toElement().text()).trimmed();
            sections << parts.join(u'|');
        }
        QCOMPARE(sections, (QStringList{u"Ошибка клиента (4xx)|ошибка|1"_s, u"Медленный ответ|предупреждение|2"_s,
                                        u"Мало текста|замечание|1"_s, u"mixed-content|предупреждение|1"_s}));
        // Self-contained, in Russian, printable.
        QCOMPARE(doc.documentElement().attribute(u"lang"_s), u"ru"_s);
        // These are the ways a page could ask for something outside itself: a linked file, a src
        // attribute, a url() or an import in the style.
        QVERIFY(Elements(doc.documentElement(), u"link"_s).isEmpty());
        QVERIFY(!html.contains(u"src="_s));
        QVERIFY(!html.contains(u"url("_s));
        QVERIFY(!html.contains(u"@import"_s));
        QVERIFY(html.contains(u"@media print"_s));
        QVERIFY(html.startsWith(u"<!DOCTYPE html>\n"_s));
        QVERIFY(html.contains(u"<meta charset=\"utf-8\"/>"_s));
    }

    void htmlWithoutIssues()
    {
        AuditReport report;
        report.site = u"https://a.ru/"_s;
        report.dateText = u"03.01.2027"_s;
        report.kinds = kKinds;
        report.facts = {Fact(u"https://a.ru/"_s)};
        // The answers are set by the caller and not derived from the facts, which is what leaves
        // one chart to draw after the facts are cleared below.
        report.answers.success = 1;
        QTemporaryDir dir;
        const QString path = dir.filePath(u"audit.html"_s);
        QVERIFY(WriteAuditHtml(path, report).ok);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The page declares its encoding in the meta element, so no byte order mark is expected.
        QVERIFY(!bytes.startsWith("\xef\xbb\xbf"));
        const QDomDocument doc = ParsedHtml(QString::fromUtf8(bytes));
        QVERIFY(!doc.isNull());
        QStringList rows = KindRows(doc);
        QCOMPARE(rows.size(), kKinds.size());
        for (const QString &row : rows)
            QVERIFY2(row.endsWith(u"|0"_s), qPrintable(row));
        QVERIFY(Elements(doc.documentElement(), u"section"_s, u"kind"_s).isEmpty());
        QVERIFY(bytes.contains("Проблем не найдено."));

        // No facts at all: the answers' chart, and a note for the rest.
        report.facts.clear();
        // Of the four charts only that of the answers has its own data, so one figure is left.
        const QDomDocument empty = ParsedHtml(AuditHtml(report));
        QVERIFY(!empty.isNull());
        QCOMPARE(Elements(empty.documentElement(), u"figure"_s).size(), 1);
    }

    // The charts count every page into its bucket: below the first bound, from a
    // bound up to the next, from the last on.
    void htmlCharts_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("bars");
        QTest::newRow("answers") << u"Ответы сервера по классам"_s
                                 << QStringList{u"2xx — успешно=3"_s,        u"3xx — перенаправления=2"_s,
                                                u"4xx — ошибки клиента=2"_s, u"5xx — ошибки сервера=2"_s,
                                                u"нет ответа=2"_s,           u"другие=2"_s};
        // Each depth from 0 to 9 has its own bar, drawn even when it is zero, and 10 and 42 share
        // the last. The bars add up to the ten pages.
        QTest::newRow("depth") << u"Страницы по глубине"_s
                               << QStringList{u"0=2"_s, u"1=1"_s, u"2=4"_s, u"3=0"_s, u"4=0"_s,   u"5=0"_s,
                                              u"6=0"_s, u"7=0"_s, u"8=0"_s, u"9=1"_s, u"≥ 10=2"_s};
        QTest::newRow("response time") << u"Время ответа страниц"_s
                                       << QStringList{u"< 200 мс=2"_s, u"200–500 мс=2"_s, u"500–1000 мс=2"_s,
                                                      u"1000–2000 мс=2"_s, u"≥ 2000 мс=2"_s};
        // 300 and 600 each sit alone on a lower bound, so a bound counted into the bucket below it
        // would change two bars at once.
        QTest::newRow("words") << u"Слов на странице"_s
                               << QStringList{u"< 100 слов=2"_s,    u"100–300 слов=2"_s,   u"300–600 слов=1"_s,
                                              u"600–1000 слов=1"_s, u"1000–2000 слов=2"_s, u"≥ 2000 слов=2"_s};
    }
    void htmlCharts()
    {
        QFETCH(QString, caption);
        QFETCH(QStringList, bars);
        AuditReport report;
        report.kinds = kKinds;
        report.answers = CountAnswerClasses({200, 204, 299, 301, 399, 404, 499, 500, 503, 0, 0, 100, 600});
        // The three arrays are read side by side, one page for each index, so they need ten values
        // each. They hold the last value below a bound and the bound itself: 199 ms goes to the
        // first bar and 200 ms to the second.
        const qint64 ms[] = {0, 199, 200, 499, 500, 999, 1000, 1999, 2000, 60000};
        const int words[] = {0, 99, 100, 299, 300, 600, 1000, 1999, 2000, 100000};
        const int depths[] = {0, 0, 1, 2, 2, 2, 2, 9, 10, 42};
        for (int i = 0; i < 10; ++i)
            report.facts.push_back(Fact(u"https://a.ru/"_s + QString::number(i), ms[i], words[i], depths[i]));
        QCOMPARE(ChartBars(ParsedHtml(AuditHtml(report)), caption), bars);
    }

    // The worst pages of a kind, at most 20: by the fact of the kind, the most first,
    // but the fewest words first; a page without facts last.
    void htmlWorstPages()
    {
        AuditReport report;
        report.kinds = kKinds;
        for (int i = 0; i < 25; ++i) {
            const QString url = u"https://a.ru/slow/"_s + QString::number(i);
            // 7 and 25 have no common divisor, so the 25 pages get 25 different times from 1000 to
            // 3400 in mixed order: page 1 has 1700 and page 4 has 1300. A report that kept the
            // order of the input would fail.
            report.facts.push_back(Fact(url, 1000 + (i * 7) % 25 * 100));
            report.issues.push_back({u"slow"_s, u"warning"_s, url, u"медленно"_s});
        }
        report.facts.push_back(Fact(u"https://a.ru/w50"_s, 100, 50));
        report.facts.push_back(Fact(u"https://a.ru/w10"_s, 100, 10));
        report.facts.push_back(Fact(u"https://a.ru/w90"_s, 100, 90));
        // Added before the pages that have facts, so its last place in the table can come only
        // from sorting.
        report.issues.push_back({u"low-words"_s, u"notice"_s, u"https://a.ru/none"_s, {}});
        for (const char *page : {"w50", "w10", "w90"})
            report.issues.push_back({u"low-words"_s, u"notice"_s, u"https://a.ru/"_s + QLatin1String(page), {}});
        const QDomDocument doc = ParsedHtml(AuditHtml(report));

        const QStringList slow = WorstRows(doc, u"Медленный ответ"_s);
        // Twenty pages and the note that says how many there are in all.
        QCOMPARE(slow.size(), 21);
        for (int i = 0; i < 20; ++i) {
            // Counts down from the slowest page, so the last one shown has 3400 - 19 * 100 = 1500
            // ms. The lambda looks for the page that was given this time; for 3400 it is page 7,
            // as 49 % 25 is 24.
            const int ms = 3400 - i * 100;
            const int page = [&] {
                for (int p = 0; p < 25; ++p)
                    if (1000 + (p * 7) % 25 * 100 == ms)
                        return p;
                return -1;
            }();
            QCOMPARE(slow[i], u"https://a.ru/slow/"_s + QString::number(page) + u"|медленно|"_s + QString::number(ms));
        }
        QCOMPARE(slow[20], u"Показаны 20 из 25."_s);

        // Four rows are within the limit, so there is no note. The empty detail leaves nothing
        // between the two bars, and a page without facts shows a dash for its word count.
        QCOMPARE(WorstRows(doc, u"Мало текста"_s), (QStringList{u"https://a.ru/w10||10"_s, u"https://a.ru/w50||50"_s,
                                                                u"https://a.ru/w90||90"_s, u"https://a.ru/none||—"_s}));
    }
};

// Runs with a QCoreApplication only, so the tests need no display. The moc file has to be included
// after it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestAuditExport)
#include "tst_auditexport.moc"
