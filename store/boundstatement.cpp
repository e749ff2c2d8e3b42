#include "boundstatement.h"

#include "store.h"

#include <QSqlDriver>

#include <sqlite3.h>

#include <utility>

namespace quorin {

BoundStatement::BoundStatement(const Store &store, const QString &sql)
{
    const QSqlDatabase db = store.db();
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
    : m_db(std::exchange(other.m_db, nullptr)), m_stmt(std::exchange(other.m_stmt, nullptr))
{
}

BoundStatement &BoundStatement::operator=(BoundStatement &&other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_db = std::exchange(other.m_db, nullptr);
        m_stmt = std::exchange(other.m_stmt, nullptr);
    }
    return *this;
}

void BoundStatement::bind(int place, qint64 value)
{
    if (sqlite3_bind_int64(m_stmt, place + 1, value) != SQLITE_OK)
        fail();
}

void BoundStatement::bind(int place, const QString &text)
{
    if (!text.isNull())
        bindText(place, text);
    else if (sqlite3_bind_null(m_stmt, place + 1) != SQLITE_OK)
        fail();
}

void BoundStatement::bindText(int place, const QString &text)
{
    static const char16_t empty[1] = {0};
    const void *data = text.isEmpty() ? static_cast<const void *>(empty) : static_cast<const void *>(text.constData());
    if (sqlite3_bind_text16(m_stmt, place + 1, data, int(text.size() * 2), SQLITE_STATIC) != SQLITE_OK)
        fail();
}

void BoundStatement::bindUtf8(int place, QByteArrayView utf8)
{
    static const char empty[1] = {0};
    const char *data = utf8.isEmpty() ? empty : utf8.data();
    if (sqlite3_bind_text(m_stmt, place + 1, data, int(utf8.size()), SQLITE_STATIC) != SQLITE_OK)
        fail();
}

void BoundStatement::run()
{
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
