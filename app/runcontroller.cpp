#include "runcontroller.h"

#include "common/curlhttpclient.h"
#include "store/database.h"
#include "store/store.h"

#include <QThread>
#include <QUuid>

namespace quorin {

WindowRunContext::WindowRunContext(QObject *parent) : QObject(parent) {}

void WindowRunContext::schedule()
{
    if (!m_scheduled.exchange(true))
        QMetaObject::invokeMethod(this, &WindowRunContext::flush, Qt::QueuedConnection);
}

void WindowRunContext::status(const QString &text)
{
    { QMutexLocker lock(&m_mutex); m_pending.status = text; }
    schedule();
}

void WindowRunContext::progress(const Progress &p)
{
    { QMutexLocker lock(&m_mutex); m_pending.progress = p; }
    schedule();
}

void WindowRunContext::rowsStored(int count, const QString &gridTitle)
{
    { QMutexLocker lock(&m_mutex); m_pending.rows = std::make_pair(count, gridTitle); }
    schedule();
}

void WindowRunContext::phraseRowCurrent(int row)
{
    { QMutexLocker lock(&m_mutex); m_pending.currentRow = row; }
    schedule();
}

void WindowRunContext::phraseCell(int row, const QString &text)
{
    { QMutexLocker lock(&m_mutex); m_pending.cells.append({row, text}); }
    schedule();
}

void WindowRunContext::positionColumnTitle(const QString &title)
{
    { QMutexLocker lock(&m_mutex); m_pending.positionTitle = title; }
    schedule();
}

void WindowRunContext::flush()
{
    m_scheduled.store(false);
    Pending p;
    {
        QMutexLocker lock(&m_mutex);
        std::swap(p, m_pending);
    }
    if (p.positionTitle)
        emit positionColumnTitleChanged(*p.positionTitle);
    if (p.currentRow)
        emit phraseRowCurrentChanged(*p.currentRow);
    for (const auto &[row, text] : p.cells)
        emit phraseCellChanged(row, text);
    if (p.progress)
        emit progressChanged(p.progress->minimum, p.progress->maximum, p.progress->position, p.progress->shown);
    if (p.rows)
        emit rowsStoredChanged(p.rows->first, p.rows->second);
    if (p.status)
        emit statusChanged(*p.status);
}

RunController::RunController(QString databasePath, std::shared_ptr<CookieShare> cookies, QObject *parent)
    : QObject(parent), m_databasePath(std::move(databasePath)), m_cookies(std::move(cookies))
{
    qRegisterMetaType<quorin::RunOutcome>();
}

RunController::~RunController()
{
    if (m_context)
        m_context->requestStop();
    join();
}

void RunController::setState(RunState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

bool RunController::start(Job job, int timeoutSeconds)
{
    ServiceSettings services;
    services.httpTimeoutSeconds = timeoutSeconds;
    return start(std::move(job), services);
}

bool RunController::start(Job job, const ServiceSettings &services)
{
    if (m_state != RunState::Idle)
        return false;
    join();
    m_context = std::make_unique<WindowRunContext>();
    WindowRunContext *ctx = m_context.get();
    m_thread = QThread::create([this, ctx, job = std::move(job), services] {
        RunOutcome outcome;
        const QString connection = QStringLiteral("run-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const DbResult opened = OpenDatabase(m_databasePath, connection);
        if (!opened.ok) {
            outcome.error = opened.error;
        } else {
            try {
                const Store store(QSqlDatabase::database(connection));
                CurlHttpClient http(services.httpTimeoutSeconds, m_cookies);
                http.setUserAgent(services.userAgent);
                http.setProxy(services.proxy);
                // A CA file that cannot be one ends the run before it begins.
                if (const QString refusal = http.setCaFile(services.caFile); !refusal.isEmpty())
                    outcome.error = refusal;
                else
                    outcome = job(store, http, *ctx);
            } catch (const StoreError &e) {
                outcome.error = DatabaseErrorText(e.message(), m_databasePath);
            } catch (const std::exception &e) {
                outcome.error = QString::fromLocal8Bit(e.what());
            }
        }
        CloseDatabase(connection);
        QMetaObject::invokeMethod(this, [this, ctx, outcome] {
            if (ctx != m_context.get())
                return;
            ctx->flush();
            join();
            setState(RunState::Ending);
            emit collected(outcome);
        }, Qt::QueuedConnection);
    });
    setState(RunState::Running);
    m_thread->start();
    return true;
}

void RunController::hold()
{
    if (m_state == RunState::Running)
        m_context->hold();
}

void RunController::release()
{
    if (m_context)
        m_context->release();
}

void RunController::stop()
{
    if (m_state != RunState::Running)
        return;
    m_context->requestStop();
    setState(RunState::Stopping);
}

void RunController::finish()
{
    if (m_state != RunState::Ending)
        return;
    setState(RunState::Idle);
}

void RunController::join()
{
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
}

} // namespace quorin
