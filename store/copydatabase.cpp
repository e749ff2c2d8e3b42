#include "copydatabase.h"

#include "boundstatement.h"
#include "database.h"
#include "serverdatabase.h"
#include "store.h"

#include "common/filename.h"
#include "common/runcontext.h"

#include <QDir>
#include <QHash>
#include <QMap>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <libpq-fe.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

// How many values one insert into a file carries at most, and how many rows: a
// statement costs more than the values it carries.
constexpr int kValuesAtOnce = 8000;
constexpr int kRowsAtOnce = 500;

QString LocationText(const QString &location)
{
    return IsServerDatabase(location) ? ServerDatabaseText(location) : QDir::toNativeSeparators(location);
}

QString NewConnectionName(const QString &what)
{
    return u"quorin-copy-"_s + what + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A connection closed and removed with the object.
class Connection
{
public:
    explicit Connection(const QString &what)
        : m_name(NewConnectionName(what))
    {
    }
    ~Connection() { close(); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    const QString &name() const { return m_name; }
    void opened() { m_open = true; }
    void close()
    {
        if (m_open)
            CloseDatabase(m_name);
        m_open = false;
    }

private:
    QString m_name;
    bool m_open = false;
};

// Thrown to end the copy with nothing written: refused, or stopped.
struct Refusal {
    QString message;
};
struct Stopped { };

// The first of the program's tables that holds a row, or an empty text; with
// `onlyPresent` the tables that a server database of an earlier version lacks are
// passed by.
QString TableWithRows(const Store &store, const QList<CopiedTable> &tables, bool onlyPresent)
{
    for (const CopiedTable &table : tables) {
        if (onlyPresent) {
            QSqlQuery present = store.exec(u"SELECT to_regclass(?) IS NOT NULL"_s, {table.name});
            if (!NextRow(present) || !present.value(0).toBool())
                continue;
        }
        QSqlQuery q = store.exec(u"SELECT 1 FROM %1 LIMIT 1"_s.arg(table.name));
        if (NextRow(q))
            return table.name;
    }
    return {};
}

QString NotEmptyMessage(const QString &to, const QString &table)
{
    return u"Рабочая база %1 не пуста (в таблице %2 есть строки): копировать можно только в новую или пустую "
           "базу. Ничего не изменено."_s.arg(LocationText(to), table);
}

// A server database that already holds rows of the program is refused before the
// program opens it, since an open may upgrade its tables.
void CheckServerTarget(const QString &to, const QList<CopiedTable> &tables)
{
    Connection probe(u"probe"_s);
    const DbResult connected = ConnectServerDatabase(to, probe.name());
    if (!connected.ok)
        throw Refusal{connected.error};
    probe.opened();
    const Store store(QSqlDatabase::database(probe.name()));
    QSqlQuery marked = store.exec(u"SELECT to_regclass('quorin_schema') IS NOT NULL"_s);
    if (!NextRow(marked) || !marked.value(0).toBool())
        return; // no tables of the program: the open makes them, or refuses other tables
    marked.finish();
    if (const QString table = TableWithRows(store, tables, true); !table.isEmpty())
        throw Refusal{NotEmptyMessage(to, table)};
}

// The largest number that `from` has given a row of the table, deleted rows' included,
// where it keeps one; 0 otherwise.
qint64 LargestNumberGiven(const Store &from, const CopiedTable &table)
{
    if (table.key.isEmpty())
        return 0;
    if (from.isServer()) {
        QSqlQuery q = from.exec(u"SELECT pg_sequence_last_value(pg_get_serial_sequence(?, ?)::regclass)"_s,
                                {table.name, table.key});
        return NextRow(q) ? q.value(0).toLongLong() : 0;
    }
    if (!table.neverReused)
        return 0;
    QSqlQuery q = from.exec(u"SELECT seq FROM sqlite_sequence WHERE name = ?"_s, {table.name});
    return NextRow(q) ? q.value(0).toLongLong() : 0;
}

void BindValue(BoundStatement &statement, int place, const QVariant &value)
{
    if (value.isNull())
        return statement.bindNull(place);
    switch (value.typeId()) {
    case QMetaType::QString:
        // The text inside the value, which the batch keeps until its statement has run.
        return statement.bindText(place, *static_cast<const QString *>(value.constData()));
    case QMetaType::Double:
    case QMetaType::Float: return statement.bindReal(place, value.toDouble());
    case QMetaType::QByteArray: return statement.bindUtf8(place, *static_cast<const QByteArray *>(value.constData()));
    default: return statement.bind(place, value.toLongLong());
    }
}

// Rows going into a server table through COPY, the server's own way of taking many
// rows, in its text form: a line a row, its values separated by tabs.
class ServerCopy
{
public:
    ServerCopy(const Store &store, const CopiedTable &table)
    {
        const QSqlDatabase db = store.db();
        const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
        // The driver names the handle by libpq's own struct (PGconn is pg_conn).
        if (handle.isValid()
            && (qstrcmp(handle.typeName(), "pg_conn*") == 0 || qstrcmp(handle.typeName(), "PGconn*") == 0))
            m_conn = *static_cast<PGconn *const *>(handle.data());
        if (!m_conn)
            throw StoreError(u"нет соединения с сервером базы данных"_s);
        const QByteArray sql =
            QString(u"COPY %1 (%2) FROM STDIN"_s.arg(table.name, table.columns.join(u", "_s))).toUtf8();
        PGresult *result = PQexec(m_conn, sql.constData());
        if (PQresultStatus(result) != PGRES_COPY_IN) {
            const StoreError error = errorOf(result);
            PQclear(result);
            throw error;
        }
        PQclear(result);
        m_open = true;
    }
    // A copy left unfinished (a failure, a stop) is given up: none of its rows stays.
    ~ServerCopy()
    {
        if (m_open)
            end("copy given up");
    }
    ServerCopy(const ServerCopy &) = delete;
    ServerCopy &operator=(const ServerCopy &) = delete;

    void add(const QVariant *values, int count)
    {
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                m_buffer += '\t';
            append(values[i]);
        }
        m_buffer += '\n';
        if (m_buffer.size() >= kBufferBytes)
            send();
    }

    // Sends what is left and ends the copy; the server's refusal of a row throws.
    void finish()
    {
        send();
        m_open = false;
        if (const std::optional<StoreError> error = end(nullptr))
            throw *error;
    }

private:
    static constexpr qsizetype kBufferBytes = 1 << 18;

    void append(const QVariant &value)
    {
        if (value.isNull()) {
            m_buffer += "\\N";
            return;
        }
        switch (value.typeId()) {
        case QMetaType::QString:
        case QMetaType::QByteArray: {
            const QByteArray text = value.typeId() == QMetaType::QString
                                        ? static_cast<const QString *>(value.constData())->toUtf8()
                                        : *static_cast<const QByteArray *>(value.constData());
            for (const char c : text) {
                switch (c) {
                case '\\': m_buffer += "\\\\"; break;
                case '\t': m_buffer += "\\t"; break;
                case '\n': m_buffer += "\\n"; break;
                case '\r': m_buffer += "\\r"; break;
                default: m_buffer += c;
                }
            }
            return;
        }
        case QMetaType::Double:
        case QMetaType::Float: {
            const double number = value.toDouble();
            if (std::isnan(number))
                m_buffer += "NaN";
            else if (std::isinf(number))
                m_buffer += number < 0 ? "-Infinity" : "Infinity";
            else
                m_buffer += QByteArray::number(number, 'g', 17);
            return;
        }
        default: m_buffer += QByteArray::number(value.toLongLong());
        }
    }

    void send()
    {
        if (m_buffer.isEmpty())
            return;
        if (PQputCopyData(m_conn, m_buffer.constData(), int(m_buffer.size())) != 1)
            throw StoreError(QString::fromUtf8(PQerrorMessage(m_conn)).trimmed());
        m_buffer.clear();
    }

    // Ends the copy, with `failure` given up; the server's error, if any.
    std::optional<StoreError> end(const char *failure)
    {
        m_open = false;
        if (PQputCopyEnd(m_conn, failure) != 1)
            return StoreError(QString::fromUtf8(PQerrorMessage(m_conn)).trimmed());
        std::optional<StoreError> error;
        while (PGresult *result = PQgetResult(m_conn)) {
            if (PQresultStatus(result) != PGRES_COMMAND_OK && !error)
                error = errorOf(result);
            PQclear(result);
        }
        return error;
    }

    static StoreError errorOf(const PGresult *result)
    {
        const char *state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        return StoreErrorOf(QSqlError(QString(), QString::fromUtf8(PQresultErrorMessage(result)).trimmed(),
                                      QSqlError::StatementError, QString::fromLatin1(state ? state : "")));
    }

    PGconn *m_conn = nullptr;
    QByteArray m_buffer;
    bool m_open = false;
};

QString InsertSql(const CopiedTable &table, int rows)
{
    QStringList places(table.columns.size(), u"?"_s);
    const QString row = u'(' + places.join(u", "_s) + u')';
    QStringList values(rows, row);
    return u"INSERT INTO %1 (%2) VALUES "_s.arg(table.name, table.columns.join(u", "_s)) + values.join(u", "_s);
}

class Copier
{
public:
    // `reading` is kept true while the copier reads `from`, false while it writes `to`:
    // an error is told with the database it came from.
    Copier(const Store &from, const Store &to, RunContext &context, bool &reading)
        : m_from(from)
        , m_to(to)
        , m_context(context)
        , m_reading(reading)
    {
    }

    // Copies every table; returns the rows copied. Runs inside the transaction on `to`.
    qint64 copyAll(const QList<CopiedTable> &tables)
    {
        // Every table is read: a file of an earlier version on a medium mounted read-only
        // reads those that later versions added as empty.
        m_reading = true;
        qint64 total = 0;
        for (const CopiedTable &table : tables) {
            QSqlQuery q = m_from.exec(u"SELECT count(*) FROM %1"_s.arg(table.name));
            NextRow(q);
            total += q.value(0).toLongLong();
        }
        QHash<QString, qint64> numbered;
        for (const CopiedTable &table : tables)
            numbered.insert(table.name, LargestNumberGiven(m_from, table));
        m_total = total;
        for (const CopiedTable &table : tables) {
            const qint64 largest = copyTable(table);
            m_reading = false;
            continueNumbering(table, qMax(largest, numbered.value(table.name)));
        }
        m_reading = false;
        return m_copied;
    }

private:
    // Copies the table's rows in order; returns the largest number of a row, 0 when
    // none or when the table has no numbers.
    qint64 copyTable(const CopiedTable &table)
    {
        m_context.status(u" Копирование рабочей базы: таблица "_s + table.name);
        showProgress();
        const int width = int(table.columns.size());
        const int rowsAtOnce = qMax(1, qMin(kRowsAtOnce, kValuesAtOnce / width));
        std::unique_ptr<BoundStatement> full;
        std::vector<QVariant> batch;
        batch.reserve(size_t(rowsAtOnce) * size_t(width));
        qint64 largest = 0;
        // Into a server through COPY, begun with the first rows; into a file in
        // statements of many rows each.
        std::optional<ServerCopy> copy;
        const auto write = [&](int rows) {
            m_reading = false;
            if (m_to.isServer()) {
                if (!copy)
                    copy.emplace(m_to, table);
                for (size_t at = 0; at < batch.size(); at += size_t(width))
                    copy->add(&batch[at], width);
            } else {
                writeRows(full, rowsAtOnce, rows, batch, table);
            }
            m_reading = true;
            m_copied += rows;
            batch.clear();
            showProgress();
            if (m_context.stopRequested())
                throw Stopped{};
        };
        m_reading = true;
        QSqlQuery q = m_from.exec(
            u"SELECT %1 FROM %2 ORDER BY %3"_s.arg(table.columns.join(u", "_s), table.name, table.order.join(u", "_s)));
        int rows = 0;
        while (NextRow(q)) {
            for (int i = 0; i < width; ++i)
                batch.push_back(q.value(i));
            if (!table.key.isEmpty())
                largest = qMax(largest, q.value(0).toLongLong());
            if (++rows == rowsAtOnce) {
                write(rows);
                rows = 0;
            }
        }
        if (rows > 0)
            write(rows);
        if (copy) {
            m_reading = false;
            copy->finish();
        }
        return largest;
    }

    // Inserts `rows` rows of `batch` into the file, through the statement of a whole
    // batch (`full`, made when first needed) or one of their own.
    void writeRows(std::unique_ptr<BoundStatement> &full, int rowsAtOnce, int rows, const std::vector<QVariant> &batch,
                   const CopiedTable &table)
    {
        std::unique_ptr<BoundStatement> rest;
        BoundStatement *statement = nullptr;
        if (rows == rowsAtOnce) {
            if (!full)
                full = std::make_unique<BoundStatement>(m_to, InsertSql(table, rowsAtOnce));
            statement = full.get();
        } else {
            rest = std::make_unique<BoundStatement>(m_to, InsertSql(table, rows));
            statement = rest.get();
        }
        for (int i = 0; i < int(batch.size()); ++i)
            BindValue(*statement, i, batch[size_t(i)]);
        statement->run();
    }

    // New rows of the table get numbers after `largest`.
    void continueNumbering(const CopiedTable &table, qint64 largest)
    {
        if (table.key.isEmpty() || largest <= 0)
            return;
        if (m_to.isServer()) {
            m_to.exec(u"SELECT setval(pg_get_serial_sequence(?, ?), ?)"_s, {table.name, table.key, largest});
            return;
        }
        // A file numbers a table by its largest row, or, when its numbers are never given
        // again, by its record of the largest number given.
        if (!table.neverReused)
            return;
        QSqlQuery q = m_to.exec(u"SELECT seq FROM sqlite_sequence WHERE name = ?"_s, {table.name});
        if (!NextRow(q)) {
            q.finish();
            m_to.exec(u"INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"_s, {table.name, largest});
        } else if (q.value(0).toLongLong() < largest) {
            q.finish();
            m_to.exec(u"UPDATE sqlite_sequence SET seq = ? WHERE name = ?"_s, {largest, table.name});
        }
    }

    void showProgress()
    {
        Progress p;
        p.minimum = 0;
        p.maximum = int(qMin<qint64>(m_total, INT_MAX));
        p.position = int(qMin<qint64>(m_copied, INT_MAX));
        p.shown = m_total > 0;
        m_context.progress(p);
        m_context.rowsStored(int(qMin<qint64>(m_copied, INT_MAX)), QString());
    }

    const Store &m_from;
    const Store &m_to;
    RunContext &m_context;
    bool &m_reading;
    qint64 m_total = 0;
    qint64 m_copied = 0;
};

void RemoveFile(const QByteArray &name)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        ::unlink(QByteArray(name + suffix).constData());
}

