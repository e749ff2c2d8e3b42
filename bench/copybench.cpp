// Time of copy-database on a large working file: a file of PAGES pages rows (with as
// many answers rows, and facts for a tenth of them) copied by the command-line program
// into a server database, from there into a new file, and file to file. Without a URI
// the program starts a PostgreSQL server of its own in a temporary folder, as the
// tests do.
//
//   quorin_copybench DIR [PAGES] [URI_OF_AN_EMPTY_DATABASE]     (default: 200000 pages)
#include "store/database.h"
#include "store/store.h"
#include "support/testserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <sys/resource.h>
#include <tuple>

using namespace quorin;
using namespace Qt::StringLiterals;

namespace {

bool Fill(const QString &path, int pages)
{
    const QString connection = u"fill"_s;
    if (!EnsureDatabaseFile(path).ok || !OpenDatabase(path, connection).ok)
        return false;
    {
        const Store store(QSqlDatabase::database(connection));
        const qint64 site = store.addSite(u"http://www.example.ru/"_s);
        for (int done = 0; done < pages;) {
            store.transaction([&] {
                for (int i = 0; i < 5000 && done < pages; ++i, ++done) {
                    const QString url = u"http://www.example.ru/section-%1/page-%2-with-a-longer-name.html"_s
                                            .arg(done / 1000)
                                            .arg(done);
                    store.insertPage(site, url, done % 7, 1 + done % 3);
                    store.exec(u"INSERT INTO answers (web, url, status, ctype, size, ms, foundon, depth) "
                               "VALUES (?, ?, 200, 'text/html', ?, ?, 'http://www.example.ru/', ?)"_s,
                               {site, url, 1000 + done % 5000, done % 300, done % 9});
                    if (done % 10 == 0)
                        store.exec(
                            u"INSERT INTO facts (web, url, title, description, h1, words, hash) "
                            "VALUES (?, ?, 'Заголовок страницы', 'Описание страницы', 'Страница', ?, 'abcdef')"_s,
                            {site, url, done % 1000});
                }
            });
        }
    }
    CloseDatabase(connection);
    return true;
}

double ChildrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The wall clock of one copy-database, and the CPU time of the program in `cpu`.
double Copy(const QString &from, const QString &to, double *cpu)
{
    const double before = ChildrenCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    QProcess p;
    p.start(QStringLiteral(QUORIN_CLI_PATH), {u"--quiet"_s, u"copy-database"_s, from, to});
    p.waitForFinished(-1);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    *cpu = ChildrenCpuSeconds() - before;
    if (p.exitCode() != 0) {
        std::fprintf(stderr, "%s", p.readAllStandardError().constData());
        return -1;
    }
    return seconds;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: quorin_copybench DIR [PAGES] [URI]\n");
        return 2;
    }
    const QDir dir(args[0]);
    const int pages = args.size() > 1 ? args[1].toInt() : 200000;
    const QString uri = args.size() > 2 ? args[2] : test::TestServer::instance().newDatabase();
    const QString file = dir.filePath(u"copybench.web"_s);
    const QString back = dir.filePath(u"copybench-back.web"_s);
    const QString twin = dir.filePath(u"copybench-twin.web"_s);
    for (const QString &path : {file, back, twin})
        QFile::remove(path);
    QElapsedTimer clock;
    clock.start();
    if (!Fill(file, pages)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(file));
        return 1;
    }
    std::printf("fill_s %.2f (pages %d)\n", double(clock.nsecsElapsed()) / 1e9, pages);
    for (const auto &[name, from, to] :
         {std::tuple{"file_to_server", file, uri}, std::tuple{"server_to_file", uri, back},
          std::tuple{"file_to_file", file, twin}}) {
        double cpu = 0;
        const double seconds = Copy(from, to, &cpu);
        std::printf("%s_s %.2f (program cpu_s %.2f)\n", name, seconds, cpu);
    }
    return 0;
}
