// The fast link extraction against the literal one on many generated and mutated
// pages: same counts, same queue entry for entry, same anchor spans.

#include "crawl/crawlqueue.h"
#include "crawl/linkextraction.h"

#include "common/runcontext.h"
#include "common/textutil.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>

using namespace quorin;

namespace {

const QString kRoot = u"http://site.ru/"_qs;

// Pieces that pages are made of: anchors of every form the rules treat differently,
// loose parts of markers that deletions can join, noindex tags and absolute values.
const QStringList kTokens{
    u"<a href=\"p1.html\">"_qs, u"<a href='p2.html'>"_qs, u"<A HREF=\"P3.html\">"_qs, u"<a href=\"/\">"_qs,
    u"<a href=\"#\">"_qs, u"<a href=\"http://ext.ru/\">"_qs, u"<a href=\"../img/x.png\">"_qs,
    u"<a class=\"c\" href=\"p1.html\">"_qs, u"<a href=\"mailto:a@b\">"_qs, u"<a href=\"p?url=1\">"_qs,
    u"<a href=\"print.html\">"_qs, u"<a href=\"p4.html\""_qs, u"<a href = \"p5.html\">"_qs,
    u"<a Href=\"p6.html\">"_qs, u"<a href=\"d/../p7.html/\">"_qs, u"<a href=\"a&amp;b\">"_qs,
    u"</a>"_qs, u"</a>"_qs, u"</a>"_qs, u"</A>"_qs, u"<a/>"_qs, u"<A/>"_qs,
    u"<noindex>"_qs, u"</noindex>"_qs, u"<NOINDEX>"_qs, u"</NOINDEX>"_qs, u"<noi"_qs, u"ndex>"_qs, u"noindex"_qs,
    u"<"_qs, u"a"_qs, u"A"_qs, u"/"_qs, u">"_qs, u"a>"_qs, u"</"_qs, u"<a"_qs, u"<A"_qs, u"'"_qs, u"\""_qs,
    u"text"_qs, u" "_qs, u"\"http://"_qs, u"HTTP"_qs, u"href=\""_qs, u"HREF"_qs, u"<abbr>"_qs,
    u"<img src=\"http://cdn/i.png\">"_qs, u"<img src='HTTP:\\\\cdn\\i.png'>"_qs, u"http:\\\\"_qs,
    u"<li>"_qs, u"</li>"_qs, u"\n"_qs, u"Ссылка"_qs,
};

const QStringList kAnchors{
    u"<a href=\"p1.html\">one</a>"_qs, u"<a href=\"p2.html\">two</a>"_qs, u"<a href='p3.html'>three</a>"_qs,
    u"<A HREF=\"p1.html\">One</A>"_qs, u"<a href=\"/\">home</a>"_qs, u"<a href=\"http://ext.ru/\">ext</a>"_qs,
    u"<a href=\"#\">top</a>"_qs, u"<a href=\"p4.html\"><img src=\"i.png\"></a>"_qs, u"<a>x</a>"_qs,
    u"<abbr>A</abbr><a href=\"p5.html\">five</a>"_qs, u"<a href=\"p6.html\">six<a/>"_qs,
};

const QStringList kGaps{
    QString(), QString(), u" "_qs, u"<li>"_qs, u"</li>\n"_qs, u"<"_qs, u"a"_qs, u"/"_qs, u"a>"_qs, u"</"_qs,
    u"x"_qs, u"<a href=\"open.html\">"_qs, u"</a>"_qs, u"<noindex>"_qs, u"</noindex>"_qs, u"\"http://"_qs,
};

const QString kBasePage = u"<html><head><title>Сайт</title><link href=\"http://cdn.ru/s.css\"></head><body>\n"
                          "<div class=\"nav\"><a href=\"/\">Главная</a> | <a href=\"about.html\">О нас</a> | "
                          "<a href=\"/news/\">Новости</a> | <A HREF=\"Contacts.html\">Контакты</A></div>\n"
                          "<noindex><a href=\"ads.html\">Реклама</a></noindex>\n"
                          "<p>Текст <a href='news/1.html'>первая</a> и <a href=\"news/2.html\">вторая</a>, "
                          "<a href=\"http://partner.ru/\">партнёр</a>, <a href=\"img/big.jpg\">фото</a>, "
                          "<a href=\"mailto:me@site.ru\">почта</a>, <a href=\"go.php?url=http%3A//x\">переход</a>.</p>\n"
                          "<a href=\"about.html\"><img src=\"http://cdn.ru/a.png\"></a>\n"
                          "<div class=\"nav\"><a href=\"/\">Главная</a> | <a href=\"about.html\">О нас</a> | "
                          "<a href=\"/news/\">Новости</a> | <A HREF=\"Contacts.html\">Контакты</A></div>\n"
                          "<a href=\"print.html\">печать</a> <a href=\"../up/file.PDF\">pdf</a>\n"
                          "</body></html>"_qs;

QString RandomSoup(QRandomGenerator &rng)
{
    QString page;
    const int n = rng.bounded(40);
    for (int i = 0; i < n; ++i)
        page += kTokens[rng.bounded(int(kTokens.size()))];
    return page;
}

QString RandomAnchors(QRandomGenerator &rng)
{
    QString page;
    const int n = rng.bounded(1, 25);
    for (int i = 0; i < n; ++i) {
        page += kGaps[rng.bounded(int(kGaps.size()))];
        page += kAnchors[rng.bounded(int(kAnchors.size()))];
    }
    page += kGaps[rng.bounded(int(kGaps.size()))];
    return page;
}

QString Mutated(QRandomGenerator &rng)
{
    QString page = kBasePage;
    const int n = rng.bounded(1, 6);
    for (int i = 0; i < n; ++i) {
        const int at = rng.bounded(int(page.size()) + 1);
        switch (rng.bounded(6)) {
        case 0: // delete a range
            page.remove(at, rng.bounded(30));
            break;
        case 1: { // copy a stretch somewhere else (duplicated anchors and spans)
            const int from = rng.bounded(int(page.size()) + 1);
            page.insert(at, page.mid(from, rng.bounded(1, 80)));
            break;
        }
        case 2:
            page.insert(at, kTokens[rng.bounded(int(kTokens.size()))]);
            break;
        case 3: // upper-case a stretch
            page.replace(at, 20, page.mid(at, 20).toUpper());
            break;
        case 4: // cut the page
            page.truncate(at);
            break;
        case 5: // wrap a copy of an anchor in loose marker parts
            page.insert(at, kGaps[rng.bounded(int(kGaps.size()))] + kAnchors[rng.bounded(int(kAnchors.size()))]
                                + kGaps[rng.bounded(int(kGaps.size()))]);
            break;
        }
    }
    return page;
}

// The anchor loop's spans, deleting literally.
QStringList LiteralSpans(QString text)
{
    QStringList spans;
    while (text.contains(u"</a>")) {
        const qsizetype e = text.indexOf(u"</a>") + 3;
        const qsizetype a = text.indexOf(u"<a");
        QString span;
        if (a < 0)
            span = text.left(e + 1);
        else if (a <= e)
            span = text.mid(a, e - a + 1);
        else
            break;
        spans << span;
        text = ReplaceAll(text, span, QString());
    }
    return spans;
}

QString LiteralNoindex(QString text)
{
    while (text.contains(u"<noindex>")) {
        const qsizetype p = text.indexOf(u"<noindex>");
        const qsizetype q = text.indexOf(u"</noindex>", p);
        text.remove(p, q >= 0 ? q + 10 - p : 9);
    }
    return text;
}

} // namespace

