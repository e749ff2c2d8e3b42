// The audit's link metrics and issues on a large crawl: time and the memory they add.
//
//   quorin_auditbench fill FILE PAGES     pages of today with two links each, their answers
//   quorin_auditbench run FILE [SITE]     ComputeLinkMetrics, then ComputeIssues, of the Site
//                                         (default: the one `fill` writes)
//
// `run` prints the time of each and the peak resident memory above what the process
// held once the file was open (VmHWM less VmRSS at that point).
#include "store/answers.h"
#include "store/audit.h"
#include "store/database.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <cstdio>

using namespace quorin;
using namespace Qt::StringLiterals;

namespace {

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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: quorin_auditbench fill FILE PAGES | run FILE [SITE]\n");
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
        const qint64 site = store.addSite(u"https://www.example.ru/"_s);
        QRandomGenerator random(1);
        store.transaction([&] {
            AuditWriter writer(store, site);
            AnswerWriter answers(store, site);
            for (qint64 i = 0; i < pages; ++i) {
                FactRecord f;
                f.url = Page(i);
                f.title = u"Page %1"_s.arg(i % (pages / 2 + 1));
                f.description = u"About page %1"_s.arg(i);
                f.h1 = f.title;
                f.h1Count = 1;
                f.indexable = true;
                f.words = int(i % 300);
                f.hash = QString::number(i);
                f.depth = int(i % 8);
                writer.insertFacts(f);
                AnswerRecord a;
                a.url = f.url;
                a.status = i % 97 == 0 ? 404 : 200;
                a.ms = i % 1500;
                answers.insert(a);
                writer.insertEdges(f.url, {Page((i + 1) % pages), Page(qint64(random.bounded(quint64(pages))))});
            }
        });
        return 0;
    }
    const qint64 site = store.siteId(args.size() > 3 ? args[3] : u"https://www.example.ru/"_s).value_or(0);
    const qint64 base = StatusKb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    ComputeLinkMetrics(store, site);
    const qint64 metricsMs = timer.restart();
    const qint64 afterMetrics = StatusKb("VmHWM:");
    const std::vector<AuditIssue> issues = ComputeIssues(store, site, store.today(), AuditThresholds{});
    const qint64 issuesMs = timer.elapsed();
    std::printf("link metrics: %lld ms, peak +%lld KB\nissues: %zu in %lld ms, peak +%lld KB\n",
                static_cast<long long>(metricsMs), static_cast<long long>(afterMetrics - base), issues.size(),
                static_cast<long long>(issuesMs), static_cast<long long>(StatusKb("VmHWM:") - base));
    return 0;
}
