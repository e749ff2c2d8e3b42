// The site's own sitemaps for the audit: robots.txt's Sitemap lines and /sitemap.xml,
// sitemap indexes, gzip files, and the limits of the Sitemaps protocol, against the fake
// server on 127.0.0.1 and the libcurl client.

#include "crawl/robots.h"
#include "crawl/sitesitemaps.h"
#include "crawl/urlresolve.h"

#include "common/curlhttpclient.h"
#include "common/runcontext.h"
#include "support/fakeserver.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace quorin;
using namespace quorin::test;

namespace {

// One file of the fake site. "{site}" in the body stands for "http://127.0.0.1:PORT"
// and "{file}" for the address of a local file the test writes.
struct Served {
    // Declaring the long constructor below takes away the implicit default one, and a value used
    // as a test column's type has to be makeable without arguments.
    Served() = default;
    // The defaults describe a plain XML file, so a table row names a type, compression or raw
    // bytes just where it differs. To give raw bytes a row must spell out `gzip` too, as
    // /bad.xml.gz does with false.
    Served(const QString &path, int status, const QString &body, const QByteArray &contentType = "application/xml",
           bool gzip = false, const QByteArray &bytes = {})
        : path(path)
        , status(status)
        , body(body)
        , contentType(contentType)
        , gzip(gzip)
        , bytes(bytes)
    {
    }
    QString path;
    int status = 200;
    QString body;
    QByteArray contentType;
    bool gzip = false; // sent gzip-compressed
    QByteArray bytes;  // when not empty: the body as it is, in place of `body`
};
using ServedList = QList<Served>;

// Gzip of the bytes `head`, `unit` `count` times and `tail`, made a piece at a time
// (a file that unpacks to far more than it is never lies in memory whole).
QByteArray Gzip(const QByteArray &head, const QByteArray &unit = {}, qint64 count = 0, const QByteArray &tail = {})
{
    // Zeroing the structure leaves its allocator hooks null, which tells zlib to use its own.
    z_stream zs{};
    // Adding 16 to the window bits makes deflate write a gzip header and trailer in place of the
    // zlib ones.
    if (deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        qFatal("deflateInit2 failed");
    QByteArray out;
    char buffer[64 * 1024];
    // Compresses one piece into `out`. The state in `zs` carries over between calls, so all pieces
    // make one gzip stream, whose last call must pass Z_FINISH.
    const auto feed = [&](const QByteArray &piece, int flush) {
        // The cast is for zlib's non-const input pointer; deflate reads the input and does not
        // write to it.
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.constData()));
        zs.avail_in = uInt(piece.size());
        // A buffer filled to the brim may mean that more output is pending, so deflate is called
        // again until it leaves room. If the output ended exactly at the brim, the extra round
        // appends nothing.
        do {
            zs.next_out = reinterpret_cast<Bytef *>(buffer);
            zs.avail_out = sizeof buffer;
            deflate(&zs, flush);
            out.append(buffer, qsizetype(sizeof buffer - zs.avail_out));
        } while (zs.avail_out == 0);
    };
    feed(head, Z_NO_FLUSH);
    // The unit many times over in pieces of about a megabyte.
    const qint64 perPiece = unit.isEmpty() ? 1 : qMax<qint64>(1, (1 << 20) / unit.size());
    // `perPiece` is the number of units that fit in 1 MiB, but at least 1; a unit of 1024 bytes
    // gives 1024. Testing for an empty unit first avoids a division by zero, and the smaller of
    // the two counts keeps a short run from building a whole megabyte.
    const QByteArray piece = unit.repeated(qsizetype(qMin(perPiece, qMax<qint64>(count, 1))));
    qint64 left = count;
    // 61,440 units of 1024 bytes go in as 60 full pieces. When the count does not divide evenly,
    // the last round builds a shorter piece of its own.
    while (!unit.isEmpty() && left > 0) {
        const qint64 now = qMin(left, perPiece);
        feed(now == perPiece ? piece : unit.repeated(qsizetype(now)), Z_NO_FLUSH);
        left -= now;
    }
    // Needed even when the tail is empty: Z_FINISH is what flushes the pending output and writes
    // the trailer with the checksum and the length.
    feed(tail, Z_FINISH);
    deflateEnd(&zs);
    return out;
}

