// A working database on a PostgreSQL server: made, upgraded and refused as a file is,
// dated by the program's own clock, and claimed through the server's session locks.

#include "store/boundstatement.h"
#include "store/claims.h"
#include "store/database.h"
#include "store/serverdatabase.h"
#include "store/store.h"
#include "support/testserver.h"

#include <QCoreApplication>
#include <QDate>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

using namespace quorin;
using namespace quorin::test;

namespace {

// The program's clock runs in a zone a day away from the server's, so that a date
// taken from the server's clock would show.
constexpr char kProgramZone[] = "Pacific/Pago_Pago";  // UTC-11
// At 25 hours from the program's zone, more than a whole day, the two local dates differ at every
// moment and not just near midnight.
constexpr char kServerZone[] = "Pacific/Kiritimati";  // UTC+14

// The first column of the first row as a number. No row gives -1, which a count cannot be, so a
// missing row is not mistaken for a zero.
qint64 scalar(const Store &store, const QString &sql)
{
    QSqlQuery q = store.exec(sql);
    return NextRow(q) ? q.value(0).toLongLong() : -1;
}

// A server database of the program's tables of `version`, holding one Site and one page.
QString databaseOfVersion(int version)
{
    TestServer &server = TestServer::instance();
    const QString uri = server.newDatabase();
    const QString name = uri.section(u'/', 3).section(u'?', 0, 0);
    const QStringList all = SchemaStatements();
    // An older schema is the full list without the statements that upgrade it: of N statements
    // with U upgrades, the first N - U. This holds as long as the upgrades of a version are the
    // tail of SchemaStatements(), in the same order.
    const QStringList template_ = all.mid(0, all.size() - UpgradeStatements(version).size());
    // The prelude goes before the tables, and the rows below go last. The page refers to Site 1,
    // the id the tests also count on.
    QStringList statements = ServerPreludeStatements() + ServerStatements(template_);
    statements << u"INSERT INTO web (url) VALUES ('http://old.example/')"_qs
               << u"INSERT INTO pages (web, url, link0, link1) VALUES (1, 'http://old.example/', 3, 4)"_qs;
    QString error;
    // The caller gets a plain address and has no result to check, so a failed statement ends the
    // whole test program here.
    for (const QString &sql : statements)
        if (!server.admin(name, sql, &error))
            qFatal("%s: %s", qPrintable(sql), qPrintable(error));
    return uri;
}

// Holds a crawl claim of Site 1 on `uri` until killed (the process that dies).
int holdClaim(const QString &uri)
{
    // The parent waits for "held" on the output, so an early exit with 2 fails its check of that
    // text.
    if (!OpenDatabase(uri, u"holder"_qs).ok)
        return 2;
    const Store store(QSqlDatabase::database(u"holder"_qs));
    // The loop below does not return, so this claim's destructor does not run: the end of the
    // process alone lets the claim go.
    const RunClaim claim(store, RunKind::Crawl, 1, u"http://old.example/"_qs);
    // Printed after the claim's constructor has returned, so a parent that reads the word knows
    // that the claim is held.
    std::puts("held");
    // Output to a pipe is buffered in full. Without the flush the word would stay in this process
    // and the parent would wait in vain.
    std::fflush(stdout);
    // pause() returns when a signal has been handled, hence the loop.
    for (;;)
        ::pause();
}

} // namespace

// Each test that needs a working database makes one of its own on the shared server and opens it
// under connection names of its own. Stores and queries live in inner blocks or in a helper
// function, so that they are gone before their connection is closed.
class TestServerDatabase : public QObject
{
    Q_OBJECT

private slots:
    void newDatabaseGetsTheTablesAndLocalDates_data()
    {
        // The sign of a rule is the reverse of a UTC offset: "<X>11" is eleven hours west of
        // Greenwich, the same UTC-11 as the named zone. Both rows therefore expect the same date.
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("a named zone") << QByteArray(kProgramZone);
        // A zone the server knows no name of: given by its offset.
        QTest::newRow("a zone by its rule") << QByteArray("<X>11");
    }

