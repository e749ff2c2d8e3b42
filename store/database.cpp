#include "database.h"

#include "serverdatabase.h"

#include "common/filename.h"
#include "common/textfile.h"

#include <QDate>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QMutex>
#include <QSet>
#include <QUuid>

#include <optional>

namespace quorin {
namespace {

// A scoped connection name that is removed with the object.
class TempConnection
{
public:
    TempConnection() : m_name(QStringLiteral("quorin-probe-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}
    ~TempConnection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            if (db.isValid())
                db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    const QString &name() const { return m_name; }

private:
    QString m_name;
};

} // namespace

QString ErrorReason(const QSqlError &e)
{
    QString text = e.databaseText();
    if (text.isEmpty())
        text = e.text();
    return text;
}

bool ExecAll(QSqlDatabase &db, const QStringList &statements, QString *error)
{
    QSqlQuery q(db);
    for (const QString &sql : statements) {
        if (!q.exec(sql)) {
            *error = ErrorReason(q.lastError());
            return false;
        }
    }
    return true;
}

StoreError StoreErrorOf(const QSqlError &error)
{
    // A server's error is named by its five-character SQLSTATE; it is told by the
    // same codes as SQLite's.
    const QString state = error.nativeErrorCode();
    if (state.size() == 5) {
        int code = 0;
        if (state.startsWith(u"23") || state == u"22001" || state == u"22003" || state == u"22P02" || state == u"22021")
            code = StoreError::kConstraintCode;
        else if (state == u"40P01" || state == u"55P03" || state == u"40001")
            code = 5; // SQLITE_BUSY
        else if (state == u"53100")
            code = 13; // SQLITE_FULL
        return StoreError(ErrorReason(error), code);
    }
    bool numeric = false;
    const int native = error.nativeErrorCode().toInt(&numeric);
    // Extended codes carry the primary code in their low byte.
    return StoreError(ErrorReason(error), numeric ? (native & 0xFF) : 0);
}

QString DatabaseErrorText(const QString &reason, const QString &path)
{
    if (IsServerDatabase(path))
        return QStringLiteral("Ошибка базы данных: ") + reason + QStringLiteral(" (база ") + ServerDatabaseText(path)
            + QStringLiteral(")");
    return QStringLiteral("Ошибка базы данных: ") + reason + QStringLiteral(" (файл ") + QDir::toNativeSeparators(path)
        + QStringLiteral(")");
}

namespace {

// The statements of one schema resource.
QStringList StatementsOf(const QString &resource)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList statements;
    const QString text = QString::fromUtf8(file.readAll());
    for (const QString &part : text.split(QStringLiteral("\n;;\n"))) {
        QStringList lines;
        for (const QString &line : part.split(u'\n'))
            if (!line.trimmed().startsWith(QStringLiteral("--")))
                lines << line;
        const QString sql = lines.join(u'\n').trimmed();
        if (!sql.isEmpty())
            statements << sql;
    }
    return statements;
}

// Brings the file on `db` up to kSchemaVersion in one transaction; nothing changes when
// it is there already. Another program that upgrades the same file at the same time
// waits for the lock and then finds the work done.
QString UpgradeSchema(QSqlDatabase &db)
{
    QSqlQuery q(db);
    const auto version = [&]() -> std::optional<int> {
        if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
            return std::nullopt;
        const int v = q.value(0).toInt();
        q.finish();
        return v;
    };
    const std::optional<int> seen = version();
    if (!seen)
        return ErrorReason(q.lastError());
    if (*seen >= kSchemaVersion)
        return {};
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return ErrorReason(q.lastError());
    QString error;
    const std::optional<int> current = version();
    if (!current)
        error = ErrorReason(q.lastError());
    else if (*current < kSchemaVersion)
        ExecAll(db, UpgradeStatements(*current), &error);
    if (error.isEmpty() && !q.exec(QStringLiteral("COMMIT")))
        error = ErrorReason(q.lastError());
    if (!error.isEmpty())
        q.exec(QStringLiteral("ROLLBACK"));
    return error;
}

// A table's name with its columns, each with the text of its default (empty when it
// has none), in the table's order.
using TableColumns = QPair<QString, QList<QPair<QString, QString>>>;

// Every table of `db`'s schema `schema`, in the order they were made.
bool readTables(QSqlDatabase &db, const QString &schema, QList<TableColumns> *tables, QString *error)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT name FROM \"%1\".sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                               "ORDER BY rowid").arg(schema))) {
        *error = ErrorReason(q.lastError());
        return false;
    }
    while (q.next())
        tables->append({q.value(0).toString(), {}});
    q.finish();
    for (auto &[table, columns] : *tables) {
        if (!q.exec(QStringLiteral("SELECT name, dflt_value FROM pragma_table_info('%1', '%2') ORDER BY cid").arg(table, schema))) {
            *error = ErrorReason(q.lastError());
            return false;
        }
        while (q.next())
            columns.append({q.value(0).toString(), q.value(1).toString()});
        q.finish();
    }
    return true;
}

QString quotedName(const QString &name) { return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"'; }

// A file of an older version that cannot be upgraded (it lies on a medium mounted
// read-only) lacks the tables and columns that later versions added. Views of the
// connection's own (temporary) schema, whose names come before the file's, stand in
// for them: a missing table reads as empty, a missing column as its default, and a
// change to either is refused as every change to the file is.
QString standInForLaterTables(QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return ErrorReason(q.lastError());
    const int version = q.value(0).toInt();
    q.finish();
    if (version >= kSchemaVersion)
        return {};

    // Today's tables, as the template makes them in memory.
    QString error;
    QList<TableColumns> wanted;
    {
        TempConnection conn;
        QSqlDatabase model = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn.name());
        model.setDatabaseName(QStringLiteral(":memory:"));
        if (!model.open())
            return ErrorReason(model.lastError());
        if (!ExecAll(model, SchemaStatements(), &error) || !readTables(model, QStringLiteral("main"), &wanted, &error))
            return error;
        model.close();
    }
    QList<TableColumns> found;
    if (!readTables(db, QStringLiteral("main"), &found, &error))
        return error;
    QHash<QString, QSet<QString>> present;
    for (const auto &[table, columns] : std::as_const(found))
        for (const auto &column : columns)
            present[table].insert(column.first);

    QStringList statements;
    for (const auto &[table, columns] : wanted) {
        const auto have = present.constFind(table);
        QStringList names, values;
        bool missing = false;
        for (const auto &[column, fallback] : columns) {
            const QString value = fallback.isEmpty() ? QStringLiteral("NULL") : u'(' + fallback + u')';
            names << quotedName(column);
            if (have != present.constEnd() && have->contains(column)) {
                values << quotedName(column);
            } else {
                values << value + QStringLiteral(" AS ") + quotedName(column);
                missing = true;
            }
        }
        if (have == present.constEnd())
            statements << QStringLiteral("CREATE TEMP VIEW %1 (%2) AS SELECT %3 WHERE 0")
                              .arg(quotedName(table), names.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
        else if (missing)
            statements << QStringLiteral("CREATE TEMP VIEW %1 AS SELECT %2 FROM main.%1")
                              .arg(quotedName(table), values.join(QStringLiteral(", ")));
    }
    ExecAll(db, statements, &error);
    return error;
}

} // namespace

QStringList UpgradeStatements(int fromVersion)
{
    QStringList statements;
    for (int v = qMax(fromVersion, 1) + 1; v <= kSchemaVersion; ++v) {
        const QStringList step = StatementsOf(QStringLiteral(":/quorin/schema-%1.sql").arg(v));
        if (step.isEmpty())
            return {}; // the program lacks a step: nothing is done
        statements << step;
    }
    return statements;
}

QStringList SchemaStatements()
{
    const QStringList first = StatementsOf(QStringLiteral(":/quorin/schema.sql"));
    if (first.isEmpty())
        return {};
    return first + UpgradeStatements(1);
}

QString DefaultDatabasePath(QString *error)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty()) {
        if (error)
            *error = QStringLiteral("Не удалось определить папку документов пользователя.");
        return {};
    }
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("Не удалось создать папку документов %1.").arg(QDir::toNativeSeparators(folder));
        return {};
    }
    if (!folder.endsWith(u'/') && !folder.endsWith(u'\\'))
        folder += u'/';
    return folder + QLatin1String(kDatabaseFileName);
}

