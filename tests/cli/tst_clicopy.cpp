// copy-database driven as a user drives it: the program copies a working file with rows
// in every table into a database of the test's own PostgreSQL server, on into another
// server database and back into files, and each copy holds the same rows, numbered
// alike, and gives the same exports byte for byte; what it must not copy into it refuses.
#include "support/testdatabase.h"
#include "support/testserver.h"

#include "store/database.h"
#include "store/serverdatabase.h"
#include "store/store.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <csignal>
#include <memory>

#include <sys/mount.h>
#include <unistd.h>

using namespace quorin;
using namespace quorin::test;
using namespace Qt::StringLiterals;

namespace {

const QString kSite = u"http://example.com/"_s;
const QString kOtherSite = u"https://пример.рф/"_s;
const QString kGoneSite = u"http://gone.example/"_s;
const QString kPassword = u"sekret-42"_s;

struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A connection of the test's own to a database while the object lives.
class Open
{
public:
    explicit Open(const QString &location)
        : m_name(u"copy-test-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        const DbResult made = EnsureDatabaseFile(location);
        if (!made.ok)
            qFatal("%s", qPrintable(made.error));
        const DbResult opened = OpenDatabase(location, m_name);
        if (!opened.ok)
            qFatal("%s", qPrintable(opened.error));
        store = std::make_unique<Store>(QSqlDatabase::database(m_name));
    }
    ~Open()
    {
        store.reset();
        CloseDatabase(m_name);
    }
    std::unique_ptr<Store> store;

private:
    QString m_name;
};

qint64 Scalar(const Store &store, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q = store.exec(sql, values);
    return NextRow(q) ? q.value(0).toLongLong() : -1;
}

// The tables of the template, as a new file has them, with their columns; a table
// numbered by the file's own row numbers (crawl_redirects) with "rowid" first.
QList<QPair<QString, QStringList>> TemplateTables()
{
    static QList<QPair<QString, QStringList>> tables;
    if (!tables.isEmpty())
        return tables;
    QTemporaryDir dir;
    Open db(dir.filePath(u"template.web"_s));
    QSqlQuery q = db.store->exec(
        u"SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
        "AND name NOT IN ('file_checks', 'claims') ORDER BY name"_s);
    QList<QPair<QString, QString>> names;
    while (NextRow(q))
        names.append({q.value(0).toString(), q.value(1).toString()});
    q.finish();
    for (const auto &[name, sql] : names) {
        QStringList columns;
        bool numbered = false;
        QSqlQuery c = db.store->exec(u"SELECT name, type, pk FROM pragma_table_info('%1') ORDER BY cid"_s.arg(name));
        while (NextRow(c)) {
            columns << c.value(0).toString();
            numbered = numbered || (c.value(2).toInt() > 0 && c.value(1).toString() == u"INTEGER"_s);
        }
        if (!numbered && !sql.contains(u"WITHOUT ROWID"_s))
            columns.prepend(u"rowid"_s);
        tables.append({name, columns});
    }
    return tables;
}

// Every row of every table, each value with its kind (NULL, a number, a real, a text),
// the rows of a table sorted.
QMap<QString, QStringList> Dump(const QString &location)
{
    Open db(location);
    QMap<QString, QStringList> dump;
    for (const auto &[table, columns] : TemplateTables()) {
        QStringList rows;
        QSqlQuery q = db.store->exec(u"SELECT %1 FROM %2"_s.arg(columns.join(u", "_s), table));
        while (NextRow(q)) {
            QStringList values;
            for (int i = 0; i < columns.size(); ++i) {
                const QVariant v = q.value(i);
                if (v.isNull())
                    values << u"NULL"_s;
                else if (v.typeId() == QMetaType::QString)
                    values << u'\'' + v.toString() + u'\'';
                else if (v.typeId() == QMetaType::Double)
                    values << u"real "_s + QString::number(v.toDouble(), 'g', 17);
                else
                    values << QString::number(v.toLongLong());
            }
            rows << values.join(u" | "_s);
        }
        std::sort(rows.begin(), rows.end());
        dump.insert(table, rows);
    }
    return dump;
}

// Rows in every table of the template: two Sites with collections on two dates, one
// Site deleted (its number is not given again), gaps in the numbers, texts with tabs,
// line feeds, Cyrillic and empty texts beside NULLs, reals that a decimal text does
// not hold exactly.
QString At(const QString &site, const QString &path)
{
    return site + path;
}

QString Page(int i)
{
    return At(kSite, u"page/%1"_s.arg(i));
}

void Fill(const Store &s)
{
    const qint64 site = s.addSite(kSite);
    const qint64 other = s.addSite(kOtherSite);
    s.addSite(kGoneSite);
    s.addSite(u"http://gone2.example/"_s);
    s.deleteSite(kGoneSite);
    s.deleteSite(u"http://gone2.example/"_s);

    // More pages than one batch holds, with a gap in the numbers.
    for (int i = 0; i < 1203; ++i)
        s.exec(
            u"INSERT INTO pages (web, dates, url, link0, link1, pr, ya, gu, title) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
            {site, i < 600 ? u"2026-12-01"_s : u"2026-12-02"_s, Page(i), i % 7, i % 5, i, i % 256, 255 - i % 256,
             i % 3 == 0 ? QVariant(QMetaType(QMetaType::QString)) : QVariant(u"Страница\t%1"_s.arg(i))});
    s.exec(u"DELETE FROM pages WHERE url = ?"_s, {Page(700)});
    s.exec(u"INSERT INTO pages (web, dates, url) VALUES (?, '2026-12-02', ?)"_s, {other, kOtherSite});
    // Texts that the server's text form of rows writes escaped, and one that it reads as NULL unescaped.
    for (const QString &title : {u"\\N"_s, u"a\\b\r\nc\td\\"_s, u"\\\\"_s})
        s.exec(u"INSERT INTO pages (web, dates, url, title) VALUES (?, '2026-12-02', ?, ?)"_s,
               {other, At(kOtherSite, title), title});
    for (const auto &[table, link] :
         {std::pair{u"links"_s, u"ya.ru"_s}, std::pair{u"links"_s, u"sub.ya.ru"_s},
          std::pair{u"webmaster"_s, u"other.example"_s}, std::pair{u"webmaster"_s, u"b.example"_s}})
        s.exec(u"INSERT INTO %1 (web, link, tic, pr, dates) VALUES (?, ?, 10, 2, '2026-12-02')"_s.arg(table),
               {site, link});

    const qint64 phrase = s.addPhrase(site, u"купить слона"_s);
    s.addPhrase(site, u"слон\nв посудной лавке"_s);
    s.exec(
        u"INSERT INTO keys (nk, pos, dates, times, posG, source) VALUES (?, 3, '2026-12-01', '10:00:00', 4, 'portal')"_s,
        {phrase});
    s.exec(
        u"INSERT INTO keys (nk, pos, dates, times, posG, source) VALUES (?, 0, '2026-12-02', '10:00:01', 0, 'portal')"_s,
        {phrase});
    s.exec(
        u"INSERT INTO keys (nk, pos, dates, times, posG, source) VALUES (?, 5, '2026-12-02', '11:00:00', 0, 'serpapi')"_s,
        {phrase});
    const qint64 check = Scalar(s, u"SELECT max(id) FROM keys"_s);
    s.exec(u"INSERT INTO competitors (web, host) VALUES (?, 'rival.example'), (?, 'другой.рф')"_s, {site, site});
    s.exec(u"INSERT INTO competitor_ranks (checkid, host, pos) VALUES (?, 'rival.example', 2), (?, 'другой.рф', 0)"_s,
           {check, check});

    for (int i = 0; i < 40; ++i)
        s.exec(
            u"INSERT INTO answers (web, dates, url, status, failure, target, ctype, size, ms, foundon, depth, lastmod) "
            "VALUES (?, '2026-12-02', ?, ?, ?, ?, 'text/html', ?, ?, ?, ?, ?)"_s,
            {site, Page(600 + i), i % 10 == 9 ? 404 : (i % 10 == 8 ? 0 : 200),
             i % 10 == 8 ? u"timeout"_s : QString(u""_s), i % 10 == 7 ? kSite : QString(u""_s), 1000 + i, 20 + i,
             i == 0 ? QString(u""_s) : kSite, i % 4,
             i % 2 ? u"2026-11-%1T10:00:00Z"_s.arg(10 + i % 19) : QString(u""_s)});
    for (int i = 0; i < 30; ++i)
        s.exec(u"INSERT INTO facts (web, dates, url, title, title_count, description, h1, h1_count, canonical, robots, "
               "indexable, nofollow, hreflang, lang, words, hash, images, images_no_alt, jsonld_types, depth, inlinks, "
               "link_score) VALUES (?, '2026-12-02', ?, ?, 1, 'Описание', 'H1', 1, '', 'index', 1, 0, 'en=http://e/', "
               "'ru', ?, 'abc', 2, 1, 'Product Offer', ?, ?, ?)"_s,
               {site, Page(600 + i), u"Заголовок %1"_s.arg(i), 100 + i, i % 3, 30 - i, i * 7});
    s.exec(u"INSERT INTO graph (web, dates, source, targets) VALUES (?, '2026-12-02', ?, ?)"_s,
           {site, kSite, QString(Page(600) + u'\n' + Page(601))});
    s.exec(u"INSERT INTO sitemap_urls (web, dates, url) VALUES (?, '2026-12-02', ?), (?, '2026-12-02', ?)"_s,
           {site, Page(600), site, At(kSite, u"missing"_s)});
    s.exec(
        u"INSERT INTO sitemap_files (web, dates, url, status, urls, problem) VALUES (?, '2026-12-02', ?, 200, 2, '')"_s,
        {site, At(kSite, u"sitemap.xml"_s)});

    // A crawl of the other Site under way, with a gap in its redirects' row numbers.
    s.exec(u"INSERT INTO crawl_runs (web, dates, rules, exclusions, settled, requests, note, cut) "
           "VALUES (?, '2026-12-02', 'standard', '[\"/tmp\"]', 1, 3, '', '')"_s,
           {other});
    for (int i = 0; i < 3; ++i)
        s.exec(u"INSERT INTO crawl_queue (web, seq, url, foundon, depth) VALUES (?, ?, ?, ?, ?)"_s,
               {other, i, At(kOtherSite, u"q%1"_s.arg(i)), i ? kOtherSite : QString(u""_s), i ? 1 : 0});
    for (int i = 0; i < 3; ++i)
        s.exec(u"INSERT INTO crawl_redirects (web, owner, url) VALUES (?, ?, ?)"_s,
               {other, i, At(kOtherSite, u"r%1"_s.arg(i))});
    s.exec(u"DELETE FROM crawl_redirects WHERE url = ?"_s, {At(kOtherSite, u"r1"_s)});
    s.exec(u"INSERT INTO crawl_redirects (web, owner, url) VALUES (?, 0, ?)"_s, {other, At(kOtherSite, u"r3"_s)});

    for (int day = 1; day <= 3; ++day) {
        const QString date = u"2026-12-0%1"_s.arg(day);
        s.exec(u"INSERT INTO console_query_days (web, dates, console, day) VALUES (?, '2026-12-03', 'yandex', ?)"_s,
               {site, date});
        s.exec(
            u"INSERT INTO console_queries (web, dates, console, day, query, shows, clicks, position, click_position) "
            "VALUES (?, '2026-12-03', 'yandex', ?, 'купить слона', ?, ?, ?, ?)"_s,
            {site, date, 10 * day, day, 10.0 / (3 * day),
             day == 2 ? QVariant(QMetaType(QMetaType::Double)) : QVariant(0.1 * day)});
        s.exec(
            u"INSERT INTO console_queries (web, dates, console, day, query, shows, clicks, position, click_position) "
            "VALUES (?, '2026-12-03', 'yandex', ?, 'слон', 7, 0, 7.25, NULL)"_s,
            {site, date});
        s.exec(u"INSERT INTO sqi (web, dates, day, value) VALUES (?, '2026-12-03', ?, ?)"_s, {site, date, 100 + day});
    }
    s.exec(u"INSERT INTO backlink_pages (web, dates, console, source, target, discovered) "
           "VALUES (?, '2026-12-03', 'yandex', 'http://other.example/a', ?, '2026-11-20'), "
           "(?, '2026-12-03', 'yandex', 'http://third.example/', ?, '')"_s,
           {site, kSite, site, At(kSite, u"b"_s)});
}

} // namespace

class CliCopyTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyRowTravels();
    void numbersGoOnAfterACopy();
    void refusals_data();
    void refusals();
    void failedCopyWritesNothing_data();
    void failedCopyWritesNothing();
    void stopWritesNothing_data();
    void stopWritesNothing();
    void olderFileIsCopiedAsUpgraded_data();
    void olderFileIsCopiedAsUpgraded();

private:
    Outcome run(const QStringList &args) const;
    // What the exports and listings that read both kinds of database give of `location`.
    QMap<QString, QByteArray> exports(const QString &location) const;
    QString fileWithEveryTable(const QString &name) const;

    QTemporaryDir m_dir;
};

void CliCopyTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QDir().mkpath(m_dir.filePath(u".config"_s));
    // The server starts before any case counts on it.
    TestServer::instance();
}

Outcome CliCopyTest::run(const QStringList &args) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, m_dir.path());
    env.insert(u"XDG_CONFIG_HOME"_s, m_dir.filePath(u".config"_s));
    env.insert(u"XDG_DATA_HOME"_s, m_dir.filePath(u".local/share"_s));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QUORIN_CLI_PATH), args);
    Outcome o;
    if (!p.waitForFinished(120000))
        p.kill();
    p.waitForFinished();
    o.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = QString::fromUtf8(p.readAllStandardOutput());
    o.err = QString::fromUtf8(p.readAllStandardError());
    return o;
}

