// Benchmarks of the page analysis. Subcommands:
//   generate DIR N          writes a site of N pages (plus a few 500 KB pages) into DIR
//   crawl ROOT YANDEX DIR [URLS_OUT]
//                           crawls ROOT with the collector itself, database in DIR;
//                           writes the paths it asked for to URLS_OUT
//   bare ROOT URLS          fetches every path listed in URLS once, nothing else
//   extract                 ExtractLinks on big generated pages
//   slow-path [MB [KIND]]   ExtractLinks on pages built against its slow way, 1 and 8 MB
//                           (MB caps the size; below 1, one page of 0.25 MB)
//   trap DIR [PAGES [standard]]  crawls an endless generated site up to PAGES pages
//                           (default 1,000,000), by the standard link rules with
//                           "standard", and prints the memory per address seen
// Every figure is printed on one line: "<what>: key=value ...".

#include "crawl/crawlqueue.h"
#include "crawl/linkextraction.h"
#include "crawl/sitecrawler.h"

#include "common/curlhttpclient.h"
#include "common/textutil.h"
#include "common/runcontext.h"
#include "common/settings.h"
#include "store/database.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QTextStream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace quorin;

namespace {

struct Usage {
    double cpuSeconds = 0;
    double peakRssMb = 0;
};

// CPU time of this thread, in milliseconds: the figure that other load on the machine
// disturbs least.
double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Runs `work` and returns its thread CPU time and wall time in milliseconds.
template<typename F> std::pair<double, double> Timed(F &&work)
{
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = ThreadCpuMs();
    work();
    return {ThreadCpuMs() - cpu0, wall.nsecsElapsed() / 1e6};
}

Usage ReadUsage()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    Usage r;
    r.cpuSeconds = double(u.ru_utime.tv_sec) + u.ru_utime.tv_usec / 1e6 + double(u.ru_stime.tv_sec)
                   + u.ru_stime.tv_usec / 1e6;
    r.peakRssMb = double(u.ru_maxrss) / 1024.0; // kilobytes on Linux
    return r;
}

QString PageName(int i)
{
    return i == 0 ? QStringLiteral("index.html") : QStringLiteral("p%1.html").arg(i);
}

QString PageLink(int i)
{
    return i == 0 ? QStringLiteral("/") : QStringLiteral("p%1.html").arg(i);
}

// A relative link to page `to` in one of the forms pages use.
QString Anchor(QRandomGenerator &rng, int to, const QString &text)
{
    const QString target = PageLink(to);
    if (to == 0)
        return QStringLiteral("<a href=\"/\">%1</a>").arg(text);
    switch (rng.bounded(6)) {
    case 0: return QStringLiteral("<a href=\"/%1\">%2</a>").arg(target, text);
    case 1: return QStringLiteral("<A HREF='%1'>%2</A>").arg(target, text);
    case 2: return QStringLiteral("<a class=\"item\" href=\"%1\" title=\"%2\">%2</a>").arg(target, text);
    case 3: return QStringLiteral("<a href=\"../%1\">%2</a>").arg(target, text);
    default: return QStringLiteral("<a href=\"%1\">%2</a>").arg(target, text);
    }
}

bool WriteFile(const QString &path, const QString &text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(text.toUtf8());
    return true;
}