namespace {

// A file name as SQLite's URI form gives it to the system byte for byte, whatever
// bytes it holds (Qt's driver would pass the name on as UTF-8).
QString sqliteUri(const QByteArray &name, const char *query = nullptr)
{
    QString uri = QStringLiteral("file:");
    static const char hex[] = "0123456789ABCDEF";
    for (const char ch : name) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '/' || b == '-'
            || b == '.' || b == '_' || b == '~') {
            uri += QLatin1Char(char(b));
        } else {
            uri += u'%';
            uri += QLatin1Char(hex[b >> 4]);
            uri += QLatin1Char(hex[b & 0xF]);
        }
    }
    if (query)
        uri += u'?' + QLatin1String(query);
    return uri;
}

QByteArray folderOf(const QByteArray &name)
{
    const qsizetype slash = name.lastIndexOf('/');
    return slash < 0 ? QByteArrayLiteral(".") : (slash == 0 ? QByteArrayLiteral("/") : name.left(slash));
}

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Makes the folder and the folders above it.
bool makeFolders(const QByteArray &folder)
{
    struct stat st {};
    if (::stat(folder.constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const QByteArray parent = folderOf(folder);
    if (parent != folder && !makeFolders(parent))
        return false;
    return ::mkdir(folder.constData(), 0777) == 0 || errno == EEXIST;
}

// Why the file at `name` cannot be a working database that this user can work on, or
// an empty text. `readOnlyMedium` is set when it lies on a medium mounted read-only.
QString whyNotUsable(const QByteArray &name, const QString &native, bool *readOnlyMedium)
{
    *readOnlyMedium = false;
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return QStringLiteral("Файл рабочей базы %1 не найден.").arg(native);
        return QStringLiteral("Нет доступа к файлу рабочей базы %1: %2.").arg(native, systemReason(errno));
    }
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("%1 — это папка, а не файл рабочей базы.").arg(native);
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("%1 — это не обычный файл (устройство, канал или сокет), а не файл рабочей базы.").arg(native);
    if (::access(name.constData(), R_OK) != 0)
        return QStringLiteral("Нет права на чтение файла рабочей базы %1 (%2).").arg(native, systemReason(errno));
    for (const char *suffix : {"-wal", "-shm", "-journal"}) {
        struct stat side {};
        if (::stat(QByteArray(name + suffix).constData(), &side) == 0 && !S_ISREG(side.st_mode))
            return QStringLiteral("Рядом с файлом рабочей базы %1 лежит %2%3, и это не обычный файл: SQLite "
                                  "нужен там свой служебный файл.")
                .arg(native, native, QLatin1String(suffix));
    }
    const QByteArray folder = folderOf(name);
    struct statvfs fs {};
    if (::statvfs(folder.constData(), &fs) == 0 && (fs.f_flag & ST_RDONLY)) {
        *readOnlyMedium = true;
        return {};
    }
    if (::access(name.constData(), W_OK) != 0)
        return QStringLiteral("Нет права на запись в файл рабочей базы %1 (%2).").arg(native, systemReason(errno));
    if (::access(folder.constData(), W_OK) != 0)
        return QStringLiteral("Нет права на запись в папку %1 рабочей базы %2 (%3): программе нужно создавать "
                              "в ней служебные файлы базы.")
            .arg(QDir::toNativeSeparators(FileNameFromBytes(folder)), native, systemReason(errno));
    return {};
}

// True when the last program that worked on the file ended without closing it: its
// log (or rollback journal) is still there and no other running program holds it.
// Looked at only before this process opens the file, since closing a descriptor of
// the shared-memory file would drop this process's own locks on it.
bool endedUncleanly(const QByteArray &name)
{
    struct stat st {};
    if (::stat(QByteArray(name + "-journal").constData(), &st) == 0 && st.st_size > 0)
        return true;
    if (::stat(QByteArray(name + "-wal").constData(), &st) != 0 || st.st_size == 0)
        return false;
    const int fd = ::open(QByteArray(name + "-shm").constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    // Every connection holds a read lock on this byte of the shared memory while it
    // is open (SQLite's "dead man switch").
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 128;
    lock.l_len = 1;
    const bool held = ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return !held;
}

QString today() { return QDate::currentDate().toString(Qt::ISODate); }

// SQLite's answer to a connection that may not write when it finds the rollback journal
// of a change that a program ended in the middle of (a "hot" journal): only a
// connection that can write may roll the change back.
bool foundHotJournal(const QSqlError &error)
{
    constexpr int kReadOnlyRollback = 776; // SQLITE_READONLY_ROLLBACK
    return error.nativeErrorCode().toInt() == kReadOnlyRollback;
}

// Rolls back the change left in the file's hot journal, as SQLite does on the first
// read of any connection that can write (the sqlite3 program's too): the file gets
// back the pages it had before the change began, and the journal goes. The error is
// SQLite's when it could not.
QSqlError rollBackHotJournal(const QByteArray &name, int busyTimeoutMs)
{
    TempConnection conn;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn.name());
    db.setDatabaseName(sqliteUri(name));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    if (!db.open())
        return db.lastError();
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !q.next())
        return q.lastError();
    q.finish();
    return {};
}

} // namespace