QMap<QString, QByteArray> CliCopyTest::exports(const QString &location) const
{
    const QStringList db{u"--database"_s, location};
    const QString file = m_dir.filePath(u"export.out"_s);
    QMap<QString, QByteArray> got;
    const QList<QStringList> kinds = {
        {u"pages"_s, kSite},
        {u"pages"_s, kSite, u"--date"_s, u"01.12.2026"_s},
        {u"html-sitemap"_s, kSite},
        {u"xml-sitemap"_s, kSite},
        {u"pages-csv"_s, kSite},
        {u"answers-csv"_s, kSite},
        {u"phrases"_s, kSite},
        {u"phrases-csv"_s, kSite},
        {u"phrases-csv"_s, kSite, u"--source"_s, u"serpapi"_s},
        {u"links"_s, kSite},
        {u"webmaster"_s, kSite, u"--no-subdomains"_s},
        {u"queries-csv"_s, kSite, u"--source"_s, u"yandex"_s, u"--from"_s, u"01.12.2026"_s, u"--to"_s, u"03.12.2026"_s},
        {u"query-history-csv"_s, kSite, u"купить слона"_s, u"--source"_s, u"yandex"_s},
        {u"sqi-csv"_s, kSite},
        {u"backlink-pages-csv"_s, kSite},
    };
    for (const QStringList &kind : kinds) {
        QFile::remove(file);
        const Outcome o = run(db + QStringList{u"export"_s} + kind + QStringList{u"--output"_s, file});
        const QString name = kind.join(u' ');
        if (o.status != 0)
            qWarning("export %s: %s", qPrintable(name), qPrintable(o.err));
        got.insert(u"export "_s + name, o.status == 0 ? ReadAll(file) : QByteArray("failed"));
    }
    const QList<QStringList> listings = {
        {u"sites"_s},
        {u"phrases"_s, kSite},
        {u"history"_s, kSite, u"1"_s, u"--competitors"_s, u"--source"_s, u"serpapi"_s},
        {u"dates"_s, kSite, u"pages"_s},
        {u"show"_s, u"pages"_s, kSite},
        {u"show"_s, u"answers"_s, kSite, u"--all"_s},
        {u"show"_s, u"queries"_s, kSite, u"--source"_s, u"yandex"_s, u"--from"_s, u"01.12.2026"_s},
        {u"competitors"_s, kSite},
    };
    for (const QStringList &listing : listings) {
        const Outcome o = run(db + listing);
        got.insert(listing.join(u' '), o.status == 0 ? o.out.toUtf8() : QByteArray("failed: ") + o.err.toUtf8());
    }
    return got;
}