// Every page links to its two children in a binary tree (so the crawl reaches all of
// them), to about 46 pages at random, to the home page through a menu that repeats on
// every page, to a few absolute addresses, images and files, and holds a noindex
// block. A few pages are 500 KB with thousands of anchors.
int Generate(const QString &dir, int n)
{
    QDir().mkpath(dir);
    QRandomGenerator rng(20240601u + quint32(n));
    const QString menu = QStringLiteral(
        "<ul class=\"menu\"><li><a href=\"/\">Главная</a></li><li><a href=\"p1.html\">Раздел 1</a></li>"
        "<li><a href=\"p2.html\">Раздел 2</a></li><li><a href=\"mailto:info@site.example\">Почта</a></li></ul>\n");
    QList<int> bigPages;
    for (int k = 1; k <= 5 && k * n / 6 > 0; ++k)
        bigPages << k * n / 6;

    QFile urls(dir + QStringLiteral("/urls.txt"));
    if (!urls.open(QIODevice::WriteOnly))
        return 1;
    qint64 bytes = 0;
    for (int i = 0; i < n; ++i) {
        QString page;
        page.reserve(8000);
        page += QStringLiteral("<html><head><title>Страница %1</title>"
                               "<link rel=\"stylesheet\" href=\"http://cdn.example/style.css\">"
                               "<script src=\"http://cdn.example/app.js\"></script></head><body>\n")
                    .arg(i);
        page += menu;
        page += QStringLiteral("<h1>Страница номер %1</h1>\n<p>").arg(i);
        QList<int> targets;
        for (int c : {2 * i + 1, 2 * i + 2})
            if (c < n)
                targets << c;
        for (int k = 0; k < 46; ++k)
            targets << rng.bounded(n);
        for (int k = 0; k < targets.size(); ++k) {
            page += Anchor(rng, targets[k], QStringLiteral("Ссылка %1").arg(targets[k]));
            page += k % 5 == 4 ? QStringLiteral("</p>\n<p>Текст абзаца с описанием. ") : QStringLiteral(", ");
        }
        page += QStringLiteral("</p>\n<p><img src=\"http://cdn.example/img%1.jpg\" alt=\"\"> "
                               "<a href=\"http://partner.example/\">Партнёр</a> "
                               "<a href=\"http://site.example/abs%1.html\">абсолютная</a> "
                               "<a href=\"files/doc%1.pdf\">Документ</a> <a href=\"img/photo%1.jpg\">Фото</a> "
                               "<a href=\"go.php?url=http://x.example/\">Переход</a></p>\n")
                    .arg(i);
        page += QStringLiteral("<noindex><a href=\"hidden%1.html\">скрыто</a> <a href=\"http://ads.example/\">"
                               "реклама</a></noindex>\n")
                    .arg(i);
        if (bigPages.contains(i)) {
            // A 500 KB page: thousands of anchors to pages of the site, text between.
            page += QStringLiteral("<div class=\"index\">\n");
            for (int k = 0; page.size() < 500 * 1024; ++k) {
                page += Anchor(rng, rng.bounded(n), QStringLiteral("Пункт %1").arg(k));
                page += QStringLiteral(" — краткое описание пункта указателя.<br>\n");
            }
            page += QStringLiteral("</div>\n");
        }
        page += menu;
        page += QStringLiteral("</body></html>\n");
        if (!WriteFile(dir + u'/' + PageName(i), page))
            return 1;
        bytes += page.toUtf8().size();
        urls.write(i == 0 ? "/\n" : ('/' + PageName(i) + u'\n').toUtf8());
    }
    WriteFile(dir + QStringLiteral("/yandsearch"), QStringLiteral("<p>Нашлось %1&nbsp;ответов</p>").arg(n));
    std::printf("generate: pages=%d bytes=%lld big_pages=%lld dir=%s\n", n, bytes, qint64(bigPages.size()),
                qPrintable(dir));
    return 0;
}

// Passes requests on and counts them and their failures; keeps the addresses asked
// for when told to.
class CountingClient : public HttpClient
{
public:
    explicit CountingClient(HttpClient &inner) : m_inner(inner) {}
    HttpResult get(const QString &url) override
    {
        ++requests;
        if (keepAddresses)
            addresses << url;
        HttpResult r = m_inner.get(url);
        failures += r.ok ? 0 : 1;
        return r;
    }
    bool keepAddresses = false;
    QStringList addresses;
    void disconnect() override { m_inner.disconnect(); }
    int requests = 0;
    int failures = 0;

private:
    HttpClient &m_inner;
};

class QuietContext : public RunContext
{
public:
    int rows = 0;
    void rowsStored(int count, const QString &) override { rows = count; }
};

