// A crawl's manners against the fake server on 127.0.0.1: robots.txt obeyed when asked,
// the pause between requests measured in the server's log, the user agent and the
// proxy of the HTTP client.

#include "crawl/sitecrawler.h"

#include "common/curlhttpclient.h"
#include "common/runcontext.h"
#include "common/settings.h"
#include "store/database.h"
#include "store/store.h"
#include "support/fakeserver.h"
#include "support/testdatabase.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace quorin;
using namespace quorin::test;

namespace {

FakeResponse Text(int status, const QByteArray &body)
{
    FakeResponse r;
    r.status = status;
    r.body = body;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain")));
    return r;
}

// Sets an environment variable for the life of the object, restoring the old value.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const QByteArray &value) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        m_old = qgetenv(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

class TestPoliteCrawl : public QObject
{
    Q_OBJECT

    std::unique_ptr<quorin::test::TestDatabase> m_db; // made afresh for each test
    Store *m_store = nullptr;
    std::unique_ptr<FakeServer> m_server;
    QString m_root;
    ServiceSettings m_settings;

    // Home links to a.html, b.html and two pages under /private/; a.html links to
    // /private/z.html and to c.html.
    void serveSite(const FakeResponse &robots)
    {
        FakeServer &s = *m_server;
        s.setResponse("/", HtmlPage(u"<a href=\"a.html\">A</a> <a href=\"private/x.html\">X</a> "
                                "<a href=\"b.html\">B</a> <a href=\"/private/y.html\">Y</a>"_qs));
        s.setResponse("/a.html", HtmlPage(u"<a href=\"private/z.html\">Z</a> <a href=\"c.html\">C</a>"_qs));
        s.setResponse("/b.html", HtmlPage(u"<p>b</p>"_qs));
        s.setResponse("/c.html", HtmlPage(u"<p>c</p>"_qs));
        for (const char *p : {"/private/x.html", "/private/y.html", "/private/z.html"})
            s.setResponse(p, HtmlPage(u"<p>private</p>"_qs));
        s.setResponse("/robots.txt", robots);
        s.setResponse("/yandsearch", HtmlPage(u"<div>Нашлось 5&nbsp;ответов</div>"_qs));
    }

    QStringList storedPaths() const
    {
        QStringList paths;
        QSqlQuery q = m_store->exec(u"SELECT url FROM pages ORDER BY id"_qs);
        while (q.next())
            paths << q.value(0).toString().mid(m_root.size() - 1);
        return paths;
    }

    // The paths the site was asked for, the estimate request left out, in order.
    QList<SeenRequest> siteRequests() const
    {
        QList<SeenRequest> seen;
        for (const SeenRequest &r : m_server->requests())
            if (r.path != "/yandsearch")
                seen << r;
        return seen;
    }
    static QStringList Paths(const QList<SeenRequest> &requests)
    {
        QStringList paths;
        for (const SeenRequest &r : requests)
            paths << QString::fromUtf8(r.target);
        return paths;
    }

    // The answers recorded as kept away by robots.txt, in order.
    QStringList disallowedPaths() const
    {
        QStringList paths;
        QSqlQuery q = m_store->exec(u"SELECT url FROM answers WHERE failure = 'robots' ORDER BY id"_qs);
        while (q.next())
            paths << q.value(0).toString().mid(m_root.size() - 1);
        return paths;
    }

    QString crawl()
    {
        CurlHttpClient http(10);
        http.setUserAgent(m_settings.userAgent);
        http.setProxy(m_settings.proxy);
        RunContext ctx;
        return CrawlSite(*m_store, http, ctx, m_root, m_settings, {});
    }

private slots:
    void init()
    {
        m_db = std::make_unique<quorin::test::TestDatabase>(u"polite"_qs);
        m_store = m_db->store.get();
        m_server = std::make_unique<FakeServer>();
        m_root = m_server->url(u"/"_qs);
        m_store->addSite(m_root);
        m_settings = ServiceSettings();
        m_settings.yandexHost = m_server->host();
    }
    void cleanup()
    {
        m_server.reset();
        m_store = nullptr;
        m_db.reset();
    }

