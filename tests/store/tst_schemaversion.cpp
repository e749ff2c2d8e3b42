// Working files of the first version are upgraded in place with every row kept; a
// file of a newer version is refused and left as it is.

#include "store/answers.h"
#include "store/console.h"
#include "store/crawljournal.h"
#include "store/database.h"
#include "store/store.h"
#include "store/views.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <csignal>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorin;

namespace {

// Runs statements on a file through a connection of its own.
void Exec(const QString &path, const QStringList &statements)
{
    const QString name = u"raw"_qs;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_qs, name);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        for (const QString &sql : statements)
            QVERIFY2(q.exec(sql), qPrintable(sql + u": "_qs + q.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QString Query(const QString &path, const QString &sql)
{
    const QString name = u"raw-read"_qs;
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_qs, name);
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        q.exec(sql);
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i)
                cells << q.value(i).toString();
            rows << cells.join(u'|');
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows.join(u'\n');
}

// The first version's tables: today's template without its upgrade steps.
QStringList FirstVersionStatements()
{
    const QStringList all = SchemaStatements();
    return all.mid(0, all.size() - UpgradeStatements(1).size());
}

// The tables of version `version`: today's template without the later steps.
QStringList VersionStatements(int version)
{
    const QStringList all = SchemaStatements();
    return all.mid(0, all.size() - UpgradeStatements(version).size());
}

QByteArray Digest(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

const QString kEveryRow = u"SELECT 'web', id, url, '', '', '', '' FROM web UNION ALL "
                          "SELECT 'pages', id, web, dates, url, link0, link1 FROM pages UNION ALL "
                          "SELECT 'links', id, web, link, tic, pr, dates FROM links UNION ALL "
                          "SELECT 'webmaster', id, web, link, tic, pr, dates FROM webmaster UNION ALL "
                          "SELECT 'nkey', id, web, name, '', '', '' FROM nkey UNION ALL "
                          "SELECT 'keys', id, nk, pos, dates, times, posG FROM keys ORDER BY 1, 2"_qs;

// Another program changes the file in a transaction of the rollback journal, with so
// small a cache that changed pages reach the file before the commit, and is killed
// before it commits: the file is left with a hot journal that holds the pages as they
// were.
bool KillInTheMiddleOfAChange(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK
            || sqlite3_exec(db,
                            "PRAGMA cache_size=1; BEGIN; "
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                            "INSERT INTO web (url) SELECT 'http://added-' || i || '.ru/' FROM n; "
                            "UPDATE pages SET url = 'http://changed.ru/'",
                            nullptr, nullptr, nullptr) != SQLITE_OK)
            ::_exit(1);
        ::kill(::getpid(), SIGKILL);
        ::_exit(2);
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

} // namespace

class TestSchemaVersion : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void firstVersionIsTheTemplateWithoutItsSteps()
    {
        const QStringList first = FirstVersionStatements();
        QVERIFY(!UpgradeStatements(1).isEmpty());
        QCOMPARE(first.last(), u"PRAGMA user_version = 1;"_qs);
        QCOMPARE(UpgradeStatements(0), UpgradeStatements(1));
        QVERIFY(UpgradeStatements(kSchemaVersion).isEmpty());
    }