// Crawls `root`; with `urlsOut`, writes the path of every page request (the estimate
// left out) to that file, one a line, for the bare loop.
int Crawl(const QString &root, const QString &yandexHost, const QString &workDir, const QString &urlsOut = {})
{
    QDir().mkpath(workDir);
    const QString path = workDir + QStringLiteral("/quorin.web");
    QFile::remove(path);
    if (!EnsureDatabaseFile(path).ok || !OpenDatabase(path, QStringLiteral("bench")).ok) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return 1;
    }
    int pages = 0;
    int requests = 0;
    int failures = 0;
    double seconds = 0;
    Usage before, after;
    {
        Store store(QSqlDatabase::database(QStringLiteral("bench")));
        store.addSite(root);
        CurlHttpClient curl(30);
        CountingClient http(curl);
        http.keepAddresses = !urlsOut.isEmpty();
        ServiceSettings settings;
        settings.yandexHost = yandexHost;
        QuietContext ctx;
        before = ReadUsage();
        QElapsedTimer timer;
        timer.start();
        CrawlSite(store, http, ctx, root, settings, {QStringLiteral("print")});
        seconds = timer.nsecsElapsed() / 1e9;
        after = ReadUsage();
        pages = ctx.rows;
        requests = http.requests;
        failures = http.failures;
        if (!urlsOut.isEmpty()) {
            QFile out(urlsOut);
            if (!out.open(QIODevice::WriteOnly))
                return 1;
            QString base = root;
            base.chop(1);
            for (const QString &url : http.addresses)
                if (url.startsWith(base))
                    out.write(url.mid(base.size()).toUtf8() + '\n');
        }
    }
    CloseDatabase(QStringLiteral("bench"));
    const double cpu = after.cpuSeconds - before.cpuSeconds;
    std::printf("crawl: pages=%d requests=%d failed=%d wall_s=%.3f pages_per_s=%.0f cpu_us_per_page=%.1f "
                "wall_us_per_page=%.1f peak_rss_mb=%.1f\n",
                pages, requests, failures, seconds, pages / seconds, cpu / pages * 1e6, seconds / pages * 1e6,
                after.peakRssMb);
    return 0;
}

int Bare(const QString &root, const QString &urlsFile)
{
    QFile f(urlsFile);
    if (!f.open(QIODevice::ReadOnly))
        return 1;
    QStringList urls;
    QString base = root;
    if (base.endsWith(u'/'))
        base.chop(1);
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (!line.isEmpty())
            urls << base + line;
    }
    CurlHttpClient http(30);
    const Usage before = ReadUsage();
    QElapsedTimer timer;
    timer.start();
    int ok = 0;
    qint64 chars = 0;
    for (const QString &url : urls) {
        const HttpResult r = http.get(url);
        ok += r.ok ? 1 : 0;
        chars += r.body.size();
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    const Usage after = ReadUsage();
    const double cpu = after.cpuSeconds - before.cpuSeconds;
    std::printf("bare: pages=%lld ok=%d chars=%lld wall_s=%.3f pages_per_s=%.0f cpu_us_per_page=%.1f "
                "peak_rss_mb=%.1f\n",
                qint64(urls.size()), ok, chars, seconds, urls.size() / seconds, cpu / urls.size() * 1e6,
                after.peakRssMb);
    return 0;
}

// ExtractLinks alone on every page of a generated site, as the crawl would see them.
int ExtractSite(const QString &dir, int rounds)
{
    QStringList pages;
    for (const QString &name : QDir(dir).entryList({QStringLiteral("*.html")}, QDir::Files)) {
        QFile f(dir + u'/' + name);
        if (f.open(QIODevice::ReadOnly))
            pages << QString::fromUtf8(f.readAll());
    }
    const QString root = QStringLiteral("http://127.0.0.1/");
    CrawlQueue queue;
    TextSet stored;
    const StoredPageLookup lookup = [&](const QString &c) { return stored.contains(c.left(255).toCaseFolded()); };
    qint64 chars = 0;
    int internal = 0;
    double bigMs = 0;
    int big = 0;
    const auto t = Timed([&] {
        for (int r = 0; r < rounds; ++r)
        for (const QString &page : pages) {
            if (r > 0 && page.size() > 100000)
                continue;
            queue.append(root);
            const double before = ThreadCpuMs();
            internal += ExtractLinks(page, root, queue, lookup, {QStringLiteral("print")}, nullptr).internal;
            if (page.size() > 100000) {
                bigMs += ThreadCpuMs() - before;
                ++big;
            }
            stored.insert(queue.front().toCaseFolded());
            queue.popFront();
            chars += page.size();
        }
    });
    std::printf("extract_site: pages=%lld chars=%lld internal=%d cpu_us_per_page=%.1f big_pages=%d big_cpu_ms=%.2f "
                "other_cpu_us_per_page=%.1f\n",
                qint64(pages.size()), chars, internal, t.first * 1e3 / pages.size(), big, bigMs,
                (t.first - bigMs) * 1e3 / (pages.size() - big));
    return 0;
}