int MoveIntoPlace(const QByteArray &temp, const QByteArray &name)
{
    if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, name.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the exclusive rename: a link fails as well where a file is.
    if (::link(temp.constData(), name.constData()) != 0)
        return errno;
    ::unlink(temp.constData());
    return 0;
}

DbResult EnsureDatabaseFile(const QString &path)
{
    // A server database gets its tables when it is first opened.
    if (IsServerDatabase(path))
        return {true, {}};
    const QString native = QDir::toNativeSeparators(path);
    const QByteArray name = FileNameBytes(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0)
        return {true, {}};

    const QByteArray folder = folderOf(name);
    if (!makeFolders(folder))
        return {false, QStringLiteral("Не удалось создать папку для рабочей базы %1.").arg(native)};

    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = folder + "/.quorin-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return {false, QStringLiteral("Не удалось создать рабочую базу %1: %2").arg(native, systemReason(errno))};
    ::close(fd);

    QString error;
    {
        TempConnection conn;
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn.name());
        db.setDatabaseName(sqliteUri(temp));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        if (!db.open()) {
            error = ErrorReason(db.lastError());
        } else {
            const QStringList statements = SchemaStatements();
            if (statements.isEmpty())
                error = QStringLiteral("шаблон базы данных не найден в программе");
            else if (ExecAll(db, QStringList{QStringLiteral("BEGIN")} + statements + QStringList{QStringLiteral("COMMIT")}, &error))
                ExecAll(db, {QStringLiteral("PRAGMA journal_mode=WAL")}, &error);
            db.close();
        }
    }
    if (!error.isEmpty()) {
        ::unlink(temp.constData());
        return {false, QStringLiteral("Не удалось создать рабочую базу %1: %2").arg(native, error)};
    }

    // Never replaces a file: one made meanwhile by another copy of the program wins
    // and ours is dropped.
    if (const int reason = MoveIntoPlace(temp, name); reason != 0) {
        ::unlink(temp.constData());
        if (::lstat(name.constData(), &st) == 0)
            return {true, {}};
        return {false, QStringLiteral("Не удалось создать рабочую базу %1: %2").arg(native, systemReason(reason))};
    }
    return {true, {}};
}

