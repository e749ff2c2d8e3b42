#pragma once

#include "store/database.h"
#include "store/store.h"
#include "support/testserver.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace quorin::test {

// A working database of its own in a temporary folder, made from the template and
// open under `connection` for the life of the object; when the tests run on a server
// (OnServer), a new database of the test server.
class TestDatabase
{
public:
    explicit TestDatabase(const QString &connection = QStringLiteral("test-database"),
                          const QString &name = QStringLiteral("quorin.web"))
        : m_connection(connection)
        , m_path(OnServer() ? TestServer::instance().newDatabase() : dir.filePath(name))
    {
        const DbResult made = EnsureDatabaseFile(m_path);
        if (!made.ok)
            qFatal("%s", qPrintable(made.error));
        const DbResult opened = OpenDatabase(m_path, m_connection);
        if (!opened.ok)
            qFatal("%s", qPrintable(opened.error));
        store = std::make_unique<Store>(QSqlDatabase::database(m_connection));
    }
    ~TestDatabase()
    {
        store.reset();
        CloseDatabase(m_connection);
    }
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    const QString &path() const { return m_path; }
    const QString &connection() const { return m_connection; }
    // Today in the file's own form, YYYY-MM-DD.
    QString todayIso() const { return DateTextToIso(store->today()); }

    QTemporaryDir dir;
    std::unique_ptr<Store> store;

private:
    QString m_connection;
    QString m_path;
};

// Makes the working database at `path` from the template (an existing one is kept),
// lets `fill` add rows to it and closes it again: the file that a program under test
// then opens. False when it could not be made or opened.
// A new working database for a program under test: a file at `path`, or a new
// database of the test server when the tests run on one. Its location is returned.
inline QString NewDatabaseLocation(const QString &path)
{
    return OnServer() ? TestServer::instance().newDatabase() : path;
}

// Runs `statements` in order on the SQLite file at `path` (made when missing) through a
// connection of its own, as a program of another version would write it; false when
// one of them failed.
inline bool ExecOnFile(const QString &path, const QStringList &statements)
{
    const QString name = QStringLiteral("exec-on-file");
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        done = db.open();
        QSqlQuery q(db);
        for (const QString &sql : statements)
            done = done && q.exec(sql);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return done;
}

// Makes the database refuse every row inserted into `table` for which `condition` (on
// the new row, NEW) holds, with `message` as the reason: the way a test meets a row
// that the database will not take.
inline void RefuseInserts(const Store &store, const QString &table, const QString &condition, const QString &message)
{
    if (!store.isServer()) {
        store.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON %1 %2BEGIN SELECT RAISE(ABORT, '%3'); END")
                       .arg(table, condition.isEmpty() ? QString() : QStringLiteral("WHEN %1 ").arg(condition), message));
        return;
    }
    store.exec(QStringLiteral("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                              "RAISE EXCEPTION '%1' USING ERRCODE = 'check_violation'; END $$").arg(message));
    store.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON %1 FOR EACH ROW %2EXECUTE FUNCTION refuse()")
                   .arg(table, condition.isEmpty() ? QString() : QStringLiteral("WHEN (%1) ").arg(condition)));
}

// Skips the rest of a test that is about the working file itself (its locks, its log,
// its protection from exports) when the tests run on a server.
#define QUORIN_FILE_ONLY(why)                                                                                          \
    do {                                                                                                               \
        if (::quorin::test::OnServer())                                                                                \
            QSKIP("a working file's own behaviour: " why);                                                             \
    } while (false)

inline bool SeedDatabase(const QString &path, const std::function<void(const Store &)> &fill = {})
{
    const QString connection = QStringLiteral("seed");
    if (!EnsureDatabaseFile(path).ok || !OpenDatabase(path, connection).ok)
        return false;
    if (fill) {
        const Store store(QSqlDatabase::database(connection));
        fill(store);
    }
    CloseDatabase(connection);
    return true;
}

} // namespace quorin::test