// The steps of ExtractLinks on one page, each repeated, in microseconds of CPU.
int PageSteps(const QString &file, int rounds)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 1;
    const QString page = QString::fromUtf8(f.readAll());
    const QString root = QStringLiteral("http://127.0.0.1/");
    QString normal, text;
    int external = 0;
    AnchorSpans spans;
    auto per = [&](auto &&work) {
        const double ms = Timed([&] {
            for (int r = 0; r < rounds; ++r)
                work();
        }).first;
        return ms * 1e3 / rounds;
    };
    const double tNormal = per([&] { normal = NormaliseMarkup(page); });
    const double tNoindex = per([&] { text = RemoveNoindexBlocks(normal); });
    const double tCount = per([&] { external = ExternalLinkCount(text); });
    const double tSpans = per([&] { spans = FindAnchorSpans(text); });
    int internal = 0;
    const double tWhole = per([&] {
        CrawlQueue queue;
        queue.append(root);
        internal = ExtractLinks(page, root, queue, {}, {QStringLiteral("print")}, nullptr).internal;
    });
    std::printf("page_steps: chars=%lld spans=%lld internal=%d normalise_us=%.2f noindex_us=%.2f count_us=%.2f "
                "spans_us=%.2f whole_us=%.2f\n",
                qint64(page.size()), qint64(spans.spans.size()), internal, tNormal, tNoindex, tCount, tSpans,
                tWhole);
    return 0;
}

// The cost of one pages row: inserted one statement at a time, and in transactions of
// 100 rows.
int Inserts(const QString &workDir)
{
    QDir().mkpath(workDir);
    const QString path = workDir + QStringLiteral("/inserts.web");
    QFile::remove(path);
    if (!EnsureDatabaseFile(path).ok || !OpenDatabase(path, QStringLiteral("inserts")).ok)
        return 1;
    {
        Store store(QSqlDatabase::database(QStringLiteral("inserts")));
        const qint64 site = store.addSite(QStringLiteral("http://site.example/"));
        const int rows = 5000;
        const auto single = Timed([&] {
            for (int i = 0; i < rows; ++i)
                store.insertPage(site, QStringLiteral("http://site.example/p%1.html").arg(i), 50, 3);
        });
        const auto batched = Timed([&] {
            for (int i = 0; i < rows; i += 100)
                store.transaction([&] {
                    for (int k = i; k < i + 100; ++k)
                        store.insertPage(site, QStringLiteral("http://site.example/q%1.html").arg(k), 50, 3);
                });
        });
        std::printf("inserts: rows=%d single_cpu_us_per_row=%.1f single_wall_us_per_row=%.1f "
                    "batched_cpu_us_per_row=%.1f batched_wall_us_per_row=%.1f\n",
                    rows, single.first * 1e3 / rows, single.second * 1e3 / rows, batched.first * 1e3 / rows,
                    batched.second * 1e3 / rows);
    }
    CloseDatabase(QStringLiteral("inserts"));
    return 0;
}

// A page of about `bytes` characters with `anchors` distinct relative anchors, some
// absolute sources and a noindex block every so often.
QString BigPage(qsizetype chars, int anchors)
{
    QString page;
    page.reserve(chars + 1024);
    page += QStringLiteral("<html><head><title>Указатель</title></head><body>\n");
    QString filler;
    if (chars > 0) {
        const qsizetype bare = BigPage(0, anchors).size();
        filler = QString(qMax<qsizetype>(0, (chars - bare) / qMax(1, anchors)), u'т');
    }
    for (int k = 0; k < anchors; ++k) {
        page += QStringLiteral("<a href=\"/section%1/page%2.html\">Страница %2</a>").arg(k % 17).arg(k);
        if (k % 50 == 0)
            page += QStringLiteral("<img src=\"http://cdn.example/i%1.png\">").arg(k);
        if (k % 200 == 0)
            page += QStringLiteral("<noindex><a href=\"ad%1.html\">x</a></noindex>").arg(k);
        page += filler;
        page += u'\n';
    }
    page += QStringLiteral("</body></html>\n");
    return page;
}

// Where the time goes, step by step (thread CPU milliseconds).
void PrintSteps(const QString &page)
{
    QString normal, text;
    int external = 0;
    AnchorSpans spans;
    const double tNormal = Timed([&] { normal = NormaliseMarkup(page); }).first;
    const double tNoindex = Timed([&] { text = RemoveNoindexBlocks(normal); }).first;
    const double tCount = Timed([&] { external = ExternalLinkCount(text); }).first;
    const double tSpans = Timed([&] { spans = FindAnchorSpans(text); }).first;
    std::printf("extract_steps: chars=%lld normalise_ms=%.2f noindex_ms=%.2f external_count_ms=%.2f spans_ms=%.2f "
                "spans=%lld external=%d walk_gave_up=%d\n",
                qint64(page.size()), tNormal, tNoindex, tCount, tSpans, qint64(spans.spans.size()), external,
                int(spans.walkGaveUp));
}

