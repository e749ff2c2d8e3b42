#include "serverdatabase.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>

#include <libpq-fe.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

QString sqlError(const QSqlError &e)
{
    QString text = e.databaseText().trimmed();
    if (text.isEmpty())
        text = e.text().trimmed();
    return text;
}

// A value as a libpq keyword takes it: in single quotes, with backslashes and quotes
// escaped.
QString quotedValue(const QString &value)
{
    QString text = value;
    text.replace(u'\\', u"\\\\"_s).replace(u'\'', u"\\'"_s);
    return u'\'' + text + u'\'';
}

// The program's local time zone as the server names zones: its IANA name, or the
// offset from UTC when the system gives no name.
QString localZone()
{
    const QByteArray id = QTimeZone::systemTimeZoneId();
    if (!id.isEmpty() && id != "UTC" && QTimeZone(id).isValid())
        return QString::fromLatin1(id);
    const int offset = QDateTime::currentDateTime().offsetFromUtc();
    // POSIX zone names count west of Greenwich as positive.
    const int minutes = -offset / 60;
    return u"<%1>%2%3:%4"_s.arg(offset == 0 ? u"UTC"_s : u"LOCAL"_s)
        .arg(minutes < 0 ? u"-"_s : QString())
        .arg(qAbs(minutes) / 60)
        .arg(qAbs(minutes) % 60, 2, 10, QChar(u'0'));
}

// Statements that every connection runs before any other.
QStringList sessionStatements()
{
    return {u"SET TIME ZONE '"_s + localZone() + u'\'',
            u"SET client_min_messages = warning"_s};
}

// What the program keeps besides its tables: the version of the tables, and the two
// functions by which the file's statements read the same on the server.
QStringList preludeStatements()
{
    return {
        u"CREATE TABLE quorin_schema (version BIGINT NOT NULL)"_s,
        u"INSERT INTO quorin_schema (version) VALUES (0)"_s,
        // The program's local date; the connection's time zone is the program's.
        u"CREATE FUNCTION date(text, text) RETURNS text LANGUAGE sql STABLE "
        "AS $$ SELECT to_char(current_date, 'YYYY-MM-DD') $$"_s,
        u"CREATE FUNCTION instr(text, text) RETURNS integer LANGUAGE sql IMMUTABLE STRICT "
        "AS $$ SELECT strpos($1, $2) $$"_s,
    };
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

std::optional<qint64> scalar(QSqlDatabase &db, const QString &sql, QString *error)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next()) {
        *error = sqlError(q.lastError());
        return std::nullopt;
    }
    return q.value(0).toLongLong();
}

// A key of the server's advisory locks that no other program is likely to use: the
// upgrade of the program's tables is one at a time.
constexpr qint64 kUpgradeLockKey = 0x51756f72696e0001; // "Quorin" 1

// Makes or upgrades the program's tables on `db` in one transaction. Empty on success,
// otherwise the reason; `refusal` is set when the database is not the program's to
// change.
QString prepareSchema(QSqlDatabase &db, bool *refusal)
{
    *refusal = false;
    QString error;
    if (!execAll(db, {u"BEGIN"_s, u"SELECT pg_advisory_xact_lock(%1)"_s.arg(kUpgradeLockKey)}, &error))
        return error;
    const auto fail = [&](const QString &why) {
        QSqlQuery(db).exec(u"ROLLBACK"_s);
        return why;
    };
    const std::optional<qint64> marked = scalar(
        db, u"SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema() AND tablename = 'quorin_schema'"_s,
        &error);
    if (!marked)
        return fail(error);
    QStringList statements;
    if (*marked == 0) {
        const std::optional<qint64> others = scalar(
            db, u"SELECT count(*) FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                "WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'v', 'm', 'p', 'f')"_s,
            &error);
        if (!others)
            return fail(error);
        if (*others > 0) {
            *refusal = true;
            return fail(u"в базе есть таблицы, но нет таблиц программы"_s);
        }
        statements = preludeStatements() + ServerStatements(SchemaStatements());
    } else {
        const std::optional<qint64> version = scalar(db, u"SELECT max(version) FROM quorin_schema"_s, &error);
        if (!version)
            return fail(error);
        if (*version > kSchemaVersion) {
            *refusal = true;
            return fail(u"база изменена более новой версией программы (версия данных %1, эта версия понимает версии до %2); "
                        "откройте её в новой версии программы"_s.arg(*version).arg(kSchemaVersion));
        }
        if (*version < kSchemaVersion)
            statements = ServerStatements(UpgradeStatements(int(*version)));
    }
    if (!execAll(db, statements, &error))
        return fail(error);
    if (!execAll(db, {u"COMMIT"_s}, &error))
        return fail(error);
    return {};
}

} // namespace