    // What robots.txt allows is fetched and stored; what it disallows is neither, and is
    // recorded as such; with the setting off (and the classic rules) the file is not even
    // asked for. The standard rules obey it whatever the setting.
    void robotsTxt_data()
    {
        QTest::addColumn<bool>("standard");
        QTest::addColumn<bool>("robots");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("stored");
        const QByteArray privateOff = "User-agent: *\nDisallow: /private/\n\nUser-agent: otherbot\nDisallow: /\n";
        const QStringList all{u"/"_qs, u"/a.html"_qs, u"/private/x.html"_qs, u"/b.html"_qs, u"/private/y.html"_qs,
                              u"/private/z.html"_qs, u"/c.html"_qs};
        const QStringList open{u"/"_qs, u"/a.html"_qs, u"/b.html"_qs, u"/c.html"_qs};
        QTest::addColumn<QStringList>("disallowed");
        const QStringList privatePages{u"/private/x.html"_qs, u"/private/y.html"_qs, u"/private/z.html"_qs};
        QTest::newRow("setting off: robots.txt not read") << false << false << 200 << privateOff << all << QStringList();
        QTest::newRow("disallowed part left out") << false << true << 200 << privateOff << open << privatePages;
        QTest::newRow("own group wins over *")
            << false << true << 200 << QByteArray(privateOff + "\nUser-agent: QuorinWEB\nDisallow: /b.html\n")
            << QStringList{u"/"_qs, u"/a.html"_qs, u"/private/x.html"_qs, u"/private/y.html"_qs, u"/private/z.html"_qs,
                           u"/c.html"_qs}
            << QStringList{u"/b.html"_qs};
        QTest::newRow("404: everything allowed") << false << true << 404 << QByteArray("User-agent: *\nDisallow: /\n") << all
                                                 << QStringList();
        QTest::newRow("503: nothing allowed") << false << true << 503 << QByteArray() << QStringList()
                                              << QStringList{u"/"_qs};
        QTest::newRow("standard rules: obeyed with the setting off") << true << false << 200 << privateOff << open
                                                                     << privatePages;
        QTest::newRow("standard rules: 503") << true << false << 503 << QByteArray() << QStringList() << QStringList{u"/"_qs};
        // A file over the client's 32 MiB limit is read up to its first 500 KiB: the
        // rule after them would close the whole site.
        QByteArray huge = "User-agent: *\nDisallow: /private/\n";
        const QByteArray comment = "# " + QByteArray(97, 'x') + '\n';
        while (huge.size() < 600 * 1024)
            huge += comment;
        huge += "Disallow: /\n";
        while (huge.size() <= 33 * 1024 * 1024)
            huge += comment;
        QTest::newRow("over 32 MiB: its first 500 KiB obeyed") << false << true << 200 << huge << open << privatePages;
        QTest::newRow("standard rules: over 32 MiB") << true << false << 200 << huge << open << privatePages;
    }
    void robotsTxt()
    {
        QFETCH(bool, standard);
        QFETCH(bool, robots);
        QFETCH(int, status);
        QFETCH(QByteArray, file);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, disallowed);
        serveSite(Text(status, file));
        m_settings.robots = robots;
        m_settings.standardLinkRules = standard;
        const QString message = crawl();
        // The standard rules say why a site closed to the program gave nothing.
        QCOMPARE(message, standard && stored.isEmpty()
                              ? u"Стартовая страница "_qs + m_root + u" закрыта для программы файлом robots.txt.\n"_qs
                                    + CrawlFinishedMessage()
                              : CrawlFinishedMessage());
        QCOMPARE(storedPaths(), stored);
        QCOMPARE(disallowedPaths(), disallowed);

        QStringList asked = Paths(siteRequests());
        if (robots || standard)
            QCOMPARE(asked.takeFirst(), u"/robots.txt"_qs);
        QCOMPARE(asked, stored);
    }

