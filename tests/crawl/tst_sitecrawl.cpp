// The site crawl and the Yandex page estimate against the fake server on 127.0.0.1.

#include "crawl/sitecrawler.h"

#include "crawl/crawlqueue.h"
#include "crawl/estimate.h"
#include "crawl/linkextraction.h"

#include "common/cp1251.h"
#include "common/curlhttpclient.h"
#include "common/runcontext.h"
#include "common/settings.h"
#include "store/database.h"
#include "store/store.h"
#include "support/fakeserver.h"
#include "support/testdatabase.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <climits>
#include <thread>

using namespace quorin;
using namespace quorin::test;

namespace {

// One row of the pages table as the tests compare it. link0 is the count of internal links and
// link1 that of external ones, in the order in which the reference crawl further down fills them
// from LinkCounts.
struct Row {
    QString url;
    int link0 = 0;
    int link1 = 0;
    bool operator==(const Row &o) const { return url == o.url && link0 == o.link0 && link1 == o.link1; }
};
// QCOMPARE finds this overload through the type of its argument and prints both sides with it when
// they differ. The returned text is allocated, and Qt Test frees it.
char *toString(const Row &r)
{
    return QTest::toString(u"(%1, %2, %3)"_qs.arg(r.url).arg(r.link0).arg(r.link1));
}

// Reads the rows of one site whatever their date, so rows of earlier days show up as well. The
// order by id lets a comparison check the order in which pages were stored, not just which ones
// were.
QList<Row> PageRows(const Store &store, qint64 siteId)
{
    QList<Row> rows;
    QSqlQuery q = store.exec(u"SELECT url, link0, link1 FROM pages WHERE web = ? ORDER BY id"_qs, {siteId});
    while (q.next())
        rows.append(Row{q.value(0).toString(), q.value(1).toInt(), q.value(2).toInt()});
    return rows;
}

FakeResponse Status(int status, const QByteArray &body = "gone")
{
    FakeResponse r;
    r.status = status;
    r.body = body;
    return r;
}

// Records what the crawl tells its watcher; may request a stop when a given status
// text arrives.
class Recorder : public RunContext
{
public:
    // A prefix, not a whole text: page statuses end in changing figures such as "(2/5)". While it
    // is empty, no stop is requested.
    QString stopAtStatus;
    QStringList statuses;
    QList<Progress> progresses;
    QList<QPair<int, QString>> rows;
    // When set, every report of stored rows is checked against the database: the
    // watcher must hear only of rows that it can read.
    const Store *store = nullptr;
    qint64 siteId = 0;
    // Gets one entry for each call of rowsStored(), but only while store is set. Entry i then
    // belongs to rows[i], which the tests rely on when they index both.
    QList<int> rowsInDatabase;

    void status(const QString &text) override
    {
        // The text is recorded before the stop is requested, so the status that triggered the stop
        // can still be found in the list. The request comes from inside the crawl's own call,
        // while the page is under way.
        statuses << text;
        if (!stopAtStatus.isEmpty() && text.startsWith(stopAtStatus))
            requestStop();
    }
    void progress(const Progress &p) override { progresses << p; }
    void rowsStored(int count, const QString &gridTitle) override
    {
        rows.append({count, gridTitle});
        if (store) {
            // Counts the rows dated today by the local clock. Rows of earlier days, which a crawl
            // leaves in place, do not enter the comparison with the reported number.
            QSqlQuery q = store->exec(u"SELECT count(*) FROM pages WHERE web = ? AND dates = date('now', 'localtime')"_qs,
                                      {siteId});
            q.next();
            rowsInDatabase << q.value(0).toInt();
        }
    }
};

// Counts disconnects and passes every request on.
class CountingClient : public HttpClient
{
public:
    // The inner client is borrowed and has to outlive the wrapper. Tests build both on the stack
    // with the inner one first, which gives that order.
    explicit CountingClient(HttpClient &inner) : m_inner(inner) {}
    HttpResult get(const QString &url) override { return m_inner.get(url); }
    void disconnect() override
    {
        ++disconnects;
        m_inner.disconnect();
    }
    int disconnects = 0;

private:
    HttpClient &m_inner;
};

// Passes requests on, forwarding the inner client's waits to its own wait hook; while
// the answer for `watched` is awaited, it reads the pages rows of the site once
// `afterMs` have passed.
class WatchingClient : public HttpClient
{
public:
    WatchingClient(HttpClient &inner, const Store &store, qint64 siteId)
        : m_inner(inner), m_store(store), m_siteId(siteId)
    {
        // The hook runs while the inner client waits for an answer, that is, in the middle of
        // get(). It first passes the wait on, then takes its one look at the table; once seen
        // holds rows, later waits leave it alone.
        m_inner.setWaitHook([this] {
            waiting();
            if (m_current == watched && m_clock.elapsed() >= afterMs && seen.isEmpty())
                seen = PageRows(m_store, m_siteId);
        });
    }
    // The hook holds a pointer to this object, and the inner client lives longer. Left in place,
    // it would be called on a destroyed wrapper at the next request.
    ~WatchingClient() override { m_inner.setWaitHook({}); }
    HttpResult get(const QString &url) override
    {
        // m_current is set only for the length of the request, and the clock starts with it. A
        // wait outside a request, or for another address, therefore cannot match watched.
        m_current = url;
        m_clock.start();
        HttpResult r = m_inner.get(url);
        m_current.clear();
        return r;
    }
    void disconnect() override { m_inner.disconnect(); }

    // A full address as the crawl passes it to get(). Set this and afterMs before the crawl
    // starts.
    QString watched;
    qint64 afterMs = 0;
    QList<Row> seen;

private:
    HttpClient &m_inner;
    const Store &m_store;
    qint64 m_siteId;
    QString m_current;
    QElapsedTimer m_clock;
};

QByteArray Target(const QString &path)
{
    // Gives the path as it appears in the request line: UTF-8 bytes in percent form, with slashes
    // kept so that "long/…" remains two segments.
    return "/" + QUrl::toPercentEncoding(path, "/.");
}

} // namespace

// Makes FakeResponse a type that a QVariant can hold, which addColumn and QFETCH need. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(quorin::test::FakeResponse)

class TestSiteCrawl : public QObject
{
    Q_OBJECT

    std::unique_ptr<quorin::test::TestDatabase> m_db; // made afresh for each test
    // Borrowed from m_db and valid between init() and cleanup() only.
    Store *m_store = nullptr;
    std::unique_ptr<FakeServer> m_server;
    QString m_root;
    qint64 m_siteId = 0;
    // Qt Test runs all slots on one object, so a change made here would last into the next tests.
    // Tests that need other settings alter a copy.
    ServiceSettings m_settings;
    QString m_long;