bool IsServerDatabase(const QString &location)
{
    return location.startsWith(u"postgresql://"_s) || location.startsWith(u"postgres://"_s);
}

QString ServerDatabaseText(const QString &uri)
{
    // The password of the user part ("postgresql://user:PASSWORD@host") and of a
    // "password" parameter.
    static const QRegularExpression userPassword(u"^(postgres(?:ql)?://[^/?#@:]*:)[^/?#@]*@"_s);
    static const QRegularExpression passwordParameter(u"([?&]password=)[^&#]*"_s);
    QString text = uri;
    text.replace(userPassword, u"\\1***@"_s);
    text.replace(passwordParameter, u"\\1***"_s);
    return text;
}

QStringList ServerConnectionKeywords(const QString &uri, QString *error)
{
    char *message = nullptr;
    PQconninfoOption *options = PQconninfoParse(uri.toUtf8().constData(), &message);
    if (!options) {
        *error = u"адрес базы %1 не читается: %2"_s.arg(
            ServerDatabaseText(uri), message ? QString::fromUtf8(message).trimmed() : u"нет памяти"_s);
        PQfreemem(message);
        return {};
    }
    QStringList keywords;
    bool password = false;
    for (const PQconninfoOption *o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        const QString keyword = QString::fromLatin1(o->keyword);
        if (keyword == u"password"_s) {
            password = true;
            break;
        }
        keywords << keyword + u'=' + QString::fromUtf8(o->val);
    }
    PQconninfoFree(options);
    if (password) {
        *error = u"в адресе базы указан пароль: пароль хранится в связке ключей или в файле ~/.pgpass, а не в адресе"_s;
        return {};
    }
    return keywords;
}

namespace {
std::function<QString(const QString &uri)> &passwordSource()
{
    static std::function<QString(const QString &uri)> source;
    return source;
}
} // namespace

void SetServerPasswordSource(std::function<QString(const QString &uri)> source)
{
    passwordSource() = std::move(source);
}

namespace {

// Connects `connectionName` to the server database and readies the session; the
// reason why not otherwise, the connection then removed.
QString ConnectServer(const QString &uri, const QString &connectionName)
{
    if (!QSqlDatabase::isDriverAvailable(u"QPSQL"_s))
        return u"в системе нет драйвера PostgreSQL для Qt (пакет libqt6sql6-psql)"_s;
    QString error;
    const QStringList keywords = ServerConnectionKeywords(uri, &error);
    if (!error.isEmpty())
        return error;
    QStringList options;
    for (const QString &keyword : keywords) {
        const qsizetype eq = keyword.indexOf(u'=');
        const QString value = keyword.mid(eq + 1);
        // The driver takes its options separated by semicolons.
        if (value.contains(u';'))
            return u"значение %1 в адресе базы содержит точку с запятой"_s.arg(keyword.left(eq));
        options << keyword.left(eq) + u'=' + quotedValue(value);
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, connectionName);
        db.setConnectOptions(options.join(u';'));
        bool opened = db.open();
        // A server that asks for a password gets the one kept for this database.
        if (!opened && passwordSource() && db.lastError().databaseText().contains(u"password"_s)) {
            const QString password = passwordSource()(uri);
            if (!password.isEmpty()) {
                db.setPassword(password);
                opened = db.open();
            }
        }
        if (!opened)
            error = sqlError(db.lastError());
        else
            execAll(db, sessionStatements(), &error);
        if (error.isEmpty())
            return {};
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return error;
}

} // namespace

DbResult ConnectServerDatabase(const QString &uri, const QString &connectionName)
{
    const QString error = ConnectServer(uri, connectionName);
    if (!error.isEmpty())
        return {false, u"Не удалось открыть рабочую базу %1: %2."_s.arg(ServerDatabaseText(uri), error)};
    return {true, {}};
}

DbResult OpenServerDatabase(const QString &uri, const QString &connectionName)
{
    const auto refused = [&](const QString &why) {
        return DbResult{false, u"Не удалось открыть рабочую базу %1: %2."_s.arg(ServerDatabaseText(uri), why)};
    };
    QString error = ConnectServer(uri, connectionName);
    if (!error.isEmpty())
        return refused(error);
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        bool refusal = false;
        error = prepareSchema(db, &refusal);
        if (error.isEmpty())
            return {true, {}};
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return refused(error);
}

