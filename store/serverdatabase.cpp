#include "serverdatabase.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSqlDriver>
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
    return ErrorReason(e).trimmed();
}

// A value as a libpq keyword takes it: in single quotes, with backslashes and quotes
// escaped.
QString quotedValue(const QString &value)
{
    QString text = value;
    text.replace(u'\\', u"\\\\"_s).replace(u'\'', u"\\'"_s);
    return u'\'' + text + u'\'';
}

// The program's local time zone as the server names zones: its IANA name when the
// system gives one, and always (for a server that lacks the name) the offset from UTC
// now as a POSIX zone.
QStringList localZones()
{
    QStringList zones;
    const QByteArray id = QTimeZone::systemTimeZoneId();
    if (!id.isEmpty() && QTimeZone(id).isValid())
        zones << QString::fromLatin1(id);
    // POSIX zones count the hours west of Greenwich.
    const int minutes = -QDateTime::currentDateTime().offsetFromUtc() / 60;
    zones << u"<LOCAL>%1%2:%3"_s.arg(minutes < 0 ? u"-"_s : QString())
                 .arg(qAbs(minutes) / 60)
                 .arg(qAbs(minutes) % 60, 2, 10, QChar(u'0'));
    return zones;
}

// Makes the connection's dates and times the program's own; empty on success.
QString setLocalZone(QSqlDatabase &db)
{
    QString error;
    for (const QString &zone : localZones()) {
        QSqlQuery q(db);
        if (q.exec(u"SET TIME ZONE '"_s + zone + u'\''))
            return {};
        error = sqlError(q.lastError());
    }
    return error;
}

} // namespace

QStringList ServerPreludeStatements()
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

namespace {

bool execAll(QSqlDatabase &db, const QStringList &statements, QString *error)
{
    if (ExecAll(db, statements, error))
        return true;
    *error = error->trimmed();
    return false;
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
// otherwise the reason (among them that the database is not the program's to change).
QString prepareSchema(QSqlDatabase &db)
{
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
                "WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'v', 'm', 'p', 'f') "
                // What an extension (pg_stat_statements, PostGIS ...) brings is not another program's.
                "AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend d WHERE d.classid = 'pg_class'::regclass "
                "AND d.objid = c.oid AND d.deptype = 'e')"_s,
            &error);
        if (!others)
            return fail(error);
        if (*others > 0)
            return fail(u"в базе есть таблицы, но нет таблиц программы"_s);
        statements = ServerPreludeStatements() + ServerStatements(SchemaStatements());
    } else {
        const std::optional<qint64> version = scalar(db, u"SELECT max(version) FROM quorin_schema"_s, &error);
        if (!version)
            return fail(error);
        if (*version > kSchemaVersion)
            return fail(u"база изменена более новой версией программы (версия данных %1, эта версия понимает версии до %2); "
                        "откройте её в новой версии программы"_s.arg(*version).arg(kSchemaVersion));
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
        *error = u"адрес базы %1 не читается: %2"_s.arg(ServerDatabaseText(uri), message ? QString::fromUtf8(message).trimmed() : u"нет памяти"_s);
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

// The driver's options for `uri`; empty with `error` set when it cannot be used.
QString driverOptions(const QString &uri, QString *error)
{
    if (!QSqlDatabase::isDriverAvailable(u"QPSQL"_s)) {
        *error = u"в системе нет драйвера PostgreSQL для Qt (пакет libqt6sql6-psql)"_s;
        return {};
    }
    const QStringList keywords = ServerConnectionKeywords(uri, error);
    if (!error->isEmpty())
        return {};
    QStringList options;
    for (const QString &keyword : keywords) {
        const qsizetype eq = keyword.indexOf(u'=');
        const QString value = keyword.mid(eq + 1);
        // The driver takes its options separated by semicolons.
        if (value.contains(u';')) {
            *error = u"значение %1 в адресе базы содержит точку с запятой"_s.arg(keyword.left(eq));
            return {};
        }
        options << keyword.left(eq) + u'=' + quotedValue(value);
    }
    return options.join(u';');
}

} // namespace

namespace {

// Connects `connectionName` to the server database and readies the session; the reason
// why not otherwise, the connection then removed.
QString connectServer(const QString &uri, const QString &connectionName)
{
    QString error;
    const QString options = driverOptions(uri, &error);
    if (!error.isEmpty())
        return error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, connectionName);
        db.setConnectOptions(options);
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
            error = setLocalZone(db);
        if (error.isEmpty() && execAll(db, {u"SET client_min_messages = warning"_s}, &error))
            return {};
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return error;
}

} // namespace

