// kill -9 of a command-line crawl: the rows of pages read before the kill are in the
// database, the next crawl of the day stores the whole site, and a crawl killed again
// and again and taken up with --resume ends as one that was never killed.
// (tests/reliability/run kills a crawl at 20 moments.)
#include "harness.h"

#include "support/fakeserver.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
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
    void resumedAfterKillsAsIfNeverKilled_data();
    void resumedAfterKillsAsIfNeverKilled();
    void killBeforeTheFirstPageIsTakenUp_data();
    void killBeforeTheFirstPageIsTakenUp();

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
    // The rows reach the file while the slow page is awaited (6 s), not after it.
    QTRY_VERIFY_WITH_TIMEOUT(PageRows(box.database()).size() == 3, 4000);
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

void KillCrawlTest::resumedAfterKillsAsIfNeverKilled_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<bool>("oneAtATime");
    QTest::newRow("classic rules") << QStringList() << true;
    QTest::newRow("standard rules, one connection")
        << QStringList{u"--set"_s, u"linkRules=standard"_s, u"--set"_s, u"connections=1"_s} << true;
    QTest::newRow("standard rules, four connections")
        << QStringList{u"--set"_s, u"linkRules=standard"_s, u"--set"_s, u"connections=4"_s} << false;
}

// A 10,000-page site whose pages 2,500, 5,000 and 7,500 answer after 1.5 s: the crawl is
// killed while it waits for each of them in turn and taken up again each time. It must
// store the rows and answers of the crawl that was never killed, in the same order,
// and never ask again for a page whose row was committed before a kill. One request at
// a time, every page is asked for exactly once but the three that were in flight at a
// kill; with several, the answers that came while the held page was awaited were not
// dealt with yet and are asked for again.
void KillCrawlTest::resumedAfterKillsAsIfNeverKilled()
{
    QFETCH(QStringList, settings);
    QFETCH(bool, oneAtATime);
    constexpr int kPages = 10000;
    const QList<int> held{2500, 5000, 7500};
    test::FakeServer server;
    ServeTreeSite(server, "/site/", kPages, 0, held, 1500);
    const QString site = server.url(u"/site/"_s);
    const QStringList crawl = QStringList{u"--quiet"_s, u"--set"_s, u"yandexHost="_s + server.host()} + settings
                              + QStringList{u"crawl"_s, site};
    const QString answers = u"SELECT url, status, failure, foundon, depth FROM answers ORDER BY id"_s;

    // Requests for the site's addresses (pages and the addresses that failed), robots.txt
    // left out: a crawl taken up again reads it again.
    const auto countRequests = [&] {
        QHash<QByteArray, int> asked;
        for (const test::SeenRequest &r : server.requests())
            if (r.path.startsWith("/site/") && r.path != "/site/robots.txt")
                ++asked[r.target];
        server.clearRequests();
        return asked;
    };

    Sandbox reference;
    QCOMPARE(reference.cli({u"add-site"_s, site}).status, 0);
    server.clearRequests();
    const ChildResult whole = reference.cli(crawl, 120000);
    QCOMPARE(whole.status, 0);
    const QHash<QByteArray, int> expectedRequests = countRequests();
    const QStringList expectedPages = PageRows(reference.database());
    QCOMPARE(expectedPages.size(), kPages);
    const QStringList expectedAnswers = QueryRows(reference.database(), answers);

    Sandbox box;
    QCOMPARE(box.cli({u"add-site"_s, site}).status, 0);
    QCOMPARE(box.cli(crawl + QStringList{u"--resume"_s}).status, 1); // nothing to take up yet
    server.clearRequests();
    // The rows committed before each kill, and where the requests after it begin.
    QList<QPair<QSet<QString>, qsizetype>> kills;
    for (int round = 0; round <= held.size(); ++round) {
        const QStringList args = round == 0 ? crawl : crawl + QStringList{u"--resume"_s};
        if (round == held.size()) {
            QCOMPARE(box.cli(args, 120000).status, 0);
            break;
        }
        const QByteArray heldPath = "/site/p" + QByteArray::number(held[round]) + ".html";
        const qsizetype before = server.requests().size();
        Child child;
        QVERIFY(box.startCli(child, args));
        const auto askedHeld = [&] {
            const QList<test::SeenRequest> seen = server.requests();
            for (qsizetype i = before; i < seen.size(); ++i)
                if (seen[i].path == heldPath)
                    return true;
            return false;
        };
        QElapsedTimer clock;
        clock.start();
        while (!askedHeld() && clock.elapsed() < 60000)
            QThread::msleep(5);
        QVERIFY2(askedHeld(), heldPath.constData());
        // The rows before it are written while the crawl waits for it (1.5 s).
        const QString pagesOfTheRun = u"SELECT count(*) FROM pages"_s;
        QTRY_VERIFY_WITH_TIMEOUT(QueryRows(box.database(), pagesOfTheRun).value(0).toInt() == held[round], 1200);
        child.signal(SIGKILL);
        QVERIFY(!child.wait(10000).timedOut);
        QVERIFY(CheckDatabase(box.database()).intact());

        const QStringList committed = PageRows(box.database());
        QCOMPARE(committed.size(), held[round]); // the pages before the held one, in crawl order
        QCOMPARE(committed, expectedPages.mid(0, committed.size()));
        kills.append({QSet<QString>(committed.begin(), committed.end()), server.requests().size()});
    }
    // What was committed before a kill is never asked for again.
    const QList<test::SeenRequest> seen = server.requests();
    for (const auto &[committed, killedAt] : std::as_const(kills))
        for (qsizetype i = killedAt; i < seen.size(); ++i)
            QVERIFY2(!committed.contains(server.url(QString::fromLatin1(seen[i].target))), seen[i].target.constData());

    QCOMPARE(PageRows(box.database()), expectedPages);
    QCOMPARE(QueryRows(box.database(), answers), expectedAnswers);
    QCOMPARE(QueryRows(box.database(), u"SELECT count(*) FROM crawl_runs"_s), QStringList{u"0"_s});
    QCOMPARE(box.cli(crawl + QStringList{u"--resume"_s}).status, 1); // the crawl has ended

    const QHash<QByteArray, int> asked = countRequests();
    QCOMPARE(asked.size(), expectedRequests.size());
    int twice = 0;
    for (auto it = asked.cbegin(); it != asked.cend(); ++it) {
        const int once = expectedRequests.value(it.key());
        const bool wasHeld = it.key().endsWith(".html") && held.contains(it.key().mid(7).chopped(5).toInt());
        if (oneAtATime)
            QVERIFY2(it.value() == once + (wasHeld ? 1 : 0), it.key().constData());
        else
            QVERIFY2(once > 0 && it.value() <= once + 1, it.key().constData());
        twice += it.value() > once;
    }
    qInfo("pages asked for twice: %d", twice);
}

