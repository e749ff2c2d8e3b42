#include "boundstatement.h"

#include "store.h"

#include "serverdatabase.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <utility>

namespace quorin {

BoundStatement::BoundStatement(const Store &store, const QString &sql)
{
    const QSqlDatabase db = store.db();
    if (IsServerConnection(db)) {
        // Run through the connection's pipeline inside a transaction, as a statement
        // of its own otherwise (ServerStatementText).
        m_query = std::make_unique<QSqlQuery>(db);
        m_query->setForwardOnly(true);
        m_serverDb = db;
        m_sql = sql;
        return;
    }
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0 || !*static_cast<sqlite3 *const *>(handle.data()))
        throw StoreError(QStringLiteral("нет соединения с базой SQLite"));
    m_db = *static_cast<sqlite3 *const *>(handle.data());
    if (sqlite3_prepare16_v3(m_db, sql.utf16(), int(sql.size() * 2), SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr)
        != SQLITE_OK) {
        const StoreError error(QString::fromUtf16(static_cast<const char16_t *>(sqlite3_errmsg16(m_db))),
                               sqlite3_errcode(m_db) & 0xFF);
        sqlite3_finalize(m_stmt);
        throw error;
    }
}

BoundStatement::~BoundStatement()
{
    sqlite3_finalize(m_stmt);
}

BoundStatement::BoundStatement(BoundStatement &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
    , m_stmt(std::exchange(other.m_stmt, nullptr))
    , m_query(std::move(other.m_query))
    , m_values(std::move(other.m_values))
    , m_serverDb(std::move(other.m_serverDb))
    , m_sql(std::move(other.m_sql))
{
}

BoundStatement &BoundStatement::operator=(BoundStatement &&other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_db = std::exchange(other.m_db, nullptr);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_query = std::move(other.m_query);
        m_values = std::move(other.m_values);
        m_serverDb = std::move(other.m_serverDb);
        m_sql = std::move(other.m_sql);
    }
    return *this;
}

namespace {

void setValue(QVariantList &values, int place, QVariant value)
{
    while (values.size() <= place)
        values.append(QVariant());
    values[place] = std::move(value);
}

} // namespace

void BoundStatement::bind(int place, qint64 value)
{
    if (m_query)
        return setValue(m_values, place, value);
    if (sqlite3_bind_int64(m_stmt, place + 1, value) != SQLITE_OK)
        fail();
}

void BoundStatement::bind(int place, const QString &text)
{
    if (m_query)
        return setValue(m_values, place, text.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text));
    if (!text.isNull())
        bindText(place, text);
    else if (sqlite3_bind_null(m_stmt, place + 1) != SQLITE_OK)
        fail();
}

void BoundStatement::bindText(int place, const QString &text)
{
    if (m_query)
        return setValue(m_values, place, QVariant(text.isNull() ? QStringLiteral("") : text));
    static const char16_t empty[1] = {0};
    const void *data = text.isEmpty() ? static_cast<const void *>(empty) : static_cast<const void *>(text.constData());
    if (sqlite3_bind_text16(m_stmt, place + 1, data, int(text.size() * 2), SQLITE_STATIC) != SQLITE_OK)
        fail();
}

void BoundStatement::bindUtf8(int place, QByteArrayView utf8)
{
    if (m_query)
        return setValue(m_values, place, utf8.isEmpty() ? QStringLiteral("") : QString::fromUtf8(utf8));
    static const char empty[1] = {0};
    const char *data = utf8.isEmpty() ? empty : utf8.data();
    if (sqlite3_bind_text(m_stmt, place + 1, data, int(utf8.size()), SQLITE_STATIC) != SQLITE_OK)
        fail();
}

void BoundStatement::bindReal(int place, double value)
{
    if (m_query)
        return setValue(m_values, place, value);
    if (sqlite3_bind_double(m_stmt, place + 1, value) != SQLITE_OK)
        fail();
}

void BoundStatement::bindNull(int place)
{
    if (m_query)
        return setValue(m_values, place, QVariant());
    if (sqlite3_bind_null(m_stmt, place + 1) != SQLITE_OK)
        fail();
}

void BoundStatement::run()
{
    if (m_query) {
        if (ServerPipeline::of(m_serverDb).send(m_sql, m_values))
            return;
        ServerPipeline::of(m_serverDb).finish();
        const bool ran = m_query->exec(ServerStatementText(m_serverDb, m_sql, m_values));
        m_query->finish();
        if (!ran)
            throw StoreErrorOf(m_query->lastError());
        return;
    }
    const int rc = sqlite3_step(m_stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        fail();
    sqlite3_reset(m_stmt);
}

void BoundStatement::fail() const
{
    const StoreError error(QString::fromUtf16(static_cast<const char16_t *>(sqlite3_errmsg16(m_db))),
                           sqlite3_extended_errcode(m_db) & 0xFF);
    sqlite3_reset(m_stmt);
    throw error;
}

} // namespace quorin
