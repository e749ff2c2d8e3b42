// A real full disk: the working database on a small tmpfs whose room is taken by
// another file. The crawl ends with a message naming the file, the file passes its
// integrity check, the rows written before stay, an export to the full disk leaves the
// old file as it was, and after the other file is removed the next crawl works.
// Needs the right to mount a tmpfs (root); otherwise says so.
#include "cases.h"
#include "harness.h"

#include "support/fakeserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>

#include <sys/statvfs.h>

namespace quorin::reliability {

namespace {

bool Mount(const QString &dir)
{
    QProcess p;
    p.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                      QStringLiteral("size=4m"), QStringLiteral("tmpfs"), dir});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void Unmount(const QString &dir)
{
    QProcess p;
    p.start(QStringLiteral("umount"), {dir});
    p.waitForFinished(10000);
}

qint64 FreeBytes(const QString &dir)
{
    struct statvfs s{};
    if (statvfs(QFile::encodeName(dir).constData(), &s) != 0)
        return -1;
    return qint64(s.f_bavail) * qint64(s.f_frsize);
}

} // namespace

bool DiskFullCase(QTextStream &out, int)
{
    constexpr int kPages = 3000;
    Sandbox box;
    const QString disk = box.path(QStringLiteral("disk"));
    QDir().mkpath(disk);
    if (!Mount(disk)) {
        out << "disk-full: skipped, a tmpfs cannot be mounted here (the quick test tst_diskfull covers the page limit)\n";
        return true;
    }
    test::FakeServer server;
    ServeTreeSite(server, "/a-site-with-a-rather-long-path-so-that-every-row-takes-room/", kPages, 2);
    const QString site = server.url(QStringLiteral("/a-site-with-a-rather-long-path-so-that-every-row-takes-room/"));
    const QString db = disk + QStringLiteral("/work.web");
    const QStringList useDb = {QStringLiteral("--database"), db};
    const QStringList crawl = useDb + QStringList{QStringLiteral("--quiet"), QStringLiteral("--set"),
                                                   QStringLiteral("yandexHost=") + server.host(), QStringLiteral("crawl"), site};
    bool ok = box.cli(useDb + QStringList{QStringLiteral("add-site"), site}).status == 0;
    const QString exportFile = disk + QStringLiteral("/pages.txt");
    const QByteArray oldExport = "an earlier export\r\n";
    WriteFile(exportFile, oldExport);

    // Leave 150 kB.
    const QString filler = disk + QStringLiteral("/filler");
    WriteFile(filler, QByteArray(FreeBytes(disk) - 150 * 1024, 'f'));

    Child child;
    box.startCli(child, crawl);
    QStringList seen;
    while (child.running()) {
        const QStringList rows = PageRows(db);
        if (!rows.value(0).startsWith(QLatin1String("error: ")))
            seen = rows;
    }
    const ChildResult r = child.wait(60000);
    const QString err = QString::fromUtf8(r.err);
    const bool clear = r.exited && r.status == 1 && err.contains(db) && err.contains(QLatin1String("full"))
                       && err.count(u'\n') == 1;
    if (!clear)
        std::fprintf(stderr, "  crawl on a full disk: status %d: %s\n", r.status, r.err.constData());
    const DatabaseCheck check = CheckDatabase(db);
    const QStringList after = PageRows(db);
    const QSet<QString> present(after.begin(), after.end());
    int lost = 0;
    for (const QString &url : seen)
        lost += !present.contains(url);

    const ChildResult exp = box.cli(useDb + QStringList{QStringLiteral("export"), QStringLiteral("pages"), site,
                                                        QStringLiteral("--output"), exportFile});
    // The export may fit in what is left: then it must be the complete new file.
    const QByteArray written = ReadFile(exportFile);
    const bool exportSound = exp.exited && ((exp.status == 1 && written == oldExport && exp.err.count('\n') == 1)
                                            || (exp.status == 0 && written.count("\r\n") == after.size()));

    QFile::remove(filler);
    const ChildResult next = box.cli(crawl, 120000);
    const int nextRows = int(PageRows(db).size());
    const bool nextOk = next.exited && next.status == 0 && nextRows == kPages && CheckDatabase(db).intact();
    Unmount(disk);

    out << "disk-full: crawl ended with a message naming the file " << (clear ? "1/1" : "0/1") << " (\""
        << err.section(QStringLiteral(": "), 2).section(QStringLiteral(" ("), 0, 0) << "\"), integrity " << (check.intact() ? "ok" : "FAILED") << ", rows written before kept " << seen.size() - lost << "/"
        << seen.size() << ", export to the full disk " << (exp.status == 1 ? "refused, old file kept" : "fitted")
        << (exportSound ? "" : " WRONG") << ", next crawl after freeing room " << (nextOk ? "normal" : "FAILED") << " ("
        << nextRows << "/" << kPages << " rows)\n";
    return ok && clear && check.intact() && lost == 0 && exportSound && nextOk;
}

} // namespace quorin::reliability
