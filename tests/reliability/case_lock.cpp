// Another program holds the write lock while the command-line crawl writes: for 2 s
// the crawl waits and goes on; for 12 s (longer than the crawl's waits) it ends with
// a message naming the file. No committed row is lost either way.
#include "cases.h"
#include "harness.h"

#include "support/fakeserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QThread>

namespace quorin::reliability {

bool LockCase(QTextStream &out, int count)
{
    const int trials = count > 0 ? count : 3;
    constexpr int kPages = 40;
    test::FakeServer server;
    ServeTreeSite(server, "/site/", kPages, 60);
    const QString site = server.url(QStringLiteral("/site/"));

    int wentOn = 0, failedClearly = 0, lost = 0, damaged = 0, nextOk = 0;
    qint64 longestWait = 0, failedAfter = 0;
    for (int t = 0; t < 2 * trials; ++t) {
        const bool longLock = t >= trials;
        const int holdMs = longLock ? 12000 : 2000;
        Sandbox box;
        box.cli({QStringLiteral("add-site"), site});
        const QString ready = box.path(QStringLiteral("locked"));
        Child cli, holder;
        QElapsedTimer clock;
        clock.start();
        box.startCli(cli, {QStringLiteral("--quiet"), QStringLiteral("--set"), QStringLiteral("yandexHost=") + server.host(),
                           QStringLiteral("crawl"), site});
        while (PageRows(box.database()).size() < 5 && clock.elapsed() < 20000)
            QThread::msleep(10);
        const QStringList seen = PageRows(box.database());
        holder.start(QStringLiteral(QUORIN_LOCKHOLDER),
                     {box.database(), QStringLiteral("write"), QString::number(holdMs), ready, QStringLiteral("http://holder-site.ru/")},
                     box.environment(), box.path(QString()));
        while (!QFile::exists(ready) && holder.running())
            QThread::msleep(5);
        QElapsedTimer locked;
        locked.start();
        const ChildResult r = cli.wait(60000);
        const qint64 ended = locked.elapsed();
        holder.wait(30000);

        const QStringList after = PageRows(box.database());
        const QSet<QString> present(after.begin(), after.end());
        for (const QString &url : seen)
            lost += !present.contains(url);
        lost += QueryRows(box.database(), QStringLiteral("SELECT count(*) FROM web WHERE url = 'http://holder-site.ru/'")).value(0) != QLatin1String("1");
        damaged += !CheckDatabase(box.database()).intact();
        const QString err = QString::fromUtf8(r.err);
        if (!longLock) {
            const bool ok = r.exited && r.status == 0 && after.size() == kPages;
            wentOn += ok;
            longestWait = qMax(longestWait, ended);
        } else {
            const bool clear = r.exited && r.status == 1 && err.contains(box.database()) && err.contains(QLatin1String("locked"))
                               && err.count(u'\n') == 1;
            failedClearly += clear;
            failedAfter = qMax(failedAfter, ended);
            if (!clear)
                std::fprintf(stderr, "  12 s lock: status %d after %lld ms: %s\n", r.status, ended, r.err.constData());
        }
        nextOk += box.cli({QStringLiteral("--quiet"), QStringLiteral("--set"), QStringLiteral("yandexHost=") + server.host(),
                           QStringLiteral("crawl"), site}).status == 0
                  && PageRows(box.database()).size() == kPages;
    }
    out << "lock: 2 s lock during a crawl: went on " << wentOn << "/" << trials << " (ended " << longestWait
        << " ms after the lock at most); 12 s lock: ended with a message naming the file " << failedClearly << "/"
        << trials << " (after " << failedAfter << " ms at most); committed rows lost " << lost << ", databases damaged "
        << damaged << ", next crawl normal " << nextOk << "/" << 2 * trials << "\n";
    return wentOn == trials && failedClearly == trials && lost == 0 && damaged == 0 && nextOk == 2 * trials;
}

} // namespace quorin::reliability
