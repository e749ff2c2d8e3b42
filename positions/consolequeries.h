#pragma once

#include "common/consolecredentials.h"
#include "common/webmasterconsole.h"

#include <QDate>
#include <QSet>
#include <QString>
#include <QStringList>

namespace quorin {

class HttpClient;
class RunContext;
class Store;
struct ServiceSettings;

// The days of the period from..to that a collection asks for: those not in `stored`,
// every one with `refresh`, and always those of the console's newest
// kRevisedConsoleDays days (up to `newest`), which it still revises. YYYY-MM-DD, in order.
QStringList ConsoleDaysToAsk(const QDate &from, const QDate &to, const QDate &newest, const QSet<QString> &stored,
                             bool refresh);

// Collects the search queries of the Site from `source` with their shows, clicks and
// positions per day (Yandex.Webmaster: the popular queries and each one's history;
// Search Console: searchAnalytics by date and query, paged to the end; Bing:
// GetQueryStats), over options.from..options.to or, without them, the last
// kDefaultConsoleDays days the console has. Days already stored are not asked for
// again but with options.refresh; the console's newest days are. Everything is stored
// in one transaction at the end: a fault or a stop stores nothing and the returned
// message says why. Holds the Site's console claim while it runs.
ConsoleCollection CollectConsoleQueries(const Store &store, HttpClient &http, RunContext &ctx, const QString &siteText,
                                        const ServiceSettings &services, ConsoleSource source,
                                        const ConsoleCredentials &credentials, const ConsoleOptions &options);

} // namespace quorin
