// The backlink search and the TIC lookup against the fake server, through the libcurl
// client, into a working database of their own.
#include "backlinkstest.h"

#include "backlinks/linksearch.h"
#include "common/curlhttpclient.h"
#include "common/settings.h"
#include "support/fakeserver.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace quorin;
using namespace quorin::test;

namespace {

// The host text taken from this address is "example.com", which is what the targets in kFirstPage
// contain. A change here has to be made there too.
const QString kSite = QStringLiteral("http://example.com/");
// Exact request target expected for the first result page of kSite. The host text stands in it
// twice, after linkdomain and after -site. Tests register the first page under this string, so a
// change in parameter order or encoding of the query makes the registered answer miss.
const QByteArray kFirstPage =
    "/search?_adv_prop=web&x=op&va=linkdomain%3Aexample.com+-site%3Aexample.com"
    "&va_vt=any&vp_vt=any&vo_vt=any&ve_vt=any&vd=all&ei=UTF-8&vst=0&vf=all&vm=i&fl=0&n=40";
// Also the result of a stopped search and of one whose result page failed, so tests must check
// rows and requests besides this text.
const QString kDone = QStringLiteral("Поиск ссылок выполнен!");

// Markup of one search result. The domain goes in unescaped, so a test can pass spaces, entities
// or capitals and see what the search makes of them.
QByteArray span(const QByteArray &domain)
{
    return "<li><span class=url><b>" + domain + "</b></span></li>\n";
}

// The domain is inserted as given. A caller whose domain needs encoding must pass the encoded
// form, for example "x%26y.ru" for a result "x&y.ru".
QByteArray ticTarget(const QByteArray &domain)
{
    return "/u?ver=2&url=http://" + domain + "&show=0";
}

// With an error status the body is still sent, which lets a test show that the contents of a
// failed answer are ignored.
FakeResponse answer(const QByteArray &body, int status = 200)
{
    FakeResponse r;
    r.status = status;
    r.body = body;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")));
    return r;
}

// An address on the server of exactly `length` characters.
QByteArray addressOfLength(const FakeServer &server, const QByteArray &path, int length)
{
    // The full address includes the server's own host part, so the padding needed varies with it.
    // Padding can lengthen the address but not shorten it: `length` must be at least the size of
    // the address built from `path`.
    QByteArray url = server.url(QString::fromLatin1(path)).toLatin1();
    while (url.size() < length)
        url += 'x';
    return url;
}

// Turns a full address of this server back into the request target, the form in which answers are
// registered and requests are recorded. The address must come from the same server, because the
// prefix is cut by length and not compared.
QByteArray pathOf(const FakeServer &server, const QByteArray &url)
{
    return url.mid(server.url(QString()).size());
}

// Has the three parts the search needs to follow a link, in the required order: "pg-next", then
// href, then the closing quote directly followed by ">". nextPageRule takes these parts away one
// at a time.
QByteArray nextLink(const QByteArray &url)
{
    return "<a class=\"pg-next\" id=\"pg-next\" href=\"" + url + "\">Next &gt;</a>";
}

// The number is the count of results found, which can exceed the rows stored: a result whose row
// is refused still counts. The leading space belongs to the text.
QString title(int found)
{
    return QStringLiteral(" Домен/сайт, где расположена внешняя ссылка (всего найдено: %1)").arg(found);
}

// Keeps the order of the requests and repeated targets, so comparing the list checks both sequence
// and count.
QList<QByteArray> targets(const FakeServer &server)
{
    QList<QByteArray> seen;
    for (const SeenRequest &r : server.requests())
        seen << r.target;
    return seen;
}

// Passes requests on and sets the stop flag after the n-th one.
class StoppingClient : public HttpClient
{
public:
    // Both references must outlive this client. A stopAfter of 0 never sets the flag, because the
    // count is already 1 at the first comparison.
    StoppingClient(HttpClient &inner, RunContext &ctx, int stopAfter)
        : m_inner(inner), m_ctx(ctx), m_stopAfter(stopAfter) {}
    HttpResult get(const QString &url) override
    {
        HttpResult r = m_inner.get(url);
        // The flag is set after the inner request has finished, so the caller still gets the full
        // answer of the n-th request. What is tested is therefore how the search reacts between
        // steps, not a broken transfer.
        if (++m_count == m_stopAfter)
            m_ctx.requestStop();
        return r;
    }
    void disconnect() override { m_inner.disconnect(); }

private:
    HttpClient &m_inner;
    RunContext &m_ctx;
    int m_stopAfter;
    int m_count = 0;
};

// Passes requests on; before the first TIC lookup another connection takes the
// database's write lock and keeps it.
class LockingClient : public HttpClient
{
public:
    LockingClient(HttpClient &inner, const QString &path) : m_inner(inner), m_path(path) {}
    // Releases the lock and the named connection, so that a later client can register "locker"
    // again.
    ~LockingClient() override
    {
        // The handle is still invalid if no TIC lookup came through, and then there is nothing to
        // release.
        if (m_locker.isValid()) {
            QSqlQuery(m_locker).exec(QStringLiteral("ROLLBACK"));
            m_locker.close();
            // removeDatabase must not be called while a handle to the connection is alive, so the
            // member is replaced by an empty one first.
            m_locker = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("locker"));
        }
    }
    HttpResult get(const QString &url) override
    {
        // "/u?" occurs in TIC lookups but not in the result page address. Locking this late lets
        // the search clear today's old rows first, so the failing write is the storing of a
        // result. The validity check keeps later lookups from taking the lock again.
        if (url.contains(QStringLiteral("/u?")) && !m_locker.isValid()) {
            m_locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
            m_locker.setDatabaseName(m_path);
            // BEGIN IMMEDIATE takes SQLite's write lock at once, where a plain BEGIN would wait
            // for the first write. The transaction stays open until the destructor. Without the
            // lock the test would prove nothing, so the process ends here.
            if (!m_locker.open() || !QSqlQuery(m_locker).exec(QStringLiteral("BEGIN IMMEDIATE")))
                qFatal("the lock was not taken");
        }
        return m_inner.get(url);
    }
    void disconnect() override { m_inner.disconnect(); }

private:
    HttpClient &m_inner;
    QString m_path;
    QSqlDatabase m_locker;
};

