// kill -9 of a command-line crawl: the rows of pages read before the kill are in the
// database, and the next crawl of the day stores the whole site. (tests/reliability/run
// kills a crawl at 20 moments.)
#include "harness.h"

#include "support/fakeserver.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <csignal>

using namespace quorin;
using namespace quorin::reliability;
using namespace Qt::StringLiterals;

class KillCrawlTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pageReadBeforeASlowFetchSurvivesAKill_data();
    void pageReadBeforeASlowFetchSurvivesAKill();

private:
    test::FakeServer m_server;
};

void KillCrawlTest::initTestCase()
{
    // Pages that answer at once, then one that takes 6 s.
    test::FakeResponse r;
    r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    r.body = "<a href=\"a.html\">a</a> <a href=\"b.html\">b</a> <a href=\"slow.html\">slow</a>";
    m_server.setResponse("/", r);
    r.body = "<p>a</p>";
    m_server.setResponse("/a.html", r);
    m_server.setResponse("/b.html", r);
    r.delayMs = 6000;
    r.body = "<p>slow</p>";
    m_server.setResponse("/slow.html", r);
}

void KillCrawlTest::pageReadBeforeASlowFetchSurvivesAKill_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("kill -9") << int(SIGKILL);
    QTest::newRow("second Ctrl-C") << int(SIGINT);
}

// The three fast pages are read within a few milliseconds and the crawl then waits
// for the slow one: their rows must not wait in memory for that fetch to end.
void KillCrawlTest::pageReadBeforeASlowFetchSurvivesAKill()
{
    QFETCH(int, signal);
    Sandbox box;
    const QString site = m_server.url(u"/"_s);
    QCOMPARE(box.cli({u"add-site"_s, site}).status, 0);
    m_server.clearRequests();
    Child child;
    QVERIFY(box.startCli(child, {u"--quiet"_s, u"--set"_s, u"yandexHost="_s + m_server.host(), u"crawl"_s, site}));
    const auto askedSlow = [&] {
        for (const test::SeenRequest &r : m_server.requests())
            if (r.path == "/slow.html")
                return true;
        return false;
    };
    QElapsedTimer clock;
    clock.start();
    while (!askedSlow() && clock.elapsed() < 10000)
        QThread::msleep(10);
    QVERIFY(askedSlow());
    QThread::msleep(1500);
    child.signal(signal);
    if (signal == SIGINT) {
        QThread::msleep(200);
        child.signal(SIGINT);
    }
    const ChildResult r = child.wait(10000);
    QVERIFY(!r.timedOut);

    QVERIFY(CheckDatabase(box.database()).intact());
    QCOMPARE(PageRows(box.database()), (QStringList{site, site + u"a.html"_s, site + u"b.html"_s}));

    // The next crawl of the day (without the slow page) stores the whole site again.
    const ChildResult next = box.cli({u"--quiet"_s, u"--set"_s, u"yandexHost="_s + m_server.host(),
                                      u"--set"_s, u"httpTimeout=1"_s, u"crawl"_s, site});
    QCOMPARE(next.status, 0);
    QCOMPARE(PageRows(box.database()), (QStringList{site, site + u"a.html"_s, site + u"b.html"_s}));
}

QTEST_GUILESS_MAIN(KillCrawlTest)
#include "tst_killcrawl.moc"