QString CliCopyTest::fileWithEveryTable(const QString &name) const
{
    const QString path = m_dir.filePath(name);
    Open db(path);
    Fill(*db.store);
    return path;
}

// A file into a server database, on into another one, back into a file and into
// another file: every copy holds every row with its number, and reads as the first.
void CliCopyTest::everyRowTravels()
{
    const QString original = fileWithEveryTable(u"original.web"_s);
    const QMap<QString, QStringList> rows = Dump(original);
    qsizetype count = 0;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        QVERIFY2(!it.value().isEmpty(), qPrintable(u"the fixture leaves a table empty: "_s + it.key()));
        count += it.value().size();
    }
    const QMap<QString, QByteArray> exported = exports(original);
    for (auto it = exported.cbegin(); it != exported.cend(); ++it)
        QVERIFY2(!it.value().isEmpty() && !it.value().startsWith("failed"), qPrintable(it.key()));

    const QStringList chain{original, TestServer::instance().newDatabase(), TestServer::instance().newDatabase(),
                            m_dir.filePath(u"back.web"_s), m_dir.filePath(u"again/back %3.web"_s)};
    for (int i = 1; i < chain.size(); ++i) {
        const QString step = chain[i - 1] + u" -> "_s + chain[i];
        const Outcome o = run({u"copy-database"_s, chain[i - 1], chain[i]});
        QVERIFY2(o.status == 0, qPrintable(step + u": "_s + o.err));
        QVERIFY2(o.out.contains(u"скопирована"_s) && o.out.contains(u"(строк: %1)"_s.arg(count)), qPrintable(o.out));
        QVERIFY2(o.out.contains(u" в "_s + chain[i] + u" ("_s), qPrintable(o.out));
        // The progress goes to standard error, as the collections' does.
        QVERIFY2(o.err.contains(u"Копирование рабочей базы: таблица web"_s), qPrintable(o.err));
        // Every connection is closed before it goes: Qt has nothing to warn about.
        QVERIFY2(!o.err.contains(u"QSql"_s), qPrintable(o.err));

        const QMap<QString, QStringList> copied = Dump(chain[i]);
        for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
            QCOMPARE(copied.value(it.key()).size(), it.value().size());
            QVERIFY2(copied.value(it.key()) == it.value(), qPrintable(step + u": "_s + it.key()));
        }
        const QMap<QString, QByteArray> again = exports(chain[i]);
        for (auto it = exported.cbegin(); it != exported.cend(); ++it)
            QVERIFY2(again.value(it.key()) == it.value(), qPrintable(step + u": "_s + it.key()));
    }
    // A file is put in place once whole: nothing else is left beside it.
    QCOMPARE(QDir(m_dir.filePath(u"again"_s)).entryList(QDir::Files | QDir::Hidden), QStringList{u"back %3.web"_s});
}

