#include "collectionrun.h"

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

CollectionRun::CollectionRun(QString databasePath, std::shared_ptr<CookieShare> cookies, ServiceSettings services,
                             Job job, QObject *parent)
    : QObject(parent)
    , m_databasePath(std::move(databasePath))
    , m_cookies(std::move(cookies))
    , m_services(std::move(services))
    , m_job(std::move(job))
{
    qRegisterMetaType<quorin::RunOutcome>();
}

namespace {

ServiceSettings WithTimeout(int seconds)
{
    ServiceSettings services;
    services.httpTimeoutSeconds = seconds;
    return services;
}

} // namespace

CollectionRun::CollectionRun(QString databasePath, std::shared_ptr<CookieShare> cookies, int timeoutSeconds,
                             Job job, QObject *parent)
    : CollectionRun(std::move(databasePath), std::move(cookies), WithTimeout(timeoutSeconds), std::move(job), parent)
{
}

CollectionRun::~CollectionRun()
{
    wait();
}

void CollectionRun::start()
{
    m_thread = QThread::create([this] {
        RunOutcome outcome;
        const QString connection = QStringLiteral("run-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const DbResult opened = OpenDatabase(m_databasePath, connection);
        if (!opened.ok) {
            outcome.error = opened.error;
        } else {
            try {
                const Store store(QSqlDatabase::database(connection));
                CurlHttpClient http(m_services.httpTimeoutSeconds, m_cookies);
                http.setUserAgent(m_services.userAgent);
                http.setProxy(m_services.proxy);
                outcome = m_job(store, http, m_context);
            } catch (const StoreError &e) {
                outcome.error = DatabaseErrorText(e.message(), m_databasePath);
            } catch (const std::exception &e) {
                outcome.error = QString::fromLocal8Bit(e.what());
            }
        }
        CloseDatabase(connection);
        QMetaObject::invokeMethod(this, [this, outcome] {
            m_context.flush();
            emit finished(outcome);
        }, Qt::QueuedConnection);
    });
    m_thread->start();
}

bool CollectionRun::isRunning() const
{
    return m_thread && m_thread->isRunning();
}

void CollectionRun::wait()
{
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
}

} // namespace quorin
