// The webmaster consoles' collections against a fake https server that speaks their
// interfaces as their references describe them: recorded answers in the documented
// shapes, and an answer for every fault a console can give.
#include "consoleanswers.h"
#include "support/fakeserver.h"
#include "support/testdatabase.h"

#include "backlinks/consolelinks.h"
#include "common/curlhttpclient.h"
#include "common/runcontext.h"
#include "common/settings.h"
#include "positions/consolequeries.h"
#include "store/console.h"
#include "store/views.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTest>
#include <QUrlQuery>

#include <atomic>
#include <cmath>
#include <thread>

using namespace quorin;
using namespace quorin::test;
using namespace Qt::StringLiterals;

// Runs the collections of queries, links and site index against one fake https server and then
// reads the store back through its own loading functions. Before each test, and before each data
// row, init builds a new server, a new Consoles and a new database, so faults, recorded requests
// and stored rows do not carry over. A test sets its fault in m_consoles, calls a collector
// directly or through collectAll, and checks the returned ConsoleCollection, the stored rows and
// the requests the server saw. The failure tests share one rule: a collection that fails or is
// stopped leaves none of its rows behind.
class ConsoleCollectTest : public QObject
{
    Q_OBJECT

private:
    // Qt Test uses one object for all tests, so the certificates are made once, while the members
    // below are made anew by init.
    TestCa m_ca;
    std::unique_ptr<FakeServer> m_server;
    // The server's responder holds a bare pointer to this object, so it has to live as long as the
    // server can still answer.
    std::unique_ptr<Consoles> m_consoles;
    std::unique_ptr<TestDatabase> m_db;
    // The store's id of kSite in the present database, set by init.
    qint64 m_site = 0;

    ServiceSettings services() const
    {
        ServiceSettings s;
        // All three consoles are sent to the same server, whose responder tells them apart by
        // path. The host is asked for at each call, since every test has a new server.
        s.yandexApiHost = s.googleApiHost = s.bingApiHost = m_server->host();
        return s;
    }
    static ConsoleCredentials credentials(ConsoleSource source)
    {
        ConsoleCredentials c;
        // Bing takes a key, which travels in the query as apikey; the other two take a token,
        // which travels in the Authorization header. Only the field the source uses is filled.
        if (source == ConsoleSource::Bing)
            c.apiKey = QString::fromLatin1(kBingKey);
        else
            c.bearerToken = QString::fromLatin1(kToken);
        return c;
    }
    static ConsoleOptions options()
    {
        ConsoleOptions o;
        o.from = QDate(2026, 12, 1);
        o.to = QDate(2026, 12, 5);
        // Retries wait 1 ms, so a test that goes through all of them stays quick. Pages of two
        // rows make even the short recorded lists run over several pages.
        o.retryPauseMs = 1;
        o.pageRows = 2;
        return o;
    }
    std::unique_ptr<CurlHttpClient> client(qint64 maxBody = CurlHttpClient::DefaultMaxBodyBytes) const
    {
        auto http = std::make_unique<CurlHttpClient>(10, nullptr, maxBody);
        // Without the CA file each request would fail on the certificate, and a test of a fault
        // would see a TLS failure in place of the fault it set.
        http->setCaFile(m_ca.caFile());
        return http;
    }
    // Every console collection the source has, one after another while each one succeeds.
    QList<ConsoleCollection> collectAll(ConsoleSource source, HttpClient &http, RunContext &ctx,
                                        const ConsoleOptions &o, const QString &site = kSite)
    {
        // The list ends with the first collection that failed, so last() is the failure and the
        // size tells how far the run came. A full run gives three entries for Yandex, two for Bing
        // and one for Google.
        QList<ConsoleCollection> done;
        done << CollectConsoleQueries(*m_db->store, http, ctx, site, services(), source, credentials(source), o);
        if (done.last().ok && source != ConsoleSource::Google)
            done << CollectConsoleLinks(*m_db->store, http, ctx, site, services(), source, credentials(source), o);
        if (done.last().ok && source == ConsoleSource::Yandex)
            done << CollectConsoleSqi(*m_db->store, http, ctx, site, services(), credentials(source), o);
        return done;
    }
    // The day is the store's own today, so the view is asked for the same day the store works
    // with.
    QStringList todayDomains() const { return FirstColumn(WebmasterView(*m_db->store, m_site, m_db->store->today())); }
    // What the server saw that could carry the secret: request lines and bodies (headers
    // carry it by design).
    void verifySecretOnlyInItsPlace(const QString &message)
    {
        // A failed check in this helper marks the test as failed but returns only from the helper;
        // the calling test goes on.
        QVERIFY2(!message.contains(QString::fromLatin1(kToken)), qPrintable(message));
        QVERIFY2(!message.contains(QString::fromLatin1(kBingKey)), qPrintable(message));
        for (const SeenRequest &r : m_server->requests()) {
            // Only the token is looked for in the target: Bing's key belongs in the query string
            // there, so a check for it would fail on correct requests. Neither may be in a body.
            QVERIFY(!r.target.contains(kToken));
            QVERIFY(!r.body.contains(kToken) && !r.body.contains(kBingKey));
        }
    }

private slots:
    void init()
    {
        m_server = std::make_unique<FakeServer>(m_ca.serverIdentity());
        m_consoles = std::make_unique<Consoles>();
        Consoles *consoles = m_consoles.get();
        // The fault is looked up at each request and not copied here, so a test can set it after
        // init has run.
        m_server->setResponder([consoles](const SeenRequest &r) { return consoles->answer(r); });
        m_db = std::make_unique<TestDatabase>();
        // All three sites are known to the store. A collection for one of the last two therefore
        // gets as far as asking the console, whose answer is then what refuses it.
        m_site = m_db->store->addSite(kSite);
        m_db->store->addSite(u"https://unverified.example/"_s);
        m_db->store->addSite(u"https://absent.example/"_s);
    }
    void cleanup()
    {
        // The server goes first, while the Consoles its responder points to still exists; the next
        // init replaces that object only after this.
        m_server.reset();
        m_db.reset();
    }

