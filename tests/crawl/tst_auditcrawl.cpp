// The site audit of a crawl under the standard rules: a small https site on 127.0.0.1
// with a page for every fact and every kind of issue, its facts, link graph and
// issues written out by hand, and the same outcome with one and with eight
// connections, and after a stop and a resume.

#include "crawl/sitecrawler.h"

#include "common/curlhttpclient.h"
#include "common/runcontext.h"
#include "common/settings.h"
#include "store/audit.h"
#include "store/crawljournal.h"
#include "store/database.h"
#include "store/store.h"
#include "auditpages.h"
#include "support/fakeserver.h"
#include "support/testdatabase.h"

#include <QSqlQuery>
#include <QTest>

using namespace quorin;
using namespace Qt::StringLiterals;
using namespace quorin::test;

namespace {

// A run that the user stops once `pages` page statuses were shown.
class StopAfterPages : public RunContext
{
public:
    explicit StopAfterPages(int pages) : m_left(pages) {}
    void status(const QString &text) override
    {
        if (text.startsWith(u" Сканирование страницы: "_s) && --m_left == 0)
            requestStop();
    }

private:
    int m_left;
};

// What the audit keeps of a crawl, with the times of the answers left out (the one
// thing that differs between two crawls) and the addresses relative to the site.
struct AuditOutcome {
    QStringList facts;
    QStringList graph;
    QStringList issues;
    QStringList sitemapUrls;
    bool operator==(const AuditOutcome &) const = default;
};

} // namespace

