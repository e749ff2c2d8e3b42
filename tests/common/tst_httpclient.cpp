// The libcurl HTTP client against the fake server on 127.0.0.1.
#include "common/curlhttpclient.h"
#include "common/runcontext.h"
#include "common/settings.h"
#include "support/fakeserver.h"

#include <QElapsedTimer>
#include <QMap>
#include <QSet>
#include <QTest>


#include <chrono>
#include <thread>

using namespace quorin;
using namespace quorin::test;

namespace {

const QString kHello = QStringLiteral("Привет, мир");
// This and the next two constants stand for the text of kHello in other encodings; the decoding
// tests expect each to turn into it. In such literals a hex escape runs on as long as hex digits
// follow, so a letter from a to f placed right after one would be swallowed; here a comma or the
// end follows.
const QByteArray kHelloCp1251("\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0");
const QByteArray kHelloKoi8("\xf0\xd2\xc9\xd7\xc5\xd4, \xcd\xc9\xd2");
const QByteArray kHelloUtf8("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, \xd0\xbc\xd0\xb8\xd1\x80");

// An empty contentType leaves the header out altogether instead of sending it empty, which the
// tests of undeclared charsets rely on.
FakeResponse page(const QByteArray &body, const QByteArray &contentType = {})
{
    FakeResponse r;
    r.body = body;
    if (!contentType.isEmpty())
        r.headers.append({"Content-Type", contentType});
    return r;
}

} // namespace

// Each test builds its own server and client, so none depends on another or on their order. A test
// sets answers by path, with setDefault() for the remaining paths, asks through the client, and
// then checks both ends: the HttpResult the caller gets and the requests the server recorded.
// Requests go out one at a time through get() and its relatives, or in parallel through start()
// and collect(). The client takes a time-out in seconds, a cookie store and a body limit in bytes.
class TestHttpClient : public QObject
{
    Q_OBJECT

private slots:
    void sendsExactlyTheGivenHeaders()
    {
        FakeServer server;
        server.setDefault(page("ok"));
        CurlHttpClient client(10);
        const HttpResult result = client.get(server.url("/index.html?a=1&b=2"));
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.status, 200);
        QCOMPARE(result.body, QStringLiteral("ok"));