    void yandexGivesQueriesLinksAndIndex()
    {
        auto http = client();
        RunContext ctx;
        const QList<ConsoleCollection> done = collectAll(ConsoleSource::Yandex, *http, ctx, options());
        QCOMPARE(done.size(), 3);
        for (const ConsoleCollection &c : done)
            QVERIFY2(c.ok, qPrintable(c.message));

        const QList<ConsoleQueryTotal> totals = ConsoleQueryTotals(*m_db->store, m_site, u"yandex"_s, {}, {});
        QCOMPARE(totals.size(), 2);
        QCOMPARE(totals[0].query, u"купить слона"_s);
        // 10 + 30 shows of the two history days, not the 60 that the list of popular queries
        // gives.
        QCOMPARE(totals[0].shows, 40);
        QCOMPARE(totals[0].clicks, 6);
        // (20 + 120) / 40 = 3.5. The click position below is weighted by shows as well: (10 + 90)
        // / 40 = 2.5, where weighting by the 1 and 5 clicks would give about 2.67.
        QCOMPARE(*totals[0].position, (10 * 2.0 + 30 * 4.0) / 40); // weighted by shows
        QCOMPARE(*totals[0].clickPosition, (10 * 1.0 + 30 * 3.0) / 40);
        QCOMPARE(totals[1].query, u"слон"_s);
        QVERIFY(!totals[1].clickPosition); // no click position given
        QCOMPARE(ConsoleQueryHistory(*m_db->store, m_site, u"yandex"_s, u"купить слона"_s).size(), 2);
        // The window's grid of the same totals, the position rounded to hundredths.
        QSqlQuery grid = ConsoleQueriesGridView(*m_db->store, m_site, u"yandex"_s, {}, {});
        QStringList gridRows;
        while (grid.next())
            gridRows << grid.value(0).toString() + u' ' + grid.value(1).toString() + u' ' + grid.value(2).toString()
                            + u' ' + QString::number(grid.value(3).toDouble());
        QCOMPARE(gridRows,
                 (QStringList{u"купить слона 40 6 3.5"_s, u"слон %1 %2 %3"_s.arg(totals[1].shows)
                                                              .arg(totals[1].clicks)
                                                              .arg(std::round(*totals[1].position * 100) / 100)}));

        const QList<BacklinkPage> pages = LoadBacklinkPages(*m_db->store, m_site, m_db->store->today());
        QCOMPARE(pages.size(), 3);
        QCOMPARE(pages[0].source, u"http://other.example/page1"_s);
        QCOMPARE(pages[0].target, kSite);
        QCOMPARE(pages[0].discovered, u"2026-11-20"_s);
        QCOMPARE(todayDomains(), (QStringList{u"other.example"_s, u"third.example"_s}));

        const QList<SqiPoint> sqi = LoadSqi(*m_db->store, m_site);
        // The point of 2026-11-01 lies before the period of options() and is kept all the same:
        // the index is not cut to the first day asked for.
        QCOMPARE(sqi.size(), 2);
        QCOMPARE(sqi[1].day, u"2026-12-01"_s);
        QCOMPARE(sqi[1].value, 130);

        // This covers the requests for the user and the list of hosts too, not just those for the
        // data.
        for (const SeenRequest &r : m_server->requests()) {
            QCOMPARE(r.header("Authorization"), "OAuth " + kToken);
            QCOMPARE(r.header("Accept"), QByteArray("application/json"));
        }
        verifySecretOnlyInItsPlace(done[0].message);
    }

