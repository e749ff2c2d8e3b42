// The long reliability cases, one per command-line word; each prints one line of
// figures and ends with status 0 when every figure is at its target. Run through
// tests/reliability/run.
#include "cases.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <map>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    using namespace quorin::reliability;
    const std::map<QString, std::function<bool(QTextStream &, int)>> cases = {
        {QStringLiteral("damaged-files"), DamagedFilesCase},
        {QStringLiteral("kill-crawl"), KillCrawlCase},
        {QStringLiteral("lock"), LockCase},
        {QStringLiteral("disk-full"), DiskFullCase},
        {QStringLiteral("kill-export"), KillExportCase},
        {QStringLiteral("hostile-servers"), HostileServersCase},
        {QStringLiteral("hostile-pages"), HostilePagesCase},
    };
    QStringList wanted = app.arguments().mid(1);
    int count = 0;
    if (!wanted.isEmpty() && wanted.first().startsWith(QLatin1String("--count="))) {
        count = wanted.first().mid(8).toInt();
        wanted.removeFirst();
    }
    if (wanted.isEmpty())
        for (const auto &c : cases)
            wanted << c.first;
    QTextStream out(stdout);
    bool allMet = true;
    for (const QString &name : wanted) {
        const auto it = cases.find(name);
        if (it == cases.end()) {
            std::fprintf(stderr, "unknown case %s\n", qPrintable(name));
            return 2;
        }
        allMet = it->second(out, count) && allMet;
        out.flush();
    }
    return allMet ? 0 : 1;
}