class TestAuditCrawl : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestCa> m_ca;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<FakeServer> m_site;
    QString m_root; // "https://127.0.0.1:PORT"
    qint64 m_siteId = 0;
    AuditThresholds m_thresholds;

    QString local(QString text) const { return text.replace(m_root, u"P"_s); }

    void serveSite()
    {
        const QByteArray p = m_root.toUtf8();
        FakeResponse robots;
        robots.body = "User-agent: *\nDisallow: /blocked/\nSitemap: " + p + "/sitemap.xml\nSitemap: " + p
                      + "/missing-sitemap.xml\n";
        robots.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain")));
        m_site->setResponse("/robots.txt", robots);
        FakeResponse sitemap;
        sitemap.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n"
                       "<url><loc>" + p + "/</loc></url><url><loc>" + p + "/a.html</loc></url>\n"
                       "<url><loc>" + p + "/orphan.html</loc></url><url><loc>" + p + "/noindex.html</loc></url>\n"
                       "<url><loc>https://other.example/elsewhere.html</loc></url></urlset>\n";
        sitemap.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/xml")));
        m_site->setResponse("/sitemap.xml", sitemap);

        m_site->setResponse("/", HtmlPage(
            u"<!DOCTYPE html><html lang=\"ru\"><head><title>Главная страница</title>"
            "<meta name=\"description\" content=\"Описание главной\"></head><body><h1>Главная</h1>"
            "<p>один два три четыре</p>"
            "<a href=\"/a.html\">a</a> <a href=\"/b.html\">b</a> <a href=\"/dup1.html\">d1</a> "
            "<a href=\"/dup2.html\">d2</a> <a href=\"/missing.html\">m</a> <a href=\"/error.html\">e</a> "
            "<a href=\"/broken\">x</a> <a href=\"/r1\">r</a> <a href=\"/loop1\">l</a> <a href=\"/rb\">rb</a> "
            "<a href=\"/noindex.html\">n</a> <a href=\"/hdr.html\">h</a> <a href=\"/canon.html\">c</a> "
            "<a href=\"/canon2.html\">c2</a> <a href=\"/deep1.html\">d</a> <a href=\"/slow.html\">s</a> "
            "<a href=\"/blocked/x.html\">bl</a> <a href=\"/long.html\">lo</a> <a href=\"/few.html\">f</a> "
            "<a href=\"a.html#again\">again</a> <a href=\"https://other.example/\">out</a></body></html>"_s));
        m_site->setResponse("/a.html", HtmlPage(
            u"<html lang=\"ru\"><head><title>Страница A</title></head><body><h1>Первый</h1><h1>Второй</h1>"
            "<img src=\"/i.png\"><img src=\"/j.png\" alt=\"картинка\"><p>слова здесь есть</p>"
            "<a href=\"/\">home</a></body></html>"_s));
        m_site->setResponse("/b.html", HtmlPage(
            u"<html><head><link rel=\"alternate\" hreflang=\"en\" href=\"/en/b.html\">"
            "<script type=\"application/ld+json\">{\"@type\": \"Article\",</script>"
            "<script type=\"application/ld+json\">{\"@context\": \"https://schema.org\", \"@graph\": "
            "[{\"@type\": \"Organization\"}, {\"@type\": [\"WebPage\", \"ItemPage\"]}]}</script></head>"
            "<body><p>без заголовка вовсе</p><a href=\"/a.html\">a</a></body></html>"_s));
        const QString same = u"<html lang=\"ru\"><head><title>Одинаковый</title>"
                             "<meta name=\"description\" content=\"Одно и то же\"></head><body><h1>Копия</h1>"_s;
        m_site->setResponse("/dup1.html", HtmlPage(same + u"<p>текст один и тот же</p></body></html>"_s));
        m_site->setResponse("/dup2.html", HtmlPage(same + u"<p>текст   один\n  и тот    же</p></body></html>"_s));
        m_site->setResponse("/missing.html", Status(404));
        m_site->setResponse("/error.html", Status(500));
        FakeResponse broken;
        broken.raw = "not an answer at all\r\n\r\n";
        m_site->setResponse("/broken", broken);
        m_site->setResponse("/r1", Redirect(p + "/r2"));
        m_site->setResponse("/r2", Redirect(p + "/a.html"));
        m_site->setResponse("/loop1", Redirect(p + "/loop2"));
        m_site->setResponse("/loop2", Redirect(p + "/loop1"));
        m_site->setResponse("/rb", Redirect(p + "/gone.html"));
        m_site->setResponse("/gone.html", Status(404));
        m_site->setResponse("/noindex.html",
                            HtmlPage(Plain(u"закрытая"_s, u"<meta name=\"robots\" content=\"noindex, follow\">"_s)));
        FakeResponse header = HtmlPage(Plain(u"заголовок"_s, u"<meta name=\"ROBOTS\" content=\"index,follow\">"_s));
        header.headers.append(qMakePair(QByteArray("X-Robots-Tag"), QByteArray("noindex")));
        m_site->setResponse("/hdr.html", header);
        m_site->setResponse("/canon.html",
                            HtmlPage(Plain(u"канон"_s, u"<link rel=\"canonical\" href=\"/canon-target.html\">"_s)));
        m_site->setResponse("/canon-target.html", Status(404));
        m_site->setResponse("/canon2.html", HtmlPage(Plain(
            u"чужой"_s, u"<link rel=\"Canonical\" href=\"https://other.example/page\">"_s)));
        m_site->setResponse("/deep1.html", HtmlPage(Plain(u"1"_s, u"<a href=\"deep2.html\">next</a>"_s)));
        m_site->setResponse("/deep2.html", HtmlPage(Plain(u"2"_s, u"<a href=\"deep3.html\">next</a>"_s)));
        m_site->setResponse("/deep3.html", HtmlPage(Plain(u"3"_s)));
        m_site->setResponse("/slow.html", HtmlPage(Plain(u"медленная"_s), 1500));
        m_site->setResponse("/blocked/x.html", HtmlPage(Plain(u"закрытая роботам"_s)));
        m_site->setResponse("/long.html", HtmlPage(
            u"<html><head><title>Очень длинный заголовок страницы сайта</title><meta name=\"description\" "
            "content=\"Очень длинное описание страницы, длиннее сорока знаков\"></head><body><h1>Длинная</h1>"
            "<p>три слова тут</p></body></html>"_s));
        m_site->setResponse("/few.html", HtmlPage(
            u"<html><head><title>Мало</title><meta name=\"description\" content=\"Мало слов\"></head>"
            "<body><h1>Мало</h1><p>слов</p></body></html>"_s));
        m_site->setResponse("/orphan.html", HtmlPage(Plain(u"сирота"_s)));
    }

    QString crawl(RunContext &ctx, int connections, CrawlStart start = CrawlStart::New, int readThreads = 1)
    {
        ServiceSettings settings;
        settings.connections = connections;
        settings.readThreads = readThreads;
        settings.readSitemaps = true;
        CurlHttpClient http(10);
        http.setCaFile(m_ca->caFile());
        return CrawlSite(*m_db->store, http, ctx, m_root + u"/"_s, settings, {}, start);
    }

    AuditOutcome outcome()
    {
        AuditOutcome o;
        const QString date = m_db->store->today();
        for (const FactRow &row : LoadFacts(*m_db->store, m_siteId, date)) {
            o.facts << local(u"%1 %2 [%3] %4 [%5] [%6] %7 [%8] [%9]"_s.arg(row.url).arg(row.status).arg(row.title)
                                 .arg(row.titleCount).arg(row.description).arg(row.h1).arg(row.h1Count)
                                 .arg(row.canonical, row.robots.join(u' '))
                         + u" %1 %2 [%3] [%4] %5 %6 %7 %8 [%9]"_s.arg(row.indexable).arg(row.nofollow)
                               .arg(row.hreflang.join(u' '), row.lang).arg(row.words).arg(row.images)
                               .arg(row.imagesNoAlt).arg(row.depth).arg(row.jsonldTypes.join(u' '))
                         + u" in=%1 hash=%2"_s.arg(row.inlinks).arg(row.hash.isEmpty() ? u"none"_s : u"set"_s));
        }
        QSqlQuery q = m_db->store->exec(u"SELECT source, targets FROM graph WHERE web = ?"_s, {m_siteId});
        while (q.next())
            for (const QString &target : q.value(1).toString().split(u'\n', Qt::SkipEmptyParts))
                o.graph << local(q.value(0).toString() + u" -> "_s + target);
        o.graph.sort();
        for (const AuditIssue &issue : ComputeIssues(*m_db->store, m_siteId, date, m_thresholds)) {
            // A slow answer's detail is its time.
            const QString detail = issue.kind == u"slow" ? u"ms"_s : issue.detail;
            o.issues << local(issue.kind + u' ' + issue.severity + u' ' + issue.url + u" [" + detail + u']');
        }
        QSqlQuery s = m_db->store->exec(u"SELECT url FROM sitemap_urls WHERE web = ? ORDER BY url"_s, {m_siteId});
        while (s.next())
            o.sitemapUrls << local(s.value(0).toString());
        return o;
    }