// Rows added after a copy get numbers of their own: on the server every numbered table
// goes on after the largest number copied, and a deleted Site's number is not given
// again, on the server or back in a file.
void CliCopyTest::numbersGoOnAfterACopy()
{
    const QString original = fileWithEveryTable(u"numbers.web"_s);
    const QString server = TestServer::instance().newDatabase();
    QCOMPARE(run({u"copy-database"_s, original, server}).status, 0);
    {
        Open db(server);
        const Store &s = *db.store;
        QSqlQuery q = s.exec(u"SELECT c.relname, a.attname FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
                             "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = current_schema() "
                             "AND a.attidentity <> '' ORDER BY 1"_s);
        QList<QPair<QString, QString>> numbered;
        while (NextRow(q))
            numbered.append({q.value(0).toString(), q.value(1).toString()});
        q.finish();
        QVERIFY(numbered.size() >= 10);
        for (const auto &[table, column] : numbered) {
            const qint64 largest = Scalar(s, u"SELECT coalesce(max(%1), 0) FROM %2"_s.arg(column, table));
            const qint64 given = Scalar(
                s, u"SELECT coalesce(pg_sequence_last_value(pg_get_serial_sequence(?, ?)::regclass), 0)"_s,
                {table, column});
            QVERIFY2(given >= largest, qPrintable(u"%1.%2: %3 < %4"_s.arg(table, column).arg(given).arg(largest)));
        }
        // Four Sites were numbered in the file, the last two deleted.
        QCOMPARE(Scalar(s, u"SELECT pg_sequence_last_value(pg_get_serial_sequence('web', 'id')::regclass)"_s), 4);
    }
    const Outcome added = run({u"--database"_s, server, u"add-site"_s, u"http://new.example/"_s});
    QVERIFY2(added.status == 0, qPrintable(added.err));
    QCOMPARE(Open(server).store->siteId(u"http://new.example/"_s), std::optional<qint64>(5));
    const Outcome phrase = run({u"--database"_s, server, u"add-phrase"_s, kSite, u"новая фраза"_s});
    QVERIFY2(phrase.status == 0, qPrintable(phrase.err));
    QCOMPARE(phrase.out, u"3\n"_s);

    const QString back = m_dir.filePath(u"numbers-back.web"_s);
    QCOMPARE(run({u"copy-database"_s, server, back}).status, 0);
    QCOMPARE(Open(back).store->siteId(u"http://new.example/"_s), std::optional<qint64>(5));
    QVERIFY(run({u"--database"_s, back, u"delete-site"_s, u"http://new.example/"_s}).status == 0);
    QVERIFY(run({u"--database"_s, back, u"add-site"_s, u"http://newer.example/"_s}).status == 0);
    QCOMPARE(Open(back).store->siteId(u"http://newer.example/"_s), std::optional<qint64>(6));
    QCOMPARE(run({u"--database"_s, back, u"add-phrase"_s, kSite, u"ещё одна"_s}).out, u"4\n"_s);
}

