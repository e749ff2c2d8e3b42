#pragma once

#include "store/database.h"
#include "store/store.h"

#include <QTemporaryDir>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace quorin::test {

// A working database of its own in a temporary folder, made from the template and
// open under `connection` for the life of the object.
class TestDatabase
{
public:
    explicit TestDatabase(const QString &connection = QStringLiteral("test-database"),
                          const QString &name = QStringLiteral("quorin.web"))
        : m_connection(connection)
        , m_path(dir.filePath(name))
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
