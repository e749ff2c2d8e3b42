#pragma once

#include "common/runcontext.h"
#include "common/settings.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace quorin {

class CookieShare;
class HttpClient;
class Store;

// How a collection ended, as the window reports it.
struct RunOutcome {
    QString message;      // the closing message; empty: none
    bool refresh = true;  // run GetDates and GetInfo before the message
    QString error;        // a database (or other) error that ended the run
};

// RunContext for a collection on a worker thread. Updates are coalesced: the worker
// only records the newest state, and the window receives one batch of signals per
// turn of its event loop, however fast rows arrive.
class WindowRunContext : public QObject, public RunContext
{
    Q_OBJECT

public:
    explicit WindowRunContext(QObject *parent = nullptr);

    void status(const QString &text) override;
    void progress(const Progress &p) override;
    void rowsStored(int count, const QString &gridTitle) override;
    void phraseRowCurrent(int row) override;
    void phraseCell(int row, const QString &text) override;
    void positionColumnTitle(const QString &title) override;

    // Delivers what is pending now (the window calls it once more at the end of a run).
    void flush();

signals:
    void statusChanged(const QString &text);
    void progressChanged(int minimum, int maximum, int position, bool shown);
    void rowsStoredChanged(int count, const QString &gridTitle);
    void phraseRowCurrentChanged(int row);
    void phraseCellChanged(int row, const QString &text);
    void positionColumnTitleChanged(const QString &title);

private:
    void schedule();

    QMutex m_mutex;
    std::atomic_bool m_scheduled{false};
    struct Pending {
        std::optional<QString> status;
        std::optional<Progress> progress;
        std::optional<std::pair<int, QString>> rows;
        std::optional<int> currentRow;
        std::optional<QString> positionTitle;
        QList<std::pair<int, QString>> cells;
    } m_pending;
};

// The states of a collection run.
enum class RunState {
    Idle,     // no run
    Running,  // the collector works
    Stopping, // a stop was asked for; the collector has not yet seen it
    Ending,   // the collector has returned; its closing steps are under way
};

// Owns the collection worker: one collection at a time on a worker thread of its own,
// with its own database connection and HTTP client. No widgets: the window maps its
// states to the controls it enables. The worker is always asked to stop before it is
// joined, also when the controller is destroyed.
class RunController : public QObject
{
    Q_OBJECT

public:
    using Job = std::function<RunOutcome(const Store &store, HttpClient &http, RunContext &ctx)>;

    RunController(QString databasePath, std::shared_ptr<CookieShare> cookies, QObject *parent = nullptr);
    ~RunController() override;

    RunState state() const { return m_state; }
    bool isIdle() const { return m_state == RunState::Idle; }
    // The context of the current run; null while idle.
    WindowRunContext *context() const { return m_context.get(); }

    // Starts `job` when idle; false otherwise. Its client takes the time-out, the user
    // agent and the proxy of `services`.
    bool start(Job job, const ServiceSettings &services);
    // The same with the default user agent and no proxy.
    bool start(Job job, int timeoutSeconds);
    // While the user is asked whether to stop: the collector waits at its next test of
    // the stop flag. release() lets it go on; stop() ends it.
    void hold();
    void release();
    // Asks the collector to stop: Running becomes Stopping.
    void stop();
    // The window's closing steps are done: Ending becomes Idle.
    void finish();

signals:
    void stateChanged(quorin::RunState state);
    // The collector has returned (the state is Ending); the window runs its closing
    // steps and then calls finish().
    void collected(const quorin::RunOutcome &outcome);

private:
    void setState(RunState state);
    void join();

    QString m_databasePath;
    std::shared_ptr<CookieShare> m_cookies;
    std::unique_ptr<WindowRunContext> m_context;
    QThread *m_thread = nullptr;
    RunState m_state = RunState::Idle;
};

} // namespace quorin

Q_DECLARE_METATYPE(quorin::RunOutcome)
