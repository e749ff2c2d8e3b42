// The position check end to end: the real HTTP client against a fake search portal
// on 127.0.0.1 serving result pages made here, and a working database of its own.
#include "positions/positions.h"
#include "support/fakeserver.h"
#include "testdatabase.h"

#include "common/cp1251.h"
#include "common/curlhttpclient.h"
#include "common/runcontext.h"
#include "common/settings.h"

#include <QElapsedTimer>
#include <QTest>

using namespace quorin;
using namespace quorin::test;
using namespace Qt::StringLiterals;

namespace {

const QString kDone = u"Сбор информации, о позициях в поиске, выполнен!"_s;

// A result page: one result per address, its link followed by the result's marker.
QString Results(const QStringList &links)
{
    QString page = u"<html><body><ol>\n"_s;
    int i = 0;
    for (const QString &link : links)
        page += u"<li><a href=\"%1\">Result</a> <span onclick=\"log(this,%2)\">copy</span></li>\n"_s.arg(link).arg(++i);
    return page + u"</ol></body></html>\n"_s;
}

QString Others(int count = 10)
{
    QStringList links;
    for (int i = 0; i < count; ++i)
        links << u"http://other%1.org/"_s.arg(i);
    return Results(links);
}

FakeResponse Utf8Page(const QString &page)
{
    FakeResponse r;
    r.body = page.toUtf8();
    r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    return r;
}

FakeResponse Cp1251Page(const QString &page)
{
    FakeResponse r;
    r.body = toCp1251(page);
    r.headers = {{"Content-Type", "text/html; charset=windows-1251"}};
    return r;
}

// Everything the checker tells its watcher, in order.
class RecordingContext : public RunContext
{
public:
    void status(const QString &text) override
    {
        events << u"status "_s + text;
        statusTimes << clock.elapsed();
    }
    void progress(const Progress &p) override
    {
        events << u"progress %1/%2%3"_s.arg(p.position).arg(p.maximum).arg(p.shown ? u""_s : u" hidden"_s);
        last = p;
    }
    void rowsStored(int count, const QString &title) override { events << u"rows %1 %2"_s.arg(count).arg(title); }
    void phraseRowCurrent(int row) override { events << u"row %1"_s.arg(row); }
    void phraseCell(int row, const QString &text) override { events << u"cell %1 %2"_s.arg(row).arg(text); }
    void positionColumnTitle(const QString &title) override { events << u"title "_s + title; }
    // The pause between result pages passes at once unless the test measures it.
    void pausePass() override
    {
        ++pausePasses;
        if (realPause)
            RunContext::pausePass();
    }

    bool realPause = false;
    int pausePasses = 0;
    QStringList events;
    QList<qint64> statusTimes; // ms since the context was made
    Progress last;
    QElapsedTimer clock = [] { QElapsedTimer t; t.start(); return t; }();
};

// Asks for a stop as soon as it sees a status text that ends with `trigger`.
class StoppingContext : public RecordingContext
{
public:
    explicit StoppingContext(QString trigger) : m_trigger(std::move(trigger)) {}
    void status(const QString &text) override
    {
        RecordingContext::status(text);
        if (text.endsWith(m_trigger))
            requestStop();
    }

private:
    QString m_trigger;
};

// The real client, counting how often the checker closes its connection.
class CountingClient : public HttpClient
{
public:
    HttpResult get(const QString &url) override { return inner.get(url); }
    void disconnect() override
    {
        ++disconnects;
        inner.disconnect();
    }
    CurlHttpClient inner{10};
    int disconnects = 0;
};

// A database, a portal and a client for one test.
struct Bench {
    PositionDatabase db;
    FakeServer server;
    CountingClient http;
    ServiceSettings settings;
    Bench() { settings.qipHost = server.host(); }

    QString run(RunContext &ctx, const QString &site, int depth)
    {
        return CheckPositions(*db.store, http, ctx, site, settings, depth);
    }
    QList<QByteArray> targets() const
    {
        QList<QByteArray> seen;
        for (const SeenRequest &r : server.requests())
            seen << r.target;
        return seen;
    }
};

QList<QByteArray> PageTargets(const QByteArray &encoded, int from, int to)
{
    QList<QByteArray> targets;
    for (int p = from; p <= to; ++p)
        targets << "/search" + QByteArray::number(p) + "?query=" + encoded;
    return targets;
}

using Pages = QStringList;
using CheckRows = QList<QPair<int, QString>>;

} // namespace

