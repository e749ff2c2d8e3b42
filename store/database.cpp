#include "database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QMutex>
#include <QSet>
#include <QUuid>

#include <optional>

namespace quorin {
namespace {

QString sqlError(const QSqlError &e)
{
    QString text = e.databaseText();
    if (text.isEmpty())
        text = e.text();
    return text;
}

bool execAll(QSqlDatabase &db, const QStringList &statements, QString *error)
{
    QSqlQuery q(db);
    for (const QString &sql : statements) {
        if (!q.exec(sql)) {
            *error = sqlError(q.lastError());
            return false;
        }
    }
    return true;
}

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

QString DatabaseErrorText(const QString &reason, const QString &path)
{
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
        return sqlError(q.lastError());
    if (*seen >= kSchemaVersion)
        return {};
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return sqlError(q.lastError());
    QString error;
    const std::optional<int> current = version();
    if (!current)
        error = sqlError(q.lastError());
    else if (*current < kSchemaVersion)
        execAll(db, UpgradeStatements(*current), &error);
    if (error.isEmpty() && !q.exec(QStringLiteral("COMMIT")))
        error = sqlError(q.lastError());
    if (!error.isEmpty())
        q.exec(QStringLiteral("ROLLBACK"));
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

DbResult EnsureDatabaseFile(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return {true, {}};

    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return {false, QStringLiteral("Не удалось создать папку для рабочей базы %1.").arg(native)};

    QTemporaryFile temp(info.absolutePath() + QStringLiteral("/.quorin-XXXXXX.tmp"));
    temp.setAutoRemove(true);
    if (!temp.open())
        return {false, QStringLiteral("Не удалось создать рабочую базу %1: %2").arg(native, temp.errorString())};
    temp.close();

    QString error;
    {
        TempConnection conn;
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn.name());
        db.setDatabaseName(temp.fileName());
        if (!db.open()) {
            error = sqlError(db.lastError());
        } else {
            const QStringList statements = SchemaStatements();
            if (statements.isEmpty())
                error = QStringLiteral("шаблон базы данных не найден в программе");
            else if (execAll(db, QStringList{QStringLiteral("BEGIN")} + statements + QStringList{QStringLiteral("COMMIT")}, &error))
                execAll(db, {QStringLiteral("PRAGMA journal_mode=WAL")}, &error);
            db.close();
        }
    }
    if (!error.isEmpty())
        return {false, QStringLiteral("Не удалось создать рабочую базу %1: %2").arg(native, error)};

    // QFile::rename never replaces an existing file, so a file made meanwhile by
    // another copy of the program wins and ours is dropped.
    if (!QFile::rename(temp.fileName(), path)) {
        if (QFileInfo::exists(path))
            return {true, {}};
        return {false, QStringLiteral("Не удалось создать рабочую базу %1.").arg(native)};
    }
    temp.setAutoRemove(false);
    return {true, {}};
}

DbResult OpenDatabase(const QString &path, const QString &connectionName, int busyTimeoutMs)
{
    const QString native = QDir::toNativeSeparators(path);
    const auto refuse = [&](const QString &why) {
        return DbResult{false, QStringLiteral("Файл рабочей базы %1 повреждён или не является базой данных программы (%2).").arg(native, why)};
    };
    if (!QFileInfo(path).isFile())
        return {false, QStringLiteral("Файл рабочей базы %1 не найден.").arg(native)};

    // Check read-only first: nothing may be written into a file that is not ours.
    {
        TempConnection conn;
        QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn.name());
        probe.setDatabaseName(path);
        probe.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
        if (!probe.open())
            return refuse(sqlError(probe.lastError()));
        QSqlQuery q(probe);
        if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN "
                                   "('web','pages','links','webmaster','nkey','keys')")))
            return refuse(sqlError(q.lastError()));
        if (!q.next() || q.value(0).toInt() != 6)
            return refuse(QStringLiteral("в файле нет таблиц программы"));
        q.finish();
        // A file that a newer version of the program has changed is left to it.
        if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
            return refuse(sqlError(q.lastError()));
        const int fileVersion = q.value(0).toInt();
        q.finish();
        if (fileVersion > kSchemaVersion)
            return {false, QStringLiteral("Файл рабочей базы %1 изменён более новой версией программы (версия данных %2, "
                                          "эта версия понимает версии до %3). Откройте его в новой версии программы.")
                               .arg(native).arg(fileVersion).arg(kSchemaVersion)};
        // Damaged pages are found before anything is written next to them. Every page
        // is read once, so a file is checked once per program run.
        static QMutex checkedMutex;
        static QSet<QString> checked;
        const QString key = QFileInfo(path).canonicalFilePath();
        QMutexLocker lock(&checkedMutex);
        if (!checked.contains(key)) {
            if (!q.exec(QStringLiteral("PRAGMA quick_check(1)")))
                return refuse(sqlError(q.lastError()));
            const QString verdict = q.next() ? q.value(0).toString() : QString();
            q.finish();
            if (verdict != QLatin1String("ok"))
                return refuse(verdict.isEmpty() ? QStringLiteral("проверка файла не дала ответа") : verdict.simplified());
            checked.insert(key);
        }
        probe.close();
    }

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    QString error;
    if (!db.open()) {
        error = sqlError(db.lastError());
    } else {
        execAll(db, {QStringLiteral("PRAGMA foreign_keys=ON"),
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
