// What changed between two crawls of a Site: a small site crawled, its earlier crawl
// moved to another date, the site changed on purpose in one page for each kind of
// change and crawled again; the changes written out by hand, under the standard rules
// (https) and the classic ones (http).

#include "crawl/compareexport.h"
#include "crawl/sitecrawler.h"

#include "common/curlhttpclient.h"
#include "common/runcontext.h"
#include "common/settings.h"
#include "store/compare.h"
#include "store/database.h"
#include "store/store.h"
#include "auditpages.h"
#include "support/fakeserver.h"
#include "support/testdatabase.h"

#include <QTest>

using namespace quorin;
using namespace Qt::StringLiterals;
using namespace quorin::test;

namespace {

// The date the first crawl is moved to.
const QString kEarlier = u"01.12.2026"_s;

// Links without text, so that they add no words to a Plain page.
QString Links(const QStringList &paths)
{
    QString html;
    // An empty list gives an empty string, so the page it goes into stays as it was.
    for (const QString &path : paths)
        html += u"<a href=\""_s + path + u"\"></a>"_s;
    return html;
}

// A page with `from` replaced by `to`.
QString Changed(const QString &page, const QString &from, const QString &to)
{
    // QString::replace works in place and on every occurrence, hence the copy. A `from` that is
    // not in the page gives it back unchanged, so the pieces passed here must match the markup of
    // Plain letter for letter.
    return QString(page).replace(from, to);
}

} // namespace

