#pragma once

#include "arguments.h"
#include "progress.h"

#include "common/settings.h"
#include "store/audit.h"
#include "store/compare.h"
#include "store/store.h"

#include <QString>

#include <functional>
#include <optional>

namespace quorin {
class HttpClient;
class RunContext;
} // namespace quorin

namespace quorin::cli {

// The settings of one run: those of the desktop program, then the --set values on top.
struct RunSettings {
    ServiceSettings services;
    int depth = 50;          // tops, 1 to 100
    bool excludeSubdomains = false; // explink
    AuditThresholds audit;
};
RunSettings ReadRunSettings(const QList<QPair<QString, QString>> &overrides);

// Carries out one parsed command line on the working database and returns the exit
// status. Needs a QCoreApplication (a QApplication for the chart export).
class Runner
{
public:
    explicit Runner(Invocation invocation);
    int run();

private:
    using Job = std::function<QString(const Store &, HttpClient &, RunContext &)>;

    int dispatch(const Store &store);
    qint64 siteId(const Store &store, const QString &site) const;
    qint64 phraseOfSite(const Store &store, const QString &site, const QString &idText) const;
    QString dateFor(const Store &store, Collection table, qint64 site, const QString &siteText) const;
    // The --date value when `dates` holds it (else a failure), or the newest of `dates`.
    QString chooseDate(const QStringList &dates, const QString &what, const QString &siteText) const;
    int collect(const Store &store, const QString &site, const Job &job);

    // The positions' source of this run: --source, else the positionSource setting.
    QString sourceName() const;
    int checkPositions(const Store &store);
    int addSite(const Store &store);
    int addPhrase(const Store &store);
    int importWebmaster(const Store &store);
    int show(const Store &store);
    int exportFile(const Store &store);
    int compare(const Store &store);
    // copy-database FROM TO: no working database of its own.
    int copyDatabase();
    // Compares the crawls of --from and --to (default: the Site's two newest) and returns
    // the counts; the changes stay in the connection's temporary table.
    QList<ChangeCount> runComparison(const Store &store, qint64 siteId, const QString &siteText, QString *olderDate,
                                     QString *newerDate) const;
    // The webmaster consoles' data (consolecommands.cpp).
    int collectConsole(const Store &store);
    int showConsole(const Store &store);
    int exportConsole(const Store &store);
    // The lines of a console listing: its header, then its rows.
    QList<QStringList> consoleListing(const Store &store);

    Invocation m_inv;
    RunSettings m_settings;
    ConsoleProgress m_progress;
};

} // namespace quorin::cli
