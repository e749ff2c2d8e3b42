// Time to open the working database against its size: the command-line program's
// `sites` (start-up, open, one query) on files of growing size, on an ordinary call
// and on the first call of a day (when the whole file is checked once), next to the
// cost of that check alone.
//
//   quorin_openbench DIR [SIZE_MB...]     (default sizes: 1 10 50 100)
#include "store/database.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>

using namespace quorin;

namespace {

bool fill(const QString &path, qint64 bytes)
{
    if (!EnsureDatabaseFile(path).ok || !OpenDatabase(path, QStringLiteral("fill")).ok)
        return false;
    {
        const Store store(QSqlDatabase::database(QStringLiteral("fill")));
        const std::optional<qint64> known = store.siteId(QStringLiteral("http://www.example.ru/"));
        const qint64 site = known ? *known : store.addSite(QStringLiteral("http://www.example.ru/"));
        int batch = 0;
        while (QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size() < bytes) {
            store.transaction([&] {
                for (int i = 0; i < 5000; ++i)
                    store.insertPage(site, QStringLiteral("http://www.example.ru/section-%1/page-%2-with-a-longer-name.html")
                                               .arg(batch).arg(i), i % 7, 1 + i % 3);
            });
            ++batch;
        }
    }
    CloseDatabase(QStringLiteral("fill"));
    return true;
}

double runCli(const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    QProcess p;
    p.start(QStringLiteral(QUORIN_CLI_PATH), {QStringLiteral("--database"), path, QStringLiteral("sites")});
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        std::fprintf(stderr, "%s", p.readAllStandardError().constData());
    return double(clock.nsecsElapsed()) / 1e6;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Forgets today's check, as a new day would.
void forgetCheck(const QString &path)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("forget"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery(db).exec(QStringLiteral("DELETE FROM file_checks"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("forget"));
}

double quickCheckMs(const QString &path)
{
    double ms = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        db.open();
        QElapsedTimer clock;
        clock.start();
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA quick_check(1)"));
        q.next();
        ms = double(clock.nsecsElapsed()) / 1e6;
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return ms;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: quorin_openbench DIR [SIZE_MB...]\n");
        return 2;
    }
    QList<int> sizes;
    for (const QString &a : args.mid(1))
        sizes << a.toInt();
    if (sizes.isEmpty())
        sizes = {1, 10, 50, 100};
    for (const int mb : sizes) {
        const QString path = args[0] + QStringLiteral("/open-%1mb.web").arg(mb);
        if (!fill(path, qint64(mb) << 20)) {
            std::fprintf(stderr, "cannot make %s\n", qPrintable(path));
            return 1;
        }
        runCli(path); // caches warm, today's check done
        QList<double> ordinary;
        for (int i = 0; i < 7; ++i)
            ordinary << runCli(path);
        QList<double> firstOfDay;
        for (int i = 0; i < 3; ++i) {
            forgetCheck(path);
            firstOfDay << runCli(path);
        }
        std::printf("size_mb=%.1f cli_sites_ms=%.1f first_call_of_day_ms=%.1f quick_check_ms=%.1f\n",
                    double(QFileInfo(path).size()) / (1 << 20), median(ordinary), median(firstOfDay), quickCheckMs(path));
        std::fflush(stdout);
    }
    return 0;
}