class PositionCheckTest : public QObject
{
    Q_OBJECT

private slots:
    void onePhrase_data();
    void onePhrase();
    void runReportsEveryStep();
    void failedRequestsCountAsEmptyPages();
    void queryOnTheWire();
    void stopDuringPauseBeforePageFive();
    void secondRunOnOneDayReplacesTheCheck();
    void nothingToCheck_data();
    void nothingToCheck();
    void deepestCheck();
};

void PositionCheckTest::onePhrase_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<int>("depth");
    QTest::addColumn<Pages>("pages");   // page p is pages[p - 1]; further pages answer 404
    QTest::addColumn<bool>("cp1251");   // pages sent in Windows-1251 instead of UTF-8
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("requests");

    const QString site = u"http://example.com"_s;
    const QString hit = u"http://example.com/"_s;

    QTest::newRow("first on page 1")
        << site << 5 << Pages{Results({hit, u"http://a.org/"_s})} << false << 1 << 1;
    QTest::newRow("page 3 with two results above")
        << site << 5 << Pages{Others(), Others(), Results({u"http://a.org/"_s, u"http://b.org/"_s, hit})} << false
        << 23 << 3;
    QTest::newRow("not found: pages 1 to N + 1")
        << site << 3 << Pages{Others(), Others(), Others(), Others(), Results({hit})} << false << 0 << 4;
    QTest::newRow("depth 1 asks pages 1 and 2")
        << site << 1 << Pages{Others(), Others(), Results({hit})} << false << 0 << 2;
    QTest::newRow("depth 1 finds page 2")
        << site << 1 << Pages{Others(), Results({u"http://a.org/"_s, hit})} << false << 12 << 2;
    QTest::newRow("depth 0 taken as 1")
        << site << 0 << Pages{Others(), Others(), Results({hit})} << false << 0 << 2;
    QTest::newRow("more than ten results above")
        << site << 5 << Pages{Others(), Others(12) + Results({hit})} << false << 23 << 2;
    QTest::newRow("result host with www, site without")
        << site << 5 << Pages{Results({u"http://a.org/"_s, u"http://www.example.com/page.html"_s})} << false << 2 << 1;
    QTest::newRow("site stored with www never found")
        << u"http://www.example.com"_s << 2
        << Pages{Results({u"http://www.example.com/"_s}), Results({u"http://www.example.com/"_s}),
                 Results({u"http://www.example.com/"_s})}
        << false << 0 << 3;
    QTest::newRow("capitals and final slash in the stored address")
        << u"HTTP://Example.COM/"_s << 5 << Pages{Results({u"http://a.org/"_s, u"http://b.org/"_s, hit})} << false
        << 3 << 1;
    QTest::newRow("capitals in the page")
        << site << 5 << Pages{Results({u"http://a.org/"_s, u"HTTP://EXAMPLE.COM/"_s})} << false << 2 << 1;
    QTest::newRow("final backslash")
        << u"http://example.com\\"_s << 5 << Pages{Results({hit})} << false << 1 << 1;
    QTest::newRow("scheme with backslashes")
        << u"http:\\\\example.com\\"_s << 5 << Pages{Others(), Results({u"http://a.org/"_s, hit})} << false << 12 << 2;
    QTest::newRow("longer host matches")
        << site << 5 << Pages{Results({u"http://example.com.ua/"_s, hit})} << false << 1 << 1;
    QTest::newRow("other scheme does not match")
        << site << 1 << Pages{Results({u"https://example.com/"_s}), Results({u"https://example.com/"_s})} << false
        << 0 << 2;
    QTest::newRow("cyrillic site in a windows-1251 page")
        << u"http://пример.рф"_s << 5 << Pages{Results({u"http://a.org/"_s, u"http://ПРИМЕР.РФ/"_s})} << true << 2
        << 1;
    QTest::newRow("cyrillic capital in the stored address never found")
        << u"http://Пример.рф"_s << 1 << Pages{Results({u"http://Пример.рф/"_s}), Results({u"http://Пример.рф/"_s})}
        << true << 0 << 2;
}

