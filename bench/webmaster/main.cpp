// Webmaster import benchmark: a links file of 1,000,000 lines naming 100,000 distinct
// domains (each also written with "www." in front, and with ports that are cut)
// imported through ImportWebmasterFile into a temporary working database.
//
//   quorin_webmasterbench [lines] [domains]
#include "backlinks/webmasterimport.h"
#include "common/runcontext.h"
#include "store/database.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

using namespace quorin;

namespace {

// Counts what the import reports, as a window would receive it, and times each step
// from one status text to the next.
class CountingContext : public RunContext
{
public:
    CountingContext() { m_clock.start(); }
    void status(const QString &text) override
    {
        ++statuses;
        const qint64 now = m_clock.elapsed();
        if (!m_step.isEmpty())
            steps.append({m_step, now - m_stepStart});
        m_step = text;
        m_stepStart = now;
    }
    void progress(const Progress &) override { ++progresses; }
    void rowsStored(int, const QString &) override { ++refreshes; }
    int statuses = 0, progresses = 0, refreshes = 0;
    QList<QPair<QString, qint64>> steps;

private:
    QElapsedTimer m_clock;
    QString m_step;
    qint64 m_stepStart = 0;
};

long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool writeLinksFile(const QString &path, int lines, int domains)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    chunk.reserve(1 << 20);
    chunk += "Внешние ссылки на сайт example.com\t2024-06-11\r\n";
    for (int i = 1; i < lines; ++i) {
        const int d = i % domains;
        const int round = i / domains;
        chunk += "2024-05-";
        chunk += QByteArray::number(10 + i % 20);
        chunk += '\t';
        if (round % 2 == 1)
            chunk += "www.";
        chunk += "linking-site-";
        chunk += QByteArray::number(d);
        chunk += ".ru";
        if (round % 3 == 2)
            chunk += ":8080";
        chunk += "/section/page-";
        chunk += QByteArray::number(i);
        chunk += ".html\r\n";
        if (chunk.size() > (1 << 20) - 256) {
            if (file.write(chunk) != chunk.size())
                return false;
            chunk.clear();
        }
    }
    return file.write(chunk) == chunk.size();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? QByteArray(argv[1]).toInt() : 1000000;
    const int domains = argc > 2 ? QByteArray(argv[2]).toInt() : 100000;
    if (lines < 2 || domains < 1) {
        std::fprintf(stderr, "usage: quorin_webmasterbench [lines >= 2] [domains >= 1]\n");
        return 2;
    }

    QTemporaryDir dir;
    const QString filePath = dir.filePath(QStringLiteral("links.txt"));
    const QString dbPath = dir.filePath(QStringLiteral("quorin.web"));
    if (!writeLinksFile(filePath, lines, domains)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(filePath));
        return 1;
    }
    const DbResult made = EnsureDatabaseFile(dbPath);
    const DbResult opened = made.ok ? OpenDatabase(dbPath, QStringLiteral("bench")) : made;
    if (!opened.ok) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error));
        return 1;
    }
    int exitCode = 0;
    {
        const Store store(QSqlDatabase::database(QStringLiteral("bench")));
        const QString site = QStringLiteral("http://example.com/");
        store.addSite(site);
        const long rssBefore = peakRssKiB();
        CountingContext ctx;

        QElapsedTimer timer;
        timer.start();
        const WebmasterImport result = ImportWebmasterFile(store, ctx, site, filePath);
        const qint64 ms = timer.elapsed();

        QSqlQuery q = store.exec(QStringLiteral("SELECT count(*) FROM webmaster"));
        const int rows = q.next() ? q.value(0).toInt() : -1;
        std::printf("file: %lld bytes, %d lines, %d domains written\n", qlonglong(QFileInfo(filePath).size()), lines, domains);
        std::printf("outcome: %d, lines: %d, domains listed: %d, rows stored: %d\n", int(result.outcome), result.lines,
                    result.domains, rows);
        std::printf("reports: %d status, %d progress, %d grid refreshes\n", ctx.statuses, ctx.progresses, ctx.refreshes);
        for (const auto &step : std::as_const(ctx.steps))
            std::printf("  %6.3f s %s\n", step.second / 1000.0, qPrintable(step.first));
        std::printf("import time: %.3f s (target under 10 s)\n", ms / 1000.0);
        std::printf("peak RSS: %.1f MiB (before the import: %.1f MiB)\n", peakRssKiB() / 1024.0, rssBefore / 1024.0);
        if (result.outcome != WebmasterImport::Imported || result.lines != lines || rows != result.domains
            || result.domains != domains)
            exitCode = 1;
    }
    CloseDatabase(QStringLiteral("bench"));
    return exitCode;
}
