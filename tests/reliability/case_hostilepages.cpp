// Big hostile pages and files: a page of one 30 MB line, a 100 MB page, 10 MB of
// nested anchors, and a Webmaster file with a 100 MB line. No hang, results as the
// rules give them, and the program's peak memory.
#include "cases.h"
#include "harness.h"

#include "common/curlhttpclient.h"
#include "crawl/crawlqueue.h"
#include "crawl/linkextraction.h"
#include "support/fakeserver.h"

#include <QFile>

namespace quorin::reliability {

bool HostilePagesCase(QTextStream &out, int)
{
    test::FakeServer server;
    const QByteArray longLine = "<a href=\"first.html\">f</a>" + QByteArray(30 * 1024 * 1024, 'z') + "<a href=\"last.html\">l</a>";
    const QByteArray nested = QByteArray("<a href=\"deep.html\">").repeated(250000) + QByteArray("</a>").repeated(250000);
    const auto serve = [&](const QByteArray &path, const QByteArray &body) {
        test::FakeResponse r;
        r.body = body;
        r.headers = {{"Content-Type", "text/html"}};
        server.setResponse(path, r);
    };
    serve("/", "<a href=\"long-line.html\">1</a> <a href=\"huge.html\">2</a> <a href=\"nested.html\">3</a>");
    serve("/long-line.html", longLine);
    serve("/huge.html", QByteArray(100 * 1024 * 1024, 'h'));
    serve("/nested.html", nested);

    Sandbox box;
    const QString site = server.url(QStringLiteral("/"));
    box.cli({QStringLiteral("add-site"), site});
    const ChildResult crawl = box.cli({QStringLiteral("--quiet"), QStringLiteral("--set"), QStringLiteral("yandexHost=") + server.host(),
                                       QStringLiteral("crawl"), site}, 600000);
    const QStringList rows = QueryRows(box.database(), QStringLiteral("SELECT url, link0, link1 FROM pages ORDER BY id"));
    const auto rowOf = [&](const QString &name) {
        for (const QString &row : rows)
            if (row.section(u'\t', 0, 0) == site + name)
                return row.section(u'\t', 1);
        return QString();
    };
    const auto counts = [&](const QByteArray &body) {
        CrawlQueue queue;
        queue.append(site);
        const LinkCounts c = ExtractLinks(DecodeHttpBody(body, "text/html"), site, queue, {}, {}, nullptr);
        return QStringLiteral("%1\t%2").arg(c.internal).arg(c.external);
    };
    const bool longOk = rowOf(QStringLiteral("long-line.html")) == counts(longLine);
    const bool hugeDropped = rowOf(QStringLiteral("huge.html")).isEmpty();
    const bool nestedOk = rowOf(QStringLiteral("nested.html")) == counts(nested);
    const bool crawlOk = crawl.exited && crawl.status == 0;

    // A Webmaster file whose second line is 100 MB without a "/": its domain is empty
    // and passed over; the line after it still counts.
    const QString file = box.path(QStringLiteral("links.txt"));
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(server.host().toLatin1() + "\tfile\r\n1\t");
        const QByteArray block(1024 * 1024, 'q');
        for (int i = 0; i < 100; ++i)
            f.write(block);
        f.write("\r\n2\tz.ru/p\r\n");
    }
    const ChildResult import = box.cli({QStringLiteral("--quiet"), QStringLiteral("import-webmaster"), site, file}, 600000);
    const QStringList domains = QueryRows(box.database(), QStringLiteral("SELECT link FROM webmaster ORDER BY id"));
    const bool importOk = import.exited && import.status == 0 && domains == QStringList{QStringLiteral("z.ru")};
    if (!importOk)
        std::fprintf(stderr, "  import: status %d %s %s\n", import.status, import.err.constData(), qPrintable(domains.join(u',')));

    out << "hostile-pages: crawl " << (crawlOk ? "ended normally" : "FAILED") << " in " << crawl.ms / 1000.0
        << " s (30 MB one-line page " << (longOk ? "stored with its counts" : "WRONG") << ", 100 MB page "
        << (hugeDropped ? "dropped at the 32 MiB cap" : "STORED") << ", 10 MB of nested anchors "
        << (nestedOk ? "stored with its counts" : "WRONG") << "), crawl peak RSS " << crawl.peakRssKb / 1024
        << " MB; Webmaster file with a 100 MB line " << (importOk ? "imported (1 domain)" : "FAILED") << " in "
        << import.ms / 1000.0 << " s, peak RSS " << import.peakRssKb / 1024 << " MB\n";
    return crawlOk && longOk && hugeDropped && nestedOk && importOk;
}

} // namespace quorin::reliability