void PositionCheckTest::onePhrase()
{
    QFETCH(QString, site);
    QFETCH(int, depth);
    QFETCH(Pages, pages);
    QFETCH(bool, cp1251);
    QFETCH(int, position);
    QFETCH(int, requests);

    Bench b;
    const qint64 siteId = b.db.store->addSite(site);
    const qint64 phrase = b.db.store->addPhrase(siteId, u"окна"_s);
    for (int p = 1; p <= pages.size(); ++p)
        b.server.setResponse("/search" + QByteArray::number(p),
                             cp1251 ? Cp1251Page(pages[p - 1]) : Utf8Page(pages[p - 1]));

    RecordingContext ctx;
    QCOMPARE(b.run(ctx, site, depth), kDone);

    QCOMPARE(b.targets(), PageTargets("%EE%EA%ED%E0", 1, requests));
    QCOMPARE(b.db.checks(phrase), (CheckRows{{position, b.db.todayIso()}}));
    QCOMPARE(ctx.events.filter(u"cell 0 "_s).last(), u"cell 0 "_s + (position ? QString::number(position) : u"-"_s));
}

void PositionCheckTest::runReportsEveryStep()
{
    Bench b;
    const QString site = u"http://example.com"_s;
    const qint64 siteId = b.db.store->addSite(site);
    b.db.store->addPhrase(siteId, u"окна"_s);        // found on page 4
    b.db.store->addPhrase(siteId, u"двери"_s);       // not found, every page answers
    b.db.store->addPhrase(siteId, u"seo tools"_s);   // not found, every request fails
    for (int p = 1; p <= 3; ++p)
        b.server.setResponse("/search" + QByteArray::number(p) + "?query=%EE%EA%ED%E0", Utf8Page(Others()));
    b.server.setResponse("/search4?query=%EE%EA%ED%E0",
                         Utf8Page(Results({u"http://a.org/"_s, u"http://example.com/"_s})));
    for (int p = 1; p <= 5; ++p)
        b.server.setResponse("/search" + QByteArray::number(p) + "?query=%E4%E2%E5%F0%E8", Utf8Page(Others()));

    RecordingContext ctx;
    ctx.realPause = true;
    QCOMPARE(b.run(ctx, site, 4), kDone);

    const QString title = u"title Позиция на "_s + b.db.store->today() + u" г."_s;
    QStringList expected{u"progress 0/12"_s, title, u"status  Загрузка данных о позициях..."_s};
    // Row 0: pages 1 to 4, found as the second result of page 4.
    expected << u"progress 0/12"_s << u"row 0"_s;
    for (int p = 1; p <= 4; ++p)
        expected << u"cell 0 -"_s
                 << u"status  Загрузка данных о позиции: окна..."_s + (p >= 4 ? u" (>30)"_s : QString())
                 << u"progress %1/12"_s.arg(p);
    expected << u"cell 0 32"_s;
    // Row 1: pages 1 to 5; the fifth request moves the bar into the next row's slot.
    expected << u"progress 4/12"_s << u"row 1"_s;
    for (int p = 1; p <= 5; ++p)
        expected << u"cell 1 -"_s
                 << u"status  Загрузка данных о позиции: двери..."_s
                        + (p >= 4 ? u" (>%1)"_s.arg((p - 1) * 10) : QString())
                 << u"progress %1/12"_s.arg(4 + p);
    expected << u"cell 1 -"_s;
    // Row 2: five failed requests; the bar stops at its maximum.
    expected << u"progress 8/12"_s << u"row 2"_s;
    for (int p = 1; p <= 5; ++p)
        expected << u"cell 2 -"_s
                 << u"status  Загрузка данных о позиции: seo tools..."_s
                        + (p >= 4 ? u" (>%1)"_s.arg((p - 1) * 10) : QString())
                 << u"progress %1/12"_s.arg(qMin(8 + p, 12));
    expected << u"cell 2 -"_s << u"progress 12/12"_s;
    QCOMPARE(ctx.events, expected);
    QVERIFY(ctx.last.shown);
    QCOMPARE(ctx.last.minimum, 0);

    // Every page after the first of a phrase waits at least 151 ms; the statuses are
    // the first status, then one per page in order.
    const QList<int> pagesPerRow{4, 5, 5};
    int at = 1;
    for (int pages : pagesPerRow) {
        for (int p = 2; p <= pages; ++p)
            QVERIFY2(ctx.statusTimes[at + p - 1] - ctx.statusTimes[at + p - 2] >= 151,
                     qPrintable(u"page %1 after %2 ms"_s.arg(p).arg(ctx.statusTimes[at + p - 1] - ctx.statusTimes[at + p - 2])));
        at += pages;
    }
    QCOMPARE(ctx.pausePasses, 151 * (3 + 4 + 4));
    QCOMPARE(b.server.requests().size(), 14);
    QCOMPARE(b.http.disconnects, 5);
}

