// The position check through a search API end to end: the real HTTP client over https
// (the test CA) against fake Yandex Search API v2 and SerpApi servers that answer in
// their documented formats from result pages written here, and a working database of
// its own.
#include "positions/competitors.h"
#include "positions/history.h"
#include "positions/searchapi.h"
#include "support/fakeserver.h"
#include "testdatabase.h"

#include "common/curlhttpclient.h"
#include "common/runcontext.h"
#include "common/settings.h"
#include "store/database.h"
#include "store/views.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <mutex>

using namespace quorin;
using namespace quorin::test;
using namespace Qt::StringLiterals;

namespace {

const QString kKey = u"secret-key-4711"_s;
const QString kSite = u"http://www.mysite.ru/"_s;

FakeResponse Json(const QByteArray &json, int status = 200)
{
    FakeResponse r;
    r.status = status;
    r.body = json;
    r.headers = {{"Content-Type", "application/json"}};
    return r;
}

QByteArray YandexXml(const QStringList &urls)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<yandexsearch version=\"1.0\"><request/>"
                     "<response date=\"20270103T050000\"><found priority=\"all\">1000</found><results>"
                     "<grouping attr=\"\" mode=\"flat\">";
    for (const QString &url : urls)
        xml += "<group><categ attr=\"\" name=\"\"/><doc id=\"x\"><url>" + url.toUtf8()
               + "</url><domain>d</domain><title>t</title></doc></group>";
    return xml + "</grouping></results></response></yandexsearch>\n";
}

