// kill -9 of the command-line crawl at 20 seeded moments. After each kill: SQLite's
// integrity and foreign key checks pass, every row that another connection could see
// just before the kill is there, the earlier days are untouched, and the next crawl of
// the same Site and day stores the same rows as an uninterrupted crawl.
#include "cases.h"
#include "harness.h"

#include "support/fakeserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

#include <csignal>

namespace quorin::reliability {

namespace {

constexpr int kSitePages = 400;

const QString kOlderData = QStringLiteral(
    "SELECT 'p', id, web, url, dates, link0, link1 FROM pages WHERE dates < date('now','localtime') "
    "UNION ALL SELECT 'l', id, web, link, dates, tic, 0 FROM links "
    "UNION ALL SELECT 'k', id, nk, pos, dates, 0, 0 FROM keys "
    "UNION ALL SELECT 'w', id, url, '', '', 0, 0 FROM web ORDER BY 1, 2");

bool Seed(const Sandbox &box, const QString &path, const QString &site)
{
    QFile::remove(path);
    if (box.cli({QStringLiteral("--database"), path, QStringLiteral("add-site"), site}).status != 0)
        return false;
    if (box.cli({QStringLiteral("--database"), path, QStringLiteral("add-phrase"), site, QStringLiteral("запрос")}).status != 0)
        return false;
    // Rows of earlier days, written as the program's own statements would.
    const QStringList inserted = QueryRows(path, QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
        "INSERT INTO pages (web, url, link0, link1, dates) "
        "SELECT 1, 'http://old.example/' || i, i, 1, date('now', 'localtime', '-' || (1 + i % 5) || ' days') FROM n "
        "RETURNING id"));
    QueryRows(path, QStringLiteral("INSERT INTO links (web, link, tic, dates) VALUES (1, 'friend.ru', 10, '2020-01-01') RETURNING id"));
    QueryRows(path, QStringLiteral("INSERT INTO keys (nk, pos, dates) VALUES (1, 3, '2020-01-01') RETURNING id"));
    return inserted.size() == 300;
}

} // namespace

bool KillCrawlCase(QTextStream &out, int count)
{
    const int kills = count > 0 ? count : 20;
    test::FakeServer server;
    ServeTreeSite(server, "/site/", kSitePages, 3);
    const QString site = server.url(QStringLiteral("/site/"));
    Sandbox box;
    const QString seeded = box.path(QStringLiteral("seeded.web"));
    if (!Seed(box, seeded, site)) {
        out << "kill-crawl: could not seed the database\n";
        return false;
    }
    const QStringList older = QueryRows(seeded, kOlderData);
    const QStringList crawl = {QStringLiteral("--quiet"), QStringLiteral("--set"),
                               QStringLiteral("yandexHost=") + server.host(), QStringLiteral("crawl"), site};

    // The uninterrupted crawl: its rows and its duration.
    const QString reference = box.path(QStringLiteral("reference.web"));
    QFile::copy(seeded, reference);
    const ChildResult ref = box.cli(QStringList{QStringLiteral("--database"), reference} + crawl, 120000);
    const QStringList expected = PageRows(reference);
    if (!ref.exited || ref.status != 0 || expected.size() != kSitePages) {
        out << "kill-crawl: the uninterrupted crawl failed (" << expected.size() << " rows)\n";
        return false;
    }

    int intact = 0, missing = 0, olderChanged = 0, nextNormal = 0, snapshotRows = 0;
    QRandomGenerator rng(20240601);
    for (int i = 0; i < kills; ++i) {
        const QString path = box.path(QStringLiteral("killed-%1.web").arg(i));
        QFile::copy(seeded, path);
        const qint64 moment = 50 + qint64(rng.bounded(quint32(ref.ms)));
        Child child;
        box.startCli(child, QStringList{QStringLiteral("--database"), path} + crawl);
        QElapsedTimer clock;
        clock.start();
        QStringList seen;
        while (clock.elapsed() < moment && child.running()) {
            seen = PageRows(path);
            if (seen.value(0).startsWith(QLatin1String("error: ")))
                seen.clear();
        }
        child.signal(SIGKILL);
        const ChildResult r = child.wait(10000);
        snapshotRows += seen.size();

        const DatabaseCheck check = CheckDatabase(path);
        intact += check.intact();
        const QStringList after = PageRows(path);
        const QSet<QString> present(after.begin(), after.end());
        int lost = 0;
        for (const QString &url : seen)
            lost += !present.contains(url);
        missing += lost;
        const bool olderSame = QueryRows(path, kOlderData) == older;
        olderChanged += !olderSame;

        const ChildResult next = box.cli(QStringList{QStringLiteral("--database"), path} + crawl, 120000);
        const bool normal = next.exited && next.status == 0 && PageRows(path) == expected
                            && CheckDatabase(path).intact();
        nextNormal += normal;
        if (!check.intact() || lost || !olderSame || !normal)
            std::fprintf(stderr, "  kill %d at %lld ms (%s): integrity %s, fk %d, lost %d, older %s, next %d %s\n", i,
                         moment, r.exited ? "had ended" : "killed", qPrintable(check.integrity), check.foreignKeyErrors,
                         lost, olderSame ? "same" : "changed", next.status, next.err.constData());
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(path + QLatin1String(suffix));
    }
    out << "kill-crawl: databases intact " << intact << "/" << kills << ", committed rows missing " << missing
        << " (of " << snapshotRows << " seen before the kills), earlier days changed " << olderChanged
        << ", next crawl normal " << nextNormal << "/" << kills << " (crawl of " << kSitePages << " pages, "
        << ref.ms << " ms uninterrupted)\n";
    return intact == kills && missing == 0 && olderChanged == 0 && nextNormal == kills;
}

} // namespace quorin::reliability
