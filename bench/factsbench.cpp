// What reading a page's facts adds to the HTML pass that reads its links: the thread
// CPU time of ReadHtmlPage with and without the facts, and of the whole standard link
// extraction, best of several rounds, over a set of pages.
//   quorin_factsbench [DIR [PAGE_URL]]
//                             every *.html under DIR (default: Python's documentation,
//                             /usr/share/doc/python3/html), then generated pages; their
//                             links resolved against PAGE_URL (default
//                             https://site.example/a/b.html), its host the Site's
//   quorin_factsbench DIR links|facts ROUNDS
//                             only one of the two readings, ROUNDS times (for a profiler;
//                             the generated pages when DIR holds none)
// Every figure is printed on one line: "<what>: key=value ...".

#include "crawl/htmllinks.h"
#include "crawl/urlresolve.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace quorin;

namespace {

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double BestMs(int rounds, const std::function<void()> &work)
{
    double best = 1e18;
    for (int r = 0; r < rounds; ++r) {
        const double start = ThreadCpuMs();
        work();
        best = std::min(best, ThreadCpuMs() - start);
    }
    return best;
}

// A page of an ordinary site, about 40 KB: head with meta tags, scripts and JSON-LD,
// a menu, paragraphs of Russian and English text, images, a footer.
QByteArray TypicalPage(int n)
{
    QByteArray page =
        "<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\">"
        "<title>Страница "
        + QByteArray::number(n)
        + " — магазин</title>"
          "<meta name=\"description\" content=\"Описание страницы, каталог товаров и услуг.\">"
          "<meta name=\"robots\" content=\"index, follow\">"
          "<link rel=\"canonical\" href=\"/catalog/p"
        + QByteArray::number(n)
        + ".html\">"
          "<link rel=\"alternate\" hreflang=\"en\" href=\"/en/p"
        + QByteArray::number(n)
        + ".html\">"
          "<link rel=\"stylesheet\" href=\"/s.css\"><style>body{margin:0}.menu a{color:#333}</style>"
          "<script>window.dataLayer=window.dataLayer||[];function gtag(){dataLayer.push(arguments);}</script>"
          "<script type=\"application/ld+json\">{\"@context\":\"https://schema.org\",\"@graph\":["
          "{\"@type\":\"WebSite\",\"name\":\"Магазин\"},{\"@type\":\"Product\",\"name\":\"Товар\"}]}</script>"
          "</head><body><header><nav class=\"menu\"><ul>";
    for (int i = 0; i < 40; ++i)
        page += "<li><a href=\"/catalog/section" + QByteArray::number(i) + "/\">Раздел " + QByteArray::number(i)
                + "</a></li>";
    page += "</ul></nav></header><main><h1>Товар номер " + QByteArray::number(n) + "</h1>";
    for (int i = 0; i < 60; ++i) {
        page += "<p class=\"text\">Это обычный абзац текста о товаре, его свойствах и доставке. "
                "This is an ordinary paragraph with <b>bold</b> words, a <a href=\"/p"
                + QByteArray::number(i) + ".html\">link</a> and &laquo;quotes&raquo;.</p>\n";
        if (i % 10 == 0)
            page += "<div class=\"photo\"><img src=\"/i" + QByteArray::number(i)
                    + ".jpg\" alt=\"Фото\">"
                      "<img src=\"/t"
                    + QByteArray::number(i) + ".png\"></div>\n";
    }
    page += "</main><footer><p>© 2027 Магазин. Все права защищены.</p></footer>"
            "<script src=\"/app.js\"></script></body></html>\n";
    return page;
}

void Measure(const char *what, const QList<QByteArray> &pages, int rounds, const QUrl &pageUrl, const QString &siteKey)
{
    qint64 bytes = 0;
    for (const QByteArray &page : pages)
        bytes += page.size();
    int sink = 0;
    const double links = BestMs(rounds, [&] {
        for (const QByteArray &page : pages)
            sink += int(ReadHtmlPage(page, false).links.anchors.size());
    });
    const double facts = BestMs(rounds, [&] {
        for (const QByteArray &page : pages)
            sink += ReadHtmlPage(page, true).facts.words;
    });
    const double extract = BestMs(rounds, [&] {
        for (const QByteArray &page : pages)
            sink += int(ExtractStandardLinks(page, pageUrl, siteKey, {}).follow.size());
    });
    // The whole reading of a page as the crawl does it, its facts resolved and its
    // links to the Site kept for the graph.
    const double extractFacts = BestMs(rounds, [&] {
        for (const QByteArray &page : pages)
            sink += int(ReadStandardPage(page, pageUrl, siteKey, {}, {}, {}, true).edges.size());
    });
    std::printf("%s: pages=%lld bytes=%lld links_ms=%.2f links_and_facts_ms=%.2f added=%.1f%% "
                "extraction_ms=%.2f added_to_extraction=%.1f%% extraction_with_facts_ms=%.2f "
                "facts_us_per_page=%.2f (%d)\n",
                what, qint64(pages.size()), bytes, links, facts, 100.0 * (facts - links) / links, extract,
                100.0 * (facts - links) / extract, extractFacts, 1e3 * (extractFacts - extract) / double(pages.size()),
                sink % 10);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/usr/share/doc/python3/html");
    QList<QByteArray> real;
    QDirIterator it(dir, {QStringLiteral("*.html")}, QDir::Files,
                    QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            real << file.readAll();
    }
    QList<QByteArray> typical;
    for (int n = 0; n < 300; ++n)
        typical << TypicalPage(n);
    if (argc > 3) {
        if (real.isEmpty())
            real = typical;
        const bool facts = qstrcmp(argv[2], "facts") == 0;
        int sink = 0;
        for (int r = atoi(argv[3]); r > 0; --r)
            for (const QByteArray &page : real)
                sink += int(ReadHtmlPage(page, facts).links.anchors.size());
        std::printf("%d\n", sink % 10);
        return 0;
    }
    const QUrl pageUrl(argc == 3 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("https://site.example/a/b.html"));
    const QString siteKey = SiteKey(pageUrl);
    if (!real.isEmpty())
        Measure("documentation", real, 9, pageUrl, siteKey);
    else
        std::printf("documentation: no pages in %s\n", qPrintable(dir));
    Measure("generated", typical, 25, pageUrl, siteKey);
    return 0;
}