// The best of `repeats` runs: thread CPU milliseconds and wall milliseconds.
std::pair<double, double> TimeExtract(const QString &page, int repeats, int *internal)
{
    const QString root = QStringLiteral("http://site.example/");
    std::pair<double, double> best{1e9, 1e9};
    for (int r = 0; r < repeats; ++r) {
        CrawlQueue queue;
        queue.append(root);
        const auto t = Timed([&] {
            *internal = ExtractLinks(page, root, queue, {}, {QStringLiteral("print")}, nullptr).internal;
        });
        best.first = std::min(best.first, t.first);
        best.second = std::min(best.second, t.second);
    }
    return best;
}

int Extract()
{
    int internal = 0;
    const QString page = BigPage(1024 * 1024, 5000);
    const auto [cpu, wall] = TimeExtract(page, 9, &internal);
    std::printf("extract: chars=%lld anchors=5000 internal=%d best_cpu_ms=%.2f best_wall_ms=%.2f\n",
                qint64(page.size()), internal, cpu, wall);
    for (const double mb : {0.25, 0.5, 1.0, 2.0, 4.0, 8.0}) {
        const QString p = BigPage(qsizetype(mb * 1024 * 1024), int(5000 * mb));
        const auto [t, w] = TimeExtract(p, 7, &internal);
        PrintSteps(p);
        std::printf("extract_scaling: mb=%.2f anchors=%d internal=%d best_cpu_ms=%.2f cpu_ms_per_mb=%.2f "
                    "best_wall_ms=%.2f\n",
                    mb, int(5000 * mb), internal, t, t / mb, w);
    }
    // The literal rules on a small page, for comparison.
    {
        const QString p = BigPage(256 * 1024, 1250);
        const QString root = QStringLiteral("http://site.example/");
        QStringList queue{root};
        LinkCounts c;
        const double t = Timed([&] { c = ExtractLinksLiteral(p, root, queue, {}, {QStringLiteral("print")}, nullptr); })
                             .first;
        std::printf("extract_literal: mb=0.25 anchors=1250 internal=%d cpu_ms=%.1f\n", c.internal, t);
    }
    return 0;
}

