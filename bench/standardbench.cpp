// Benchmarks of the standard link rules. Subcommands:
//   tokenize                          the HTML parser on a 1 MB page with 5,000 anchors
//   generate DIR N HOST               writes a site of N pages for https://HOST/ into DIR
//   crawl ROOT YANDEX DIR CA LIST [CONNECTIONS [nofacts]]
//                                     crawls ROOT under the standard rules, database in
//                                     DIR, CA file CA ("-" for none), CONNECTIONS
//                                     requests at once (default: the setting's default);
//                                     writes the stored addresses to LIST; "nofacts":
//                                     without the pages' facts, graph and sitemaps
//   bare LIST CA                      fetches every address of LIST once, nothing else
//   extract DIR ROOT                  examines every page of a generated site in DIR as
//                                     the crawl does (ROOT: its address), without network
// Every figure is printed on one line: "<what>: key=value ...".

#include "crawl/htmllinks.h"
#include "crawl/sitecrawler.h"
#include "crawl/standardcrawl.h"
#include "crawl/urlresolve.h"

#include "common/curlhttpclient.h"
#include "common/runcontext.h"
#include "common/settings.h"
#include "store/database.h"
#include "store/store.h"
#include "store/views.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>

#ifdef QUORIN_BENCH_GUMBO
#include <gumbo.h>
#endif

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>

using namespace quorin;

namespace {

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec) + u.ru_utime.tv_usec / 1e6 + double(u.ru_stime.tv_sec) + u.ru_stime.tv_usec / 1e6;
}

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// A page of about 1 MB with 5,000 anchors among ordinary markup.
QByteArray BigPage()
{
    QByteArray page = "<!DOCTYPE html><html><head><meta charset=utf-8><title>Big</title>"
                      "<base href=\"/docs/\"></head><body>\n";
    int anchors = 0;
    while (page.size() < 1000000) {
        if (anchors < 5000) {
            const QByteArray n = QByteArray::number(anchors);
            switch (anchors % 4) {
            case 0: page += "<p class=\"item\">Пункт " + n + " &amp; текст. <a href=\"page" + n + ".html\">ссылка " + n + "</a></p>\n"; break;
            case 1: page += "<li><A HREF='../dir/p" + n + ".html#x'>" + n + "</A> <img src=\"i" + n + ".png\" alt=\"\"></li>\n"; break;
            case 2: page += "<div><a class=x href=/abs/" + n + "?a=1&amp;b=2 title=\"t\">" + n + "</a></div>\n"; break;
            default: page += "<span><a href=\"https://other.example/" + n + "\">внешняя</a></span>\n"; break;
            }
            ++anchors;
        } else {
            page += "<div class=\"filler\"><span>Обычный текст страницы, много слов подряд без ссылок.</span></div>\n";
        }
    }
    page += "</body></html>\n";
    return page;
}

#ifdef QUORIN_BENCH_GUMBO
int GumboAnchors(const GumboNode *node)
{
    if (node->type != GUMBO_NODE_ELEMENT)
        return 0;
    int count = node->v.element.tag == GUMBO_TAG_A && gumbo_get_attribute(&node->v.element.attributes, "href") ? 1 : 0;
    const GumboVector &children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i)
        count += GumboAnchors(static_cast<const GumboNode *>(children.data[i]));
    return count;
}
#endif

int Tokenize()
{
    const QByteArray page = BigPage();
    const int rounds = 15;
    double best = 1e9, bestWall = 1e9;
    int anchors = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = ThreadCpuMs();
        anchors = int(ReadHtmlLinks(page).anchors.size());
        best = std::min(best, ThreadCpuMs() - cpu0);
        bestWall = std::min(bestWall, wall.nsecsElapsed() / 1e6);
    }
    std::printf("tokenizer libxml2: bytes=%lld anchors=%d best_cpu_ms=%.2f best_wall_ms=%.2f\n", qint64(page.size()),
                anchors, best, bestWall);

    best = 1e9;
    StandardLinks links;
    for (int r = 0; r < rounds; ++r) {
        const double cpu0 = ThreadCpuMs();
        links = ExtractStandardLinks(page, QUrl(QStringLiteral("https://site.example/a/b.html")),
                                     QStringLiteral("site.example"), {});
        best = std::min(best, ThreadCpuMs() - cpu0);
    }
    std::printf("links standard: internal=%d external=%d follow=%lld best_cpu_ms=%.2f\n", links.internal,
                links.external, qint64(links.follow.size()), best);

#ifdef QUORIN_BENCH_GUMBO
    best = 1e9;
    bestWall = 1e9;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = ThreadCpuMs();
        GumboOutput *out = gumbo_parse_with_options(&kGumboDefaultOptions, page.constData(), size_t(page.size()));
        anchors = GumboAnchors(out->root);
        gumbo_destroy_output(&kGumboDefaultOptions, out);
        best = std::min(best, ThreadCpuMs() - cpu0);
        bestWall = std::min(bestWall, wall.nsecsElapsed() / 1e6);
    }
    std::printf("tokenizer gumbo: bytes=%lld anchors=%d best_cpu_ms=%.2f best_wall_ms=%.2f\n", qint64(page.size()),
                anchors, best, bestWall);
