/*
 * Chains a console's collections, testing the newest result before each further step, and words
 * the closing message from their counts.
 */
#include "consolerun.h"

#include "consolelinks.h"

#include "positions/consolequeries.h"

using namespace Qt::StringLiterals;

namespace quorin {

ConsoleRun CollectFromConsole(const Store &store, HttpClient &http, RunContext &ctx, const QString &siteText,
                              const ServiceSettings &services, ConsoleSource source,
                              const ConsoleCredentials &credentials, const ConsoleOptions &options)
{
    ConsoleRun run;
    // An alias into `run`, so what is appended here is what run.ok() tests and the caller
    // receives.
    QList<ConsoleCollection> &done = run.collections;
    done << CollectConsoleQueries(store, http, ctx, siteText, services, source, credentials, options);
    if (done.last().ok && source != ConsoleSource::Google)
        done << CollectConsoleLinks(store, http, ctx, siteText, services, source, credentials, options);
    // If the queries failed, last() is still their result, so this step is skipped along with the
    // links.
    if (done.last().ok && source == ConsoleSource::Yandex)
        done << CollectConsoleSqi(store, http, ctx, siteText, services, credentials, options);
    // A failed run keeps `closing` empty.
    if (!run.ok())
        return run;
    const int queries = done.value(0).items;
    // Position tells the kind: 0 queries, 1 links, 2 quality index. Google's list has one entry
    // and Bing's two, so the size tests keep done[1] and done[2] in range.
    const int pages = done.size() > 1 ? done[1].items : 0;
    const int domains = done.size() > 1 ? done[1].domains : 0;
    const int points = done.size() > 2 ? done[2].items : 0;
    run.closing = u"Сбор из "_s + ConsoleSourceTitle(source) + u" для сайта "_s + siteText + u" завершён: запросов "_s
                  + QString::number(queries);
    if (source != ConsoleSource::Google)
        run.closing += u", страниц со ссылками "_s + QString::number(pages) + u", сайтов "_s + QString::number(domains);
    if (source == ConsoleSource::Yandex)
        run.closing += u", точек ИКС "_s + QString::number(points);
    run.closing += u'.';
    return run;
}

} // namespace quorin