// Pages built against the extraction's slow way, of about `chars` characters each.
//   junction: a stray "<" before the first anchor and an "a" after it; deleting that
//             anchor joins them into an "<a" in front of all the others;
//   no-open:  closing tags and no "<a" at all, so that every span runs from the start
//             of the text;
//   tails:    every anchor holds a copy of the first one at its end, which the first
//             deletion cuts out of all of them;
//   long-heads: one long anchor, then many short ones, a long text without tags and
//             copies of the short anchors: each deletion joins the long text to the
//             next copy;
//   deep:     a junction as above, distinct anchors, then copies of them in the
//             reverse order, each after a short text: each copy is cut one deletion
//             earlier than the one before it, so the text left over waits at as many
//             levels as there are anchors;
//   tail-start: no "<a" at all, and every span starts with the end of a "</a>" (">",
//             "a>", "/a>"), so that a copy of it could begin inside the "</a>" before;
//   across:   as tail-start, but each span is followed by a segment that is the
//             span without that end (its body), after the "</a>" that the span's own
//             deletion takes;
//   crossing: spans that start with the end of a "</a>", then, for each, a segment
//             and the span's body: every deletion takes the end of the segment before
//             the body together with the body, and what is left joins the next
//             segment;
//   bodies:   a segment is the body of a later span, but an earlier deletion takes
//             its end together with the segment after it, so that it is not that
//             body any more when the later one comes;
//   chain:    as crossing, but the body that a later span takes across two
//             segments is itself made by an earlier such deletion;
//   long-rest: a junction, short anchors, one long anchor, then a long text and
//             copies of the short anchors but the first: each deletion cuts the copy
//             after the long text, which joins the next copy and is cut again by the
//             next deletion, while the long anchor is among the spans so far;
//   near-miss: rounds of a span whose ending agrees with many segments for a
//             thousand characters and then parts from them, followed by the span
//             that cuts those segments, whose left-overs join their next segments;
//   creep:    segments that all end alike for a long way, and rounds of spans each
//             of which agrees with that ending one character further than the one
//             before it, so that the segments part from the spans ever deeper;
//   ordinary: distinct anchors with text between them.
QString SlowPathPage(const QString &kind, qsizetype chars)
{
    QString page;
    page.reserve(chars + 64);
    if (kind == u"deep") {
        page += QStringLiteral("<html><body><<a href=\"f\">l</a>a ");
        QStringList anchors;
        for (int i = 0; page.size() < chars / 2; ++i) {
            anchors << QStringLiteral("<a href=\"p%1\">l</a>").arg(i);
            page += anchors.back();
        }
        for (qsizetype i = anchors.size() - 1; i >= 0; --i)
            page += u"x "_qs + anchors[i];
        return page;
    }
    if (kind == u"bodies") {
        QString rest;
        for (int i = 0; page.size() + rest.size() < chars; ++i) {
            page += QStringLiteral(">x%1</a>a>z%1</a>").arg(i);
            rest += QStringLiteral("p%1</a>z%1</a>x%1</a>w%1</a>").arg(i);
        }
        return page + rest;
    }
    if (kind == u"crossing" || kind == u"chain") {
        static const QString tails[] = {u">"_qs, u"a>"_qs, u"/a>"_qs};
        QString rest;
        for (int i = 0; page.size() + rest.size() < chars; ++i) {
            if (kind == u"crossing") {
                page += tails[i % 3] + QStringLiteral("q%1</a>").arg(i);
                rest += QStringLiteral("w%1</a>q%1</a>").arg(i);
            } else {
                page += QStringLiteral("/a>x%1</a>a><>x%1</a>").arg(i);
                rest += QStringLiteral("e%1</a></a>x%1</a>>x%1</a>").arg(i);
            }
        }
        return page + rest;
    }
    if (kind == u"tail-start" || kind == u"across") {
        static const QString tails[] = {u">"_qs, u"a>"_qs, u"/a>"_qs};
        page += QStringLiteral("<html><body>");
        for (int i = 0; page.size() < chars; ++i) {
            page += tails[i % 3] + QStringLiteral("x%1</a>").arg(i);
            if (kind == u"across")
                page += QStringLiteral("y</a>x%1</a>").arg(i);
        }
        return page;
    }
    if (kind == u"long-rest") {
        page += QStringLiteral("<html><body><<a href=\"f\">l</a>a ");
        QString anchors;
        for (int i = 0; anchors.size() < chars / 4; ++i)
            anchors += QStringLiteral("<a href=\"q%1\">l</a>").arg(i);
        page += anchors + QStringLiteral("<a href=\"x\">") + QString(chars / 4, u'y') + QStringLiteral("</a>");
        page += QString(chars / 4, u'z') + anchors.mid(anchors.indexOf(u"</a>") + 4);
        return page;
    }
    if (kind == u"creep") {
        // Segments that all end alike for a long way, and rounds of spans each of which
        // agrees with that ending one character further than the one before it, then
        // the span that cuts the segments, whose left-overs join their next segments.
        page += QStringLiteral("<html><body><<a href=\"f\">l</a>a ");
        const qsizetype length = qsizetype(std::cbrt(4.0 * double(chars) / 3));
        QString y;
        for (qsizetype i = 0; i < length; ++i)
            y += QChar(char16_t(u'b' + i % 24));
        const int rounds = int(length / 2);
        for (int r = 0; r < rounds; ++r) {
            for (qsizetype j = 1; j < length; ++j)
                page += QStringLiteral("<a>#") + y.right(j) + QStringLiteral("<a c%1>z</a>").arg(r);
            page += QStringLiteral("<a c%1>z</a>").arg(r);
        }
        const qsizetype block = length + 8 + rounds * 14;
        for (int m = 0; page.size() + block < chars; ++m) {
            page += QStringLiteral("p%1").arg(m) + y;
            for (int r = 0; r < rounds; ++r)
                page += QStringLiteral("<a c%1>z</a>").arg(r);
        }
        return page;
    }
    if (kind == u"near-miss") {
        // Rounds of a span that ends like many segments for a long way and then parts
        // from them, then the span that cuts them all, so that what is left of each
        // joins its next segment.
        page += QStringLiteral("<html><body><<a href=\"f\">l</a>a ");
        const qsizetype length = 1024;
        int rounds = 1;
        while (qsizetype(rounds + 1) * (rounds + 1) * 16 + qsizetype(rounds + 1) * 2 * length < chars)
            ++rounds;
        const QString run(length, u'y');
        for (int r = 0; r < rounds; ++r)
            page += QStringLiteral("<a n%1>").arg(r) + run + QStringLiteral("<a c%1>z</a><a c%1>z</a>").arg(r);
        for (int m = 0; m < rounds; ++m) {
            page += QStringLiteral("p%1").arg(m) + run;
            for (int r = 0; r < rounds; ++r)
                page += QStringLiteral("<a c%1>z</a>").arg(r);
        }
        return page;
    }
    if (kind == u"long-heads") {
        page += QStringLiteral("<html><body><a href=\"x\">") + QString(chars / 4, u'y') + QStringLiteral("</a>");
        QString anchors;
        for (int i = 0; anchors.size() < chars / 4; ++i)
            anchors += QStringLiteral("<a href=\"q%1\">l</a>").arg(i);
        page += anchors + QString(chars / 4, u'z') + anchors;
        return page;
    }
    if (kind == u"junction")
        page += QStringLiteral("<html><body><<a href=\"f\">l</a>a ");
    else if (kind == u"tails")
        page += QStringLiteral("<html><body><a href=\"f\">l</a>");
    else
        page += QStringLiteral("<html><body>");
    for (int i = 0; page.size() < chars; ++i) {
        if (kind == u"junction")
            page += QStringLiteral("<a href=\"p%1\">l</a>").arg(i);
        else if (kind == u"no-open")
            page += QStringLiteral("x%1</a>").arg(i);
        else if (kind == u"tails")
            page += QStringLiteral("<a href=\"p%1\"><a href=\"f\">l</a>").arg(i);
        else
            page += QStringLiteral("<p>Текст <a href=\"p%1.html\">ссылка</a></p>\n").arg(i);
    }
    return page;
}