    void upgradesAnOldFileKeepingEveryRow_data()
    {
        QTest::addColumn<int>("version");
        QTest::newRow("version 1") << 1;
        QTest::newRow("no version written") << 0;
        QTest::newRow("version 4") << 4;
        QTest::newRow("version 5") << 5;
        QTest::newRow("version 6") << 6;
    }
    void upgradesAnOldFileKeepingEveryRow()
    {
        QFETCH(int, version);
        const QString path = m_dir.filePath(u"old-%1.web"_qs.arg(version));
        QStringList statements = VersionStatements(version);
        statements << u"PRAGMA user_version = %1"_qs.arg(version)
                   << u"INSERT INTO web (url) VALUES ('http://a.ru/'), ('http://b.ru/')"_qs
                   << u"INSERT INTO pages (web, dates, url, link0, link1) VALUES (1, '2020-01-02', 'http://a.ru/', 3, 4),"
                      " (2, '2021-05-06', 'http://b.ru/x', 0, 1)"_qs
                   << u"INSERT INTO links (web, link, tic, dates) VALUES (1, 'c.ru', 10, '2020-01-02')"_qs
                   << u"INSERT INTO webmaster (web, link, dates) VALUES (2, 'd.ru', '2020-01-03')"_qs
                   << u"INSERT INTO nkey (web, name) VALUES (1, 'фраза')"_qs
                   << u"INSERT INTO keys (nk, pos, dates, times) VALUES (1, 7, '2020-01-02', '10:00:00')"_qs;
        if (version >= 5)
            statements
                << u"INSERT INTO facts (web, dates, url, title) VALUES (1, '2020-01-02', 'http://a.ru/', 'А')"_qs;
        if (version >= 6)
            statements << u"INSERT INTO console_queries (web, console, day, query, shows, clicks, position) "
                          "VALUES (1, 'yandex', '2020-01-01', 'фраза', 10, 2, 3.5)"_qs;
        Exec(path, statements);
        const QString before = Query(path, kEveryRow);
        QVERIFY(before.count(u'\n') == 7);
        const QString factsBefore = Query(path, u"SELECT web, dates, url, title FROM facts"_qs);
        const QString consoleBefore = version >= 6 ? Query(path, u"SELECT * FROM console_queries"_qs) : QString();
        QCOMPARE(consoleBefore.isEmpty(), version < 6);

        QVERIFY(OpenDatabase(path, u"upgrade"_qs).ok);
        {
            const Store store(QSqlDatabase::database(u"upgrade"_qs));
            AnswerRecord notFound;
            notFound.url = u"http://a.ru/"_qs;
            notFound.status = 404;
            AnswerWriter(store, 1).insert(notFound);
            QCOMPARE(LoadAnswers(store, 1, QString(), true).size(), 1);
        }
        CloseDatabase(u"upgrade"_qs);
        QCOMPARE(Query(path, u"PRAGMA user_version"_qs), QString::number(kSchemaVersion));
        QCOMPARE(Query(path, kEveryRow), before);
        QCOMPARE(Query(path, u"SELECT web, dates, url, title FROM facts"_qs), factsBefore);
        QCOMPARE(Query(path, u"SELECT * FROM console_queries"_qs), consoleBefore);
        // A check stored before the search APIs came from the portal's result pages.
        QCOMPARE(Query(path, u"SELECT id, source FROM keys"_qs), u"1|portal"_qs);
        // The new table is the template's: a new file and an upgraded one hold the same schema.
        const QString fresh = m_dir.filePath(u"fresh-%1.web"_qs.arg(version));
        QVERIFY(EnsureDatabaseFile(fresh).ok);
        QVERIFY(OpenDatabase(fresh, u"fresh"_qs).ok); // the tables an open adds, as for the upgraded file
        CloseDatabase(u"fresh"_qs);
        const QString schema = u"SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name"_qs;
        QCOMPARE(Query(path, schema), Query(fresh, schema));

        // Opening it again changes nothing.
        QVERIFY(OpenDatabase(path, u"again"_qs).ok);
        CloseDatabase(u"again"_qs);
        QCOMPARE(Query(path, kEveryRow), before);
        QCOMPARE(Query(path, u"SELECT count(*) FROM answers"_qs), u"1"_qs);
    }