// A file row as "address status urls problem", the fake site's origin left out.
QStringList FileRows(const SiteSitemaps &read, const QString &site)
{
    // The rows stay in the order of `read.files`, so a comparison checks the order of reading as
    // well. A file without a problem gives three words, such as "/s1.xml 200 1".
    QStringList rows;
    for (const SitemapFile &file : read.files) {
        QString row = file.url;
        if (row.startsWith(site))
            row = row.mid(site.size());
        row += u' ' + QString::number(file.status) + u' ' + QString::number(file.urls);
        if (!file.problem.isEmpty())
            row += u' ' + file.problem;
        rows << row;
    }
    return rows;
}

// Fills "{site}" in expected addresses. The port is known once the server runs, too late for the
// data tables, so they carry the placeholder.
QStringList WithSite(QStringList list, const QString &site)
{
    // The list came by value, so the caller's own copy keeps its placeholders.
    for (QString &item : list)
        item.replace(u"{site}"_s, site);
    return list;
}

const QString kUrlsetOpen = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            u"<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n"_s;
const QString kIndexOpen = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           u"<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n"_s;

// Each address goes in as it is, so one holding "&" or "<" has to come escaped already. "{site}"
// may stay in it, since Read() fills that in later.
QString Urlset(const QStringList &locs)
{
    QString xml = kUrlsetOpen;
    for (const QString &loc : locs)
        xml += u"  <url><loc>"_s + loc + u"</loc><lastmod>2026-12-01</lastmod></url>\n"_s;
    return xml + u"</urlset>\n"_s;
}

// The addresses of the listed files are not escaped either, and may be relative, like "idx.xml" or
// "/s2.xml".
QString Index(const QStringList &locs)
{
    QString xml = kIndexOpen;
    for (const QString &loc : locs)
        xml += u"  <sitemap><loc>"_s + loc + u"</loc></sitemap>\n"_s;
    return xml + u"</sitemapindex>\n"_s;
}

// An entity that would stand for 10^9 "lol"s if it were expanded.
const QString kBillionLaughs = u"<?xml version=\"1.0\"?>\n"
                               u"<!DOCTYPE urlset [\n"
                               u" <!ENTITY lol \"lol\">\n"
                               u" <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
                               u" <!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">\n"
                               u" <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
                               u" <!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">\n"
                               u" <!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">\n"
                               u" <!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">\n"
                               u" <!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">\n"
                               u" <!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">\n"
                               u" <!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">\n"
                               u" <!ENTITY page \"/expanded\">\n"
                               u"]>\n"
                               u"<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n"
                               u"  <url><loc>{site}/&lol9;</loc></url>\n"
                               u"  <url><loc>{site}&page;</loc></url>\n"
                               u"  <url><loc>{site}/plain</loc></url>\n"
                               u"</urlset>\n"_s;

// A client that asks for a stop once it has answered so many requests.
class StoppingClient : public HttpClient
{
public:
    // Keeps references to both, so the inner client and the run must outlive its use. The run has
    // to be the one given to ReadSiteSitemaps, or the stop would go unseen. With 0 requests the
    // count goes straight to -1 and no stop is asked for.
    StoppingClient(HttpClient &inner, RunContext &ctx, int requests)
        : m_inner(inner)
        , m_ctx(ctx)
        , m_left(requests)
    {
    }
    // Passed on without counting; getBytes() alone counts towards the stop.
    HttpResult get(const QString &url) override { return m_inner.get(url); }
    HttpResult getBytes(const QString &url, qint64 maxBytes) override
    {
        // The inner client answers first and the stop follows, so the last counted answer still
        // arrives whole. What becomes of it is then up to the reader's own checks of the run.
        HttpResult result = m_inner.getBytes(url, maxBytes);
        if (--m_left == 0)
            m_ctx.requestStop();
        return result;
    }
    void disconnect() override { m_inner.disconnect(); }

private:
    HttpClient &m_inner;
    RunContext &m_ctx;
    int m_left;
};

} // namespace

