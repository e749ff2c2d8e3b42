#pragma once

#include "common/consolecredentials.h"
#include "common/webmasterconsole.h"

#include <QList>
#include <QString>

namespace quorin {

class HttpClient;
class RunContext;
class Store;
struct ServiceSettings;

// Everything a console gives for the Site, one collection after another while each one
// succeeds: the queries, then the linking pages (not Search Console, which has no links
// interface), then the quality index (Yandex.Webmaster only). The last entry is the
// one that ended the run.
QList<ConsoleCollection> CollectFromConsole(const Store &store, HttpClient &http, RunContext &ctx,
                                            const QString &siteText, const ServiceSettings &services,
                                            ConsoleSource source, const ConsoleCredentials &credentials,
                                            const ConsoleOptions &options);

// The closing message of a run whose collections all succeeded.
QString ConsoleClosingMessage(ConsoleSource source, const QString &siteText, const QList<ConsoleCollection> &done);

// What a run tells at its end: the closing message when every collection succeeded,
// else the stop's or the fault's message (a refused sign-in: sign in again).
QString ConsoleRunMessage(ConsoleSource source, const QString &siteText, const QList<ConsoleCollection> &done);

} // namespace quorin
