#include "secrets.h"

#include "settings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace quorin {

QString ServiceName(Service service)
{
    switch (service) {
    case Service::Yandex: return u"yandex"_s;
    case Service::Google: return u"google"_s;
    case Service::Bing: return u"bing"_s;
    }
    return {};
}

std::optional<Service> ServiceNamed(const QString &name)
{
    for (const Service service : kServices)
        if (ServiceName(service) == name)
            return service;
    return std::nullopt;
}

QString ServiceTitle(Service service)
{
    switch (service) {
    case Service::Yandex: return u"Яндекс.Вебмастер"_s;
    case Service::Google: return u"Google Search Console"_s;
    case Service::Bing: return u"Bing Webmaster Tools"_s;
    }
    return {};
}

QString ServerPasswordEntry(const QString &uri)
{
    return u"serverPassword:"_s + uri;
}

// ---------------------------------------------------------------------------

namespace {

// The keyring's entries of the program are filed under its name.
QString KeyringService()
{
    return QString::fromLatin1(kApplication);
}

SecretResult ResultOf(const QKeychain::Job &job)
{
    SecretResult result;
    switch (job.error()) {
    case QKeychain::NoError:
        result.ok = true;
        result.found = true;
        break;
    case QKeychain::EntryNotFound: result.ok = true; break;
    default: result.error = job.errorString().isEmpty() ? u"связка ключей не ответила"_s : job.errorString(); break;
    }
    return result;
}

} // namespace

namespace {

// QtKeychain keeps one queue of jobs for the whole program, which lives on the thread
// of its first job: every job is made and started on the application's thread, and
// its answer goes back to the thread that asked (which runs an event loop meanwhile).
void OnKeyringThread(std::function<void()> job)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        job();
    else
        QMetaObject::invokeMethod(app, std::move(job), Qt::QueuedConnection);
}

// `done`, called later on the calling thread.
SecretStore::Done OnCallingThread(SecretStore::Done done)
{
    auto *context = new QObject; // lives on the calling thread
    return [context, done = std::move(done)](const SecretResult &result) {
        QMetaObject::invokeMethod(
            context,
            [context, done, result] {
            context->deleteLater();
            done(result);
            },
            Qt::QueuedConnection);
    };
}

} // namespace

void KeychainSecretStore::read(const QString &name, Done done)
{
    OnKeyringThread([name, done = OnCallingThread(std::move(done))] {
        auto *job = new QKeychain::ReadPasswordJob(KeyringService());
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(name);
        QObject::connect(job, &QKeychain::Job::finished, job, [done](QKeychain::Job *finished) {
            SecretResult result = ResultOf(*finished);
            if (result.found)
                result.value = static_cast<QKeychain::ReadPasswordJob *>(finished)->textData();
            done(result);
        });
        job->start();
    });
}

void KeychainSecretStore::write(const QString &name, const QString &value, Done done)
{
    OnKeyringThread([name, value, done = OnCallingThread(std::move(done))] {
        auto *job = new QKeychain::WritePasswordJob(KeyringService());
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(name);
        job->setTextData(value);
        QObject::connect(job, &QKeychain::Job::finished, job, [done](QKeychain::Job *finished) {
            SecretResult result = ResultOf(*finished);
            result.found = result.ok;
            done(result);
        });
        job->start();
    });
}

void KeychainSecretStore::remove(const QString &name, Done done)
{
    OnKeyringThread([name, done = OnCallingThread(std::move(done))] {
        auto *job = new QKeychain::DeletePasswordJob(KeyringService());
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(name);
        QObject::connect(job, &QKeychain::Job::finished, job, [done](QKeychain::Job *finished) {
            SecretResult result = ResultOf(*finished);
            result.found = false;
            done(result);
        });
        job->start();
    });
}

// ---------------------------------------------------------------------------

void MemorySecretStore::answer(const SecretResult &result, Done done) const
{
    // Later, on the calling thread, as a keyring answers.
    auto *context = new QObject;
    QTimer::singleShot(0, context, [context, result, done = std::move(done)] {
        context->deleteLater();
        done(result);
    });
}

void MemorySecretStore::read(const QString &name, Done done)
{
    SecretResult result;
    {
        std::lock_guard lock(m_mutex);
        if (m_unavailable.isEmpty()) {
            result.ok = true;
            result.found = m_entries.contains(name);
            result.value = m_entries.value(name);
        } else {
            result.error = m_unavailable;
        }
    }
    answer(result, std::move(done));
}

void MemorySecretStore::write(const QString &name, const QString &value, Done done)
{
    SecretResult result;
    {
        std::lock_guard lock(m_mutex);
        if (m_unavailable.isEmpty()) {
            m_entries.insert(name, value);
            result.ok = result.found = true;
        } else {
            result.error = m_unavailable;
        }
    }
    answer(result, std::move(done));
}

void MemorySecretStore::remove(const QString &name, Done done)
{
    SecretResult result;
    {
        std::lock_guard lock(m_mutex);
        if (m_unavailable.isEmpty()) {
            m_entries.remove(name);
            result.ok = true;
        } else {
            result.error = m_unavailable;
        }
    }
    answer(result, std::move(done));
}

void MemorySecretStore::setUnavailable(const QString &reason)
{
    std::lock_guard lock(m_mutex);
    m_unavailable = reason;
}

QHash<QString, QString> MemorySecretStore::entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

// ---------------------------------------------------------------------------

namespace {

// How long a waiting call waits for the keyring (which may ask the user to unlock it).
constexpr int kKeyringWaitMs = 120000;

// The UI thread of a window: the main thread of a QGuiApplication.
bool OnWindowThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && app->inherits("QGuiApplication") && QThread::currentThread() == app->thread();
}

// Waits in a local event loop for the keyring's answer: only on the command line's
// thread or on a worker thread. The window's own thread is refused, so that it never
// runs a nested loop.
SecretResult Wait(const std::function<void(SecretStore::Done)> &job)
{
    if (OnWindowThread()) {
        SecretResult refused;
        refused.error = u"связка ключей не читается на потоке окна"_s;
        return refused;
    }
    // The answer may come after the wait has given up: it then finds no one waiting.
    struct Waiting {
        std::optional<SecretResult> answer;
        QEventLoop *loop = nullptr;
    };
    const auto waiting = std::make_shared<Waiting>();
    QEventLoop loop;
    job([waiting](const SecretResult &result) {
        waiting->answer = result;
        if (waiting->loop)
            waiting->loop->quit();
    });
    if (!waiting->answer) {
        waiting->loop = &loop;
        // A keyring that never answers (or an application thread that waits for this
        // one) holds nothing up for ever.
        QTimer::singleShot(kKeyringWaitMs, &loop, &QEventLoop::quit);
        loop.exec();
        waiting->loop = nullptr;
    }
    if (!waiting->answer) {
        SecretResult late;
        late.error = u"связка ключей не ответила за %1 с"_s.arg(kKeyringWaitMs / 1000);
        return late;
    }
    return *waiting->answer;
}

} // namespace

SecretResult ReadSecret(SecretStore &store, const QString &name)
{
    return Wait([&](SecretStore::Done done) { store.read(name, std::move(done)); });
}

SecretResult WriteSecret(SecretStore &store, const QString &name, const QString &value)
{
    return Wait([&](SecretStore::Done done) { store.write(name, value, std::move(done)); });
}

SecretResult RemoveSecret(SecretStore &store, const QString &name)
{
    return Wait([&](SecretStore::Done done) { store.remove(name, std::move(done)); });
}

} // namespace quorin
