// Window benchmark: a working database whose Site has N pages, N/5 search backlinks
// and N/5 Webmaster backlinks for one day; the window opens it offscreen and re-reads
// everything it shows when the Site is selected. Prints the time of opening, the best
// of five selections and the peak memory.
//
//   QT_QPA_PLATFORM=offscreen quorin_windowbench [pages...]   (default 10000 50000 200000)
#include "app/mainwindow.h"
#include "app/userdialogs.h"
#include "store/database.h"
#include "store/store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

using namespace quorin;

namespace {

// Nothing is shown and every question is answered No.
class SilentDialogs : public UserDialogs
{
public:
    void information(QWidget *, const QString &, const QString &, std::function<void()> closed) override
    {
        if (closed)
            closed();
    }
    void error(QWidget *, const QString &, const QString &text, std::function<void()> closed) override
    {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
        if (closed)
            closed();
    }
    void question(QWidget *, const QString &, const QString &, std::function<void(bool)> answered) override
    {
        answered(false);
    }
    void saveFileName(QWidget *, const QString &, const QString &, std::function<void(const QString &)> chosen) override
    {
        chosen({});
    }
    void openFileName(QWidget *, const QString &, std::function<void(const QString &)> chosen) override { chosen({}); }
    void openUrl(const QString &) override {}
    void choice(QWidget *, const QString &, const QString &, const QStringList &, int,
                std::function<void(int)> chosen) override
    {
        chosen(-1);
    }
};

bool Fill(const QString &path, int pages)
{
    if (!EnsureDatabaseFile(path).ok || !OpenDatabase(path, QStringLiteral("fill")).ok)
        return false;
    {
        const Store s(QSqlDatabase::database(QStringLiteral("fill")));
        const qint64 site = s.addSite(QStringLiteral("http://www.example-site.ru/"));
        s.transaction([&] {
            for (int i = 0; i < pages; ++i)
                s.exec(QStringLiteral("INSERT INTO pages (web, url, link0, link1) VALUES (?, ?, ?, ?)"),
                       {site, QStringLiteral("http://www.example-site.ru/section-%1/page-%2.html").arg(i % 97).arg(i),
                        i % 50, i % 7});
            for (int i = 0; i < pages / 5; ++i) {
                s.exec(QStringLiteral("INSERT INTO links (web, link, tic) VALUES (?, ?, ?)"),
                       {site, QStringLiteral("http://citing-%1.example.org").arg(i), i % 300});
                s.exec(QStringLiteral("INSERT INTO webmaster (web, link) VALUES (?, ?)"),
                       {site, QStringLiteral("http://domain-%1.example.net").arg(i)});
            }
        });
    }
    CloseDatabase(QStringLiteral("fill"));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    QApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QByteArray(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {10000, 50000, 200000};

    for (const int pages : sizes) {
        const QString path = home.filePath(QStringLiteral("bench-%1.web").arg(pages));
        if (!Fill(path, pages)) {
            std::fprintf(stderr, "could not make %s\n", qPrintable(path));
            return 1;
        }
        SilentDialogs dialogs;
        QElapsedTimer clock;
        clock.start();
        auto w = std::make_unique<TForm1>(&dialogs, path);
        const qint64 opening = clock.elapsed();
        qint64 best = -1;
        for (int round = 0; round < 5; ++round) {
            clock.restart();
            w->ComboBox1Select();
            const qint64 ms = clock.elapsed();
            best = best < 0 ? ms : std::min(best, ms);
        }
        w.reset();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("pages %d, links %d, webmaster %d: window opened in %lld ms, Site selected (every grid re-read) best of 5 %lld ms, "
                    "peak_rss_mb %ld\n",
                    pages, pages / 5, pages / 5, opening, best, usage.ru_maxrss / 1024);
    }
    return 0;
}