DbResult ConnectServerDatabase(const QString &uri, const QString &connectionName)
{
    const QString error = connectServer(uri, connectionName);
    if (!error.isEmpty())
        return {false, u"Не удалось открыть рабочую базу %1: %2."_s.arg(ServerDatabaseText(uri), error)};
    return {true, {}};
}

DbResult OpenServerDatabase(const QString &uri, const QString &connectionName)
{
    QString error = connectServer(uri, connectionName);
    if (error.isEmpty()) {
        {
            QSqlDatabase db = QSqlDatabase::database(connectionName, false);
            error = prepareSchema(db);
            if (error.isEmpty())
                return {true, {}};
            db.close();
        }
        QSqlDatabase::removeDatabase(connectionName);
    }
    return {false, u"Не удалось открыть рабочую базу %1: %2."_s.arg(ServerDatabaseText(uri), error)};
}

QString CheckServerLogin(const QString &uri, const QString &password)
{
    QString error;
    const QString options = driverOptions(uri, &error);
    if (!error.isEmpty())
        return error;
    const QString name = u"quorin-login-check"_s;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
        db.setConnectOptions(options);
        db.setPassword(password);
        if (!db.open())
            error = sqlError(db.lastError());
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return error;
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
    static const QRegularExpression tempSchema(u"\\btemp\\."_s);
    QString text = sql;
    text.replace(u"char(10)"_s, u"chr(10)"_s);
    if (text.startsWith(u"BEGIN IMMEDIATE"_s))
        return u"BEGIN"_s;
    // A connection's own tables: an index goes where its table is.
    if (text.startsWith(u"CREATE INDEX temp."_s))
        text.remove(13, 5);
    text.replace(tempSchema, u"pg_temp."_s);
    if (text.startsWith(u"CREATE TEMP TABLE "_s)) {
        // As the program's own tables are made on the server.
        text.replace(u") WITHOUT ROWID"_s, u")"_s);
        text = ServerStatements({text}).value(0);
    }
    if (text.contains(u"INSERT OR IGNORE INTO "_s))
        return text.replace(u"INSERT OR IGNORE INTO "_s, u"INSERT INTO "_s) + u" ON CONFLICT DO NOTHING"_s;
    const QRegularExpressionMatch m = replaceInto.match(text);
    if (m.hasMatch()) {
        const auto table = replaced.constFind(m.captured(1));
        Q_ASSERT(table != replaced.constEnd());
        if (table == replaced.constEnd())
            return text;
        // Every column but the key takes the new row's value, as when the file deletes
        // the old row and inserts the new one; a numbered row gets a new number, after
        // every other, as the file's new row does.
        QStringList set;
        if (table.key() == u"facts"_s)
            set << u"id = DEFAULT"_s;
        for (const QString &column : table->others)
            set << column + u" = excluded."_s + column;
        return text.replace(u"INSERT OR REPLACE INTO "_s, u"INSERT INTO "_s) + u" ON CONFLICT ("_s + table->key
            + u") DO UPDATE SET "_s + set.join(u", "_s);
    }
    return text;
}

QVariant ServerValue(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return value;
    const QString text = value.toString();
    if (!text.contains(QChar(u'\0')))
        return value;
    return QString(text).replace(QChar(u'\0'), QChar::ReplacementCharacter);
}

