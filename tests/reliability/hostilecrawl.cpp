/*
 * Crawls a HostileServer once with the command-line program and gathers the exit result, the
 * stored paths and the request counts for the caller to judge. The server lives only during the
 * call, so its counts are copied out before returning.
 */
#include "hostilecrawl.h"

#include "hostileserver.h"

namespace quorin::reliability {

HostileCrawl RunHostileCrawl(const Sandbox &box, int httpTimeoutSeconds)
{
    HostileCrawl c;
    c.misbehaving = {QStringLiteral("/silent"), QStringLiteral("/trickle"), QStringLiteral("/reset"),
                     QStringLiteral("/chunked"), QStringLiteral("/loop"), QStringLiteral("/huge")};
    c.optional = {QStringLiteral("/gzip-bomb"), QStringLiteral("/headers"), QStringLiteral("/cookies")};
    for (int i = 1; i <= 5; ++i)
        c.sound << QStringLiteral("/ok%1.html").arg(i);

    HostileServer server;
    QByteArray root = "<html><body>";
    for (const QString &path : c.misbehaving + c.optional + c.sound)
        root += "<a href=\"" + path.mid(1).toUtf8() + "\">" + path.toUtf8() + "</a> ";
    server.setPage("/", root + "</body></html>");
    // The sound pages form a ring: ok1 links to ok2, and ok5 back to ok1.
    for (int i = 1; i <= 5; ++i)
        server.setPage(c.sound[i - 1].toUtf8(), "<a href=\"/\">home</a> <a href=\"ok" + QByteArray::number(i % 5 + 1) + ".html\">next</a>");

    const QString site = server.url(QStringLiteral("/"));
    box.cli({QStringLiteral("add-site"), site});
    QStringList args = {QStringLiteral("--quiet"), QStringLiteral("--set"), QStringLiteral("yandexHost=127.0.0.1:%1").arg(RefusingPort())};
    if (httpTimeoutSeconds > 0)
        args << QStringLiteral("--set") << QStringLiteral("httpTimeout=%1").arg(httpTimeoutSeconds);
    c.run = box.cli(args + QStringList{QStringLiteral("crawl"), site}, 300000);
    // `site` ends in a slash, and cutting one character less than its length keeps that slash, so
    // rows compare directly with paths such as "/ok1.html".
    for (const QString &url : PageRows(box.database()))
        c.stored << url.mid(site.size() - 1);
    c.requests = server.requests();
    return c;
}

} // namespace quorin::reliability
