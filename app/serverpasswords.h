#pragma once

#include "common/secrets.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quorin {

// The passwords of the server databases the window works on, as OpenServerDatabase asks
// for them when a server wants one: the keyring's entry of the database's URI
// (ServerPasswordEntry). A connection opened on a worker thread (a collection, the audit,
// the comparison) waits for the keyring as the consoles' sign-ins do (ReadSecret); the
// window's own thread never waits, so it takes the password read ahead before the window
// opened its database (readAhead) or the one just typed in the dialog (keep).
class ServerPasswords
{
public:
    // Without a store: the desktop's keyring.
    explicit ServerPasswords(std::shared_ptr<SecretStore> store = nullptr);
    // Takes itself back as the source of passwords, when it is the one installed.
    ~ServerPasswords();
    ServerPasswords(const ServerPasswords &) = delete;
    ServerPasswords &operator=(const ServerPasswords &) = delete;

    // Becomes the source of the passwords of every server connection of the program
    // (SetServerPasswordSource), and current().
    void install();
    // The one installed; none before install().
    static ServerPasswords *current();

    SecretStore &store() const { return *m_store; }

    // The password of the database at `uri`: the one kept for it in memory, else, off the
    // window's thread, the keyring's entry (then kept). Empty: none.
    QString passwordFor(const QString &uri);
    // Reads the keyring's entry of `uri` without waiting and keeps it (a missing entry as
    // no password); then `done`, on this thread, with the keyring's error when it did not
    // answer (within two minutes).
    void readAhead(const QString &uri, std::function<void(const QString &keyringError)> done);
    // The password of `uri` for this run of the program (empty: the database needs none).
    void keep(const QString &uri, const QString &password);
    void forget(const QString &uri);
    std::optional<QString> kept(const QString &uri) const;

private:
    std::shared_ptr<SecretStore> m_store;
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_kept;
};

} // namespace quorin