    // A program killed in the middle of a change to a file in the rollback journal
    // (a file of the first version, before it is switched to the write-ahead log)
    // leaves a hot journal: the open rolls the change back as SQLite does, then
    // checks the file as it is now.
    void rollsBackAChangeThatAKilledProgramLeft_data()
    {
        QTest::addColumn<bool>("damaged");
        QTest::newRow("sound file") << false;
        QTest::newRow("a page the change did not touch is damaged") << true;
    }
    void rollsBackAChangeThatAKilledProgramLeft()
    {
        QFETCH(bool, damaged);
        const QString path = m_dir.filePath(damaged ? u"killed-damaged.web"_qs : u"killed.web"_qs);
        QStringList statements = FirstVersionStatements();
        statements << u"INSERT INTO web (url) VALUES ('http://a.ru/')"_qs
                   << u"INSERT INTO pages (web, dates, url, link0, link1) VALUES (1, '2020-01-02', 'http://a.ru/', 3, 4)"_qs
                   << u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                      "INSERT INTO links (web, link, tic, dates) SELECT 1, printf('link-%03d-', i) || hex(zeroblob(60)), i, "
                      "'2020-01-02' FROM n"_qs;
        Exec(path, statements);
        QCOMPARE(Query(path, u"PRAGMA journal_mode"_qs), u"delete"_qs);
        const QString before = Query(path, kEveryRow);
        if (damaged) {
            // The file ends with the links table's pages, which the change never reads.
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.size() > 10 * 4096);
            QVERIFY(f.seek(f.size() - 3 * 4096));
            f.write(QByteArray(4096, '\x5a'));
        }
        const QByteArray committed = Digest(path);

        QVERIFY(KillInTheMiddleOfAChange(path));
        QVERIFY(QFile(path + u"-journal"_qs).size() > 0);
        QVERIFY2(Digest(path) != committed, "the change reached the file before the kill");