    // A site of thirteen addresses: three that fail (an error status, a redirect, an
    // empty body), a Windows-1251 page, a Cyrillic address, an address longer than
    // 255 characters, and links that test every crawl-wide rule.
    void serveFixtureSite()
    {
        const QString r = m_root;
        FakeServer &s = *m_server;
        // With "print" excluded, six links count: a, b, missing, moved, empty and cp. The absolute
        // link goes to the external count although it points at this site, and neither it nor
        // img.png is fetched. A page with no absolute address has an external count of 1, so this
        // one has 2.
        s.setResponse("/", HtmlPage(u"<html><body>\n"
                                "<a href=\"a.html\">A</a> <a href=\"/b.html\">B</a> <a href=\"missing.html\">M</a>\n"
                                "<a href=\"moved.html\">R</a> <a href=\"empty.html\">E</a> <a href=\"cp.html\">W</a>\n"
                                "<a href=\"print/x.html\">P</a> <a href=\""_qs
                                + r + u"abs.html\">Abs</a> <a href=\"img.png\">I</a>\n"
                                      "<a class=\"again\" href=\"a.html\">A2</a>\n</body></html>"_qs));
        // The internal count is 2: the start page is already stored and c.html is new, while
        // b.html and missing.html are waiting in the queue and do not count.
        s.setResponse("/a.html", HtmlPage(u"<a href=\"/\">Home</a> <a href=\"c.html\">C</a> <a href=\"b.html\">B</a> "
                                      "<a href=\"missing.html\">M</a> <img src=\"http://cdn.example/x.png\">"_qs));
        s.setResponse("/b.html", HtmlPage(u"<a href=\"d.html\">D</a> <a href=\"a.html\">A</a>"_qs));
        s.setResponse("/missing.html", Status(404));
        // The target is a page of the fixture, but the crawl does not follow the redirect: it is
        // one of the three failures, and a.html is still requested just once.
        FakeResponse moved = Status(302, "");
        moved.headers.append(qMakePair(QByteArray("Location"), QByteArray((r + u"a.html"_qs).toUtf8())));
        s.setResponse("/moved.html", moved);
        s.setResponse("/empty.html", Status(200, ""));
        FakeResponse cp;
        // The link is written in Windows-1251 bytes, so the page behind it is reached only if the
        // text is decoded by the charset of the header.
        cp.body = toCp1251(u"<p>Страница</p><a href=\"страница.html\">Ст</a>");
        cp.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=windows-1251")));
        s.setResponse("/cp.html", cp);
        // All three links count, each for its own reason: missing.html has failed before, A.HTML
        // is a stored page under another letter case, and e.html is new.
        s.setResponse("/c.html", HtmlPage(u"<a href=\"missing.html\">M</a> <a href=\"A.HTML\">A</a> "
                                      "<a href=\"e.html\">E</a>"_qs));
        s.setResponse("/d.html", HtmlPage(u"<a href=\""_qs + m_long + u"\">L</a> <a href=\"d.html/\">self</a>"_qs));
        s.setResponse(Target(u"страница.html"_qs),
                      HtmlPage(u"<a href=\"e.html\">E</a> <a href=\"/страница.html\">self</a> "
                           "<img src=\"http://cdn.example/y.png\">"_qs));
        // The Cyrillic name in capitals counts as the stored page, so letter case is ignored
        // beyond ASCII too. The long address is still queued by d.html and adds nothing, which
        // leaves 1.
        s.setResponse("/e.html", HtmlPage(u"<a href=\"СТРАНИЦА.html\">upper</a> <a href=\""_qs + m_long + u"\">L</a>"_qs));
        s.setResponse(Target(m_long), HtmlPage(u"<a href=\""_qs + m_long + u"\">self</a> <a href=\"f.html\">F</a>"_qs));
        // The long address was stored cut to 255 characters, yet the full link must be recognised
        // as stored; that is the 1 of this row. Neither print/y.html nor the "go?url=x" link
        // counts or is fetched.
        s.setResponse("/f.html", HtmlPage(u"<a href=\"/"_qs + m_long + u"\">L</a> <a href=\"print/y.html\">P</a> "
                                      "<a href=\"go?url=x\">G</a>"_qs));
        // The fake server also plays the search service. Its 5 is lower than the ten pages stored,
        // so the progress maximum has to outgrow the estimate during the crawl.
        s.setResponse("/yandsearch", HtmlPage(u"<div>Нашлось 5&nbsp;ответов</div>"_qs));
    }

    // Holds for a crawl that excludes "print". Failed pages have no row, and the rest stand in the
    // order of the queue, which is the order PageRows() returns.
    QList<Row> expectedFixtureRows() const
    {
        const QString r = m_root;
        return {
            {r, 6, 2},
            {r + u"a.html"_qs, 2, 2},
            {r + u"b.html"_qs, 2, 1},
            {r + u"cp.html"_qs, 1, 1},
            {r + u"c.html"_qs, 3, 1},
            {r + u"d.html"_qs, 1, 1},
            {r + u"страница.html"_qs, 0, 2},
            {r + u"e.html"_qs, 1, 1},
            {QString(r + m_long).left(255), 1, 1},
            {r + u"f.html"_qs, 1, 1},
        };
    }

private slots:
    void init()
    {
        m_db = std::make_unique<quorin::test::TestDatabase>(u"crawl"_qs);
        m_store = m_db->store.get();
        m_server = std::make_unique<FakeServer>();
        m_root = m_server->url(u"/"_qs);
        m_siteId = m_store->addSite(m_root);
        // Sends the estimate request to the fake server as well, so it appears among the recorded
        // requests and each count of requests has to include it.
        m_settings.yandexHost = m_server->host();
        // 310 characters, so the full address is longer than the 255 that are stored, whatever
        // port the server got.
        m_long = u"long/"_qs + QString(300, u'x') + u".html"_qs;
    }
    void cleanup()
    {
        // The store pointer is cleared before its owner goes, so nothing is left pointing at the
        // closed database.
        m_server.reset();
        m_store = nullptr;
        m_db.reset();
    }