    void newDatabaseGetsTheTablesAndLocalDates()
    {
        QFETCH(QByteArray, zone);
        ::setenv("TZ", zone.constData(), 1);
        ::tzset();
        // A failed check returns from the function at once; the guard still gives the later tests
        // the usual zone back.
        const auto restore = qScopeGuard([] {
            ::setenv("TZ", kProgramZone, 1);
            ::tzset();
        });
        const QString uri = TestServer::instance().newDatabase();
        const QString name = uri.section(u'/', 3).section(u'?', 0, 0);
        // The setting applies to sessions that start after it, so it has to be made before the
        // first connection of the program.
        QVERIFY(TestServer::instance().admin(u"postgres"_qs, u"ALTER DATABASE %1 SET timezone = '%2'"_qs.arg(name, QLatin1String(kServerZone))));
        QVERIFY(EnsureDatabaseFile(uri).ok);
        const DbResult opened = OpenDatabase(uri, u"new"_qs);
        QVERIFY2(opened.ok, qPrintable(opened.error));
        {
            const Store store(QSqlDatabase::database(u"new"_qs));
            QVERIFY(store.isServer());
            QCOMPARE(scalar(store, u"SELECT version FROM quorin_schema"_qs), qint64(kSchemaVersion));
            const qint64 site = store.addSite(u"http://example.com/"_qs);
            store.insertPage(site, u"http://example.com/"_qs, 1, 2);
            // The expected date comes from this process's clock. At UTC+14 the server's own date
            // is a later one, so a date column filled from the server's clock would fail both
            // comparisons.
            const QString today = QDate::currentDate().toString(u"dd.MM.yyyy"_qs);
            QCOMPARE(store.today(), today);
            // insertPage was given no date, so this reads back the one that was filled in for it.
            QCOMPARE(store.collectionDates(Collection::Pages, site), QStringList{today});
            // A second open finds the work done.
            QVERIFY(OpenDatabase(uri, u"again"_qs).ok);
            CloseDatabase(u"again"_qs);
        }
        CloseDatabase(u"new"_qs);
    }

    void olderTablesAreUpgradedWithTheirRows_data()
    {
        // One row for each version before the current one, so a raised kSchemaVersion brings in
        // its own upgrade test.
        QTest::addColumn<int>("version");
        for (int v = 1; v < kSchemaVersion; ++v)
            QTest::addRow("version %d", v) << v;
    }

    void olderTablesAreUpgradedWithTheirRows()
    {
        QFETCH(int, version);
        const QString uri = databaseOfVersion(version);
        // Opening does the upgrade itself; no separate call is made for it.
        const DbResult opened = OpenDatabase(uri, u"old"_qs);
        QVERIFY2(opened.ok, qPrintable(opened.error));
        {
            const Store store(QSqlDatabase::database(u"old"_qs));
            QCOMPARE(scalar(store, u"SELECT version FROM quorin_schema"_qs), qint64(kSchemaVersion));
            QCOMPARE(store.siteUrls(), QStringList{u"http://old.example/"_qs});
            // Both link counts in one number: 3 * 10 + 4 = 34. Swapped columns would give 43 and a
            // lost row -1.
            QCOMPARE(scalar(store, u"SELECT link0 * 10 + link1 FROM pages"_qs), qint64(34));
            // The tables of the later versions are there and take rows.
            store.exec(u"INSERT INTO competitors (web, host) VALUES (1, 'rival.example')"_qs);
            QCOMPARE(store.competitors(1), QStringList{u"rival.example"_qs});
            // New ids follow the rows that were there.
            QCOMPARE(store.addSite(u"http://new.example/"_qs), qint64(2));
        }
        CloseDatabase(u"old"_qs);
    }

    void refusedDatabasesAreLeftUntouched_data()
    {
        // "setup" spoils a good database, "reason" is a part of the expected message, and "check"
        // is a query that must still give "unchanged" after the refusal.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("check");
        QTest::addColumn<qint64>("unchanged");
        QTest::newRow("newer version") << u"UPDATE quorin_schema SET version = 99"_qs << u"более новой версией"_qs
                                       << u"SELECT version FROM quorin_schema"_qs << qint64(99);
        // The other tables stay, so the database is neither empty nor marked as the program's. A
        // count of 0 afterwards shows that opening did not put the missing table back.
        QTest::newRow("another program's tables") << u"DROP TABLE quorin_schema CASCADE"_qs << u"нет таблиц программы"_qs
                                                  << u"SELECT count(*) FROM pg_tables WHERE tablename = 'quorin_schema'"_qs
                                                  << qint64(0);
    }