    // The pause between the end of one request and the start of the next, in the
    // server's log: the setting, raised by robots.txt's Crawl-delay.
    void pause_data()
    {
        QTest::addColumn<bool>("standard");
        QTest::addColumn<bool>("robots");
        QTest::addColumn<int>("setting");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("pause");
        QTest::newRow("setting") << false << false << 150 << QByteArray() << 150;
        QTest::newRow("Crawl-delay raises it") << false << true << 50 << QByteArray("User-agent: *\nCrawl-delay: 0.2\n") << 200;
        QTest::newRow("Crawl-delay below the setting")
            << false << true << 250 << QByteArray("User-agent: *\nCrawl-delay: 0.1\n") << 250;
        QTest::newRow("Crawl-delay ignored with robots off")
            << false << false << 0 << QByteArray("User-agent: *\nCrawl-delay: 5\n") << 0;
        QTest::newRow("standard rules: setting") << true << false << 150 << QByteArray() << 150;
        QTest::newRow("standard rules: Crawl-delay raises it")
            << true << false << 0 << QByteArray("User-agent: *\nCrawl-delay: 0.2\n") << 200;
    }
    void pause()
    {
        QFETCH(bool, standard);
        QFETCH(bool, robots);
        QFETCH(int, setting);
        QFETCH(QByteArray, file);
        QFETCH(int, pause);
        serveSite(Text(200, file));
        m_settings.robots = robots;
        m_settings.standardLinkRules = standard;
        m_settings.crawlDelayMs = setting;
        QElapsedTimer clock;
        clock.start();
        crawl();
        const qint64 took = clock.elapsed();
        const QList<SeenRequest> seen = siteRequests();
        QCOMPARE(seen.size(), robots || standard ? 8 : 7);
        qint64 shortest = -1;
        for (qsizetype i = 1; i < seen.size(); ++i) {
            QVERIFY(seen[i - 1].answeredMs > 0);
            const qint64 gap = seen[i].receivedMs - seen[i - 1].answeredMs;
            QVERIFY2(gap >= pause, qPrintable(u"%1 ms between %2 and %3"_qs.arg(gap).arg(Paths(seen).at(i - 1), Paths(seen).at(i))));
            shortest = shortest < 0 ? gap : qMin(shortest, gap);
        }
        if (pause == 0)
            QVERIFY2(took < 5000, "Crawl-delay of 5 s was honoured without robots.txt");
        qInfo("pause asked %d ms, shortest seen %lld ms", pause, shortest);
    }

    // With several requests at once the pause spaces the starts of the requests, even
    // while earlier ones are still under way: requests overlap, yet none starts sooner
    // than the pause after another.
    void pauseSpacesParallelStarts()
    {
        serveSite(Text(200, "User-agent: *\nDisallow: /private/\n"));
        for (const char *p : {"/a.html", "/b.html", "/c.html"}) {
            FakeResponse slow = HtmlPage(p == QByteArrayView("/a.html") ? u"<a href=\"c.html\">C</a>"_qs : u"<p>slow</p>"_qs);
            slow.delayMs = 400;
            m_server->setResponse(p, slow);
        }
        m_settings.standardLinkRules = true;
        m_settings.connections = 8;
        m_settings.crawlDelayMs = 150;
        crawl();
        const QList<SeenRequest> seen = siteRequests();
        QCOMPARE(Paths(seen), QStringList({"/robots.txt", "/", "/a.html", "/b.html", "/c.html"}));
        for (qsizetype i = 1; i < seen.size(); ++i) {
            // The server notes a request when it has arrived, which a new connection
            // delays by its set-up: a few milliseconds are allowed for that.
            const qint64 gap = seen[i].receivedMs - seen[i - 1].receivedMs;
            QVERIFY2(gap >= 145, qPrintable(u"%1 ms between the starts of %2 and %3"_qs.arg(gap).arg(Paths(seen).at(i - 1),
                                                                                                      Paths(seen).at(i))));
        }
        // b.html went out while a.html was still waited for.
        QVERIFY(seen[3].receivedMs < seen[2].answeredMs);
    }