    void googleIsPagedByStartRowToTheEnd()
    {
        auto http = client();
        RunContext ctx;
        ConsoleOptions o = options();
        o.from = {};
        o.to = {}; // the last 30 days the console has: up to its newest day, 2026-12-05
        const ConsoleCollection done = CollectConsoleQueries(
            *m_db->store, *http, ctx, kSite, services(), ConsoleSource::Google, credentials(ConsoleSource::Google), o);
        QVERIFY2(done.ok, qPrintable(done.message));
        QList<int> startRows;
        for (const SeenRequest &r : m_server->requests()) {
            // The list of sites is fetched with GET and has no body to check.
            if (r.method != "POST")
                continue;
            QCOMPARE(r.header("Authorization"), "Bearer " + kToken);
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            // Two dimensions mark the paged requests for rows; a request by date alone only looks
            // for the newest day. The 30 days count both ends: 25 days from 2026-11-06 to the end
            // of November and 5 of December.
            if (body.value(u"dimensions"_s).toArray().size() == 2) {
                startRows << body.value(u"startRow"_s).toInt();
                QCOMPARE(body.value(u"startDate"_s).toString(), u"2026-11-06"_s);
                QCOMPARE(body.value(u"endDate"_s).toString(), u"2026-12-05"_s);
            }
        }
        // Five rows in pages of two: the third page holds a single row, and a page that is not
        // full ends the paging, so there is no request from row 6.
        QCOMPARE(startRows, (QList<int>{0, 2, 4}));
        const QList<ConsoleQueryTotal> totals = ConsoleQueryTotals(*m_db->store, m_site, u"google"_s, {}, {});
        // Five rows make four queries, since one of them has rows on two days. Its 30 and 10 shows
        // add up to 40, and its position is (120 + 80) / 40 = 5.
        QCOMPARE(totals.size(), 4);
        QCOMPARE(totals[0].query, u"слон"_s);
        QCOMPARE(totals[0].shows, 40);
        QCOMPARE(*totals[0].position, (30 * 4.0 + 10 * 8.0) / 40);
        QVERIFY(!totals[0].clickPosition);
        // The period's bounds: the last 30 days up to the newest.
        QCOMPARE(ConsoleQueryTotals(*m_db->store, m_site, u"google"_s, u"2026-12-05"_s, u"2026-12-05"_s).size(), 2);
        verifySecretOnlyInItsPlace(done.message);
    }

