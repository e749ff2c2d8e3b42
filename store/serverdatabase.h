#pragma once

#include "database.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QHash>
#include <QByteArray>
#include <QVariant>

#include <functional>
#include <vector>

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

// Connects to the server of `uri` with `password` and goes again, changing nothing: the
// server's reason when it refused, empty when it let the user in.
QString CheckServerLogin(const QString &uri, const QString &password);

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

// A value as a server stores it: its texts can hold no NUL character, which U+FFFD
// stands for (a file keeps it).
QVariant ServerValue(const QVariant &value);

// What a new server database gets before the template's tables: the table that keeps
// the version of the tables (at 0), and the two functions by which the file's
// statements read the same on the server.
QStringList ServerPreludeStatements();

// True when `db` is a connection to a server database.
bool IsServerConnection(const QSqlDatabase &db);

// `sql` (in the file's form) as one statement for the server connection `db`, with each
// `?` replaced by its value from `values` as a literal that the server escapes itself:
// sent as it is, the statement takes one round trip instead of a prepared statement's
// three.
QString ServerStatementText(const QSqlDatabase &db, const QString &sql, const QVariantList &values);

// The statements of a transaction on a server connection that only write rows are
// sent without waiting for each answer (libpq's pipeline), so that a crawl's thousands
// of inserts cost the server's work rather than as many round trips. Their answers are
// read every kWritesAtOnce statements and before anything else runs on the connection:
// a statement the server refused throws StoreError then, and the transaction that
// holds it is rolled back as any failed one.
class ServerPipeline
{
public:
    static constexpr int kWritesAtOnce = 256;

    // The pipeline of the connection `db` (made with it, gone with it).
    static ServerPipeline &of(const QSqlDatabase &db);

    // Between a transaction's begin and its end, writes may be sent without waiting.
    void setInTransaction(bool inTransaction);
    bool inTransaction() const { return m_inTransaction; }
    // Sends a write of `sql` (in the file's form, `?` for each value) with `values`; false when it cannot
    // go through the pipeline now (another statement's rows are still being read),
    // so that the caller runs it as any other statement.
    bool send(const QString &sql, const QVariantList &values);
    // Reads the answers of everything sent; throws StoreError for the first refused.
    void finish();
    // Reads and drops the answers of everything sent (before a rollback).
    void abandon() noexcept;

    ~ServerPipeline();
    ServerPipeline(const ServerPipeline &) = delete;
    ServerPipeline &operator=(const ServerPipeline &) = delete;

private:
    explicit ServerPipeline(void *connection);
    struct Sent {
        QByteArray prepared; // the name of a statement being prepared, empty for a run
    };
    void readAnswers();
    void *m_conn; // PGconn
    bool m_inTransaction = false;
    bool m_piping = false;
    int m_unsynced = 0;
    int m_made = 0;
    std::vector<Sent> m_sent;
    QHash<QString, QByteArray> m_names;
    QString m_failure;
    QString m_failureState;
    friend class ServerPipelineHolder;
};

} // namespace quorin
