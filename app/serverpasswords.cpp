/*
 * Answers requests for server database passwords from a map in memory, backed by the secret store.
 * Once install() has run, passwordFor() is the source: it looks in the map first and reads the
 * store only off the application's thread, where waiting is allowed. The application's thread
 * therefore gets a password only after readAhead() or keep() has put one in the map. Threads share
 * the map under m_mutex, while the store is read outside that lock.
 */
#include "serverpasswords.h"

#include "store/serverdatabase.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

std::atomic<ServerPasswords *> g_current{nullptr};

// How long the window waits for the keyring before it opens its database without the
// password (the keyring may ask the user to unlock it first).
constexpr int kReadAheadMs = 120000;

} // namespace

ServerPasswords::ServerPasswords(std::shared_ptr<SecretStore> store)
    : m_store(store ? std::move(store) : std::make_shared<KeychainSecretStore>())
{
}

ServerPasswords::~ServerPasswords()
{
    ServerPasswords *self = this;
    // The exchange succeeds only while this object is still the installed one, so destroying an
    // older object leaves the source of a later install() in place.
    if (g_current.compare_exchange_strong(self, nullptr))
        SetServerPasswordSource({});
}

void ServerPasswords::install()
{
    g_current.store(this);
    SetServerPasswordSource([this](const QString &uri) { return passwordFor(uri); });
}

ServerPasswords *ServerPasswords::current()
{
    return g_current.load();
}

QString ServerPasswords::passwordFor(const QString &uri)
{
    // A kept empty password is an answer too, so the keyring is not asked again for it.
    if (const std::optional<QString> known = kept(uri))
        return *known;
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return {};
    const SecretResult entry = ReadSecret(*m_store, ServerPasswordEntry(uri));
    // A failed read is not kept, so the next connection asks the keyring again.
    if (!entry.ok)
        return {};
    const QString password = entry.found ? entry.value : QString();
    keep(uri, password);
    return password;
}

void ServerPasswords::readAhead(const QString &uri, std::function<void(const QString &keyringError)> done)
{
    // The first of the keyring's answer and the time-out goes on; the other finds it done.
    struct Waiting {
        std::function<void(const QString &)> done;
    };
    const auto waiting = std::make_shared<Waiting>(Waiting{std::move(done)});
    const auto finish = [waiting](const QString &error) {
        // The callback is emptied before it is called, so it runs once even if it leads back here.
        if (auto done = std::exchange(waiting->done, {}))
            done(error);
    };
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, finish] {
        timer->deleteLater();
        finish(u"связка ключей не ответила за %1 с"_s.arg(kReadAheadMs / 1000));
    });
    timer->start(kReadAheadMs);
    m_store->read(ServerPasswordEntry(uri), [this, uri, timer, waiting, finish](const SecretResult &result) {
        // An answer after the time-out is dropped whole: its password is not kept, and the timer,
        // already given up for deletion, is not touched.
        if (!waiting->done)
            return;
        timer->stop();
        timer->deleteLater();
        if (result.ok)
            keep(uri, result.found ? result.value : QString());
        finish(result.ok ? QString() : result.error);
    });
}

void ServerPasswords::keep(const QString &uri, const QString &password)
{
    std::lock_guard lock(m_mutex);
    m_kept.insert(uri, password);
}

void ServerPasswords::forget(const QString &uri)
{
    std::lock_guard lock(m_mutex);
    m_kept.remove(uri);
}

std::optional<QString> ServerPasswords::kept(const QString &uri) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_kept.constFind(uri);
    if (found == m_kept.constEnd())
        return std::nullopt;
    return *found;
}

} // namespace quorin