bool IsServerConnection(const QSqlDatabase &db)
{
    return db.driverName() == u"QPSQL"_s;
}

namespace {

PGconn *connectionOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "pg_conn*") != 0)
        return nullptr;
    return *static_cast<PGconn *const *>(handle.data());
}

// A value as the server reads it in text form; a null stays null.
std::optional<QByteArray> textOf(const QVariant &value)
{
    // A null text is NULL, as the file stores it.
    if (value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isNull()))
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QByteArray(value.toBool() ? "1" : "0");
    case QMetaType::Double:
    case QMetaType::Float:
        return QByteArray::number(value.toDouble(), 'g', 17);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toByteArray();
    default:
        return ServerValue(value).toString().toUtf8();
    }
}

// Where the next `?` outside quotes stands in `sql` from `from` on, or -1.
qsizetype nextPlaceholder(const QString &sql, qsizetype from)
{
    for (qsizetype i = from; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (c == u'?')
            return i;
        if (c == u'\'' || c == u'"') {
            const qsizetype close = sql.indexOf(c, i + 1);
            if (close < 0)
                return -1;
            i = close;
        } else if (c == u'$' && i + 1 < sql.size() && sql[i + 1] == u'$') {
            const qsizetype close = sql.indexOf(u"$$"_s, i + 2);
            if (close < 0)
                return -1;
            i = close + 1;
        }
    }
    return -1;
}

} // namespace

QString ServerStatementText(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    const QString server = ServerSql(sql);
    if (values.isEmpty())
        return server;
    PGconn *conn = connectionOf(db);
    QString text;
    text.reserve(server.size() + values.size() * 16);
    qsizetype at = 0;
    for (const QVariant &value : values) {
        const qsizetype mark = nextPlaceholder(server, at);
        if (mark < 0)
            break;
        text += QStringView(server).sliced(at, mark - at);
        const std::optional<QByteArray> bytes = textOf(value);
        const int type = value.typeId();
        if (!bytes) {
            text += u"NULL"_s;
        } else if (type == QMetaType::Bool || type == QMetaType::Double || type == QMetaType::Float || type == QMetaType::Int
                   || type == QMetaType::LongLong || type == QMetaType::UInt || type == QMetaType::ULongLong) {
            text += QString::fromLatin1(*bytes);
        } else {
            char *literal = conn ? PQescapeLiteral(conn, bytes->constData(), size_t(bytes->size())) : nullptr;
            if (!literal)
                throw StoreError(conn ? QString::fromUtf8(PQerrorMessage(conn)).trimmed() : u"нет соединения с сервером"_s);
            text += QString::fromUtf8(literal);
            PQfreemem(literal);
        }
        at = mark + 1;
    }
    text += QStringView(server).sliced(at);
    return text;
}

class ServerPipelineHolder : public QObject
{
public:
    ServerPipelineHolder(void *conn, QObject *parent) : QObject(parent), pipeline(conn) {}
    ServerPipeline pipeline;
};

ServerPipeline::ServerPipeline(void *connection) : m_conn(connection) {}

ServerPipeline::~ServerPipeline()
{
    abandon();
}

ServerPipeline &ServerPipeline::of(const QSqlDatabase &db)
{
    QSqlDriver *driver = db.driver();
    auto *holder = driver->findChild<ServerPipelineHolder *>(QString(), Qt::FindDirectChildrenOnly);
    PGconn *conn = connectionOf(db);
    // A connection opened again has a new handle: its pipeline starts afresh.
    if (holder && holder->pipeline.m_conn != conn) {
        delete holder;
        holder = nullptr;
    }
    if (!holder)
        holder = new ServerPipelineHolder(conn, driver);
    return holder->pipeline;
}

void ServerPipeline::setInTransaction(bool inTransaction)
{
    m_inTransaction = inTransaction;
}

