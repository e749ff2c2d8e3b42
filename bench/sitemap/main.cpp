// XML sitemap export benchmark: 200,000 page addresses of the kind a crawl stores
// (path and query, some Cyrillic, some "&") written through WriteXmlSitemap into a
// temporary folder: the index and four parts, each written whole before any replaces
// its file. The best of several runs and the first run are printed.
//
//   quorin_sitemapbench [rows] [runs]
#include "crawl/pageexport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <time.h>

#include <cstdio>

using namespace quorin;

namespace {

qint64 CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rows = args.size() > 1 ? args[1].toInt() : 200000;
    const int runs = args.size() > 2 ? args[2].toInt() : 5;

    QStringList urls;
    urls.reserve(rows);
    for (int i = 1; i <= rows; ++i) {
        if (i % 7 == 0)
            urls << QStringLiteral("http://bench-site.ru/каталог/раздел-%1/товар-%2.html").arg(i % 100).arg(i);
        else
            urls << QStringLiteral("http://bench-site.ru/section-%1/page.php?id=%2&sort=name&view=list").arg(i % 100).arg(i);
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sitemap.xml"));
    qint64 first = -1, best = -1, bestCpu = -1;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        const qint64 cpuStart = CpuMs();
        const WriteResult r = WriteXmlSitemap(path, QStringLiteral("http://bench-site.ru/"), urls, QDate(2024, 3, 9));
        const qint64 ms = clock.elapsed();
        const qint64 cpu = CpuMs() - cpuStart;
        if (bestCpu < 0 || cpu < bestCpu)
            bestCpu = cpu;
        if (!r.ok) {
            std::fprintf(stderr, "export failed: %s\n", qPrintable(r.error));
            return 1;
        }
        if (first < 0)
            first = ms;
        if (best < 0 || ms < best)
            best = ms;
    }

    qint64 bytes = 0;
    const QFileInfoList files = QDir(dir.path()).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &file : files)
        bytes += file.size();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("rows: %d\n", rows);
    std::printf("files: %lld (the index and %lld parts), %.1f MB in all\n", qint64(files.size()),
                qint64(files.size() - 1), bytes / 1048576.0);
    std::printf("export_first_ms: %lld\n", first);
    std::printf("export_best_ms: %lld (of %d runs)\n", best, runs);
    std::printf("export_best_cpu_ms: %lld (user and system time of the process)\n", bestCpu);
    std::printf("peak_rss_mb: %.1f\n", usage.ru_maxrss / 1024.0);
    return 0;
}
