#pragma once

#include "database.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

namespace quorin {

// A working database on a PostgreSQL server, named by a libpq connection URI
// ("postgresql://user@host:port/dbname", "postgresql://user@/dbname?host=/run/postgresql").
// What the URI leaves out comes from the PG* environment variables, as for every libpq
// program; the password from ~/.pgpass or the keyring (SetServerPasswordSource),
// ~/.pgpass, never from the URI.
bool IsServerDatabase(const QString &location);

// The URI as messages show it: as given, but for a password it holds, which shows as
// "***" (such a URI is refused, and its message must not repeat the secret).
QString ServerDatabaseText(const QString &uri);

// The libpq connection keywords of `uri`, each "keyword=value"; on a URI that libpq
// cannot read, or one that holds a password, returns nothing and sets `error`.
QStringList ServerConnectionKeywords(const QString &uri, QString *error);

// Opens a connection named `connectionName` on the server database, making the
// program's tables in an empty database and upgrading older ones in one transaction,
// with the same version steps as a file. A database that holds other tables than the
// program's, or that a newer version of the program has changed, is refused untouched.
// Every connection works in the program's local time zone, so that the dates it
// stores are the program's local dates whatever the server's zone.
DbResult OpenServerDatabase(const QString &uri, const QString &connectionName);

// Connects `connectionName` to the server database as OpenServerDatabase does, but
// neither makes nor upgrades the program's tables: a look at a database before the
// program changes anything in it.
DbResult ConnectServerDatabase(const QString &uri, const QString &connectionName);

// Where OpenServerDatabase takes the password from when the server asks for one and
// libpq found none (~/.pgpass): the program's keyring. Set once at start.
void SetServerPasswordSource(std::function<QString(const QString &uri)> source);

// The template's statements (`sqliteStatements`, as the file takes them) in the form the
// server takes: the same tables, columns, checks and version steps.
QStringList ServerStatements(const QStringList &sqliteStatements);

// A statement of the store, written for the file, as the server takes it: SQLite's
// "INSERT OR IGNORE" and "INSERT OR REPLACE" as the server's ON CONFLICT clauses, its
// char() as chr(). Everything else the two read alike.
QString ServerSql(const QString &sql);

// True when `db` is a connection to a server database.
bool IsServerConnection(const QSqlDatabase &db);

} // namespace quorin
