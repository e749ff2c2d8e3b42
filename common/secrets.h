#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

namespace quorin {

// The webmaster consoles the program signs in to.
enum class Service { Yandex, Google, Bing };
inline constexpr Service kServices[] = {Service::Yandex, Service::Google, Service::Bing};

// "yandex", "google", "bing": the word of the command line and of the keyring's entries.
QString ServiceName(Service service);
std::optional<Service> ServiceNamed(const QString &name);
// The console as the user knows it: "Яндекс.Вебмастер", ...
QString ServiceTitle(Service service);

// The names of the keyring's entries. A token entry holds a small JSON object
// (access token, refresh token, when it expires); a key entry the key as it came.
namespace secretnames {
inline constexpr char yandexToken[] = "yandexToken";
inline constexpr char yandexClientSecret[] = "yandexClientSecret";
inline constexpr char googleToken[] = "googleToken";
inline constexpr char googleKey[] = "googleKey"; // a service account's key file
inline constexpr char googleClientSecret[] = "googleClientSecret";
inline constexpr char bingKey[] = "bingKey";
} // namespace secretnames

// The keyring's entry of the password of a server database, by the database's libpq URI
// (which never holds the password itself): "serverPassword:" and the URI.
QString ServerPasswordEntry(const QString &uri);

// What a keyring job came to.
struct SecretResult {
    bool ok = false;    // the keyring answered (a missing entry is an answer)
    bool found = false; // read: the entry is there
    QString value;      // read: its value
    QString error;      // !ok: why the keyring did not answer
};

// Where the program keeps its secrets: the desktop's keyring, or a stand-in. Every call
// answers once through `done`, later, on the calling thread's event loop: the window
// calls these on its UI thread and goes on when the answer comes.
class SecretStore
{
public:
    using Done = std::function<void(const SecretResult &)>;
    virtual ~SecretStore() = default;
    virtual void read(const QString &name, Done done) = 0;
    virtual void write(const QString &name, const QString &value, Done done) = 0;
    // Removing a missing entry succeeds.
    virtual void remove(const QString &name, Done done) = 0;
};

// The desktop's keyring through QtKeychain (Secret Service, KWallet), under the
// program's name. Never falls back to a file. The jobs run on the application's
// thread, whichever thread asks: a worker thread's answer needs that thread's event
// loop running (the window's always does; the command line asks on it).
class KeychainSecretStore : public SecretStore
{
public:
    void read(const QString &name, Done done) override;
    void write(const QString &name, const QString &value, Done done) override;
    void remove(const QString &name, Done done) override;
};

// Secrets held in memory for as long as the store lives, for tests and for a keyring
// that is not there (setUnavailable). Any thread.
class MemorySecretStore : public SecretStore
{
public:
    void read(const QString &name, Done done) override;
    void write(const QString &name, const QString &value, Done done) override;
    void remove(const QString &name, Done done) override;

    // From now on every job fails with `reason` (empty: the store works again).
    void setUnavailable(const QString &reason);
    QHash<QString, QString> entries() const;

private:
    void answer(const SecretResult &result, Done done) const;

    mutable std::mutex m_mutex;
    QHash<QString, QString> m_entries;
    QString m_unavailable;
};

// The same jobs, waiting for the answer in a local event loop: for the command line
// and a collection's worker thread. On the UI thread of a window they wait for nothing
// and fail: the window uses the store's own calls. A keyring that has not answered in
// two minutes counts as not there.
SecretResult ReadSecret(SecretStore &store, const QString &name);
SecretResult WriteSecret(SecretStore &store, const QString &name, const QString &value);
SecretResult RemoveSecret(SecretStore &store, const QString &name);

} // namespace quorin
