#pragma once

#include "common/runcontext.h"
#include "common/settings.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <memory>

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

// One collection on a worker thread of its own, with its own database connection and
// HTTP client. `finished` arrives on the thread that started it.
class CollectionRun : public QObject
{
    Q_OBJECT

public:
    using Job = std::function<RunOutcome(const Store &store, HttpClient &http, RunContext &ctx)>;

    // The client of the run takes the time-out, the user agent and the proxy of
    // `services`.
    CollectionRun(QString databasePath, std::shared_ptr<CookieShare> cookies, ServiceSettings services,
                  Job job, QObject *parent = nullptr);
    // The default user agent, no proxy.
    CollectionRun(QString databasePath, std::shared_ptr<CookieShare> cookies, int timeoutSeconds,
                  Job job, QObject *parent = nullptr);
    ~CollectionRun() override;

    WindowRunContext *context() { return &m_context; }
    void start();
    bool isRunning() const;
    // Blocks until the worker has ended; for shutting down only.
    void wait();

signals:
    void finished(const quorin::RunOutcome &outcome);

private:
    QString m_databasePath;
    std::shared_ptr<CookieShare> m_cookies;
    ServiceSettings m_services;
    Job m_job;
    WindowRunContext m_context;
    QThread *m_thread = nullptr;
};

} // namespace quorin

Q_DECLARE_METATYPE(quorin::RunOutcome)
