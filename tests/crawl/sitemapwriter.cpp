// Writes the XML sitemap of `rows` generated addresses of one section to a file, for
// the tests that stop an export part way: sitemapwriter PATH SECTION ROWS
#include "crawl/pageexport.h"

#include <QCoreApplication>
#include <QDate>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    QStringList urls;
    const int rows = args[3].toInt();
    for (int i = 1; i <= rows; ++i)
        urls << QStringLiteral("http://site.ru/%1/%2.html?a=1&b=2").arg(args[2]).arg(i);
    const quorin::WriteResult r = quorin::WriteXmlSitemap(args[1], QStringLiteral("http://site.ru/"), urls, QDate(2024, 3, 9));
    if (!r.ok)
        std::fprintf(stderr, "%s\n", qPrintable(r.error));
    return r.ok ? 0 : 1;
}