class TestExtractIdentity : public QObject
{
    Q_OBJECT

private slots:
    void fastMatchesLiteral_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<quint32>("seed");
        QTest::newRow("token soup") << 0 << 11u;
        QTest::newRow("anchors with loose marker parts between") << 1 << 22u;
        QTest::newRow("mutated page") << 2 << 33u;
    }
    void fastMatchesLiteral()
    {
        QFETCH(int, kind);
        QFETCH(quint32, seed);
        // QUORIN_IDENTITY_PAGES and QUORIN_IDENTITY_SEED widen a run by hand.
        const int pages = qEnvironmentVariableIntValue("QUORIN_IDENTITY_PAGES") > 0
            ? qEnvironmentVariableIntValue("QUORIN_IDENTITY_PAGES") : 15000;
        QRandomGenerator rng(seed + quint32(qEnvironmentVariableIntValue("QUORIN_IDENTITY_SEED")));
        const QStringList exclusions{u"print"_qs, QString()};
        int walked = 0;
        int segmented = 0;
        int withSpans = 0;
        for (int i = 0; i < pages; ++i) {
            const QString page = kind == 0 ? RandomSoup(rng) : kind == 1 ? RandomAnchors(rng) : Mutated(rng);

            // Spans: the one-pass walk against literal deletion.
            const QString text = RemoveNoindexBlocks(NormaliseMarkup(page));
            const AnchorSpans found = FindAnchorSpans(text);
            QStringList spans;
            for (QStringView s : found.spans)
                spans << s.toString();
            const QStringList expectedSpans = LiteralSpans(text);
            if (spans != expectedSpans)
                qWarning().noquote() << "page:" << page;
            QCOMPARE(spans, expectedSpans);
            (found.walkGaveUp ? segmented : walked) += 1;
            withSpans += expectedSpans.isEmpty() ? 0 : 1;

            // Whole extraction, once running through and once stopped by the n-th
            // lookup; some pages start with a second queued address.
            const int stopAt = rng.bounded(4); // 0: never
            const bool secondQueued = rng.bounded(2) == 1;
            auto run = [&](bool fast, QStringList &queueOut) {
                RunContext ctx;
                int lookups = 0;
                const StoredPageLookup lookup = [&](const QString &c) {
                    if (++lookups == stopAt)
                        ctx.requestStop();
                    return c == kRoot || c == kRoot + u"p1.html"_qs || c.size() % 5 == 0;
                };
                QStringList start{kRoot};
                if (secondQueued)
                    start << kRoot + u"p2.html"_qs;
                LinkCounts counts;
                if (fast) {
                    CrawlQueue q;
                    for (const QString &s : start)
                        q.append(s);
                    counts = ExtractLinks(page, kRoot, q, lookup, exclusions, &ctx);
                    queueOut = q.toList();
                } else {
                    queueOut = start;
                    counts = ExtractLinksLiteral(page, kRoot, queueOut, lookup, exclusions, &ctx);
                }
                return counts;
            };
            QStringList fastQueue, literalQueue;
            const LinkCounts a = run(true, fastQueue);
            const LinkCounts b = run(false, literalQueue);
            if (a.internal != b.internal || a.external != b.external || fastQueue != literalQueue)
                qWarning().noquote() << "page:" << page;
            QCOMPARE(a.internal, b.internal);
            QCOMPARE(a.external, b.external);
            QCOMPARE(fastQueue, literalQueue);
        }
        qInfo("%d pages, %d with spans: %d by the one-pass walk, %d by the ways it falls back on", pages, withSpans, walked,
              segmented);
        // Both ways must really have been compared.
        QVERIFY(walked > pages / 10);
        QVERIFY(segmented > 0);
    }

    // The way the walk falls back on, run on every page rather than only on those the
    // walk gives up, against literal deletion; the markup soup of the last case is made
    // of marker parts alone, so that deletions join and cut markers all the time.
    void segmentedMatchesLiteral_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<quint32>("seed");
        QTest::newRow("token soup") << 0 << 61u;
        QTest::newRow("anchors with loose marker parts between") << 1 << 62u;
        QTest::newRow("mutated page") << 2 << 63u;
        QTest::newRow("marker parts") << 3 << 64u;
    }
    void segmentedMatchesLiteral()
    {
        QFETCH(int, kind);
        QFETCH(quint32, seed);
        const int pages = qEnvironmentVariableIntValue("QUORIN_IDENTITY_PAGES") > 0
            ? qEnvironmentVariableIntValue("QUORIN_IDENTITY_PAGES") : 15000;
        QRandomGenerator rng(seed + quint32(qEnvironmentVariableIntValue("QUORIN_IDENTITY_SEED")));
        const QStringList parts{u"<a"_qs, u"</a>"_qs, u"</a>"_qs, u"<"_qs, u"a"_qs, u"/"_qs, u">"_qs,
                                u"a>"_qs, u"</"_qs,  u"x"_qs,   u"y"_qs,   u"<a x>"_qs, u"<a y>"_qs};
        for (int i = 0; i < pages; ++i) {
            QString page;
            if (kind == 3) {
                const int n = rng.bounded(40);
                for (int k = 0; k < n; ++k)
                    page += parts[rng.bounded(int(parts.size()))];
            } else {
                page = kind == 0 ? RandomSoup(rng) : kind == 1 ? RandomAnchors(rng) : Mutated(rng);
            }
            const QString text = RemoveNoindexBlocks(NormaliseMarkup(page));
            QStringList spans;
            for (const QString &s : SegmentedAnchorSpans(text))
                spans << s;
            const QStringList expected = LiteralSpans(text);
            if (spans != expected)
                qWarning().noquote() << "text:" << text;
            QCOMPARE(spans, expected);
        }
    }

    // Pages whose left-over text waits at thousands of levels at once: distinct anchors,
    // then copies of them in the reverse order, each after a gap, so that every copy
    // is cut one deletion earlier than the one before it. The segment way must take
    // them (and give the literal spans) however deep the levels go.
    void deepLevelsMatchLiteral_data()
    {
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("gap");
        QTest::addColumn<int>("anchors");
        const QString junction = u"<<a href=\"f\">l</a>a "_qs;
        QTest::newRow("junction, plain gaps") << junction << u"x "_qs << 2500;
        QTest::newRow("junction, gaps ending in \"<\"") << junction << u"<"_qs << 2200;
        QTest::newRow("junction, gaps ending in \"</\"") << junction << u"y</"_qs << 2200;
        QTest::newRow("no gaps") << junction << QString() << 2200;
        QTest::newRow("no junction") << QString() << u"x "_qs << 2200;
    }
    void deepLevelsMatchLiteral()
    {
        QFETCH(QString, head);
        QFETCH(QString, gap);
        QFETCH(int, anchors);
        QString page = u"<html><body>"_qs + head;
        QStringList list;
        for (int i = 0; i < anchors; ++i) {
            list << u"<a href=\"p%1\">l</a>"_qs.arg(i);
            page += list.back();
        }
        for (qsizetype i = list.size() - 1; i >= 0; --i)
            page += gap + list[i];
        page += u"<a href=\"end\">e</a>"_qs;

        const QString text = RemoveNoindexBlocks(NormaliseMarkup(page));
        const QStringList expected = LiteralSpans(text);
        QVERIFY(expected.size() >= anchors);
        QStringList spans;
        for (const QString &s : SegmentedAnchorSpans(text))
            spans << s;
        QCOMPARE(spans, expected);

        QStringList found;
        for (QStringView s : FindAnchorSpans(text).spans)
            found << s.toString();
        QCOMPARE(found, expected);
        QStringList queue{kRoot};
        CrawlQueue fastQueue;
        fastQueue.append(kRoot);
        const LinkCounts fast = ExtractLinks(page, kRoot, fastQueue, {}, {}, nullptr);
        const LinkCounts slow = ExtractLinksLiteral(page, kRoot, queue, {}, {}, nullptr);
        QCOMPARE(fast.internal, slow.internal);
        QCOMPARE(fastQueue.toList(), queue);
    }

    // Pages without "<a" whose spans start with the end of a "</a>" (">", "a>",
    // "/a>"): a copy of such a span may begin inside the "</a>" before it, taking that
    // end of one segment and the whole next one.
    void tailStartSpansMatchLiteral_data()
    {
        QTest::addColumn<QString>("page");
        const QString tails[] = {u">"_qs, u"a>"_qs, u"/a>"_qs};
        QString plain = u"<html><body>"_qs;
        QString copies = u"<html><body>"_qs;
        QString straddles = u"<html><body>"_qs;
        QString mixed = u"<html><body>"_qs;
        QString chained;
        QString chainedCopies;
        QString opening;
        QString bodies;
        QString changed;
        QString chain;
        QString chainCopies;
        for (int i = 0; i < 3000; ++i) {
            const QString span = tails[i % 3] + u"x%1</a>"_qs.arg(i);
            plain += span;
            copies += span + u"y"_qs + tails[(i + 2) % 3] + u"x%1</a>"_qs.arg(i - 1);
            // A segment that is the rest of the span, after a "</a>" the span's own
            // deletion took.
            straddles += span + u"y</a>x%1</a>"_qs.arg(i);
            mixed += (i % 500 == 0 ? u"z</a>x%1</a>"_qs.arg(i - 1) : QString()) + span + (i % 3 == 2 ? u"</"_qs : QString());
            // Span i is taken off the end of "w..</a>" together with the "q<i></a>"
            // after it; what is left joins the next "w<i+1></a>", and the joined
            // segment loses its end again at the next level, and so on.
            chained += tails[i % 3] + u"q%1</a>"_qs.arg(i);
            chainedCopies += u"w%1</a>q%1</a>"_qs.arg(i);
            // The same, but where the text left over ends in "<", the next one starts
            // with "a": the joint forms an "<a" halfway, which ends the loop there.
            opening += (i == 1500 ? u"aw%1</a>q%1</a>"_qs : u"w%1</a>q%1</a>"_qs).arg(i);
            // "z<i></a>" is the body of a later span, but the span before takes its
            // end with the "x<i></a>" after it, so that it is not that body any more
            // when the later deletion comes.
            bodies += u">x%1</a>a>z%1</a>"_qs.arg(i);
            changed += u"p%1</a>z%1</a>x%1</a>w%1</a>"_qs.arg(i);
        }
        // The copy that the later span takes across two segments is made by an earlier
        // one: "</a>" and "x<i></a>" leave "<>x<i></a>".
        for (int i = 0; i < 3000; ++i) {
            chain += u"/a>x%1</a>a><>x%1</a>"_qs.arg(i);
            chainCopies += u"e%1</a></a>x%1</a>>x%1</a>"_qs.arg(i);
        }
        QTest::newRow("no copies") << plain;
        QTest::newRow("copies at the ends of segments") << copies;
        QTest::newRow("segments that are the rest of the span before") << straddles;
        QTest::newRow("some such segments, loose \"</\"") << mixed;
        QTest::newRow("copies across two segments at every level") << chained + chainedCopies;
        QTest::newRow("copies across two segments, an \"<a\" formed halfway") << chained + opening;
        QTest::newRow("bodies that an earlier copy across two segments changes") << bodies + changed;
        QTest::newRow("copies across segments that earlier such copies made") << chain + chainCopies;
    }
    void tailStartSpansMatchLiteral()
    {
        QFETCH(QString, page);
        const QString text = RemoveNoindexBlocks(NormaliseMarkup(page));
        const QStringList expected = LiteralSpans(text);
        QVERIFY(expected.size() > 100);
        QStringList spans;
        for (const QString &s : SegmentedAnchorSpans(text))
            spans << s;
        QCOMPARE(spans, expected);
        QStringList found;
        for (QStringView s : FindAnchorSpans(text).spans)
            found << s.toString();
        QCOMPARE(found, expected);
    }

    void externalCountMatchesRescanning()
    {
        QRandomGenerator rng(55);
        const QStringList parts{u"\"http://"_qs, u"\""_qs, u"\"ht"_qs, u"tp://"_qs, u"http:/"_qs, u"/"_qs,
                                u"x"_qs,         u"t"_qs,  u"\"\""_qs, u"p:"_qs};
        for (int i = 0; i < 30000; ++i) {
            QString text;
            const int n = rng.bounded(30);
            for (int k = 0; k < n; ++k)
                text += parts[rng.bounded(int(parts.size()))];
            QCOMPARE(ExternalLinkCount(text), CountPiecesByRescanning(text, u"\"http://"_qs));
        }
    }

    void noindexMatchesLiteral()
    {
        QRandomGenerator rng(44);
        const QStringList parts{u"<noindex>"_qs, u"</noindex>"_qs, u"<noi"_qs, u"ndex>"_qs, u"</no"_qs,
                                u"<"_qs,         u"/"_qs,          u"x"_qs,    u"noindex>"_qs, u"<no"_qs};
        for (int i = 0; i < 30000; ++i) {
            QString text;
            const int n = rng.bounded(30);
            for (int k = 0; k < n; ++k)
                text += parts[rng.bounded(int(parts.size()))];
            const QString expected = LiteralNoindex(text);
            if (RemoveNoindexBlocks(text) != expected)
                qWarning().noquote() << "text:" << text;
            QCOMPARE(RemoveNoindexBlocks(text), expected);
        }
    }
};

QTEST_GUILESS_MAIN(TestExtractIdentity)
#include "tst_extractidentity.moc"
