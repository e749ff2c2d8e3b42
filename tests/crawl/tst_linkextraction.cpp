#include "crawl/crawlqueue.h"
#include "crawl/linkextraction.h"

#include "common/runcontext.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <deque>

using namespace quorin;

namespace {

const QString kRoot = u"http://site.ru/"_qs;

QStringList Prefixed(const QStringList &paths)
{
    QStringList out;
    for (const QString &p : paths)
        out << kRoot + p;
    return out;
}

} // namespace

class TestLinkExtraction : public QObject
{
    Q_OBJECT

private slots:
    void queueKeepsOrderAndRefusesDuplicates()
    {
        CrawlQueue q;
        QVERIFY(q.append(u"http://a.ru/1"_qs));
        QVERIFY(q.append(u"http://a.ru/2"_qs));
        QVERIFY(!q.append(u"http://a.ru/1"_qs));
        QVERIFY(q.append(u"http://a.ru/1 "_qs));
        QVERIFY(q.append(u"http://A.ru/1"_qs)); // letter case counts
        const QString nul = u"http://a.ru/1"_qs + QChar(0);
        QVERIFY(q.append(nul)); // so do NUL characters at the end
        QVERIFY(q.append(nul + QChar(0)));
        QVERIFY(!q.append(nul));
        QCOMPARE(q.toList(), QStringList({u"http://a.ru/1"_qs, u"http://a.ru/2"_qs, u"http://a.ru/1 "_qs,
                                          u"http://A.ru/1"_qs, nul, nul + QChar(0)}));
        q.popFront();
        QVERIFY(!q.contains(u"http://a.ru/1"_qs));
        QCOMPARE(q.front(), u"http://a.ru/2"_qs);
        QVERIFY(q.append(u"http://a.ru/1"_qs)); // gone from the queue, so it may come back
        QCOMPARE(q.at(q.size() - 1), u"http://a.ru/1"_qs);
        q.clear();
        QVERIFY(q.isEmpty());
        QVERIFY(!q.contains(u"http://a.ru/2"_qs));
    }

    // A breadth-first walk whose queue grows far past what it holds in memory, drains
    // and grows again: every entry comes back in order, at its depth, with the page it
    // was found on, also where the entries of one page run across the spilled part.
    void queueKeepsFoundOnPagesThroughItsFile()
    {
        struct Expected {
            QString address;
            QString foundOn;
            int depth;
        };
        CrawlQueue q;
        std::deque<Expected> model;
        QRandomGenerator rng(11);
        int next = 0;
        const auto fresh = [&] { return u"http://a.ru/p%1"_qs.arg(next++); };
        q.append(u"http://a.ru/"_qs);
        model.push_back({u"http://a.ru/"_qs, QString(), 0});
        int checkedLists = 0;
        size_t longest = 0;
        int drained = 0;
        for (int step = 0; step < 50000; ++step) {
            const Expected &head = model.front();
            QCOMPARE(q.size(), qsizetype(model.size()));
            QCOMPARE(q.front(), head.address);
            QCOMPARE(q.frontFoundOn(), head.foundOn);
            QCOMPARE(q.frontDepth(), head.depth);
            // Pages with no, one or many links, then a stretch with hardly any, so that
            // the queue grows to a few times what it holds in memory and drains again.
            const int links = step % 20000 < 10000 ? int(rng.bounded(5)) : int(rng.bounded(10) == 0);
            for (int k = 0; k < links; ++k) {
                const QString address = fresh();
                QVERIFY(q.append(address));
                model.push_back({address, head.address, head.depth + 1});
            }
            if (model.size() > size_t(CrawlQueue::kInMemory) + 100 && checkedLists < 3) {
                ++checkedLists;
                QStringList addresses;
                for (const Expected &e : model)
                    addresses << e.address;
                QCOMPARE(q.toList(), addresses);
                QCOMPARE(q.at(q.size() - 1), addresses.back());
            }
            longest = qMax(longest, model.size());
            q.popFront();
            model.pop_front();
            if (model.empty()) {
                ++drained;
                q.append(fresh());
                model.push_back({u"http://a.ru/p%1"_qs.arg(next - 1), QString(), 0});
            }
        }
        QCOMPARE(checkedLists, 3);
        QVERIFY(longest > size_t(2 * CrawlQueue::kInMemory));
        QVERIFY(drained > 0);

        // A queue taken up again keeps the found-on pages it is given, past memory too.
        CrawlQueue restored;
        for (int i = 0; i < CrawlQueue::kInMemory + 10; ++i)
            QVERIFY(restored.restore(u"http://a.ru/r%1"_qs.arg(i), 1, u"http://a.ru/f%1"_qs.arg(i / 3)));
        for (int i = 0; i < CrawlQueue::kInMemory + 10; ++i) {
            QCOMPARE(restored.frontFoundOn(), u"http://a.ru/f%1"_qs.arg(i / 3));
            restored.popFront();
        }
        QVERIFY(restored.isEmpty());
    }

