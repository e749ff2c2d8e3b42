#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <stdexcept>

namespace quorin {

// A statement that the database refused. Thrown by the store inside the core and
// caught where the program talks to the user (the run controller, a dialog, the
// command-line program).
class StoreError : public std::runtime_error
{
public:
    explicit StoreError(const QString &message, int code = 0)
        : std::runtime_error(message.toStdString()), m_message(message), m_code(code) {}
    const QString &message() const { return m_message; }
    // SQLite's primary result code (SQLITE_CONSTRAINT, SQLITE_BUSY, SQLITE_FULL, ...);
    // 0 when the error did not come from SQLite.
    int code() const { return m_code; }
    // The database refused the row itself (a value out of the column's rules), as
    // opposed to failing to store it (locked, full, damaged).
    bool isRefusedRow() const { return m_code == kConstraintCode; }

    static constexpr int kConstraintCode = 19; // SQLITE_CONSTRAINT

private:
    QString m_message;
    int m_code = 0;
};

// The StoreError for an error reported by the Qt driver, with SQLite's code.
StoreError StoreErrorOf(const QSqlError &error);

// The database's own reason for an error, else the driver's.
QString ErrorReason(const QSqlError &error);
// Runs `statements` in order on `db`; false at the first one refused, its reason in
// `error`.
bool ExecAll(QSqlDatabase &db, const QStringList &statements, QString *error);

inline constexpr char kDatabaseFileName[] = "quorin.web";
inline constexpr int kBusyTimeoutMs = 5000;

struct DbResult {
    bool ok = false;
    QString error; // a message for the user that names the file
};

// The working database path in the user's documents folder, creating the folder when
// it is missing. On failure returns an empty path and a message in `error`.
QString DefaultDatabasePath(QString *error);

// Creates the working database from the template when no file exists at `path`. An
// existing file is never touched. The new file is made under a temporary name in the
// same folder and renamed into place once complete.
DbResult EnsureDatabaseFile(const QString &path);

// Opens a connection named `connectionName` (one per thread) on an existing working
// database, after checking read-only that the file is one: a damaged file or a file
// that is not a working database is refused and left unchanged. Every connection has
// foreign keys on, write-ahead logging, synchronous=NORMAL and a busy time-out. A change
// that a killed program left in a rollback journal is rolled back first, as SQLite does
// on any connection that can write. On a medium mounted read-only the connection is
// read-only, and what versions after the file's added reads as empty.
DbResult OpenDatabase(const QString &path, const QString &connectionName,
                      int busyTimeoutMs = kBusyTimeoutMs);

// Moves the finished file `temp` to `name`, never over a file that is there (one another
// copy of the program made meanwhile): 0 when moved, else the system's reason (errno),
// `temp` then left where it is.
int MoveIntoPlace(const QByteArray &temp, const QByteArray &name);

// A `path` that is a postgresql:// URI names a database on a server instead
// (serverdatabase.h): EnsureDatabaseFile leaves it be, OpenDatabase connects to it.

// Closes and removes a connection opened by OpenDatabase.
void CloseDatabase(const QString &connectionName);

// The message shown for a database error met while working on the file at `path`:
// the database's own reason and the file, so that a locked or damaged file is found.
QString DatabaseErrorText(const QString &reason, const QString &path);

// The version of the working database's tables that this program writes, kept in the
// file as PRAGMA user_version. OpenDatabase upgrades an older file in place, in one
// transaction that keeps every row, and refuses a file of a newer version.
inline constexpr int kSchemaVersion = 7;

// The template's statements, in order: a new file of version kSchemaVersion.
QStringList SchemaStatements();
// The statements that bring a file of `fromVersion` (0 counts as 1, the first) to
// kSchemaVersion; empty when it is there already.
QStringList UpgradeStatements(int fromVersion);

} // namespace quorin
