// The page list, the HTML sitemap and the XML sitemap, byte for byte.

#include "crawl/pageexport.h"

#include "common/cp1251.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace quorin;

namespace {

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

    // xmllint's verdict on a file against the Sitemaps 0.9 schema; skips the test when
    // the schema or xmllint is missing.
    bool validates(const QString &path, QString *output)
    {
        const QString schema = qEnvironmentVariable("QUORIN_SOURCE_DIR") + u"/../shared/data/sitemap-0.9.xsd"_qs;
        if (qEnvironmentVariableIsEmpty("QUORIN_SOURCE_DIR") || !QFile::exists(schema))
            return false;
        QProcess p;
        p.start(u"xmllint"_qs, {u"--noout"_qs, u"--schema"_qs, schema, path});
        p.waitForFinished(60000);
        *output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    void skipWithoutValidator()
    {
        const QString schema = qEnvironmentVariable("QUORIN_SOURCE_DIR") + u"/../shared/data/sitemap-0.9.xsd"_qs;
        if (qEnvironmentVariableIsEmpty("QUORIN_SOURCE_DIR") || !QFile::exists(schema))
            QSKIP("The Sitemaps 0.9 schema is not at $QUORIN_SOURCE_DIR/../shared/data/sitemap-0.9.xsd");
        if (QStandardPaths::findExecutable(u"xmllint"_qs).isEmpty())
            QSKIP("xmllint is not installed");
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