// What copy-database must not copy into, or cannot copy from, it refuses: nothing is
// made, and TO and FROM stay as they were.
void CliCopyTest::refusals_data()
{
    QTest::addColumn<QString>("from"); // "file", "server", "missing" or a URI's form with %1 for the socket
    QTest::addColumn<QString>("to");   // "new", "file", "empty-file", "server", "foreign-server", or a URI's form
    QTest::addColumn<QString>("message");

    QTest::newRow("TO a working file") << u"file"_s << u"file"_s
                                       << u"уже есть: рабочая база копируется только в новый файл"_s;
    QTest::newRow("TO an empty file") << u"file"_s << u"empty-file"_s << u"уже есть"_s;
    QTest::newRow("TO a server database with rows")
        << u"file"_s << u"server"_s << u"не пуста (в таблице web есть строки)"_s;
    QTest::newRow("TO a server database of other tables")
        << u"file"_s << u"foreign-server"_s << u"в базе есть таблицы, но нет таблиц программы"_s;
    QTest::newRow("FROM missing") << u"missing"_s << u"new"_s << u"не найден"_s;
    QTest::newRow("FROM missing, TO a server") << u"missing"_s << u"new-server"_s << u"не найден"_s;
    QTest::newRow("TO with a password") << u"file"_s << u"postgresql://quorin:%2@/tnone?host=%1"_s
                                        << u"в адресе базы указан пароль"_s;
    QTest::newRow("FROM with a password")
        << u"postgresql://quorin:%2@/t1?host=%1"_s << u"new"_s << u"в адресе базы указан пароль"_s;
    QTest::newRow("FROM with a password parameter")
        << u"postgresql://quorin@/t1?host=%1&password=%2"_s << u"new"_s << u"в адресе базы указан пароль"_s;
}

void CliCopyTest::refusals()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, message);
    const QString folder = m_dir.filePath(u"refusals-"_s + QUuid::createUuid().toString(QUuid::Id128));
    QVERIFY(QDir().mkpath(folder));
    const QString socket = TestServer::instance().socketFolder();

    QString fromLocation;
    if (from == u"file"_s) {
        fromLocation = folder + u"/from.web"_s;
        Open db(fromLocation);
        db.store->addSite(kSite);
    } else if (from == u"missing"_s) {
        fromLocation = folder + u"/missing.web"_s;
    } else {
        fromLocation = from.arg(socket, kPassword);
    }
    const QByteArray fromBefore = IsServerDatabase(fromLocation) ? QByteArray() : ReadAll(fromLocation);

    QString toLocation;
    QByteArray toBefore;
    if (to == u"new"_s) {
        toLocation = folder + u"/to.web"_s;
    } else if (to == u"file"_s || to == u"empty-file"_s) {
        toLocation = folder + u"/to.web"_s;
        if (to == u"file"_s) {
            Open db(toLocation);
            db.store->addSite(kOtherSite);
        } else {
            QFile f(toLocation);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        toBefore = ReadAll(toLocation);
    } else if (to == u"server"_s) {
        toLocation = TestServer::instance().newDatabase();
        Open db(toLocation);
        db.store->addSite(kOtherSite);
    } else if (to == u"foreign-server"_s || to == u"new-server"_s) {
        toLocation = TestServer::instance().newDatabase();
        if (to == u"foreign-server"_s)
            QVERIFY(TestServer::instance().admin(toLocation.section(u'?', 0, 0).section(u'/', -1),
                                                 u"CREATE TABLE other (a integer)"_s));
    } else {
        toLocation = to.arg(socket, kPassword);
    }

    const Outcome o = run({u"copy-database"_s, fromLocation, toLocation});
    QCOMPARE(o.status, 1);
    QVERIFY2(o.err.contains(message), qPrintable(o.err));
    QVERIFY2(!o.err.contains(kPassword) && !o.out.contains(kPassword), qPrintable(o.err));
    QVERIFY(o.out.isEmpty());

    // Nothing changed, nothing made.
    if (!IsServerDatabase(fromLocation))
        QCOMPARE(ReadAll(fromLocation), fromBefore);
    QStringList expected;
    if (from == u"file"_s)
        expected << u"from.web"_s;
    if (to == u"file"_s || to == u"empty-file"_s) {
        expected << u"to.web"_s;
        QCOMPARE(ReadAll(toLocation), toBefore);
    }
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    // The test's own look at FROM leaves SQLite's files beside it while nothing is open.
    files.removeIf([](const QString &name) { return name.endsWith(u"-wal"_s) || name.endsWith(u"-shm"_s); });
    expected.sort();
    QCOMPARE(files, expected);
    if (to == u"server"_s) {
        Open db(toLocation);
        QCOMPARE(db.store->siteUrls(), QStringList{kOtherSite});
    } else if (to == u"foreign-server"_s || to == u"new-server"_s) {
        const QString name = toLocation.section(u'?', 0, 0).section(u'/', -1);
        QString error;
        // The program made none of its tables there.
        QVERIFY(!TestServer::instance().admin(name, u"SELECT 1 FROM quorin_schema"_s, &error));
        QVERIFY2(error.contains(u"quorin_schema"_s), qPrintable(error));
    }
}

// A copy that fails half way leaves nothing of itself: a server database as empty as
// it was, no file (nor a temporary one) in a file's place.
void CliCopyTest::failedCopyWritesNothing_data()
{
    QTest::addColumn<bool>("toServer");
    QTest::newRow("file into a server that refuses a late table's rows") << true;
    QTest::newRow("server into a file that refuses a page's row") << false;
}

