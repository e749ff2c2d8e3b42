// Pages and Webmaster files with NUL bytes, invalid UTF-8, lone surrogates, every
// byte-order mark, mixed line endings, a long single line and deeply nested anchors:
// no crash, no hang, and the results that the rules give. (tests/reliability/run adds
// a 100 MB line, 10 MB of nested anchors and peak memory.)
#include "harness.h"

#include "common/cp1251.h"
#include "common/curlhttpclient.h"
#include "common/textfile.h"
#include "crawl/crawlqueue.h"
#include "crawl/linkextraction.h"
#include "support/fakeserver.h"

#include <QStringEncoder>
#include <QTest>

using namespace quorin;
using namespace quorin::reliability;
using namespace Qt::StringLiterals;

namespace {

// name, body bytes, Content-Type
struct HostilePage {
    QByteArray path;
    QByteArray body;
    QByteArray contentType;
};

QList<HostilePage> HostilePages()
{
    // Links of each page's own (a link to a page queued before counts otherwise).
    static int page = 0;
    const auto links = [](const char *name = nullptr) -> QByteArray {
        const QByteArray p = name ? QByteArray(name) : "p" + QByteArray::number(++page);
        return "<a href=\"" + p + "-1.html\">one</a> <A HREF='" + p + "-2.html'>two</A> <a href=\"http://out.ru/\">out</a>";
    };
    QList<HostilePage> pages = {
        {"/nul.html", QByteArray("<a href=\"n\0a.html\">nul</a>\0\0", 27) + links(), "text/html"},
        {"/bad-utf8.html", "\xff\xfe\xc3\x28 <a href=\"\xe9t\xe9.html\">\xc3</a> " + links(), "text/html; charset=utf-8"},
        {"/no-charset.html", "\xc3\x28\xa0\xa1 <a href=\"\xe0\xe1.html\">x</a> " + links(), "text/html"},
        {"/surrogate.html", "<a href=\"s\xed\xa0\x80.html\">\xed\xb0\x80</a> " + links(), "text/html; charset=utf-8"},
        {"/mixed-endings.html", "<a href=\"m1.html\">\r\n</a>\r<a\nhref=\"m2.html\">\n\r</a>\r\n" + links(), "text/html"},
        {"/bom-utf8.html", "\xef\xbb\xbf" + links(), "text/html"},
        {"/nested.html", QByteArray("<a href=\"deep.html\">").repeated(20000) + QByteArray("</a>").repeated(20000), "text/html"},
        {"/long-line.html", "<a href=\"first.html\">f</a>" + QByteArray(4 * 1024 * 1024, 'z') + "<a href=\"last.html\">l</a>", "text/html"},
    };
    for (const auto &[name, encoding, bom] :
         {std::tuple{"utf16le", QStringConverter::Utf16LE, QByteArray("\xff\xfe")},
          std::tuple{"utf16be", QStringConverter::Utf16BE, QByteArray("\xfe\xff")},
          std::tuple{"utf32le", QStringConverter::Utf32LE, QByteArray("\xff\xfe\x00\x00", 4)},
          std::tuple{"utf32be", QStringConverter::Utf32BE, QByteArray("\x00\x00\xfe\xff", 4)}}) {
        QStringEncoder encoder(encoding);
        const QString text = QString::fromUtf8(links(name)) + u" <a href=\"ю-"_s + QLatin1String(name) + u".html\">ю</a>"_s;
        pages.append({"/bom-" + QByteArray(name) + ".html", bom + QByteArray(encoder.encode(text)), "text/html"});
    }
    return pages;
}

} // namespace

class HostilePagesTest : public QObject
{
    Q_OBJECT

private slots:
    void pagesAsTheRulesGive();
    void webmasterFiles_data();
    void webmasterFiles();
};

// Every hostile page is linked from the start page; each stored row carries the counts
// that the literal extraction gives for the page as the program decodes it.
void HostilePagesTest::pagesAsTheRulesGive()
{
    test::FakeServer server;
    const QList<HostilePage> pages = HostilePages();
    QByteArray root;
    for (const HostilePage &p : pages) {
        root += "<a href=\"" + p.path.mid(1) + "\">" + p.path + "</a> ";
        test::FakeResponse r;
        r.body = p.body;
        r.headers = {{"Content-Type", p.contentType}};
        server.setResponse(p.path, r);
    }
    test::FakeResponse r;
    r.body = root;
    server.setResponse("/", r);

    Sandbox box;
    const QString site = server.url(u"/"_s);
    QCOMPARE(box.cli({u"add-site"_s, site}).status, 0);
    const ChildResult run = box.cli({u"--quiet"_s, u"--set"_s, u"yandexHost="_s + server.host(), u"--set"_s,
                                     u"httpTimeout=10"_s, u"crawl"_s, site}, 120000);
    QVERIFY2(run.exited && run.status == 0, run.err.constData());
    QVERIFY2(run.ms < 30000, qPrintable(QString::number(run.ms)));

    const QStringList rows = QueryRows(box.database(), u"SELECT url, link0, link1 FROM pages ORDER BY id"_s);
    for (const HostilePage &p : pages) {
        const QString url = server.url(QString::fromLatin1(p.path));
        QString stored;
        for (const QString &row : rows)
            if (row.section(u'\t', 0, 0) == url)
                stored = row;
        QVERIFY2(!stored.isEmpty(), p.path.constData());
        if (p.path == "/nested.html" || p.path == "/long-line.html")
            continue; // too big for the quadratic reference; stored is enough here
        const QString text = DecodeHttpBody(p.body, p.contentType);
        QStringList queue{site};
        const LinkCounts expected = ExtractLinksLiteral(text, site, queue, {}, {}, nullptr);
        QCOMPARE(stored, url + u"\t%1\t%2"_s.arg(expected.internal).arg(expected.external));
    }
}