    void rootAddressAndHost_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("host");
        QTest::newRow("no final slash") << u"http://site.ru"_qs << u"http://site.ru/"_qs << u"site.ru"_qs;
        QTest::newRow("final slash") << u"http://site.ru/"_qs << u"http://site.ru/"_qs << u"site.ru"_qs;
        QTest::newRow("final backslash") << u"http://site.ru\\"_qs << u"http://site.ru/"_qs << u"site.ru"_qs;
        // One final backslash turns into a slash and the one before it stays, so it also survives
        // in the host text.
        QTest::newRow("one backslash only") << u"http://site.ru\\\\"_qs << u"http://site.ru\\/"_qs
                                            << u"site.ru\\"_qs;
        // The host text is the address without its scheme and without any slash. The directory
        // therefore runs straight into the port: "site.ru:8080dir".
        QTest::newRow("path and port") << u"http://site.ru:8080/dir"_qs << u"http://site.ru:8080/dir/"_qs
                                       << u"site.ru:8080dir"_qs;
        // The scheme is recognised in small letters only. Here just the slashes go, and "HTTP:"
        // remains in front of the name.
        QTest::newRow("scheme in capitals stays") << u"HTTP://Site.ru/"_qs << u"HTTP://Site.ru/"_qs
                                                  << u"HTTP:Site.ru"_qs;
        QTest::newRow("https") << u"https://site.ru/dir"_qs << u"https://site.ru/dir/"_qs << u"site.rudir"_qs;
    }
    void rootAddressAndHost()
    {
        QFETCH(QString, site);
        QFETCH(QString, root);
        QFETCH(QString, host);
        QCOMPARE(RootAddress(site), root);
        QCOMPARE(HostText(RootAddress(site)), host);
    }

    void estimateFromAnswer_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("estimate");
        // The count is read up to the "&", and "тыс" between it and "ответ" multiplies it: 12 ×
        // 1000.
        QTest::newRow("thousands") << u"<b>Нашлось 12&nbsp;тыс. ответов</b>"_qs << 12000;
        QTest::newRow("plain count") << u"Нашлось 345&nbsp;ответов"_qs << 345;
        // Two failures are kept apart: 0 when the text "Нашлось " with its space does not occur at
        // all, and 100 when it occurs but no number can be read after it.
        QTest::newRow("no \"Нашлось \"") << u"Нашлось:5&nbsp;ответов"_qs << 0;
        QTest::newRow("empty answer") << QString() << 0;
        QTest::newRow("unreadable count") << u"Нашлось много&nbsp;ответов"_qs << 100;
        QTest::newRow("no & after the count") << u"Нашлось 12 ответов"_qs << 100;
        QTest::newRow("space after the count") << u"Нашлось 12 &nbsp;ответов"_qs << 100;
        QTest::newRow("no \"ответ\": nothing kept") << u"Нашлось 12&nbsp;тыс."_qs << 100;
        QTest::newRow("leading spaces and sign") << u"Нашлось   +15&nbsp;ответ"_qs << 15;
        QTest::newRow("negative") << u"Нашлось -5&nbsp;ответ"_qs << -5;
        // 99999999999 is beyond the largest int, 2147483647, so it counts as unreadable and gives
        // 100, not a wrapped number.
        QTest::newRow("too big for a number") << u"Нашлось 99999999999&nbsp;ответ"_qs << 100;
        QTest::newRow("тыс after the &") << u"Нашлось 3&nbsp;тыс.&nbsp;ответов"_qs << 3000;
        // The text with the space lets the answer in, but the number is read after the first
        // "Нашлось" of any kind, skipping one character, here the colon.
        QTest::newRow("first Нашлось without space counts")
            << u"Нашлось:9& и Нашлось 5&nbsp;ответ"_qs << 9;
        // The part before "ответ" holds no "Нашлось", and reading starts at index 7, after the
        // seven letters. That equals -1 + 8, where a word found at p is read from p + 8.
        QTest::newRow("no Нашлось before ответ: from the eighth character")
            << u"abcdefg42&ответ Нашлось "_qs << 42;
        QTest::newRow("тыс before ответ only") << u"Нашлось 7&nbsp;ответов, тыс"_qs << 7;
    }
    void estimateFromAnswer()
    {
        QFETCH(QString, body);
        QFETCH(int, estimate);
        QCOMPARE(EstimateFromAnswer(body), estimate);
    }

    void estimateRequest()
    {
        // "&", "#", "?", the space and the control character are escaped because they would end or
        // break the parameter. The Cyrillic letter, "+" and "%" go through as they are.
        QCOMPARE(EstimateRequestUrl(u"ya.example:81"_qs, u"a&b#c?d e\x01ф+%"_qs),
                 u"http://ya.example:81/yandsearch?serverurl=a%26b%23c%3Fd%20e%01ф+%&lr=40"_qs);

        CurlHttpClient http(10);
        m_server->setResponse("/yandsearch", HtmlPage(u"Нашлось 2&nbsp;тыс. ответов"_qs));
        QCOMPARE(EstimatePageCount(http, m_server->host(), u"site.ru&x"_qs), 2000);
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests().first().target, QByteArray("/yandsearch?serverurl=site.ru%26x&lr=40"));

        // The body holds a readable count of 7, but the answer is an error, so the result must be
        // 0: the status is looked at before the text.
        m_server->setResponse("/yandsearch", Status(500, "Нашлось 7&nbsp;ответов"));
        QCOMPARE(EstimatePageCount(http, m_server->host(), u"site.ru"_qs), 0);
    }

    void crawlsTheFixtureSite()
    {
        serveFixtureSite();
        CurlHttpClient curl(10);
        CountingClient http(curl);
        Recorder ctx;
        ctx.store = m_store;
        ctx.siteId = m_siteId;
        const QString message = CrawlSite(*m_store, http, ctx, m_root, m_settings, {u"print"_qs, QString()});
        QCOMPARE(message, u"Сканирование сайта завершенно!"_qs);
        QCOMPARE(PageRows(*m_store, m_siteId), expectedFixtureRows());

        // Every address fetched once, failures included, in breadth-first order.
        QList<QByteArray> targets;
        // The start page, a.html and missing.html are linked from several pages, so a second
        // request for any of them would show up here as an extra entry.
        for (const SeenRequest &req : m_server->requests())
            targets << req.target;
        const QList<QByteArray> expected{"/yandsearch?serverurl=" + m_server->host().toUtf8() + "&lr=40",
                                         "/", "/a.html", "/b.html", "/missing.html", "/moved.html", "/empty.html",
                                         "/cp.html", "/c.html", "/d.html", Target(u"страница.html"_qs), "/e.html",
                                         Target(m_long), "/f.html"};
        QCOMPARE(targets, expected);
        // The failures were answers read to their end (an error status, a redirect, an
        // empty page): the one connection served every request.
        QCOMPARE(http.disconnects, 0);
        QCOMPARE(m_server->connectionCount(), 1);

        // Status texts, progress and grid titles.
        QCOMPARE(ctx.statuses.first(), u" Сканирование сайта: "_qs + m_root + u"..."_qs);
        // One opening status and one for each of the ten stored pages. The four figures that
        // follow show how the maximum is chosen: the estimate of 5 holds until the crawl passes
        // it.
        QCOMPARE(ctx.statuses.size(), 11);
        QCOMPARE(ctx.statuses[1], u" Сканирование страницы: "_qs + m_root + u"... (1/5)"_qs);
        QCOMPARE(ctx.statuses[5], u" Сканирование страницы: "_qs + m_root + u"c.html... (5/5)"_qs);
        // From the sixth page the maximum follows the queue: 5 rows + [d, страница, e] + 1.
        QCOMPARE(ctx.statuses[6], u" Сканирование страницы: "_qs + m_root + u"d.html... (6/9)"_qs);
        // Eight rows are stored and the long address is alone in the queue: 8 + 1 + 1 = 10. The
        // status shows the address in full, unlike the row, which is cut.
        QCOMPARE(ctx.statuses[9], u" Сканирование страницы: "_qs + m_root + m_long + u"... (9/10)"_qs);
        QCOMPARE(ctx.progresses.first().position, 0);
        QVERIFY(ctx.progresses.first().shown);
        QCOMPARE(ctx.progresses.last().position, ctx.progresses.last().maximum);
        // Ten rows, an empty queue and 1 make 11. The last report sets the position to the same
        // figure, so the bar ends full.
        QCOMPARE(ctx.progresses.last().maximum, 11);
        // Rows reach the watcher once they are in the database, in growing numbers.
        QCOMPARE(ctx.rows.first(), qMakePair(0, u" URL страницы сайта"_qs));
        QCOMPARE(ctx.rows.last(), qMakePair(10, u" URL страницы сайта (всего: 10)"_qs));
        // Several rows may be reported at once when pages come quickly, so the number of reports
        // is left open. What must hold is that the numbers grow and that each equals what the
        // table holds at that moment.
        for (int i = 0; i < ctx.rows.size(); ++i) {
            QCOMPARE(ctx.rows[i].first, ctx.rowsInDatabase[i]);
            QCOMPARE(ctx.rows[i].second, PagesGridTitle(ctx.rows[i].first));
            if (i > 0)
                QVERIFY(ctx.rows[i].first > ctx.rows[i - 1].first);
        }
    }

    void slowPagesAreWrittenOneByOne()
    {
        // Pages that take a while to come are written and reported as they come.
        FakeResponse slow = HtmlPage(u"<a href=\"1\">1</a><a href=\"2\">2</a><a href=\"3\">3</a>"_qs);
        // The delay is what makes the crawl write after each page here; in the fixture crawl,
        // which has no delay, only growing numbers are checked.
        slow.delayMs = 15;
        m_server->setResponse("/", slow);
        // The same object is used again, so the leaf pages keep the delay of 15 ms and lose the
        // links.
        slow.body = "leaf";
        m_server->setDefault(slow);
        m_server->setResponse("/yandsearch", HtmlPage(u"Нашлось 4&nbsp;ответов"_qs));
        CurlHttpClient http(10);
        Recorder ctx;
        ctx.store = m_store;
        ctx.siteId = m_siteId;
        CrawlSite(*m_store, http, ctx, m_root, m_settings, {});
        // One report of 0 rows at the start and one for each of the four pages, so the index of a
        // report is also its number of rows.
        QCOMPARE(ctx.rows.size(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(ctx.rows[i].first, i);
            QCOMPARE(ctx.rowsInDatabase[i], i);
        }
    }

    void secondCrawlOfTheDayReplacesTheFirst()
    {
        serveFixtureSite();
        const qint64 otherSite = m_store->addSite(u"http://other.example/"_qs);
        m_store->insertPage(otherSite, u"http://other.example/"_qs, 1, 1);
        // The date is written directly to give this site a row of an earlier day. Replacing the
        // crawl of today must leave it, and the row of the other site, in place.
        m_store->exec(u"INSERT INTO pages (web, url, dates) VALUES (?, ?, '2001-02-03')"_qs,
                      {m_siteId, QString(m_root + u"old.html"_qs)});

        CurlHttpClient http(10);
        Recorder first;
        CrawlSite(*m_store, http, first, m_root, m_settings, {u"print"_qs});
        // The ten rows of the crawl and the old one.
        QCOMPARE(PageRows(*m_store, m_siteId).size(), 11);

        m_server->setResponse("/", HtmlPage(u"<a href=\"b.html\">B</a>"_qs));
        m_server->setResponse("/b.html", HtmlPage(u"<a href=\"/\">home</a>"_qs));
        Recorder second;
        CrawlSite(*m_store, http, second, m_root, m_settings, {u"print"_qs});
        // The old row comes first by id. The eight pages that the changed site no longer links to
        // must be gone, not just the two addresses overwritten.
        const QList<Row> expected{{m_root + u"old.html"_qs, 0, 0}, {m_root, 1, 1}, {m_root + u"b.html"_qs, 1, 1}};
        QCOMPARE(PageRows(*m_store, m_siteId), expected);
        QCOMPARE(PageRows(*m_store, otherSite).size(), 1);
        QCOMPARE(second.rows.first(), qMakePair(0, u" URL страницы сайта"_qs));
        // The total in the title is 2, not 3: the row of 2001 does not belong to this crawl.
        QCOMPARE(second.rows.last(), qMakePair(2, u" URL страницы сайта (всего: 2)"_qs));
    }

    void rowsDoNotWaitThroughASlowFetch()
    {
        // Pages read at once, then one that takes a while: the rows of the first ones
        // (the last of them examined while the slow one is fetched) are in the database
        // before the slow answer comes.
        m_server->setResponse("/", HtmlPage(u"<a href=\"a.html\">a</a> <a href=\"b.html\">b</a> "
                                        "<a href=\"slow.html\">s</a>"_qs));
        m_server->setResponse("/a.html", HtmlPage(u"<p>a</p>"_qs));
        m_server->setResponse("/b.html", HtmlPage(u"<p>b</p>"_qs));
        FakeResponse slow = HtmlPage(u"<p>slow</p>"_qs);
        // The table is read 1000 ms into the wait and the answer comes at 1500 ms, so the read
        // falls inside the request with half a second to spare.
        slow.delayMs = 1500;
        m_server->setResponse("/slow.html", slow);
        m_server->setResponse("/yandsearch", HtmlPage(u"Нашлось 4&nbsp;ответов"_qs));
        CurlHttpClient curl(10);
        WatchingClient http(curl, *m_store, m_siteId);
        http.watched = m_root + u"slow.html"_qs;
        http.afterMs = 1000;
        Recorder ctx;
        CrawlSite(*m_store, http, ctx, m_root, m_settings, {});
        // b.html is the page to watch: it was the last one fetched before the slow one, so its row
        // has to be written without waiting for the next answer.
        const QList<Row> before{{m_root, 3, 1}, {m_root + u"a.html"_qs, 0, 1}, {m_root + u"b.html"_qs, 0, 1}};
        QCOMPARE(http.seen, before);
        const QList<Row> after = before + QList<Row>{{m_root + u"slow.html"_qs, 0, 1}};
        QCOMPARE(PageRows(*m_store, m_siteId), after);
    }

    void refusedRowKeepsTheRowsBeforeIt()
    {
        serveFixtureSite();
        // Makes the database refuse the fifth page of the crawl. Rows may be written several at a
        // time, and a refusal must not take the good rows before it along.
        RefuseInserts(*m_store, u"pages"_qs, u"NEW.url LIKE '%/c.html'"_qs, u"refused"_qs);
        CurlHttpClient http(10);
        Recorder ctx;
        bool thrown = false;
        try {
            CrawlSite(*m_store, http, ctx, m_root, m_settings, {u"print"_qs});
        } catch (const StoreError &e) {
            // Another StoreError leaves thrown false and fails the test, so an unrelated database
            // fault cannot pass for the planned one.
            thrown = e.message().contains(u"refused"_qs);
        }
        QVERIFY(thrown);
        // The start page, a, b and cp come before c.html in the queue and remain; nothing is
        // stored after the refused row.
        QCOMPARE(PageRows(*m_store, m_siteId), expectedFixtureRows().mid(0, 4));
    }

    void stopDuringAPageStillStoresIt()
    {
        serveFixtureSite();
        CurlHttpClient http(10);
        Recorder ctx;
        // The stop is requested as soon as the page a.html is announced. Its answer is still
        // fetched and its row written, and the crawl ends before the next page.
        ctx.stopAtStatus = u" Сканирование страницы: "_qs + m_root + u"a.html"_qs;
        const QString message = CrawlSite(*m_store, http, ctx, m_root, m_settings, {});
        QCOMPARE(message, u"Сканирование сайта завершенно!"_qs);
        // The page was examined with the stop already set: no link counted, the
        // external count of the whole page kept.
        const QList<Row> expected{{m_root, 7, 2}, {m_root + u"a.html"_qs, 0, 2}};
        // Nothing is excluded in this crawl, so print/x.html counts too and the start page has 7
        // links instead of 6.
        QCOMPARE(PageRows(*m_store, m_siteId), expected);
        QCOMPARE(m_server->requests().size(), 3); // estimate, root, a.html
        QCOMPARE(ctx.progresses.last().position, ctx.progresses.last().maximum);
    }

    // A failed answer read to its end keeps the connection; a broken one closes it.
    // The rows are those of any crawl.
    void connectionOutlivesErrorAnswers_data()
    {
        QTest::addColumn<FakeResponse>("failure");
        QTest::addColumn<int>("connections");
        QTest::newRow("404 with a body") << Status(404, "<p>not here</p>") << 1;
        QTest::newRow("500 without a body") << Status(500, "") << 1;
        // The header promises 100 bytes and 5 arrive. Where the next answer would begin on this
        // connection is unknown, so it cannot be used again.
        FakeResponse cut;
        cut.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort";
        // The first connection serves the estimate, the start page and gone0, which breaks it. The
        // other 29 failures each use up a new one, and last.html needs one more: 1 + 29 + 1 = 31.
        QTest::newRow("answer cut short") << cut << 1 + 30;
        FakeResponse garbage;
        garbage.raw = "no http here\r\n\r\n";
        QTest::newRow("no HTTP answer") << garbage << 1 + 30;
    }
    void connectionOutlivesErrorAnswers()
    {
        QFETCH(FakeResponse, failure);
        QFETCH(int, connections);
        QString links;
        for (int i = 0; i < 30; ++i)
            links += u"<a href=\"gone%1.html\">x</a> "_qs.arg(i);
        m_server->setResponse("/", HtmlPage(links + u"<a href=\"last.html\">last</a>"_qs));
        // gone3 has failed by then: the link counts, which gives last.html its 1, but the address
        // is not requested a second time.
        m_server->setResponse("/last.html", HtmlPage(u"<a href=\"gone3.html\">x</a>"_qs));
        m_server->setResponse("/yandsearch", HtmlPage(u"Нашлось 2&nbsp;ответов"_qs));
        m_server->setDefault(failure);
        CurlHttpClient http(10);
        Recorder ctx;
        QCOMPARE(CrawlSite(*m_store, http, ctx, m_root, m_settings, {}), u"Сканирование сайта завершенно!"_qs);
        const QList<Row> expected{{m_root, 31, 1}, {m_root + u"last.html"_qs, 1, 1}};
        QCOMPARE(PageRows(*m_store, m_siteId), expected);
        // The estimate, the start page, 30 failures and last.html make 33 requests, whatever the
        // kind of failure, so a broken connection does not lead to a repeated request.
        QCOMPARE(m_server->requests().size(), 1 + 1 + 30 + 1);
        QCOMPARE(m_server->connectionCount(), connections);
    }

    // A stop while the server holds back its answer ends the crawl at once: the page
    // under way is abandoned like a failed fetch, the pages before it are stored.
    void stopAbandonsThePageUnderWay()
    {
        m_server->setResponse("/", HtmlPage(u"<a href=\"a.html\">a</a> <a href=\"silent.html\">s</a> "
                                        "<a href=\"b.html\">b</a>"_qs));
        m_server->setResponse("/a.html", HtmlPage(u"<p>a</p>"_qs));
        FakeResponse silent = HtmlPage(u"<p>too late</p>"_qs);
        silent.delayMs = 600000;
        m_server->setResponse("/silent.html", silent);
        m_server->setResponse("/yandsearch", HtmlPage(u"Нашлось 4&nbsp;ответов"_qs));
        // The answer is held back for ten minutes and the time-out is the longest allowed, so
        // neither can end the request soon; the stop has to.
        CurlHttpClient http(kMaxHttpTimeoutSeconds);
        Recorder ctx;
        std::atomic_bool done{false};
        std::thread stopper([&] {
            const auto asked = [&] {
                for (const SeenRequest &r : m_server->requests())
                    if (r.path == "/silent.html")
                        return true;
                return false;
            };
            // The flag lets the thread leave if the crawl returns without asking for the page.
            // Without it the loop would not end, and join() would hang instead of showing a failed
            // comparison.
            while (!done && !asked())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // The server notes a request before it answers. The pause gives the client time to be
            // waiting for that answer when the stop comes.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ctx.requestStop();
        });
        const QString message = CrawlSite(*m_store, http, ctx, m_root, m_settings, {});
        // Must come before join(), since the thread may still be polling.
        done = true;
        stopper.join();
        QCOMPARE(message, u"Сканирование сайта завершенно!"_qs);
        const QList<Row> expected{{m_root, 3, 1}, {m_root + u"a.html"_qs, 0, 1}};
        QCOMPARE(PageRows(*m_store, m_siteId), expected);
        // b.html was queued behind the silent page and is not asked for after the stop.
        QCOMPARE(m_server->requests().last().path, QByteArray("/silent.html"));
        QCOMPARE(ctx.progresses.last().position, ctx.progresses.last().maximum);
    }

    // A stop while the page estimate or robots.txt is awaited abandons the request as it
    // abandons a page's: the crawl returns without waiting for the time-out (600 s), and
    // is taken up again from its start page.
    void stopAbandonsTheRequestsBeforeThePages_data()
    {
        QTest::addColumn<bool>("standard");
        QTest::addColumn<bool>("robots");
        QTest::addColumn<QByteArray>("held");
        QTest::newRow("classic rules, the estimate") << false << false << QByteArray("/yandsearch");
        QTest::newRow("classic rules, robots.txt") << false << true << QByteArray("/robots.txt");
        QTest::newRow("standard rules, the estimate") << true << false << QByteArray("/yandsearch");
        // robots is false in this row, yet the file is requested: the standard link rules ask for
        // it by themselves, while the classic ones do so when the setting is on.
        QTest::newRow("standard rules, robots.txt") << true << false << QByteArray("/robots.txt");
    }
    void stopAbandonsTheRequestsBeforeThePages()
    {
        QFETCH(bool, standard);
        QFETCH(bool, robots);
        QFETCH(QByteArray, held);
        m_server->setResponse("/", HtmlPage(u"<p>home</p>"_qs));
        m_server->setResponse("/yandsearch", HtmlPage(u"Нашлось 1&nbsp;ответ"_qs));
        m_server->setResponse("/robots.txt", Status(200, "User-agent: *\nAllow: /\n"));
        FakeResponse silent = HtmlPage(u"too late"_qs);
        silent.delayMs = 600000;
        m_server->setResponse(held, silent);
        ServiceSettings settings = m_settings;
        settings.standardLinkRules = standard;
        settings.robots = robots;

        // The crawl runs on a thread of its own, with its own connection to the file.
        RunContext ctx;
        std::atomic_bool done{false};
        QString message;
        const QString path = m_db->path();
        std::thread crawler([&] {
            // A Qt database connection may be used only in the thread that opened it, so the crawl
            // opens a second one to the same file under its own name.
            if (OpenDatabase(path, u"crawler"_qs).ok) {
                // The store lives in this inner block so that its handle on the connection is gone
                // before CloseDatabase() is called.
                const Store store(QSqlDatabase::database(u"crawler"_qs));
                CurlHttpClient http(kMaxHttpTimeoutSeconds);
                message = CrawlSite(store, http, ctx, m_root, settings, {});
            }
            CloseDatabase(u"crawler"_qs);
            // Set last, after message has been written. The test reads message once it has seen
            // this flag, and that order keeps the two threads from touching the string at once.
            done = true;
        });
        // A crawl that did not return is let go by ending the server.
        struct Join {
            std::thread &crawler;
            std::atomic_bool &done;
            std::unique_ptr<FakeServer> &server;
            // A failed QTRY_VERIFY returns from the test at once, and destroying a thread that was
            // not joined ends the whole program. This destructor runs on every way out, and since
            // the object is declared after the thread it runs first.
            ~Join()
            {
                if (!done)
                    server.reset();
                crawler.join();
            }
        } join{crawler, done, m_server};
        const auto asked = [&] {
            for (const SeenRequest &r : m_server->requests())
                if (r.path == held)
                    return true;
            return false;
        };
        QTRY_VERIFY(asked());
        ctx.requestStop();
        // QTRY_VERIFY gives up after a few seconds, far less than the 600 s of the delay and the
        // time-out, so a crawl that sits out its request fails here.
        QTRY_VERIFY(done);
        QCOMPARE(message, CrawlFinishedMessage());
        QVERIFY(PageRows(*m_store, m_siteId).isEmpty());

        // The held address now answers at once, with the content that suits it, so the resumed
        // crawl can pass the point where it was stopped.
        m_server->setResponse(held, held == "/robots.txt" ? Status(200, "User-agent: *\nAllow: /\n")
                                                          : HtmlPage(u"Нашлось 1&nbsp;ответ"_qs));
        // The stop came before any page was stored, and still the crawl has to be on record as
        // unfinished; the resumed run then begins at the start page.
        QVERIFY(HasUnfinishedCrawl(*m_store, m_root));
        CurlHttpClient http(10);
        RunContext again;
        CrawlSite(*m_store, http, again, m_root, settings, {}, CrawlStart::Resume);
        const QList<Row> rows = PageRows(*m_store, m_siteId);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().url, m_root);
    }

    // The limits against address traps, on a binary tree of pages five links deep:
    // the pages fetched are the first ones of the crawl without limits, with the same
    // counts, and nothing past a limit is asked for.
    void limitsStopAtTheirPage_data()
    {
        QTest::addColumn<int>("maxPages");
        QTest::addColumn<int>("maxDepth");
        QTest::addColumn<int>("pages");
        // 0 means no limit. The full tree has 1 + 2 + 4 + 8 + 16 + 32 = 63 pages, the start page
        // being depth 0.
        QTest::newRow("no limits") << 0 << 0 << 63;
        QTest::newRow("depth 2") << 0 << 2 << 7;
        QTest::newRow("depth 1") << 0 << 1 << 3;
        QTest::newRow("5 pages") << 5 << 0 << 5;
        QTest::newRow("1 page") << 1 << 0 << 1;
        // Depth 3 would allow 15 pages, so the limit of 9 is reached first. In the next row it is
        // the other way round: depth 2 ends at 7, long before 100.
        QTest::newRow("depth 3 and 9 pages") << 9 << 3 << 9;
        QTest::newRow("depth 2 and 100 pages") << 100 << 2 << 7;
    }
    void limitsStopAtTheirPage()
    {
        QFETCH(int, maxPages);
        QFETCH(int, maxDepth);
        QFETCH(int, pages);
        // Page "/" links to 0.html and 1.html, page "/01.html" to 010.html and 011.html...
        // each also links back to the root; the deepest pages link nowhere.
        const auto children = [](const QString &name) -> QString {
            return u"<a href=\""_qs + name + u"0.html\">0</a> <a href=\""_qs + name + u"1.html\">1</a> <a href=\"/\">home</a>"_qs;
        };
        // The empty name stands for the start page. Each further name is its parent's name plus 0
        // or 1, so its length is the depth of the page.
        QStringList names{QString()};
        for (int depth = 1; depth <= 5; ++depth)
            for (const QString &name : QStringList(names))
                if (name.size() == depth - 1) {
                    // The loop runs over a copy of the list, so adding names here does not disturb
                    // it. The length test picks the pages of the level before, and each gets its
                    // two children.
                    names << name + u'0' << name + u'1';
                    m_server->setResponse("/" + (name + u'0').toUtf8() + ".html",
                                          HtmlPage(depth < 5 ? children(name + u'0') : u"<p>leaf</p>"_qs));
                    m_server->setResponse("/" + (name + u'1').toUtf8() + ".html",
                                          HtmlPage(depth < 5 ? children(name + u'1') : u"<p>leaf</p>"_qs));
                }
        m_server->setResponse("/", HtmlPage(children(QString())));
        m_server->setResponse("/yandsearch", HtmlPage(u"ничего"_qs));

        CurlHttpClient http(10);
        Recorder ctx;
        QCOMPARE(CrawlSite(*m_store, http, ctx, m_root, m_settings, {}), u"Сканирование сайта завершенно!"_qs);
        const QList<Row> unlimited = PageRows(*m_store, m_siteId);
        QCOMPARE(unlimited.size(), 63);

        m_server->clearRequests();
        ServiceSettings limited = m_settings;
        limited.maxPages = maxPages;
        limited.maxDepth = maxDepth;
        Recorder limitedCtx;
        QCOMPARE(CrawlSite(*m_store, http, limitedCtx, m_root, limited, {}), u"Сканирование сайта завершенно!"_qs);
        // The second crawl of the day has replaced the rows of the first, so only the limited ones
        // are read. Their link counts must equal those of the full crawl: a link past a limit
        // still counts on its page.
        QCOMPARE(PageRows(*m_store, m_siteId), unlimited.mid(0, pages));
        QCOMPARE(m_server->requests().size(), 1 + pages); // the estimate and the pages
        QCOMPARE(limitedCtx.progresses.last().position, limitedCtx.progresses.last().maximum);
    }

    // A page of many links that all fail: the status and the progress maximum follow
    // the shrinking queue instead of standing at the first page's figures.
    void maximumFollowsTheQueueThroughFailures()
    {
        QString links;
        for (int i = 0; i < 60; ++i)
            links += u"<a href=\"gone%1.html\">x</a> "_qs.arg(i);
        m_server->setResponse("/", HtmlPage(links));
        m_server->setResponse("/yandsearch", HtmlPage(u"ничего"_qs));
        FakeResponse gone = Status(404);
        // Sixty failures of 50 ms take at least three seconds, long enough for the crawl to renew
        // its status while none of them gives a row.
        gone.delayMs = 50;
        m_server->setDefault(gone);
        CurlHttpClient http(10);
        Recorder ctx;
        CrawlSite(*m_store, http, ctx, m_root, m_settings, {});
        // The root page: no rows yet, itself in the queue: (1/2). Then, during the
        // failures, the next page with rows (1) + the pages left + 1, falling.
        QCOMPARE(ctx.statuses.value(1), u" Сканирование страницы: "_qs + m_root + u"... (1/2)"_qs);
        QVERIFY2(ctx.statuses.size() >= 3, qPrintable(ctx.statuses.join(u'\n')));
        int last = INT_MAX;
        for (qsizetype i = 2; i < ctx.statuses.size(); ++i) {
            // The position stays at 2 in every text, because the start page is the only row and
            // the next one would be the second. Only the address and the maximum may change.
            const QRegularExpression figures(u"gone(\\d+)\\.html\\.\\.\\. \\(2/(\\d+)\\)$"_qs);
            const QRegularExpressionMatch m = figures.match(ctx.statuses[i]);
            QVERIFY2(m.hasMatch(), qPrintable(ctx.statuses[i]));
            const int next = m.captured(1).toInt();
            const int maximum = m.captured(2).toInt();
            // Example: when gone10 is being fetched, gone10 to gone59 are left, 50 pages, so the
            // maximum is 1 + 50 + 1 = 52.
            QCOMPARE(maximum, 1 + (60 - next) + 1);
            QVERIFY(maximum < last);
            last = maximum;
        }
        QVERIFY(ctx.progresses.size() >= 4);
        // The report before the last must still show the figures of the queue; the last one brings
        // position and maximum together.
        QVERIFY(ctx.progresses[ctx.progresses.size() - 2].maximum > 2);
        QCOMPARE(ctx.progresses.last().position, ctx.progresses.last().maximum);
    }

    // One page under several addresses (every fragment of a link is one): its text is
    // read once and kept, and each address still counts its links against the queue
    // of its own turn.
    void repeatedPageCountsByTheQueueOfItsTurn()
    {
        // To the queue these are four addresses, while the server sees /p.html each time, because
        // a fragment is not sent.
        m_server->setResponse("/", HtmlPage(u"<a href=\"p.html#1\">1</a> <a href=\"p.html#2\">2</a> "
                                        "<a href=\"p.html#3\">3</a> <a href=\"p.html#4\">4</a>"_qs));
        m_server->setResponse("/p.html", HtmlPage(u"<a href=\"q.html\">q</a> <a href=\"p.html#4\">4</a> "
                                              "<a href=\"http://ext.ru/\">x</a>"_qs));
        m_server->setResponse("/q.html", HtmlPage(u"<a href=\"p.html#5\">5</a> <a href=\"p.html#4\">4</a>"_qs));
        m_server->setResponse("/yandsearch", HtmlPage(u"ничего"_qs));
        CurlHttpClient http(10);
        Recorder ctx;
        // The texts are equal and the counts are not. p#1 finds q new and gets 1; p#2 finds q and
        // p#4 both waiting and gets 0; p#5, queued by q, finds both stored and gets 2. A count
        // reused along with the text would give equal rows.
        CrawlSite(*m_store, http, ctx, m_root, m_settings, {});
        const QString p = m_root + u"p.html"_qs;
        // p#1 queues q; p#4 stays queued through its own turn; once q and p#4 are
        // stored, links to them count again.
        const QList<Row> expected{{m_root, 4, 1},       {p + u"#1"_qs, 1, 2}, {p + u"#2"_qs, 0, 2},
                                  {p + u"#3"_qs, 0, 2}, {p + u"#4"_qs, 0, 2}, {m_root + u"q.html"_qs, 2, 1},
                                  {p + u"#5"_qs, 2, 2}};
        QCOMPARE(PageRows(*m_store, m_siteId), expected);
    }

    // A few texts of one length under many addresses (fragments), with links to one
    // another in every state a link can meet: queued, stored, stored under another
    // letter case, failed, repeated on one page, the page itself. Each address counts
    // and queues as the rules read afresh give it, whatever the crawl kept of the text's
    // earlier readings.
    void repeatedTextsCountAsReadAfresh_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("length"); // of every text; a long text is kept when it first comes
        // Both lengths are longer than the generated links need, so padding brings all ten texts
        // of a seed to exactly the same size.
        for (quint32 seed = 1; seed <= 6; ++seed)
            QTest::newRow(qPrintable(u"seed %1"_qs.arg(seed))) << seed << (seed <= 3 ? 1000 : 40000);
    }
    void repeatedTextsCountAsReadAfresh()
    {
        QFETCH(quint32, seed);
        QFETCH(int, length);
        // The generator starts from the seed of the row, so a failing site comes out the same on
        // the next run.
        QRandomGenerator rng(seed);
        constexpr int kTexts = 10;
        QHash<QString, QString> bodies; // by path
        for (int t = 0; t < kTexts; ++t) {
            QString html = u"<html><body>"_qs;
            // Between 4 and 13 links. A target may be the page itself or repeat, and fragment
            // links come up twice as often as the other kinds, so one text is met again under many
            // addresses.
            const int links = 4 + int(rng.bounded(10));
            for (int k = 0; k < links; ++k) {
                const int to = int(rng.bounded(kTexts));
                QString href;
                switch (rng.bounded(6)) {
                case 0: href = u"p%1.html"_qs.arg(to); break;
                case 1:
                case 2: href = u"p%1.html#f%2"_qs.arg(to).arg(rng.bounded(6)); break;
                case 3: href = u"P%1.html"_qs.arg(to); break;     // fails; stored once p<to> is
                case 4: href = u"miss%1.html"_qs.arg(to); break;  // fails
                case 5: href = u"http://ext.example/%1"_qs.arg(to); break;
                }
                html += u"<a href=\""_qs + href + u"\">"_qs + QString::number(k) + u"</a> "_qs;
            }
            // Texts of one length, told apart by their characters alone.
            bodies.insert(u"p%1.html"_qs.arg(t), QString(html + u"</body></html>"_qs).leftJustified(length));
        }
        bodies.insert(QString(), u"<a href=\"p0.html#f1\">0</a> <a href=\"p1.html\">1</a> <a href=\"p0.html\">0</a>"_qs);
        for (auto it = bodies.cbegin(); it != bodies.cend(); ++it)
            m_server->setResponse("/" + it.key().toUtf8(), HtmlPage(it.value()));
        m_server->setResponse("/yandsearch", HtmlPage(u"ничего"_qs));

        // The rules applied to every address afresh.
        QList<Row> expected;
        QList<QByteArray> requested; // in queue order, failures included
        {
            // A plain crawl in a few lines serves as the reference: it reads the text again for
            // each address and keeps nothing between readings, so a difference in rows or requests
            // points at what the real crawl reuses.
            CrawlQueue queue;
            queue.append(m_root);
            QSet<QString> stored; // cut as stored, letter case ignored
            QSet<QString> failed;
            // Stored pages are known by their first 255 characters without letter case, as the
            // table holds them. Failed ones are kept by their exact address.
            const auto key = [](const QString &address) { return address.left(255).toCaseFolded(); };
            while (!queue.isEmpty()) {
                const QString page = queue.front();
                const QString path = page.mid(m_root.size()).section(u'#', 0, 0);
                requested << "/" + path.toUtf8();
                // P3.html is an address the server does not have, since names here are exact, so
                // it fails like miss3.html. A link to it still counts as stored once p3.html has a
                // row.
                if (!bodies.contains(path)) {
                    queue.popFront();
                    failed.insert(page);
                    continue;
                }
                // The links are read while the page is still at the front of the queue, so a link
                // to itself meets a queued address and does not count. Removing the page first
                // would change the counts.
                const LinkCounts counts = ExtractLinks(
                    bodies.value(path), m_root, queue,
                    [&](const QString &candidate) { return failed.contains(candidate) || stored.contains(key(candidate)); },
                    {}, nullptr);
                queue.popFront();
                expected.append(Row{page.left(255), counts.internal, counts.external});
                stored.insert(key(page));
            }
        }
        // Makes sure that the seed gave a site of some size; with a handful of rows the comparison
        // below would prove little.
        QVERIFY(expected.size() > 20);

        CurlHttpClient http(10);
        Recorder ctx;
        CrawlSite(*m_store, http, ctx, m_root, m_settings, {});
        QCOMPARE(PageRows(*m_store, m_siteId), expected);
        QList<QByteArray> targets;
        // The estimate is not a page and has no place in the reference order, so it is left out.
        for (const SeenRequest &req : m_server->requests())
            if (!req.target.startsWith("/yandsearch"))
                targets << req.target;
        QCOMPARE(targets, requested);
    }

    // A page over the client's 32 MiB limit is left out, and the status says why.
    void oversizedPageIsNamed()
    {
        m_server->setResponse("/", HtmlPage(u"<a href=\"big.html\">big</a> <a href=\"small.html\">small</a>"_qs));
        FakeResponse big = HtmlPage(QString());
        // One byte over the limit, the smallest size that is refused.
        big.body = QByteArray(CurlHttpClient::DefaultMaxBodyBytes + 1, 'a');
        m_server->setResponse("/big.html", big);
        m_server->setResponse("/small.html", HtmlPage(u"<p>small</p>"_qs));
        m_server->setResponse("/yandsearch", HtmlPage(u"ничего"_qs));
        CurlHttpClient http(10);
        Recorder ctx;
        CrawlSite(*m_store, http, ctx, m_root, m_settings, {});
        // The link to the refused page still counts on the start page, and the crawl goes on to
        // small.html.
        const QList<Row> expected{{m_root, 2, 1}, {m_root + u"small.html"_qs, 0, 1}};
        QCOMPARE(PageRows(*m_store, m_siteId), expected);
        const QString why = u" Страница пропущена: "_qs + m_root + u"big.html (больше 32 МБ)"_qs;
        QCOMPARE(OversizedPageStatus(m_root + u"big.html"_qs), why);
        // Entry 0 is the opening text and entry 1 the start page, so the reason comes where the
        // page's own status would stand.
        QCOMPARE(ctx.statuses.value(2), why);
    }

    void failedStartPageStoresNothing()
    {
        m_server->setResponse("/", Status(503));
        m_server->setResponse("/yandsearch", HtmlPage(u"ничего"_qs));
        CurlHttpClient http(10);
        Recorder ctx;
        QCOMPARE(CrawlSite(*m_store, http, ctx, m_root, m_settings, {}), u"Сканирование сайта завершенно!"_qs);
        QVERIFY(PageRows(*m_store, m_siteId).isEmpty());
        // Only the opening text is sent: a page is announced once its answer is good, and the
        // start page failed.
        QCOMPARE(ctx.statuses.size(), 1);
    }

    void withoutEstimateTheMaximumFollowsTheQueue()
    {
        // This answer lacks the word the reader looks for, so the estimate is 0 and the maximum
        // depends on the queue from the first page on.
        m_server->setResponse("/yandsearch", HtmlPage(u"Найдено 5&nbsp;ответов"_qs));
        m_server->setResponse("/", HtmlPage(u"<a href=\"1\">1</a><a href=\"2\">2</a><a href=\"3\">3</a>"_qs));
        m_server->setResponse("/1", HtmlPage(u"<a href=\"4\">4</a>"_qs));
        m_server->setDefault(HtmlPage(u"leaf"_qs));
        CurlHttpClient http(10);
        Recorder ctx;
        CrawlSite(*m_store, http, ctx, m_root, m_settings, {});
        // Rows written + queue (the page itself included) + 1: 0+1+1, 1+3+1 ([1,2,3]),
        // 2+3+1 ([2,3,4]), 3+2+1, 4+1+1.
        const QList<int> maxima{2, 5, 6, 6, 6};
        QCOMPARE(ctx.statuses.size(), 6);
        for (int i = 0; i < maxima.size(); ++i) {
            QVERIFY2(ctx.statuses[i + 1].endsWith(u"... (%1/%2)"_qs.arg(i + 1).arg(maxima[i])),
                     qPrintable(ctx.statuses[i + 1]));
            // Entry 0 of progresses is the report at position 0 before any page, hence the shift
            // by one.
            QCOMPARE(ctx.progresses[i + 1].maximum, maxima[i]);
            QCOMPARE(ctx.progresses[i + 1].position, i + 1);
        }
    }

    void nothingWithoutASite()
    {
        CurlHttpClient http(10);
        Recorder ctx;
        // An address that is not in the sites table gives an empty message instead of the closing
        // one, which is how a caller can tell that no crawl took place.
        QCOMPARE(CrawlSite(*m_store, http, ctx, u"http://unknown.example/"_qs, m_settings, {}), QString());
        m_store->deleteSite(m_root);
        QCOMPARE(CrawlSite(*m_store, http, ctx, m_root, m_settings, {}), QString());
        // The site is looked up before anything is sent: not even the estimate was requested, and
        // the watcher heard nothing.
        QVERIFY(m_server->requests().isEmpty());
        QVERIFY(ctx.statuses.isEmpty());
        QVERIFY(ctx.progresses.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSiteCrawl)
#include "tst_sitecrawl.moc"