    void refusedDatabasesAreLeftUntouched()
    {
        QFETCH(QString, setup);
        QFETCH(QString, reason);
        QFETCH(QString, check);
        QFETCH(qint64, unchanged);
        const QString uri = databaseOfVersion(kSchemaVersion);
        const QString name = uri.section(u'/', 3).section(u'?', 0, 0);
        QVERIFY(TestServer::instance().admin(name, setup));
        const DbResult opened = OpenDatabase(uri, u"refused"_qs);
        QVERIFY(!opened.ok);
        QVERIFY2(opened.error.contains(reason), qPrintable(opened.error));
        QVERIFY2(opened.error.contains(uri), qPrintable(opened.error));
        // A refused open must not leave its connection name registered.
        QVERIFY(!QSqlDatabase::contains(u"refused"_qs));
        // Looked at through a connection of the test's own: nothing was changed.
        QSqlDatabase look = QSqlDatabase::addDatabase(u"QPSQL"_qs, u"raw"_qs);
        look.setConnectOptions(u"host=%1;user=quorin;dbname=%2"_qs.arg(TestServer::instance().socketFolder(), name));
        QVERIFY(look.open());
        {
            // The query has to be gone before its connection is closed and removed.
            QSqlQuery q(look);
            QVERIFY(q.exec(check) && q.next());
            QCOMPARE(q.value(0).toLongLong(), unchanged);
            QVERIFY(q.exec(u"SELECT count(*) FROM web"_qs) && q.next());
            QCOMPARE(q.value(0).toLongLong(), qint64(1));
        }
        look.close();
        // Drops the last handle on the connection. Qt warns that a connection is still in use when
        // removeDatabase() is called while a handle exists.
        look = QSqlDatabase();
        QSqlDatabase::removeDatabase(u"raw"_qs);
    }

    void addressesThatCannotBeUsed_data()
    {
        // "secret" is a text that must not appear in the message, even though the message is about
        // the address that holds it.
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("secret");
        QTest::newRow("password in the address") << u"postgresql://quorin:s3cr3t@/db?host=/nonexistent"_qs
                                                 << u"указан пароль"_qs << u"s3cr3t"_qs;
        QTest::newRow("password as a parameter") << u"postgresql:///db?host=/nonexistent&password=s3cr3t"_qs
                                                 << u"указан пароль"_qs << u"s3cr3t"_qs;
        QTest::newRow("unreadable address") << u"postgresql://[::1/db"_qs << u"не читается"_qs << QString();
        QTest::newRow("no server there") << u"postgresql://quorin@/db?host=/nonexistent"_qs << u"/nonexistent"_qs << QString();
    }

    void addressesThatCannotBeUsed()
    {
        QFETCH(QString, uri);
        QFETCH(QString, reason);
        QFETCH(QString, secret);
        const DbResult opened = OpenDatabase(uri, u"bad"_qs);
        QVERIFY(!opened.ok);
        QVERIFY2(opened.error.contains(reason), qPrintable(opened.error));
        // Every string contains the empty one, so the check is made just for the rows that name a
        // secret.
        if (!secret.isEmpty())
            QVERIFY2(!opened.error.contains(secret), qPrintable(opened.error));
        QVERIFY(!QSqlDatabase::contains(u"bad"_qs));
    }

    // The writes of a transaction go to the server without waiting for each answer: a
    // read between them sees them, a refused one fails its whole transaction (at once
    // or by its end), and the connection then works as before.
    void writesOfATransactionAreSentAhead_data()
    {
        // The index of the row that gets a value too large for its column. The rows around it are
        // good, so a refusal can come from that one alone.
        QTest::addColumn<int>("refusedAt"); // -1: none
        QTest::addColumn<int>("rows");
        // Three full batches and a rest of 7, so that the end of the transaction also has writes
        // left to send.
        QTest::newRow("all taken") << -1 << 3 * ServerPipeline::kWritesAtOnce + 7;
        QTest::newRow("refused in the first batch") << 5 << 40;
        QTest::newRow("refused after some were answered") << ServerPipeline::kWritesAtOnce + 3 << 2 * ServerPipeline::kWritesAtOnce;
        // Index 99 of 100 rows: no later write or read can bring the refusal to light, so the end
        // of the transaction has to.
        QTest::newRow("refused last") << 99 << 100;
    }

