// The page list, the HTML sitemap and the XML sitemap, byte for byte.

#include "crawl/pageexport.h"

#include "common/cp1251.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorin;

namespace {

// The file names that a sitemap index's <loc> addresses end in, in order.
QList<QByteArray> IndexPartNames(const QByteArray &index)
{
    QList<QByteArray> names;
    for (qsizetype at = index.indexOf("<loc>"); at >= 0; at = index.indexOf("<loc>", at + 5)) {
        const qsizetype end = index.indexOf("</loc>", at);
        const QByteArray loc = index.mid(at + 5, end - at - 5);
        names << loc.mid(loc.lastIndexOf('/') + 1);
    }
    return names;
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

QByteArray Cp1251Lines(const QStringList &lines)
{
    QByteArray out;
    for (const QString &line : lines)
        out += toCp1251(line) + "\r\n";
    return out;
}

// The text of every element `name` of an XML file, in order.
QStringList ElementTexts(const QByteArray &xml, const QString &name)
{
    QXmlStreamReader r(xml);
    QStringList texts;
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == name)
            texts << r.readElementText();
    return texts;
}

QStringList NumberedUrls(int count, const QString &section = u"page"_qs)
{
    QStringList urls;
    urls.reserve(count);
    for (int i = 1; i <= count; ++i)
        urls << u"http://site.ru/%1/%2.html?a=1&b=2"_qs.arg(section).arg(i);
    return urls;
}

QString SchemaPath(const QString &name)
{
    return QStringLiteral(QUORIN_TEST_DATA_DIR "/") + name;
}

const QStringList kUrls{
    u"http://site.ru/"_qs,
    u"http://site.ru/news.php?id=1&page=2"_qs,
    u"http://site.ru/страница.html"_qs,
    u"http://other.ru/x"_qs,
    u"http://site.ru/q?a=\"><script>"_qs,
};

} // namespace