QByteArray SerpJson(const QList<QPair<int, QString>> &results)
{
    QJsonArray organic;
    for (const auto &[position, link] : results) {
        QJsonObject o{{u"position"_s, position}, {u"title"_s, u"t"_s}};
        if (!link.isEmpty())
            o.insert(u"link"_s, link);
        organic.append(o);
    }
    QJsonObject root{{u"search_metadata"_s, QJsonObject{{u"status"_s, u"Success"_s}}}, {u"organic_results"_s, organic}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QStringList Others(int count, int from = 0)
{
    QStringList links;
    for (int i = 0; i < count; ++i)
        links << u"https://other%1.org/page"_s.arg(from + i);
    return links;
}

// A fake Yandex Search API: searchAsync answers an operation for the phrase and page of
// its body; the operation is done at its `pollsUntilDone`-th poll with the page's XML.
// What a phrase's page answers may be replaced by a fault.
struct FakeYandex {
    std::mutex mutex;
    QMap<QPair<QString, int>, QStringList> pages;  // (phrase, page) -> result addresses
    QMap<QString, FakeResponse> startFaults;       // phrase -> the answer to searchAsync
    QMap<QString, QByteArray> operationFaults;     // phrase -> the done operation's JSON
    QMap<QString, int> polls;                      // operation id -> polls so far
    QMap<QString, QPair<QString, int>> operations; // id -> (phrase, page)
    int pollsUntilDone = 2;
    bool neverDone = false;

    std::optional<FakeResponse> answer(const SeenRequest &r)
    {
        std::lock_guard lock(mutex);
        if (r.method == "POST" && r.path == "/v2/web/searchAsync") {
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            const QString phrase = body.value("query"_L1).toObject().value("queryText"_L1).toString();
            const int page = body.value("query"_L1).toObject().value("page"_L1).toInt();
            if (startFaults.contains(phrase))
                return startFaults.value(phrase);
            const QString id = u"op%1"_s.arg(operations.size() + 1);
            operations.insert(id, {phrase, page});
            return Json(QJsonDocument(QJsonObject{{u"id"_s, id}, {u"done"_s, false}}).toJson());
        }
        if (r.method == "GET" && r.path.startsWith("/operations/")) {
            const QString id = QString::fromLatin1(r.path.mid(12));
            const auto [phrase, page] = operations.value(id);
            if (neverDone || ++polls[id] < pollsUntilDone)
                return Json(QJsonDocument(QJsonObject{{u"id"_s, id}, {u"done"_s, false}}).toJson());
            if (operationFaults.contains(phrase))
                return Json(operationFaults.value(phrase));
            const QByteArray raw = YandexXml(pages.value({phrase, page})).toBase64();
            const QJsonObject response{
                {u"@type"_s, u"type.googleapis.com/yandex.cloud.searchapi.v2.WebSearchResponse"_s},
                {u"rawData"_s, QString::fromLatin1(raw)}};
            return Json(
                QJsonDocument(QJsonObject{{u"id"_s, id}, {u"done"_s, true}, {u"response"_s, response}}).toJson());
        }
        return std::nullopt;
    }
};

// A fake SerpApi: /search.json answers the page of `q` that `start` names.
struct FakeSerp {
    std::mutex mutex;
    QMap<QPair<QString, int>, QByteArray> pages; // (phrase, start) -> JSON
    QMap<QString, FakeResponse> faults;          // phrase -> the answer

    std::optional<FakeResponse> answer(const SeenRequest &r)
    {
        std::lock_guard lock(mutex);
        if (r.path != "/search.json")
            return std::nullopt;
        const QUrlQuery query(QString::fromUtf8(r.query));
        const QString phrase = query.queryItemValue(u"q"_s, QUrl::FullyDecoded);
        if (faults.contains(phrase))
            return faults.value(phrase);
        const int start = query.queryItemValue(u"start"_s).toInt();
        return Json(pages.value({phrase, start}, SerpJson({})));
    }
};

class StopAtPoll : public RunContext
{
public:
    explicit StopAtPoll(FakeServer &server)
        : m_server(server)
    {
    }
    void pausePass() override
    {
        for (const SeenRequest &r : m_server.requests())
            if (r.path.startsWith("/operations/"))
                requestStop();
    }

private:
    FakeServer &m_server;
};

} // namespace

class SearchApiTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestCa> m_ca;
    std::unique_ptr<FakeServer> m_server;
    std::unique_ptr<PositionDatabase> m_db;
    std::unique_ptr<CurlHttpClient> m_http;
    ServiceSettings m_settings;
    FakeYandex m_yandex;
    FakeSerp m_serp;
    qint64 m_site = 0;
    QList<qint64> m_phrases;

    QString check(PositionSource source, int depth, RunContext &ctx, int maxWaitMs = 10000,
                  ApiCheckReport *report = nullptr)
    {
        SearchApiOptions options;
        options.key = kKey;
        options.pollIntervalMs = 1;
        options.maxWaitMs = maxWaitMs;
        return CheckPositionsThroughApi(*m_db->store, *m_http, ctx, kSite, m_settings, depth, source, options, report);
    }
    QString check(PositionSource source, int depth = 2)
    {
        RunContext ctx;
        return check(source, depth, ctx);
    }
    // (source, position) of the phrase's checks.
    QList<QPair<QString, int>> stored(qint64 phrase) const
    {
        QList<QPair<QString, int>> rows;
        QSqlQuery q = m_db->store->exec(u"SELECT source, pos FROM keys WHERE nk = ? ORDER BY id"_s, {phrase});
        while (q.next())
            rows.append({q.value(0).toString(), q.value(1).toInt()});
        return rows;
    }
    int requestsTo(const QByteArray &path) const
    {
        int n = 0;
        for (const SeenRequest &r : m_server->requests())
            n += r.path.startsWith(path) ? 1 : 0;
        return n;
    }

private slots:
    void initTestCase() { m_ca = std::make_unique<TestCa>(); }

    void init()
    {
        m_server = std::make_unique<FakeServer>(m_ca->serverIdentity());
        m_server->setResponder([this](const SeenRequest &r) -> std::optional<FakeResponse> {
            if (std::optional<FakeResponse> a = m_yandex.answer(r))
                return a;
            return m_serp.answer(r);
        });
        m_db = std::make_unique<PositionDatabase>();
        m_http = std::make_unique<CurlHttpClient>(10);
        QVERIFY(m_http->setCaFile(m_ca->caFile()).isEmpty());
        m_settings = ServiceSettings();
        m_settings.yandexSearchHost = m_server->host();
        m_settings.yandexOperationHost = m_server->host();
        m_settings.serpapiHost = m_server->host();
        m_settings.yandexFolderId = u"b1gfolder"_s;
        m_settings.searchRegion = u"213"_s;
        m_settings.searchLanguage = u"ru"_s;
        m_site = m_db->store->addSite(kSite);
        m_phrases = {m_db->store->addPhrase(m_site, u"окна"_s), m_db->store->addPhrase(m_site, u"двери"_s)};
        QVERIFY(m_db->store->addCompetitor(m_site, u"rival.ru"_s));
        QVERIFY(m_db->store->addCompetitor(m_site, u"shop.example.com"_s));
        std::lock_guard a(m_yandex.mutex);
        std::lock_guard b(m_serp.mutex);
        m_yandex.pages.clear();
        m_yandex.startFaults.clear();
        m_yandex.operationFaults.clear();
        m_yandex.polls.clear();
        m_yandex.operations.clear();
        m_yandex.neverDone = false;
        m_serp.pages.clear();
        m_serp.faults.clear();
    }
    void cleanup()
    {
        m_server.reset();
        m_http.reset();
        m_db.reset();
    }

    // A site matches a result on its host or a subdomain of it, "www." aside; never
    // by a piece of the address.
    void hostMatching_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("site");
        QTest::addColumn<bool>("matches");
        QTest::newRow("same host") << u"https://mysite.ru/a"_s << u"http://mysite.ru/"_s << true;
        QTest::newRow("www. on the result") << u"https://www.mysite.ru/"_s << u"http://mysite.ru/"_s << true;
        QTest::newRow("www. on the site") << u"https://mysite.ru/"_s << u"http://www.mysite.ru/"_s << true;
        QTest::newRow("subdomain") << u"https://blog.mysite.ru/x"_s << u"http://www.mysite.ru/"_s << true;
        QTest::newRow("letter case") << u"HTTPS://Blog.MySite.RU/"_s << u"http://www.mysite.ru/"_s << true;
        QTest::newRow("a port") << u"https://mysite.ru:8443/"_s << u"http://mysite.ru/"_s << true;
        QTest::newRow("longer name") << u"https://notmysite.ru/"_s << u"http://mysite.ru/"_s << false;
        QTest::newRow("as a prefix of another host")
            << u"https://mysite.ru.evil.com/"_s << u"http://mysite.ru/"_s << false;
        QTest::newRow("in the path") << u"https://evil.com/mysite.ru/"_s << u"http://mysite.ru/"_s << false;
        QTest::newRow("in the query") << u"https://evil.com/?u=http://mysite.ru/"_s << u"http://mysite.ru/"_s << false;
        QTest::newRow("parent domain") << u"https://ru/"_s << u"http://mysite.ru/"_s << false;
        QTest::newRow("site of a subdomain, result of the parent")
            << u"https://mysite.ru/"_s << u"http://shop.mysite.ru/"_s << false;
        QTest::newRow("no address") << u""_s << u"http://mysite.ru/"_s << false;
        QTest::newRow("international name, ACE result")
            << u"https://xn--80atjc.xn--p1ai/"_s << u"http://окна.рф/"_s << true;
        QTest::newRow("international name, Unicode result")
            << u"https://www.окна.рф/"_s << u"http://xn--80atjc.xn--p1ai/"_s << true;
    }
    void hostMatching()
    {
        QFETCH(QString, result);
        QFETCH(QString, site);
        QFETCH(bool, matches);
        QCOMPARE(HostMatches(result, MatchHost(site)), matches);
    }

    // phrases × result pages: Yandex's pages hold 100 results, SerpApi's ten.
    void requestCount_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("phrases");
        QTest::addColumn<int>("depth");
        QTest::addColumn<qint64>("requests");
        QTest::newRow("serpapi 3 × 5") << int(PositionSource::SerpApi) << 3 << 5 << qint64(15);
        QTest::newRow("serpapi depth 100") << int(PositionSource::SerpApi) << 2 << 100 << qint64(200);
        QTest::newRow("yandex up to 100 results: one page") << int(PositionSource::YandexApi) << 3 << 10 << qint64(3);
        QTest::newRow("yandex 110 results: two pages") << int(PositionSource::YandexApi) << 3 << 11 << qint64(6);
        QTest::newRow("yandex depth 100") << int(PositionSource::YandexApi) << 4 << 100 << qint64(40);
        QTest::newRow("depth above 100 taken as 100") << int(PositionSource::SerpApi) << 1 << 500 << qint64(100);
        QTest::newRow("no phrases") << int(PositionSource::SerpApi) << 0 << 5 << qint64(0);
    }
    void requestCount()
    {
        QFETCH(int, source);
        QFETCH(int, phrases);
        QFETCH(int, depth);
        QFETCH(qint64, requests);
        QCOMPARE(CheckRequestCount(PositionSource(source), phrases, depth), requests);
    }

    // Two competitors on result pages written by hand: each one's rank comes from the
    // same pages as the Site's, a later page is asked only while someone is missing, and
    // the request carries what the documented format wants.
    void yandexWithCompetitors()
    {
        {
            std::lock_guard lock(m_yandex.mutex);
            m_yandex.pages[{u"окна"_s, 0}] = Others(2)
                                             + QStringList{u"https://rival.ru/okna"_s, u"https://blog.mysite.ru/okna"_s}
                                             + Others(96, 2);
            m_yandex.pages[{u"окна"_s, 1}] = Others(4, 100) + QStringList{u"https://www.shop.example.com/"_s}
                                             + Others(10, 104);
            // Found at once on the first page: no second page asked.
            m_yandex.pages[{u"двери"_s, 0}] = QStringList{u"https://shop.example.com/d"_s, u"http://mysite.ru/"_s,
                                                          u"https://rival.ru/"_s}
                                              + Others(97);
        }
        ApiCheckReport report;
        RunContext ctx;
        const QString message = check(PositionSource::YandexApi, 20, ctx, 10000, &report);
        QCOMPARE(report.checked, 2);
        QVERIFY2(report.refusal.isEmpty() && report.failed == 0, qPrintable(message));
        QCOMPARE(stored(m_phrases[0]), (QList<QPair<QString, int>>{{u"yandex-api"_s, 4}}));
        QCOMPARE(stored(m_phrases[1]), (QList<QPair<QString, int>>{{u"yandex-api"_s, 2}}));
        const QList<SourceCheck> first = LoadSourceChecks(*m_db->store, m_phrases[0], u"yandex-api"_s, true);
        QCOMPARE(first.size(), 1);
        QCOMPARE(first[0].competitors, (QList<QPair<QString, int>>{{u"rival.ru"_s, 3}, {u"shop.example.com"_s, 105}}));
        const QList<SourceCheck> second = LoadSourceChecks(*m_db->store, m_phrases[1], u"yandex-api"_s, true);
        QCOMPARE(second[0].competitors, (QList<QPair<QString, int>>{{u"rival.ru"_s, 3}, {u"shop.example.com"_s, 1}}));
        QCOMPARE(requestsTo("/v2/web/searchAsync"), 3);

        const SeenRequest start = m_server->requests().first();
        QCOMPARE(start.header("Authorization"), QByteArray("Api-Key ") + kKey.toUtf8());
        const QJsonObject body = QJsonDocument::fromJson(start.body).object();
        QCOMPARE(body.value("folderId"_L1).toString(), u"b1gfolder"_s);
        QCOMPARE(body.value("region"_L1).toString(), u"213"_s);
        QCOMPARE(body.value("query"_L1).toObject().value("searchType"_L1).toString(), u"SEARCH_TYPE_RU"_s);
        QCOMPARE(body.value("groupSpec"_L1).toObject().value("groupsOnPage"_L1).toInt(), kYandexResultsPerPage);
        for (const SeenRequest &r : m_server->requests())
            if (r.path.startsWith("/operations/"))
                QCOMPARE(r.header("Authorization"), QByteArray("Api-Key ") + kKey.toUtf8());
        QVERIFY(!message.contains(kKey));
        // The portal's view of the same phrases stays as it was: no check.
        QVERIFY(FoundChecks(*m_db->store, m_phrases[0], true).isEmpty());
        QCOMPARE(CompetitorHistoryRows(*m_db->store, m_site, m_phrases[0], u"yandex-api"_s),
                 (QList<QStringList>{{u"date"_s, u"position"_s, u"rival.ru"_s, u"shop.example.com"_s},
                                     {IsoToDateText(m_db->todayIso()), u"4"_s, u"3"_s, u"105"_s}}));
    }

    // SerpApi's results are ranked by their position, whatever their order; a result
    // without a link takes its place; pages are asked with start until the depth.
    void serpapiPositionsAndPaging()
    {
        {
            std::lock_guard lock(m_serp.mutex);
            m_serp.pages[{u"окна"_s, 0}] = SerpJson({{3, u"https://www.mysite.ru/x"_s},
                                                     {1, u"https://a.org/"_s},
                                                     {2, QString()},
                                                     {4, u"https://rival.ru/"_s}});
            m_serp.pages[{u"двери"_s, 0}] = SerpJson({{1, u"https://a.org/"_s}, {2, u"https://mysite.ru.evil.com/"_s}});
            m_serp.pages[{u"двери"_s, 10}] = SerpJson({{11, u"https://b.org/"_s}, {12, u"https://m.mysite.ru/"_s}});
        }
        const QString message = check(PositionSource::SerpApi, 3);
        QCOMPARE(stored(m_phrases[0]), (QList<QPair<QString, int>>{{u"serpapi"_s, 3}}));
        QCOMPARE(stored(m_phrases[1]), (QList<QPair<QString, int>>{{u"serpapi"_s, 12}}));
        const QList<SourceCheck> first = LoadSourceChecks(*m_db->store, m_phrases[0], u"serpapi"_s, true);
        QCOMPARE(first[0].competitors, (QList<QPair<QString, int>>{{u"rival.ru"_s, 4}, {u"shop.example.com"_s, 0}}));
        // Phrase one: shop.example.com is missing, so the next page is asked, which is
        // empty and ends the results (2); phrase two: its rank is on the second page,
        // the third is empty (3).
        QCOMPARE(requestsTo("/search.json"), 5);
        const QUrlQuery asked(QString::fromUtf8(m_server->requests().first().query));
        QCOMPARE(asked.queryItemValue(u"api_key"_s), kKey);
        QCOMPARE(asked.queryItemValue(u"hl"_s), u"ru"_s);
        QCOMPARE(asked.queryItemValue(u"start"_s), u"0"_s);
        QVERIFY(!message.contains(kKey));
    }

    // A phrase reaches the service as it is: "+" and "&" percent-encoded, never read as
    // a blank or the start of another parameter.
    void serpapiQueryEncoded()
    {
        m_db->store->deletePhrase(m_phrases[1]);
        m_db->store->deletePhrase(m_phrases[0]);
        m_db->store->addPhrase(m_site, u"c++ & co=1"_s);
        check(PositionSource::SerpApi, 1);
        QCOMPARE(requestsTo("/search.json"), 1);
        const QByteArray query = m_server->requests().first().query;
        QVERIFY2(query.contains("&q=c%2B%2B%20%26%20co%3D1&"), query.constData());
    }

    // A phrase whose page cannot be had or read is not stored; the check goes on with
    // the next phrase and says what went wrong, never with the key.
    void faults_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("said");
        QTest::newRow("yandex: operation failed") << int(PositionSource::YandexApi) << u"operation-error"_s
                                                  << u"операция поиска завершилась ошибкой (bad query)"_s;
        QTest::newRow("yandex: base64 that does not decode")
            << int(PositionSource::YandexApi) << u"base64"_s << u"(Base64) не декодируются"_s;
        QTest::newRow("yandex: XML that does not parse")
            << int(PositionSource::YandexApi) << u"xml"_s << u"XML ответа не читается"_s;
        QTest::newRow("yandex: error element") << int(PositionSource::YandexApi) << u"error-element"_s
                                               << u"сервис сообщил об ошибке (код 32 Limit exceeded)"_s;
        QTest::newRow("yandex: 500") << int(PositionSource::YandexApi) << u"500"_s << u"сервис ответил 500"_s;
        QTest::newRow("yandex: 503") << int(PositionSource::YandexApi) << u"503"_s << u"сервис ответил 503"_s;
        QTest::newRow("yandex: no operation id")
            << int(PositionSource::YandexApi) << u"no-id"_s << u"сервис не дал операции поиска"_s;
        QTest::newRow("serpapi: positions twice")
            << int(PositionSource::SerpApi) << u"twice"_s << u"позиции результатов не годятся"_s;
        QTest::newRow("serpapi: position missing")
            << int(PositionSource::SerpApi) << u"no-position"_s << u"позиции результатов не годятся"_s;
        QTest::newRow("serpapi: not JSON")
            << int(PositionSource::SerpApi) << u"not-json"_s << u"JSON ответа не читается"_s;
        QTest::newRow("serpapi: error") << int(PositionSource::SerpApi) << u"serp-error"_s
                                        << u"сервис сообщил об ошибке (Invalid location"_s;
        QTest::newRow("serpapi: 500") << int(PositionSource::SerpApi) << u"500"_s << u"сервис ответил 500"_s;
    }
    void faults()
    {
        QFETCH(int, source);
        QFETCH(QString, fault);
        QFETCH(QString, said);
        {
            std::lock_guard a(m_yandex.mutex);
            std::lock_guard b(m_serp.mutex);
            m_yandex.pages[{u"двери"_s, 0}] = {u"https://mysite.ru/"_s};
            m_serp.pages[{u"двери"_s, 0}] = SerpJson({{1, u"https://mysite.ru/"_s}});
            const QString bad = u"окна"_s;
            if (fault == "operation-error"_L1)
                m_yandex.operationFaults[bad] =
                    "{\"id\":\"x\",\"done\":true,\"error\":{\"code\":3,\"message\":\"bad query\"}}";
            else if (fault == "base64"_L1)
                m_yandex.operationFaults[bad] =
                    "{\"id\":\"x\",\"done\":true,\"response\":{\"rawData\":\"**not base64**\"}}";
            else if (fault == "xml"_L1)
                m_yandex.operationFaults[bad] = "{\"id\":\"x\",\"done\":true,\"response\":{\"rawData\":\""
                                                + QByteArray("<yandexsearch><response><results>").toBase64() + "\"}}";
            else if (fault == "error-element"_L1)
                m_yandex.operationFaults[bad] =
                    "{\"id\":\"x\",\"done\":true,\"response\":{\"rawData\":\""
                    + QByteArray("<?xml version=\"1.0\"?><yandexsearch><response><error code=\"32\">Limit exceeded"
                                 "</error></response></yandexsearch>")
                          .toBase64()
                    + "\"}}";
            else if (fault == "no-id"_L1)
                m_yandex.startFaults[bad] = Json("{\"done\":false}");
            else if (fault == "500"_L1 || fault == "503"_L1)
                (source == int(PositionSource::YandexApi) ? m_yandex.startFaults : m_serp.faults)[bad] = Json(
                    "{\"error\":\"internal\"}", fault.toInt());
            else if (fault == "twice"_L1)
                m_serp.faults[bad] = Json(SerpJson({{1, u"https://a.org/"_s}, {1, u"https://mysite.ru/"_s}}));
            else if (fault == "no-position"_L1)
                m_serp.faults[bad] = Json("{\"organic_results\":[{\"link\":\"https://mysite.ru/\"}]}");
            else if (fault == "not-json"_L1)
                m_serp.faults[bad] = Json("<html>oops</html>");
            else if (fault == "serp-error"_L1)
                m_serp.faults[bad] = Json(
                    "{\"search_metadata\":{\"status\":\"Error\"},\"error\":\"Invalid location parameter.\"}");
        }
        ApiCheckReport report;
        RunContext ctx;
        const QString message = check(PositionSource(source), 1, ctx, 10000, &report);
        QVERIFY2(message.contains(said), qPrintable(message));
        QVERIFY(!message.contains(kKey));
        QCOMPARE(report.failed, 1);
        QCOMPARE(report.checked, 1);
        QVERIFY(stored(m_phrases[0]).isEmpty());
        QCOMPARE(stored(m_phrases[1]).size(), 1);
        QCOMPARE(stored(m_phrases[1]).first().second, 1);
    }

    // Yandex's code 15 says the search found nothing: the check is stored, not found.
    void yandexNothingFound()
    {
        {
            std::lock_guard lock(m_yandex.mutex);
            for (const QString &phrase : {u"окна"_s, u"двери"_s})
                m_yandex.operationFaults[phrase] =
                    "{\"id\":\"x\",\"done\":true,\"response\":{\"rawData\":\""
                    + QByteArray("<?xml version=\"1.0\"?><yandexsearch><response><error code=\"15\">Sorry, there are "
                                 "no results for this search</error></response></yandexsearch>")
                          .toBase64()
                    + "\"}}";
        }
        ApiCheckReport report;
        RunContext ctx;
        check(PositionSource::YandexApi, 20, ctx, 10000, &report);
        QCOMPARE(report.checked, 2);
        QCOMPARE(report.failed, 0);
        QCOMPARE(stored(m_phrases[0]), (QList<QPair<QString, int>>{{u"yandex-api"_s, 0}}));
        // Nothing found ends the results: no second page.
        QCOMPARE(requestsTo("/v2/web/searchAsync"), 2);
    }

    // An operation that never completes: a bounded wait, then a message; nothing stored.
    void operationNeverDone()
    {
        {
            std::lock_guard lock(m_yandex.mutex);
            m_yandex.neverDone = true;
        }
        ApiCheckReport report;
        RunContext ctx;
        const QString message = check(PositionSource::YandexApi, 1, ctx, 20, &report);
        QVERIFY2(message.contains(u"операция поиска не завершилась"_s), qPrintable(message));
        QCOMPARE(report.failed, 2);
        QCOMPARE(requestsTo("/operations/"), 2 * 20);
        QVERIFY(stored(m_phrases[0]).isEmpty() && stored(m_phrases[1]).isEmpty());
    }

    // The service refuses the key, the quota or the money: the check ends there with a
    // clear message and keeps the phrases checked before.
    void refusals_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        for (const PositionSource source : {PositionSource::YandexApi, PositionSource::SerpApi}) {
            const QByteArray name = PositionSourceName(source).toLatin1();
            QTest::addRow("%s 401", name.constData()) << int(source) << 401 << u"не принял ключ API (401)"_s;
            QTest::addRow("%s 403", name.constData()) << int(source) << 403 << u"отказал в доступе (403)"_s;
            QTest::addRow("%s 429", name.constData()) << int(source) << 429 << u"квота запросов исчерпана (429)"_s;
            QTest::addRow("%s 402", name.constData()) << int(source) << 402 << u"средства на счёте закончились"_s;
        }
    }
    void refusals()
    {
        QFETCH(int, source);
        QFETCH(int, status);
        QFETCH(QString, said);
        const qint64 third = m_db->store->addPhrase(m_site, u"рамы"_s);
        {
            std::lock_guard a(m_yandex.mutex);
            std::lock_guard b(m_serp.mutex);
            m_yandex.pages[{u"окна"_s, 0}] = {u"https://mysite.ru/"_s};
            m_serp.pages[{u"окна"_s, 0}] = SerpJson({{1, u"https://mysite.ru/"_s}});
            (source == int(PositionSource::YandexApi) ? m_yandex.startFaults
                                                      : m_serp.faults)[u"двери"_s] = Json("{\"error\":\"no\"}", status);
        }
        ApiCheckReport report;
        RunContext ctx;
        const QString message = check(PositionSource(source), 1, ctx, 10000, &report);
        QVERIFY2(report.refusal.contains(said), qPrintable(report.refusal));
        QVERIFY(message.startsWith(report.refusal));
        QCOMPARE(report.checked, 1);
        QCOMPARE(stored(m_phrases[0]).size(), 1);
        QVERIFY(stored(m_phrases[1]).isEmpty() && stored(third).isEmpty());
        // Nothing was asked for the third phrase.
        const QByteArray path = source == int(PositionSource::YandexApi) ? "/v2/web/searchAsync" : "/search.json";
        QCOMPARE(requestsTo(path), 2);
    }

    // A stop during the polling ends the check at once: nothing stored, no more polls.
    void stopWhilePolling()
    {
        {
            std::lock_guard lock(m_yandex.mutex);
            m_yandex.neverDone = true;
        }
        StopAtPoll ctx(*m_server);
        ApiCheckReport report;
        SearchApiOptions options;
        options.key = kKey;
        options.pollIntervalMs = 1000;
        options.maxWaitMs = 3600 * 1000;
        CheckPositionsThroughApi(*m_db->store, *m_http, ctx, kSite, m_settings, 1, PositionSource::YandexApi, options,
                                 &report);
        QVERIFY(ctx.stopRequested());
        QCOMPARE(requestsTo("/operations/"), 1);
        QCOMPARE(requestsTo("/v2/web/searchAsync"), 1);
        QCOMPARE(report.checked, 0);
        QVERIFY(stored(m_phrases[0]).isEmpty() && stored(m_phrases[1]).isEmpty());
    }

    // Competitors and their ranks go with their check, their phrase and their Site.
    void competitorsGoWithTheirSite()
    {
        m_db->store->replaceTodayCheckFrom(m_phrases[0], u"serpapi"_s, 5, {{u"rival.ru"_s, 2}});
        m_db->store->replaceTodayCheckFrom(m_phrases[1], u"serpapi"_s, 6, {{u"rival.ru"_s, 3}});
        const auto count = [&](const QString &table) {
            QSqlQuery q = m_db->store->exec(u"SELECT count(*) FROM "_s + table);
            return q.next() ? q.value(0).toInt() : -1;
        };
        QCOMPARE(count(u"competitor_ranks"_s), 2);
        // Today's check again: its ranks are replaced, not added.
        m_db->store->replaceTodayCheckFrom(m_phrases[0], u"serpapi"_s, 4, {{u"rival.ru"_s, 1}});
        QCOMPARE(count(u"competitor_ranks"_s), 2);
        m_db->store->deletePhrase(m_phrases[1]);
        QCOMPARE(count(u"competitor_ranks"_s), 1);
        m_db->store->deleteSite(kSite);
        QCOMPARE(count(u"competitor_ranks"_s), 0);
        QCOMPARE(count(u"competitors"_s), 0);
    }

    // A file of the version before sources were kept: its checks read as the portal's,
    // the same as before the upgrade, and no other source has any.
    void oldChecksReadAsPortal()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"old.web"_s);
        QStringList statements = SchemaStatements();
        statements = statements.mid(0, statements.size() - UpgradeStatements(kSchemaVersion - 1).size());
        statements << u"INSERT INTO web (url) VALUES ('http://a.ru/')"_s
                   << u"INSERT INTO nkey (web, name) VALUES (1, 'фраза')"_s
                   << u"INSERT INTO keys (nk, pos, dates, times) VALUES (1, 7, '2020-01-02', '10:00:00')"_s;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"old-file"_s);
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            for (const QString &sql : std::as_const(statements))
                QVERIFY2(q.exec(sql), qPrintable(sql));
            QVERIFY(q.exec(u"PRAGMA user_version"_s) && q.next());
            QCOMPARE(q.value(0).toInt(), kSchemaVersion - 1);
        }
        QSqlDatabase::removeDatabase(u"old-file"_s);
        QVERIFY(OpenDatabase(path, u"upgraded"_s).ok);
        {
            const Store store(QSqlDatabase::database(u"upgraded"_s));
            QCOMPARE(FoundChecks(store, 1, true).size(), 1);
            QCOMPARE(FoundChecks(store, 1, true).first().position, 7);
            QCOMPARE(LoadPhraseList(store, 1).rows.first().positionText, u"7"_s);
            QVERIFY(LoadSourceChecks(store, 1, u"serpapi"_s, true).isEmpty());
            QCOMPARE(LoadSourceChecks(store, 1, u"portal"_s, true).size(), 1);
        }
        CloseDatabase(u"upgraded"_s);
    }

    // A check of one source leaves the other sources' checks of the day alone, and the
    // portal's check replaces only its own.
    void sourcesKeptApart()
    {
        m_db->store->replaceTodayCheck(m_phrases[0], 7);
        {
            std::lock_guard lock(m_serp.mutex);
            m_serp.pages[{u"окна"_s, 0}] = SerpJson({{2, u"https://mysite.ru/"_s}});
        }
        check(PositionSource::SerpApi, 1);
        m_db->store->replaceTodayCheck(m_phrases[0], 8);
        QCOMPARE(stored(m_phrases[0]), (QList<QPair<QString, int>>{{u"serpapi"_s, 2}, {u"portal"_s, 8}}));
        QCOMPARE(LoadPhraseList(*m_db->store, m_site).rows.first().positionText, u"8"_s);
        QCOMPARE(LoadPhraseList(*m_db->store, m_site, u"serpapi"_s).rows.first().positionText, u"2"_s);
        QCOMPARE(FoundChecks(*m_db->store, m_phrases[0], true, u"serpapi"_s).first().position, 2);
    }
};

QTEST_GUILESS_MAIN(SearchApiTest)
#include "tst_searchapi.moc"
