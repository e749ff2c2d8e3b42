#pragma once

#include <QString>

class QSettings;

namespace quorin {

// The window's working database: the file in the documents folder (as always), or a
// database on a PostgreSQL server. Kept in the settings without the password, which
// lives in the keyring (ServerPasswordEntry of the URI).
struct DatabaseChoice {
    bool server = false;
    QString host; // a name, an address, or the folder of a Unix socket ("/run/postgresql"); empty: libpq's default
    int port = kDefaultPort;
    QString database;
    QString user; // empty: libpq's default (the system's user name)

    static constexpr int kDefaultPort = 5432;
    bool operator==(const DatabaseChoice &) const = default;
};

// How long a connection to a server may take before it counts as failed, seconds (libpq's
// connect_timeout): a server that does not answer never holds the window up for long.
inline constexpr int kServerConnectSeconds = 10;

// The libpq URI of a server database: "postgresql://user@host:port/database", every part
// percent-encoded where it holds more than letters, digits and "-._~", an IPv6 address in
// brackets, a socket folder as the "host" parameter (and the port then as a parameter
// too); connect_timeout is always given.
QString ServerUri(const DatabaseChoice &choice);

// A server's database as the window's caption names it, from its URI: "база quorin на
// db.example.ru:5432", "база quorin на этом компьютере" (a Unix socket).
QString ServerCaption(const QString &uri);

DatabaseChoice ReadDatabaseChoice(const QSettings &settings);
void WriteDatabaseChoice(QSettings &settings, const DatabaseChoice &choice);

// What the window opens when it is given no database: the server's URI, or empty for the
// file in the documents folder.
QString ChosenDatabaseLocation(const QSettings &settings);

} // namespace quorin
