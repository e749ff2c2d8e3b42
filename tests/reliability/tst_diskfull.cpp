// The database refuses to grow (its page limit reached, as on a full disk) while a
// collection writes: the collection ends with SQLite's "full" error, the file passes
// its integrity check, the rows written before stay, and once there is room again the
// next run works. (tests/reliability/run fills a real small file system.)
#include "harness.h"

#include "backlinks/webmasterimport.h"
#include "common/curlhttpclient.h"
#include "common/runcontext.h"
#include "common/settings.h"
#include "common/textfile.h"
#include "crawl/sitecrawler.h"
#include "store/database.h"
#include "store/store.h"
#include "support/fakeserver.h"

#include <QSqlQuery>
#include <QTest>

using namespace quorin;
using namespace quorin::reliability;
using namespace Qt::StringLiterals;

namespace {

constexpr int kPages = 400;

// The site's pages carry long addresses, so that rows fill pages fast.
QString LongName(int k)
{
    return u"p%1-"_s.arg(k) + QString(180, u'x') + u".html"_s;
}

int Scalar(const Store &store, const QString &sql)
{
    QSqlQuery q = store.exec(sql);
    return q.next() ? q.value(0).toInt() : -1;
}

} // namespace

class DiskFullTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void crawlStopsAndKeepsRows();
    void importLeavesTheDayAsItWas();

private:
    // Lets the database grow by `pages` more pages at most on the test's connection.
    void limitGrowth(int pages);

    test::FakeServer m_server;
    std::unique_ptr<Sandbox> m_box;
    std::unique_ptr<Store> m_store;
    qint64 m_site = 0;
};

void DiskFullTest::initTestCase()
{
    test::FakeResponse r;
    r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    for (int k = 0; k < kPages; ++k) {
        QByteArray body;
        for (const int c : {2 * k + 1, 2 * k + 2})
            if (c < kPages)
                body += "<a href=\"" + LongName(c).toUtf8() + "\">" + QByteArray::number(c) + "</a> ";
        r.body = body + "<p>page</p>";
        m_server.setResponse(k == 0 ? QByteArray("/") : ("/" + LongName(k).toUtf8()), r);
    }
}

void DiskFullTest::init()
{
    m_box = std::make_unique<Sandbox>();
    QVERIFY(EnsureDatabaseFile(m_box->database()).ok);
    QVERIFY(OpenDatabase(m_box->database(), u"full"_s).ok);
    m_store = std::make_unique<Store>(QSqlDatabase::database(u"full"_s));
    m_site = m_store->addSite(m_server.url(u"/"_s));
    // An earlier day.
    m_store->exec(u"INSERT INTO pages (web, url, dates) VALUES (?, 'http://old.example/', '2020-01-01')"_s, {m_site});
}

void DiskFullTest::cleanup()
{
    m_store.reset();
    CloseDatabase(u"full"_s);
    m_box.reset();
}

void DiskFullTest::limitGrowth(int pages)
{
    const int now = Scalar(*m_store, u"PRAGMA page_count"_s);
    QSqlQuery q = m_store->exec(u"PRAGMA max_page_count = %1"_s.arg(now + pages));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), now + pages);
}

void DiskFullTest::crawlStopsAndKeepsRows()
{
    const QString site = m_server.url(u"/"_s);
    ServiceSettings services;
    services.yandexHost = m_server.host();
    limitGrowth(12);

    CurlHttpClient http(5);
    RunContext ctx;
    QString error;
    try {
        CrawlSite(*m_store, http, ctx, site, services, {});
    } catch (const StoreError &e) {
        error = e.message();
    }
    QVERIFY2(error.contains(u"full"_s), qPrintable(error));

    // Another connection sees an intact file with a prefix of the crawl's rows.
    QVERIFY(CheckDatabase(m_box->database()).intact());
    const QStringList kept = PageRows(m_box->database());
    QVERIFY2(kept.size() > 10 && kept.size() < kPages, qPrintable(QString::number(kept.size())));
    QCOMPARE(kept.first(), site);
    QCOMPARE(PageRows(m_box->database(), u"2020-01-01"_s), QStringList{u"http://old.example/"_s});

    // Room again: the next crawl of the day stores every page.
    limitGrowth(100000);
    QCOMPARE(CrawlSite(*m_store, http, ctx, site, services, {}), CrawlFinishedMessage());
    QCOMPARE(PageRows(m_box->database()).size(), kPages);
    QVERIFY(CheckDatabase(m_box->database()).intact());
}

void DiskFullTest::importLeavesTheDayAsItWas()
{
    const QString site = m_server.url(u"/"_s);
    const QString key = WebmasterSiteKey(site);
    const QString small = m_box->path(u"small.txt"_s), big = m_box->path(u"big.txt"_s);
    QVERIFY(WriteTextFile(small, {key + u"\tx"_s, u"1\tfirst.ru/a"_s, u"2\tsecond.ru/b"_s}).ok);
    QStringList lines{key + u"\tx"_s};
    for (int i = 0; i < 20000; ++i)
        lines << u"%1\tdomain-number-%1-with-a-long-name.example.com/page"_s.arg(i);
    QVERIFY(WriteTextFile(big, lines).ok);

    RunContext ctx;
    QCOMPARE(ImportWebmasterFile(*m_store, ctx, site, small).outcome, WebmasterImport::Imported);
    const QString before = QueryRows(m_box->database(), u"SELECT group_concat(link, ' ') FROM webmaster"_s).value(0);
    QCOMPARE(before, u"first.ru second.ru"_s);

    limitGrowth(20);
    QString error;
    try {
        ImportWebmasterFile(*m_store, ctx, site, big);
    } catch (const StoreError &e) {
        error = e.message();
    }
    QVERIFY2(error.contains(u"full"_s), qPrintable(error));
    QVERIFY(CheckDatabase(m_box->database()).intact());
    QCOMPARE(QueryRows(m_box->database(), u"SELECT group_concat(link, ' ') FROM webmaster"_s).value(0), before);

    limitGrowth(100000);
    const WebmasterImport done = ImportWebmasterFile(*m_store, ctx, site, big);
    QCOMPARE(done.outcome, WebmasterImport::Imported);
    QCOMPARE(QueryRows(m_box->database(), u"SELECT count(*) FROM webmaster"_s).value(0), u"20000"_s);
}

QTEST_GUILESS_MAIN(DiskFullTest)
#include "tst_diskfull.moc"