// Lets lists of Served be a column type for QTest. The macro specialises a Qt template and so has
// to stand outside every namespace.
Q_DECLARE_METATYPE(Served)

class TestSiteSitemaps : public QObject
{
    Q_OBJECT

private:
    // Serves `files` and robots.txt `robots`, reads robots.txt's Sitemap lines as the
    // crawl does and then the sitemaps.
    static SiteSitemaps Read(FakeServer &server, const ServedList &files, const QString &robots,
                             const SitemapLimits &limits = {}, const QString &localFile = {},
                             const std::function<HttpClient &(HttpClient &)> &wrap = {}, RunContext *run = nullptr)
    {
        // The origin without a slash at its end, so that "{site}/a.xml" comes out with one slash.
        const QString site = server.url(QString());
        for (const Served &served : files) {
            FakeResponse answer;
            answer.status = served.status;
            QString text = served.body;
            // The placeholders are filled before the text is compressed; in the gzip bytes they
            // could no longer be found.
            text.replace(u"{site}"_s, site);
            text.replace(u"{file}"_s, QUrl::fromLocalFile(localFile).toString());
            // Raw bytes win over the text, and are sent without any filling in of placeholders.
            answer.body = !served.bytes.isEmpty() ? served.bytes : served.gzip ? Gzip(text.toUtf8()) : text.toUtf8();
            answer.headers = {{"Content-Type", served.contentType}};
            server.setResponse(served.path.toUtf8(), answer);
        }
        FakeResponse robotsAnswer;
        // A null string means that the site has no robots.txt (404). An empty string that is not
        // null would be served as an empty file with 200.
        robotsAnswer.status = robots.isNull() ? 404 : 200;
        robotsAnswer.body = QString(robots).replace(u"{site}"_s, site).toUtf8();
        robotsAnswer.headers = {{"Content-Type", "text/plain"}};
        server.setResponse("/robots.txt", robotsAnswer);

        CurlHttpClient curl(10);
        // Used when the caller gave no run of its own; nothing asks this one to stop.
        RunContext own;
        RunContext &ctx = run ? *run : own;
        // Read with the bare client, not the wrapped one, so robots.txt does not use up a request
        // of StoppingClient's count.
        const RobotsRules rules = RobotsRules::fromAnswer(
            curl.getFirstBytes(site + u"/robots.txt"_s, kRobotsReadBytes));
        const QString start = site + u"/"_s;
        // `wrap` returns a reference to an object that the caller must keep alive through the
        // reading. That object refers to the local `curl` and must not be used once Read() has
        // returned.
        HttpClient &http = wrap ? wrap(curl) : curl;
        return ReadSiteSitemaps(http, ctx, start, SiteKey(QUrl(start)), rules.sitemaps(), limits);
    }

private slots:
    void readsTheSitemaps_data()
    {
        // `rows` are in the form FileRows() gives; `urls` are the addresses found, in order and
        // with "{site}" still in them.
        QTest::addColumn<ServedList>("files");
        QTest::addColumn<QString>("robots");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("urls");

        QTest::newRow("two named by robots.txt, no /sitemap.xml")
            << ServedList{{u"/a.xml"_s, 200,
                           kUrlsetOpen
                               + u"  <url>\n    <loc>\n      {site}/p1\n    </loc>\n"
                                 u"    <image:image xmlns:image=\"http://www.google.com/schemas/sitemap-image/1.1\">"
                                 u"<image:loc>{site}/picture.jpg</image:loc></image:image>\n  </url>\n"
                                 u"  <url><loc><![CDATA[{site}/p2?a=1&b=2]]></loc></url>\n"
                                 u"  <url><loc>http://other.example/x</loc></url>\n"
                                 u"  <url><loc>{site}/p1</loc></url>\n"
                                 u"  <url><loc>mailto:me@example.com</loc></url>\n"
                                 u"  <url><lastmod>2026-01-01</lastmod></url>\n"
                                 u"</urlset>\n"_s},
                          {u"/b.xml"_s, 200,
                           u"<sm:urlset xmlns:sm=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
                           u"<sm:url><sm:loc>p3</sm:loc></sm:url><sm:url><sm:loc>/dir/p%204</sm:loc></sm:url>"
                           u"<sm:url><sm:loc>{site}/p2?a=1&amp;b=2</sm:loc></sm:url>"
                           u"<sm:url><sm:loc>http://www.127.0.0.1/ip</sm:loc></sm:url></sm:urlset>"_s}}
            << u"User-agent: *\nDisallow: /private\nSitemap: {site}/a.xml\nsitemap: /b.xml\n"_s
            << QStringList{u"/a.xml 200 5"_s, u"/b.xml 200 4"_s}
            << QStringList{u"{site}/p1"_s, u"{site}/p2?a=1&b=2"_s, u"{site}/p3"_s, u"{site}/dir/p%204"_s};

        // For an index the number is that of the files it lists. Neither the name nor the type of
        // /s2.xml speaks of gzip, yet it has to be unpacked. /g1 appears in two files and stays at
        // its first place, while /s3.xml still counts 2.
        QTest::newRow("/sitemap.xml: an index with gzip files")
            << ServedList{{u"/sitemap.xml"_s, 200, Index({u"{site}/s1.xml.gz"_s, u"/s2.xml"_s, u"{site}/s3.xml"_s})},
                          {u"/s1.xml.gz"_s, 200, Urlset({u"{site}/g1"_s, u"{site}/g2"_s}), "application/x-gzip", true},
                          {u"/s2.xml"_s, 200, Urlset({u"{site}/g3"_s}), "application/xml", true},
                          {u"/s3.xml"_s, 200, Urlset({u"{site}/g1"_s, u"{site}/p"_s})}}
            << QString()
            << QStringList{u"/sitemap.xml 200 3"_s, u"/s1.xml.gz 200 2"_s, u"/s2.xml 200 1"_s, u"/s3.xml 200 2"_s}
            << QStringList{u"{site}/g1"_s, u"{site}/g2"_s, u"{site}/g3"_s, u"{site}/p"_s};

        // The order shows in the addresses too: /two, from the index's inner file, comes before
        // /one.
        QTest::newRow("/sitemap.xml named by robots.txt too: read once, files of an index right after it")
            << ServedList{{u"/sitemap.xml"_s, 200, Urlset({u"{site}/one"_s})},
                          {u"/first.xml"_s, 200, Index({u"/inner.xml"_s})},
                          {u"/inner.xml"_s, 200, Urlset({u"/two"_s})}}
            << u"Sitemap: {site}/first.xml\nSitemap: {site}/sitemap.xml\nSitemap: {site}/first.xml\n"_s
            << QStringList{u"/first.xml 200 1"_s, u"/inner.xml 200 1"_s, u"/sitemap.xml 200 1"_s}
            << QStringList{u"{site}/two"_s, u"{site}/one"_s};

        // The absolute and the relative way of naming the index both resolve to a file already
        // read. They count among its 3 entries but give no second row.
        QTest::newRow("an index that lists itself")
            << ServedList{{u"/idx.xml"_s, 200, Index({u"{site}/idx.xml"_s, u"/p.xml"_s, u"idx.xml"_s})},
                          {u"/p.xml"_s, 200, Urlset({u"/x"_s})}}
            << u"Sitemap: {site}/idx.xml\n"_s << QStringList{u"/idx.xml 200 3"_s, u"/p.xml 200 1"_s}
            << QStringList{u"{site}/x"_s};

        // /i2.xml counts 3 entries although /leaf.xml is the one new file among them.
        QTest::newRow("a loop of two indexes")
            << ServedList{{u"/i1.xml"_s, 200, Index({u"/i2.xml"_s})},
                          {u"/i2.xml"_s, 200, Index({u"/i1.xml"_s, u"/leaf.xml"_s, u"/i2.xml"_s})},
                          {u"/leaf.xml"_s, 200, Urlset({u"/y"_s})}}
            << u"Sitemap: {site}/i1.xml\n"_s
            << QStringList{u"/i1.xml 200 1"_s, u"/i2.xml 200 3"_s, u"/leaf.xml 200 1"_s} << QStringList{u"{site}/y"_s};

        // One problem of each kind, in the order of the Sitemap lines. An XML error costs the file
        // all its addresses, so /before is not in the result though its entry was whole. The
        // length 11 is given for /bad.xml.gz because its bytes hold a zero. The ftp address has
        // status 0, as nothing was asked for. /sitemap.xml, not named here and answering 404,
        // leaves no row.
        QTest::newRow("named by robots.txt and failing")
            << ServedList{{u"/page.html"_s, 200,
                           u"<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\"><title>Главная</title>"
                           u"</head><body><a href=\"/a\">a</a></body></html>\n"_s,
                           "text/html; charset=utf-8"},
                          {u"/broken.xml"_s, 200,
                           kUrlsetOpen + u"  <url><loc>{site}/before</loc></url>\n  <url><loc>{site}/after</url>\n"_s},
                          {u"/rss.xml"_s, 200,
                           u"<?xml version=\"1.0\"?>\n<rss><channel><link>{site}/r</link></channel></rss>"_s},
                          {u"/text.xml"_s, 200, u"{site}/t1\n{site}/t2\n"_s, "text/plain"},
                          {u"/bad.xml.gz"_s, 200, QString(), "application/x-gzip", false,
                           QByteArray("\x1f\x8b\x08\x00garbage", 11)},
                          {u"/oops.xml"_s, 500, u"<urlset><url><loc>{site}/no</loc></url></urlset>"_s}}
            << u"Sitemap: {site}/missing.xml\nSitemap: {site}/page.html\nSitemap: {site}/broken.xml\n"
               u"Sitemap: {site}/rss.xml\nSitemap: {site}/text.xml\nSitemap: {site}/bad.xml.gz\n"
               u"Sitemap: {site}/oops.xml\nSitemap: ftp://127.0.0.1/f.xml\n"_s
            << QStringList{u"/missing.xml 404 0 ответ 404"_s,
                           u"/page.html 200 0 не XML-файл карты сайта"_s,
                           u"/broken.xml 200 0 ошибка XML в строке 4"_s,
                           u"/rss.xml 200 0 не XML-файл карты сайта"_s,
                           u"/text.xml 200 0 не XML-файл карты сайта"_s,
                           u"/bad.xml.gz 200 0 повреждённый файл gzip"_s,
                           u"/oops.xml 500 0 ответ 500"_s,
                           u"ftp://127.0.0.1/f.xml 0 0 неверный адрес"_s}
            << QStringList{};

        // All four entries count for the index. The file on another site gets a row with status 0,
        // the missing one a row with its 404, and the javascript: entry no row at all.
        QTest::newRow("files of an index that fail, and one on another site")
            << ServedList{{u"/sitemap.xml"_s, 200,
                           Index({u"/gone.xml"_s, u"http://other.example/s.xml"_s, u"/ok.xml"_s, u"javascript:x()"_s})},
                          {u"/ok.xml"_s, 200, Urlset({u"/z"_s})}}
            << u"User-agent: *\nDisallow:\n"_s
            << QStringList{u"/sitemap.xml 200 4"_s, u"/gone.xml 404 0 ответ 404"_s,
                           u"http://other.example/s.xml 0 0 на другом сайте"_s, u"/ok.xml 200 1"_s}
            << QStringList{u"{site}/z"_s};

        // A /sitemap.xml that nobody named is passed over in silence just when it is missing; a
        // page in its place is reported.
        QTest::newRow("/sitemap.xml that is a page")
            << ServedList{{u"/sitemap.xml"_s, 200, u"<html><body>Карта сайта</body></html>"_s, "text/html"}}
            << QString() << QStringList{u"/sitemap.xml 200 0 не XML-файл карты сайта"_s} << QStringList{};

        // The same holds for an error such as 503: it is reported even though robots.txt named no
        // sitemap.
        QTest::newRow("/sitemap.xml that fails otherwise")
            << ServedList{{u"/sitemap.xml"_s, 503, QString()}} << QString()
            << QStringList{u"/sitemap.xml 503 0 ответ 503"_s} << QStringList{};

        QTest::newRow("no sitemap at all") << ServedList{} << QString() << QStringList{} << QStringList{};

        QTest::newRow("entities nested into a bomb")
            << ServedList{{u"/laughs.xml"_s, 200, kBillionLaughs}} << u"Sitemap: {site}/laughs.xml\n"_s
            << QStringList{u"/laughs.xml 200 0 ошибка XML в строке 16"_s} << QStringList{};
        // An entry whose loc uses a declared entity is left out and not counted, hence 1 of 2.
        // Character references and the predefined entities are still decoded: "/plain&#47;&amp;"
        // becomes "/plain/&".
        QTest::newRow("an entity is not expanded")
            << ServedList{{u"/entity.xml"_s, 200,
                           u"<?xml version=\"1.0\"?>\n<!DOCTYPE urlset [ <!ENTITY page \"/expanded\"> ]>\n"
                           u"<urlset><url><loc>{site}&page;</loc></url><url><loc>{site}/plain&#47;&amp;</loc></url>"
                           u"</urlset>"_s}}
            << u"Sitemap: {site}/entity.xml\n"_s << QStringList{u"/entity.xml 200 1"_s}
            << QStringList{u"{site}/plain/&"_s};

        // The entity points at the local file readsTheSitemaps() writes. That file holds an
        // address of this very site, so reading it would show as a second address and a count of
        // 2.
        QTest::newRow("an external entity is not read")
            << ServedList{{u"/ext.xml"_s, 200,
                           u"<?xml version=\"1.0\"?>\n<!DOCTYPE urlset [ <!ENTITY secret SYSTEM \"{file}\"> ]>\n"
                           u"<urlset><url><loc>&secret;</loc></url><url><loc>/open</loc></url></urlset>"_s}}
            << u"Sitemap: {site}/ext.xml\n"_s << QStringList{u"/ext.xml 200 1"_s} << QStringList{u"{site}/open"_s};
    }