    void textSetMatchesAReferenceSet()
    {
        // Addresses with long common beginnings, inserted, looked up and erased at
        // random, many times over the table's growth and clean-ups.
        QRandomGenerator rng(7);
        QStringList pool;
        for (int i = 0; i < 3000; ++i)
            pool << u"http://site.ru/section/page%1.html"_qs.arg(i) << u"http://site.ru/Страница-%1"_qs.arg(i);
        pool << QString() << u"x"_qs;
        TextSet set;
        QSet<QString> reference;
        for (int step = 0; step < 200000; ++step) {
            const QString &text = pool[rng.bounded(int(pool.size()))];
            switch (rng.bounded(3)) {
            case 0:
                QCOMPARE(set.insert(text), !reference.contains(text));
                reference.insert(text);
                break;
            case 1:
                set.erase(text);
                reference.remove(text);
                break;
            default:
                QCOMPARE(set.contains(text), reference.contains(text));
            }
            QCOMPARE(set.size(), size_t(reference.size()));
        }
        for (const QString &text : pool)
            QCOMPARE(set.contains(text), reference.contains(text));
        set.clear();
        QVERIFY(!set.contains(pool.first()));
        QVERIFY(set.insert(pool.first()));
    }

    void normalise_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("capital forms lowered") << u"<A HREF=\"HTTP://X\">y</A>"_qs << u"<a href=\"http://X\">y</a>"_qs;
        QTest::newRow("mixed case stays") << u"<A Href=\"Http://x\">"_qs << u"<a Href=\"Http://x\">"_qs;
        QTest::newRow("backslash scheme") << u"HTTP:\\\\x"_qs << u"http://x"_qs;
        QTest::newRow("a/ becomes a closing tag") << u"<A/>"_qs << u"</a>"_qs;
        QTest::newRow("single quotes") << u"href='x'"_qs << u"href=\"x\""_qs;
        QTest::newRow("NOINDEX") << u"<NOINDEX></NOINDEX>"_qs << u"<noindex></noindex>"_qs;
        QTest::newRow("any A> ending") << u"<DATA>"_qs << u"<DATa>"_qs;
    }
    void normalise()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(NormaliseMarkup(text), expected);
    }

    void noindex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("block removed, text after stays") << u"a<noindex>b</noindex>c"_qs << u"ac"_qs;
        QTest::newRow("first end after the tag") << u"a<noindex>b</noindex>c</noindex>d"_qs << u"ac</noindex>d"_qs;
        QTest::newRow("no end: tag only") << u"a<noindex>b"_qs << u"ab"_qs;
        QTest::newRow("end before the tag does not count") << u"</noindex>a<noindex>b"_qs << u"</noindex>ab"_qs;
        QTest::newRow("two blocks") << u"1<noindex>x</noindex>2<noindex>y</noindex>3"_qs << u"123"_qs;
        QTest::newRow("nested: first end closes") << u"<noindex>a<noindex>b</noindex>c</noindex>d"_qs
                                                  << u"c</noindex>d"_qs;
        QTest::newRow("block removal takes the would-be joined tag") << u"<noi<noindex>ndex>x</noindex>y"_qs << u"<noiy"_qs;
        QTest::newRow("joined tag without end") << u"<noi<noindex>ndex>x"_qs << u"x"_qs;
        QTest::newRow("block removal joins a new tag") << u"<no<noindex>z</noindex>index>q</noindex>r"_qs << u"r"_qs;
    }
    void noindex()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(RemoveNoindexBlocks(text), expected);
    }

    // One page of the site http://site.ru/: the queue before and after, the addresses
    // that count as stored, the exclusion fragments, and the two counts.
    void extract_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("queueBefore");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("exclusions");
        QTest::addColumn<int>("internal");
        QTest::addColumn<int>("external");
        QTest::addColumn<QStringList>("queueAfter");

        const QStringList first{kRoot};
        const QStringList none;

        QTest::newRow("no closing tag: nothing followed")
            << u"<p><img src=\"http://x.ru/a.png\"><a href=\"a.html\">a</p> \"http://y\""_qs << first << none << none
            << 0 << 3 << first;
        QTest::newRow("plain relative links, root-relative all")
            << u"<a href=\"a.html\">A</a> <a href=\"/dir/b.html\">B</a> <a href=\"x/../c.html\">C</a>"_qs
            << first << none << none << 3 << 1 << (first + Prefixed({u"a.html"_qs, u"dir/b.html"_qs, u"x/c.html"_qs}));
        QTest::newRow("upper-case markup")
            << u"<A HREF=\"a.html\">A</A><A HREF=\"HTTP://other.ru/\">O</A>"_qs << first << none << none << 1 << 2
            << (first + Prefixed({u"a.html"_qs}));
        QTest::newRow("mixed-case href not recognised")
            << u"<a Href=\"a.html\">A</a>"_qs << first << none << none << 0 << 1 << first;
        QTest::newRow("single quotes")
            << u"<a href='q.html'>Q</a>"_qs << first << none << none << 1 << 1 << (first + Prefixed({u"q.html"_qs}));
        QTest::newRow("link / on the first page is the page itself")
            << u"<a href=\"/\">home</a>"_qs << first << none << none << 0 << 1 << first;
        QTest::newRow("link / on a later page: counted, not queued")
            << u"<a href=\"/\">home</a>"_qs << Prefixed({u"a.html"_qs}) << first << none << 1 << 1
            << Prefixed({u"a.html"_qs});
        QTest::newRow("# skipped, #name and name# followed")
            << u"<a href=\"#\">1</a><a href=\"#top\">2</a><a href=\"p#\">3</a>"_qs << first << none << none << 2 << 1
            << (first + Prefixed({u"#top"_qs, u"p#"_qs}));
        QTest::newRow("suffix letter case counts")
            << u"<a href=\"../img/pic.png\">1</a><a href=\"../img/pic.PNG\">2</a><a href=\"f.Jpg\">3</a>"
               u"<a href=\"f.JPG\">4</a><a href=\"s.tar.gz\">5</a>"_qs
            << first << none << none << 2 << 1 << (first + Prefixed({u"img/pic.PNG"_qs, u"f.Jpg"_qs}));
        QTest::newRow("other schemes and // are relative paths")
            << u"<a href=\"https://x.ru/a\">1</a><a href=\"//cdn.ru/x\">2</a><a href=\"javascript:go()\">3</a>"_qs
            << first << none << none << 3 << 1
            << (first + QStringList({kRoot + u"https://x.ru/a"_qs, kRoot + u"/cdn.ru/x"_qs, kRoot + u"javascript:go()"_qs}));
        QTest::newRow("mailto in any case and ?url= skipped")
            << u"<a href=\"MailTo:me@site.ru\">1</a><a href=\"go.php?url=x\">2</a><a href=\"mail.html\">3</a>"_qs
            << first << none << none << 1 << 1 << (first + Prefixed({u"mail.html"_qs}));
        QTest::newRow("exclusion fragment, letter case included, empty line inert")
            << u"<a href=\"print-1.html\">1</a><a href=\"PRINT-2.html\">2</a><a href=\"c.html\">3</a>"_qs << first
            << none << QStringList({QString(), u"print"_qs}) << 2 << 1
            << (first + Prefixed({u"PRINT-2.html"_qs, u"c.html"_qs}));
        QTest::newRow("fragment with the site's own host never matches")
            << u"<a href=\"c.html\">c</a>"_qs << first << none << QStringList({u"site.ru/c"_qs}) << 1 << 1
            << (first + Prefixed({u"c.html"_qs}));
        QTest::newRow("same target, different markup: second finds it queued")
            << u"<a href=\"t.html\">1</a><a class=\"x\" href=\"t.html\">2</a>"_qs << first << none << none << 1 << 1
            << (first + Prefixed({u"t.html"_qs}));
        QTest::newRow("stored target: every different anchor counts, identical one once")
            << u"<a href=\"s.html\">1</a><a href=\"s.html\">2</a><a href=\"s.html\">1</a>"_qs << first
            << Prefixed({u"s.html"_qs}) << none << 2 << 1 << first;
        QTest::newRow("absolute image inside the anchor")
            << u"<a href=\"i.html\"><img src=\"http://cdn.ru/i.png\"></a>"_qs << first << none << none << 0 << 2 << first;
        QTest::newRow("noindex block dropped, its link uncounted")
            << u"<noindex><a href=\"n.html\">n \"http://x</a></noindex><a href=\"m.html\">m</a>"_qs << first << none
            << none << 1 << 1 << (first + Prefixed({u"m.html"_qs}));
        QTest::newRow("noindex without end removes only the tag")
            << u"<noindex><a href=\"n.html\">n</a>"_qs << first << none << none << 1 << 1
            << (first + Prefixed({u"n.html"_qs}));
        QTest::newRow("stray closing tag before the first anchor ends the page")
            << u"x</a><a href=\"a.html\">a</a>"_qs << first << none << none << 0 << 1 << first;
        QTest::newRow("no <a at all: span from the start of the text")
            << u"<b href=\"q.html\">x</a>"_qs << first << none << none << 1 << 1 << (first + Prefixed({u"q.html"_qs}));
        QTest::newRow("nested anchors: span from the outer one, its first href")
            << u"<a href=\"o.html\"><a href=\"i.html\">x</a> y</a>"_qs << first << none << none << 1 << 1
            << (first + Prefixed({u"o.html"_qs}));
        QTest::newRow("any tag starting <a opens a span")
            << u"<area href=\"x.html\"><a href=\"b.html\">b</a>"_qs << first << none << none << 1 << 1
            << (first + Prefixed({u"x.html"_qs}));
        QTest::newRow("spaces removed from the link, not around =")
            << u"<a href=\"my page.html\">1</a><a href = \"sp.html\">2</a>"_qs << first << none << none << 1 << 1
            << (first + Prefixed({u"mypage.html"_qs}));
        QTest::newRow("tabs stay in the link")
            << u"<a href=\"t\tab.html\">1</a>"_qs << first << none << none << 1 << 1 << (first + Prefixed({u"t\tab.html"_qs}));
        QTest::newRow("unclosed quote: empty link is the root")
            << u"<a href=\"abc>x</a>"_qs << Prefixed({u"a.html"_qs}) << none << none << 1 << 1
            << Prefixed({u"a.html"_qs, QString()});
        QTest::newRow("clean-up order: one / each end, ../ and &amp;")
            << u"<a href=\"//p.php?a=1&amp;b=2//\">1</a><a href=\"..././x\">2</a>"_qs << first << none << none << 2 << 1
            << (first + Prefixed({u"/p.php?a=1&b=2/"_qs, u"../x"_qs}));
        QTest::newRow("backslash scheme is absolute")
            << u"<a href=\"HTTP:\\\\site.ru\\x\">1</a>"_qs << first << none << none << 0 << 2 << first;
        QTest::newRow("<a/> closes an anchor")
            << u"<a href=\"c.html\">c<a/>"_qs << first << none << none << 1 << 1 << (first + Prefixed({u"c.html"_qs}));
        QTest::newRow("external count: joined occurrences count too")
            << u"\"http:/\"http:///"_qs << first << none << none << 0 << 3 << first;
        QTest::newRow("queue test is exact, lookup decides")
            << u"<a href=\"A.html\">1</a>"_qs << Prefixed({u"a.html"_qs}) << none << none << 1 << 1
            << Prefixed({u"a.html"_qs, u"A.html"_qs});
    }
    void extract()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, queueBefore);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, exclusions);
        QFETCH(int, internal);
        QFETCH(int, external);
        QFETCH(QStringList, queueAfter);

        const QSet<QString> storedSet(stored.begin(), stored.end());
        const StoredPageLookup lookup = [&](const QString &c) { return storedSet.contains(c); };

        CrawlQueue queue;
        for (const QString &q : queueBefore)
            queue.append(q);
        const LinkCounts fast = ExtractLinks(page, kRoot, queue, lookup, exclusions, nullptr);
        QCOMPARE(fast.internal, internal);
        QCOMPARE(fast.external, external);
        QCOMPARE(queue.toList(), queueAfter);

        QStringList literalQueue = queueBefore;
        const LinkCounts literal = ExtractLinksLiteral(page, kRoot, literalQueue, lookup, exclusions, nullptr);
        QCOMPARE(literal.internal, internal);
        QCOMPARE(literal.external, external);
        QCOMPARE(literalQueue, queueAfter);
    }

    void stopBeforeTheCall()
    {
        RunContext ctx;
        ctx.requestStop();
        CrawlQueue queue;
        queue.append(kRoot);
        const LinkCounts counts = ExtractLinks(u"<a href=\"a.html\">a</a><img src=\"http://x/y.png\">"_qs, kRoot, queue,
                                               {}, {}, &ctx);
        QCOMPARE(counts.internal, 0);
        QCOMPARE(counts.external, 2);
        QCOMPARE(queue.size(), 1);
    }

    void stopBetweenSpans()
    {
        // The lookup of the second link requests the stop: the third span is not examined.
        RunContext ctx;
        int lookups = 0;
        const StoredPageLookup lookup = [&](const QString &) {
            if (++lookups == 2)
                ctx.requestStop();
            return false;
        };
        CrawlQueue queue;
        queue.append(kRoot);
        const LinkCounts counts = ExtractLinks(u"<a href=\"1\">1</a><a href=\"2\">2</a><a href=\"3\">3</a>"_qs, kRoot,
                                               queue, lookup, {}, &ctx);
        QCOMPARE(counts.internal, 2);
        QCOMPARE(queue.toList(), (QStringList{kRoot, kRoot + u"1"_qs, kRoot + u"2"_qs}));
    }

    void spansOfTheWalk_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("spans");
        QTest::addColumn<bool>("walkGivesUp");
        QTest::newRow("copies of a span skipped")
            << u"<a 1>x</a>-<a 2>y</a>-<a 1>x</a>-<a 3>z</a>"_qs
            << QStringList{u"<a 1>x</a>"_qs, u"<a 2>y</a>"_qs, u"<a 3>z</a>"_qs} << false;
        QTest::newRow("deletion joins < and a into a new anchor")
            << u"<a 1>x</a><<a 1>x</a>a 2>y</a><a 3>z</a>"_qs
            << QStringList{u"<a 1>x</a>"_qs, u"<a 2>y</a>"_qs, u"<a 3>z</a>"_qs} << true;
        QTest::newRow("deletion joins a new closing tag")
            << u"<a 1>x</a><a 3>q</<a 1>x</a>a>z</a>"_qs
            << QStringList{u"<a 1>x</a>"_qs, u"<a 3>q</a>"_qs, u"z</a>"_qs} << true;
        QTest::newRow("deletion cuts a later nested span")
            << u"<a 1>x</a><a 2><a 1>x</a>t<a 3>u</a>"_qs
            << QStringList{u"<a 1>x</a>"_qs, u"<a 2>t<a 3>u</a>"_qs} << true;
        QTest::newRow("no <a left: spans from the start of the kept text")
            << u"k<a 1>x</a>m</a>n</a>"_qs << QStringList{u"<a 1>x</a>"_qs, u"km</a>"_qs, u"n</a>"_qs} << false;
        QTest::newRow("stray closing tag ends the walk")
            << u"<a 1>x</a>y</a><a 2>z</a>"_qs << QStringList{u"<a 1>x</a>"_qs} << false;
        // What is left of the last segment joins the text after the last closing tag.
        QTest::newRow("left-over joins the end of the text into a closing tag")
            << u"<<a 1>x</a>a 2>y</a>q</<a 1>x</a>a>"_qs
            << QStringList{u"<a 1>x</a>"_qs, u"<a 2>y</a>"_qs, u"q</a>"_qs} << true;
        QTest::newRow("left-over joins the end of the text into an <a")
            << u"<a 1>x</a>z</a>w<<a 1>x</a>ab"_qs << QStringList{u"<a 1>x</a>"_qs} << true;
        QTest::newRow("left-over ending in < with nothing after it")
            << u"a>y</a><</a>/</a>a</a>x</a></a><x</</a>a>y</a>/a>"_qs
            << QStringList{u"a>y</a>"_qs, u"<</a>"_qs, u"/</a>"_qs, u"a</a>"_qs, u"x</a>"_qs, u"</a>"_qs} << false;
        // Segments that part from a span at the same place wait together only as far
        // as their own endings agree: the two "#dddddd" segments end in different
        // anchors, and only the first is a copy of the fifth span.
        QTest::newRow("segments parting together keep their own endings")
            << u"<a c2>z</a><a</a><a c3>z</a><a<a c1>z</a><a</a><a>#dddddd<a c1>z</a><ad<a c3>z</a>"
               u"<a c1>z</a><a>#dddddd<a c2>z</a><a c1>z</a>"_qs
            << QStringList{u"<a c2>z</a>"_qs, u"<a</a>"_qs,         u"<a c3>z</a>"_qs,
                           u"<a<a c1>z</a>"_qs, u"<a>#dddddd<a c1>z</a>"_qs, u"<ad<a c1>z</a>"_qs}
            << true;
        // A deletion leaves a segment shorter than the ending it waited with: it must
        // not stay where only longer endings are.
        QTest::newRow("left-over shorter than the ending it waited with")
            << u"a></a>></</a>/</a></a>a></</a>"_qs << QStringList{u"a></a>"_qs, u"></</a>"_qs} << false;
    }
    void spansOfTheWalk()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, spans);
        QFETCH(bool, walkGivesUp);
        const AnchorSpans found = FindAnchorSpans(text);
        QStringList got;
        for (QStringView s : found.spans)
            got << s.toString();
        QCOMPARE(got, spans);
        QCOMPARE(found.walkGaveUp, walkGivesUp);
    }
};

QTEST_GUILESS_MAIN(TestLinkExtraction)
#include "tst_linkextraction.moc"