void KillCrawlTest::killBeforeTheFirstPageIsTakenUp_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<QByteArray>("held");
    const QStringList robots{u"--set"_s, u"robots=1"_s};
    const QStringList standard{u"--set"_s, u"linkRules=standard"_s};
    QTest::newRow("classic rules, the estimate") << QStringList() << QByteArray("/yandsearch");
    QTest::newRow("classic rules, robots.txt") << robots << QByteArray("/robots.txt");
    QTest::newRow("standard rules, the estimate") << standard << QByteArray("/yandsearch");
    QTest::newRow("standard rules, robots.txt") << standard << QByteArray("/robots.txt");
}

// A crawl killed in its first moments, while the page estimate or robots.txt is awaited
// (today's rows of an earlier crawl already replaced), is taken up with --resume and
// stores the whole site.
void KillCrawlTest::killBeforeTheFirstPageIsTakenUp()
{
    QFETCH(QStringList, settings);
    QFETCH(QByteArray, held);
    test::FakeServer server;
    server.setResponse("/", test::HtmlPage(u"<a href=\"a.html\">a</a> <a href=\"b.html\">b</a>"_s));
    server.setResponse("/a.html", test::HtmlPage(u"<p>a</p>"_s));
    server.setResponse("/b.html", test::HtmlPage(u"<p>b</p>"_s));
    test::FakeResponse robots;
    robots.body = "User-agent: *\nAllow: /\n";
    server.setResponse("/robots.txt", robots);
    server.setResponse("/yandsearch", test::HtmlPage(u"Нашлось 3&nbsp;ответа"_s));
    const QString site = server.url(u"/"_s);
    const QStringList crawl = QStringList{u"--quiet"_s, u"--set"_s, u"yandexHost="_s + server.host()} + settings
                              + QStringList{u"crawl"_s, site};
    const QStringList pages{site, site + u"a.html"_s, site + u"b.html"_s};

    Sandbox box;
    QCOMPARE(box.cli({u"add-site"_s, site}).status, 0);
    QCOMPARE(box.cli(crawl).status, 0);
    QCOMPARE(PageRows(box.database()), pages);

    // The answer that never comes: the crawl is killed while it waits for it.
    test::FakeResponse silent = held == "/robots.txt" ? robots : test::HtmlPage(u"Нашлось 3&nbsp;ответа"_s);
    const test::FakeResponse answering = silent;
    silent.delayMs = 600000;
    server.setResponse(held, silent);
    server.clearRequests();
    Child child;
    QVERIFY(box.startCli(child, crawl));
    const auto askedHeld = [&] {
        for (const test::SeenRequest &r : server.requests())
            if (r.path == held)
                return true;
        return false;
    };
    QElapsedTimer clock;
    clock.start();
    while (!askedHeld() && clock.elapsed() < 10000)
        QThread::msleep(5);
    QVERIFY(askedHeld());
    child.signal(SIGKILL);
    QVERIFY(!child.wait(10000).timedOut);
    QVERIFY(CheckDatabase(box.database()).intact());

    server.setResponse(held, answering);
    const ChildResult resumed = box.cli(crawl + QStringList{u"--resume"_s});
    QCOMPARE(resumed.status, 0);
    QCOMPARE(PageRows(box.database()), pages);
    QCOMPARE(QueryRows(box.database(), u"SELECT count(*) FROM crawl_runs"_s), QStringList{u"0"_s});
}

QTEST_GUILESS_MAIN(KillCrawlTest)
#include "tst_killcrawl.moc"