// Each test brings up its own store and server with start(), serves one state of a site, crawls it
// and compares two dates. The order matters: start() sets the root address and the site id that
// the other helpers use, a site must be served before crawl(), and moveToEarlierDate() must run
// between two crawls, while the store holds only the first. changes() reads what the latest
// CompareCrawls left in the store, so it has to follow that call.
class TestCompareCrawl : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestCa> m_ca;
    // Made anew by start() and dropped by cleanup(), so no test sees the crawls of another.
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<FakeServer> m_site;
    QString m_root; // "http[s]://127.0.0.1:PORT"
    qint64 m_siteId = 0;
    // Shared by all comparisons and set once in initTestCase().
    AuditThresholds m_thresholds;

    void start(bool https)
    {
        m_db = std::make_unique<TestDatabase>(u"compare"_s);
        // The https server takes its certificate from m_ca, so initTestCase() must have run
        // before.
        m_site = https ? std::make_unique<FakeServer>(m_ca->serverIdentity()) : std::make_unique<FakeServer>();
        m_root = m_site->url(QString());
        // The root is kept without its last slash, so that paths can be put after it; the site is
        // registered with the slash, the same address that crawl() starts from.
        m_siteId = m_db->store->addSite(m_root + u"/"_s);
    }

    void crawl()
    {
        ServiceSettings settings;
        // With sitemaps off, pages are found through links alone. That is what lets a test add or
        // remove a page by changing a link.
        settings.readSitemaps = false;
        settings.yandexHost = m_site->host();
        CurlHttpClient http(10);
        // Without the test authority's certificate the client would refuse the https server. The
        // authority exists in the http tests too, where it makes no difference.
        if (m_ca)
            http.setCaFile(m_ca->caFile());
        RunContext ctx;
        CrawlSite(*m_db->store, http, ctx, m_root + u"/"_s, settings, {});
    }

    // Today's crawl becomes that of kEarlier, as if it had been made then.
    void moveToEarlierDate()
    {
        // The crawl is spread over all these tables, and a comparison picks its two sides by date.
        // Rows left at today's date would mix with those of the second crawl. Table names cannot
        // be bound as SQL parameters, so they are put into the text, while the date and the site
        // id are bound.
        for (const QString &table :
             {u"pages"_s, u"answers"_s, u"facts"_s, u"graph"_s, u"sitemap_urls"_s, u"sitemap_files"_s})
            m_db->store->exec(u"UPDATE %1 SET dates = ? WHERE web = ?"_s.arg(table),
                              {DateTextToIso(kEarlier), m_siteId});
    }

    // The changes of the last comparison, one line each, the addresses relative to the
    // site; a fingerprint of a page's text shows as "hash".
    QStringList changes()
    {
        QStringList lines;
        // The empty list of kinds asks for all of them.
        ForEachChange(*m_db->store, {}, [&](const SiteChange &c) {
            // A fingerprint cannot be written out by hand, so only its presence is shown. An empty
            // side stays empty, which keeps a missing text apart from a changed one.
            const bool hash = c.change == u"content"_s;
            const QString before = hash && !c.before.isEmpty() ? u"hash"_s : c.before;
            const QString after = hash && !c.after.isEmpty() ? u"hash"_s : c.after;
            QString line = c.change + u' ' + c.url + u" [" + before + u"] [" + after + u']';
            // The root holds the server's port, so it is cut down to "P" to make the expected
            // lines fixed text. This reaches the values as well: a redirect target shows as
            // P/target1.html.
            lines << line.replace(m_root, u"P"_s);
        });
        return lines;
    }

    // Kinds without changes are left out here, to keep the expected lists short; the order of the
    // others is kept.
    QStringList counted(const QList<ChangeCount> &counts)
    {
        QStringList lines;
        for (const ChangeCount &count : counts)
            if (count.count > 0)
                lines << count.kind + u'=' + QString::number(count.count);
        return lines;
    }

    // The same paths are answered before and after, and a second call replaces the answers of the
    // first. A page therefore comes or goes only by being linked or not: /gone.html still answers
    // 200 after the change, but nothing leads to it any more.
    void serveStandardSite(bool changed)
    {
        const QByteArray p = m_root.toUtf8();
        // Sixteen links, fifteen once /deep.html is taken out, which gives the line "links P/ [16
        // / 0] [15 / 0]". Both redirect targets are linked from here, so moving the redirect
        // neither adds nor removes a page.
        QStringList fromRoot{u"/status.html"_s,  u"/redir"_s,        u"/target1.html"_s, u"/target2.html"_s,
                             u"/title.html"_s,   u"/desc.html"_s,    u"/h1.html"_s,      u"/canon.html"_s,
                             u"/noindex.html"_s, u"/mid.html"_s,     u"/deep.html"_s,    u"/popular.html"_s,
                             u"/words.html"_s,   u"/content.html"_s, u"/links.html"_s,   u"/fixme.html"_s};
        // The page also loses one of its two incoming links here, from the root and from
        // /mid.html, yet the expected list has no inlinks line for it.
        if (changed)
            fromRoot.removeAll(u"/deep.html"_s); // depth: now only through /mid.html
        m_site->setResponse("/", HtmlPage(Plain(u"главная"_s, Links(fromRoot))));
        // The 404 shows up three times: as the changed status, as client-error on the page itself
        // and as broken-link on the root, which links to it.
        m_site->setResponse("/status.html", changed ? Status(404) : HtmlPage(Plain(u"статус"_s)));
        m_site->setResponse("/redir", Redirect(p + (changed ? "/target2.html" : "/target1.html")));
        m_site->setResponse("/target1.html", HtmlPage(Plain(u"цель1"_s)));
        m_site->setResponse("/target2.html", HtmlPage(Plain(u"цель2"_s)));
        const QString title = Plain(u"заголовок"_s);
        m_site->setResponse("/title.html",
                            HtmlPage(changed ? Changed(title, u"Страница заголовок"_s, u"Новый заголовок"_s) : title));
        const QString desc = Plain(u"описание"_s);
        m_site->setResponse("/desc.html",
                            HtmlPage(changed ? Changed(desc, u"О описание"_s, u"Другое описание"_s) : desc));
        // The heading is part of the page's text, so this page gives a content line besides the h1
        // one.
        const QString h1 = Plain(u"первый"_s);
        m_site->setResponse("/h1.html", HtmlPage(changed ? Changed(h1, u"<h1>Про первый"_s, u"<h1>Про новый"_s) : h1));
        // The canonical link is written relative to the site, but the comparison reports it as a
        // full address.
        const QString canon = Plain(u"канон"_s);
        m_site->setResponse("/canon.html", HtmlPage(changed ? Changed(canon, u"</head>"_s,
                                                                      u"<link rel=\"canonical\" href=\"/canon.html\">"
                                                                      "</head>"_s)
                                                            : canon));
        // One tag gives two lines: indexable going from 1 to 0, and the new issue noindex.
        const QString noindex = Plain(u"индекс"_s);
        m_site->setResponse(
            "/noindex.html",
            HtmlPage(changed ? Changed(noindex, u"</head>"_s, u"<meta name=\"robots\" content=\"noindex\"></head>"_s)
                             : noindex));
        // Links to /deep.html in both states, so that page stays reachable at depth 2 after the
        // root has dropped it.
        m_site->setResponse("/mid.html", HtmlPage(Plain(u"середина"_s, Links({u"/deep.html"_s}))));
        m_site->setResponse("/deep.html", HtmlPage(Plain(u"глубина"_s)));
        m_site->setResponse("/popular.html", HtmlPage(Plain(u"популярная"_s)));
        // Six more words take the count from 5 to 11 and change the fingerprint of the text as
        // well.
        m_site->setResponse(
            "/words.html",
            HtmlPage(Plain(u"слова"_s, changed ? u"<p>раз два три четыре пять шесть</p>"_s : QString())));
        // One word is swapped for another, so the count of words stays the same and only the
        // content line appears.
        const QString content = Plain(u"текст"_s);
        m_site->setResponse("/content.html",
                            HtmlPage(changed ? Changed(content, u"ещё два слова"_s, u"ещё три слова"_s) : content));
        // Dropping /gone.html and adding two links changes the count from 1 to 2, removes one page
        // and adds another.
        m_site->setResponse("/links.html",
                            HtmlPage(Plain(u"ссылки"_s, Links(changed ? QStringList{u"/new.html"_s, u"/popular.html"_s}
                                                                      : QStringList{u"/gone.html"_s}))));
        m_site->setResponse("/gone.html", HtmlPage(Plain(u"пропавшая"_s)));
        // Reached only in the changed site. Its link and the one from /links.html join that of the
        // root, so /popular.html goes from 1 incoming link to 3.
        m_site->setResponse("/new.html", HtmlPage(Plain(u"новая"_s, Links({u"/popular.html"_s}))));
        // This page goes the other way: the description is missing in the first crawl and present
        // in the second, which gives a fixed issue and a description line with an empty left side.
        const QString fixme = Plain(u"исправить"_s);
        m_site->setResponse("/fixme.html", HtmlPage(changed ? fixme
                                                            : Changed(fixme,
                                                                      u"<meta name=\"description\" "
                                                                      "content=\"О исправить\">"_s,
                                                                      QString())));
    }

    void serveClassicSite(bool changed)
    {
        // The root holds two internal links in both states, so it gives no links line of its own,
        // only one page added and one removed.
        m_site->setResponse("/", HtmlPage(changed ? u"<a href=\"a.html\">a</a> <a href=\"new.html\">n</a>"_s
                                                  : u"<a href=\"a.html\">a</a> <a href=\"gone.html\">g</a>"_s));
        m_site->setResponse("/a.html",
                            HtmlPage(changed ? u"<a href=\"http://other.example/\">out</a>"_s : u"<p>a</p>"_s));
        m_site->setResponse("/gone.html", HtmlPage(u"<p>gone</p>"_s));
        m_site->setResponse("/new.html", HtmlPage(u"<p>new</p>"_s));
    }