void HostilePagesTest::webmasterFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("domains"); // stored for today, in order

    const QString site = u"http://hostile-site.ru/"_s;
    const QStringList lines = {u"hostile-site.ru\tfile for the site"_s, u"1\ta.ru/p"_s, u"2\twww.b.ru/q"_s,
                               u"3\tc.ru:80/r"_s, u"4\tя.рф/s"_s};
    const QStringList domains = {u"a.ru"_s, u"www.b.ru"_s, u"c.ru"_s, u"я.рф"_s};
    const auto encoded = [&](QStringConverter::Encoding e, const QByteArray &bom, const QByteArray &eol) {
        QStringEncoder encoder(e);
        QByteArray out = bom;
        for (const QString &l : lines)
            out += QByteArray(encoder.encode(l)) + QByteArray(encoder.encode(QString::fromLatin1(eol)));
        return out;
    };
    QTest::newRow("UTF-8 mark") << encoded(QStringConverter::Utf8, "\xef\xbb\xbf", "\r\n") << 0 << domains;
    QTest::newRow("UTF-16LE mark") << encoded(QStringConverter::Utf16LE, "\xff\xfe", "\r\n") << 0 << domains;
    QTest::newRow("UTF-16BE mark") << encoded(QStringConverter::Utf16BE, "\xfe\xff", "\n") << 0 << domains;
    // Without a mark the file is Windows-1251: UTF-8 letters become other letters.
    QByteArray plain = encoded(QStringConverter::Utf8, {}, "\r\n");
    QTest::newRow("UTF-8 without a mark") << plain << 0
                                          << (domains.mid(0, 3) << fromCp1251(QString(u"я.рф"_s).toUtf8()));
    // UTF-32 marks are not known: the first two bytes of UTF-32LE read as UTF-16LE, with
    // a NUL after every character, and a file with NUL is no text file.
    QTest::newRow("UTF-32LE mark") << encoded(QStringConverter::Utf32LE, QByteArray("\xff\xfe\x00\x00", 4), "\r\n") << 1 << QStringList{};
    QTest::newRow("UTF-32BE mark") << encoded(QStringConverter::Utf32BE, QByteArray("\x00\x00\xfe\xff", 4), "\r\n") << 1 << QStringList{};
    QByteArray mixed = "hostile-site.ru\tx\r\n1\ta.ru/p\n2\twww.b.ru/q\r3\tc.ru:80/r\n\r4\td.ru/s";
    QTest::newRow("mixed line endings") << mixed << 0 << QStringList{u"a.ru"_s, u"www.b.ru"_s, u"c.ru"_s, u"d.ru"_s};
    QTest::newRow("NUL byte") << QByteArray("hostile-site.ru\tx\r\n1\ta\0b.ru/p\r\n", 30) << 1 << QStringList{};
    QTest::newRow("invalid UTF-8 after a mark") << QByteArray("\xef\xbb\xbfhostile-site.ru\tx\n1\t\xc3\x28.ru/p\n")
                                                << 0 << QStringList{QString(QChar(0xFFFD)) + u"(.ru"_s};
    QByteArray lone("\xff\xfe", 2);
    for (const QChar ch : u"hostile-site.ru\tx\n1\t"_s)
        lone += QByteArray(reinterpret_cast<const char *>(&ch), 2);
    lone += QByteArray("\x00\xd8", 2) + QByteArray("x\0.\0r\0u\0/\0p\0\n\0", 14);
    QTest::newRow("lone surrogate in UTF-16") << lone << 0 << QStringList{QStringLiteral("?")};
    QTest::newRow("long line") << (QByteArray("hostile-site.ru\tx\n1\t") + QByteArray(2 * 1024 * 1024, 'q') + ".ru/p\n2\tz.ru/p\n")
                               << 1 << QStringList{};
}

void HostilePagesTest::webmasterFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    QFETCH(QStringList, domains);
    Sandbox box;
    const QString site = u"http://hostile-site.ru/"_s;
    QCOMPARE(box.cli({u"add-site"_s, site}).status, 0);
    const QString file = box.path(u"links.txt"_s);
    QVERIFY(WriteFile(file, bytes));
    const ChildResult r = box.cli({u"--quiet"_s, u"import-webmaster"_s, site, file}, 60000);
    QVERIFY2(r.exited, "the program did not end by itself");
    QVERIFY2(r.status == status, r.err.constData());
    if (status != 0) {
        QCOMPARE(r.err.count('\n'), 1);
        QCOMPARE(QueryRows(box.database(), u"SELECT count(*) FROM webmaster"_s).value(0), u"0"_s);
        return;
    }
    const QStringList stored = QueryRows(box.database(), u"SELECT link FROM webmaster ORDER BY id"_s);
    if (domains == QStringList{QStringLiteral("?")}) {
        QCOMPARE(stored.size(), 1); // what SQLite makes of a lone surrogate
        return;
    }
    QCOMPARE(stored, domains);
}

QTEST_GUILESS_MAIN(HostilePagesTest)
#include "tst_hostilepages.moc"
