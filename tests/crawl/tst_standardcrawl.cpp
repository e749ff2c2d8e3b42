// The standard link rules: reading links with the HTML parser, resolving them, and
// crawling https and http Sites with redirects and a record of every answer, against
// fake servers on 127.0.0.1 (https with a CA made for the test).

#include "crawl/crawlqueue.h"
#include "crawl/csvexport.h"
#include "crawl/htmllinks.h"
#include "crawl/pageexport.h"
#include "crawl/sitecrawler.h"
#include "crawl/standardcrawl.h"
#include "crawl/urlresolve.h"

#include "common/curlhttpclient.h"
#include "common/runcontext.h"
#include "common/settings.h"
#include "store/answers.h"
#include "store/crawljournal.h"
#include "store/database.h"
#include "store/store.h"
#include "support/fakeserver.h"
#include "support/testdatabase.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>
#include <optional>
#include <chrono>
#include <thread>

using namespace quorin;
using namespace quorin::test;

namespace {

// An answer with a Location and neither body nor Content-Type. The location may be relative, like
// "/new.html".
FakeResponse Redirect(int status, const QByteArray &location)
{
    FakeResponse r;
    r.status = status;
    r.headers.append(qMakePair(QByteArray("Location"), location));
    return r;
}

// Ordering by id gives the rows as they were stored, so comparing this list checks the order of
// the crawl as well.
QStringList PageUrls(const Store &store, qint64 siteId)
{
    QStringList urls;
    QSqlQuery q = store.exec(u"SELECT url FROM pages WHERE web = ? ORDER BY id"_qs, {siteId});
    while (q.next())
        urls << q.value(0).toString();
    return urls;
}

// Keeps the status texts of a crawl for later checks. The callback runs inside the crawl's own
// call, which lets a test change the servers at a known moment.
class Recorder : public RunContext
{
public:
    QStringList statuses;
    std::function<void(const QString &)> onStatus; // told of each status text as it comes
    void status(const QString &text) override
    {
        statuses << text;
        if (onStatus)
            onStatus(text);
    }
};

// A run that the user stops once `pages` page statuses were shown (never at 0).
class StopAfterPages : public RunContext
{
public:
    // With 0 the first page status takes the count to -1, so it does not meet 0 and no stop is
    // asked for.
    explicit StopAfterPages(int pages) : m_left(pages) {}
    void status(const QString &text) override
    {
        // The prefix is tested first, so other status texts leave the count alone. The stop is
        // asked for from within the status call, while the crawl goes on with that page.
        if (text.startsWith(u" Сканирование страницы: "_qs) && --m_left == 0)
            requestStop();
    }

private:
    int m_left;
};

// The page grid of a Site in the order of its rows.
QList<PageGridRow> GridRows(const Store &store, qint64 siteId)
{
    // link0 holds the count of internal links and link1 that of external ones, in the order of
    // PageGridRow's fields.
    QList<PageGridRow> rows;
    QSqlQuery q = store.exec(u"SELECT url, link0, link1 FROM pages WHERE web = ? ORDER BY id"_qs, {siteId});
    while (q.next())
        rows.append({q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toLongLong()});
    return rows;
}

// The most requests the server had under way at one moment.
int MostAtOnce(const QList<SeenRequest> &requests)
{
    // The number under way can rise only when a request arrives, so it is enough to count at each
    // arrival. Say A lasts from 0 to 40 ms, B from 10 to 20 and C from 20 to 30: B's arrival finds
    // A and B, and C's arrival finds A and C, since B was answered at 20. The result is 2.
    int most = 0;
    for (const SeenRequest &r : requests) {
        int atOnce = 0;
        // An answeredMs of 0 marks a request that was never answered; it counts as under way from
        // its arrival on.
        for (const SeenRequest &other : requests)
            if (other.receivedMs <= r.receivedMs && (other.answeredMs == 0 || other.answeredMs > r.receivedMs))
                ++atOnce;
        most = qMax(most, atOnce);
    }
    return most;
}

} // namespace