private slots:
    void initTestCase()
    {
        m_ca = std::make_unique<TestCa>();
        // The pages are very short, some of only 5 words, so the limit is lowered to keep their
        // length from counting as an issue.
        m_thresholds.lowWords = 1;
    }

    // Qt Test calls this after every test function and every data row, failed ones included.
    void cleanup()
    {
        m_site.reset();
        m_db.reset();
    }

    // Every kind of change under the standard rules, each from the page built to show it,
    // with what it brings along (a heading or a count of words is part of the text).
    void standardRules()
    {
        start(true);
        serveStandardSite(false);
        crawl();
        // Without this step both crawls would carry the same date and there would be no pair to
        // compare.
        moveToEarlierDate();
        serveStandardSite(true);
        crawl();
        const QString today = m_db->store->today();
        QCOMPARE(CompareDates(*m_db->store, m_siteId, CompareRules::Standard), QStringList({today, kEarlier}));

        // The date passed first is the "before" side, the second the "after" side.
        const QList<ChangeCount> counts = CompareCrawls(*m_db->store, m_siteId, kEarlier, today, CompareRules::Standard,
                                                        m_thresholds);
        QCOMPARE(changes(), QStringList({
                                u"added P/new.html [] [200]"_s,
                                u"removed P/gone.html [200] []"_s,
                                u"status P/status.html [200] [404]"_s,
                                u"redirect P/redir [P/target1.html] [P/target2.html]"_s,
                                u"title P/title.html [Страница заголовок] [Новый заголовок]"_s,
                                u"description P/desc.html [О описание] [Другое описание]"_s,
                                u"description P/fixme.html [] [О исправить]"_s,
                                u"h1 P/h1.html [Про первый] [Про новый]"_s,
                                u"canonical P/canon.html [] [P/canon.html]"_s,
                                u"indexable P/noindex.html [1] [0]"_s,
                                u"depth P/deep.html [1] [2]"_s,
                                u"inlinks P/popular.html [1] [3]"_s,
                                u"words P/words.html [5] [11]"_s,
                                u"content P/content.html [hash] [hash]"_s,
                                u"content P/h1.html [hash] [hash]"_s,
                                u"content P/words.html [hash] [hash]"_s,
                                u"links P/ [16 / 0] [15 / 0]"_s,
                                u"links P/links.html [1 / 0] [2 / 0]"_s,
                                u"issue-new P/ [] [broken-link]"_s,
                                u"issue-new P/noindex.html [] [noindex]"_s,
                                u"issue-new P/status.html [] [client-error]"_s,
                                u"issue-fixed P/fixme.html [description-missing] []"_s,
                            }));
        // The counts add up to 22, the number of lines above.
        QCOMPARE(counted(counts), QStringList({u"added=1"_s, u"removed=1"_s, u"status=1"_s, u"redirect=1"_s,
                                               u"title=1"_s, u"description=2"_s, u"h1=1"_s, u"canonical=1"_s,
                                               u"indexable=1"_s, u"depth=1"_s, u"inlinks=1"_s, u"words=1"_s,
                                               u"content=3"_s, u"links=2"_s, u"issue-new=3"_s, u"issue-fixed=1"_s}));
        // Every kind has its entry in the result, whether or not counted() shows it.
        QCOMPARE(counts.size(), ChangeKinds().size());

        // Only the kinds asked for, in their order.
        QStringList picked;
        // The kinds are asked for in the wrong order on purpose: "removed" must still come first.
        ForEachChange(*m_db->store, {u"issue-fixed"_s, u"removed"_s},
                      [&](const SiteChange &c) { picked << c.change + u' ' + c.url; });
        QCOMPARE(picked, QStringList({u"removed "_s + m_root + u"/gone.html"_s,
                                      u"issue-fixed "_s + m_root + u"/fixme.html"_s}));

        // The older crawl against the newer: every change turned round.
        CompareCrawls(*m_db->store, m_siteId, today, kEarlier, CompareRules::Standard, m_thresholds);
        // The swapped comparison has taken the place of the earlier one in the store.
        const QStringList back = changes();
        QVERIFY(back.contains(u"added P/gone.html [] [200]"_s));
        QVERIFY(back.contains(u"issue-fixed P/status.html [client-error] []"_s));
        QVERIFY(back.contains(u"inlinks P/popular.html [3] [1]"_s));
    }

    // A crawl compared with itself changes nothing, under either rules.
    void sameDateNoChange_data()
    {
        QTest::addColumn<bool>("https");
        QTest::newRow("standard") << true;
        QTest::newRow("classic") << false;
    }
    void sameDateNoChange()
    {
        QFETCH(bool, https);
        start(https);
        if (https)
            serveStandardSite(true);
        else
            serveClassicSite(true);
        crawl();
        const QString today = m_db->store->today();
        const CompareRules rules = https ? CompareRules::Standard : CompareRules::Classic;
        // An empty store would show no changes either, so first make sure the crawl has stored its
        // pages.
        QVERIFY(!m_db->store->collectionDates(Collection::Pages, m_siteId).isEmpty());
        const QList<ChangeCount> counts = CompareCrawls(*m_db->store, m_siteId, today, today, rules, m_thresholds);
        QCOMPARE(counted(counts), QStringList());
        QCOMPARE(changes(), QStringList());
    }

    // The classic rules compare the pages rows: addresses and their link counts.
    void classicRules()
    {
        start(false);
        serveClassicSite(false);
        crawl();
        moveToEarlierDate();
        serveClassicSite(true);
        crawl();
        const QString today = m_db->store->today();
        QCOMPARE(CompareDates(*m_db->store, m_siteId, CompareRules::Classic), QStringList({today, kEarlier}));
        const QList<ChangeCount> counts = CompareCrawls(*m_db->store, m_siteId, kEarlier, today, CompareRules::Classic,
                                                        m_thresholds);
        // The classic rules count one external link more than the page holds.
        QCOMPARE(changes(), QStringList({
                                u"added P/new.html [] [0 / 1]"_s,
                                u"removed P/gone.html [0 / 1] []"_s,
                                u"links P/a.html [0 / 1] [0 / 2]"_s,
                            }));
        QCOMPARE(counted(counts), QStringList({u"added=1"_s, u"removed=1"_s, u"links=1"_s}));

        // The CSV file's lines and the HTML page of the same comparison.
        QCOMPARE(ChangesCsvLines(*m_db->store), QStringList({
                                                    u"change,url,before,after"_s,
                                                    u"added,"_s + m_root + u"/new.html,,0 / 1"_s,
                                                    u"removed,"_s + m_root + u"/gone.html,0 / 1,"_s,
                                                    u"links,"_s + m_root + u"/a.html,0 / 1,0 / 2"_s,
                                                }));
        // The address carries a tag, to see below that it is escaped on the page.
        const QString html = ComparisonHtml({m_root + u"/<b>"_s, kEarlier, today, counts}, *m_db->store);
        QVERIFY(html.contains(u"<td>Новый адрес</td><td>added</td><td class=\"count\">1</td>"_s));
        QVERIFY(html.contains(u"<h3>Изменилось число ссылок <span class=\"count\">1</span></h3>"_s));
        QVERIFY(html.contains(u"/&lt;b&gt;"_s));
        QVERIFY(!html.contains(u"/<b>"_s));
    }
};

QTEST_GUILESS_MAIN(TestCompareCrawl)
#include "tst_comparecrawl.moc"