DbResult OpenDatabase(const QString &path, const QString &connectionName, int busyTimeoutMs)
{
    if (IsServerDatabase(path))
        return OpenServerDatabase(path, connectionName);
    const QString native = QDir::toNativeSeparators(path);
    const QByteArray name = FileNameBytes(path);
    bool readOnly = false;
    const QString unusable = whyNotUsable(name, native, &readOnly);
    if (!unusable.isEmpty())
        return {false, unusable};

    const auto refuse = [&](const QString &why) {
        return DbResult{false, QStringLiteral("Файл рабочей базы %1 повреждён или не является базой данных программы (%2).").arg(native, why)};
    };
    // A damaged file and one that SQLite could not open for another reason are told apart.
    const auto failed = [&](const QSqlError &error) {
        const int code = StoreErrorOf(error).code();
        if (code == 11 || code == 26) // SQLITE_CORRUPT, SQLITE_NOTADB
            return refuse(ErrorReason(error));
        return DbResult{false, QStringLiteral("Не удалось открыть рабочую базу %1: %2").arg(native, ErrorReason(error))};
    };
    // A medium mounted read-only cannot change under the program: SQLite reads it
    // without the files it would keep beside it.
    const char *readOnlyQuery = readOnly ? "mode=ro&immutable=1" : "mode=ro";

    // Checked read-only first: nothing may be written into a file that is not ours.
    // A full check of every page costs time in proportion to the file, so it runs
    // when the file has not been checked today (a check is recorded in the file
    // itself, with the file's identity, so that a copy is checked again) or when the
    // last program using it ended without closing it; SQLite's own checks of every
    // page it reads find damage at other times.
    static QMutex checkedMutex;
    static QSet<QByteArray> checked;
    struct stat st {};
    ::stat(name.constData(), &st);
    const QByteArray key = QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
    QMutexLocker lock(&checkedMutex);
    const bool firstOpen = !checked.contains(key);
    const bool unclean = firstOpen && !readOnly && endedUncleanly(name);
    bool recordCheck = false;
    {
        TempConnection conn;
        QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn.name());
        probe.setDatabaseName(sqliteUri(name, readOnlyQuery));
        probe.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
        if (!probe.open())
            return failed(probe.lastError());
        QSqlQuery q(probe);
        const QString tablesSql = QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN "
                                                 "('web','pages','links','webmaster','nkey','keys')");
        if (!q.exec(tablesSql)) {
            // A program that was killed in the middle of a change left its journal: the
            // change is rolled back first, and the file then checked as it is now.
            if (readOnly || !foundHotJournal(q.lastError()))
                return failed(q.lastError());
            q.finish();
            const QSqlError rollback = rollBackHotJournal(name, busyTimeoutMs);
            if (rollback.type() != QSqlError::NoError)
                return failed(rollback);
            if (!q.exec(tablesSql))
                return failed(q.lastError());
        }
        if (!q.next() || q.value(0).toInt() != 6)
            return refuse(QStringLiteral("в файле нет таблиц программы"));
        q.finish();
        // A file that a newer version of the program has changed is left to it.
        if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
            return refuse(ErrorReason(q.lastError()));
        const int fileVersion = q.value(0).toInt();
        q.finish();
        if (fileVersion > kSchemaVersion)
            return {false, QStringLiteral("Файл рабочей базы %1 изменён более новой версией программы (версия данных %2, "
                                          "эта версия понимает версии до %3). Откройте его в новой версии программы.")
                               .arg(native).arg(fileVersion).arg(kSchemaVersion)};
        bool checkedToday = false;
        if (firstOpen && !unclean && q.prepare(QStringLiteral("SELECT count(*) FROM file_checks WHERE day = ? AND device = ? AND inode = ?"))) {
            q.addBindValue(today());
            q.addBindValue(qint64(st.st_dev));
            q.addBindValue(qint64(st.st_ino));
            checkedToday = q.exec() && q.next() && q.value(0).toInt() > 0;
            q.finish();
        }
        if (firstOpen && !checkedToday) {
            if (!q.exec(QStringLiteral("PRAGMA quick_check(1)")))
                return failed(q.lastError());
            const QString verdict = q.next() ? q.value(0).toString() : QString();
            q.finish();
            if (verdict != QLatin1String("ok"))
                return refuse(verdict.isEmpty() ? QStringLiteral("проверка файла не дала ответа") : verdict.simplified());
            recordCheck = !readOnly;
        }
        probe.close();
    }

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(sqliteUri(name, readOnly ? readOnlyQuery : nullptr));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1%2")
                             .arg(busyTimeoutMs)
                             .arg(readOnly ? QStringLiteral(";QSQLITE_OPEN_READONLY") : QString()));
    QString error;
    if (!db.open()) {
        error = ErrorReason(db.lastError());
    } else if (readOnly) {
        if (ExecAll(db, {QStringLiteral("PRAGMA foreign_keys=ON")}, &error))
            error = standInForLaterTables(db);
    } else {
        ExecAll(db, {QStringLiteral("PRAGMA foreign_keys=ON"),
                     QStringLiteral("PRAGMA journal_mode=WAL"),
                     QStringLiteral("PRAGMA synchronous=NORMAL")}, &error);
        if (error.isEmpty())
            error = UpgradeSchema(db);
    }
    if (!error.isEmpty()) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        return {false, QStringLiteral("Не удалось открыть рабочую базу %1: %2").arg(native, error)};
    }
    if (recordCheck) {
        // The table is made here when first needed, so files made before it work too.
        // A file that cannot take the record is checked again at its next open.
        QString ignored;
        ExecAll(db, {QStringLiteral("CREATE TABLE IF NOT EXISTS file_checks (day TEXT, device INTEGER, inode INTEGER)"),
                     QStringLiteral("BEGIN IMMEDIATE"),
                     QStringLiteral("DELETE FROM file_checks"),
                     QStringLiteral("INSERT INTO file_checks (day, device, inode) VALUES ('%1', %2, %3)")
                         .arg(today(), QString::number(qint64(st.st_dev)), QString::number(qint64(st.st_ino))),
                     QStringLiteral("COMMIT")},
                &ignored);
        if (!ignored.isEmpty())
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    }
    checked.insert(key);
    ProtectFromExports(path);
    return {true, {}};
}

void CloseDatabase(const QString &connectionName)
{
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

} // namespace quorin
