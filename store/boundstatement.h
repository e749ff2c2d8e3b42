#pragma once

#include <QByteArrayView>
#include <QString>
#include <QSqlDatabase>
#include <QVariantList>

#include <memory>

class QSqlQuery;

struct sqlite3;
struct sqlite3_stmt;

namespace quorin {

class Store;

// A statement prepared once on the store's connection and run for many rows, its values
// bound through SQLite's own interface: binding through QSqlQuery costs more than the
// insert of a short row. Values are stored as QSqlQuery stores them: integers as
// integers, texts as their 16-bit characters, a null QString as NULL. A statement the
// database refuses throws StoreError with its reason and code, and the statement is
// ready for the next run. It must go before its connection closes. On a server
// database the statement is the driver's own prepared statement.
class BoundStatement
{
public:
    BoundStatement(const Store &store, const QString &sql);
    ~BoundStatement();
    BoundStatement(BoundStatement &&other) noexcept;
    BoundStatement &operator=(BoundStatement &&other) noexcept;
    BoundStatement(const BoundStatement &) = delete;
    BoundStatement &operator=(const BoundStatement &) = delete;

    // Places count from 0. A bound text is read when run() runs: it must be kept
    // unchanged until then.
    void bind(int place, qint64 value);
    void bind(int place, const QString &text);
    // The same, a null text bound as an empty one.
    void bindText(int place, const QString &text);
    // A text already in UTF-8, read as it is when run() runs.
    void bindUtf8(int place, QByteArrayView utf8);
    void bindReal(int place, double value);
    void bindNull(int place);
    void run();

private:
    [[noreturn]] void fail() const;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    // A server database's statement and the values bound for its next run.
    std::unique_ptr<QSqlQuery> m_query;
    QVariantList m_values;
    QSqlDatabase m_serverDb;
    QString m_sql;
};

} // namespace quorin