void CliCopyTest::failedCopyWritesNothing()
{
    QFETCH(bool, toServer);
    const QString folder = m_dir.filePath(u"failed-"_s + QUuid::createUuid().toString(QUuid::Id128));
    QVERIFY(QDir().mkpath(folder));
    QString from, to;
    if (toServer) {
        from = fileWithEveryTable(u"failed.web"_s);
        to = TestServer::instance().newDatabase();
        Open db(to);
        RefuseInserts(*db.store, u"sqi"_s, {}, u"no sqi here"_s);
    } else {
        from = TestServer::instance().newDatabase();
        Open db(from);
        Fill(*db.store);
        // The server takes an address longer than a file's page row does.
        db.store->exec(u"ALTER TABLE pages DROP CONSTRAINT pages_url_check"_s);
        db.store->exec(u"INSERT INTO pages (web, url) VALUES (1, ?)"_s, {At(kSite, QString(300, u'x'))});
        to = folder + u"/to.web"_s;
    }
    const Outcome o = run({u"copy-database"_s, from, to});
    QCOMPARE(o.status, 1);
    QVERIFY2(o.err.contains(u"Рабочая база не скопирована"_s), qPrintable(o.err));
    QVERIFY2(!o.err.contains(u"QSql"_s), qPrintable(o.err));
    QVERIFY2(o.err.contains(toServer ? u"no sqi here"_s : u"CHECK"_s), qPrintable(o.err));
    if (toServer) {
        Open db(to);
        for (const auto &[table, columns] : TemplateTables())
            QVERIFY2(Scalar(*db.store, u"SELECT count(*) FROM %1"_s.arg(table)) == 0, qPrintable(table));
    } else {
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

// Ctrl-C while the rows go over ends the copy as one that failed: nothing written, the
// status of a stopped run.
void CliCopyTest::stopWritesNothing_data()
{
    QTest::addColumn<bool>("toServer");
    QTest::newRow("into a server") << true;
    QTest::newRow("into a file") << false;
}

void CliCopyTest::stopWritesNothing()
{
    QFETCH(bool, toServer);
    // Enough pages that the copy is still under way when the signal comes.
    const QString from = m_dir.filePath(u"large.web"_s);
    if (!QFile::exists(from)) {
        Open db(from);
        const Store &s = *db.store;
        const qint64 site = s.addSite(kSite);
        for (int done = 0; done < 200000;)
            s.transaction([&] {
                for (int i = 0; i < 10000; ++i, ++done)
                    s.insertPage(site, Page(done), done % 7, done % 3);
            });
    }
    const QString folder = m_dir.filePath(u"stopped-"_s + QUuid::createUuid().toString(QUuid::Id128));
    QVERIFY(QDir().mkpath(folder));
    const QString to = toServer ? TestServer::instance().newDatabase() : folder + u"/to.web"_s;

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, m_dir.path());
    env.insert(u"XDG_CONFIG_HOME"_s, m_dir.filePath(u".config"_s));
    p.setProcessEnvironment(env);
    p.setReadChannel(QProcess::StandardError);
    p.start(QStringLiteral(QUORIN_CLI_PATH), {u"copy-database"_s, from, to});
    QVERIFY(p.waitForStarted());
    // The first table's line comes at once; the pages follow it.
    QByteArray err;
    while (!err.contains(u"таблица web"_s.toUtf8()) && p.state() == QProcess::Running && p.waitForReadyRead(30000))
        err += p.readAllStandardError();
    QVERIFY2(err.contains(u"таблица web"_s.toUtf8()), err.constData());
    QCOMPARE(::kill(pid_t(p.processId()), SIGINT), 0);
    QVERIFY(p.waitForFinished(60000));
    err += p.readAllStandardError();
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 130);
    QVERIFY2(QString::fromUtf8(err).contains(u"Остановка копирования: ничего не будет записано"_s), err.constData());
    QVERIFY2(!QString::fromUtf8(err).contains(u"сбора данных"_s), err.constData());
    QVERIFY2(QString::fromUtf8(err).contains(u"Копирование остановлено: в рабочую базу "_s), err.constData());
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
    if (toServer) {
        Open db(to);
        for (const auto &[table, columns] : TemplateTables())
            QVERIFY2(Scalar(*db.store, u"SELECT count(*) FROM %1"_s.arg(table)) == 0, qPrintable(table));
    } else {
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

// A file of an earlier version is copied as it reads once upgraded: opened where it
// can be written, it is upgraded first, as every open does; on a medium mounted
// read-only, what later versions added is empty and the file stays as it is.
void CliCopyTest::olderFileIsCopiedAsUpgraded_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("version 1") << 1 << false;
    QTest::newRow("version 4, a crawl under way") << 4 << false;
    QTest::newRow("version 1 on a read-only medium") << 1 << true;
    QTest::newRow("version 4 on a read-only medium") << 4 << true;
}

void CliCopyTest::olderFileIsCopiedAsUpgraded()
{
    QFETCH(int, version);
    QFETCH(bool, readOnly);
    const QString folder = m_dir.filePath(u"older-"_s + QUuid::createUuid().toString(QUuid::Id128));
    const QString medium = folder + u"/medium"_s;
    QVERIFY(QDir().mkpath(medium));
    if (readOnly) {
        if (::geteuid() != 0)
            QSKIP("mounting a file system needs root");
        if (::mount("none", QFile::encodeName(medium).constData(), "tmpfs", 0, "size=4m") != 0)
            QSKIP("no tmpfs can be mounted here");
    }
    const QString old = medium + u"/old.web"_s;
    const QStringList all = SchemaStatements();
    QStringList statements = all.mid(0, all.size() - UpgradeStatements(version).size());
    statements << u"PRAGMA user_version = %1"_s.arg(version)
               << u"INSERT INTO web (url) VALUES ('%1'), ('%2'), ('http://gone.example/')"_s.arg(kSite, kOtherSite)
               << u"DELETE FROM web WHERE id = 3"_s
               << u"INSERT INTO pages (web, dates, url, link0, link1) VALUES (1, '2020-01-15', '%1', 2, 0), "
                  "(1, '2020-01-15', '%1a.html', 1, 1), (2, '2020-01-16', '%2', 0, 0)"_s.arg(kSite, kOtherSite);
    if (version >= 4)
        statements << u"INSERT INTO answers (web, dates, url, status, foundon, lastmod) VALUES (1, '2020-01-15', '%1', "
                      "200, '', '2020-01-10T08:00:00Z')"_s.arg(kSite)
                   << u"INSERT INTO crawl_runs (web, dates, rules) VALUES (2, '2020-01-16', 'standard')"_s
                   << u"INSERT INTO crawl_queue (web, seq, url) VALUES (2, 0, '%1')"_s.arg(kOtherSite)
                   << u"INSERT INTO crawl_redirects (web, owner, url) VALUES (2, 0, '%1a'), (2, 0, '%1b')"_s.arg(
                          kOtherSite)
                   << u"DELETE FROM crawl_redirects WHERE url = '%1a'"_s.arg(kOtherSite);
    bool made = ExecOnFile(old, statements);
    // The same file upgraded where it can be written: what the copy must hold.
    const QString upgraded = folder + u"/upgraded.web"_s;
    made = made && QFile::copy(old, upgraded);
    const QByteArray before = ReadAll(old);
    const bool mountedReadOnly = readOnly
                                 && ::mount(nullptr, QFile::encodeName(medium).constData(), nullptr,
                                            MS_REMOUNT | MS_RDONLY, nullptr)
                                        == 0;
    const QString server = TestServer::instance().newDatabase();
    const Outcome o = run({u"copy-database"_s, old, server});
    const QByteArray after = ReadAll(old);
    const QStringList left = QDir(medium).entryList(QDir::Files | QDir::Hidden | QDir::System);
    if (readOnly)
        ::umount2(QFile::encodeName(medium).constData(), MNT_DETACH);
    QVERIFY(made);
    QCOMPARE(mountedReadOnly, readOnly);
    QVERIFY2(o.status == 0, qPrintable(o.err));

    const QMap<QString, QStringList> expected = Dump(upgraded);
    QCOMPARE(expected.value(u"pages"_s).size(), 3);
    QCOMPARE(expected.value(u"crawl_redirects"_s).size(), version >= 4 ? 1 : 0);
    const QMap<QString, QStringList> copied = Dump(server);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(copied.value(it.key()) == it.value(), qPrintable(it.key()));
    // The deleted Site's number is not given again.
    QCOMPARE(
        Scalar(*Open(server).store, u"SELECT pg_sequence_last_value(pg_get_serial_sequence('web', 'id')::regclass)"_s),
        3);
    if (readOnly) {
        QCOMPARE(after, before);
        QCOMPARE(left, QStringList{u"old.web"_s});
    } else {
        QVERIFY(after != before);
        QCOMPARE(Scalar(*Open(old).store, u"PRAGMA user_version"_s), kSchemaVersion);
    }
}

QTEST_GUILESS_MAIN(CliCopyTest)
#include "tst_clicopy.moc"