int SlowPath(double maxMb, const QString &only)
{
    for (const double mb : {qMin(maxMb, 0.25), 1.0, 8.0}) {
        if (mb > maxMb || (mb < 1.0 && maxMb >= 1.0))
            continue;
        for (const QString &kind : {u"ordinary"_qs, u"junction"_qs, u"no-open"_qs, u"tails"_qs, u"long-heads"_qs,
                                   u"deep"_qs, u"tail-start"_qs, u"across"_qs, u"crossing"_qs, u"bodies"_qs, u"chain"_qs, u"long-rest"_qs, u"near-miss"_qs, u"creep"_qs}) {
            if (!only.isEmpty() && kind != only)
                continue;
            const QString page = SlowPathPage(kind, qsizetype(mb * 1024 * 1024));
            const QString text = RemoveNoindexBlocks(NormaliseMarkup(page));
            AnchorSpans spans;
            const double spansMs = Timed([&] { spans = FindAnchorSpans(text); }).first;
            int internal = 0;
            const auto [cpu, wall] = TimeExtract(page, 3, &internal);
            std::printf("slow_path: kind=%s mb=%.2g chars=%lld spans=%lld walk_gave_up=%d internal=%d "
                        "spans_cpu_ms=%.1f best_cpu_ms=%.1f best_wall_ms=%.1f\n",
                        qPrintable(kind), mb, qint64(page.size()), qint64(spans.spans.size()),
                        int(spans.walkGaveUp), internal, spansMs, cpu, wall);
            std::fflush(stdout);
        }
    }
    return 0;
}

// Resident size of this process now and at its peak, in kilobytes.
std::pair<qint64, qint64> ResidentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    qint64 now = 0, peak = 0;
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                now = line.mid(6).trimmed().split(' ').value(0).toLongLong();
            else if (line.startsWith("VmHWM:"))
                peak = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    return {now, peak};
}

// An address trap on 127.0.0.1, made up as it is asked: page "/?p=X" links to "?p=X0"
// and "?p=X1", the root page to "?p=0" and "?p=1"; every other path answers 404.
// Keep-alive, one connection at a time, on a thread of its own.
class TrapServer
{
public:
    TrapServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        ::listen(m_fd, 16);
        m_thread = std::thread([this] { serve(); });
    }
    ~TrapServer()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    quint16 port() const { return m_port; }