QStringList ServerStatements(const QStringList &sqliteStatements)
{
    static const QRegularExpression version(u"^PRAGMA user_version = (\\d+);?$"_s);
    static const QRegularExpression key(u"\\bINTEGER PRIMARY KEY( AUTOINCREMENT)?"_s);
    static const QRegularExpression integer(u"\\bINTEGER\\b"_s);
    static const QRegularExpression real(u"\\bREAL\\b"_s);
    static const QRegularExpression text(u"\\bTEXT\\b"_s);
    static const QRegularExpression blob(u"\\bBLOB\\b"_s);
    static const QRegularExpression strict(u"\\)\\s*STRICT(,\\s*WITHOUT ROWID)?\\s*;?\\s*$"_s);
    QStringList statements;
    for (QString sql : sqliteStatements) {
        const QRegularExpressionMatch step = version.match(sql);
        if (step.hasMatch()) {
            statements << u"UPDATE quorin_schema SET version = "_s + step.captured(1);
            continue;
        }
        sql.replace(key, u"BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"_s);
        sql.replace(integer, u"BIGINT"_s);
        sql.replace(real, u"DOUBLE PRECISION"_s);
        // Text compares and sorts by its bytes, as in the file, whatever the server's locale.
        sql.replace(text, u"TEXT COLLATE \"C\""_s);
        sql.replace(blob, u"BYTEA"_s);
        sql.replace(u"time('now', 'localtime')"_s, u"to_char(localtimestamp, 'HH24:MI:SS')"_s);
        // A table whose rows are read in the order they were written numbers them, as
        // the file does on its own.
        if (sql.contains(u"TABLE IF NOT EXISTS crawl_redirects"_s))
            sql.replace(strict, u",\n  rowid BIGINT GENERATED BY DEFAULT AS IDENTITY\n)"_s);
        sql.replace(strict, u")"_s);
        statements << sql;
    }
    return statements;
}

QString ServerSql(const QString &sql)
{
    // The key and the other columns of each table that a statement replaces rows of.
    struct Replaced {
        QString key;
        QStringList others;
    };
    static const QHash<QString, Replaced> replaced = {
        {u"facts"_s,
         {u"web, dates, url"_s,
          {u"title"_s, u"title_count"_s, u"description"_s, u"h1"_s, u"h1_count"_s, u"canonical"_s, u"robots"_s,
           u"indexable"_s, u"nofollow"_s, u"hreflang"_s, u"lang"_s, u"words"_s, u"hash"_s, u"images"_s,
           u"images_no_alt"_s, u"jsonld_types"_s, u"depth"_s, u"inlinks"_s, u"link_score"_s}}},
        {u"graph"_s, {u"web, dates, source"_s, {u"targets"_s}}},
        {u"sitemap_files"_s, {u"web, dates, url"_s, {u"status"_s, u"urls"_s, u"problem"_s}}},
        {u"console_query_days"_s, {u"web, console, day"_s, {u"dates"_s}}},
        {u"console_queries"_s,
         {u"web, console, day, query"_s, {u"dates"_s, u"shows"_s, u"clicks"_s, u"position"_s, u"click_position"_s}}},
        {u"sqi"_s, {u"web, day"_s, {u"dates"_s, u"value"_s}}},
        {u"competitor_ranks"_s, {u"checkid, host"_s, {u"pos"_s}}},
    };
    static const QRegularExpression replaceInto(u"^\\s*INSERT OR REPLACE INTO (\\w+)"_s);
    QString text = sql;
    text.replace(u"char(10)"_s, u"chr(10)"_s);
    if (text.startsWith(u"BEGIN IMMEDIATE"_s))
        return u"BEGIN"_s;
    if (text.contains(u"INSERT OR IGNORE INTO "_s))
        return text.replace(u"INSERT OR IGNORE INTO "_s, u"INSERT INTO "_s) + u" ON CONFLICT DO NOTHING"_s;
    const QRegularExpressionMatch m = replaceInto.match(text);
    if (m.hasMatch()) {
        const auto table = replaced.constFind(m.captured(1));
        Q_ASSERT(table != replaced.constEnd());
        if (table == replaced.constEnd())
            return text;
        QStringList set;
        for (const QString &column : table->others)
            set << column + u" = excluded."_s + column;
        // Every column but the key and the row's number takes the new row's value, as
        // when the file deletes the old row and inserts the new one.
        return text.replace(u"INSERT OR REPLACE INTO "_s, u"INSERT INTO "_s) + u" ON CONFLICT ("_s + table->key
            + u") DO UPDATE SET "_s + set.join(u", "_s);
    }
    return text;
}

bool IsServerConnection(const QSqlDatabase &db)
{
    return db.driverName() == u"QPSQL"_s;
}

} // namespace quorin