    void bingGivesQueriesAndLinks()
    {
        auto http = client();
        RunContext ctx;
        const QList<ConsoleCollection> done = collectAll(ConsoleSource::Bing, *http, ctx, options());
        QCOMPARE(done.size(), 2);
        for (const ConsoleCollection &c : done)
            QVERIFY2(c.ok, qPrintable(c.message));
        const QList<ConsoleQueryRow> history = ConsoleQueryHistory(*m_db->store, m_site, u"bing"_s, u"слон"_s);
        QCOMPARE(history.size(), 1);
        QCOMPARE(history[0].day, u"2026-12-01"_s); // /Date(…-0800)/ read in its own offset
        QCOMPARE(history[0].shows, 20);
        QCOMPARE(*history[0].clickPosition, 3.0);
        // The recorded -1 must not be stored as a position, or it would pull averages down.
        QVERIFY(!ConsoleQueryHistory(*m_db->store, m_site, u"bing"_s, u"зоопарк"_s).value(0).clickPosition);
        QCOMPARE(LoadBacklinkPages(*m_db->store, m_site, m_db->store->today()).size(), 3);
        QCOMPARE(todayDomains(), (QStringList{u"other.example"_s, u"third.example"_s}));
        // One GetUrlLinks request for each of the two linked pages, since each has a TotalPages of
        // 1.
        int urlLinks = 0;
        for (const SeenRequest &r : m_server->requests()) {
            QCOMPARE(QueryValue(r, u"apikey"_s), QString::fromLatin1(kBingKey));
            urlLinks += r.path.endsWith("/GetUrlLinks") ? 1 : 0;
        }
        QCOMPARE(urlLinks, 2);
        for (const ConsoleCollection &c : done)
            verifySecretOnlyInItsPlace(c.message);
    }

    void storedDaysAreNotAskedForAgain_data()
    {
        QTest::addColumn<bool>("refresh");
        QTest::addColumn<QString>("askedFrom");
        // Of 01..05.12 stored, only the newest three days, which the console revises.
        QTest::newRow("stored") << false << u"2026-12-03"_s;
        QTest::newRow("--refresh") << true << u"2026-12-01"_s;
    }
    void storedDaysAreNotAskedForAgain()
    {
        QFETCH(bool, refresh);
        QFETCH(QString, askedFrom);
        auto http = client();
        RunContext ctx;
        ConsoleOptions o = options();
        // The first run fills the store with the whole period; only what the second run asks for
        // is tested.
        QVERIFY(CollectConsoleQueries(*m_db->store, *http, ctx, kSite, services(), ConsoleSource::Yandex,
                                      credentials(ConsoleSource::Yandex), o)
                    .ok);
        // Without this the history requests of the first run, which start at 2026-12-01, would be
        // checked as well.
        m_server->clearRequests();
        o.refresh = refresh;
        const ConsoleCollection again = CollectConsoleQueries(
            *m_db->store, *http, ctx, kSite, services(), ConsoleSource::Yandex, credentials(ConsoleSource::Yandex), o);
        QVERIFY2(again.ok, qPrintable(again.message));
        int histories = 0;
        for (const SeenRequest &r : m_server->requests())
            if (r.path.endsWith("/history")) {
                ++histories;
                QCOMPARE(QueryValue(r, u"date_from"_s), askedFrom);
                QCOMPARE(QueryValue(r, u"date_to"_s), u"2026-12-05"_s);
            }
        // One history for each of the two queries. The count also makes sure that the checks in
        // the loop have run at all.
        QCOMPARE(histories, 2);
        // The days asked again were replaced, the others kept.
        QCOMPARE(ConsoleQueryTotals(*m_db->store, m_site, u"yandex"_s, {}, {}).value(0).shows, 40);
    }

    // Each row puts one answer in place of that of one path, or names a site the account cannot
    // give, and holds a part of the message expected. An empty path sets no fault: there the
    // recorded list of sites is itself the reason to refuse.
    void faultsStoreNothing_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("expected");