    void writesOfATransactionAreSentAhead()
    {
        QFETCH(int, refusedAt);
        QFETCH(int, rows);
        const QString uri = databaseOfVersion(kSchemaVersion);
        QVERIFY(OpenDatabase(uri, u"ahead"_qs).ok);
        {
            const Store store(QSqlDatabase::database(u"ahead"_qs));
            BoundStatement insert(store, u"INSERT INTO pages (web, url, link0, link1) VALUES (1, ?, ?, 0)"_qs);
            bool refused = false;
            int seenMidway = -1;
            try {
                store.transaction([&] {
                    for (int i = 0; i < rows; ++i) {
                        const QString url = u"http://old.example/%1"_qs.arg(i);
                        insert.bindText(0, url);
                        // A link count beyond the column's range is refused.
                        insert.bind(1, i == refusedAt ? qint64(1) << 40 : qint64(i));
                        insert.run();
                        // The read comes after the insert of the same turn, so that row must be
                        // counted too.
                        if (i == rows / 2)
                            seenMidway = int(scalar(store, u"SELECT count(*) FROM pages"_qs));
                    }
                });
            } catch (const StoreError &e) {
                refused = true;
                QVERIFY2(e.isRefusedRow(), qPrintable(e.message()));
            }
            QCOMPARE(refused, refusedAt >= 0);
            // One page was there before and the turns 0 to rows / 2 each added one: for 100 rows 1
            // + 50 + 1 = 52. With the refused row at or before the middle the read has no count to
            // give, so nothing is compared.
            if (refusedAt < 0 || refusedAt > rows / 2)
                QCOMPARE(seenMidway, 1 + rows / 2 + 1);
            // After a refusal the good rows of the transaction are gone as well, and the page from
            // databaseOfVersion() is left alone.
            QCOMPARE(scalar(store, u"SELECT count(*) FROM pages"_qs), qint64(refused ? 1 : 1 + rows));
            // The same statement afterwards, in a transaction and outside one.
            store.transaction([&] {
                insert.bindText(0, u"http://old.example/after"_qs);
                insert.bind(1, qint64(7));
                insert.run();
            });
            insert.bindText(0, u"http://old.example/alone"_qs);
            insert.bind(1, qint64(8));
            insert.run();
            // The pattern matches "/after" and "/alone" but none of the numbered addresses: 7 + 8
            // = 15.
            QCOMPARE(scalar(store, u"SELECT sum(link0) FROM pages WHERE url LIKE '%/a%'"_qs), qint64(15));
        }
        CloseDatabase(u"ahead"_qs);
    }

    // Two connections (two people, two machines) never run the same collection of a
    // Site at once; a holder that goes frees the claim at once, even when killed.
    void claimsAreTheServersLocks()
    {
        const QString uri = databaseOfVersion(kSchemaVersion);
        QVERIFY(OpenDatabase(uri, u"first"_qs).ok);
        QVERIFY(OpenDatabase(uri, u"second"_qs).ok);
        // The checks are in a function of their own so that its Stores and claims are destroyed
        // before the connections are closed, also when a check fails and returns early.
        claimsOn(uri);
        CloseDatabase(u"first"_qs);
        CloseDatabase(u"second"_qs);
    }

private:
    void claimsOn(const QString &uri)
    {
        const Store first(QSqlDatabase::database(u"first"_qs));
        const Store second(QSqlDatabase::database(u"second"_qs));
        const QString site = u"http://old.example/"_qs;
        {
            // Both connections belong to this one process, so it is the session, not the process,
            // that tells the holders apart.
            const RunClaim claim(first, RunKind::Crawl, 1, site);
            QVERIFY_THROWS_EXCEPTION(RunRefused, RunClaim(second, RunKind::Crawl, 1, site));
            // The macro above does not hand out the exception, so the claim is tried again to read
            // its message.
            try {
                RunClaim again(second, RunKind::Crawl, 1, site);
            } catch (const RunRefused &e) {
                // The holder may be on another machine, where a process number alone would say
                // nothing; the message has to give both.
                QVERIFY2(e.message().contains(QString::number(QCoreApplication::applicationPid())), qPrintable(e.message()));
                QVERIFY2(e.message().contains(QSysInfo::machineHostName()), qPrintable(e.message()));
            }
            QVERIFY(RunningCollectionOf(second, 1, site).startsWith(u"Сканирование сайта"_qs));
            // Another kind of collection of the same Site is not held back.
            const RunClaim positions(second, RunKind::Positions, 1, site);
        }
        // The block has ended and with it both claims; an empty text means that no collection is
        // running.
        QCOMPARE(RunningCollectionOf(second, 1, site), QString());
        { const RunClaim claim(second, RunKind::Crawl, 1, site); }

        QProcess holder;
        // The test program starts itself in the mode that main() passes on to holdClaim().
        holder.start(QCoreApplication::applicationFilePath(), {u"--hold-claim"_qs, uri});
        QVERIFY(holder.waitForReadyRead(30000));
        QCOMPARE(holder.readAllStandardOutput().trimmed(), QByteArray("held"));
        QVERIFY_THROWS_EXCEPTION(RunRefused, RunClaim(first, RunKind::Crawl, 1, site));
        // The process is killed outright, so none of its destructors run and it cannot release the
        // claim itself.
        holder.kill();
        QVERIFY(holder.waitForFinished());
        // The server ends the dead holder's session as soon as its socket closes.
        QTRY_COMPARE_WITH_TIMEOUT(RunningCollectionOf(first, 1, site), QString(), 10000);
        { const RunClaim claim(first, RunKind::Crawl, 1, site); }
    }
};

int main(int argc, char **argv)
{
    ::setenv("TZ", kProgramZone, 1);
    ::tzset();
    // Looked at before QTest sees the arguments, as this one is not an option of its own.
    if (argc == 3 && qstrcmp(argv[1], "--hold-claim") == 0) {
        QCoreApplication app(argc, argv);
        return holdClaim(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestServerDatabase test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_serverdatabase.moc"