#endif
    return 0;
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QString PagePath(int i)
{
    return i == 0 ? QStringLiteral("/") : QStringLiteral("/s%1/p%2.html").arg(i % 20).arg(i);
}

// A link from page `from` to page `to` in one of the forms the standard rules resolve.
QString Link(QRandomGenerator &rng, const QString &host, int from, int to)
{
    const QString path = PagePath(to);
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const bool sameFolder = from != 0 && to != 0 && from % 20 == to % 20;
    switch (rng.bounded(8)) {
    case 0: return QStringLiteral("<a href=\"https://%1%2\">%3</a>").arg(host, path).arg(to);
    case 1: return QStringLiteral("<a href=\"//%1%2#part\">%3</a>").arg(host, path).arg(to);
    case 2: return QStringLiteral("<A HREF='%1'>%2</A>").arg(path).arg(to);
    case 3:
        if (from != 0 && to != 0)
            return QStringLiteral("<a href=\"../s%1/%2\">%3</a>").arg(to % 20).arg(name).arg(to);
        return QStringLiteral("<a href=\"%1\">%2</a>").arg(path).arg(to);
    case 4:
        if (sameFolder)
            return QStringLiteral("<a href=%1>%2</a>").arg(name).arg(to);
        return QStringLiteral("<a class=\"x\" href=\"%1\" title=\"&quot;%2&quot;\">%2</a>").arg(path).arg(to);
    case 5:
        if (from != 0 && to != 0)
            return QStringLiteral("<area href=\"./../s%1/%2\">").arg(to % 20).arg(name);
        return QStringLiteral("<area href=\"%1\">").arg(path);
    default: return QStringLiteral("<a href=\"%1\">%2</a>").arg(path).arg(to);
    }
}

// Every page links to its two children in a binary tree, to 30 pages at random in the
// forms above, to a menu, to external sites, a file, an image and a mail address; a
// page moved with a redirect is linked from the start page.
int Generate(const QString &dir, int n, const QString &host)
{
    QRandomGenerator rng(20261216u + quint32(n));
    if (!WriteFile(dir + QStringLiteral("/files/price.pdf"), QByteArray(2000, 'p'))
        || !WriteFile(dir + QStringLiteral("/files/data.bin"), QByteArray(3000, 'd')))
        return 1;
    for (int i = 0; i < n; ++i) {
        QString page = QStringLiteral("<!DOCTYPE html><html><head><meta charset=utf-8><title>Страница %1</title>"
                                      "<link rel=stylesheet href=\"/files/style.css\"></head><body>\n"
                                      "<ul><li><a href=\"/\">Главная</a><li><a href=\"mailto:info@example.org\">Почта</a>"
                                      "<li><a href=\"https://other.example/\">Партнёр</a></ul>\n<p>")
                           .arg(i);
        for (int c : {2 * i + 1, 2 * i + 2})
            if (c < n)
                page += Link(rng, host, i, c) + u' ';
        for (int k = 0; k < 30; ++k)
            page += Link(rng, host, i, int(rng.bounded(n))) + u' ';
        page += QStringLiteral("</p>\n<p><a href=\"/files/price.pdf\">Прайс</a> <a href=\"/files/data.bin\">Данные</a> "
                               "<img src=\"/files/logo.png\" alt=\"\"> <a href=\"javascript:void(0)\">Меню</a></p>\n");
        if (i == 0)
            page += QStringLiteral("<p><a href=\"/moved.html\">Перенесённая страница</a></p>\n");
        page += QStringLiteral("<p>%1</p></body></html>\n").arg(QString(400, u'т'));
        const QString file = i == 0 ? dir + QStringLiteral("/index.html") : dir + PagePath(i);
        if (!WriteFile(file, page.toUtf8()))
            return 1;
    }
    return 0;
}

class QuietContext : public RunContext
{
public:
    int rows = 0;
    void rowsStored(int count, const QString &) override { rows = count; }
};