        const QList<SeenRequest> seen = server.requests();
        QCOMPARE(seen.size(), 1);
        const SeenRequest &r = seen.first();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.version, QByteArray("HTTP/1.1"));
        QCOMPARE(r.target, QByteArray("/index.html?a=1&b=2"));
        QCOMPARE(r.header("Accept"), QByteArray("text/html, */*"));
        QCOMPARE(r.header("User-Agent"), QByteArray("Mozilla/3.0 (compatible; Indy Library)"));
        QCOMPARE(r.header("Host"), server.host().toLatin1());
        // Names are compared as a set in lower case, so order and spelling don't matter but an
        // additional header, such as an Accept-Encoding, fails the test.
        QSet<QByteArray> names;
        for (const auto &h : r.headers)
            names.insert(h.first.toLower());
        QCOMPARE(names, (QSet<QByteArray>{"host", "accept", "user-agent"}));
    }

    // send(): a service's request with headers of its own and a body; the next GET goes
    // out as before, with none of them.
    void sendCarriesHeadersAndBodyOnce()
    {
        FakeServer server;
        FakeResponse refused = page("{\"error\": \"quota\"}", "application/json");
        // A refusal is still an answer: the failure kind is Answer, and the body and Retry-After
        // stay readable, so that a caller can tell a spent quota from a broken connection.
        refused.status = 429;
        refused.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("120")));
        server.setResponse("/api", refused);
        server.setDefault(page("ok"));
        CurlHttpClient client(10);
        HttpRequest request;
        request.method = QStringLiteral("POST");
        request.url = server.url(QStringLiteral("/api"));
        // The given Accept takes the place of the client's usual one. The last value holds a line
        // break, which would start a header of its own if sent raw; CR and LF each become a blank,
        // so "a\r\nInjected: 1" goes out as "a  Injected: 1".
        request.headers = {qMakePair(QByteArray("Authorization"), QByteArray("Bearer abc")),
                           qMakePair(QByteArray("Accept"), QByteArray("application/json")),
                           qMakePair(QByteArray("X-Line"), QByteArray("a\r\nInjected: 1"))};
        request.body = "{\"startRow\": 0}";
        const HttpResult sent = client.send(request);
        QCOMPARE(sent.status, 429);
        QCOMPARE(sent.failure, HttpFailure::Answer);
        QCOMPARE(sent.answerBody, QByteArray("{\"error\": \"quota\"}"));
        QCOMPARE(sent.retryAfter, QStringLiteral("120"));
        // The error text may be shown or logged, so it must not repeat the token from the
        // Authorization header.
        QVERIFY(!sent.error.contains(QStringLiteral("abc")));

        // libcurl options stay set on a handle from one transfer to the next. A method, body or
        // header left over from send() would show up in this second request.
        const HttpResult got = client.get(server.url(QStringLiteral("/index.html")));
        QVERIFY2(got.ok, qPrintable(got.error));
        const QList<SeenRequest> seen = server.requests();
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].method, QByteArray("POST"));
        QCOMPARE(seen[0].body, QByteArray("{\"startRow\": 0}"));
        QCOMPARE(seen[0].header("Authorization"), QByteArray("Bearer abc"));
        QCOMPARE(seen[0].header("Accept"), QByteArray("application/json"));
        QCOMPARE(seen[0].header("X-Line"), QByteArray("a  Injected: 1"));
        QVERIFY(seen[0].header("Injected").isEmpty());
        QCOMPARE(seen[1].method, QByteArray("GET"));
        QVERIFY(seen[1].body.isEmpty());
        QSet<QByteArray> names;
        for (const auto &h : seen[1].headers)
            names.insert(h.first.toLower());
        QCOMPARE(names, (QSet<QByteArray>{"host", "accept", "user-agent"}));
        QCOMPARE(seen[1].header("Accept"), QByteArray("text/html, */*"));
    }

    void encodesUnsafeUrlCharacters()
    {
        FakeServer server;
        server.setDefault(page("ok"));
        CurlHttpClient client(10);
        // The address mixes three cases: a blank becomes %20, the letter п becomes its UTF-8 bytes
        // %D0%BF, and the escape already in the query stays as it is, since encoding its percent
        // sign again would give %25D0%25BF.
        QVERIFY(client.get(server.url(QStringLiteral("/a b/п?q=%D0%BF"))).ok);
        // value(0) gives an empty request when none arrived, so the comparison fails instead of
        // reading past the end of the list.
        QCOMPARE(server.requests().value(0).target, QByteArray("/a%20b/%D0%BF?q=%D0%BF"));
    }

    // While an answer is slow to come, the caller is called back on its own thread.
    void callsTheWaitHookWhileWaiting()
    {
        FakeServer server;
        FakeResponse slow = page("late");
        slow.delayMs = 1500;
        server.setResponse("/slow", slow);
        server.setDefault(page("quick"));
        CurlHttpClient client(10);
        int calls = 0;
        const auto caller = std::this_thread::get_id();
        bool sameThread = true;
        // The hook holds references to locals of this test. The counter can be a plain int because
        // the hook is called on the thread that waits in get(), which is what sameThread confirms;
        // once false, it stays false.
        client.setWaitHook([&] {
            ++calls;
            sameThread = sameThread && std::this_thread::get_id() == caller;
        });
        QVERIFY(client.get(server.url("/slow")).ok);
        QVERIFY2(calls >= 1, qPrintable(QString::number(calls)));
        // 1500 ms of waiting at one call per 100 ms makes 15, with one more allowed at the edge.
        QVERIFY(calls <= 16); // at most every 100 ms
        QVERIFY(sameThread);
        // An empty hook means none: the second slow request has to get through without calling
        // anything.
        client.setWaitHook({});
        QVERIFY(client.get(server.url("/slow")).ok);
    }

    void keepsTheConnectionUntilDisconnect()
    {
        FakeServer server;
        server.setDefault(page("ok"));
        CurlHttpClient client(10);
        QVERIFY(client.get(server.url("/1")).ok);
        QVERIFY(client.get(server.url("/2")).ok);
        // The second request reused the first one's connection.
        QCOMPARE(server.connectionCount(), 1);
        client.disconnect();
        QVERIFY(client.get(server.url("/3")).ok);
        // After disconnect() the third request needed a new connection, while the client itself
        // went on working.
        QCOMPARE(server.connectionCount(), 2);
        QCOMPARE(server.requests().size(), 3);
    }

    void sendsBackCookies()
    {
        FakeServer server;
        FakeResponse setter = page("set");
        // Two separate Set-Cookie headers: keeping just the last would lose sid.
        setter.headers = {{"Set-Cookie", "sid=abc123; Path=/"}, {"Set-Cookie", "lang=ru; Path=/"}};
        server.setResponse("/login", setter);
        server.setDefault(page("ok"));

        CurlHttpClient client(10);
        QVERIFY(client.get(server.url("/before")).ok);
        QVERIFY(client.get(server.url("/login")).ok);
        QVERIFY(client.get(server.url("/next?x=1")).ok);
        // A new connection keeps the cookies.
        client.disconnect();
        QVERIFY(client.get(server.url("/after")).ok);

        const QList<SeenRequest> seen = server.requests();
        QCOMPARE(seen.size(), 4);
        QVERIFY(seen[0].header("Cookie").isEmpty());
        // The /login request went out before its answer brought the cookies, so it carries none
        // either.
        QVERIFY(seen[1].header("Cookie").isEmpty());
        // Entries 2 and 3 are /next, on the old connection, and /after, on the new one. The order
        // of the two cookies in the header is left open.
        for (const int i : {2, 3}) {
            const QByteArray cookie = seen[i].header("Cookie");
            QVERIFY2(cookie.contains("sid=abc123") && cookie.contains("lang=ru"), cookie.constData());
        }
    }

    // Clients given the same store (on other threads, later runs) see the
    // cookies; a client with a store of its own does not.
    void sharesCookiesBetweenClients()
    {
        FakeServer server;
        FakeResponse setter = page("set");
        setter.headers = {{"Set-Cookie", "sid=shared; Path=/"}};
        server.setResponse("/login", setter);
        server.setDefault(page("ok"));

        // The store is held by shared pointer, so it outlives the first client, which is gone at
        // the end of the block below.
        auto cookies = std::make_shared<CookieShare>();
        {
            CurlHttpClient first(10, cookies);
            QVERIFY(first.get(server.url("/login")).ok);
        }
        HttpResult fromThread;
        // The worker just writes fromThread; it is read after join(), which guarantees that the
        // write is complete and visible here.
        std::thread worker([&] {
            CurlHttpClient second(10, cookies);
            fromThread = second.get(server.url("/thread"));
        });
        worker.join();
        QVERIFY2(fromThread.ok, qPrintable(fromThread.error));
        // Built without a store, so it gets one of its own and must not send the shared cookie.
        CurlHttpClient own(10);
        QVERIFY(own.get(server.url("/own")).ok);

        const QList<SeenRequest> seen = server.requests();
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen[1].path, QByteArray("/thread"));
        QCOMPARE(seen[1].header("Cookie"), QByteArray("sid=shared"));
        QCOMPARE(seen[2].path, QByteArray("/own"));
        QVERIFY(seen[2].header("Cookie").isEmpty());
    }

    void failsOnErrorAndRedirect_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("location");
        QTest::newRow("404") << 404 << QByteArray();
        QTest::newRow("500") << 500 << QByteArray();
        QTest::newRow("301") << 301 << QByteArray("/moved");
        QTest::newRow("302") << 302 << QByteArray("/found");
        QTest::newRow("303") << 303 << QByteArray("/other");
    }

    void failsOnErrorAndRedirect()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, location);
        FakeServer server;
        // The body is there to be dropped: an error page must not reach the caller as if it were
        // the page asked for.
        FakeResponse answer = page("<html>there is a body</html>", "text/html");
        answer.status = status;
        if (!location.isEmpty())
            answer.headers.append({"Location", location});
        server.setResponse("/page", answer);
        // If the client followed a redirect it would land here, get a 200 and report success, and
        // the server would count a second request.
        server.setDefault(page("the redirect target"));

        CurlHttpClient client(10);
        const HttpResult result = client.get(server.url("/page"));
        QVERIFY(!result.ok);
        QCOMPARE(result.status, status);
        QVERIFY(result.body.isEmpty());
        QVERIFY(!result.error.isEmpty());
        // Answer tells that the server did reply, as opposed to the failures for which
        // connectionFailed() is true.
        QCOMPARE(result.failure, HttpFailure::Answer);
        // The redirect was not followed.
        QCOMPARE(server.requests().size(), 1);
        // The client still works afterwards, on the same connection: the answer was
        // read to its end.
        QVERIFY(client.get(server.url("/other")).ok);
        // Had the body of the error been left unread, the connection could not be used again and
        // this would be 2.
        QCOMPARE(server.connectionCount(), 1);
    }

    void acceptsAnEmptyBody()
    {
        FakeServer server;
        server.setDefault(page(QByteArray(), "text/html; charset=windows-1251"));
        CurlHttpClient client(10);
        const HttpResult result = client.get(server.url("/"));
        // Success doesn't depend on there being a body: a 200 with nothing in it is a valid page.
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.status, 200);
        QVERIFY(result.body.isEmpty());
    }

    // The audit reads robots directives and the canonical address from headers too: a
    // header sent more than once keeps every value, in order, on both ways of asking.
    void keepsRobotsAndLinkHeaders()
    {
        FakeServer server;
        FakeResponse answer = page("<p>x</p>", "text/html");
        answer.headers.append({QByteArray("X-Robots-Tag"), QByteArray("noindex")});
        answer.headers.append({QByteArray("Link"), QByteArray("</a>; rel=\"canonical\"")});
        // The name is in lower case here and in mixed case above; header names ignore case, so
        // both values must end up in one list.
        answer.headers.append({QByteArray("x-robots-tag"), QByteArray("googlebot: nofollow")});
        server.setResponse("/tagged", answer);
        server.setResponse("/plain", page("<p>y</p>", "text/html"));
        CurlHttpClient client(10);
        const HttpResult tagged = client.get(server.url("/tagged"));
        QVERIFY2(tagged.ok, qPrintable(tagged.error));
        QCOMPARE(tagged.robotsTags, QStringList({u"noindex"_qs, u"googlebot: nofollow"_qs}));
        QCOMPARE(tagged.linkHeaders, QStringList({u"</a>; rel=\"canonical\""_qs}));
        // The same client has just read a tagged page; values left over from it would appear here.
        QVERIFY(client.get(server.url("/plain")).robotsTags.isEmpty());

        // The number of parallel requests is agreed before the first start(); the result is the
        // limit really in force.
        QCOMPARE(client.parallelLimit(2), 2);
        client.start(1, server.url("/tagged"));
        QCOMPARE(client.inFlight(), 1);
        std::optional<HttpTransfer> done;
        QElapsedTimer clock;
        clock.start();
        // collect() comes back empty when its 100 ms pass with nothing finished, so it is asked
        // again; the clock keeps a lost request from looping forever.
        while (!done && clock.elapsed() < 5000)
            done = client.collect(100);
        QVERIFY(done);
        QVERIFY2(done->result.ok, qPrintable(done->result.error));
        QCOMPARE(done->result.robotsTags.size(), 2);
        QCOMPARE(done->result.linkHeaders.size(), 1);
    }

    // The rows pin down the order in which a charset is chosen: a known one in the Content-Type
    // header, then one in a meta tag, then UTF-8 if the bytes are valid UTF-8, and Windows-1251
    // for the rest.
    void decodesTheBody_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");

        QTest::newRow("cp1251 declared") << QByteArray("text/html; charset=windows-1251") << kHelloCp1251 << kHello;
        QTest::newRow("cp1251 declared, quoted, upper case")
            << QByteArray("text/html; Charset=\"WINDOWS-1251\"") << kHelloCp1251 << kHello;
        // These Windows-1251 bytes are valid UTF-8 too: only the meta tag
        // tells them apart.
        QTest::newRow("cp1251 meta http-equiv only")
            << QByteArray("text/html")
            << QByteArray("<html><head><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=windows-1251\"></head>")
                   + kHelloUtf8
            << QStringLiteral("<html><head><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=windows-1251\"></head>")
                   + QStringLiteral("РџСЂРёРІРµС‚, РјРёСЂ");
        QTest::newRow("koi8-r meta charset, no content type")
            << QByteArray() << QByteArray("<meta charset='koi8-r'>") + kHelloKoi8
            << QStringLiteral("<meta charset='koi8-r'>") + kHello;
        // With nothing declared, these bytes are not valid UTF-8, so they are read as
        // Windows-1251.
        QTest::newRow("cp1251 undeclared") << QByteArray("text/html") << kHelloCp1251 << kHello;
        QTest::newRow("utf-8 undeclared") << QByteArray("text/html") << kHelloUtf8 << kHello;
        QTest::newRow("koi8-r declared") << QByteArray("text/html; charset=KOI8-R") << kHelloKoi8 << kHello;
        // The two disagree and the bytes are KOI8-R, so believing the meta tag would give garbled
        // text.
        QTest::newRow("header wins over meta")
            << QByteArray("text/html; charset=koi8-r")
            << QByteArray("<meta charset=windows-1251>") + kHelloKoi8
            << QStringLiteral("<meta charset=windows-1251>") + kHello;
        // A name the client doesn't know counts as no declaration at all; it neither fails the
        // request nor stops the search.
        QTest::newRow("unknown declared charset falls back to meta")
            << QByteArray("text/html; charset=x-no-such-charset")
            << QByteArray("<meta charset=koi8-r>") + kHelloKoi8
            << QStringLiteral("<meta charset=koi8-r>") + kHello;
        // The word stands in an attribute of a p element. A plain text search for "charset=" would
        // find it and misread the UTF-8 bytes.
        QTest::newRow("charset word outside a meta tag is ignored")
            << QByteArray() << QByteArray("<p title=\"charset=koi8-r\">") + kHelloUtf8
            << QStringLiteral("<p title=\"charset=koi8-r\">") + kHello;
    }

    void decodesTheBody()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        FakeServer server;
        server.setDefault(page(body, contentType));
        CurlHttpClient client(10);
        const HttpResult result = client.get(server.url("/"));
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.body, expected);
    }

    // A crawl that reads the bytes itself gets the body undecoded with the charset the
    // client found: in UTF-8 they are the text that get() decodes.
    void keptBytesAreTheDecodedText_data() { decodesTheBody_data(); }
    void keptBytesAreTheDecodedText()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        FakeServer server;
        server.setDefault(page(body, contentType));
        CurlHttpClient client(10);
        // From here on, the result carries raw and charset and leaves body empty; the caller
        // decodes when it needs to.
        client.setKeepBytes(true);
        client.start(1, server.url("/"));
        std::optional<HttpTransfer> done;
        QElapsedTimer clock;
        clock.start();
        while (!done && clock.elapsed() < 5000)
            done = client.collect(100);
        QVERIFY(done);
        QVERIFY2(done->result.ok, qPrintable(done->result.error));
        QVERIFY(done->result.body.isEmpty());
        QCOMPARE(done->result.raw, body);
        // Shares its rows with decodesTheBody(), so both ways of reading have to agree on each of
        // them.
        QCOMPARE(QString::fromUtf8(Utf8Body(done->result.raw, done->result.charset)), expected);
    }

    // UTF-8 and ASCII bodies go to the parser as they came; others are decoded once.
    void utf8BodyKeepsUtf8AndAsciiBytes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("same"); // the very bytes, not a copy
        QTest::newRow("utf-8 named") << kHelloUtf8 << QByteArray("utf-8") << kHelloUtf8 << true;
        // Without a name the bytes decide: valid UTF-8 passes through, and the next row, which is
        // not, is taken as Windows-1251 and converted.
        QTest::newRow("none named, valid utf-8") << kHelloUtf8 << QByteArray() << kHelloUtf8 << true;
        QTest::newRow("none named, not utf-8") << kHelloCp1251 << QByteArray() << kHelloUtf8 << false;
        // ASCII bytes mean the same in Windows-1251 and UTF-8, so there is nothing to convert in
        // spite of the name.
        QTest::newRow("ascii in windows-1251") << QByteArray("<p>plain") << QByteArray("windows-1251")
                                               << QByteArray("<p>plain") << true;
        QTest::newRow("windows-1251") << kHelloCp1251 << QByteArray("windows-1251") << kHelloUtf8 << false;
        // The mark's three bytes are cut off the front, hence a new array rather than the one
        // passed in.
        QTest::newRow("byte order mark dropped") << QByteArray("\xEF\xBB\xBFok") << QByteArray("UTF-8")
                                                 << QByteArray("ok") << false;
        // A byte that can't be UTF-8 becomes U+FFFD, three bytes in UTF-8, so what reaches the
        // parser is valid whatever the server sent.
        QTest::newRow("broken utf-8 named: replacement")
            << QByteArray("a\xFF") << QByteArray("utf-8") << QByteArray("a\xEF\xBF\xBD") << false;
    }
    void utf8BodyKeepsUtf8AndAsciiBytes()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, charset);
        QFETCH(QByteArray, expected);
        QFETCH(bool, same);
        const QByteArray utf8 = Utf8Body(body, charset);
        QCOMPARE(utf8, expected);
        // Compares addresses, not contents. QByteArray copies share their data until one is
        // changed, so equal pointers prove that the body was handed on without copying.
        QCOMPARE(utf8.constData() == body.constData(), same);
    }

    // The prescan of the HTML standard over the first 1,024 bytes of a page.
    void prescanFindsTheCharset_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("charset");
        QTest::newRow("meta charset") << QByteArray("<!doctype html><meta charset=koi8-r>") << QByteArray("koi8-r");
        QTest::newRow("quoted, upper case") << QByteArray("<META CHARSET=\"Windows-1251\">")
                                            << QByteArray("windows-1251");
        QTest::newRow("http-equiv and content")
            << QByteArray("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">")
            << QByteArray("koi8-r");
        // The attributes may come in either order, so a decision can't be taken before the whole
        // tag has been read.
        QTest::newRow("content before http-equiv")
            << QByteArray("<meta content='text/html;charset=\"koi8-r\"' http-equiv=content-type>")
            << QByteArray("koi8-r");
        // A content attribute counts only with http-equiv beside it; on its own it may belong to
        // any kind of meta tag.
        QTest::newRow("content without http-equiv") << QByteArray("<meta content=\"text/html; charset=koi8-r\">")
                                                    << QByteArray();
        // The charset attribute has priority over a charset inside content.
        QTest::newRow("charset beats a later content")
            << QByteArray("<meta charset=windows-1251 http-equiv=content-type content=\"charset=koi8-r\">")
            << QByteArray("windows-1251");
        QTest::newRow("first of a repeated attribute") << QByteArray("<meta charset=koi8-r charset=windows-1251>")
                                                       << QByteArray("koi8-r");
        // A slash separates the tag name from its attributes just as a blank does.
        QTest::newRow("slash before the attributes") << QByteArray("<meta/charset=koi8-r>") << QByteArray("koi8-r");
        QTest::newRow("in a comment") << QByteArray("<!-- <meta charset=koi8-r> --><meta charset=windows-1251>")
                                      << QByteArray("windows-1251");
        // The dashes that open this comment also close it. A scan that looked for a separate -->
        // would skip the meta tag after it.
        QTest::newRow("shortest comment") << QByteArray("<!--><meta charset=koi8-r>") << QByteArray("koi8-r");
        // The first meta is text within a quoted attribute, so the scan has to step over whole
        // tags, quotes included, rather than search for "<meta".
        QTest::newRow("in another tag's attribute")
            << QByteArray("<p title=\"<meta charset=koi8-r>\">x<meta charset=windows-1251>")
            << QByteArray("windows-1251");
        QTest::newRow("after a doctype and a processing instruction")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE html></p><meta charset=koi8-r>") << QByteArray("koi8-r");
        // An unknown name doesn't end the scan; the next meta tag gets its chance.
        QTest::newRow("unknown, then known") << QByteArray("<meta charset=no-such><meta charset=koi8-r>")
                                             << QByteArray("koi8-r");
        // A tag that could be read byte by byte as ASCII can't stand in a UTF-16 page, so the
        // claim is corrected to UTF-8.
        QTest::newRow("utf-16 is read as utf-8") << QByteArray("<meta charset=utf-16le>") << QByteArray("UTF-8");
        QTest::newRow("x-user-defined") << QByteArray("<meta charset=x-user-defined>") << QByteArray("windows-1252");
        // The tag name has to end after "meta": a blank or a slash must follow.
        QTest::newRow("metadata is no meta") << QByteArray("<metadata charset=koi8-r>") << QByteArray();
        QTest::newRow("none") << QByteArray("<html><head><title>x</title>") << QByteArray();
        // The quote is never closed, so the scan reaches its end inside the tag and an unfinished
        // value is not used.
        QTest::newRow("cut inside the tag") << QByteArray("<meta charset=\"koi8-r") << QByteArray();
        // The meta tag is 21 bytes long. After 1004 blanks its closing bracket is byte 1025, one
        // too far for the scan.
        QByteArray late(1024 - 20, ' ');
        QTest::newRow("past the first 1024 bytes") << QByteArray(late + "<meta charset=koi8-r>") << QByteArray();
        // After 1002 blanks the bracket is byte 1023 and the x byte 1024, so the whole tag lies
        // within the scanned part.
        QByteArray early(1024 - 22, ' ');
        QTest::newRow("ends at byte 1024") << QByteArray(early + "<meta charset=koi8-r>x") << QByteArray("koi8-r");
    }
    void prescanFindsTheCharset()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, charset);
        // The filling makes every row longer than 1,024 bytes, so the scan ends at its own limit
        // and not at the end of the data.
        const QByteArray page = head + QByteArray(2000, 'x');
        // Compared without regard to case, because the rows write names both ways, such as koi8-r
        // and UTF-8.
        QCOMPARE(PrescanCharset(page).toLower(), charset.toLower());
    }

    // One deadline covers the whole request: a server that never answers, and
    // one that trickles a byte now and then, are both cut off.
    void failsAtTheDeadline_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("byteDelayMs");
        QTest::newRow("never answers") << 60000 << 0;
        // 40 bytes at 400 ms each would take about 16 seconds, yet no pause reaches the one-second
        // limit. A time-out on silence alone would let this through.
        QTest::newRow("trickles") << 0 << 400;
    }

    void failsAtTheDeadline()
    {
        QFETCH(int, delayMs);
        QFETCH(int, byteDelayMs);
        FakeServer server;
        FakeResponse slow = page(QByteArray(40, 'x'));
        slow.delayMs = delayMs;
        slow.byteDelayMs = byteDelayMs;
        server.setDefault(slow);

        // One second for the whole request, connecting and reading included.
        CurlHttpClient client(1);
        QElapsedTimer timer;
        timer.start();
        const HttpResult result = client.get(server.url("/"));
        const qint64 elapsed = timer.elapsed();
        QVERIFY(!result.ok);
        QVERIFY(result.connectionFailed());
        // The bytes that had trickled in are discarded: a part of a page is not passed off as the
        // page.
        QVERIFY(result.body.isEmpty());
        // The lower bound shows that the client did wait for its deadline; the upper one is
        // generous for a busy machine but far below what either server would take.
        QVERIFY2(elapsed >= 900 && elapsed < 5000, QByteArray::number(elapsed).constData());
    }

    // Several requests at once: each comes back under its own tag as it ends, on
    // connections kept for the next ones; a failure among them touches none of the rest,
    // and get() goes on afterwards.
    void carriesSeveralRequestsAtOnce()
    {
        FakeServer server;
        FakeResponse slow = page("slow", "text/html");
        slow.delayMs = 400;
        server.setResponse("/slow", slow);
        FakeResponse middle = page("middle", "text/html");
        middle.delayMs = 150;
        server.setResponse("/middle", middle);
        server.setResponse("/fast", page("fast", "text/html"));
        // 5000 bytes against the client's limit of 4096: this one is to fail with TooLarge in the
        // middle of the others.
        FakeResponse big = page(QByteArray(5000, 'b'), "text/html");
        big.delayMs = 50;
        server.setResponse("/big", big);
        CurlHttpClient client(10, {}, 4096);
        QCOMPARE(client.parallelLimit(8), 8);
        // A wish above the maximum is cut down to it, not refused.
        QCOMPARE(client.parallelLimit(100), CurlHttpClient::kMaxParallelRequests);
        QVERIFY(!client.collect(10)); // nothing in flight

        client.start(1, server.url("/slow"));
        client.start(2, server.url("/middle"));
        client.start(3, server.url("/fast"));
        client.start(4, server.url("/big"));
        // No answer is set for this path and there is no default, so the server replies 404.
        client.start(5, server.url("/missing"));
        // A request counts as in flight from start() until collect() hands it over, whether or not
        // its answer has arrived.
        QCOMPARE(client.inFlight(), 5);
        QMap<quint64, HttpResult> results;
        QList<quint64> order;
        QElapsedTimer clock;
        clock.start();
        while (client.inFlight() > 0 && clock.elapsed() < 5000)
            if (std::optional<HttpTransfer> done = client.collect(100)) {
                order << done->tag;
                results.insert(done->tag, done->result);
            }
        QCOMPARE(order.size(), 5);
        // Request 1 was started first and waits 400 ms, longest of all. Coming back last shows
        // that results are handed over as they end, not in the order of starting.
        QCOMPARE(order.last(), quint64(1)); // the slow one ends last
        QVERIFY(order.indexOf(2) > order.indexOf(3));
        QVERIFY2(clock.elapsed() < 1000, "the requests went one after another");
        QCOMPARE(results[1].body, u"slow"_qs);
        QCOMPARE(results[2].body, u"middle"_qs);
        QCOMPARE(results[3].body, u"fast"_qs);
        // Request 4 fails on its own; the neighbours checked around it kept their status and body.
        QCOMPARE(results[4].failure, HttpFailure::TooLarge);
        QCOMPARE(results[5].status, 404);
        QCOMPARE(server.requests().size(), 5);

        // The connections stay open for the next requests.
        const int connections = server.connectionCount();
        QVERIFY(connections >= 4);
        // Two requests are fewer than the connections left open, so no new one should be needed;
        // the count is compared again below.
        client.start(6, server.url("/fast"));
        client.start(7, server.url("/middle"));
        QSet<quint64> tags;
        while (client.inFlight() > 0)
            if (std::optional<HttpTransfer> done = client.collect(100)) {
                QVERIFY(done->result.ok);
                tags << done->tag;
            }
        // A set, because it doesn't matter here which of the two ended first.
        QCOMPARE(tags, QSet<quint64>({6, 7}));
        QCOMPARE(server.connectionCount(), connections);
        // get() shares the client with the parallel requests and must work once they are done.
        QCOMPARE(client.get(server.url("/fast")).body, u"fast"_qs);
    }

    // A stop abandons every request in flight at once: the first one collected says
    // so and no other comes back.
    void stopAbandonsEveryRequestInFlight()
    {
        FakeServer server;
        FakeResponse silent = page("late");
        silent.delayMs = 600000;
        server.setDefault(silent);
        // The longest time-out the client takes, so that the stop, not the deadline, is what ends
        // the requests.
        CurlHttpClient client(kMaxHttpTimeoutSeconds);
        RunContext run;
        // Ties the client to the run for as long as this object lives. Declared after both, it is
        // destroyed before them.
        const StopAbandonsRequests tie(client, run);
        for (quint64 tag = 1; tag <= 4; ++tag)
            client.start(tag, server.url(u"/%1"_qs.arg(tag)));
        // Nothing can finish yet; the call gives the client time to send the four requests.
        QVERIFY(!client.collect(200));
        // Waits until the server has seen all four, otherwise the stop might meet requests that
        // were not yet under way.
        QTRY_COMPARE(server.requests().size(), 4);
        run.requestStop();
        QElapsedTimer clock;
        clock.start();
        // Allowed to wait a minute, but the stop has to cut that short; the clock below checks it.
        const std::optional<HttpTransfer> stopped = client.collect(60000);
        QVERIFY(stopped);
        QCOMPARE(stopped->result.failure, HttpFailure::Stopped);
        QVERIFY(clock.elapsed() < 5000);
        // One result stands for all four. A caller looping while inFlight() is above 0 therefore
        // ends here and must not expect a result for each tag.
        QCOMPARE(client.inFlight(), 0);
        QVERIFY(!client.collect(10));
    }

    void limitsTheBody_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("announced"); // Content-Length sent, else read until close
        QTest::addColumn<bool>("ok");
        // The limit is inclusive: 4096 bytes pass and 4097 fail.
        QTest::newRow("at the limit") << 4096 << true << true;
        QTest::newRow("over, announced") << 4097 << true << false;
        // With no Content-Length the size isn't known beforehand, so the client has to count the
        // bytes as they arrive.
        QTest::newRow("at the limit, until close") << 4096 << false << true;
        QTest::newRow("over, until close") << 100000 << false << false;
    }

    void limitsTheBody()
    {
        QFETCH(int, size);
        QFETCH(bool, announced);
        QFETCH(bool, ok);
        FakeServer server;
        const QByteArray body(size, 'a');
        // The server writes raw as it stands. Leaving out Content-Length and closing the
        // connection is what makes the end of the body the end of the stream.
        FakeResponse answer;
        if (announced)
            answer.body = body;
        else
            answer.raw = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body;
        server.setDefault(answer);

        CurlHttpClient client(10, {}, 4096);
        const HttpResult result = client.get(server.url("/big"));
        QCOMPARE(result.ok, ok);
        // An oversized body is dropped whole, not cut to the limit; for a cut there is
        // getFirstBytes().
        QCOMPARE(result.body.size(), ok ? size : 0);
        QCOMPARE(result.failure, ok ? HttpFailure::None : HttpFailure::TooLarge);
        // A failed oversized answer leaves the client usable.
        server.setDefault(page("small"));
        // The rest of the refused answer must not leak into this one.
        QCOMPARE(client.get(server.url("/small")).body, QStringLiteral("small"));
    }

    // getFirstBytes and startFirstBytes: a body over the asked bytes (and over the
    // client's own limit) is cut there and kept, and the client stays usable with its
    // own limit, for one request at a time and for requests in parallel alike.
    void readsTheFirstBytesOnly_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("announced"); // Content-Length sent, else read until close
        QTest::addColumn<bool>("started");   // through start() and collect(), else get()
        // Each row runs twice, through getFirstBytes() and through startFirstBytes(), with the
        // same expectations.
        for (const bool started : {false, true}) {
            const char *how = started ? ", started" : "";
            // 1000 bytes are fewer than the 2000 asked for, so the whole body comes back.
            QTest::addRow("shorter%s", how) << 1000 << true << started;
            QTest::addRow("over the client's limit, announced%s", how) << 100000 << true << started;
            QTest::addRow("over the client's limit, until close%s", how) << 100000 << false << started;
        }
    }

    void readsTheFirstBytesOnly()
    {
        QFETCH(int, size);
        QFETCH(bool, announced);
        QFETCH(bool, started);
        FakeServer server;
        QByteArray body;
        // Running digits instead of one repeated letter, so a piece missing or repeated inside the
        // first 2000 bytes would show.
        for (int i = 0; body.size() < size; ++i)
            body += QByteArray::number(i % 10);
        body.truncate(size);
        FakeResponse answer;
        if (announced)
            answer.body = body;
        else
            answer.raw = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body;
        server.setDefault(answer);

        CurlHttpClient client(10, {}, 4096);
        HttpResult result;
        if (started) {
            client.startFirstBytes(7, server.url("/big"), 2000);
            std::optional<HttpTransfer> done;
            // Ends as well when nothing is left in flight, so a lost result fails the check below
            // instead of hanging the test.
            while (!done && client.inFlight() > 0)
                done = client.collect(1000);
            QVERIFY(done);
            QCOMPARE(done->tag, quint64(7));
            result = done->result;
        } else {
            result = client.getFirstBytes(server.url("/big"), 2000);
        }
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.status, 200);
        QCOMPARE(result.body, QString::fromLatin1(body.left(2000)));
        // A body cut at the asked length is a success. For 100000 bytes the client broke off the
        // transfer itself, and that must not surface as TooLarge or a connection error.
        QCOMPARE(result.failure, HttpFailure::None);
        server.setDefault(page("small"));
        QCOMPARE(client.get(server.url("/small")).body, QStringLiteral("small"));
        // The client's own limit is in force again.
        server.setDefault(answer);
        // 2000 held for one request. Under the client's 4096 the 1000-byte body passes again and
        // the 100000-byte one is refused.
        QCOMPARE(client.get(server.url("/big")).failure,
                 size > 4096 ? HttpFailure::TooLarge : HttpFailure::None);
        if (started) {
            // The limit is checked for start() too, since the earlier request was made on the
            // parallel side.
            client.start(8, server.url("/big"));
            std::optional<HttpTransfer> done;
            while (!done && client.inFlight() > 0)
                done = client.collect(1000);
            QVERIFY(done);
            QCOMPARE(done->result.failure, size > 4096 ? HttpFailure::TooLarge : HttpFailure::None);
        }
    }

    // getBytes: the body's bytes as they came, none decoded (not the charset, not a
    // Content-Encoding the client never asked for), within the limit asked for in place
    // of the client's own; afterwards get() decodes and limits as before.
    void readsTheBytes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("announced"); // Content-Length sent, else read until close
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<bool>("ok");
        QTest::newRow("small") << 300 << true << QByteArray() << true;
        // 50000 is over the client's 4096 but under the 60000 asked for: the limit of the call
        // replaces the client's, it is not the smaller of the two.
        QTest::newRow("over the client's limit, announced") << 50000 << true << QByteArray() << true;
        QTest::newRow("over the client's limit, until close") << 50000 << false << QByteArray() << true;
        QTest::newRow("exactly the bytes asked for") << 60000 << true << QByteArray() << true;
        // One byte more than asked for fails. Unlike getFirstBytes(), getBytes() never returns a
        // part, as half a file would be of no use.
        QTest::newRow("over the bytes asked for, announced") << 60001 << true << QByteArray() << false;
        QTest::newRow("over the bytes asked for, until close") << 60001 << false << QByteArray() << false;
        // The header claims gzip, but the body is no valid gzip stream, so an attempt to unpack it
        // would fail or change the bytes.
        QTest::newRow("gzip-encoded answer") << 300 << true << QByteArray("gzip") << true;
    }

    void readsTheBytes()
    {
        QFETCH(int, size);
        QFETCH(bool, announced);
        QFETCH(QByteArray, encoding);
        QFETCH(bool, ok);
        FakeServer server;
        // Not text in any charset: NUL, bytes that are no UTF-8, a gzip file's magic.
        QByteArray body("\x1f\x8b\x08\x00\xff\xfe\xd0", 7);
        // Steps of 7 wrap round in a char and pass through all 256 byte values, so any conversion
        // on the way would alter some of them.
        for (int i = 0; body.size() < size; ++i)
            body += char(i * 7);
        body.truncate(size);
        FakeResponse answer;
        if (announced) {
            answer.body = body;
            // The charset is declared as a temptation: get() would decode by it, getBytes() has to
            // ignore it.
            answer.headers = {{"Content-Type", "text/xml; charset=windows-1251"}};
            if (!encoding.isEmpty())
                answer.headers.append({"Content-Encoding", encoding});
        } else {
            answer.raw = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body;
        }
        server.setDefault(answer);

        CurlHttpClient client(10, {}, 4096);
        const HttpResult result = client.getBytes(server.url("/sitemap.xml.gz"), 60000);
        QCOMPARE(result.ok, ok);
        QCOMPARE(result.failure, ok ? HttpFailure::None : HttpFailure::TooLarge);
        QCOMPARE(result.raw, ok ? body : QByteArray());
        QVERIFY(result.body.isEmpty());
        // The client doesn't offer compression, so whatever encoding an answer claims is left for
        // the caller.
        QCOMPARE(server.requests().value(0).header("Accept-Encoding"), QByteArray());

        // The same client has to go back to decoding: the text arrives in body and raw stays
        // empty.
        server.setDefault(page(kHelloCp1251, "text/html; charset=windows-1251"));
        const HttpResult text = client.get(server.url("/page"));
        QCOMPARE(text.body, kHello);
        QVERIFY(text.raw.isEmpty());
        server.setDefault(answer);
        QCOMPARE(client.get(server.url("/big")).failure, size > 4096 ? HttpFailure::TooLarge : HttpFailure::None);
    }

    // A client that reads only text gives that text's UTF-8 bytes, within the limit.
    void readsTheBytesOfATextClient_data()
    {
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<bool>("ok");
        // The limit counts UTF-8 bytes, not characters: the 11 characters of kHello take 20 bytes,
        // so 20 is enough and 19 is not.
        QTest::newRow("within") << qint64(kHelloUtf8.size()) << true;
        QTest::newRow("over") << qint64(kHelloUtf8.size() - 1) << false;
    }

    void readsTheBytesOfATextClient()
    {
        QFETCH(qint64, maxBytes);
        QFETCH(bool, ok);
        // Implements get() and disconnect() alone, so the getBytes() called below is the one
        // HttpClient itself provides on top of get().
        class TextClient : public HttpClient
        {
        public:
            HttpResult get(const QString &) override
            {
                HttpResult result;
                result.ok = true;
                result.status = 200;
                result.body = kHello;
                return result;
            }
            void disconnect() override { }
        } client;
        // The address is not contacted, because this get() ignores its argument.
        const HttpResult result = client.getBytes(QStringLiteral("http://127.0.0.1:1/"), maxBytes);
        QCOMPARE(result.ok, ok);
        QCOMPARE(result.failure, ok ? HttpFailure::None : HttpFailure::TooLarge);
        QCOMPARE(result.raw, ok ? kHelloUtf8 : QByteArray());
        QVERIFY(result.body.isEmpty());
    }

    void failsOnBrokenAnswers_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::newRow("not http") << QByteArray("garbage\r\n\r\n");
        // Ten bytes come where 100 were announced, and then the connection ends.
        QTest::newRow("cut short") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b");
        QTest::newRow("closed without answer") << QByteArray(" ");
    }

    void failsOnBrokenAnswers()
    {
        QFETCH(QByteArray, raw);
        FakeServer server;
        FakeResponse answer;
        answer.raw = raw;
        server.setDefault(answer);
        CurlHttpClient client(10);
        const HttpResult result = client.get(server.url("/"));
        QVERIFY(!result.ok);
        QVERIFY(result.body.isEmpty());
        QVERIFY(!result.error.isEmpty());
        // The cut answer did start with a 200, yet it counts as a failed connection: a status line
        // alone doesn't make a complete answer.
        QVERIFY(result.connectionFailed());
    }

    void failsQuicklyWhenRefused()
    {
        CurlHttpClient client(10);
        QElapsedTimer timer;
        timer.start();
        // Nothing accepts connections on this port, so the failure comes from connecting, before a
        // request is sent.
        const HttpResult result = client.get(QStringLiteral("http://127.0.0.1:%1/").arg(RefusingPort()));
        QVERIFY(!result.ok);
        // 0 stands for no answer at all, since no HTTP status has that value.
        QCOMPARE(result.status, 0);
        QVERIFY(!result.error.isEmpty());
        QVERIFY(result.connectionFailed());
        // A refusal is known at once; the client must not sit out its ten seconds.
        QVERIFY2(timer.elapsed() < 2000, QByteArray::number(timer.elapsed()).constData());
    }

    // The path goes out exactly as the address holds it.
    void sendsDotSegmentsAsTheyAre()
    {
        FakeServer server;
        server.setDefault(page("ok"));
        CurlHttpClient client(10);
        QVERIFY(client.get(server.url("/./b.html")).ok);
        // By default libcurl resolves dot segments and would ask for /b.html here. The server
        // could treat the two addresses differently, so the path has to stay as written; the ./ in
        // the query is no path segment in any case.
        QVERIFY(client.get(server.url("/a/../b.html?c=./d")).ok);
        QVERIFY(client.get(server.url("/a/./../b/")).ok);
        QCOMPARE(server.requests().value(0).target, QByteArray("/./b.html"));
        QCOMPARE(server.requests().value(1).target, QByteArray("/a/../b.html?c=./d"));
        QCOMPARE(server.requests().value(2).target, QByteArray("/a/./../b/"));
    }

    // A request to a server that takes the connection and never answers ends once the
    // run it belongs to is stopped, long before its time-out; later requests of the
    // stopped run are not sent, and after the stop is cleared the client works again.
    void stopAbandonsTheRequest()
    {
        FakeServer silent; // takes the request and says nothing for ten minutes
        FakeResponse never = page("too late");
        never.delayMs = 600000;
        silent.setDefault(never);
        FakeServer server;
        server.setDefault(page("ok"));
        RunContext run;
        // With the longest time-out and a server silent for ten minutes, a quick end can be due to
        // the stop alone.
        CurlHttpClient client(kMaxHttpTimeoutSeconds);
        const StopAbandonsRequests abandons(client, run);
        // get() blocks this thread, so the stop has to come from another one. The 300 ms let the
        // request reach the server first.
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            run.requestStop();
        });
        const HttpResult result = client.get(silent.url("/"));
        // Joined before the first check: a failing QVERIFY returns from the test, and destroying a
        // thread that is still joinable ends the whole program.
        stopper.join();
        QVERIFY(!result.ok);
        QCOMPARE(result.failure, HttpFailure::Stopped);
        // No answer had come, so there is no status to report.
        QCOMPARE(result.status, 0);
        QCOMPARE(silent.requests().size(), 1); // it was under way, not refused

        const HttpResult later = client.get(server.url("/later"));
        // The stop lasts until it is cleared: a new request of the same run is turned down before
        // anything is sent, as the server's empty list confirms.
        QCOMPARE(later.failure, HttpFailure::Stopped);
        QCOMPARE(server.requests().size(), 0);

        run.clearStop();
        const HttpResult again = client.get(server.url("/again"));
        QVERIFY2(again.ok, qPrintable(again.error));
        QCOMPARE(server.requests().size(), 1);
    }

    // Without a run tied to it, a client never abandons a request.
    void stopOfAnUntiedRunChangesNothing()
    {
        FakeServer server;
        FakeResponse slow = page("late");
        slow.delayMs = 300;
        server.setDefault(slow);
        RunContext run;
        CurlHttpClient client(10);
        {
            // The tie ends with this block, so the stop requested after it no longer reaches the
            // client.
            const StopAbandonsRequests abandons(client, run);
        }
        run.requestStop();
        // The 300 ms delay gives a stop that was still tied time to break the request off; the
        // full answer shows that it didn't.
        const HttpResult result = client.get(server.url("/"));
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.body, QStringLiteral("late"));
    }
};

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