void PositionCheckTest::failedRequestsCountAsEmptyPages()
{
    Bench b;
    const QString site = u"http://example.com"_s;
    const qint64 phrase = b.db.store->addPhrase(b.db.store->addSite(site), u"okna"_s);
    FakeResponse error;
    error.status = 500;
    error.body = Results({u"http://example.com/"_s}).toUtf8(); // an error page is no result page
    FakeResponse redirect;
    redirect.status = 302;
    redirect.headers = {{"Location", b.server.url(u"/search4?query=okna"_s).toUtf8()}};
    redirect.body = Results({u"http://example.com/"_s}).toUtf8();
    FakeResponse garbage;
    garbage.raw = "NOT HTTP AT ALL\r\n\r\nhttp://example.com/";
    FakeResponse empty;
    empty.status = 200;
    b.server.setResponse("/search1", error);
    b.server.setResponse("/search2", redirect);
    b.server.setResponse("/search3", garbage);
    b.server.setResponse("/search4", empty);
    // page 5: nothing set, 404
    b.server.setResponse("/search6", Utf8Page(Results({u"http://a.org/"_s, u"http://example.com/"_s})));

    RecordingContext ctx;
    QCOMPARE(b.run(ctx, site, 10), kDone);
    QCOMPARE(b.targets(), PageTargets("okna", 1, 6));
    QCOMPARE(b.db.checks(phrase), (CheckRows{{52, b.db.todayIso()}}));
    QCOMPARE(b.http.disconnects, 4); // 500, 302, garbage, 404; the empty page was no failure
}

void PositionCheckTest::queryOnTheWire()
{
    Bench b;
    const QString site = u"http://example.com"_s;
    const qint64 siteId = b.db.store->addSite(site);
    b.db.store->addPhrase(siteId, u"Окна & двери = 2.0-pro"_s);
    b.db.store->addPhrase(siteId, u"seo-tools 2.0"_s);
    b.db.store->addPhrase(siteId, u"a+b%20c/d?e#f"_s);
    b.server.setDefault(Utf8Page(Results({u"http://example.com/"_s})));

    RecordingContext ctx;
    QCOMPARE(b.run(ctx, site, 5), kDone);
    QCOMPARE(b.targets(), (QList<QByteArray>{
                              "/search1?query=%CE%EA%ED%E0%20&%20%E4%E2%E5%F0%E8%20=%202%2E0%2Dpro",
                              "/search1?query=seo%2Dtools%202%2E0",
                              "/search1?query=a%2Bb%2520c%2Fd%3Fe%23f",
                          }));
    const SeenRequest first = b.server.requests().first();
    QCOMPARE(first.method, QByteArray("GET"));
    QCOMPARE(first.path, QByteArray("/search1"));
    QCOMPARE(first.header("Host"), b.server.host().toUtf8());
}

void PositionCheckTest::stopDuringPauseBeforePageFive()
{
    Bench b;
    const QString site = u"http://example.com"_s;
    const qint64 siteId = b.db.store->addSite(site);
    const qint64 first = b.db.store->addPhrase(siteId, u"first"_s);
    const qint64 second = b.db.store->addPhrase(siteId, u"second"_s);
    const qint64 third = b.db.store->addPhrase(siteId, u"third"_s);
    b.db.insertCheck(second, 5, u"2020-01-01"_s);
    b.db.store->replaceTodayCheck(second, 7);
    b.db.store->replaceTodayCheck(third, 3);
    b.server.setResponse("/search1?query=first", Utf8Page(Results({u"http://example.com/"_s})));
    b.server.setDefault(Utf8Page(Others()));

    // The status of page 4 comes before its request; the stop is then seen in the
    // pause before page 5.
    StoppingContext ctx(u" (>30)"_s);
    QCOMPARE(b.run(ctx, site, 50), kDone);

    QCOMPARE(b.targets(), QList<QByteArray>{"/search1?query=first"} + PageTargets("second", 1, 4));
    const QString today = b.db.todayIso();
    QCOMPARE(b.db.checks(first), (CheckRows{{1, today}}));
    QCOMPARE(b.db.checks(second), (CheckRows{{5, u"2020-01-01"_s}, {7, today}}));
    QCOMPARE(b.db.checks(third), (CheckRows{{3, today}}));
    QVERIFY(!ctx.events.contains(u"row 2"_s));
    QVERIFY(!ctx.events.contains(u"cell 1 7"_s));
    QCOMPARE(ctx.events.last(), u"progress 150/150"_s);
}