// Crawls real HTTP and HTTPS servers on this machine and compares what the crawl left in the
// database. The certificate authority is made once for the run, while init() gives every test a
// new database, two new servers and default settings. A test sets up answers with setResponse(),
// changes m_settings, calls crawl() and reads the tables through PageUrls(), GridRows(),
// answerFor() or outcome().
class TestStandardCrawl : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Signs the certificate of m_https, and also provides an identity that clients given caFile()
    // do not trust.
    std::unique_ptr<TestCa> m_ca;
    std::unique_ptr<quorin::test::TestDatabase> m_db; // made afresh for each test
    // Borrowed from m_db, so it is valid between init() and cleanup() and must not be kept longer.
    Store *m_store = nullptr;
    // A test may destroy or replace it in the middle of a crawl, as recordsEachKindOfFailure()
    // does.
    std::unique_ptr<FakeServer> m_https;   // the Site
    std::unique_ptr<FakeServer> m_plain;   // the page estimate, and http Sites
    // Passed to each crawl as it stands at the time of the call, so a test may change it between
    // two crawls.
    ServiceSettings m_settings;

    // The full address of a path on the https server, port included. An empty path gives the bare
    // origin.
    QString s(const QString &path) const { return m_https->url(path); }

    qint64 addSite(const QString &url) { return m_store->addSite(url); }

    // Runs one whole crawl and returns its closing message. Each call makes its own client, so no
    // connection is left over from an earlier crawl. The client is given the test's CA, without
    // which the https server would be refused.
    QString crawl(const QString &site, int timeoutSeconds = 10, qint64 maxBody = CurlHttpClient::DefaultMaxBodyBytes,
                  Recorder *recorder = nullptr, const QStringList &exclusions = {})
    {
        CurlHttpClient http(timeoutSeconds, {}, maxBody);
        http.setCaFile(m_ca->caFile());
        Recorder own;
        // The local recorder stands in when the caller does not care about the status texts.
        return CrawlSite(*m_store, http, recorder ? *recorder : own, site, m_settings, exclusions);
    }

    // Gives the first record with this address, or a default one if there is none, so a missing
    // answer shows as a failed comparison. The true asks for the good answers too, not just for
    // failures and redirects.
    AnswerRecord answerFor(qint64 site, const QString &url)
    {
        for (const AnswerRecord &r : LoadAnswers(*m_store, site, QString(), true))
            if (r.url == url)
                return r;
        return {};
    }

    // A site with every link form the standard rules read.
    void serveLinkForms()
    {
        const QString host = m_https->host();
        // The base element moves relative links from / to /x/: "dir/c.html" becomes /x/dir/c.html
        // and "../up.html" becomes /up.html. Changing the number of links here changes the counts
        // 14 and 1 that crawlsAnHttpsSiteWithEveryLinkForm() expects.
        m_https->setResponse("/", HtmlPage(u"<!DOCTYPE html><html><head><BASE HREF='/x/'><title>t</title></head><body>\n"
                                       "<a href=\"https://"_qs + host + u"/abs.html\">absolute</a>\n"
                                       "<a href=\"//"_qs + host + u"/proto.html\">scheme-relative</a>\n"
                                       "<a href=dir/c.html>unquoted, against the base</a>\n"
                                       "<A HREF='../up.html#part'>capitals, single quotes, fragment</A>\n"
                                       "<a href=\"q.html?a=1&amp;b=2\">entity</a>\n"
                                       "<a href=\" ./dot/../dots.html \">dot segments and blanks</a>\n"
                                       "<a href=\"mailto:a@b.c\">m</a><a href=\"tel:123\">t</a>"
                                       "<a href=\"javascript:void(0)\">j</a><a href=\"data:text/html,x\">d</a>\n"
                                       "<a href=\"http://other.example/page\">external</a>\n"
                                       "<a href=\"https://"_qs + host + u"/abs.html#again\">again</a>\n"
                                       "<map><area href=\"/area.html\"></map>\n"
                                       "<iframe src=\"/frame.html\"></iframe>\n"
                                       "<a href=\"/file.pdf\">skipped suffix</a>\n"
                                       "<a href=\"/go?url=https://other.example/\">?url=</a>\n"
                                       "<a href=\"/print/p.html\">excluded</a>\n"
                                       "<a href=\"/doc?id=1\">not HTML</a>\n"
                                       "<a href=\"/missing.html\">404</a>\n"
                                       "<a href=\"/old.html\">301</a>\n"
                                       "<script>document.write('<a href=\"/script.html\">s</a>')</script>\n"
                                       "</body></html>"_qs));
        // The pages that must be reached. An address resolved against the wrong folder finds no
        // answer here and so would not become a page.
        for (const char *path : {"/proto.html", "/x/dir/c.html", "/up.html", "/x/q.html?a=1&b=2", "/x/dots.html",
                                 "/area.html", "/frame.html", "/new.html"})
            m_https->setResponse(path, HtmlPage(u"<p>page</p>"_qs));
        // Links back to the start page, which must not be asked for a second time.
        m_https->setResponse("/abs.html", HtmlPage(u"<a href=\"/\">home</a>"_qs));
        // Answers 200 but is not HTML: it belongs in the record of answers and not among the
        // pages.
        FakeResponse binary;
        binary.body = QByteArray(100, 'x');
        binary.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
        m_https->setResponse("/doc", binary);
        // /new.html is linked from nowhere, so it can be found only by following this redirect.
        m_https->setResponse("/old.html", Redirect(301, "/new.html"));
    }

    // A site of 60 pages whose answers take from 0 to 45 ms, so that with several
    // requests at once they end in another order than they were sent; with redirects
    // (one to a page found later by a link, one to a page already queued, a chain),
    // a 404, an answer that is not HTML, an address robots.txt disallows and links
    // found again and again.
    void serveShuffledSite(FakeServer &server)
    {
        // Replaces the robots.txt from init() that allows everything.
        FakeResponse robots;
        robots.body = "User-agent: *\nDisallow: /private/\n";
        robots.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain")));
        server.setResponse("/robots.txt", robots);
        // The order of these links fixes the order of the results: what /to-late and /c1 lead to
        // is stored before /p0.html.
        QString start = u"<a href=/private/a.html>p</a><a href=/gone.html>404</a><a href=/doc.bin>doc</a>"
                        "<a href=/to-late>r</a><a href=/to-p7>r</a><a href=/c1>chain</a>"_qs;
        for (int i = 0; i < 20; ++i)
            start += u"<a href=/p%1.html>p</a>"_qs.arg(i);
        server.setResponse("/", HtmlPage(start + u"<a href=http://elsewhere.example/>out</a>"_qs));
        for (int i = 0; i < 40; ++i) {
            // 7 and 40 have no common factor, so (i * 7 + 3) % 40 meets every page once: 3, 10, 17
            // and so on. The second link takes /p0 to /p19 on to /p20 to /p39, which the start
            // page does not name. Page 30 links to /late.html after the redirect has already led
            // there.
            const QString links = u"<a href=/p%1.html>n</a><a href=/p%2.html>m</a><a href=/to-late>r</a>"
                                  "<a href=/>home</a><a href=http://elsewhere.example/%3>out</a>%4"_qs
                                      .arg((i * 7 + 3) % 40)
                                      .arg(i + 20 < 40 ? i + 20 : i)
                                      .arg(i)
                                      .arg(i == 30 ? u"<a href=/late.html>late</a>"_qs : QString());
            FakeResponse page = HtmlPage(links);
            // Gives 0, 17, 34 and 5 ms for the first four pages, so with several connections /p3
            // can be answered before /p1 and /p2.
            page.delayMs = (i * 17) % 46;
            server.setResponse("/p" + QByteArray::number(i) + ".html", page);
        }
        server.setResponse("/late.html", HtmlPage(u"<a href=/p1.html>x</a>"_qs));
        server.setResponse("/to-late", Redirect(302, "/late.html"));
        // The start page links to /p7.html itself, so when this redirect is met its target is in
        // the queue already.
        server.setResponse("/to-p7", Redirect(301, "/p7.html"));
        server.setResponse("/c1", Redirect(301, "/c2"));
        server.setResponse("/c2", Redirect(301, "/c3"));
        server.setResponse("/c3", HtmlPage(u"<a href=/p39.html>x</a>"_qs));
        // Slow on purpose, so that pages linked after it are answered while its place in the order
        // is still open.
        FakeResponse doc;
        doc.body = QByteArray(300, 'd');
        doc.delayMs = 40;
        doc.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
        server.setResponse("/doc.bin", doc);
        FakeResponse gone = HtmlPage(u"gone"_qs);
        gone.status = 404;
        gone.delayMs = 30;
        server.setResponse("/gone.html", gone);
    }

    // The same kind of site for the classic link rules, which read quoted relative
    // links: 40 pages linking to each other, answers that fail, and a page that holds
    // no link, so that the pages that found the queued addresses change often.
    void serveClassicSite(FakeServer &server)
    {
        // The addresses are quoted and relative, the form the classic rules read.
        QString start;
        for (int i = 0; i < 20; ++i)
            start += u"<a href=\"p%1.html\">p</a>"_qs.arg(i);
        server.setResponse("/", HtmlPage(start + u"<a href=\"gone.html\">404</a><a href=\"http://elsewhere.example/\">out</a>"_qs));
        for (int i = 0; i < 40; ++i) {
            // Pages 4, 13, 22 and 31 go without the usual links. Of these, 13 and 31 get a link to
            // a missing page below, which leaves 4 and 22 with no link at all.
            QString links = i % 9 == 4 ? QString()
                                       : u"<a href=\"p%1.html\">n</a><a href=\"p%2.html\">m</a><a href=\"index.html\">home</a>"_qs
                                             .arg((i * 7 + 3) % 40)
                                             .arg(i + 20 < 40 ? i + 20 : i);
            // Applies to pages 1, 7, 13, 19, 25, 31 and 37. Nothing is served at those addresses,
            // so each gives a 404 of its own.
            if (i % 6 == 1)
                links += u"<a href=\"gone%1.html\">404</a>"_qs.arg(i);
            server.setResponse("/p" + QByteArray::number(i) + ".html", HtmlPage(links));
        }
        server.setResponse("/index.html", HtmlPage(u"<a href=\"p39.html\">x</a>"_qs));
    }

    // What a crawl leaves for the user: the page grid, the record of answers and the
    // exports. The time of each answer is left out: it is the one thing that differs
    // between any two crawls.
    struct Outcome {
        // Kept as rows besides the exports, so that a test can compare or count pages directly.
        QList<PageGridRow> grid;
        QStringList answers;
        QStringList exports;
    };
    // Reads the tables as they are now. A later crawl of the Site on the same day replaces them,
    // so a test that compares two crawls has to call this after the first one, before it starts
    // the second.
    Outcome outcome(qint64 id, const QString &site)
    {
        Outcome o;
        o.grid = GridRows(*m_store, id);
        // All answers are loaded, good ones too, in the order LoadAnswers() gives, so two lists
        // are equal only if the order is the same.
        QList<AnswerRecord> answers = LoadAnswers(*m_store, id, QString(), true);
        for (AnswerRecord &r : answers) {
            // Cleared in the record itself and not just in the text, because the same records go
            // into the CSV export below.
            r.ms = 0;
            // One line per answer. An empty field leaves two blanks in a row, and the filters of
            // the tests count on that: "/doc.bin 200  application/octet-stream 300" has no target.
            o.answers << u"%1 %2 %3 %4 %5 %6 %7 %8"_qs.arg(r.url, AnswerOutcome(r), r.target, r.contentType)
                             .arg(r.size)
                             .arg(r.foundOn)
                             .arg(r.depth)
                             .arg(r.failure);
        }
        QStringList urls;
        for (const PageGridRow &row : std::as_const(o.grid))
            urls << row.url;
        // The fixed date keeps the XML sitemap the same when two crawls fall on either side of
        // midnight.
        o.exports << PagesCsvLines(o.grid) << AnswersCsvLines(answers) << PageListLines(urls)
                  << HtmlSitemapLines(site, urls) << XmlSitemapLines(urls, QDate(2026, 1, 2));
        return o;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Made once for the whole run, as the servers of every test can share it.
        m_ca = std::make_unique<TestCa>();
    }

    void init()
    {
        m_db = std::make_unique<quorin::test::TestDatabase>(u"standard"_qs);
        // Set after m_db is made and cleared again in cleanup(), so that it does not outlast the
        // database.
        m_store = m_db->store.get();
        // The certificate comes from the CA whose file crawl() gives to the client, which is what
        // makes the connection trusted.
        m_https = std::make_unique<FakeServer>(m_ca->serverIdentity());
        m_plain = std::make_unique<FakeServer>();
        // A robots.txt that allows everything, read before the first page.
        FakeResponse robots;
        // Both servers get it, because a Site whose robots.txt cannot be read is not crawled. A
        // test that needs other rules sets its own answer over this one.
        robots.body = "User-agent: *\nAllow: /\n";
        robots.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain")));
        m_https->setResponse("/robots.txt", robots);
        m_plain->setResponse("/robots.txt", robots);
        m_settings = ServiceSettings();
        // Points the page estimate at the plain server, so its requests stay on 127.0.0.1.
        m_settings.yandexHost = m_plain->host();
    }
    void cleanup()
    {
        // Resetting an empty pointer does nothing, so a test may have dropped m_https already. The
        // borrowed store pointer is cleared before its owner goes.
        m_https.reset();
        m_plain.reset();
        m_store = nullptr;
        m_db.reset();
    }

    void readsLinksAsAParser_data()
    {
        // `anchors` holds the addresses of a and area elements and `frames` those of iframe and
        // frame, both in the order of the page.
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QStringList>("anchors");
        QTest::addColumn<QStringList>("frames");
        // Covers double, single and no quotes, plus a line break before the attribute and blanks
        // round its equals sign.
        QTest::newRow("quoting and case")
            << u"<a href=\"1\">x</a><A HREF='2'>x</A><a href=3>x</a><a\nhref = \"4\" >x</a>"_qs << QString()
            << QStringList{"1", "2", "3", "4"} << QStringList();
        // Character references are decoded before the address is handed out: "&#x41;" becomes "A"
        // and "&lt;" becomes "<".
        QTest::newRow("entities") << u"<a href=\"a?b=1&amp;c=2&#x41;&lt;\">x</a>"_qs << QString()
                                  << QStringList{"a?b=1&c=2A<"} << QStringList();
        // A base without an href does not count as the first one, so /a/ wins over both its
        // neighbours.
        QTest::newRow("first base with href") << u"<base target=_top><base href='/a/'><base href='/b/'>"_qs
                                              << u"/a/"_qs << QStringList() << QStringList();
        // The anchor with a name and no href gives no entry, not even an empty one.
        QTest::newRow("area, frames, no href")
            << u"<area href=m><a name=n>x</a><iframe src=f1></iframe><frameset><frame src=f2></frameset>"_qs
            << QString() << QStringList{"m"} << QStringList{"f1", "f2"};
        // A search for "href" in the raw text would find s, t and c as well.
        QTest::newRow("script, style and comments are not markup")
            << u"<script>var s='<a href=\"s\">';</script><style>a[href='t']{}</style><!-- <a href=c> --><a href=k>"_qs
            << QString() << QStringList{"k"} << QStringList();
        // Taking the hint at its word would garble the Cyrillic file name, since the reader is
        // given UTF-8.
        QTest::newRow("page's charset hint ignored: the text is UTF-8 already")
            << u"<meta charset=windows-1251><a href=\"страница.html\">x</a>"_qs << QString()
            << QStringList{u"страница.html"_qs} << QStringList();
        // After the quoted value, "<a" is read as one more attribute of the same tag. The second
        // href is then a repeat and HTML drops it, so 2 is missing. The link left open at the end
        // still counts.
        QTest::newRow("broken markup") << u"<a href=\"1\"<a href=2>x</a><p><a href=3>y"_qs << QString()
                                       << QStringList{"1", "3"} << QStringList();
    }
    void readsLinksAsAParser()
    {
        QFETCH(QString, html);
        QFETCH(QString, base);
        QFETCH(QStringList, anchors);
        QFETCH(QStringList, frames);
        const HtmlLinks links = ReadHtmlLinks(html.toUtf8());
        QCOMPARE(links.base, base);
        QCOMPARE(links.anchors, anchors);
        QCOMPARE(links.frames, frames);
    }

    void resolvesAndSortsLinks_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("href");
        QTest::addColumn<QString>("resolved");
        QTest::addColumn<int>("kind");
        // The kinds travel as int, which QTest can store and print without a meta type for
        // LinkKind.
        const int in = int(LinkKind::Internal), out = int(LinkKind::External), neither = int(LinkKind::Neither);
        const QString page = u"https://site.ru/x/page.html"_qs;
        QTest::newRow("relative in a folder") << page << "dir/c.html" << "https://site.ru/x/dir/c.html" << in;
        // From the folder /x/, "./a/.." comes back to /x/ and the next ".." goes up to the root.
        QTest::newRow("dot segments") << page << "./a/../../b.html" << "https://site.ru/b.html" << in;
        QTest::newRow("absolute path") << page << "/c.html" << "https://site.ru/c.html" << in;
        QTest::newRow("scheme-relative") << page << "//site.ru/d" << "https://site.ru/d" << in;
        // A link to a part of the page is a link to the page itself and counts as internal.
        QTest::newRow("fragment dropped") << page << "#top" << page << in;
        QTest::newRow("query kept") << page << "?a=1#f" << "https://site.ru/x/page.html?a=1" << in;
        QTest::newRow("www. ignored") << page << "http://WWW.Site.ru" << "http://www.site.ru/" << in;
        QTest::newRow("default port dropped") << page << "https://site.ru:443/e" << "https://site.ru/e" << in;
        QTest::newRow("other host") << page << "https://shop.site.ru/" << "https://shop.site.ru/" << out;
        // The same host under a scheme other than http and https is external, not "neither".
        QTest::newRow("other scheme") << page << "ftp://site.ru/f" << "ftp://site.ru/f" << out;
        // Addresses that lead to no page, such as this and the next three, count neither as
        // internal nor as external.
        QTest::newRow("mailto") << page << "mailto:a@site.ru" << "mailto:a@site.ru" << neither;
        QTest::newRow("tel") << page << "TEL:+7" << "tel:+7" << neither;
        QTest::newRow("javascript") << page << "javascript:go()" << "javascript:go()" << neither;
        QTest::newRow("data") << page << "data:text/plain,x" << "data:text/plain,x" << neither;
        // Tabs and line breaks go wherever they stand, blanks just at the ends.
        QTest::newRow("tabs and line breaks inside dropped") << page << "\tc\n.html " << "https://site.ru/x/c.html" << in;
        QTest::newRow("www. Site") << u"https://www.site.ru/"_qs << "https://site.ru/p" << "https://site.ru/p" << in;
    }
    void resolvesAndSortsLinks()
    {
        QFETCH(QString, base);
        QFETCH(QString, href);
        QFETCH(QString, resolved);
        QFETCH(int, kind);
        // The key is worked out from the base, so each row treats its base page as part of the
        // Site.
        const QUrl url = ResolveLink(QUrl(base), href);
        QCOMPARE(url.toString(QUrl::FullyEncoded), resolved);
        QCOMPARE(int(KindOfLink(url, SiteHostKey(QUrl(base).host()))), kind);
    }

    // Links resolved on their text must come out exactly as ResolveLink gives them: the
    // kind and, for internal links, the address. Many forms against several bases, and
    // every printable ASCII character (and a few others) in each part of a link.
    void resolverMatchesResolveLink_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("site");
        // When it is false, the quick way must decline every link of that base, and the test
        // expects a count of 0.
        QTest::addColumn<bool>("plain"); // links of the common forms are resolved on their text
        QTest::newRow("page in a folder") << u"https://site.ru/x/page.html"_qs << u"site.ru"_qs << true;
        QTest::newRow("root") << u"https://site.ru/"_qs << u"site.ru"_qs << true;
        QTest::newRow("folder, www., http") << u"http://www.site.ru/a/b/"_qs << u"site.ru"_qs << true;
        QTest::newRow("port and query") << u"https://site.ru:8443/x/y?q=1&r=2"_qs << u"site.ru"_qs << true;
        QTest::newRow("IPv4 and port") << u"http://127.0.0.1:8080/a/b.html"_qs << u"127.0.0.1"_qs << true;
        QTest::newRow("non-ASCII path")
            << QUrl(u"http://site.ru/ст/p.html"_qs).toString(QUrl::FullyEncoded) << u"site.ru"_qs << true;
        // The base has the encoded form of the host and the Site the readable one; SiteHostKey()
        // has to bring the two together.
        QTest::newRow("international host") << u"https://xn--80aswg.xn--p1ai/a/"_qs << u"сайт.рф"_qs << true;
        QTest::newRow("encoded blank") << u"https://site.ru/a%20b/c"_qs << u"site.ru"_qs << true;
        QTest::newRow("sub-delimiters in the path") << u"https://site.ru/a;b/c(d)/e=f"_qs << u"site.ru"_qs << true;
        QTest::newRow("fragment") << u"https://site.ru/a/b/c/d.html#frag"_qs << u"site.ru"_qs << true;
        QTest::newRow("other host") << u"https://other.ru/dir/"_qs << u"site.ru"_qs << true;
        // From here on the bases are of forms the quick way does not take, so every link on them
        // goes through the general one.
        QTest::newRow("no path") << u"https://site.ru"_qs << u"site.ru"_qs << false;
        QTest::newRow("dotted name") << u"https://site.ru/.well-known/a/"_qs << u"site.ru"_qs << false;
        QTest::newRow("empty first segment") << u"https://site.ru//a/b"_qs << u"site.ru"_qs << false;
        QTest::newRow("default port") << u"https://site.ru:443/a/"_qs << u"site.ru"_qs << false;
        QTest::newRow("user") << u"https://user@site.ru/a/"_qs << u"site.ru"_qs << false;
        QTest::newRow("ftp") << u"ftp://site.ru/a/"_qs << u"site.ru"_qs << false;
    }
    void resolverMatchesResolveLink()
    {
        QFETCH(QString, base);
        QFETCH(QString, site);
        QFETCH(bool, plain);
        // Grouped roughly by what they try: dot segments, hosts and ports, IPv4 in unusual
        // notations, encoded hosts, other schemes, percent escapes, blanks and empty segments. The
        // last three are lengths: a path of 300 letters and host labels of 64 and 63, either side
        // of the DNS limit of 63.
        QStringList hrefs{
            "", "#", "#f", "?", "?q", "?q#f", "?#", "a", "a/", "a/b", "./a", "../a", "../../../../a", ".", "..",
            "./", "../", "a/./b", "a/../b", "a/..", "a/.", "a/b/c/../../d", "/", "/a", "/a/../b", "/a/./b/.", "/..",
            "/./", "/a/b/..", "a//b", "a//../b", "/a//b/../c", "//", "///a", "//site.ru", "//site.ru/",
            "//site.ru:80/a", "//site.ru:443/a", "//site.ru:8080/a", "//site.ru:/", "//SITE.RU/a", "//www.site.ru/a",
            "//site.ru?x", "//site.ru#x", "//site.ru/a/../../b", "http://site.ru", "https://site.ru",
            "HTTP://Site.Ru/A", "HtTpS://WWW.SITE.RU", "https://site.ru:443", "http://site.ru:80",
            "https://site.ru:80/", "http://site.ru:443/", "https://site.ru:0443/", "https://site.ru:0/",
            "https://site.ru:/a", "https://site.ru:65535/", "https://site.ru:65536/", "https://site.ru:99999/",
            "https://site.ru:8x/", "https://user@site.ru/", "https://user:pw@site.ru/", "https://127.0.0.1/",
            "https://127.1/", "https://0x7f.0.0.1/", "https://127.000.0.1/", "https://1.2.3.4.5/",
            "https://256.1.1.1/", "//127.0.0.1:8080/a", "//127.000.0.1/", "//0177.0.0.1/", "//127.0.1/",
            "http://2130706433/", "https://123/", "https://1.2.3/", "https://0/", "https://site.ru./",
            "https://.site.ru/", "https://si_te.ru/", "https://-a.ru/", "https://a-.ru/", "https://a..b/",
            "https://xn--d1acufc.xn--p1ai/", "//xn--80aswg.xn--p1ai/b", "https://сайт.рф/c", "https://xn--bad/", "https://XN--D1ACUFC.XN--P1AI/",
            "https://сайт.рф/", "https://[::1]/", "https://a.b.c.d.e.f/", "https://1a.ru/", "https://a1/",
            "https://site.ru/a?x#y", "https:site.ru/a", "https:/a", "http:", "https://", "ftp://site.ru/",
            "mailto:x", "MailTo:x@y", "tel:+7", "javascript:void(0)", "JavaScript:go()", "data:,x", "a:b", "1a:b",
            "./a:b", "a b", " a", "a ", "a\\b", "\\\\site.ru\\a", "a%20b", "a%2e%2E/b", "%2e%2e/a", "a%zz",
            "a?b=%41", "a%41", "страница.html", "a?q=значение", "#фрагмент", "a\tb", "a\nb", "a\rb", "\ta\n",
            "a?b?c", "a?b/../c", "a#b#c", "a#b?c", "a;b=c", "a(1)", "a'b", "a*b", "a+b", "a,b", "a=b", "a@b",
            "a!b", "a$b", "a&b", "a~b", "a/~b/.c/..d/...", "...", ".a", "a.", "/a/.../b", ".c", "a/.c", "a/.c/",
            "/.c", "..c/", "a/..c", ".../", "a/.../b", "/.well-known/x", "a/.c/../d", "a/b./c", "a/b../c",
            "//site.ru//a", "https://site.ru//a/b", "../..//a", "/.//a", "a/..//b", ".//a", "..///", "a/..///b",
            "/a/b/../..//c", "//site.ru/.//a",
            u"https://site.ru/"_qs + QString(300, u'a'), u"https://"_qs + QString(64, u'a') + u".ru/"_qs,
            u"https://"_qs + QString(63, u'a') + u".ru/"_qs,
        };
        QStringList characters;
        // 96 characters from the blank to 0x7F. The additions below are letters outside ASCII, two
        // wider blanks, a character that takes two UTF-16 units, an escape and a lone percent
        // sign.
        for (char16_t c = 0x20; c <= 0x7F; ++c)
            characters << QString(QChar(c));
        characters << u"\u00e9"_qs << u"\u0442"_qs << u"\u00a0"_qs << u"\u3000"_qs << u"\U0001F600"_qs << u"%41"_qs
                   << u"%"_qs;
        // 103 characters in 11 places make 1133 more links, among them one in a host, one in a
        // port and one in a scheme.
        for (const QString &c : std::as_const(characters)) {
            for (const QString &form : {u"a%1b"_qs, u"/a%1"_qs, u"?a%1b"_qs, u"#a%1"_qs, u"%1"_qs, u"../%1/"_qs,
                                        u"//site.ru/%1"_qs, u"//site.ru/?%1"_qs, u"https://h%1x.ru/"_qs,
                                        u"https://site.ru:8%1/"_qs, u"h%1:x"_qs})
                hrefs << form.arg(c);
        }
        const QUrl baseUrl(base);
        const QString siteHost = SiteHostKey(site);
        // One resolver serves all links of a base, as it would for a page, so anything one link
        // left behind in it would spoil a later one.
        const LinkResolver resolver(baseUrl, siteHost);
        // Collected and shown together at the end, since a mistake in one rule tends to show in
        // several links.
        QStringList mismatches;
        int resolvedPlainly = 0;
        for (const QString &href : std::as_const(hrefs)) {
            // The slower, general way is the measure here; the resolver is checked against it and
            // not against addresses written by hand.
            const QUrl url = ResolveLink(baseUrl, href);
            const LinkKind kind = KindOfLink(url, siteHost);
            // The address matters for internal links alone. For the others the resolver just has
            // to agree on the kind.
            const QString address = kind == LinkKind::Internal ? url.toString(QUrl::FullyEncoded) : QString();
            const auto compare = [&](const char *how, LinkKind gotKind, const QString &gotAddress) {
                if (gotKind != kind || (kind == LinkKind::Internal && gotAddress != address))
                    mismatches << u"%1 \"%2\": kind %3 \"%4\", ResolveLink: kind %5 \"%6\""_qs.arg(
                        QLatin1String(how), href, QString::number(int(gotKind)), gotAddress,
                        QString::number(int(kind)), address);
            };
            LinkKind plainKind = LinkKind::Neither;
            QString plainAddress;
            // A false means that the quick way leaves this link to the general one, which is
            // allowed, so nothing is compared then.
            if (resolver.resolvePlain(href, plainKind, plainAddress)) {
                ++resolvedPlainly;
                compare("plain", plainKind, plainAddress);
            }
            // Starts with a text that is no address, so an internal link for which resolve()
            // forgot to set the result would be caught.
            QString any = u"left over"_qs;
            const LinkKind anyKind = resolver.resolve(href, any);
            compare("resolve", anyKind, any);
        }
        QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(u'\n')));
        // Nothing may have gone the quick way for such a base, not even a link whose result
        // happened to be right.
        if (!plain) {
            QCOMPARE(resolvedPlainly, 0);
            return;
        }
        // Without this a resolvePlain() that declined everything would pass the comparison above.
        // These forms are common enough that the quick way has to take them.
        for (const QString &common : {u""_qs, u"#f"_qs, u"?q=1&r=2"_qs, u"a.html"_qs, u"./a"_qs, u"../s1/p2.html"_qs,
                                      u"/s1/p2.html"_qs, u"//site.ru/a#x"_qs, u"https://site.ru/a"_qs,
                                      u"HTTP://WWW.SITE.RU/"_qs, u"https://other.example/"_qs, u"mailto:a@b.ru"_qs,
                                      u"javascript:void(0)"_qs}) {
            LinkKind kind;
            QString address;
            QVERIFY2(resolver.resolvePlain(common, kind, address), qPrintable(common));
        }
    }

    // Another port of the Site's host is another site, the default ports of http and
    // https aside; "www." before an IP address names another host.
    void otherPortIsAnotherSite_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("href");
        QTest::addColumn<bool>("internal");
        QTest::newRow("https Site, another port") << u"https://site.ru/"_qs << u"https://site.ru:8443/a"_qs << false;
        QTest::newRow("https Site, http") << u"https://site.ru/"_qs << u"http://site.ru/a"_qs << true;
        QTest::newRow("https Site, http's port named") << u"https://site.ru/"_qs << u"http://www.site.ru:80/a"_qs << true;
        // The port is judged together with the scheme: 80 is not the default of https, so this is
        // another site.
        QTest::newRow("https Site, https on port 80") << u"https://site.ru/"_qs << u"https://site.ru:80/a"_qs << false;
        // The link takes its scheme from the base, and its port is the one the Site's own address
        // names.
        QTest::newRow("Site on a port, same port") << u"https://site.ru:8443/"_qs << u"//www.site.ru:8443/a"_qs << true;
        QTest::newRow("Site on a port, relative") << u"https://site.ru:8443/x/"_qs << u"../a"_qs << true;
        // It works the other way round too: a Site on port 8443 does not include the host's
        // default port.
        QTest::newRow("Site on a port, default port") << u"https://site.ru:8443/"_qs << u"https://site.ru/a"_qs << false;
        QTest::newRow("Site on a port, another") << u"http://127.0.0.1:8080/"_qs << u"http://127.0.0.1:9090/"_qs << false;
        QTest::newRow("sitemap of another service") << u"http://127.0.0.1:8080/"_qs
                                                    << u"http://127.0.0.1:8081/sitemap.xml"_qs << false;
        QTest::newRow("www. before an IP address") << u"http://127.0.0.1/"_qs << u"http://www.127.0.0.1/a"_qs << false;
        QTest::newRow("www. before an IP address, port") << u"http://127.0.0.1:8080/"_qs
                                                         << u"http://WWW.127.0.0.1:8080/a"_qs << false;
        QTest::newRow("www. before a name") << u"http://127.0.0.1.example/"_qs << u"http://www.127.0.0.1.example/"_qs
                                            << true;
    }
    void otherPortIsAnotherSite()
    {
        QFETCH(QString, site);
        QFETCH(QString, href);
        QFETCH(bool, internal);
        const QUrl base(site);
        // Resolving an empty link gives the base itself in resolved form, from which the key is
        // taken.
        const QString key = SiteKey(ResolveLink(base, QString()));
        const LinkKind expected = internal ? LinkKind::Internal : LinkKind::External;
        // The same question is put three ways: to KindOfLink(), to LinkResolver and, through a
        // page with one link, to ExtractStandardLinks(). They must not drift apart, or the counts
        // would contradict the pages that are crawled.
        QCOMPARE(KindOfLink(ResolveLink(base, href), key), expected);
        QString address;
        QCOMPARE(LinkResolver(base, key).resolve(href, address), expected);
        const StandardLinks links = ExtractStandardLinks(QByteArray("<a href=\"" + href.toUtf8() + "\">x</a>"), base, key, {});
        QCOMPARE(links.internal, internal ? 1 : 0);
        QCOMPARE(links.external, internal ? 0 : 1);
    }

    void countsEveryAnchorAndFollowsEachPageOnce()
    {
        // Each a and area element counts, and an iframe is followed without being counted. /b.jpg
        // has a suffix that is skipped and /skip/me matches the exclusion, so those two are
        // counted but not followed.
        const QByteArray html = "<a href=/a>1</a><a href=/a>2</a><a href='/a#x'>3</a><area href=/b.jpg>"
                                "<a href=http://e.ru/>4</a><a href=http://e.ru/>5</a><a href=mailto:x@y>6</a>"
                                "<iframe src=/f></iframe><a href=/skip/me>7</a>";
        const StandardLinks links
            = ExtractStandardLinks(html, QUrl(u"http://site.ru/"_qs), u"site.ru"_qs, {u"skip/"_qs});
        // The three links to /a, then /b.jpg and /skip/me.
        QCOMPARE(links.internal, 5);
        QCOMPARE(links.external, 2);
        // /a stands here once: its third link differs by a fragment, which is dropped before
        // addresses are compared.
        QCOMPARE(links.follow, QStringList({"http://site.ru/a", "http://site.ru/f"}));
    }

    // An https Site gets the standard rules whatever the setting; an http Site gets them just when
    // the setting is on.
    void usesStandardRulesForHttpsSitesAndTheSetting()
    {
        ServiceSettings settings;
        QVERIFY(UsesStandardLinkRules(u"https://site.ru/"_qs, settings));
        QVERIFY(!UsesStandardLinkRules(u"http://site.ru/"_qs, settings));
        settings.standardLinkRules = true;
        QVERIFY(UsesStandardLinkRules(u"http://site.ru/"_qs, settings));
    }

    void crawlsAnHttpsSiteWithEveryLinkForm()
    {
        serveLinkForms();
        const QString site = s(u"/"_qs);
        const qint64 id = addSite(site);
        // "print/" excludes /print/p.html, which the start page links to.
        QCOMPARE(crawl(site, 10, CurlHttpClient::DefaultMaxBodyBytes, nullptr, {u"print/"_qs}), CrawlFinishedMessage());

        QStringList expected{s("/"), s("/abs.html"), s("/proto.html"), s("/x/dir/c.html"), s("/up.html"),
                             s("/x/q.html?a=1&b=2"), s("/x/dots.html"), s("/area.html"), s("/new.html"),
                             s("/frame.html")};
        QStringList pages = PageUrls(*m_store, id);
        // The start page must come first. The other nine are compared as a set, since other tests
        // check the order.
        QCOMPARE(pages.first(), s("/"));
        pages.sort();
        expected.sort();
        QCOMPARE(pages, expected);

        // The start page's counts: every a and area link, repeats included.
        QSqlQuery q = m_store->exec(u"SELECT link0, link1 FROM pages WHERE web = ? AND url = ?"_qs, {id, s("/")});
        QVERIFY(q.next());
        // Counted with the repeated link to /abs.html, the .pdf, the excluded page, the 404 and
        // the redirect. The iframe, the link written by the script and the four schemes that lead
        // to no page are left out.
        QCOMPARE(q.value(0).toInt(), 14);
        QCOMPARE(q.value(1).toInt(), 1);

        // The targets include the query, so two addresses that differ in it count as two.
        QSet<QByteArray> requested;
        for (const SeenRequest &r : m_https->requests())
            requested << r.target;
        QCOMPARE(m_https->requests().size(), requested.size()); // each address once
        // In turn a skipped suffix, an address with "?url=" in its query, an exclusion, a link
        // inside a script and a link resolved against the wrong folder. "/go" is looked for with
        // its query as well, because the targets carry it.
        for (const char *never : {"/file.pdf", "/go", "/print/p.html", "/script.html", "/x/up.html"})
            QVERIFY2(!requested.contains(never) && !requested.contains(never + QByteArray("?url=https://other.example/")),
                     never);

        // The record: the page not HTML, the 404 and the redirect hop.
        const AnswerRecord doc = answerFor(id, s("/doc?id=1"));
        // The answer is recorded in full although it gave no page.
        QCOMPARE(doc.status, 200);
        QCOMPARE(doc.contentType, u"application/octet-stream"_qs);
        QCOMPARE(doc.size, 100);
        QCOMPARE(doc.foundOn, s("/"));
        QCOMPARE(doc.depth, 1);
        QCOMPARE(answerFor(id, s("/missing.html")).status, 404);
        const AnswerRecord old = answerFor(id, s("/old.html"));
        QCOMPARE(old.status, 301);
        QCOMPARE(old.target, s("/new.html"));
        // A page reached by a redirect names the redirecting address, not the page that held the
        // link.
        QCOMPARE(answerFor(id, s("/new.html")).foundOn, s("/old.html"));
        // One record for each request, and robots.txt has its own.
        QCOMPARE(LoadAnswers(*m_store, id, QString(), true).size(), requested.size());
        QCOMPARE(LoadAnswers(*m_store, id, QString(), false).size(), 2); // the 404 and the 301

        // A second crawl on the same day replaces both tables' rows.
        QCOMPARE(crawl(site, 10, CurlHttpClient::DefaultMaxBodyBytes, nullptr, {u"print/"_qs}), CrawlFinishedMessage());
        // The sizes stay as they were after the first crawl, so rows were replaced and not added.
        QCOMPARE(PageUrls(*m_store, id).size(), expected.size());
        QCOMPARE(LoadAnswers(*m_store, id, QString(), true).size(), requested.size());
    }

    // Runs the two rule sets one after the other on the same Site, whose start page is on the
    // plain server and whose pages are all on the https one.
    void httpSiteWhoseStartPageRedirectsToHttps()
    {
        serveLinkForms();
        m_plain->setResponse("/", Redirect(301, s(u"/"_qs).toUtf8()));
        const QString site = m_plain->url(u"/"_qs);
        const qint64 id = addSite(site);

        // The classic rules follow no redirect, and say so.
        QCOMPARE(crawl(site), StartRedirectNote(site, s(u"/"_qs)) + u'\n' + CrawlFinishedMessage());
        QCOMPARE(PageUrls(*m_store, id), QStringList());
        const QList<AnswerRecord> classic = LoadAnswers(*m_store, id, QString(), true);
        // The start page's 301 is the single record: under the classic rules robots.txt gets none.
        QCOMPARE(classic.size(), 1);
        QCOMPARE(classic[0].status, 301);
        QCOMPARE(classic[0].target, s(u"/"_qs));

        // The standard rules follow it to the https pages.
        m_settings.standardLinkRules = true;
        QCOMPARE(crawl(site), CrawlFinishedMessage());
        const QStringList pages = PageUrls(*m_store, id);
        // The same ten pages as in a crawl that begins at the https address. No exclusion is given
        // this time, but /print/p.html is not served and so is no page.
        QCOMPARE(pages.size(), 10);
        QCOMPARE(pages.first(), s(u"/"_qs));
        QCOMPARE(answerFor(id, site).target, s(u"/"_qs));
        // The https start page was found through the http one.
        QCOMPARE(answerFor(id, s(u"/"_qs)).foundOn, site);
    }

    void redirectsChainsLoopsAndOtherSites()
    {
        // Both sides of the limit of 10 redirects are tried, then a loop, a way off the Site and a
        // way back to a page already read.
        m_https->setResponse("/", HtmlPage(u"<a href=/c0>chain of 10</a><a href=/d0>chain of 11</a><a href=/l1>loop</a>"
                                       "<a href=/off>off-site</a><a href=/home>back home</a>"_qs));
        // /c0 to /c9 redirect and /c10 is a page, which makes exactly 10 hops.
        for (int i = 0; i < 10; ++i)
            m_https->setResponse("/c" + QByteArray::number(i), Redirect(302, "/c" + QByteArray::number(i + 1)));
        m_https->setResponse("/c10", HtmlPage(u"end"_qs));
        // /d0 to /d10 redirect, one more than may be followed, so /d11 must stay unasked although
        // a page waits there.
        for (int i = 0; i < 11; ++i)
            m_https->setResponse("/d" + QByteArray::number(i), Redirect(307, "/d" + QByteArray::number(i + 1)));
        m_https->setResponse("/d11", HtmlPage(u"never"_qs));
        m_https->setResponse("/l1", Redirect(301, "/l2"));
        m_https->setResponse("/l2", Redirect(301, "/l1"));
        m_https->setResponse("/off", Redirect(301, "https://elsewhere.example/"));
        m_https->setResponse("/home", Redirect(301, "/"));
        const QString site = s(u"/"_qs);
        const qint64 id = addSite(site);
        QCOMPARE(crawl(site), CrawlFinishedMessage());

        // The loop, the long chain and the way off the Site give no page, and /home gives no
        // second row for the start page.
        QCOMPARE(PageUrls(*m_store, id), QStringList({s("/"), s("/c10")}));
        QStringList requested;
        for (const SeenRequest &r : m_https->requests())
            requested << QString::fromLatin1(r.target);
        // All 11 redirecting addresses were asked for; it is the redirect in the last answer that
        // is not followed.
        for (int i = 0; i <= 10; ++i)
            QVERIFY(requested.contains(u"/d%1"_qs.arg(i)));
        QVERIFY(!requested.contains(u"/d11"_qs));
        // The second answer of the loop leads to an address already dealt with, and the chain ends
        // there.
        QCOMPARE(requested.count(u"/l1"_qs), 1);
        QCOMPARE(requested.count(u"/l2"_qs), 1);
        // The start page was read before /home sent the crawl to it, so it is not fetched again.
        QCOMPARE(requested.count(u"/"_qs), 1);
        QCOMPARE(answerFor(id, s("/off")).target, u"https://elsewhere.example/"_qs);
        // The record still tells where the redirect would have led.
        QCOMPARE(answerFor(id, s("/d10")).target, s("/d11"));
        QCOMPARE(answerFor(id, s("/c10")).foundOn, s("/c9"));
        // Redirects do not add to the depth: ten hops on, /c10 has the depth of the link to /c0.
        QCOMPARE(answerFor(id, s("/c10")).depth, 1);
        // Every hop is a row of its own.
        QCOMPARE(LoadAnswers(*m_store, id, QString(), true).size(), requested.size());
    }

    // A start page whose redirects within the Site go round, or past 10 hops, gives no
    // page, and the line before the closing message says why; 10 hops are followed.
    void startPageRedirectsThatLeadNowhereAreNamed_data()
    {
        QTest::addColumn<int>("hops");     // redirects from the start page on, each to the next
        QTest::addColumn<int>("backTo");   // the last one leads to this hop again (-1: to a page)
        QTest::addColumn<QString>("note"); // after the start page's address
        QTest::newRow("to itself") << 1 << 0 << u" не получена: перенаправления идут по кругу (снова на %1)."_qs;
        QTest::newRow("round two") << 2 << 0 << u" не получена: перенаправления идут по кругу (снова на %1)."_qs;
        QTest::newRow("round, back to the second") << 3 << 1
                                                    << u" не получена: перенаправления идут по кругу (снова на %1)."_qs;
        QTest::newRow("11 hops") << 11 << -1 << u" не получена: больше 10 перенаправлений (последнее на %1)."_qs;
        QTest::newRow("10 hops") << 10 << -1 << QString();
    }
    void startPageRedirectsThatLeadNowhereAreNamed()
    {
        QFETCH(int, hops);
        QFETCH(int, backTo);
        QFETCH(QString, note);
        // Hop 0 is the start page /go/ and the later ones are /go/r1, /go/r2 and so on.
        const auto hop = [](int i) { return i == 0 ? QByteArray("/go/") : "/go/r" + QByteArray::number(i); };
        // The last redirect either closes the circle or leads on to the page. With 3 hops and
        // backTo 1 the way is /go/, r1, r2 and r1 again.
        for (int i = 0; i < hops; ++i)
            m_https->setResponse(hop(i), Redirect(302, i + 1 == hops && backTo >= 0 ? hop(backTo) : hop(i + 1)));
        // Served in every case. When the redirects go round nothing leads to it, and after 11 hops
        // it must not be reached.
        m_https->setResponse(hop(hops), HtmlPage(u"the end"_qs));
        const QString site = s(u"/go/"_qs);
        const qint64 id = addSite(site);
        // The address the note has to name: the hop met again, or the target of the redirect that
        // was not followed.
        const QString last = s(QString::fromLatin1(backTo >= 0 ? hop(backTo) : hop(hops)));
        // An empty note means that the chain is short enough, and then the closing message stands
        // alone.
        QCOMPARE(crawl(site), note.isEmpty() ? CrawlFinishedMessage()
                                             : u"Стартовая страница "_qs + site + note.arg(last) + u'\n'
                                                   + CrawlFinishedMessage());
        // The page is stored under the address it was finally found at, not under that of the
        // start page.
        QCOMPARE(PageUrls(*m_store, id), note.isEmpty() ? QStringList{last} : QStringList());
    }

    void recordsEachKindOfFailure_data()
    {
        // A path that begins with a slash is answered by the server. "refused" and "untrusted"
        // have none and tell the test to take the server away.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("time-out") << "/slow" << "timeout";
        QTest::newRow("cut short") << "/reset" << "reset";
        QTest::newRow("too large") << "/big" << "too-large";
        QTest::newRow("not HTTP") << "/garbage" << "protocol";
        QTest::newRow("refused") << "refused" << "refused";
        QTest::newRow("certificate not trusted") << "untrusted" << "tls";
        QTest::newRow("server error") << "/error" << "500";
    }
    // The start page links to one address, whose request fails in the way the row names. The crawl
    // must still finish and leave exactly one failed record.
    void recordsEachKindOfFailure()
    {
        QFETCH(QString, path);
        QFETCH(QString, outcome);
        // A page of the Site whose request finds nothing listening any more, or the
        // Site's port taken by a server whose certificate nobody trusts: the Site's
        // server goes once the request is under way, and comes back untrusted.
        const bool serverGoes = path == u"refused" || path == u"untrusted";
        // Even when the server goes, the address keeps the Site's port, as otherwise the link
        // would be external and not be asked for.
        const QString target = serverGoes ? s(u'/' + path) : s(path);
        m_https->setResponse("/", HtmlPage(u"<a href=\""_qs + target + u"\">x</a>"_qs));
        FakeResponse slow = HtmlPage(u"late"_qs);
        // Longer than the one second that crawl() is given below as its timeout.
        slow.delayMs = 2500;
        m_https->setResponse("/slow", slow);
        FakeResponse reset;
        // Announces 100 bytes and sends 3, so the connection ends in the middle of the body.
        reset.raw = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100\r\n\r\nabc";
        m_https->setResponse("/reset", reset);
        // The body is over the 2000 bytes allowed below, while the start page stays well under
        // them.
        m_https->setResponse("/big", HtmlPage(QString(5000, u'b')));
        FakeResponse garbage;
        garbage.raw = "NOT HTTP AT ALL\r\n\r\n";
        m_https->setResponse("/garbage", garbage);
        FakeResponse error = HtmlPage(u"oops"_qs);
        error.status = 500;
        m_https->setResponse("/error", error);

        const QString site = s(u"/"_qs);
        const qint64 id = addSite(site);
        Recorder recorder;
        // Read in advance, because the callback destroys the server before it starts another on
        // the same port.
        const quint16 port = m_https->port();
        // Called inside the crawl with each status text. The one that names the target is the
        // moment to act: the start page has been read by then and its answer is stored as a good
        // one.
        recorder.onStatus = [&](const QString &text) {
            if (!serverGoes || !text.startsWith(u" Сканирование страницы: "_qs + target + u"..."_qs))
                return;
            // Destroying the server ends its connections too, so the request cannot go over the
            // one that fetched the start page.
            m_https.reset();
            if (path == u"untrusted")
                m_https = std::make_unique<FakeServer>(m_ca->untrustedIdentity(), port);
        };
        QCOMPARE(crawl(site, 1, 2000, &recorder), CrawlFinishedMessage());
        const QList<AnswerRecord> failed = LoadAnswers(*m_store, id, QString(), false);
        // The start page and robots.txt were answered well and are not in this list, so the one
        // record is the target's.
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0].url, target);
        QCOMPARE(AnswerOutcome(failed[0]), outcome);
        QCOMPARE(failed[0].foundOn, site);
        // The certificate problem must be told to the user, and once for one failed address.
        if (outcome == u"tls")
            QVERIFY(recorder.statuses.filter(u" Ошибка сертификата"_qs).size() == 1);
    }

    void startPageCertificateFailureIsNamed()
    {
        // A server of its own, because here the untrusted certificate is there from the first
        // connection on.
        FakeServer untrusted(m_ca->untrustedIdentity());
        const QString site = untrusted.url(u"/"_qs);
        const qint64 id = addSite(site);
        const QString message = crawl(site);
        // Just the beginning is compared; the text after it tells the cause and is free to vary.
        QVERIFY2(message.startsWith(u"Стартовая страница "_qs + site + u" не получена: ошибка сертификата"_qs),
                 qPrintable(message));
        QVERIFY(message.endsWith(u'\n' + CrawlFinishedMessage()));
        // robots.txt, asked for first, met the failure; a site whose robots.txt cannot
        // be read is not crawled at all.
        QCOMPARE(AnswerOutcome(answerFor(id, untrusted.url(u"/robots.txt"_qs))), u"tls"_qs);
        // The start page gets a record with the cause "robots", although it was never asked for.
        QCOMPARE(answerFor(id, site).failure, u"robots"_qs);
        // The client gave up during the TLS handshake, before it sent any request.
        QCOMPARE(untrusted.requests().size(), 0);
    }

    // The pages, their order, the record of answers and the exports do not depend on the
    // number of requests at once.
    // The outcome of one request at a time, read on the fetching thread, against that
    // of `connections` requests at once with their pages read on `readThreads` threads.
    void sameOutcomeWithOneOrManyConnections_data()
    {
        // Both numbers apply to the second crawl; the first one, with a single connection, is the
        // measure for it.
        QTest::addColumn<int>("connections");
        QTest::addColumn<int>("readThreads");
        QTest::newRow("8 connections") << 8 << 1;
        QTest::newRow("1 connection, 8 reading threads") << 1 << 8;
        QTest::newRow("4 connections, 8 reading threads") << 4 << 8;
        QTest::newRow("8 connections, 8 reading threads") << 8 << 8;
        QTest::newRow("16 connections, 8 reading threads") << 16 << 8;
    }
    void sameOutcomeWithOneOrManyConnections()
    {
        QFETCH(int, connections);
        QFETCH(int, readThreads);
        serveShuffledSite(*m_https);
        const QString site = s(u"/"_qs);
        const qint64 id = addSite(site);

        // `readThreads` still has its default at this point, and it is raised for the second
        // crawl.
        m_settings.connections = 1;
        QCOMPARE(crawl(site), CrawlFinishedMessage());
        // Taken now, because the second crawl replaces the rows of the first.
        const Outcome one = outcome(id, site);
        const QList<SeenRequest> oneRequests = m_https->requests();
        // Proves that the measure itself is what it claims to be: one request at a time.
        QCOMPARE(MostAtOnce(oneRequests), 1);

        // The same server is used again so that the addresses stay comparable; its list of
        // requests has to start empty.
        m_https->clearRequests();
        m_settings.connections = connections;
        m_settings.readThreads = readThreads;
        Recorder recorder;
        QCOMPARE(crawl(site, 10, CurlHttpClient::DefaultMaxBodyBytes, &recorder), CrawlFinishedMessage());
        const Outcome eight = outcome(id, site);
        const QList<SeenRequest> eightRequests = m_https->requests();
        const int most = MostAtOnce(eightRequests);
        qInfo("most requests under way at once with %d connections: %d", connections, most);
        // Without this the test could pass although nothing ran at the same time. With one
        // connection there is nothing to prove.
        if (connections > 1)
            QVERIFY2(most > 1, "the requests went one at a time");
        QVERIFY(most <= connections);

        // What the fixture is meant to give: 40 pages besides the start page and
        // /late.html and /c3, the redirect to a queued page not followed again.
        QCOMPARE(one.grid.size(), 43);
        // The 43 rows are the start page, 40 numbered pages, /late.html and /c3.
        QCOMPARE(one.grid.first().url, site);
        // The start page names /to-late before /p0.html, and the target of a redirect takes the
        // place of the link that led to it.
        QCOMPARE(one.grid.at(1).url, s(u"/late.html"_qs));
        QCOMPARE(one.grid.at(2).url, s(u"/c3"_qs));
        // The address that robots.txt disallows has a record but caused no request.
        QCOMPARE(one.answers.size(), oneRequests.size() + 1); // and the disallowed address
        QCOMPARE(one.answers.filter(s(u"/private/a.html robots "_qs)).size(), 1);
        QVERIFY(one.answers.filter(s(u"/gone.html 404"_qs)).size() == 1);
        // The two blanks stand round an empty target, as outcome() writes it.
        QVERIFY(one.answers.filter(s(u"/doc.bin 200  application/octet-stream 300"_qs)).size() == 1);
        QVERIFY(one.answers.filter(s(u"/to-p7 301 "_qs) + s(u"/p7.html"_qs)).size() == 1);
        // Counts the records of one address. The blank after the path keeps a longer address with
        // the same beginning from being counted.
        const auto requestsOf = [&](const QString &path) {
            return std::count_if(one.answers.cbegin(), one.answers.cend(),
                                 [&](const QString &a) { return a.startsWith(s(path) + u' '); });
        };
        // Two ways lead to each of these pages, a link and a redirect, yet each has one record.
        QCOMPARE(requestsOf(u"/p7.html"_qs), 1);
        QCOMPARE(requestsOf(u"/late.html"_qs), 1);

        QCOMPARE(eight.grid.size(), one.grid.size());
        // Compared row by row, so that a failure shows the first place where the order differs.
        for (qsizetype i = 0; i < one.grid.size(); ++i) {
            QCOMPARE(eight.grid[i].url, one.grid[i].url);
            QCOMPARE(eight.grid[i].internal, one.grid[i].internal);
            QCOMPARE(eight.grid[i].external, one.grid[i].external);
        }
        QCOMPARE(eight.answers, one.answers);
        QCOMPARE(eight.exports, one.exports);
        // Several connections must not lead to a page being fetched twice either.
        QCOMPARE(eightRequests.size(), oneRequests.size());

        // The status text tells the pace.
        QVERIFY(!recorder.statuses.filter(u" стр./с)"_qs).isEmpty());
    }

    // A queue longer than the part of it held in memory, the links of three pages
    // running into the part that waits in a file: every address is asked for once, in
    // the order of the links, and its answer names the page it was found on.
    void longQueueKeepsItsOrderAndFoundOnPages()
    {
        // Four more than the queue holds in memory, so the links of /a alone run over into the
        // file, and those of /b and /c come after them.
        const int wide = int(EntryQueue::kInMemory) + 4;
        QString a, b, c;
        for (int i = 0; i < wide; ++i)
            a += u"<a href=\"a%1\">x</a>"_qs.arg(i);
        for (int i = 0; i < 10; ++i) {
            b += u"<a href=\"b%1\">x</a>"_qs.arg(i);
            c += u"<a href=\"c%1\">x</a>"_qs.arg(i);
        }
        // No answer is set for the numbered addresses. That does no harm here: a 404 is recorded
        // with its place and the page it was found on just like a page.
        m_https->setResponse("/", HtmlPage(u"<a href=\"a\">a</a><a href=\"b\">b</a><a href=\"c\">c</a>"_qs));
        m_https->setResponse("/a", HtmlPage(a));
        m_https->setResponse("/b", HtmlPage(b));
        m_https->setResponse("/c", HtmlPage(c));
        const QString site = s(u"/"_qs);
        const qint64 id = addSite(site);
        // With several requests at once the answers may come out of turn, while the record must
        // still follow the queue.
        m_settings.connections = 4;
        QCOMPARE(crawl(site, 30), CrawlFinishedMessage());

        // Each line is the address, the page it was found on and the depth. "-" stands for the
        // start page, which was found nowhere.
        QStringList expected{site + u" - 0"_qs, s(u"/a"_qs) + u' ' + site + u" 1"_qs,
                             s(u"/b"_qs) + u' ' + site + u" 1"_qs, s(u"/c"_qs) + u' ' + site + u" 1"_qs};
        // Page by page: every link of /a, then those of /b, then those of /c, as the queue is
        // served first in, first out.
        for (int i = 0; i < wide; ++i)
            expected << s(u"/a%1"_qs.arg(i)) + u' ' + s(u"/a"_qs) + u" 2"_qs;
        for (const QString &page : {u"b"_qs, u"c"_qs})
            for (int i = 0; i < 10; ++i)
                expected << s(u"/%1%2"_qs.arg(page).arg(i)) + u' ' + s(u'/' + page) + u" 2"_qs;
        QStringList answers;
        // robots.txt is no entry of the queue and is left out of the comparison.
        for (const AnswerRecord &r : LoadAnswers(*m_store, id, QString(), true))
            if (!r.url.endsWith(u"/robots.txt"))
                answers << r.url + u' ' + (r.foundOn.isEmpty() ? u"-"_qs : r.foundOn) + u' ' + QString::number(r.depth);
        QCOMPARE(answers, expected);
        QCOMPARE(m_https->requests().size(), expected.size() + 1); // and robots.txt
    }

    // The limits against address traps cut the crawl at the same page whatever the
    // number of requests at once.
    void trapLimitsWithManyConnections_data()
    {
        // Zero switches a limit off, so every row tests one limit.
        QTest::addColumn<int>("maxPages");
        QTest::addColumn<int>("maxDepth");
        QTest::addColumn<int>("readThreads"); // of the crawl with many connections
        QTest::newRow("maxPages") << 13 << 0 << 1;
        // Four requests are the start page, /gone.html, /doc.bin and /to-late. The limit thus
        // falls between a redirect and its target, and /late.html must not be fetched.
        QTest::newRow("maxPages at a redirect") << 4 << 0 << 1;
        QTest::newRow("maxDepth") << 0 << 1 << 1;
        QTest::newRow("maxPages, 8 reading threads") << 13 << 0 << 8;
        QTest::newRow("maxPages at a redirect, 8 reading threads") << 4 << 0 << 8;
        QTest::newRow("maxDepth, 8 reading threads") << 0 << 1 << 8;
    }
    void trapLimitsWithManyConnections()
    {
        QFETCH(int, maxPages);
        QFETCH(int, maxDepth);
        QFETCH(int, readThreads);
        serveShuffledSite(*m_https);
        const QString site = s(u"/"_qs);
        const qint64 id = addSite(site);
        m_settings.maxPages = maxPages;
        m_settings.maxDepth = maxDepth;
        // The crawl with one connection comes first and shows where the limit cuts; the second has
        // to cut at the same place.
        m_settings.connections = 1;
        QCOMPARE(crawl(site), CrawlFinishedMessage());
        const Outcome one = outcome(id, site);
        m_settings.connections = 8;
        m_settings.readThreads = readThreads;
        QCOMPARE(crawl(site), CrawlFinishedMessage());
        const Outcome eight = outcome(id, site);
        // Failed answers and redirects count towards maxPages, not pages alone: with a limit of 4
        // there are 6 records. With maxDepth 1 the 23 pages are the start page, the 20 it links
        // to, /late.html and /c3.
        if (maxPages > 0)
            QCOMPARE(one.answers.size(), maxPages + 2); // robots.txt and the disallowed address besides
        else
            QCOMPARE(one.grid.size(), 23);
        QCOMPARE(eight.answers, one.answers);
        QCOMPARE(eight.exports, one.exports);
    }

    // Answers that wait behind a slow page hold the links of their pages until their
    // turn: new requests wait once these reach the limit, so that no more than the
    // limit and what the requests under way bring ever waits; the outcome is that of
    // one request at a time.
    void answersWaitingBehindASlowPageAreBounded_data()
    {
        QTest::addColumn<int>("readThreads"); // of the crawl with 4 connections
        QTest::newRow("read on the fetching thread") << 1;
        QTest::newRow("8 reading threads") << 8;
    }
    void answersWaitingBehindASlowPageAreBounded()
    {
        QFETCH(int, readThreads);
        const int pages = 30;
        // 100 addresses of more than 120 characters each, so that one page's list is large enough
        // to measure.
        QString common; // every page links to the same addresses: each page's list is long
        for (int i = 0; i < 100; ++i)
            common += u"<a href=\"/x/%1/%2\">x</a>"_qs.arg(QString(120, u'l')).arg(i);
        QString start = u"<a href=\"/slow\">slow</a>"_qs;
        for (int i = 0; i < pages; ++i)
            start += u"<a href=\"/p%1\">p</a>"_qs.arg(i);
        m_https->setResponse("/", HtmlPage(start));
        // The first link of the start page, answered after a second. The answers to the pages
        // behind it have to wait, since they are stored in the order of the links.
        m_https->setResponse("/slow", HtmlPage(u"slow"_qs, 1000));
        for (int i = 0; i < pages; ++i)
            m_https->setResponse("/p" + QByteArray::number(i), HtmlPage(common + u"<a href=\"/p%1/own\">o</a>"_qs.arg(i)));
        // Gives every leaf address a page without having to list them all.
        m_https->setDefault(HtmlPage(u"leaf"_qs));
        const QString site = s(u"/"_qs);
        const qint64 id = addSite(site);
        // What one page's links take while waiting, as the crawl keeps them.
        qint64 pageBytes = 0;
        // Each address counts with one byte for its separator. /p10 is taken because two digits
        // give the longest list; those of /p0 to /p9 are a byte shorter.
        for (const QString &address : ExtractStandardLinks((common + u"<a href=\"/p10/own\">o</a>"_qs).toUtf8(),
                                                           QUrl(s(u"/p10"_qs)), SiteKey(QUrl(site)), {})
                                          .follow)
            pageBytes += address.toUtf8().size() + 1;

        // Calls CrawlSiteStandard() directly, to hand it the window with the limit and the peak.
        // So it has to clear today's rows and begin the journal itself, which happens in one
        // transaction.
        const auto run = [&](int connections, StandardCrawlWindow &window) {
            m_settings.connections = connections;
            CurlHttpClient http(10);
            http.setCaFile(m_ca->caFile());
            Recorder ctx;
            // An optional, because the journal can be made only inside the transaction but is
            // needed after it.
            std::optional<CrawlJournal> journal;
            m_store->transaction([&] {
                m_store->deleteToday(Collection::Pages, id);
                DeleteTodayAnswers(*m_store, id);
                journal.emplace(CrawlJournal::begin(*m_store, id, true, {}, StandardStartAddress(site)));
            });
            return CrawlSiteStandard(*m_store, http, ctx, id, site, 0, m_settings, {}, *journal, nullptr, nullptr,
                                     &window);
        };
        StandardCrawlWindow one;
        QCOMPARE(run(1, one), CrawlFinishedMessage());
        const Outcome expected = outcome(id, site);
        // The start page, the slow one, the 30 pages, the 100 addresses they share and one address
        // of each page's own: 162 rows.
        QCOMPARE(expected.grid.size(), 1 + 1 + pages + 100 + pages);

        const int connections = 4;
        m_settings.readThreads = readThreads;
        StandardCrawlWindow bounded;
        // Room for four pages' links, far fewer than the 30 pages that can pile up behind the slow
        // one.
        bounded.limitBytes = 4 * pageBytes;
        QCOMPARE(run(connections, bounded), CrawlFinishedMessage());
        qInfo("one page waits with %lld bytes; at most %lld bytes waited (limit %lld)", pageBytes, bounded.peakBytes,
              bounded.limitBytes);
        // Makes sure that the case arose: at least two pages' links were waiting at some moment.
        QVERIFY(bounded.peakBytes >= 2 * pageBytes); // answers did wait behind the slow page
        // The slow page holds one of the 4 connections. When the limit is reached the other 3 may
        // each still bring a page, so at most 4 + 3 pages' links wait.
        QVERIFY2(bounded.peakBytes <= bounded.limitBytes + (connections - 1) * pageBytes, "over the limit");
        const Outcome got = outcome(id, site);
        QCOMPARE(got.answers, expected.answers);
        QCOMPARE(got.exports, expected.exports);
    }

    // A server that ends its connections after a few requests, leaving the requests
    // that came on them unanswered: such a request is sent again, and the outcome is
    // the one of a server that never does, whatever the number of connections.
    void requestsLeftUnansweredByAClosingServerAreSentAgain_data()
    {
        QTest::addColumn<int>("connections");
        QTest::addColumn<int>("perConnection");
        QTest::newRow("1 connection, 3 requests each") << 1 << 3;
        QTest::newRow("4 connections, 3 requests each") << 4 << 3;
        QTest::newRow("16 connections, 3 requests each") << 16 << 3;
        QTest::newRow("4 connections, 1 request each") << 4 << 1;
    }
    void requestsLeftUnansweredByAClosingServerAreSentAgain()
    {
        QFETCH(int, connections);
        QFETCH(int, perConnection);
        serveShuffledSite(*m_https);
        const QString site = s(u"/"_qs);
        const qint64 id = addSite(site);
        // The same number of connections for both crawls, so the server's habit is the only
        // difference between them.
        m_settings.connections = connections;
        QCOMPARE(crawl(site), CrawlFinishedMessage());
        // The outcome with a server that keeps its connections open, taken before the limit is set
        // below.
        const Outcome expected = outcome(id, site);

        m_https->setRequestsPerConnection(perConnection);
        m_https->clearRequests();
        QCOMPARE(crawl(site), CrawlFinishedMessage());
        const Outcome got = outcome(id, site);
        // Shows that the server did end connections and the client had to open new ones.
        QVERIFY(m_https->connectionCount() > 2);
        // A request that was sent again must not leave a second record or a failure.
        QCOMPARE(got.answers, expected.answers);
        QCOMPARE(got.exports, expected.exports);
    }

    // robots.txt is asked for as the pages are: over a connection that offers the
    // server the same protocols (HTTP/2 among them), so that a server of HTTP/2 alone
    // does not close the whole site by failing it.
    void robotsTxtGoesAsThePagesGo_data()
    {
        QTest::addColumn<int>("connections");
        QTest::newRow("1 connection") << 1;
        QTest::newRow("4 connections") << 4;
    }
    void robotsTxtGoesAsThePagesGo()
    {
        QFETCH(int, connections);
        m_https->setResponse("/", HtmlPage(u"<a href=\"/a.html\">a</a>"_qs));
        m_https->setResponse("/a.html", HtmlPage(u"a"_qs));
        const QString site = s(u"/"_qs);
        const qint64 id = addSite(site);
        m_settings.connections = connections;
        QCOMPARE(crawl(site), CrawlFinishedMessage());
        QCOMPARE(PageUrls(*m_store, id), QStringList({site, s(u"/a.html"_qs)}));
        // Holds, for each path, the protocols the client offered when it connected. The map is
        // sorted by path, which is why the expected keys stand in that order.
        QMap<QByteArray, QByteArray> offered;
        for (const SeenRequest &r : m_https->requests())
            offered.insert(r.path, r.offered);
        QCOMPARE(offered.keys(), QList<QByteArray>({"/", "/a.html", "/robots.txt"}));
        // Checked as one name in the list, so that a longer name containing "h2" does not count.
        QVERIFY2(offered.value("/").split(',').contains("h2"), offered.value("/").constData());
        // Compared with what was offered for the start page, which was just seen to include
        // HTTP/2.
        QCOMPARE(offered.value("/robots.txt"), offered.value("/"));
        QCOMPARE(offered.value("/a.html"), offered.value("/"));
    }

    // A stop while several requests are under way abandons them all at once.
    void stopDuringParallelRequests_data()
    {
        QTest::addColumn<int>("readThreads");
        QTest::newRow("read on the fetching thread") << 1;
        QTest::newRow("8 reading threads") << 8;
    }
    void stopDuringParallelRequests()
    {
        QFETCH(int, readThreads);
        m_settings.readThreads = readThreads;
        QString start;
        for (int i = 0; i < 20; ++i)
            start += u"<a href=/s%1.html>s</a>"_qs.arg(i);
        m_https->setResponse("/", HtmlPage(start));
        FakeResponse silent = HtmlPage(u"too late"_qs);
        // Ten minutes: for the length of the test no answer comes, and the crawl can end only by
        // the stop.
        silent.delayMs = 600000;
        for (int i = 0; i < 20; ++i)
            m_https->setResponse("/s" + QByteArray::number(i) + ".html", silent);
        const QString site = s(u"/"_qs);
        const qint64 id = addSite(site);
        m_settings.connections = 8;

        // The longest timeout there is, so that a timeout cannot end the requests in place of the
        // stop.
        CurlHttpClient http(kMaxHttpTimeoutSeconds);
        http.setCaFile(m_ca->caFile());
        Recorder ctx;
        // Lets the stopping thread leave its loop if the crawl ends early; otherwise join() would
        // wait for requests that no longer come.
        std::atomic_bool done{false};
        QElapsedTimer sinceStop;
        // The stop has to come from another thread, as CrawlSite() does not return while its
        // requests are under way.
        std::thread stopper([&] {
            while (!done && m_https->requests().size() < 10) // robots.txt, the start page and 8 more
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // A little time for requests beyond the 8 allowed to arrive, if any were sent; the
            // count below would show them.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            sinceStop.start();
            ctx.requestStop();
        });
        const QString message = CrawlSite(*m_store, http, ctx, site, m_settings, {});
        // -1 means that the crawl ended before any stop was asked for, which the test treats as a
        // failure.
        const qint64 tookMs = sinceStop.isValid() ? sinceStop.elapsed() : -1;
        // Set before join(), or the thread might never leave its waiting loop.
        done = true;
        stopper.join();
        QCOMPARE(message, CrawlFinishedMessage());
        qInfo("crawl ended %lld ms after the stop", tookMs);
        QVERIFY(tookMs >= 0);
        QVERIFY2(tookMs < 5000, "the requests under way were waited for");
        // No request followed the stop either.
        QCOMPARE(m_https->requests().size(), 10);
        QCOMPARE(PageUrls(*m_store, id), QStringList{site});
        // An abandoned request leaves no record, not even one of a failure.
        QCOMPARE(LoadAnswers(*m_store, id, QString(), true).size(), 2); // robots.txt and the start page
    }

    // A page's Last-Modified becomes its lastmod in the XML sitemap under the standard
    // rules; the classic rules keep the export day for every page, as always.
    void lastModifiedGivesTheSitemapsLastmod_data()
    {
        QTest::addColumn<bool>("standard");
        QTest::newRow("standard rules") << true;
        QTest::newRow("classic rules") << false;
    }
    void lastModifiedGivesTheSitemapsLastmod()
    {
        QFETCH(bool, standard);
        // An http Site, because just there can the setting switch between the two rule sets.
        FakeServer &p = *m_plain;
        FakeResponse home = HtmlPage(u"<a href=\"a.html\">a</a><a href=\"b.html\">b</a>"_qs);
        home.headers.append(qMakePair(QByteArray("Last-Modified"), QByteArray("Tue, 05 Mar 2024 23:30:00 GMT")));
        p.setResponse("/", home);
        FakeResponse a = HtmlPage(u"a"_qs);
        // A header that is no date must be passed over without harm: /a.html then gets the export
        // day, like /b.html, which has no header.
        a.headers.append(qMakePair(QByteArray("Last-Modified"), QByteArray("not a date")));
        p.setResponse("/a.html", a);
        p.setResponse("/b.html", HtmlPage(u"b"_qs));
        const QString site = p.url(u"/"_qs);
        const qint64 id = addSite(site);
        m_settings.standardLinkRules = standard;
        QCOMPARE(crawl(site), CrawlFinishedMessage());
        QCOMPARE(PageUrls(*m_store, id), QStringList({site, p.url("/a.html"), p.url("/b.html")}));
        // Stored in UTC as the server gave it, so half past eleven at night stays on 5 March in
        // any time zone.
        QCOMPARE(answerFor(id, site).lastModified, standard ? u"2024-03-05T23:30:00Z"_qs : QString());

        const QString today = QDate::currentDate().toString(u"dd.MM.yyyy"_qs);
        const QHash<QString, QDate> days = LastModifiedDays(*m_store, id, today);
        // The start page alone has a usable date, and the classic rules keep none.
        QCOMPARE(days.size(), standard ? 1 : 0);
        const QString path = m_dir.filePath(u"map.xml"_qs);
        // Differs from both the crawl day and the header's day, so each date in the file shows
        // where it came from.
        const QDate exportDay(2026, 1, 2);
        QVERIFY(WriteXmlSitemap(path, site, PageUrls(*m_store, id), exportDay, days).ok);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray xml = file.readAll();
        // Under the standard rules one page has its own date and two have the export day; under
        // the classic rules all three have the export day.
        QCOMPARE(xml.count("<lastmod>2024-03-05</lastmod>"), standard ? 1 : 0);
        QCOMPARE(xml.count("<lastmod>2026-01-02</lastmod>"), standard ? 2 : 3);
        // The date stands before the first mention of a.html, so it belongs to the start page's
        // entry. Under the classic rules it is not found, and -1 passes the comparison.
        QVERIFY(xml.indexOf("2024-03-05") < xml.indexOf("a.html"));
    }

    // A service on another port of the Site's host is another site: a link or a
    // redirect to it is external and nothing is asked of it.
    void anotherPortOfTheHostIsNotCrawled()
    {
        // The same identity and the same host as the Site's server, so nothing but the port sets
        // the two apart.
        FakeServer other(m_ca->serverIdentity());
        // Would answer anything and offer a further link, so a crawl that strayed here would be
        // seen in its list of requests.
        other.setDefault(HtmlPage(u"<a href=\"/more.html\">more</a>"_qs));
        m_https->setResponse("/", HtmlPage(u"<a href=\""_qs + other.url(u"/sitemap.html"_qs) + u"\">s</a>"
                                           "<a href=\"/moved\">m</a><a href=\"/own.html\">o</a>"_qs));
        m_https->setResponse("/moved", Redirect(301, other.url(u"/target.html"_qs).toUtf8()));
        m_https->setResponse("/own.html", HtmlPage(u"own"_qs));
        const QString site = s(u"/"_qs);
        const qint64 id = addSite(site);
        QCOMPARE(crawl(site), CrawlFinishedMessage());
        QCOMPARE(other.requests().size(), 0);
        QStringList grid;
        for (const PageGridRow &row : GridRows(*m_store, id))
            grid << u"%1 %2 %3"_qs.arg(row.url).arg(row.internal).arg(row.external);
        // The start page has two internal links, /moved and /own.html, and one external. /moved is
        // a redirect and gets no row.
        QCOMPARE(grid, QStringList({site + u" 2 1"_qs, s(u"/own.html"_qs) + u" 0 0"_qs}));
        // The target is recorded although it was not asked for.
        QCOMPARE(answerFor(id, s(u"/moved"_qs)).target, other.url(u"/target.html"_qs));
    }

    // An http Site whose start page sends it to https on another port of its host goes
    // on there, and a crawl of it that was stopped goes on there too.
    void siteMovedToHttpsGoesOnThereWhenTakenUp()
    {
        serveLinkForms();
        m_plain->setResponse("/", Redirect(301, s(u"/"_qs).toUtf8()));
        const QString site = m_plain->url(u"/"_qs);
        const qint64 id = addSite(site);
        // The Site begins as http, so the standard rules have to be switched on for its redirect
        // to be followed.
        m_settings.standardLinkRules = true;
        m_settings.connections = 1;
        // Each run gets a client of its own, as after a restart: what carries over from a stopped
        // crawl is what the store holds.
        const auto run = [&](RunContext &ctx, CrawlStart start) {
            CurlHttpClient http(10);
            http.setCaFile(m_ca->caFile());
            return CrawlSite(*m_store, http, ctx, site, m_settings, {u"print/"_qs}, start);
        };
        Recorder whole;
        QCOMPARE(run(whole, CrawlStart::New), CrawlFinishedMessage());
        // The whole crawl comes first and is the measure for the one that is stopped and taken up.
        const Outcome expected = outcome(id, site);
        QCOMPARE(expected.grid.size(), 10);
        StopAfterPages stop(4);
        // A stopped crawl returns the same message as a finished one. HasUnfinishedCrawl() is what
        // tells them apart.
        QCOMPARE(run(stop, CrawlStart::New), CrawlFinishedMessage());
        QVERIFY(HasUnfinishedCrawl(*m_store, site));
        // Makes sure that the stop came before the end and left something to resume.
        QVERIFY(GridRows(*m_store, id).size() < expected.grid.size());
        Recorder rest;
        QCOMPARE(run(rest, CrawlStart::Resume), CrawlFinishedMessage());
        const Outcome resumed = outcome(id, site);
        QCOMPARE(resumed.answers, expected.answers);
        QCOMPARE(resumed.exports, expected.exports);
    }

    // Addresses that a pages row would cut to the same 255 characters give one row; the
    // record of answers keeps every address whole.
    void addressesCutAlikeGiveOneRow_data()
    {
        QTest::addColumn<int>("form");
        QTest::newRow("alike past the cut") << 0;
        QTest::newRow("one as long as the cut") << 1;
        QTest::newRow("the longer first") << 2;
    }
    void addressesCutAlikeGiveOneRow()
    {
        QFETCH(int, form);
        // 281 characters in the path alone, so the addresses differ only beyond the 255 that a row
        // keeps.
        const QString stem = u'/' + QString(280, u'a');
        // The slash and these letters fill the address up to 255. An origin of 23 characters
        // leaves 231 letters, and 23 + 1 + 231 = 255.
        const QString exact = u'/' + QString(254 - s(QString()).size(), u'b'); // a whole address of 255
        const QStringList paths = form == 0   ? QStringList{stem + u"/1"_qs, stem + u"/2"_qs, stem + u"/3"_qs}
                                  : form == 1 ? QStringList{exact, exact + u"/more"_qs}
                                              : QStringList{exact + u"/more"_qs, exact};
        QCOMPARE(s(exact).size(), 255);
        QString links;
        for (const QString &path : std::as_const(paths))
            links += u"<a href=\""_qs + path + u"\">x</a>"_qs;
        m_https->setResponse("/", HtmlPage(links));
        m_https->setDefault(HtmlPage(u"a page"_qs));
        const QString site = s(u"/"_qs);
        const qint64 id = addSite(site);
        QCOMPARE(crawl(site), CrawlFinishedMessage());
        // The first address cut to 255 characters. By the way the paths are built the others give
        // the same text.
        const QString cut = s(paths.first()).left(255);
        // One row for the start page and one for all the addresses that are alike after the cut.
        QCOMPARE(PageUrls(*m_store, id), QStringList({site, cut}));
        // Every address was fetched and has its own record, even those that gave no row.
        for (const QString &path : std::as_const(paths))
            QCOMPARE(answerFor(id, s(path)).status, 200);
        QCOMPARE(answerFor(id, s(paths.last())).foundOn, site);
    }

    // A Last-Modified later than the day of the crawl is wrong: the record keeps none.
    void futureLastModifiedIsNotKept_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("kept");
        // Two days ahead is a later day in every time zone, and a day back is an earlier one in
        // none but a harmless way: it is not in the future anywhere.
        const QDateTime inTwoDays = QDateTime::currentDateTimeUtc().addDays(2);
        const QDateTime yesterday = QDateTime::currentDateTimeUtc().addDays(-1);
        // The C locale gives the English names of days and months that HTTP uses, whatever
        // language the system has.
        const auto header = [](const QDateTime &when) {
            return QLocale::c().toString(when, u"ddd, dd MMM yyyy hh:mm:ss 'GMT'"_qs).toLatin1();
        };
        QTest::newRow("the end of time") << QByteArray("Fri, 31 Dec 9999 23:59:59 GMT") << QString();
        QTest::newRow("in two days") << header(inTwoDays) << QString();
        // The header has no fractions of a second, and neither has the expected text.
        QTest::newRow("yesterday") << header(yesterday) << yesterday.toString(u"yyyy-MM-ddThh:mm:ssZ"_qs);
    }
    void futureLastModifiedIsNotKept()
    {
        QFETCH(QByteArray, header);
        QFETCH(QString, kept);
        FakeResponse home = HtmlPage(u"home"_qs);
        home.headers.append(qMakePair(QByteArray("Last-Modified"), header));
        m_https->setResponse("/", home);
        const QString site = s(u"/"_qs);
        const qint64 id = addSite(site);
        QCOMPARE(crawl(site), CrawlFinishedMessage());
        QCOMPARE(answerFor(id, site).lastModified, kept);
        const QString today = QDate::currentDate().toString(u"dd.MM.yyyy"_qs);
        // A date that was not kept gives no day for the sitemap either.
        QCOMPARE(LastModifiedDays(*m_store, id, today).size(), kept.isEmpty() ? 0 : 1);
    }

    // The days read for a sitemap leave out a stored lastmod later than the day of the
    // crawl that stored it (a file written before such dates were left out).
    void storedLastmodAfterTheCrawlDayIsIgnored_data()
    {
        QTest::addColumn<QString>("lastmod");
        QTest::addColumn<QDate>("day"); // invalid: none
        // 23:30 on the crawl day is still that day: days are compared, not times.
        QTest::newRow("the crawl day") << u"2024-03-05T23:30:00Z"_qs << QDate(2024, 3, 5);
        QTest::newRow("before it") << u"2023-11-30T08:00:00Z"_qs << QDate(2023, 11, 30);
        // The first second of the next day is already too late.
        QTest::newRow("the day after") << u"2024-03-06T00:00:00Z"_qs << QDate();
        QTest::newRow("the end of time") << u"9999-12-31T23:59:59Z"_qs << QDate();
    }
    void storedLastmodAfterTheCrawlDayIsIgnored()
    {
        QFETCH(QString, lastmod);
        QFETCH(QDate, day);
        const QString site = s(u"/"_qs);
        const qint64 id = addSite(site);
        // Written straight into the table, because a crawl would not store a date that lies in its
        // future.
        AnswerRecord record;
        record.url = site;
        record.status = 200;
        record.contentType = u"text/html"_qs;
        record.lastModified = lastmod;
        AnswerWriter(*m_store, id).insert(record);
        // Moves the record to a crawl on 5 March 2024, so the rows of the table do not depend on
        // the day the test runs.
        m_store->exec(u"UPDATE answers SET dates = '2024-03-05' WHERE web = ?"_qs, {id});
        const QHash<QString, QDate> days = LastModifiedDays(*m_store, id, u"05.03.2024"_qs);
        // For an address that is not in the hash, value() gives a default QDate, which equals the
        // invalid day of the table.
        QCOMPARE(days.value(site), day);
        QCOMPARE(days.size(), day.isValid() ? 1 : 0);
    }

    // A crawl stopped again and again and taken up each time ends as the crawl that
    // was never stopped, under the exclusions it began with; only the requests under
    // way at a stop are sent again.
    void stoppedCrawlGoesOnWhereItStopped_data()
    {
        QTest::addColumn<bool>("https");
        QTest::addColumn<int>("connections");
        // The numbers rise over the whole crawl. {1, 3, 8} means stops after 1, then 2 more, then
        // 5 more page statuses.
        QTest::addColumn<QList<int>>("stops"); // page statuses in all before each stop
        QTest::newRow("classic rules") << false << 1 << QList<int>{1, 3, 8, 15, 20};
        QTest::newRow("standard rules, one connection") << true << 1 << QList<int>{1, 3, 8, 15, 27};
        QTest::newRow("standard rules, eight connections") << true << 8 << QList<int>{10, 20, 30, 40, 50};
    }
    void stoppedCrawlGoesOnWhereItStopped()
    {
        QFETCH(bool, https);
        QFETCH(int, connections);
        QFETCH(QList<int>, stops);
        // The scheme decides on the rules here: with the default settings the https Site gets the
        // standard ones and the http Site the classic ones.
        FakeServer &server = https ? *m_https : *m_plain;
        if (https)
            serveShuffledSite(server);
        else
            serveClassicSite(server);
        const QString site = server.url(u"/"_qs);
        const qint64 id = addSite(site);
        m_settings.connections = connections;
        // Keeps out /p3.html and /p30 to /p39, so a crawl that forgot its exclusions after a stop
        // would show extra pages.
        const QStringList exclusions{u"p3"_qs};
        // A new client for each run, so nothing but the store connects one run to the next.
        const auto run = [&](RunContext &ctx, CrawlStart start, const QStringList &given) {
            CurlHttpClient http(10);
            http.setCaFile(m_ca->caFile());
            return CrawlSite(*m_store, http, ctx, site, m_settings, given, start);
        };
        // robots.txt and the page estimate are left out, because a run may ask for them anew each
        // time it is taken up.
        const auto pageRequests = [&] {
            return std::count_if(server.requests().cbegin(), server.requests().cend(), [](const SeenRequest &r) {
                return r.path != "/robots.txt" && r.path != "/yandsearch";
            });
        };

        Recorder whole;
        QCOMPARE(run(whole, CrawlStart::New, exclusions), CrawlFinishedMessage());
        const Outcome expected = outcome(id, site);
        // These checks make sure that the site still gives enough pages, a missing address and no
        // excluded page once "p3" is out.
        QVERIFY(expected.grid.size() > 20);
        QVERIFY(!expected.answers.filter(u"/p13.html"_qs).isEmpty());
        QVERIFY(!expected.answers.filter(u" 404 "_qs).isEmpty());
        QVERIFY(expected.answers.filter(u"/p3"_qs).isEmpty());
        const qsizetype expectedRequests = pageRequests();
        QVERIFY(!HasUnfinishedCrawl(*m_store, site));
        Recorder none;
        // With nothing left unfinished, Resume says so and leaves the results alone; it does not
        // begin a new crawl.
        QCOMPARE(run(none, CrawlStart::Resume, {}), NothingToResumeMessage(site));
        QCOMPARE(outcome(id, site).answers, expected.answers);
        server.clearRequests();

        qsizetype rows = 0;
        for (qsizetype i = 0; i < stops.size(); ++i) {
            // Each run counts its statuses from zero, so it is given the difference from the stop
            // before.
            StopAfterPages ctx(stops[i] - (i > 0 ? stops[i - 1] : 0));
            // Taken up again, the crawl keeps the exclusions it began with.
            QCOMPARE(run(ctx, i == 0 ? CrawlStart::New : CrawlStart::Resume, i == 0 ? exclusions : QStringList()),
                     CrawlFinishedMessage());
            // Holds after every stop: the crawl can be taken up again.
            QVERIFY(HasUnfinishedCrawl(*m_store, site));
            const qsizetype now = GridRows(*m_store, id).size();
            // The rows never become fewer from one stop to the next, and there are no more of them
            // than page statuses shown so far.
            QVERIFY(now >= rows && now <= stops[i]);
            rows = now;
        }
        qInfo("rows before the last stop: %lld", qint64(rows));
        // At least one page came before the last stop, so the final run did go on with a begun
        // crawl.
        QVERIFY(rows > 0);
        Recorder last;
        // The last run has no stop and is given no exclusions. It has to finish with those the
        // first run was started with.
        QCOMPARE(run(last, CrawlStart::Resume, {}), CrawlFinishedMessage());
        QVERIFY(!HasUnfinishedCrawl(*m_store, site));
        const Outcome resumed = outcome(id, site);
        QCOMPARE(resumed.answers, expected.answers);
        QCOMPARE(resumed.exports, expected.exports); // the page grid's rows among them, as CSV
        const qsizetype requests = pageRequests();
        qInfo("requests: %lld uninterrupted, %lld stopped five times", qint64(expectedRequests), qint64(requests));
        // Equality is possible too, if no request was under way at any stop.
        QVERIFY(requests >= expectedRequests);
        // Sent again at most: at each stop, the requests of the addresses taken up and
        // not dealt with (one at a time: the address under way), each with the redirects
        // followed from it (the longest chain here is 3 requests).
        const qsizetype takenUp = (connections == 1 ? 1 : 4 * connections) * 3;
        // With one connection up to 3 requests may be repeated at each stop, 15 over the five
        // stops. With eight connections it is 4 * 8 * 3 = 96 at each stop and 480 in all.
        QVERIFY(requests <= expectedRequests + stops.size() * takenUp);

        // Deleting today's pages ends an unfinished crawl: nothing is left to go on with.
        StopAfterPages stop(2);
        // The last crawl was finished, so a new one is begun and stopped after 2 page statuses to
        // have something to delete.
        QCOMPARE(run(stop, CrawlStart::New, exclusions), CrawlFinishedMessage());
        QVERIFY(HasUnfinishedCrawl(*m_store, site));
        m_store->deleteCollection(Collection::Pages, id, m_store->today());
        QVERIFY(!HasUnfinishedCrawl(*m_store, site));
        QCOMPARE(QSqlQuery(u"SELECT count(*) FROM crawl_queue"_qs, m_store->db()).next(), true);
        // The rows of both tables are added up, so that a 0 means both are empty.
        QSqlQuery left(u"SELECT (SELECT count(*) FROM crawl_queue) + (SELECT count(*) FROM crawl_redirects)"_qs,
                       m_store->db());
        QVERIFY(left.next());
        QCOMPARE(left.value(0).toInt(), 0);
    }

    void classicCrawlRecordsItsAnswersToo()
    {
        FakeServer &p = *m_plain;
        // /gone.html is not served and answers 404.
        p.setResponse("/", HtmlPage(u"<a href=\"a.html\">a</a><a href=\"gone.html\">g</a>"_qs));
        p.setResponse("/a.html", HtmlPage(u"<a href=\"b.html\">b</a>"_qs));
        p.setResponse("/b.html", HtmlPage(u"b"_qs));
        const QString site = p.url(u"/"_qs);
        const qint64 id = addSite(site);
        QCOMPARE(crawl(site), CrawlFinishedMessage());
        QCOMPARE(PageUrls(*m_store, id), QStringList({site, p.url("/a.html"), p.url("/b.html")}));
        const QList<AnswerRecord> all = LoadAnswers(*m_store, id, QString(), true);
        // The start page, the two pages and the 404. robots.txt is not in the record of a classic
        // crawl.
        QCOMPARE(all.size(), 4);
        const AnswerRecord gone = answerFor(id, p.url("/gone.html"));
        QCOMPARE(gone.status, 404);
        QCOMPARE(gone.foundOn, site);
        // The start page has depth 0, /a.html 1 and /b.html, found on it, 2.
        QCOMPARE(answerFor(id, p.url("/b.html")).depth, 2);
        QCOMPARE(answerFor(id, p.url("/b.html")).foundOn, p.url("/a.html"));
        // Deleting the Site deletes its record.
        m_store->deleteSite(site);
        QCOMPARE(LoadAnswers(*m_store, id, QString(), true).size(), 0);
    }
};

// No window is opened, so the tests run without a display.
QTEST_GUILESS_MAIN(TestStandardCrawl)
#include "tst_standardcrawl.moc"
