#pragma once

// Everything a webmaster console has for a Site, in one run: its search queries, then
// (Yandex, Bing) the pages that link to the Site, then (Yandex) the site quality index.
// The command line, the schedules and the window run it alike.

#include "common/consolecredentials.h"
#include "common/webmasterconsole.h"

#include <QList>
#include <QString>

namespace quorin {

class HttpClient;
class RunContext;
class Store;
struct ServiceSettings;

struct ConsoleRun {
    QList<ConsoleCollection> collections; // in the order they ran; the last may have failed
    // The closing message of a run whose collections all stored what they got.
    QString closing;
    bool ok() const { return !collections.isEmpty() && collections.last().ok; }
    bool stopped() const { return !collections.isEmpty() && collections.last().stopped; }
};

// Runs the collections of `source` one after another, each stored whole or not at all;
// the first that fails ends the run.
ConsoleRun CollectFromConsole(const Store &store, HttpClient &http, RunContext &ctx, const QString &siteText,
                              const ServiceSettings &services, ConsoleSource source,
                              const ConsoleCredentials &credentials, const ConsoleOptions &options);

} // namespace quorin