// Members are destroyed in reverse order, so the database, declared first, outlives the server,
// the client and the context.
struct Fixture {
    BacklinkDatabase db;
    FakeServer server;
    CurlHttpClient http{10};
    ServiceSettings services;
    RecordingContext ctx;
    qint64 site = 0;

    Fixture()
    {
        // Search pages and TIC lookups go to the same fake server, which puts both kinds of
        // request into one ordered list. They are told apart by their targets.
        services.yahooHost = server.host();
        services.barHost = server.host();
        // The search is given the address and not the id, and it does nothing unless the Site is
        // in the database. The id kept here is for reading rows back.
        site = db.store->addSite(kSite);
    }
    QString run() { return SearchLinks(*db.store, http, ctx, kSite, services); }
};

} // namespace

// Qt Test runs each private slot as a test and takes the rows of a "_data" slot for the test of
// the same name. Tests that run a search build their database, server and context inside the
// function, so no rows, requests or stop flags carry over between data rows.
class TestLinkSearch : public QObject
{
    Q_OBJECT

private slots:
    void hostText_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("hostText");
        QTest::newRow("bare host") << "http://example.com/" << "example.com";
        QTest::newRow("path letters joined") << "http://example.com/dir/sub/" << "example.comdirsub";
        QTest::newRow("https:// removed like http://") << "https://example.com/" << "example.com";
        QTest::newRow("another scheme stays") << "ftp://example.com/" << "ftp:example.com";
        QTest::newRow("scheme in capitals stays") << "HTTP://Example.com/" << "HTTP:Example.com";
        QTest::newRow("http:// inside removed too") << "http://a.ru/http://b.ru/" << "a.rub.ru";
    }
    void hostText()
    {
        QFETCH(QString, site);
        QFETCH(QString, hostText);
        QCOMPARE(LinkSearchHostText(site), hostText);
    }

    // Characters that would end or split a query value are escaped, while ":" and "." stay
    // readable.
    void queryEncoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("plain host") << "www.example.com:8080" << "www.example.com:8080";
        QTest::newRow("structure characters") << "a&b#c?d e" << "a%26b%23c%3Fd%20e";
        QTest::newRow("control characters") << QStringLiteral("a\tb\x7F") << "a%09b%7F";
        // An existing "%" is not escaped again, so text that is already encoded passes through
        // unchanged; "%3A" does not become "%253A".
        QTest::newRow("percent and plus kept") << "a%3Ab+c" << "a%3Ab+c";
        QTest::newRow("non-ASCII as UTF-8") << QStringLiteral("пр.рф") << "%D0%BF%D1%80.%D1%80%D1%84";
        // QString holds this character as two UTF-16 units. They must be encoded together to give
        // the four bytes F0 9F 98 80; unit by unit the result would not be valid UTF-8.
        QTest::newRow("surrogate pair") << QStringLiteral("a\U0001F600") << "a%F0%9F%98%80";
    }
    void queryEncoding()
    {
        QFETCH(QString, text);
        QFETCH(QString, encoded);
        QCOMPARE(EncodeQueryValue(text), encoded);
    }

    // Covers a whole run: clearing, two result pages with their lookups, the stored rows, and what
    // the context is told.
    void twoPagesLinkedByNext()
    {
        Fixture f;
        // Today's old rows of the Site go; older dates and other Sites stay.
        const qint64 other = f.db.store->addSite(QStringLiteral("http://other.org/"));
        // insertLink gives the row today's date, which makes it one of those the new search
        // replaces.
        f.db.store->insertLink(f.site, QStringLiteral("old-today.ru"), QStringLiteral("5"));
        f.db.insertDated(QStringLiteral("links"), f.site, QStringLiteral("old.ru"), QStringLiteral("2001-02-03"));
        f.db.store->insertLink(other, QStringLiteral("kept.ru"), QStringLiteral("1"));

        // 31 characters are followed, 30 are not.
        const QByteArray second = addressOfLength(f.server, "/p", 31);
        // The third page gets an answer although it must not be requested. If the length limit
        // broke, "never.ru" and an extra request would show up.
        const QByteArray third = addressOfLength(f.server, "/q", 30);
        QCOMPARE(second.size(), 31);
        f.server.setResponse(kFirstPage, answer(span("a.ru") + span("b.ru") + nextLink(second)));
        f.server.setResponse(pathOf(f.server, second), answer(span("a.ru") + span("c.ru") + nextLink(third)));
        f.server.setResponse(pathOf(f.server, third), answer(span("never.ru")));
        // "rang" and "value" differ in these answers, so reading the wrong attribute would change
        // the stored numbers.
        f.server.setResponse(ticTarget("a.ru"), answer("<tcy rang=\"1\" value=\"10\"/>"));
        f.server.setResponse(ticTarget("b.ru"), answer("<tcy rang=\"2\" value=\"20\"/>"));
        f.server.setResponse(ticTarget("c.ru"), answer("<tcy rang=\"3\" value=\"30\"/>"));

        QCOMPARE(f.run(), kDone);

        // All lookups of a page come before the request for the next page. "a.ru" is looked up on
        // both pages, because repeated results are dropped within one page and not across pages.
        const QList<QByteArray> expected{kFirstPage, ticTarget("a.ru"), ticTarget("b.ru"),
                                         pathOf(f.server, second), ticTarget("a.ru"), ticTarget("c.ru")};
        QCOMPARE(targets(f.server), expected);
        QCOMPARE(f.db.links(QStringLiteral("links"), f.site), QStringList({"a.ru", "b.ru", "a.ru", "c.ru"}));
        QCOMPARE(f.db.tics(f.site), QList<qint64>({10, 20, 10, 30}));
        QCOMPARE(f.db.links(QStringLiteral("links"), f.site, QStringLiteral("2001-02-03")), QStringList{"old.ru"});
        QCOMPARE(f.db.links(QStringLiteral("links"), other), QStringList{"kept.ru"});

        // The grid is refreshed once per result page, after the old rows were cleared.
        const QList<QPair<int, QString>> refreshes{{0, QString()}, {2, title(2)}, {4, title(4)}};
        // The counts are running totals: 0 after clearing, 2 after the first page, 4 after the
        // second, with "a.ru" counted on both.
        QCOMPARE(f.ctx.stored, refreshes);
        QCOMPARE(f.ctx.statuses, QStringList{" Поиск внешних ссылок на сайт..."});
        QVERIFY(!f.ctx.progresses.isEmpty());
        QCOMPARE(f.ctx.progresses.first().position, 0);
        // The bar must end full, whatever maximum the search chose.
        QCOMPARE(f.ctx.progresses.last().position, f.ctx.progresses.last().maximum);
    }

    void resultsOfOnePage_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("ticRequests");
        QTest::newRow("same span twice: one row") << span("a.ru") + span("a.ru") << QStringList{"a.ru"} << 1;
        // Repeats are recognised by exact text: "A.ru" counts as new, the second "a.ru" does not.
        QTest::newRow("spans differing in case: two rows")
            << span("a.ru") + span("A.ru") + span("a.ru") << QStringList{"a.ru", "A.ru"} << 2;
        // Spaces and the entity are stored as they stand in the page, neither trimmed nor decoded.
        QTest::newRow("domain as the markup has it")
            << span(" b.ru&amp;x ") << QStringList{" b.ru&amp;x "} << 1;
        QTest::newRow("marker without </b>: empty domain, <sp removed everywhere")
            << span("a.ru") + "<span class=url><b>b.ru" << QStringList{"a.ru", ""} << 2;
        QTest::newRow("no result marker") << QByteArray("<html>nothing here</html>") << QStringList() << 0;
    }
    void resultsOfOnePage()
    {
        QFETCH(QByteArray, page);
        QFETCH(QStringList, rows);
        QFETCH(int, ticRequests);
        Fixture f;
        f.server.setResponse(kFirstPage, answer(page));
        // Answers the lookups of whatever domains the page yields, so the rows need no targets of
        // their own.
        f.server.setDefault(answer("value=\"4\""));

        QCOMPARE(f.run(), kDone);
        QCOMPARE(f.db.links(QStringLiteral("links"), f.site), rows);
        // An empty domain is stored as an empty text, not as a missing value.
        QSqlQuery nulls = f.db.store->exec(QStringLiteral("SELECT count(*) FROM links WHERE link IS NULL OR tic IS NULL"));
        // links() turns a NULL into an empty string, so comparing the rows cannot tell the two
        // apart. This count can.
        QVERIFY(nulls.next());
        QCOMPARE(nulls.value(0).toInt(), 0);
        QCOMPARE(f.server.requests().size(), 1 + ticRequests);
        QCOMPARE(f.ctx.stored.size(), 2);
        // A page without results still refreshes the grid, but with an empty title instead of one
        // that says 0.
        QCOMPARE(f.ctx.stored.last(), qMakePair(int(rows.size()), rows.isEmpty() ? QString() : title(int(rows.size()))));
    }

    // `stored` is false where the row is passed over. `tic` is then not compared.
    void ticAnswers_data()
    {
        QTest::addColumn<QByteArray>("domain");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<qint64>("tic");
        const QByteArray d("a.ru");
        QTest::newRow("value attribute") << d << 200 << QByteArray("<tcy rang=\"4\" value=\"325\"/>") << true << qint64(325);
        QTest::newRow("first value wins") << d << 200 << QByteArray("value=\"7\" value=\"9\"") << true << qint64(7);
        // Without the attribute, reading starts at index 6 and runs to the next quote. In `<tcy
        // r42"/>` that gives "42". Index 6 is also what a failed search, -1, plus the 7 characters
        // of `value="` comes to.
        QTest::newRow("no value: from the seventh character") << d << 200 << QByteArray("<tcy r42\"/>") << true << qint64(42);
        // Here index 6 falls on the "a" of "rang", and the text up to the quote is "ang=", which
        // is no number.
        QTest::newRow("no value, not a number: counted, not stored") << d << 200 << QByteArray("<tcy rang=\"4\"/>") << false << qint64(0);
        // Differs from the empty answer below: this answer has content but yields an empty text,
        // which is refused, while an answer with no content at all counts as 0.
        QTest::newRow("no closing quote: empty, not stored") << d << 200 << QByteArray("value=\"12") << false << qint64(0);
        QTest::newRow("answer shorter than the value's start") << d << 200 << QByteArray("value") << false << qint64(0);
        QTest::newRow("empty answer stores 0") << d << 200 << QByteArray() << true << qint64(0);
        // The body holds a usable 99, which must not be taken from a failed request.
        QTest::newRow("failed request stores 0") << d << 500 << QByteArray("value=\"99\"") << true << qint64(0);
        QTest::newRow("not found stores 0") << d << 404 << QByteArray() << true << qint64(0);
        // The text between the quotes must be a plain integer. Surrounding white space, a fraction
        // or an exponent is not tidied up but makes the row refused.
        for (const char *text : {"1e3", "5.0", " 5", "5 ", "\t5", "5\n", "5\r\n"})
            QTest::newRow(qPrintable(QStringLiteral("not an integer: \"%1\"").arg(QString::fromLatin1(text).toHtmlEscaped())))
                << d << 200 << QByteArray("value=\"") + text + '"' << false << qint64(0);
        QTest::newRow("a sign and digits") << d << 200 << QByteArray("value=\"-12\"") << true << qint64(-12);
        // 253 letters and ".ru" make 256 characters, one over the limit. The next row has 252 and
        // 3, exactly 255.
        QTest::newRow("domain over 255 characters: counted, not stored")
            << QByteArray(253, 'x') + ".ru" << 200 << QByteArray("value=\"3\"") << false << qint64(0);
        QTest::newRow("domain of 255 characters stored")
            << QByteArray(252, 'x') + ".ru" << 200 << QByteArray("value=\"3\"") << true << qint64(3);
    }
    void ticAnswers()
    {
        QFETCH(QByteArray, domain);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, stored);
        QFETCH(qint64, tic);
        Fixture f;
        // A second result after the one under test shows that the search goes on.
        f.server.setResponse(kFirstPage, answer(span(domain) + span("z.ru")));
        f.server.setResponse(ticTarget(domain), answer(body, status));
        f.server.setResponse(ticTarget("z.ru"), answer("value=\"1\""));

        QCOMPARE(f.run(), kDone);
        QStringList rows{QString::fromLatin1(domain), "z.ru"};
        QList<qint64> tics{tic, 1};
        // Only the row under test is missing when it is refused; "z.ru" is expected in either
        // case.
        if (!stored) {
            rows.removeFirst();
            tics.removeFirst();
        }
        QCOMPARE(f.db.links(QStringLiteral("links"), f.site), rows);
        QCOMPARE(f.db.tics(f.site), tics);
        // The two numbers differ on purpose: the first counts the rows in the table, the title
        // counts the results found. A refused row gives 1 and title(2).
        QCOMPARE(f.ctx.stored.last(), qMakePair(int(rows.size()), title(2)));
    }

    // A row that the database could not store (locked here) ends the search with the
    // error; only a row that the database refuses is passed over.
    void failureToStoreEndsTheSearch()
    {
        // The lock comes from a second connection that opens the same database file, so the test
        // depends on the database being in a file.
        QUORIN_FILE_ONLY("another program's write lock on the file");
        Fixture f;
        f.server.setResponse(kFirstPage, answer(span("a.ru") + span("b.ru")));
        f.server.setResponse(ticTarget("a.ru"), answer("value=\"1\""));
        f.server.setResponse(ticTarget("b.ru"), answer("value=\"2\""));
        // The timeout, in milliseconds, applies to the store's connection. It bounds how long the
        // insert waits for the lock before SQLite reports busy.
        QSqlQuery(f.db.store->db()).exec(QStringLiteral("PRAGMA busy_timeout=100"));
        // Declared after the fixture and so destroyed before it: the lock is released before the
        // database goes away. The path must name the file the store has open, or the lock would
        // not block it.
        LockingClient locking(f.http, f.db.dir.filePath(QStringLiteral("quorin.web")));
        try {
            SearchLinks(*f.db.store, locking, f.ctx, kSite, f.services);
            QFAIL("the search reported success");
        } catch (const StoreError &e) {
            // The code is checked so that another store error cannot pass for the lock.
            QCOMPARE(e.code(), 5); // SQLITE_BUSY
        }
    }

    void failedTicRequestClosesTheConnection()
    {
        Fixture f;
        f.server.setResponse(kFirstPage, answer(span("a.ru") + span("b.ru") + span("c.ru")));
        f.server.setResponse(ticTarget("a.ru"), answer("value=\"1\""));
        // The answer to "b.ru" fails between two good ones. Its row is stored with 0 and the
        // search goes on to "c.ru".
        f.server.setResponse(ticTarget("b.ru"), answer("gone", 503));
        f.server.setResponse(ticTarget("c.ru"), answer("value=\"3\""));

        QCOMPARE(f.run(), kDone);
        QCOMPARE(f.db.tics(f.site), QList<qint64>({1, 0, 3}));
        // Page and first lookup share a kept-alive connection; the failure closes it,
        // so the third lookup opens a second one.
        QCOMPARE(f.server.connectionCount(), 2);
    }

    // A failed first page ends the search without an error. Its body offers a result and a next
    // link long enough to follow, and neither may be used. Today's old rows are gone all the same,
    // because they are cleared before the page is requested.
    void failedResultPage()
    {
        Fixture f;
        f.db.store->insertLink(f.site, QStringLiteral("old-today.ru"), QStringLiteral("5"));
        f.server.setResponse(kFirstPage, answer(span("a.ru") + nextLink(addressOfLength(f.server, "/p", 40)), 500));

        QCOMPARE(f.run(), kDone);
        QCOMPARE(f.server.requests().size(), 1);
        QCOMPARE(f.db.links(QStringLiteral("links"), f.site), QStringList());
        // One refresh comes from the clearing. The failed page adds none.
        QCOMPARE(f.ctx.stored, (QList<QPair<int, QString>>{{0, QString()}}));
    }

    // "%1" in a tail stands for the address of the second page, filled in by the test.
    void nextPageRule_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<bool>("followed");
        QTest::newRow("pg-next, href, closing") << QByteArray("<a id=pg-next href=\"%1\">") << true;
        // The href is looked for after "pg-next", so one that stands before it does not count.
        QTest::newRow("href before pg-next is not used")
            << QByteArray("<a href=\"%1\"> <b class=pg-next>end</b>") << false;
        // The space before ">" separates it from the quote, so the sequence that ends the address
        // is not found.
        QTest::newRow("no closing \">") << QByteArray("<a class=pg-next href=\"%1\" >") << false;
        QTest::newRow("no href") << QByteArray("<a class=pg-next link=\"%1\">") << false;
        QTest::newRow("no pg-next") << QByteArray("<a class=next href=\"%1\">") << false;
    }
    void nextPageRule()
    {
        QFETCH(QByteArray, tail);
        QFETCH(bool, followed);
        Fixture f;
        // 40 characters are well over the length limit, so the form of the markup alone decides
        // whether the link is followed.
        const QByteArray second = addressOfLength(f.server, "/page2", 40);
        QByteArray page = span("a.ru") + tail;
        page.replace("%1", second);
        f.server.setResponse(kFirstPage, answer(page));
        // Registered for the unfollowed cases too, so that a link followed by mistake would add
        // "b.ru" to the rows.
        f.server.setResponse(pathOf(f.server, second), answer(span("b.ru")));

        QCOMPARE(f.run(), kDone);
        QCOMPARE(f.db.links(QStringLiteral("links"), f.site),
                 followed ? QStringList({"a.ru", "b.ru"}) : QStringList{"a.ru"});
    }

    void userAndPageTextEncodedInQueries()
    {
        BacklinkDatabase db;
        FakeServer server;
        CurlHttpClient http(10);
        ServiceSettings services;
        services.yahooHost = server.host();
        services.barHost = server.host();
        RecordingContext ctx;
        const QString site = QStringLiteral("http://my site.ru/a&b#c?d/");
        const qint64 id = db.store->addSite(site);
        const QByteArray first =
            "/search?_adv_prop=web&x=op&va=linkdomain%3Amy%20site.rua%26b%23c%3Fd+-site%3Amy%20site.rua%26b%23c%3Fd"
            "&va_vt=any&vp_vt=any&vo_vt=any&ve_vt=any&vd=all&ei=UTF-8&vst=0&vf=all&vm=i&fl=0&n=40";
        // "x&y.ru" needs escaping in the lookup. "p%41 q#.ru" shows that a percent sequence from
        // the page is passed on as it is while the space and "#" beside it are escaped.
        server.setResponse(first, answer(span("x&y.ru") + span("p%41 q#.ru")));

        QCOMPARE(SearchLinks(*db.store, http, ctx, site, services), kDone);
        const QList<QByteArray> expected{first, ticTarget("x%26y.ru"), ticTarget("p%41%20q%23.ru")};
        QCOMPARE(targets(server), expected);
        // Encoding affects the requests alone; the table keeps the text of the page.
        QCOMPARE(db.links(QStringLiteral("links"), id), QStringList({"x&y.ru", "p%41 q#.ru"}));
    }

    // Request 1 is the page, 2 the lookup of "a.ru" and 3 the lookup of "b.ru". The stop flag is
    // set once the given request has been answered.
    void stops_data()
    {
        QTest::addColumn<int>("stopAfterRequest"); // 0: while pausing before the first page
        QTest::addColumn<int>("requests");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("in the pause before the first page") << 0 << 0 << QStringList();
        QTest::newRow("while the first page loads: before its first result") << 1 << 1 << QStringList();
        // The result whose lookup was under way is still stored; the stop takes effect before the
        // next one.
        QTest::newRow("during a TIC lookup: before the next result") << 2 << 2 << QStringList{"a.ru"};
        QTest::newRow("during the page's last lookup: no next page") << 3 << 3 << QStringList({"a.ru", "b.ru"});
    }
    void stops()
    {
        QFETCH(int, stopAfterRequest);
        QFETCH(int, requests);
        QFETCH(QStringList, rows);
        Fixture f;
        // Missing from all expected rows, even where the stop comes before the first request, so
        // the clearing takes place before that pause.
        f.db.store->insertLink(f.site, QStringLiteral("old-today.ru"), QStringLiteral("5"));
        const QByteArray second = addressOfLength(f.server, "/p", 40);
        f.server.setResponse(kFirstPage, answer(span("a.ru") + span("b.ru") + nextLink(second)));
        f.server.setResponse(pathOf(f.server, second), answer(span("c.ru")));
        f.server.setDefault(answer("value=\"2\""));
        // StoppingClient cannot act before a request, so the stop comes from the status hook
        // instead. The hook runs inside status(), and the comparison needs the exact text with its
        // leading space.
        if (stopAfterRequest == 0) {
            f.ctx.onStatus = [&](const QString &text) {
                if (text == QStringLiteral(" Поиск внешних ссылок на сайт..."))
                    f.ctx.requestStop();
            };
        }
        StoppingClient client(f.http, f.ctx, stopAfterRequest);

        QCOMPARE(SearchLinks(*f.db.store, client, f.ctx, kSite, f.services), kDone);
        QCOMPARE(f.server.requests().size(), requests);
        QCOMPARE(f.db.links(QStringLiteral("links"), f.site), rows);
        // A stopped search must also leave the bar full.
        QCOMPARE(f.ctx.progresses.last().position, f.ctx.progresses.last().maximum);
    }

    // A next-page link back to a result page already read ends the search there, as
    // the end of the list would: each page is read once and its results stored once.
    void nextPageLinkBackEndsTheSearch_data()
    {
        QTest::addColumn<bool>("backToFirst"); // else the second page links to itself
        QTest::newRow("second page links back to the first") << true;
        QTest::newRow("second page links to itself") << false;
    }
    void nextPageLinkBackEndsTheSearch()
    {
        QFETCH(bool, backToFirst);
        Fixture f;
        // The link carries the full address, while the first request was built from the host and
        // query. The search has to recognise the two as the same page.
        const QByteArray first = f.server.url(QString::fromLatin1(kFirstPage)).toLatin1();
        const QByteArray second = addressOfLength(f.server, "/p", 40);
        f.server.setResponse(kFirstPage, answer(span("a.ru") + nextLink(second)));
        f.server.setResponse(pathOf(f.server, second), answer(span("b.ru") + nextLink(backToFirst ? first : second)));
        f.server.setDefault(answer("value=\"2\""));

        QCOMPARE(f.run(), kDone);
        // Without the check for pages already read, the requests would repeat after "b.ru", since
        // the server answers them the same way again.
        const QList<QByteArray> expected{kFirstPage, ticTarget("a.ru"), pathOf(f.server, second), ticTarget("b.ru")};
        QCOMPARE(targets(f.server), expected);
        QCOMPARE(f.db.links(QStringLiteral("links"), f.site), QStringList({"a.ru", "b.ru"}));
        QCOMPARE(f.ctx.progresses.last().position, f.ctx.progresses.last().maximum);
    }

    // No Site is added here, so the search must return an empty text before it reports a status,
    // shows progress or sends a request.
    void nothingWithoutSites()
    {
        BacklinkDatabase db;
        FakeServer server;
        CurlHttpClient http(10);
        ServiceSettings services;
        services.yahooHost = server.host();
        services.barHost = server.host();
        RecordingContext ctx;
        QCOMPARE(SearchLinks(*db.store, http, ctx, kSite, services), QString());
        QCOMPARE(server.requests().size(), 0);
        QVERIFY(ctx.statuses.isEmpty());
        QVERIFY(ctx.progresses.isEmpty());
    }
};

// Runs the tests under QCoreApplication, so no display is needed. The moc output is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLinkSearch)
#include "tst_linksearch.moc"