bool ServerPipeline::send(const QString &sql, const QVariantList &values)
{
    auto *conn = static_cast<PGconn *>(m_conn);
    if (!conn || !m_inTransaction)
        return false;
    if (!m_piping) {
        // The rows of a query the driver is still reading keep the connection busy.
        if (PQtransactionStatus(conn) != PQTRANS_INTRANS || PQenterPipelineMode(conn) != 1)
            return false;
        m_piping = true;
    }
    auto name = m_names.constFind(sql);
    if (name == m_names.constEnd()) {
        const QByteArray made = "quorin_w" + QByteArray::number(++m_made);
        // The driver's own numbering of placeholders ($1, $2 ...) for the server's.
        QString server = ServerSql(sql);
        int number = 0;
        for (qsizetype at = nextPlaceholder(server, 0); at >= 0; at = nextPlaceholder(server, at)) {
            const QString place = u'$' + QString::number(++number);
            server.replace(at, 1, place);
            at += place.size();
        }
        if (PQsendPrepare(conn, made.constData(), server.toUtf8().constData(), 0, nullptr) != 1)
            throw StoreError(QString::fromUtf8(PQerrorMessage(conn)).trimmed());
        m_sent.push_back({made});
        name = m_names.insert(sql, made);
    }
    std::vector<std::optional<QByteArray>> texts;
    texts.reserve(size_t(values.size()));
    std::vector<const char *> params;
    params.reserve(size_t(values.size()));
    for (const QVariant &value : values) {
        texts.push_back(textOf(value));
        params.push_back(texts.back() ? texts.back()->constData() : nullptr);
    }
    if (PQsendQueryPrepared(conn, name->constData(), int(params.size()), params.data(), nullptr, nullptr, 0) != 1)
        throw StoreError(QString::fromUtf8(PQerrorMessage(conn)).trimmed());
    m_sent.push_back({});
    if (++m_unsynced >= kWritesAtOnce) {
        readAnswers();
        if (!m_failure.isEmpty())
            finish();
    }
    return true;
}

void ServerPipeline::readAnswers()
{
    auto *conn = static_cast<PGconn *>(m_conn);
    if (!m_piping || m_sent.empty())
        return;
    if (PQpipelineSync(conn) != 1) {
        if (m_failure.isEmpty())
            m_failure = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        m_sent.clear();
        return;
    }
    size_t answered = 0;
    for (;;) {
        PGresult *r = PQgetResult(conn);
        if (!r) {
            if (PQstatus(conn) == CONNECTION_BAD) {
                if (m_failure.isEmpty())
                    m_failure = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
                break;
            }
            continue; // the end of one statement's answers
        }
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_PIPELINE_SYNC) {
            PQclear(r);
            break;
        }
        const Sent sent = answered < m_sent.size() ? m_sent[answered] : Sent{};
        ++answered;
        const bool failed = status == PGRES_FATAL_ERROR || status == PGRES_PIPELINE_ABORTED;
        if (failed && !sent.prepared.isEmpty()) {
            // Not made: made again when next needed.
            for (auto it = m_names.begin(); it != m_names.end(); ++it)
                if (it.value() == sent.prepared) {
                    m_names.erase(it);
                    break;
                }
        }
        if (status == PGRES_FATAL_ERROR && m_failure.isEmpty()) {
            m_failure = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
            m_failureState = QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE));
        }
        PQclear(r);
    }
    m_sent.clear();
    m_unsynced = 0;
}

void ServerPipeline::finish()
{
    readAnswers();
    if (m_piping) {
        PQexitPipelineMode(static_cast<PGconn *>(m_conn));
        m_piping = false;
    }
    if (!m_failure.isEmpty()) {
        const QString failure = std::exchange(m_failure, QString());
        const QString state = std::exchange(m_failureState, QString());
        throw StoreErrorOf(QSqlError(QString(), failure, QSqlError::StatementError, state));
    }
}

void ServerPipeline::abandon() noexcept
{
    readAnswers();
    if (m_piping) {
        PQexitPipelineMode(static_cast<PGconn *>(m_conn));
        m_piping = false;
    }
    m_failure.clear();
    m_failureState.clear();
}

} // namespace quorin