bool Exists(const QByteArray &name)
{
    struct stat st { };
    return ::lstat(name.constData(), &st) == 0;
}

QString ExistsMessage(const QString &to)
{
    return u"Файл %1 уже есть: рабочая база копируется только в новый файл. Ничего не изменено."_s.arg(
        QDir::toNativeSeparators(to));
}

} // namespace

QList<CopiedTable> CopiedTables()
{
    static const QList<CopiedTable> tables = [] {
        QList<CopiedTable> list;
        const QString name = NewConnectionName(u"template"_s);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
            db.setDatabaseName(u":memory:"_s);
            if (db.open()) {
                QSqlQuery q(db);
                bool made = true;
                for (const QString &sql : SchemaStatements())
                    made = made && q.exec(sql);
                if (made
                    && q.exec(u"SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                              "ORDER BY rowid"_s)) {
                    while (q.next()) {
                        CopiedTable table;
                        table.name = q.value(0).toString();
                        table.neverReused = q.value(1).toString().contains(u"AUTOINCREMENT"_s);
                        table.withoutRowid = q.value(1).toString().contains(u"WITHOUT ROWID"_s);
                        list << table;
                    }
                }
                for (CopiedTable &table : list) {
                    const bool withoutRowid = table.withoutRowid;
                    QStringList keyColumns;
                    QString keyType;
                    if (q.exec(u"SELECT name, type, pk FROM pragma_table_info('%1') ORDER BY cid"_s.arg(table.name))) {
                        QMap<int, QString> byPlace;
                        while (q.next()) {
                            table.columns << q.value(0).toString();
                            if (q.value(2).toInt() > 0) {
                                byPlace.insert(q.value(2).toInt(), q.value(0).toString());
                                keyType = q.value(1).toString();
                            }
                        }
                        keyColumns = byPlace.values();
                    }
                    if (!withoutRowid && keyColumns.size() == 1
                        && keyType.compare(u"INTEGER"_s, Qt::CaseInsensitive) == 0) {
                        table.key = keyColumns.first(); // the row's number itself
                    } else if (!withoutRowid) {
                        table.key = u"rowid"_s;
                        table.columns.prepend(table.key);
                    }
                    // The key first: the rows are read and written in its order.
                    if (!table.key.isEmpty() && table.columns.first() != table.key) {
                        table.columns.removeOne(table.key);
                        table.columns.prepend(table.key);
                    }
                    table.order = table.key.isEmpty() ? keyColumns : QStringList{table.key};
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return list;
    }();
    return tables;
}

CopyResult CopyDatabase(const QString &from, const QString &to, RunContext &context)
{
    CopyResult result;
    const QList<CopiedTable> tables = CopiedTables();
    if (tables.isEmpty()) {
        result.message = u"Не удалось скопировать рабочую базу: шаблон базы данных не найден в программе."_s;
        return result;
    }
    const bool toFile = !IsServerDatabase(to);
    const QByteArray toName = FileNameBytes(to);
    QByteArray tempName;
    bool reading = true; // an error met now comes from `from`
    try {
        // What would change something is refused before anything is opened.
        if (toFile && Exists(toName))
            throw Refusal{ExistsMessage(to)};
        // A URI with a password is refused before the other database is opened.
        for (const QString &location : {from, to}) {
            if (!IsServerDatabase(location))
                continue;
            QString error;
            ServerConnectionKeywords(location, &error);
            if (!error.isEmpty())
                throw Refusal{u"Не удалось открыть рабочую базу %1: %2."_s.arg(ServerDatabaseText(location), error)};
        }

        Connection source(u"from"_s);
        const DbResult opened = OpenDatabase(from, source.name());
        if (!opened.ok)
            throw Refusal{opened.error};
        source.opened();
        std::optional<Store> fromStore(QSqlDatabase::database(source.name()));

        Connection target(u"to"_s);
        reading = false;
        QString toOpened = to;
        if (toFile) {
            const qsizetype slash = to.lastIndexOf(u'/');
            const QString folder = slash < 0 ? QString() : to.left(slash + 1);
            const QString temp = folder + u".quorin-copy-"_s + QUuid::createUuid().toString(QUuid::Id128) + u".tmp"_s;
            tempName = FileNameBytes(temp);
            DbResult made = EnsureDatabaseFile(temp);
            if (!made.ok) {
                RemoveFile(tempName);
                throw Refusal{made.error.replace(QDir::toNativeSeparators(temp), QDir::toNativeSeparators(to))};
            }
            toOpened = temp;
        } else {
            CheckServerTarget(to, tables);
        }
        const DbResult ready = OpenDatabase(toOpened, target.name());
        if (!ready.ok)
            throw Refusal{
                toFile ? QString(ready.error).replace(QDir::toNativeSeparators(toOpened), QDir::toNativeSeparators(to))
                       : ready.error};
        target.opened();
        std::optional<Store> toStore(QSqlDatabase::database(target.name()));

        Copier copier(*fromStore, *toStore, context, reading);
        toStore->transaction([&] {
            if (toStore->isServer()) {
                // No other program writes the tables until the copy is whole.
                QStringList names;
                for (const CopiedTable &table : tables)
                    names << table.name;
                toStore->exec(u"SET LOCAL lock_timeout = %1"_s.arg(kBusyTimeoutMs));
                toStore->exec(u"LOCK TABLE %1 IN EXCLUSIVE MODE"_s.arg(names.join(u", "_s)));
            }
            if (const QString table = TableWithRows(*toStore, tables, false); !table.isEmpty())
                throw Refusal{NotEmptyMessage(to, table)};
            result.rows = copier.copyAll(tables);
        });
        toStore.reset();
        fromStore.reset();
        target.close();
        source.close();
        if (toFile) {
            // Never over a file that has appeared meanwhile.
            if (const int reason = MoveIntoPlace(tempName, toName); reason != 0) {
                RemoveFile(tempName);
                if (Exists(toName))
                    throw Refusal{ExistsMessage(to)};
                throw Refusal{u"Не удалось создать рабочую базу %1: %2"_s.arg(
                    QDir::toNativeSeparators(to), QString::fromLocal8Bit(std::strerror(reason)))};
            }
        }
        result.ok = true;
        result.message = u"Рабочая база %1 скопирована в %2 (строк: %3)."_s.arg(LocationText(from), LocationText(to),
                                                                                QString::number(result.rows));
        return result;
    } catch (const Refusal &refusal) {
        result.message = refusal.message;
    } catch (const Stopped &) {
        result.stopped = true;
        result.message = u"Копирование остановлено: в рабочую базу %1 ничего не записано."_s.arg(LocationText(to));
    } catch (const StoreError &e) {
        result.message = u"Рабочая база не скопирована, в %1 ничего не записано. "_s.arg(LocationText(to))
                         + DatabaseErrorText(e.message(), reading ? from : to);
    }
    if (!tempName.isEmpty())
        RemoveFile(tempName);
    result.rows = 0;
    return result;
}

} // namespace quorin