        const int yandex = int(ConsoleSource::Yandex), google = int(ConsoleSource::Google),
                  bing = int(ConsoleSource::Bing);
        // The fault hits the second query, after the history of the first has been answered, so
        // these rows also show that a half-finished collection is not stored.
        const QByteArray history2 = kYandexHost + "/search-queries/q2/history";
        const QByteArray google_query = "/webmasters/v3/sites/https%3A%2F%2Fexample.com%2F/searchAnalytics/query";
        const QByteArray samples = kYandexHost + "/links/external/samples";
        // Yandex's errors: {"error_code", "error_message"}.
        QTest::newRow("yandex token expired")
            << yandex << history2
            << Json(R"({"error_code": "INVALID_OAUTH_TOKEN", "error_message": "token expired"})", 401) << kSite
            << u"Войдите в аккаунт Яндекс.Вебмастер заново"_s;
        QTest::newRow("yandex rights") << yandex << history2
                                       << Json(R"({"error_code": "ACCESS_FORBIDDEN", "error_message": "no"})", 403)
                                       << kSite << u"нет прав"_s;
        // 2026-12-06 00:00 at +03:00 is 21:00 UTC of 5 December, the time the message has to give.
        QTest::newRow("yandex quota")
            << yandex << history2
            << Json(
                   R"({"error_code": "QUOTA_EXCEEDED", "error_message": "quota", "available_from": "2026-12-06T00:00:00.000+03:00"})",
                   429)
            << kSite << u"исчерпана квота запросов (QUOTA_EXCEEDED). Повторите после 05.12.2026 21:00 UTC"_s;
        // Google's errors: {"error": {"code", "message", "status", "errors": [{"reason"}]}}.
        QTest::newRow("google token expired")
            << google << google_query
            << Json(
                   R"({"error": {"code": 401, "message": "Request had invalid authentication credentials.", "status": "UNAUTHENTICATED"}})",
                   401)
            << kSite << u"Войдите в аккаунт Google Search Console заново"_s;
        QTest::newRow("google rights")
            << google << google_query
            << Json(
                   R"({"error": {"code": 403, "message": "User does not have sufficient permission", "status": "PERMISSION_DENIED"}})",
                   403)
            << kSite << u"нет прав"_s;
        // Here the time to wait comes from the Retry-After header and not from the body. The
        // header is appended after Json has set the list, so the content type stays.
        FakeResponse googleQuota = Json(
            R"({"error": {"code": 429, "message": "Quota exceeded", "status": "RESOURCE_EXHAUSTED"}})", 429);
        googleQuota.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("30")));
        QTest::newRow("google quota") << google << google_query << googleQuota << kSite
                                      << u"исчерпана квота запросов (RESOURCE_EXHAUSTED). Повторите через 30 с"_s;
        // The status is 403, as for missing rights above; only the reason inside errors tells that
        // a quota is used up.
        QTest::newRow("google old quota form")
            << google << google_query
            << Json(
                   R"({"error": {"code": 403, "message": "Quota", "errors": [{"domain": "usageLimits", "reason": "quotaExceeded"}]}})",
                   403)
            << kSite << u"исчерпана квота запросов (quotaExceeded)"_s;
        // Bing's faults: {"ErrorCode", "Message"} (ApiErrorCode).
        QTest::newRow("bing key revoked") << bing << QByteArray("/webmaster/api.svc/json/GetUrlLinks")
                                          << Json(R"({"ErrorCode": 3, "Message": "ERROR!!! InvalidApiKey"})", 400)
                                          << kSite << u"Войдите в аккаунт Bing Webmaster Tools заново"_s;
        // Same status 400 as the row above: ErrorCode 3 asks for a new sign-in and 4 means the
        // quota, so the status alone cannot decide.
        QTest::newRow("bing throttled") << bing << QByteArray("/webmaster/api.svc/json/GetQueryStats")
                                        << Json(R"({"ErrorCode": 4, "Message": "ThrottleUser"})", 400) << kSite
                                        << u"исчерпана квота"_s;
        // The fault has no limit of times, so each try gets a 503; the four are the first request
        // and three repeats.
        QTest::newRow("5xx given up") << yandex << history2 << Json("{}", 503) << kSite
                                      << u"ошибкой сервера 503 (4 попыток подряд)"_s;
        QTest::newRow("malformed JSON") << google << google_query << Json("<html>oops</html>") << kSite
                                        << u"не читается как JSON"_s;
        // The HTTP answer is whole and only its JSON stops in the middle, so the fault has to come
        // from the parser. The next row is the opposite case.
        QTest::newRow("truncated JSON") << yandex << history2
                                        << Json("{\"indicators\": {\"TOTAL_SHOWS\": [{\"date\": \"2026") << kSite
                                        << u"не читается как JSON"_s;
        FakeResponse cut;
        // 500 bytes are announced and 16 follow, so the transfer itself fails and the body must
        // not get as far as being parsed.
        cut.raw = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 500\r\n\r\n{\"indicators\": {";
        QTest::newRow("answer cut off") << yandex << history2 << cut << kSite << u"не ответил (reset)"_s;
        // The same page of samples at every offset, of a count that never ends.
        QTest::newRow("paging loop")
            << yandex << samples
            << Json("{\"count\": 100000, \"links\": [{\"source_url\": \"http:\\/\\/loop.example\\/\", "
                    "\"destination_url\": \"https:\\/\\/example.com\\/\"}]}")
            << kSite << u"список зациклился"_s;
        // The body is only 13 bytes long: it is the announced length that has to be refused,
        // without 100 MB being sent.
        FakeResponse huge = Json("{\"links\": []}");
        huge.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray("104857600"))); // 100 MB announced
        QTest::newRow("100 MB answer") << bing << QByteArray("/webmaster/api.svc/json/GetUrlLinks") << huge << kSite
                                       << u"больше допустимого размера"_s;
        QTest::newRow("yandex site not held")
            << yandex << QByteArray() << FakeResponse() << u"https://absent.example/"_s
            << u"нет среди сайтов аккаунта Яндекс.Вебмастер"_s;
        QTest::newRow("yandex site unverified")
            << yandex << QByteArray() << FakeResponse() << u"https://unverified.example/"_s << u"не подтверждены"_s;
        QTest::newRow("google site unverified")
            << google << QByteArray() << FakeResponse() << u"https://unverified.example/"_s << u"не подтверждены"_s;
        QTest::newRow("bing site not held") << bing << QByteArray() << FakeResponse() << u"https://absent.example/"_s
                                            << u"нет среди сайтов аккаунта Bing Webmaster Tools"_s;
    }
    void faultsStoreNothing()
    {
        QFETCH(int, source);
        QFETCH(QByteArray, path);
        QFETCH(FakeResponse, answer);
        QFETCH(QString, site);
        QFETCH(QString, expected);
        m_consoles->faultPath = path;
        m_consoles->fault = answer;
        // The value is taken without a check, so each site named in the data rows has to be one
        // that init adds.
        const qint64 web = *m_db->store->siteId(site);
        // Rows of an earlier day, which a failed collection must leave as they are.
        m_db->store->transaction([&] { m_db->store->insertWebmaster(web, u"kept.example"_s); });

        auto http = client();
        RunContext ctx;
        const QList<ConsoleCollection> done = collectAll(ConsoleSource(source), *http, ctx, options(), site);
        const ConsoleCollection &failed = done.last();
        QVERIFY(!failed.ok);
        QVERIFY2(failed.message.contains(expected), qPrintable(failed.message));
        verifySecretOnlyInItsPlace(failed.message);
        // With more than one entry the queries had succeeded before the links failed, and their
        // rows rightly stay in the store.
        if (done.size() == 1) // the queries failed: none stored
            QVERIFY(ConsoleQueryTotals(*m_db->store, web, ConsoleSourceName(ConsoleSource(source)), {}, {}).isEmpty());
        QVERIFY(LoadBacklinkPages(*m_db->store, web, m_db->store->today()).isEmpty());
        // Neither added to nor cleared: a failed collection must not take away the domains that
        // were there.
        QCOMPARE(FirstColumn(WebmasterView(*m_db->store, web, m_db->store->today())), QStringList{u"kept.example"_s});
        // The index is collected last, so after any of these failures it is not reached.
        QVERIFY(LoadSqi(*m_db->store, web).isEmpty());
    }

    void fiveHundredsAreAskedAgainWithinBounds()
    {
        m_consoles->faultPath = kYandexHost + "/search-queries/q1/history";
        m_consoles->fault = Json("{}", 502);
        // Two failures stay within the tries allowed, unlike the 503 that never ends in the test
        // above.
        m_consoles->faultTimes = 2;
        auto http = client();
        RunContext ctx;
        const ConsoleCollection done = CollectConsoleQueries(*m_db->store, *http, ctx, kSite, services(),
                                                             ConsoleSource::Yandex, credentials(ConsoleSource::Yandex),
                                                             options());
        QVERIFY2(done.ok, qPrintable(done.message));
        int asked = 0;
        for (const SeenRequest &r : m_server->requests())
            asked += r.path == m_consoles->faultPath ? 1 : 0;
        // Two answers of 502 and then the recorded one; a success is not asked for again.
        QCOMPARE(asked, 3);
        QCOMPARE(ConsoleQueryTotals(*m_db->store, m_site, u"yandex"_s, {}, {}).size(), 2);
    }

    void answerOverTheClientLimitIsRefused()
    {
        // The client's limit lowered to 64 KiB: an answer of 100 KiB goes past it as one
        // of 100 MB goes past the program's.
        m_consoles->faultPath = kYandexHost + "/sqi-history";
        // Spaces inside an array are valid JSON, so size is the only ground for refusal: 102414
        // bytes against a limit of 65536.
        m_consoles->fault = Json(R"({"points": [)" + QByteArray(100 * 1024, ' ') + "]}");
        auto http = client(64 * 1024);
        RunContext ctx;
        const ConsoleCollection done = CollectConsoleSqi(*m_db->store, *http, ctx, kSite, services(),
                                                         credentials(ConsoleSource::Yandex), options());
        QVERIFY(!done.ok);
        QVERIFY2(done.message.contains(u"больше допустимого размера"_s), qPrintable(done.message));
        QVERIFY(LoadSqi(*m_db->store, m_site).isEmpty());
    }

    void stopEndsTheRequestInFlight()
    {
        // The second query's history answers only after 20 s; the stop comes once it is asked for.
        m_consoles->faultPath = kYandexHost + "/search-queries/q2/history";
        m_consoles->fault = Json("{}");
        // The delay is longer than the client's 10 s, so a stop that is not heeded would end in a
        // timeout; done.stopped tells the two apart.
        m_consoles->fault.delayMs = 20000;
        auto http = client();
        RunContext ctx;
        std::atomic<bool> asked{false};
        std::thread stopper([&] {
            // The counter goes up when the answer is chosen, before its delay has passed, so the
            // stop arrives while the collector is waiting for that answer.
            while (m_consoles->faultsGiven == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            asked = true;
            ctx.requestStop();
        });
        const ConsoleCollection done = CollectConsoleQueries(*m_db->store, *http, ctx, kSite, services(),
                                                             ConsoleSource::Yandex, credentials(ConsoleSource::Yandex),
                                                             options());
        // Joined ahead of the checks, because a failed check returns at once and the thread would
        // then be destroyed while joinable, which ends the process.
        stopper.join();
        QVERIFY(asked);
        QVERIFY(done.stopped);
        QVERIFY(!done.ok);
        // Ended before the answer was sent, with nothing stored.
        for (const SeenRequest &r : m_server->requests())
            if (r.path == m_consoles->faultPath)
                QCOMPARE(r.answeredMs, 0);
        // The history of the first query had been answered before the stop and must not be stored
        // alone.
        QVERIFY(ConsoleQueryTotals(*m_db->store, m_site, u"yandex"_s, {}, {}).isEmpty());
    }

    void noSignInIsSaidBeforeAnyRequest()
    {
        auto http = client();
        RunContext ctx;
        const ConsoleCollection done = CollectConsoleQueries(*m_db->store, *http, ctx, kSite, services(),
                                                             ConsoleSource::Google, ConsoleCredentials(), options());
        QVERIFY(!done.ok);
        QVERIFY2(done.message.startsWith(u"Нет входа в Google Search Console"_s), qPrintable(done.message));
        // Not even the list of sites is asked for: empty credentials are noticed before the first
        // request goes out.
        QVERIFY(m_server->requests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(ConsoleCollectTest)
#include "tst_consolecollect.moc"
