/*
 * Runs a console's collections for a Site in a fixed order and turns their results into one
 * message. A result's place in the list tells which collection it came from, so the collecting and
 * the message functions must keep the same order.
 */
#include "consolerun.h"

#include "backlinks/consolelinks.h"
#include "common/accounts.h"
#include "positions/consolequeries.h"

namespace quorin {

using namespace Qt::StringLiterals;

QList<ConsoleCollection> CollectFromConsole(const Store &store, HttpClient &http, RunContext &ctx,
                                            const QString &siteText, const ServiceSettings &services,
                                            ConsoleSource source, const ConsoleCredentials &credentials,
                                            const ConsoleOptions &options)
{
    QList<ConsoleCollection> done;
    done << CollectConsoleQueries(store, http, ctx, siteText, services, source, credentials, options);
    // Each step tests the last entry, so a failure stays last and nothing is collected after it.
    if (done.last().ok && source != ConsoleSource::Google)
        done << CollectConsoleLinks(store, http, ctx, siteText, services, source, credentials, options);
    if (done.last().ok && source == ConsoleSource::Yandex)
        done << CollectConsoleSqi(store, http, ctx, siteText, services, credentials, options);
    return done;
}

QString ConsoleClosingMessage(ConsoleSource source, const QString &siteText, const QList<ConsoleCollection> &done)
{
    // value() gives a default entry beyond the list's end, so a source with fewer collections can
    // be read the same way; the source tests below leave its unused counts out.
    const int queries = done.value(0).items;
    const int pages = done.value(1).items;
    const int domains = done.value(1).domains;
    const int points = done.value(2).items;
    QString closing = u"Сбор из "_s + ConsoleSourceTitle(source) + u" для сайта "_s + siteText
                      + u" завершён: запросов "_s + QString::number(queries);
    if (source != ConsoleSource::Google)
        closing += u", страниц со ссылками "_s + QString::number(pages) + u", сайтов "_s + QString::number(domains);
    if (source == ConsoleSource::Yandex)
        closing += u", точек ИКС "_s + QString::number(points);
    closing += u'.';
    return closing;
}

QString ConsoleRunMessage(ConsoleSource source, const QString &siteText, const QList<ConsoleCollection> &done)
{
    if (done.isEmpty())
        return {};
    const ConsoleCollection &last = done.last();
    if (last.ok)
        return ConsoleClosingMessage(source, siteText, done);
    // A stop wins over a refused sign-in: the user who stopped the run gets the stop's own
    // message.
    if (last.signInAgain && !last.stopped)
        return SignInAgainMessage(source);
    return last.message;
}

} // namespace quorin
