#pragma once

// The kinds a schedule may name, and for each the function that runs it: one table,
// keyed by the kind's word. A kind whose function is not there yet is accepted in a
// schedule's files but refused when a schedule is added.

#include "common/settings.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quorin {

class HttpClient;
class RunContext;
class Store;

// What one kind of a scheduled run works with.
struct KindJob {
    const Store &store;
    HttpClient &http;
    RunContext &ctx;
    const QString &site;
    const ServiceSettings &services;
    int depth;              // the position check's result pages of ten
    const QString &reports; // audit-report: the folder of the dated reports
};

// How one kind ended: its closing message, whether it got what it went for, what it
// collected, and for an audit the number of problems it found.
struct KindResult {
    QString message;
    bool ok = true;
    std::optional<int> problems;
    QString collected; // what the rows of today hold: "страниц: 12"; empty when nothing to count
};

struct ScheduleKind {
    QString name;  // the word on the command line and in the files: crawl, console:yandex, ...
    QString title; // what the notification calls it
    // Runs the kind; empty while the kind is not available.
    std::function<KindResult(const KindJob &)> run;
    // Why the Site cannot run the kind (a console that is not signed in); empty when it
    // can. Empty function: it always can.
    std::function<QString(const Store &, const QString &site)> refusal;
    // Why the window's dialog cannot add it (its refusal asks the keyring, which the
    // window's own thread never waits for); empty when it can.
    QString notInWindow;
};

// Every kind a schedule may name, in the order of the help text.
const QList<ScheduleKind> &ScheduleKinds();
QStringList ScheduleKindNames();
const ScheduleKind *FindScheduleKind(const QString &name);

// "Сбор KIND по расписанию пока недоступен."
QString KindNotAvailableMessage(const QString &name);
// Why a schedule of these kinds for the Site may not be added (an unknown kind, one
// that is not available yet, one the Site cannot run); empty when it may.
QString KindsRefusal(const Store &store, const QString &site, const QStringList &kinds);
// Why a schedule of these kinds for the Site may not be added: the Site is not stored,
// its address is too short to collect, or KindsRefusal; empty when it may. The command
// line and the window's dialog ask the same. A database error is thrown as StoreError.
QString ScheduleRefusal(const Store &store, const QString &site, const QStringList &kinds);

// Why jobs of these kinds for the Site may not be put in the queue: as ScheduleRefusal,
// but a console's sign-in is not asked for here, since the workers that run the jobs
// sign in on their own machines; empty when they may.
QString JobRefusal(const Store &store, const QString &site, const QStringList &kinds);

} // namespace quorin