void PositionCheckTest::secondRunOnOneDayReplacesTheCheck()
{
    Bench b;
    const QString site = u"http://example.com"_s;
    const qint64 siteId = b.db.store->addSite(site);
    const qint64 a = b.db.store->addPhrase(siteId, u"a"_s);
    const qint64 c = b.db.store->addPhrase(siteId, u"c"_s);
    b.db.insertCheck(a, 9, u"2021-05-05"_s);
    b.server.setResponse("/search1?query=a", Utf8Page(Results({u"http://example.com/"_s})));
    b.server.setResponse("/search1?query=c", Utf8Page(Results({u"http://x.org/"_s, u"http://example.com/"_s})));

    RecordingContext first;
    QCOMPARE(b.run(first, site, 3), kDone);
    b.server.setResponse("/search1?query=a", Utf8Page(Others()));
    b.server.setResponse("/search1?query=c", Utf8Page(Results({u"http://x.org/"_s, u"http://y.org/"_s, u"http://example.com/"_s})));
    RecordingContext second;
    QCOMPARE(b.run(second, site, 3), kDone);

    const QString today = b.db.todayIso();
    QCOMPARE(b.db.checks(a), (CheckRows{{9, u"2021-05-05"_s}, {0, today}}));
    QCOMPARE(b.db.checks(c), (CheckRows{{3, today}}));
}

void PositionCheckTest::nothingToCheck_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<bool>("phrases");

    QTest::newRow("site without phrases") << u"http://example.com"_s << u"http://example.com"_s << false;
    QTest::newRow("no such site") << u"http://example.com"_s << u"http://example.com/"_s << true;
}

void PositionCheckTest::nothingToCheck()
{
    QFETCH(QString, stored);
    QFETCH(QString, selected);
    QFETCH(bool, phrases);

    Bench b;
    const qint64 siteId = b.db.store->addSite(stored);
    if (phrases)
        b.db.store->addPhrase(siteId, u"окна"_s);
    b.server.setDefault(Utf8Page(Results({u"http://example.com/"_s})));

    RecordingContext ctx;
    QCOMPARE(b.run(ctx, selected, 50), kDone);
    QVERIFY(b.server.requests().isEmpty());
    QSqlQuery q = b.db.store->exec(u"SELECT count(*) FROM keys"_s);
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 0);
    QVERIFY(ctx.events.filter(u"row "_s).isEmpty());
    QCOMPARE(ctx.last.position, ctx.last.maximum);
}

void PositionCheckTest::deepestCheck()
{
    // A depth above 100 is taken as 100: 101 pages for a site that is not found.
    Bench b;
    const QString site = u"http://example.com"_s;
    const qint64 phrase = b.db.store->addPhrase(b.db.store->addSite(site), u"seo-tools 2.0"_s);
    b.server.setDefault(Utf8Page(Others()));

    RecordingContext ctx;
    QCOMPARE(b.run(ctx, site, 250), kDone);
    QCOMPARE(b.targets(), PageTargets("seo%2Dtools%202%2E0", 1, 101));
    QCOMPARE(b.db.checks(phrase), (CheckRows{{0, b.db.todayIso()}}));
    QCOMPARE(ctx.events.filter(u"status "_s).last(), u"status  Загрузка данных о позиции: seo-tools 2.0... (>1000)"_s);
    QCOMPARE(ctx.events.first(), u"progress 0/100"_s);
}

QTEST_GUILESS_MAIN(PositionCheckTest)
#include "tst_positioncheck.moc"