private slots:
    void initTestCase()
    {
        m_ca = std::make_unique<TestCa>();
        m_thresholds.titleMax = 30;
        m_thresholds.descriptionMax = 40;
        m_thresholds.deepPages = 2;
        m_thresholds.lowWords = 3;
    }

    void init()
    {
        m_db = std::make_unique<TestDatabase>(u"audit"_s);
        m_site = std::make_unique<FakeServer>(m_ca->serverIdentity());
        m_root = m_site->url(QString());
        m_siteId = m_db->store->addSite(m_root + u"/"_s);
        serveSite();
    }
    void cleanup()
    {
        m_site.reset();
        m_db.reset();
    }

    // Every fact of every page, every edge and every issue, as read by hand off the site.
    void factsGraphAndIssues()
    {
        RunContext ctx;
        try {
            QCOMPARE(crawl(ctx, 1), CrawlFinishedMessage());
        } catch (const StoreError &e) {
            QFAIL(qPrintable(e.message()));
        }
        const AuditOutcome got = outcome();

        // url status [title] titles [description] [h1] h1s [canonical] [robots] indexable
        // nofollow [hreflang] [lang] words images no-alt depth [json-ld] inlinks hash
        const QStringList facts = {
            u"P/ 200 [Главная страница] 1 [Описание главной] [Главная] 1 [] [] 1 0 [] [ru] 26 0 0 0 [] in=1 hash=set"_s,
            u"P/a.html 200 [Страница A] 1 [] [Первый] 2 [] [] 1 0 [] [ru] 6 2 1 1 [] in=2 hash=set"_s,
            u"P/b.html 200 [] 0 [] [] 0 [] [] 1 0 [en=P/en/b.html] [] 4 0 0 1 "
            "[invalid Organization WebPage ItemPage] in=1 hash=set"_s,
            u"P/dup1.html 200 [Одинаковый] 1 [Одно и то же] [Копия] 1 [] [] 1 0 [] [ru] 6 0 0 1 [] in=1 hash=set"_s,
            u"P/dup2.html 200 [Одинаковый] 1 [Одно и то же] [Копия] 1 [] [] 1 0 [] [ru] 6 0 0 1 [] in=1 hash=set"_s,
            u"P/noindex.html 200 [Страница закрытая] 1 [О закрытая] [Про закрытая] 1 [] [noindex follow] 0 0 [] [ru] "
            "5 0 0 1 [] in=1 hash=set"_s,
            u"P/hdr.html 200 [Страница заголовок] 1 [О заголовок] [Про заголовок] 1 [] [index follow noindex] 0 0 [] "
            "[ru] 5 0 0 1 [] in=1 hash=set"_s,
            u"P/canon.html 200 [Страница канон] 1 [О канон] [Про канон] 1 [P/canon-target.html] [] 0 0 [] [ru] "
            "5 0 0 1 [] in=1 hash=set"_s,
            u"P/canon2.html 200 [Страница чужой] 1 [О чужой] [Про чужой] 1 [https://other.example/page] [] 0 0 [] "
            "[ru] 5 0 0 1 [] in=1 hash=set"_s,
            u"P/deep1.html 200 [Страница 1] 1 [О 1] [Про 1] 1 [] [] 1 0 [] [ru] 6 0 0 1 [] in=1 hash=set"_s,
            u"P/slow.html 200 [Страница медленная] 1 [О медленная] [Про медленная] 1 [] [] 1 0 [] [ru] "
            "5 0 0 1 [] in=1 hash=set"_s,
            u"P/long.html 200 [Очень длинный заголовок страницы сайта] 1 [Очень длинное описание страницы, длиннее "
            "сорока знаков] [Длинная] 1 [] [] 1 0 [] [] 4 0 0 1 [] in=1 hash=set"_s,
            u"P/few.html 200 [Мало] 1 [Мало слов] [Мало] 1 [] [] 1 0 [] [] 2 0 0 1 [] in=1 hash=set"_s,
            u"P/deep2.html 200 [Страница 2] 1 [О 2] [Про 2] 1 [] [] 1 0 [] [ru] 6 0 0 2 [] in=1 hash=set"_s,
            u"P/deep3.html 200 [Страница 3] 1 [О 3] [Про 3] 1 [] [] 1 0 [] [ru] 5 0 0 3 [] in=1 hash=set"_s,
        };
        QCOMPARE(got.facts, facts);

        QStringList graph;
        for (const char *target : {"/a.html", "/b.html", "/dup1.html", "/dup2.html", "/missing.html", "/error.html",
                                   "/broken", "/r1", "/loop1", "/rb", "/noindex.html", "/hdr.html", "/canon.html",
                                   "/canon2.html", "/deep1.html", "/slow.html", "/blocked/x.html", "/long.html",
                                   "/few.html"})
            graph << u"P/ -> P"_s + QString::fromLatin1(target);
        graph << u"P/a.html -> P/"_s << u"P/b.html -> P/a.html"_s << u"P/deep1.html -> P/deep2.html"_s
              << u"P/deep2.html -> P/deep3.html"_s;
        graph.sort();
        QCOMPARE(got.graph, graph);

        QCOMPARE(got.sitemapUrls, QStringList({u"P/"_s, u"P/a.html"_s, u"P/noindex.html"_s, u"P/orphan.html"_s}));

        // The kinds each page was built to show, one line per kind and address.
        QStringList kinds;
        for (const QString &line : got.issues)
            kinds << line.section(u' ', 0, 0) + u' ' + line.section(u' ', 2, 2);
        const QStringList expectedKinds = {
            u"client-error P/canon-target.html"_s,
            u"client-error P/en/b.html"_s,
            u"client-error P/gone.html"_s,
            u"client-error P/missing-sitemap.xml"_s, // besides sitemap-unreadable: the address is the Site's
            u"client-error P/missing.html"_s,
            u"server-error P/error.html"_s,
            u"failed P/broken"_s,
            u"broken-link P/"_s, // to /missing.html
            u"broken-link P/"_s, // to /error.html
            u"broken-link P/"_s, // to /broken
            u"redirect-loop P/loop1"_s, // each address on the loop
            u"redirect-loop P/loop2"_s,
            u"redirect-broken P/rb"_s,
            u"title-missing P/b.html"_s,
            u"title-duplicate P/dup1.html"_s,
            u"title-duplicate P/dup2.html"_s,
            u"content-duplicate P/dup1.html"_s,
            u"content-duplicate P/dup2.html"_s,
            u"canonical-broken P/canon.html"_s,
            u"redirect-chain P/r1"_s,
            u"description-missing P/a.html"_s,
            u"description-missing P/b.html"_s,
            u"description-duplicate P/dup1.html"_s,
            u"description-duplicate P/dup2.html"_s,
            u"h1-missing P/b.html"_s,
            u"h1-multiple P/a.html"_s,
            u"title-too-long P/long.html"_s,
            u"description-too-long P/long.html"_s,
            u"slow P/slow.html"_s,
            u"image-no-alt P/a.html"_s,
            u"hreflang-broken P/b.html"_s,
            u"sitemap-unreadable P/missing-sitemap.xml"_s,
            u"sitemap-not-indexable P/noindex.html"_s,
            u"jsonld-invalid P/b.html"_s,
            u"noindex P/hdr.html"_s,
            u"noindex P/noindex.html"_s,
            u"canonical-elsewhere P/canon.html"_s,
            u"canonical-elsewhere P/canon2.html"_s,
            u"orphan P/orphan.html"_s,
            u"deep P/deep3.html"_s,
            u"low-words P/few.html"_s,
            u"robots-blocked P/blocked/x.html"_s,
        };
        QCOMPARE(kinds, expectedKinds);
        // A broken link names its target.
        QCOMPARE(got.issues.filter(u"broken-link "_s),
                 QStringList({u"broken-link error P/ [P/broken]"_s, u"broken-link error P/ [P/error.html]"_s,
                              u"broken-link error P/ [P/missing.html]"_s}));
    }

    // The facts, the graph and the issues do not depend on how many requests are under
    // way at once, nor on a stop and a resume in between.
    // `readThreads`: of the crawls with many connections, the stopped one and its
    // resume.
    void sameOutcomeAnyWay_data()
    {
        QTest::addColumn<int>("readThreads");
        QTest::newRow("read on the fetching thread") << 1;
        QTest::newRow("8 reading threads") << 8;
    }
    void sameOutcomeAnyWay()
    {
        QFETCH(int, readThreads);
        RunContext one;
        QCOMPARE(crawl(one, 1), CrawlFinishedMessage());
        const AuditOutcome expected = outcome();
        QVERIFY(!expected.facts.isEmpty());

        RunContext eight;
        QCOMPARE(crawl(eight, 8, CrawlStart::New, readThreads), CrawlFinishedMessage());
        QCOMPARE(outcome(), expected);

        StopAfterPages stop(6);
        QCOMPARE(crawl(stop, 4, CrawlStart::New, readThreads), CrawlFinishedMessage());
        QVERIFY(HasUnfinishedCrawl(*m_db->store, m_root + u"/"_s));
        QVERIFY(outcome().facts.size() < expected.facts.size());
        RunContext rest;
        QCOMPARE(crawl(rest, 4, CrawlStart::Resume, readThreads), CrawlFinishedMessage());
        QCOMPARE(outcome(), expected);
    }
};

QTEST_GUILESS_MAIN(TestAuditCrawl)
#include "tst_auditcrawl.moc"