private:
    void serve()
    {
        while (!m_stop) {
            const int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0)
                return;
            const int one = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            QByteArray buffer;
            char chunk[8192];
            for (;;) {
                const qsizetype end = buffer.indexOf("\r\n\r\n");
                if (end < 0) {
                    const ssize_t n = ::read(client, chunk, sizeof chunk);
                    if (n <= 0)
                        break;
                    buffer.append(chunk, n);
                    continue;
                }
                const QByteArray line = buffer.left(buffer.indexOf("\r\n"));
                buffer.remove(0, end + 4);
                const QByteArray target = line.split(' ').value(1);
                QByteArray body;
                int status = 200;
                if (target == "/") {
                    body = "<html><body><a href=\"?p=0\">0</a> <a href=\"?p=1\">1</a></body></html>";
                } else if (target.startsWith("/?p=")) {
                    const QByteArray x = target.mid(4);
                    body = "<html><body><a href=\"?p=" + x + "0\">0</a> <a href=\"?p=" + x + "1\">1</a></body></html>";
                } else {
                    status = 404;
                    body = "none";
                }
                const QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Not Found")
                                          + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                                          + QByteArray::number(body.size()) + "\r\n\r\n" + body;
                qsizetype sent = 0;
                while (sent < answer.size()) {
                    const ssize_t n = ::write(client, answer.constData() + sent, size_t(answer.size() - sent));
                    if (n <= 0)
                        break;
                    sent += n;
                }
            }
            ::close(client);
        }
    }

    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic_bool m_stop{false};
    std::thread m_thread;
};

// A crawl of the trap up to `pages` pages (the page limit), and the memory it took.
int Trap(const QString &workDir, int pages, bool standard)
{
    QDir().mkpath(workDir);
    const QString path = workDir + QStringLiteral("/trap.web");
    QFile::remove(path);
    if (!EnsureDatabaseFile(path).ok || !OpenDatabase(path, QStringLiteral("trap")).ok)
        return 1;
    TrapServer server;
    const QString root = QStringLiteral("http://127.0.0.1:%1/").arg(server.port());
    qint64 seen = 0;
    int rows = 0;
    double seconds = 0;
    std::pair<qint64, qint64> before, after;
    {
        Store store(QSqlDatabase::database(QStringLiteral("trap")));
        store.addSite(root);
        CurlHttpClient curl(30);
        CountingClient http(curl);
        ServiceSettings settings;
        settings.yandexHost = QStringLiteral("127.0.0.1:%1").arg(server.port());
        settings.maxPages = pages;
        settings.standardLinkRules = standard;
        QuietContext ctx;
        before = ResidentKb();
        QElapsedTimer timer;
        timer.start();
        CrawlSite(store, http, ctx, root, settings, {});
        seconds = timer.nsecsElapsed() / 1e9;
        after = ResidentKb();
        rows = ctx.rows;
        // Every page fetched brought two new addresses; the root brought two as well.
        seen = 1 + 2 * qint64(rows);
    }
    CloseDatabase(QStringLiteral("trap"));
    const double grownKb = double(after.second - before.first);
    std::printf("trap: rules=%s pages=%d addresses_seen=%lld wall_s=%.1f pages_per_s=%.0f rss_before_mb=%.1f "
                "peak_rss_mb=%.1f grown_mb=%.1f bytes_per_address=%.1f\n",
                standard ? "standard" : "classic", rows, seen, seconds, rows / seconds, before.first / 1024.0,
                after.second / 1024.0, grownKb / 1024.0, grownKb * 1024.0 / double(seen));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == u"generate")
        return Generate(args[2], args[3].toInt());
    if (args.size() >= 5 && args[1] == u"crawl")
        return Crawl(args[2], args[3], args[4], args.value(5));
    if (args.size() >= 2 && args[1] == u"slow-path")
        return SlowPath(args.size() >= 3 ? args[2].toDouble() : 8.0, args.value(3));
    if (args.size() >= 3 && args[1] == u"trap")
        return Trap(args[2], args.size() >= 4 ? args[3].toInt() : 1000000, args.value(4) == u"standard");
    if (args.size() >= 4 && args[1] == u"bare")
        return Bare(args[2], args[3]);
    if (args.size() >= 3 && args[1] == u"extract-site")
        return ExtractSite(args[2], args.size() >= 4 ? args[3].toInt() : 1);
    if (args.size() >= 3 && args[1] == u"page-steps")
        return PageSteps(args[2], args.size() >= 4 ? args[3].toInt() : 2000);
    if (args.size() >= 3 && args[1] == u"inserts")
        return Inserts(args[2]);
    if (args.size() >= 2 && args[1] == u"extract")
        return Extract();
    std::fprintf(stderr,
                 "usage: %s generate DIR N | crawl ROOT YANDEX_HOST WORKDIR | bare ROOT URLS_FILE | extract\n",
                 argv[0]);
    return 2;
}
