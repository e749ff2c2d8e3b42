// The comparison of two large crawls: time and the memory it adds.
//
//   quorin_comparebench fill FILE PAGES   two crawls of PAGES pages (facts, answers, graph,
//                                         pages rows): the older dated 01.12.2026, the
//                                         newer today, about one page in a hundred changed
//                                         for each kind of change
//   quorin_comparebench run FILE          CompareCrawls of the two, then every change read
//   quorin_comparebench issues FILE       ForEachIssue of each crawl alone, for comparison
//
// `run` prints the time of the comparison and of reading its rows, the count of each
// kind, and the peak resident memory above what the process held once the file was
// open (VmHWM less VmRSS at that point).
#include "store/answers.h"
#include "store/audit.h"
#include "store/compare.h"
#include "store/database.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <cstdio>
#include <vector>

using namespace quorin;
using namespace Qt::StringLiterals;

namespace {

const QString kSite = u"https://www.example.ru/"_s;
const QString kOlder = u"01.12.2026"_s;

qint64 StatusKb(const char *field)
{
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

QString Page(qint64 i)
{
    return u"https://www.example.ru/section-%1/page-%2.html"_s.arg(i % 1000).arg(i);
}

// One crawl of today: `newer` changes about one page in a hundred for each kind.
void FillCrawl(const Store &store, qint64 site, qint64 pages, bool newer)
{
    QRandomGenerator random(newer ? 2 : 1);
    const auto changed = [&](qint64 i, int kind) { return newer && (i + kind) % 100 == 0; };
    store.transaction([&] {
        AuditWriter writer(store, site);
        AnswerWriter answers(store, site);
        PageWriter pageWriter(store, site);
        std::vector<PageRow> rows;
        const qint64 last = newer ? pages + pages / 100 : pages; // added pages
        for (qint64 i = 0; i < last; ++i) {
            if (changed(i, 1))
                continue; // removed
            FactRecord f;
            f.url = Page(i);
            f.title = u"Page %1"_s.arg(i % (pages / 2 + 1)) + (changed(i, 3) ? u" new"_s : u""_s);
            f.description = u"About page %1"_s.arg(i) + (changed(i, 4) ? u" new"_s : u""_s);
            f.h1 = changed(i, 5) ? u"Heading"_s : f.title;
            f.h1Count = 1;
            f.canonical = changed(i, 6) ? f.url : QString();
            f.indexable = !changed(i, 7);
            f.words = int(i % 300) + (changed(i, 8) ? 200 : 0);
            f.hash = QString::number(i) + (changed(i, 9) ? u"x"_s : u""_s);
            f.depth = int(i % 8) + (changed(i, 10) ? 1 : 0);
            writer.insertFacts(f);
            AnswerRecord a;
            a.url = f.url;
            a.status = (i % 97 == 0) != changed(i, 11) ? 404 : 200;
            a.ms = i % 1500;
            answers.insert(a);
            writer.insertEdges(f.url, {Page((i + 1) % pages), Page(qint64(random.bounded(quint64(pages))))});
            rows.push_back({f.url, 2 + (changed(i, 12) ? 1 : 0), 1});
            if (rows.size() == size_t(PageWriter::kRowsAtOnce)) {
                pageWriter.insertBatch(rows.data());
                rows.clear();
            }
        }
        for (const PageRow &row : rows)
            store.insertPage(site, row.url, row.link0, row.link1);
    });
    ComputeLinkMetrics(store, site);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: quorin_comparebench fill FILE PAGES | run FILE | issues FILE\n");
        return 2;
    }
    const QString path = args[2];
    if (args[1] == u"fill"_s && !EnsureDatabaseFile(path).ok)
        return 1;
    if (!OpenDatabase(path, u"bench"_s).ok)
        return 1;
    const Store store(QSqlDatabase::database(u"bench"_s));
    if (args[1] == u"fill"_s) {
        const qint64 pages = args.value(3).toLongLong();
        const qint64 site = store.addSite(kSite);
        FillCrawl(store, site, pages, false);
        // The first crawl becomes the older one, as if made on another day.
        for (const QString &table : {u"pages"_s, u"answers"_s, u"facts"_s, u"graph"_s})
            store.exec(u"UPDATE %1 SET dates = ? WHERE web = ?"_s.arg(table), {DateTextToIso(kOlder), site});
        FillCrawl(store, site, pages, true);
        return 0;
    }
    const qint64 site = store.siteId(kSite).value_or(0);
    const qint64 base = StatusKb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    if (args[1] == u"issues"_s) {
        for (const QString &date : {kOlder, store.today()}) {
            qint64 issues = 0;
            timer.restart();
            ForEachIssue(store, site, date, AuditThresholds{}, [&](AuditIssue &&) { ++issues; });
            std::printf("issues of %s: %lld in %lld ms\n", qPrintable(date), static_cast<long long>(issues),
                        static_cast<long long>(timer.elapsed()));
        }
        return 0;
    }
    const QList<ChangeCount> counts = CompareCrawls(store, site, kOlder, store.today(), CompareRules::Standard,
                                                    AuditThresholds{});
    const qint64 compareMs = timer.restart();
    const qint64 afterCompare = StatusKb("VmHWM:");
    qint64 rows = 0;
    ForEachChange(store, {}, [&](const SiteChange &) { ++rows; });
    const qint64 readMs = timer.elapsed();
    std::printf("compare: %lld ms, peak +%lld KB\nread %lld changes: %lld ms, peak +%lld KB\n",
                static_cast<long long>(compareMs), static_cast<long long>(afterCompare - base),
                static_cast<long long>(rows), static_cast<long long>(readMs),
                static_cast<long long>(StatusKb("VmHWM:") - base));
    for (const ChangeCount &count : counts)
        std::printf("  %s %lld\n", qPrintable(count.kind), static_cast<long long>(count.count));
    return 0;
}