    void readsTheSitemaps()
    {
        QFETCH(ServedList, files);
        QFETCH(QString, robots);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, urls);
        QTemporaryDir dir;
        const QString local = dir.filePath(u"secret.txt"_s);
        // The server has to run before the file is written, because the file's text contains the
        // port.
        FakeServer server;
        const QString site = server.url(QString());
        {
            // The inner block closes the file, so that its text is on disk before the reading
            // starts.
            QFile file(local);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write((site + u"/secret"_s).toUtf8());
        }
        const SiteSitemaps read = Read(server, files, robots, {}, local);
        // Compared before the addresses, since a differing row names the file and its problem.
        QCOMPARE(FileRows(read, site), rows);
        QCOMPARE(read.urls, WithSite(urls, site));
    }

    // The protocol's limits at their own sizes: 50 MB downloaded, 50 MB unpacked, 50,000
    // addresses a file.
    void keepsTheLimits_data()
    {
        // `how` picks the branch in keepsTheLimits() that builds the body; a bare number falls to
        // the last branch as the count of addresses.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("row");
        QTest::addColumn<int>("urls");
        QTest::newRow("exactly 50 MB") << u"plain"_s << u"/big.xml 200 1"_s << 1;
        QTest::newRow("over 50 MB, announced") << u"plain+1"_s << u"/big.xml 200 0 больше 50 МБ"_s << 0;
        QTest::newRow("over 50 MB, until the connection closes")
            << u"streamed+1"_s << u"/big.xml 200 0 больше 50 МБ"_s << 0;
        QTest::newRow("exactly 50 MB unpacked") << u"gzip"_s << u"/big.xml 200 1"_s << 1;
        QTest::newRow("a gzip bomb") << u"gzip+bomb"_s << u"/big.xml 200 0 больше 50 МБ после распаковки"_s << 0;
        QTest::newRow("50 000 addresses") << u"50000"_s << u"/big.xml 200 50000"_s << 50000;
        QTest::newRow("50 001 addresses") << u"50001"_s << u"/big.xml 200 50000 больше 50 000 адресов"_s << 50000;
    }

    void keepsTheLimits()
    {
        QFETCH(QString, how);
        QFETCH(QString, row);
        QFETCH(int, urls);
        FakeServer server;
        const QString site = server.url(QString());
        // 50 * 1024 * 1024, with "MB" in the messages meaning 1024 * 1024 bytes.
        const qint64 limit = 52'428'800;
        // A sitemap of one address padded to `size` bytes with elements it does not know.
        const QByteArray pad = "<pad/>" + QByteArray(1018, ' ') + '\n'; // 1024 bytes
        // The single address stands before the padding, and the closing tag after it, so the file
        // has to be read to its end to be accepted.
        const QByteArray head = kUrlsetOpen.toUtf8() + "<url><loc>" + site.toUtf8() + "/only</loc></url>\n";
        const QByteArray tail = "</urlset>\n";
        // How many whole pads fit between head and tail, rounded down; it goes by pad.size(), so
        // the pad's length may change freely.
        const auto padding = [&](qint64 size) { return (size - head.size() - tail.size()) / pad.size(); };
        // The whole pads go in first and blanks make up the rest, which is shorter than one pad.
        // The result is exactly `size` bytes, provided `size` is no less than head and tail
        // together.
        const auto padded = [&](qint64 size) {
            QByteArray xml = head + pad.repeated(qsizetype(padding(size)));
            xml += QByteArray(qsizetype(size - xml.size() - tail.size()), ' ') + tail;
            return xml;
        };

        FakeResponse answer;
        answer.headers = {{"Content-Type", "application/xml"}};
        if (how == u"plain") {
            answer.body = padded(limit);
            // Checks the fixture itself: one byte off and the row would no longer test the
            // boundary.
            QCOMPARE(answer.body.size(), limit);
        } else if (how == u"plain+1") {
            answer.body = padded(limit + 1);
        } else if (how == u"streamed+1") {
            // Without a Content-Length the end of the connection is the end of the body, so the
            // excess can be noticed only by counting what arrives.
            answer.raw = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + padded(limit + 1);
        } else if (how == u"gzip") {
            // The same layout as padded(), but fed to Gzip() in parts. Unpacked it is exactly
            // `limit` bytes, while the download is far smaller.
            const qint64 pads = padding(limit);
            const QByteArray rest(qsizetype(limit - head.size() - tail.size() - pads * pad.size()), ' ');
            answer.body = Gzip(head, pad, pads, rest + tail);
        } else if (how == u"gzip+bomb") {
            // 60 MB of blanks from a few tens of kilobytes.
            answer.body = Gzip(QByteArray(), QByteArray(1024, ' '), 60 * 1024);
            // 1024 * 61,440 is 62,914,560 bytes, above the 52,428,800 allowed. The check on the
            // packed size makes sure that the limit on unpacking is the one that is met.
            QVERIFY2(answer.body.size() < 100 * 1024, qPrintable(QString::number(answer.body.size())));
        } else {
            // The addresses are numbered from 0, so 50,001 of them end with /u50000, the one that
            // must be missing.
            QByteArray xml = kUrlsetOpen.toUtf8();
            for (int i = 0; i < how.toInt(); ++i)
                xml += "<url><loc>/u" + QByteArray::number(i) + "</loc></url>\n";
            answer.body = xml + tail;
        }
        server.setResponse("/big.xml", answer);

        const SiteSitemaps read = Read(server, {}, u"Sitemap: /big.xml\n"_s);
        QCOMPARE(FileRows(read, site), QStringList{row});
        QCOMPARE(read.urls.size(), urls);
        if (urls == 1)
            QCOMPARE(read.urls.first(), site + u"/only"_s);
        // Both large rows end at /u49999: past the limit the first 50,000 addresses are kept, in
        // their order.
        if (urls > 1) {
            QCOMPARE(read.urls.first(), site + u"/u0"_s);
            QCOMPARE(read.urls.last(), site + u"/u49999"_s);
        }
    }

    // At most so many files in all: the next one is told of, and reading ends there.
    void readsSoManyFilesAtMost()
    {
        FakeServer server;
        // /named.xml and /s4.xml are left unserved. The first answers 404 and the second must not
        // be asked for.
        const ServedList files{
            {u"/sitemap.xml"_s, 200, Index({u"/s1.xml"_s, u"/s2.xml"_s, u"/s3.xml"_s, u"/s4.xml"_s})},
            {u"/s1.xml"_s, 200, Urlset({u"/a"_s})},
            {u"/s2.xml"_s, 200, Urlset({u"/b"_s})},
            {u"/s3.xml"_s, 200, Urlset({u"/c"_s})}};
        SitemapLimits limits;
        // The 404 of /named.xml uses up one of the three, then come /sitemap.xml and /s1.xml.
        // /s2.xml gets a row without a request, and /s3.xml and /s4.xml no row.
        limits.maxFiles = 3;
        const QString site = server.url(QString());
        const SiteSitemaps read = Read(server, files, u"Sitemap: /named.xml\n"_s, limits);
        // The extra parentheses keep the macro from taking the commas of the list for its own.
        QCOMPARE(FileRows(read, site),
                 (QStringList{u"/named.xml 404 0 ответ 404"_s, u"/sitemap.xml 200 4"_s, u"/s1.xml 200 1"_s,
                              u"/s2.xml 0 0 не прочитан: больше 3 файлов карт сайта"_s}));
        QCOMPARE(read.urls, QStringList{site + u"/a"_s});
        // Counted on the server's side, so a request for a file that was reported as not read
        // would show here.
        int sitemapRequests = 0;
        for (const SeenRequest &seen : server.requests())
            sitemapRequests += seen.path != "/robots.txt";
        QCOMPARE(sitemapRequests, 3);
    }

    // A stop ends the reading before the next file, and part way through a long one:
    // what had come whole is kept.
    void stopEndsIt_data()
    {
        QTest::addColumn<int>("requestsBeforeStop");
        QTest::addColumn<int>("entries"); // of the index's first file
        QTest::addColumn<QStringList>("rows");
        // Zero means that the run is stopped before Read() begins, which leaves no rows at all.
        QTest::newRow("stopped before") << 0 << 1 << QStringList{};
        QTest::newRow("stopped while the index came") << 1 << 1 << QStringList{u"/sitemap.xml 200 2"_s};
        QTest::newRow("stopped while a file of the index came")
            << 2 << 1 << QStringList{u"/sitemap.xml 200 2"_s, u"/s1.xml 200 1"_s};
        // The stop comes with the same request as in the row above, but a file of 50,000 entries
        // is still being read when it is noticed. Its part is dropped, so /s1.xml has no row.
        QTest::newRow("stopped while a long file came") << 2 << 50000 << QStringList{u"/sitemap.xml 200 2"_s};
    }

    void stopEndsIt()
    {
        QFETCH(int, requestsBeforeStop);
        QFETCH(int, entries);
        QFETCH(QStringList, rows);
        FakeServer server;
        QStringList locs;
        for (int i = 0; i < entries; ++i)
            locs << u"/a"_s + QString::number(i);
        const ServedList files{{u"/sitemap.xml"_s, 200, Index({u"/s1.xml"_s, u"/s2.xml"_s})},
                               {u"/s1.xml"_s, 200, Urlset(locs)},
                               {u"/s2.xml"_s, 200, Urlset({u"/b"_s})}};
        RunContext ctx;
        if (requestsBeforeStop == 0)
            ctx.requestStop();
        std::unique_ptr<StoppingClient> stopping;
        // The client is kept in `stopping`, outside the lambda, because Read() works on the
        // returned reference after the lambda has ended.
        const auto wrap = [&](HttpClient &inner) -> HttpClient & {
            stopping = std::make_unique<StoppingClient>(inner, ctx, requestsBeforeStop);
            return *stopping;
        };
        const SiteSitemaps read = Read(server, files, QString(), {}, {}, wrap, &ctx);
        QCOMPARE(FileRows(read, server.url(QString())), rows);
        // Two rows mean that /s1.xml was read whole, and there it has the one address /a0. In the
        // other cases at most the index was read, which gives no addresses.
        QCOMPARE(read.urls, rows.size() == 2 ? QStringList{server.url(u"/a0"_s)} : QStringList{});
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSiteSitemaps)
#include "tst_sitesitemaps.moc"