int Crawl(const QString &root, const QString &yandexHost, const QString &workDir, const QString &caFile,
          const QString &listFile, int connections, bool facts, int readThreads)
{
    QDir().mkpath(workDir);
    const QString path = workDir + QStringLiteral("/quorin.web");
    QFile::remove(path);
    if (!EnsureDatabaseFile(path).ok || !OpenDatabase(path, QStringLiteral("bench")).ok) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return 1;
    }
    QStringList stored;
    double seconds = 0, cpu = 0;
    int answers = 0;
    {
        Store store(QSqlDatabase::database(QStringLiteral("bench")));
        const qint64 site = store.addSite(root);
        CurlHttpClient http(30);
        if (caFile != u"-")
            http.setCaFile(caFile);
        ServiceSettings settings;
        settings.yandexHost = yandexHost;
        settings.standardLinkRules = true;
        settings.connections = connections;
        settings.readThreads = readThreads;
        QuietContext ctx;
        const double cpu0 = CpuSeconds();
        QElapsedTimer timer;
        timer.start();
        StandardCrawlWindow window;
        window.readFacts = facts;
        CrawlSite(store, http, ctx, root, settings, {}, CrawlStart::New, nullptr, &window);
        seconds = timer.nsecsElapsed() / 1e9;
        cpu = CpuSeconds() - cpu0;
        stored = FirstColumn(PagesView(store, site, QString()));
        answers = int(LoadAnswers(store, site, QString(), true).size());
    }
    CloseDatabase(QStringLiteral("bench"));
    QFile list(listFile);
    if (!list.open(QIODevice::WriteOnly))
        return 1;
    for (const QString &url : stored)
        list.write(url.toUtf8() + '\n');
    const double pages = double(stored.size());
    std::printf("crawl standard: connections=%d threads=%d facts=%s pages=%lld answers=%d wall_s=%.3f pages_per_s=%.0f "
                "cpu_us_per_page=%.1f\n",
                connections, readThreads, facts ? "on" : "off", qint64(stored.size()), answers, seconds, pages / seconds,
                cpu / pages * 1e6);
    return 0;
}

int Bare(const QString &listFile, const QString &caFile)
{
    QFile f(listFile);
    if (!f.open(QIODevice::ReadOnly))
        return 1;
    QStringList urls;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (!line.isEmpty())
            urls << line;
    }
    CurlHttpClient http(30);
    if (caFile != u"-")
        http.setCaFile(caFile);
    const double cpu0 = CpuSeconds();
    QElapsedTimer timer;
    timer.start();
    int ok = 0;
    for (const QString &url : urls)
        ok += http.get(url).ok ? 1 : 0;
    const double seconds = timer.nsecsElapsed() / 1e9;
    const double cpu = CpuSeconds() - cpu0;
    std::printf("bare: pages=%lld ok=%d wall_s=%.3f pages_per_s=%.0f cpu_us_per_page=%.1f\n", qint64(urls.size()), ok,
                seconds, urls.size() / seconds, cpu / urls.size() * 1e6);
    return 0;
}

// What the crawl does with each page once it has it, the network left out: the parse
// alone, and the whole standard extraction.
int Extract(const QString &dir, const QString &root)
{
    struct Page {
        QUrl url;
        QByteArray bytes;
    };
    std::vector<Page> pages;
    const QUrl rootUrl(root);
    for (int i = 0;; ++i) {
        QFile f(i == 0 ? dir + QStringLiteral("/index.html") : dir + PagePath(i));
        if (!f.open(QIODevice::ReadOnly))
            break;
        pages.push_back({rootUrl.resolved(QUrl(PagePath(i))), f.readAll()});
    }
    if (pages.empty())
        return 1;
    const QString host = SiteKey(rootUrl);
    double parse = 1e9, whole = 1e9;
    qint64 follow = 0;
    for (int r = 0; r < 3; ++r) {
        double cpu0 = ThreadCpuMs();
        for (const Page &page : pages)
            ReadHtmlLinks(page.bytes);
        parse = std::min(parse, ThreadCpuMs() - cpu0);
        cpu0 = ThreadCpuMs();
        follow = 0;
        for (const Page &page : pages)
            follow += ExtractStandardLinks(page.bytes, page.url, host, {}).follow.size();
        whole = std::min(whole, ThreadCpuMs() - cpu0);
    }
    const double n = double(pages.size());
    std::printf("extract: pages=%lld follow=%lld parse_us_per_page=%.1f whole_us_per_page=%.1f\n", qint64(pages.size()),
                follow, parse * 1e3 / n, whole * 1e3 / n);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 2 && args[1] == u"tokenize")
        return Tokenize();
    if (args.size() >= 5 && args[1] == u"generate")
        return Generate(args[2], args[3].toInt(), args[4]);
    if (args.size() >= 7 && args[1] == u"crawl")
        return Crawl(args[2], args[3], args[4], args[5], args[6],
                     args.size() >= 8 ? args[7].toInt() : kDefaultConnections, args.value(8) != u"nofacts",
                     args.size() >= 10 ? args[9].toInt() : 1);
    if (args.size() >= 4 && args[1] == u"bare")
        return Bare(args[2], args[3]);
    if (args.size() >= 4 && args[1] == u"extract")
        return Extract(args[2], args[3]);
    std::fprintf(stderr, "usage: quorin_standardbench tokenize | generate DIR N HOST | crawl ROOT YANDEX DIR CA LIST [CONNECTIONS [facts|nofacts [THREADS]]]"
                         " | bare LIST CA | extract DIR ROOT\n");
    return 2;
}