        const DbResult opened = OpenDatabase(path, u"killed"_qs);
        CloseDatabase(u"killed"_qs);
        if (damaged) {
            QVERIFY(!opened.ok);
            QVERIFY2(opened.error.contains(u"повреждён"_qs) && opened.error.contains(path), qPrintable(opened.error));
            QVERIFY(!QFile::exists(path + u"-journal"_qs));
            QCOMPARE(Digest(path), committed);
            return;
        }
        QVERIFY2(opened.ok, qPrintable(opened.error));
        QVERIFY(!QFile::exists(path + u"-journal"_qs));
        QCOMPARE(Query(path, kEveryRow), before);
        QCOMPARE(Query(path, u"PRAGMA user_version"_qs), QString::number(kSchemaVersion));
    }

    // A file of an older version on a medium mounted read-only cannot be upgraded:
    // what later versions added reads as empty, and a change is refused.
    void readOnlyOldFileReadsWhatLaterVersionsAddedAsEmpty_data()
    {
        QTest::addColumn<int>("version");
        QTest::newRow("version 1") << 1;
        QTest::newRow("version 2") << 2;
        QTest::newRow("version 3") << 3;
        QTest::newRow("version 4") << 4;
        QTest::newRow("version 5") << 5;
        QTest::newRow("version 6") << 6;
    }
    void readOnlyOldFileReadsWhatLaterVersionsAddedAsEmpty()
    {
        QFETCH(int, version);
        if (::geteuid() != 0)
            QSKIP("mounting a file system needs root");
        const QString medium = m_dir.filePath(u"medium-%1"_qs.arg(version));
        QVERIFY(QDir().mkpath(medium));
        const QByteArray mountPoint = QFile::encodeName(medium);
        if (::mount("none", mountPoint.constData(), "tmpfs", 0, "size=4m") != 0)
            QSKIP("no tmpfs can be mounted here");
        const QString connection = u"read-only-%1"_qs.arg(version);
        const auto unmount = qScopeGuard([&] {
            CloseDatabase(connection);
            ::umount2(mountPoint.constData(), MNT_DETACH);
        });
        const QString path = medium + u"/old.web"_qs;
        QStringList statements = VersionStatements(version);
        statements << u"INSERT INTO web (url) VALUES ('http://a.ru/')"_qs;
        if (version >= 2)
            statements << u"INSERT INTO answers (web, dates, url, status) VALUES (1, '2020-01-15', 'http://a.ru/', 200), "
                          "(1, '2020-01-15', 'http://a.ru/gone', 404)"_qs;
        if (version >= 3)
            statements << u"UPDATE answers SET lastmod = '2020-01-10T08:00:00Z' WHERE status = 200"_qs;
        Exec(path, statements);
        QVERIFY(::mount(nullptr, mountPoint.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0);

        const DbResult opened = OpenDatabase(path, connection);
        QVERIFY2(opened.ok, qPrintable(opened.error));
        const Store store(QSqlDatabase::database(connection));
        try {
            const QList<AnswerRecord> answers = LoadAnswers(store, 1, QString(), true);
            QCOMPARE(answers.size(), version >= 2 ? 2 : 0);
            if (version >= 2) {
                QCOMPARE(answers[1].status, 404);
                QCOMPARE(answers[0].lastModified, version >= 3 ? u"2020-01-10T08:00:00Z"_qs : QString());
            }
            QCOMPARE(AnswerDates(store, 1), version >= 2 ? QStringList{u"15.01.2020"_qs} : QStringList{});
            QCOMPARE(LastModifiedDays(store, 1, u"15.01.2020"_qs).size(), version >= 3 ? 1 : 0);
            QVERIFY(!FindUnfinishedCrawl(store, 1));
            int queued = 0;
            ReadJournalQueue(store, 1, [&](qint64, JournalEntry &&) { ++queued; });
            QCOMPARE(queued, 0);
            QCOMPARE(ReadJournalRedirects(store, 1, 10), QStringList{});
            QVERIFY(ConsoleQueryDays(store, 1, u"yandex"_qs).isEmpty());
            QVERIFY(ConsoleQueryTotals(store, 1, u"yandex"_qs, {}, {}).isEmpty());
            QCOMPARE(BacklinkPageDates(store, 1), QStringList{});
            QVERIFY(LoadSqi(store, 1).isEmpty());
            QCOMPARE(store.competitors(1), QStringList{});
            QCOMPARE(LatestCheckDate(store, u"serpapi"_qs), QString());
        } catch (const StoreError &e) {
            QFAIL(qPrintable(e.message()));
        }
        QVERIFY_THROWS_EXCEPTION(StoreError, DeleteTodayAnswers(store, 1));
        QVERIFY_THROWS_EXCEPTION(StoreError, DropCrawlJournal(store, 1));
        QVERIFY_THROWS_EXCEPTION(StoreError, StoreSqiPoints(store, 1, {SqiPoint{u"2026-12-01"_qs, 1}}));
    }

    void refusesAFileOfANewerVersion()
    {
        const QString path = m_dir.filePath(u"newer.web"_qs);
        QVERIFY(EnsureDatabaseFile(path).ok);
        Exec(path, {u"PRAGMA journal_mode=DELETE"_qs, u"PRAGMA user_version = %1"_qs.arg(kSchemaVersion + 1),
                    u"INSERT INTO web (url) VALUES ('http://a.ru/')"_qs});
        const QByteArray digest = Digest(path);
        const DbResult opened = OpenDatabase(path, u"newer"_qs);
        QVERIFY(!opened.ok);
        QVERIFY2(opened.error.contains(u"более новой версией программы"_qs), qPrintable(opened.error));
        QVERIFY(opened.error.contains(u"newer.web"_qs));
        QVERIFY(!QSqlDatabase::contains(u"newer"_qs));
        QCOMPARE(Digest(path), digest);
        QVERIFY(!QFile::exists(path + u"-wal"_qs));
    }

    void failedUpgradeLeavesTheFileAsItWas()
    {
        // A file whose own table is in the way of the new one: the step fails, nothing stays half done.
        const QString path = m_dir.filePath(u"blocked.web"_qs);
        QStringList statements = FirstVersionStatements();
        statements << u"INSERT INTO web (url) VALUES ('http://a.ru/')"_qs
                   << u"CREATE VIEW answers_web_dates AS SELECT 1"_qs;
        Exec(path, statements);
        const DbResult opened = OpenDatabase(path, u"blocked"_qs);
        QVERIFY(!opened.ok);
        QVERIFY2(opened.error.contains(u"blocked.web"_qs), qPrintable(opened.error));
        QCOMPARE(Query(path, u"PRAGMA user_version"_qs), u"1"_qs);
        QCOMPARE(Query(path, u"SELECT count(*) FROM sqlite_master WHERE name = 'answers'"_qs), u"0"_qs);
        QCOMPARE(Query(path, u"SELECT url FROM web"_qs), u"http://a.ru/"_qs);
    }
};

QTEST_GUILESS_MAIN(TestSchemaVersion)
#include "tst_schemaversion.moc"