    // The User-Agent header: the program's default, or the setting.
    void userAgent_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("default") << QString::fromLatin1(kDefaultUserAgent) << QByteArray("Mozilla/3.0 (compatible; Indy Library)");
        QTest::newRow("modern") << u"Mozilla/5.0 (compatible; QuorinWEB/1.0)"_qs
                                << QByteArray("Mozilla/5.0 (compatible; QuorinWEB/1.0)");
        QTest::newRow("line breaks cannot add a header") << u"Bot/1\r\nX-Evil: 1"_qs << QByteArray("Bot/1X-Evil: 1");
        QTest::newRow("empty: default") << QString() << QByteArray("Mozilla/3.0 (compatible; Indy Library)");
    }
    void userAgent()
    {
        QFETCH(QString, setting);
        QFETCH(QByteArray, sent);
        serveSite(Text(404, ""));
        m_settings.robots = true;
        m_settings.userAgent = setting;
        crawl();
        const QList<SeenRequest> seen = m_server->requests();
        QCOMPARE(seen.size(), 9);
        for (const SeenRequest &r : seen) {
            QCOMPARE(r.header("User-Agent"), sent);
            QCOMPARE(r.header("X-Evil"), QByteArray());
        }
    }

    // Every request of a crawl (the estimate and robots.txt included) passes through the
    // proxy when it is set, or taken from the environment; none when it is not.
    void proxy_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QByteArray>("httpProxy");
        QTest::addColumn<QByteArray>("noProxy");
        QTest::addColumn<bool>("through");
        QTest::newRow("env") << u"env"_qs << QByteArray("PROXY") << QByteArray() << true;
        QTest::newRow("address") << u"PROXY"_qs << QByteArray() << QByteArray() << true;
        QTest::newRow("none: the environment is ignored") << QString() << QByteArray("PROXY") << QByteArray() << false;
        QTest::newRow("env with no_proxy for the host") << u"env"_qs << QByteArray("PROXY") << QByteArray("127.0.0.1") << false;
    }
    void proxy()
    {
        QFETCH(QString, setting);
        QFETCH(QByteArray, httpProxy);
        QFETCH(QByteArray, noProxy);
        QFETCH(bool, through);
        FakeServer proxy;
        const QByteArray proxyUrl = "http://" + proxy.host().toLatin1();
        const ScopedEnv http("http_proxy", httpProxy.isEmpty() ? QByteArray() : proxyUrl);
        const ScopedEnv all("ALL_PROXY", QByteArray());
        const ScopedEnv allLower("all_proxy", QByteArray());
        const ScopedEnv no("no_proxy", noProxy.isEmpty() ? QByteArray() : noProxy);
        const ScopedEnv noUpper("NO_PROXY", QByteArray());
        serveSite(Text(200, "User-agent: *\nDisallow: /private/\n"));
        m_settings.robots = true;
        m_settings.proxy = setting == u"PROXY" ? QString::fromLatin1(proxyUrl) : setting;
        QCOMPARE(crawl(), CrawlFinishedMessage());
        QCOMPARE(storedPaths(), (QStringList{u"/"_qs, u"/a.html"_qs, u"/b.html"_qs, u"/c.html"_qs}));

        const QList<SeenRequest> atSite = m_server->requests();
        QCOMPARE(atSite.size(), 6); // the estimate, robots.txt and four pages
        QStringList expected;
        for (const SeenRequest &r : atSite)
            expected << m_server->url(QString::fromUtf8(r.target));
        QStringList proxied;
        for (const SeenRequest &r : proxy.requests())
            proxied << QString::fromUtf8(r.target);
        QCOMPARE(proxied, through ? expected : QStringList());
    }
};

QTEST_GUILESS_MAIN(TestPoliteCrawl)
#include "tst_politecrawl.moc"