class TestPageExport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // xmllint's verdict on a file against one of the Sitemaps 0.9 schemas kept beside
    // this test; skips the test when xmllint is missing.
    bool validates(const QString &path, QString *output, const QString &schemaName = u"sitemap-0.9.xsd"_qs)
    {
        const QString schema = SchemaPath(schemaName);
        QProcess p;
        p.start(u"xmllint"_qs, {u"--noout"_qs, u"--schema"_qs, schema, path});
        p.waitForFinished(120000);
        *output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    void skipWithoutValidator()
    {
        if (QStandardPaths::findExecutable(u"xmllint"_qs).isEmpty())
            QSKIP("xmllint is not installed");
        QVERIFY2(QFile::exists(SchemaPath(u"sitemap-0.9.xsd"_qs)), "the schemas belong in tests/crawl/data");
    }

private slots:
    void pageList()
    {
        const QString path = m_dir.filePath(u"pages.txt"_qs);
        QVERIFY(WritePageList(path, kUrls).ok);
        QCOMPARE(ReadAll(path), QByteArray("http://site.ru/\r\n"
                                           "http://site.ru/news.php?id=1&page=2\r\n"
                                           "http://site.ru/\xf1\xf2\xf0\xe0\xed\xe8\xf6\xe0.html\r\n"
                                           "http://other.ru/x\r\n"
                                           "http://site.ru/q?a=\"><script>\r\n"));
        // The same name again replaces the file; an empty grid gives zero bytes.
        QVERIFY(WritePageList(path, {}).ok);
        QCOMPARE(ReadAll(path), QByteArray());
    }

    void htmlSitemap_data()
    {
        QTest::addColumn<QString>("site");
        QTest::newRow("plain site text") << u"http://site.ru"_qs;
        QTest::newRow("site text with a final backslash") << u"http://site.ru\\"_qs;
    }
    void htmlSitemap()
    {
        QFETCH(QString, site);
        const QString path = m_dir.filePath(u"map.htm"_qs);
        QVERIFY(WriteHtmlSitemap(path, site, kUrls).ok);
        QCOMPARE(ReadAll(path),
                 Cp1251Lines({
                     u"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
                     "<title>Карта сайта: http://site.ru/</title></head><body><h1>site.ru</h1><br>"_qs,
                     u"<a href=\"http://site.ru/\"></a><br>"_qs,
                     u"<a href=\"http://site.ru/news.php?id=1&page=2\">news.php?id=1&page=2</a><br>"_qs,
                     u"<a href=\"http://site.ru/страница.html\">страница.html</a><br>"_qs,
                     u"<a href=\"http://other.ru/x\">http://other.ru/x</a><br>"_qs,
                     u"<a href=\"http://site.ru/q?a=&quot;&gt;&lt;script&gt;\">q?a=&quot;&gt;&lt;script&gt;</a><br>"_qs,
                     u"</body></html>"_qs,
                 }));
        QVERIFY(WriteHtmlSitemap(path, site, {}).ok);
        QCOMPARE(HtmlSitemapLines(site, {}).size(), 2);
        QCOMPARE(ReadAll(path), Cp1251Lines(HtmlSitemapLines(site, {})));
    }

    void htmlSitemapRemovesTheRootEverywhere()
    {
        const QStringList lines = HtmlSitemapLines(u"http://a.ru/"_qs, {u"http://a.ru/go/http://a.ru/x"_qs});
        QCOMPARE(lines[1], u"<a href=\"http://a.ru/go/http://a.ru/x\">go/x</a><br>"_qs);
    }

    void htmlSitemapOfHttpsSite()
    {
        const QStringList lines = HtmlSitemapLines(u"https://a.ru"_qs, {u"https://a.ru/b/c.html"_qs});
        QCOMPARE(lines[0], u"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
                           "<title>Карта сайта: https://a.ru/</title></head><body><h1>a.ru</h1><br>"_qs);
        QCOMPARE(lines[1], u"<a href=\"https://a.ru/b/c.html\">b/c.html</a><br>"_qs);
    }

    // The Site's address in the title and the heading is escaped as the page
    // addresses are: a file meant to be published carries no markup from it.
    void htmlSitemapEscapesTheSiteAddress()
    {
        const QString site = u"http://x.ru/\"><script>alert(1)</script>"_qs;
        const QStringList lines = HtmlSitemapLines(site, {site + u"/a"_qs});
        QVERIFY2(!lines.join(u'\n').contains(u"<script>"_qs), qPrintable(lines.join(u'\n')));
        QVERIFY2(lines[0].contains(u"<title>Карта сайта: http://x.ru/&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;/</title>"_qs),
                 qPrintable(lines[0]));
        QVERIFY2(lines[0].contains(u"<h1>x.ru&quot;&gt;&lt;script&gt;alert(1)&lt;script&gt;</h1>"_qs), qPrintable(lines[0]));
    }

    void xmlSitemapBytes()
    {
        const QString path = m_dir.filePath(u"map.xml"_qs);
        QVERIFY(WriteXmlSitemap(path, {u"http://site.ru/"_qs, u"http://site.ru/a?x=1&y='2'"_qs}, QDate(2024, 3, 9)).ok);
        QCOMPARE(ReadAll(path), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                           "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\r\n"
                                           "<url>\r\n"
                                           "<loc>http://site.ru/</loc>\r\n"
                                           "<lastmod>2024-03-09</lastmod>\r\n"
                                           "<changefreq>weekly</changefreq>\r\n"
                                           "<priority>0.8</priority>\r\n"
                                           "</url>\r\n"
                                           "<url>\r\n"
                                           "<loc>http://site.ru/a?x=1&amp;y=&apos;2&apos;</loc>\r\n"
                                           "<lastmod>2024-03-09</lastmod>\r\n"
                                           "<changefreq>weekly</changefreq>\r\n"
                                           "<priority>0.7</priority>\r\n"
                                           "</url>\r\n"
                                           "</urlset>\r\n"));
        QVERIFY(WriteXmlSitemap(path, {}, QDate(2024, 3, 9)).ok);
        QCOMPARE(ReadAll(path), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                           "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\r\n"
                                           "</urlset>\r\n"));
    }

    void xmlSitemapPriorities()
    {
        QStringList urls;
        for (int i = 0; i < 101; ++i)
            urls << u"http://site.ru/p%1.html"_qs.arg(i);
        const QStringList lines = XmlSitemapLines(urls, QDate(2030, 12, 31));
        QCOMPARE(lines.size(), 101 * 6 + 3);
        QCOMPARE(lines.count(u"<priority>0.8</priority>"_qs), 1);
        QCOMPARE(lines.count(u"<priority>0.7</priority>"_qs), 99);
        QCOMPARE(lines.count(u"<priority>0.6</priority>"_qs), 1);
        QCOMPARE(lines.count(u"<lastmod>2030-12-31</lastmod>"_qs), 101);
        QCOMPARE(lines[2 + 4], u"<priority>0.8</priority>"_qs);
        QCOMPARE(lines[2 + 99 * 6 + 4], u"<priority>0.7</priority>"_qs);   // row 100
        QCOMPARE(lines[2 + 100 * 6 + 4], u"<priority>0.6</priority>"_qs);  // row 101
        QCOMPARE(lines[2 + 100 * 6 + 1], u"<loc>http://site.ru/p100.html</loc>"_qs);
    }

    void locText_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("loc");
        QTest::newRow("reserved characters") << u"http://s.ru/?a=<b>&c=\"d\"'"_qs
                                             << u"http://s.ru/?a=&lt;b&gt;&amp;c=&quot;d&quot;&apos;"_qs;
        QTest::newRow("Cyrillic stays") << u"http://s.ru/страница"_qs << u"http://s.ru/страница"_qs;
        QTest::newRow("control characters percent-encoded")
            << u"http://s.ru/a\u0001b\tc\nd\u007f"_qs << u"http://s.ru/a%01b%09c%0Ad%7F"_qs;
        QTest::newRow("noncharacters encoded, lone surrogate dropped")
            << (u"http://s.ru/x"_qs + QChar(0xFFFE) + QChar(0xD800) + u"y"_qs) << u"http://s.ru/x%EF%BF%BEy"_qs;
        QTest::newRow("valid escapes stay, stray % encoded") << u"http://s.ru/%20%zz%"_qs
                                                             << u"http://s.ru/%20%25zz%25"_qs;
        QTest::newRow("second # encoded") << u"http://s.ru/a#b#c"_qs << u"http://s.ru/a#b%23c"_qs;
        QTest::newRow("brackets after the host encoded") << u"http://[::1]:8080/a[1]"_qs
                                                         << u"http://[::1]:8080/a%5B1%5D"_qs;
        QTest::newRow("emoji stays") << u"http://s.ru/😀"_qs << u"http://s.ru/😀"_qs;
    }
    void locText()
    {
        QFETCH(QString, url);
        QFETCH(QString, loc);
        QCOMPARE(SitemapLocText(url), loc);
    }

    void xmlSitemapValidates()
    {
        skipWithoutValidator();
        QStringList urls{u"http://site.ru/"_qs, u"http://site.ru/a?x=1&y=2"_qs, u"http://site.ru/страница.html"_qs,
                         u"http://site.ru/q?a=\"><script>'"_qs, u"http://site.ru/a\u0001b\u000bc"_qs,
                         u"http://site.ru/%zz%"_qs, u"http://site.ru/a#b#c"_qs, u"http://site.ru/a[1] b{2}|\\^`"_qs,
                         u"http://127.0.0.1:8080/x"_qs, u"http://[::1]/[x]"_qs};
        for (int i = 0; i < 120; ++i)
            urls << u"http://site.ru/p%1.html"_qs.arg(i);
        const QString path = m_dir.filePath(u"valid.xml"_qs);
        QVERIFY(WriteXmlSitemap(path, urls, QDate(2024, 2, 29)).ok);
        QString output;
        QVERIFY2(validates(path, &output), qPrintable(output));

        // The validator does catch a broken file.
        QFile broken(m_dir.filePath(u"broken.xml"_qs));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(ReadAll(path).replace("<priority>0.8</priority>", "<priority>1.8</priority>"));
        broken.close();
        QVERIFY(!validates(broken.fileName(), &output));
    }

    void emptyXmlSitemapIsWellFormed()
    {
        skipWithoutValidator();
        // An empty urlset breaks the schema (a url is required); the file must still
        // be well-formed XML.
        const QString path = m_dir.filePath(u"empty.xml"_qs);
        QVERIFY(WriteXmlSitemap(path, {}, QDate(2024, 2, 29)).ok);
        QProcess p;
        p.start(u"xmllint"_qs, {u"--noout"_qs, path});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
    }

    // Up to the protocol's 50,000 addresses one plain sitemap, byte for byte the one of
    // the three-argument writer; beyond, an index and full parts, every row in order
    // with the priority of its row number in the whole export.
    void sitemapLimits_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<int>>("parts");
        QTest::newRow("50,000 rows: one sitemap") << 50000 << QList<int>{};
        QTest::newRow("50,001 rows: two parts") << 50001 << QList<int>{50000, 1};
        QTest::newRow("120,000 rows: three parts") << 120000 << QList<int>{50000, 50000, 20000};
    }
    void sitemapLimits()
    {
        QFETCH(int, rows);
        QFETCH(QList<int>, parts);
        skipWithoutValidator();
        QTemporaryDir dir;
        const QString path = dir.filePath(u"map.xml"_qs);
        const QStringList urls = NumberedUrls(rows);
        QVERIFY(WriteXmlSitemap(path, u"http://site.ru"_qs, urls, QDate(2024, 3, 9)).ok);
        QString output;
        if (parts.isEmpty()) {
            const QString plain = dir.filePath(u"plain.xml"_qs);
            QVERIFY(WriteXmlSitemap(plain, urls, QDate(2024, 3, 9)).ok);
            QCOMPARE(ReadAll(path), ReadAll(plain));
            QVERIFY2(validates(path, &output), qPrintable(output));
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({u"map.xml"_qs, u"plain.xml"_qs}));
            return;
        }
        const QByteArray index = ReadAll(path);
        QVERIFY2(validates(path, &output, u"siteindex-0.9.xsd"_qs), qPrintable(output));
        QVERIFY(index.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<sitemapindex "));
        QStringList locs, partNames;
        for (int i = 1; i <= parts.size(); ++i) {
            locs << u"http://site.ru/map-%1.xml"_qs.arg(i);
            partNames << u"map-%1.xml"_qs.arg(i);
        }
        QCOMPARE(ElementTexts(index, u"loc"_qs), locs);
        QCOMPARE(ElementTexts(index, u"lastmod"_qs), QStringList(parts.size(), u"2024-03-09"_qs));
        partNames << u"map.xml"_qs;
        partNames.sort();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), partNames);

        QStringList written, priorities;
        for (int i = 1; i <= parts.size(); ++i) {
            const QString part = dir.filePath(u"map-%1.xml"_qs.arg(i));
            QVERIFY2(validates(part, &output), qPrintable(output));
            const QByteArray bytes = ReadAll(part);
            QVERIFY(bytes.size() <= kSitemapMaxBytes);
            const QStringList partLocs = ElementTexts(bytes, u"loc"_qs);
            QCOMPARE(partLocs.size(), parts[i - 1]);
            written << partLocs;
            priorities << ElementTexts(bytes, u"priority"_qs).constFirst();
        }
        QCOMPARE(written, urls);
        QCOMPARE(priorities.takeFirst(), u"0.8"_qs);
        QCOMPARE(priorities, QStringList(parts.size() - 1, u"0.6"_qs));
    }

    // Fewer than 50,000 long addresses that pass 50 MB in one file are split by size.
    void sitemapSizeLimit()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"big.xml"_qs);
        QStringList urls;
        for (int i = 0; i < 27000; ++i)
            urls << u"http://site.ru/"_qs + QString(1900, u'a') + QString::number(i);
        QVERIFY(WriteXmlSitemap(path, u"http://site.ru/"_qs, urls, QDate(2024, 3, 9)).ok);
        QCOMPARE(ElementTexts(ReadAll(path), u"loc"_qs),
                 QStringList({u"http://site.ru/big-1.xml"_qs, u"http://site.ru/big-2.xml"_qs}));
        const QByteArray first = ReadAll(dir.filePath(u"big-1.xml"_qs));
        const QByteArray second = ReadAll(dir.filePath(u"big-2.xml"_qs));
        QVERIFY(first.size() <= kSitemapMaxBytes);
        // The first part is full: one more row would not have fitted.
        QVERIFY(first.size() + second.size() > kSitemapMaxBytes);
        QVERIFY(first.size() > kSitemapMaxBytes - 3000);
        QCOMPARE(ElementTexts(first, u"loc"_qs).size() + ElementTexts(second, u"loc"_qs).size(), urls.size());
        QVERIFY(!QFile::exists(dir.filePath(u"big-3.xml"_qs)));
    }

    // The index names its parts on the host in the form the parts' rows give it: the
    // ASCII form (xn--) of an international host that a crawl under the standard
    // link rules stored, the Site's own text otherwise.
    void sitemapIndexHostForm_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("rowRoot");
        QTest::addColumn<QString>("indexRoot");
        QTest::newRow("international host, rows in ASCII form")
            << u"https://сайт.рф"_qs << u"https://xn--80aswg.xn--p1ai/"_qs << u"https://xn--80aswg.xn--p1ai/"_qs;
        QTest::newRow("international host with www. and a port, rows in ASCII form")
            << u"https://www.Сайт.рф:8443\\"_qs << u"https://xn--80aswg.xn--p1ai:8443/"_qs
            << u"https://www.xn--80aswg.xn--p1ai:8443/"_qs;
        QTest::newRow("international host, rows as the Site writes it")
            << u"http://сайт.рф/"_qs << u"http://сайт.рф/"_qs << u"http://сайт.рф/"_qs;
        QTest::newRow("plain host") << u"http://Site.ru"_qs << u"http://Site.ru/"_qs << u"http://Site.ru/"_qs;
    }
    void sitemapIndexHostForm()
    {
        QFETCH(QString, site);
        QFETCH(QString, rowRoot);
        QFETCH(QString, indexRoot);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"map.xml"_qs);
        QStringList urls;
        for (int i = 1; i <= 50001; ++i)
            urls << rowRoot + u"p/%1.html"_qs.arg(i);
        QVERIFY(WriteXmlSitemap(path, site, urls, QDate(2024, 3, 9)).ok);
        QCOMPARE(ElementTexts(ReadAll(path), u"loc"_qs), QStringList({indexRoot + u"map-1.xml"_qs, indexRoot + u"map-2.xml"_qs}));
        QCOMPARE(ElementTexts(ReadAll(dir.filePath(u"map-2.xml"_qs)), u"loc"_qs), QStringList{rowRoot + u"p/50001.html"_qs});
    }

    void sitemapPartPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("part");
        QTest::newRow("xml suffix") << u"/tmp/out/map.xml"_qs << u"/tmp/out/map-2.xml"_qs;
        QTest::newRow("dots in the name") << u"/tmp/my.site.xml"_qs << u"/tmp/my.site-2.xml"_qs;
        QTest::newRow("no suffix") << u"/tmp/out/sitemap"_qs << u"/tmp/out/sitemap-2.xml"_qs;
        QTest::newRow("dot in the folder only") << u"/tmp/a.b/map"_qs << u"/tmp/a.b/map-2.xml"_qs;
        QTest::newRow("hidden file") << u"/tmp/.map"_qs << u"/tmp/.map-2.xml"_qs;
        QTest::newRow("relative") << u"map.XML"_qs << u"map-2.XML"_qs;
    }
    void sitemapPartPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, part);
        QCOMPARE(SitemapPartPath(path, 2), part);
    }

    void sitemapIndexLines()
    {
        QCOMPARE(XmlSitemapIndexLines(u"http://site.ru\\"_qs, {u"карта сайта&1-1.xml"_qs, u"b#-2.xml"_qs}, QDate(2024, 3, 9)),
                 QStringList({
                     u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>"_qs,
                     u"<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"_qs,
                     u"<sitemap>"_qs,
                     u"<loc>http://site.ru/%D0%BA%D0%B0%D1%80%D1%82%D0%B0%20%D1%81%D0%B0%D0%B9%D1%82%D0%B0%261-1.xml</loc>"_qs,
                     u"<lastmod>2024-03-09</lastmod>"_qs,
                     u"</sitemap>"_qs,
                     u"<sitemap>"_qs,
                     u"<loc>http://site.ru/b%23-2.xml</loc>"_qs,
                     u"<lastmod>2024-03-09</lastmod>"_qs,
                     u"</sitemap>"_qs,
                     u"</sitemapindex>"_qs,
                 }));
    }

    // A part that cannot be written leaves the earlier index and parts as they were,
    // and no new part beside them.
    void sitemapSetWholeOrNotAtAll()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"map.xml"_qs);
        QVERIFY(WriteXmlSitemap(path, u"http://site.ru/"_qs, NumberedUrls(50001, u"old"_qs), QDate(2024, 3, 9)).ok);
        const QByteArray oldIndex = ReadAll(path);
        const QByteArray oldFirst = ReadAll(dir.filePath(u"map-1.xml"_qs));
        const QByteArray oldSecond = ReadAll(dir.filePath(u"map-2.xml"_qs));
        QVERIFY(QDir(dir.path()).mkdir(u"map-3.xml"_qs));

        const WriteResult r = WriteXmlSitemap(path, u"http://site.ru/"_qs, NumberedUrls(120000, u"new"_qs), QDate(2024, 3, 10));
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(u"map-3.xml"_qs), qPrintable(r.error));
        QCOMPARE(ReadAll(path), oldIndex);
        QCOMPARE(ReadAll(dir.filePath(u"map-1.xml"_qs)), oldFirst);
        QCOMPARE(ReadAll(dir.filePath(u"map-2.xml"_qs)), oldSecond);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({u"map-1.xml"_qs, u"map-2.xml"_qs, u"map.xml"_qs}));
    }

    // A part's name is the program's own: whatever has it (a symbolic link to a file
    // outside the folder, a link to nothing or to a pipe, a pipe) is replaced by the
    // part, and the link's target is left as it was. The index, the file the user
    // chose, is still replaced through a link.
    void partNameHoldsALinkOrAPipe_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("link to a file outside the folder") << u"link to file"_qs;
        QTest::newRow("link to nothing") << u"dangling link"_qs;
        QTest::newRow("link to a pipe") << u"link to pipe"_qs;
        QTest::newRow("pipe") << u"pipe"_qs;
    }
    void partNameHoldsALinkOrAPipe()
    {
        QFETCH(QString, planted);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(u"www"_qs) && QDir(dir.path()).mkdir(u"outside"_qs));
        const QString part = dir.filePath(u"www/map-2.xml"_qs);
        const QString outside = dir.filePath(u"outside/secret.txt"_qs);
        const QString pipe = dir.filePath(u"outside/pipe"_qs);
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        QVERIFY(WritePageList(outside, {u"keep me"_qs}).ok);
        if (planted == u"link to file"_qs)
            QVERIFY(QFile::link(outside, part));
        else if (planted == u"dangling link"_qs)
            QVERIFY(QFile::link(dir.filePath(u"outside/none"_qs), part));
        else if (planted == u"link to pipe"_qs)
            QVERIFY(QFile::link(pipe, part));
        else
            QVERIFY(::mkfifo(QFile::encodeName(part).constData(), 0644) == 0);
        // The index through a link of the user's.
        const QString index = dir.filePath(u"www/index.xml"_qs);
        QVERIFY(WritePageList(index, {u"old index"_qs}).ok);
        QVERIFY(QFile::link(index, dir.filePath(u"www/map.xml"_qs)));

        const QStringList urls = NumberedUrls(50001);
        const WriteResult r = WriteXmlSitemap(dir.filePath(u"www/map.xml"_qs), u"http://site.ru/"_qs, urls, QDate(2024, 3, 9));
        QVERIFY2(r.ok, qPrintable(r.error));
        struct stat st {};
        QVERIFY(::lstat(QFile::encodeName(part).constData(), &st) == 0);
        QVERIFY2(S_ISREG(st.st_mode), "the part is a regular file of its own");
        QCOMPARE(ElementTexts(ReadAll(part), u"loc"_qs), urls.mid(50000));
        QCOMPARE(ReadAll(outside), QByteArray("keep me\r\n"));
        QVERIFY(::lstat(QFile::encodeName(pipe).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
        QVERIFY(QFileInfo(dir.filePath(u"www/map.xml"_qs)).isSymLink());
        QCOMPARE(ElementTexts(ReadAll(index), u"loc"_qs),
                 QStringList({u"http://site.ru/map-1.xml"_qs, u"http://site.ru/map-2.xml"_qs}));
        QCOMPARE(QDir(dir.filePath(u"www"_qs)).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList({u"index.xml"_qs, u"map-1.xml"_qs, u"map-2.xml"_qs, u"map.xml"_qs}));
    }

    // The interim names of parts that a killed export of the same sitemap left go with
    // the next export, whether it writes an index or one sitemap; other files stay.
    void interimNamesOfKilledExportsGo_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("held"); // locked, as by a running export
        QTest::addColumn<bool>("removed");
        QTest::newRow("a part of a killed export, index written") << u"map-3.quorin-1x2y3z.xml"_qs << 50001 << false << true;
        QTest::newRow("a part of a killed export, one sitemap written") << u"map-12.quorin-1x2y3z.xml"_qs << 10 << false << true;
        QTest::newRow("a part of a running export") << u"map-3.quorin-1x2y3z.xml"_qs << 50001 << true << false;
        QTest::newRow("a part of another sitemap") << u"other-3.quorin-1x2y3z.xml"_qs << 50001 << false << false;
        QTest::newRow("not a part's name") << u"map-x.quorin-1x2y3z.xml"_qs << 50001 << false << false;
        QTest::newRow("another suffix") << u"map-3.quorin-1x2y3z.txt"_qs << 50001 << false << false;
    }
    void interimNamesOfKilledExportsGo()
    {
        QFETCH(QString, name);
        QFETCH(int, rows);
        QFETCH(bool, held);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        const QString left = dir.filePath(name);
        QVERIFY(WritePageList(left, {u"a part"_qs}).ok);
        const int fd = held ? ::open(QFile::encodeName(left).constData(), O_RDONLY | O_CLOEXEC) : -1;
        if (held)
            QVERIFY(fd >= 0 && ::flock(fd, LOCK_EX) == 0);
        const WriteResult r = WriteXmlSitemap(dir.filePath(u"map.xml"_qs), u"http://site.ru/"_qs, NumberedUrls(rows), QDate(2024, 3, 9));
        if (fd >= 0)
            ::close(fd);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(QFile::exists(left), !removed);
    }

    // kill -9 of a program exporting 160,000 rows over an export of 120,000, at moments
    // spread over the export: every file is the old or the new one, whole; once the
    // index is new every part is; nothing else is left in the folder.
    void sitemapSetSurvivesAKill()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"map.xml"_qs);
        const QStringList names{u"map.xml"_qs, u"map-1.xml"_qs, u"map-2.xml"_qs, u"map-3.xml"_qs, u"map-4.xml"_qs};
        const auto run = [&](const QString &section, int rows, int killAfterMs) {
            QProcess p;
            p.start(QStringLiteral(QUORIN_SITEMAP_WRITER), {path, section, QString::number(rows)});
            if (!p.waitForStarted(10000))
                return false;
            if (killAfterMs >= 0 && !p.waitForFinished(killAfterMs))
                p.kill();
            return p.waitForFinished(60000) && killAfterMs < 0 && p.exitCode() == 0;
        };
        const auto snapshot = [&] {
            QList<QByteArray> files;
            for (const QString &name : names)
                files << ReadAll(dir.filePath(name));
            return files;
        };
        QVERIFY(run(u"new"_qs, 160000, -1));
        const QList<QByteArray> fresh = snapshot();
        QVERIFY(run(u"old"_qs, 120000, -1));
        QVERIFY(QFile::remove(dir.filePath(u"map-4.xml"_qs)));
        const QList<QByteArray> old = snapshot();
        QCOMPARE(old.last(), QByteArray("<missing>"));
        QVERIFY(old[1] != fresh[1] && old[0] != fresh[0]);

        QElapsedTimer clock;
        clock.start();
        QVERIFY(run(u"new"_qs, 160000, -1));
        const int whole = int(clock.elapsed());
        QCOMPARE(snapshot(), fresh);

        int oldSets = 0, newSets = 0, interimSets = 0;
        for (int step = 0; step <= 12; ++step) {
            for (int i = 0; i < names.size(); ++i) {
                if (old[i] == "<missing>")
                    QFile::remove(dir.filePath(names[i]));
                else
                    QVERIFY(WriteFileBytes(dir.filePath(names[i]), old[i]).ok);
            }
            run(u"new"_qs, 160000, whole * step / 10);
            const QList<QByteArray> now = snapshot();
            for (int i = 0; i < names.size(); ++i)
                QVERIFY2(now[i] == old[i] || now[i] == fresh[i], qPrintable(names[i]));
            QStringList present = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
            for (const QString &name : names)
                present.removeAll(name);
            // The parts change their names one after another, so during the switch the
            // index in place names the new parts under names of this export's own
            // ("map-2.quorin-<n>.xml"), and the names renamed over the old files stand
            // beside them (".quorin-<n>.tmp"); the next export removes both. Whatever index
            // is in place names the parts of one export only.
            if (now[0] != old[0] && now[0] != fresh[0]) {
                const QList<QByteArray> parts = IndexPartNames(now[0]);
                QCOMPARE(parts.size(), names.size() - 1);
                for (int k = 0; k < parts.size(); ++k) {
                    QVERIFY2(parts[k].startsWith(QByteArray("map-" + QByteArray::number(k + 1) + ".quorin-")), parts[k].constData());
                    QCOMPARE(ReadAll(dir.filePath(QString::fromUtf8(parts[k]))), fresh[k + 1]);
                }
                ++interimSets;
            } else {
                if (now[0] == fresh[0])
                    QCOMPARE(now, fresh);
                else
                    QCOMPARE(now, old);
            }
            for (const QString &name : std::as_const(present))
                QVERIFY2(QRegularExpression(u"^(map-\\d+\\.quorin-[^/]+\\.xml|\\.quorin-[^/]+\\.tmp)$"_qs).match(name).hasMatch(), qPrintable(name));
            oldSets += now == old;
            newSets += now == fresh;
        }
        // A whole export leaves nothing but its own files.
        QVERIFY(run(u"new"_qs, 160000, -1));
        QCOMPARE(snapshot(), fresh);
        QStringList present = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        for (const QString &name : names)
            present.removeAll(name);
        QVERIFY2(present.isEmpty(), qPrintable(present.join(u' ')));
        qInfo("kills: %d left the old set, %d the new set, %d the switch's interim index, of 13 (a whole export took %d ms)",
              oldSets, newSets, interimSets, whole);
    }

    void unwritableFile()
    {
        const WriteResult r = WritePageList(m_dir.filePath(u"no/such/dir/pages.txt"_qs), kUrls);
        QVERIFY(!r.ok);
        QVERIFY(r.error.contains(u"pages.txt"_qs));
    }

    void messages()
    {
        const QString site = u"http://site.ru"_qs;
        QCOMPARE(PageListSavedMessage(site), u"Список страниц сайта: http://site.ru, успешно сохранён! "_qs);
        QCOMPARE(HtmlSitemapSavedMessage(site), u"Карта сайта в формате HTML, для: http://site.ru, успешна сохранена! "_qs);
        QCOMPARE(XmlSitemapSavedMessage(site), u"Карта сайта в формате XML, для: http://site.ru, успешна сохранена! "_qs);
    }
};

QTEST_GUILESS_MAIN(TestPageExport)
#include "tst_pageexport.moc"
