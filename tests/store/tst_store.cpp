#include "store/claims.h"
#include "store/database.h"
#include "store/store.h"
#include "support/testdatabase.h"

#include <QCryptographicHash>
#include <QDate>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace quorin;

namespace {

QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

int count(const Store &s, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q = s.exec(sql, values);
    return q.next() ? q.value(0).toInt() : -1;
}

} // namespace

class TestStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;
    int m_case = 0;
    const QString m_conn = QStringLiteral("test");

    Store store() const { return Store(QSqlDatabase::database(m_conn)); }

private slots:
    void init()
    {
        m_path = test::NewDatabaseLocation(m_dir.filePath(QStringLiteral("case-%1/quorin.web").arg(++m_case)));
        const DbResult made = EnsureDatabaseFile(m_path);
        QVERIFY2(made.ok, qPrintable(made.error));
        const DbResult opened = OpenDatabase(m_path, m_conn);
        QVERIFY2(opened.ok, qPrintable(opened.error));
    }
    void cleanup() { CloseDatabase(m_conn); }

    void connectionSettings()
    {
        QUORIN_FILE_ONLY("SQLite's settings of a connection");
        QSqlQuery q(QSqlDatabase::database(m_conn));
        const auto pragma = [&](const char *name) {
            q.exec(QStringLiteral("PRAGMA %1").arg(QLatin1String(name)));
            q.next();
            return q.value(0).toString();
        };
        QCOMPARE(pragma("foreign_keys"), u"1"_qs);
        QCOMPARE(pragma("journal_mode"), u"wal"_qs);
        QCOMPARE(pragma("synchronous"), u"1"_qs); // NORMAL
        QCOMPARE(pragma("busy_timeout"), QString::number(kBusyTimeoutMs));
    }

    void noWalLeftAfterClose()
    {
        QUORIN_FILE_ONLY("the file's write-ahead log");
        store().addSite(u"http://a.example/"_qs);
        CloseDatabase(m_conn);
        QVERIFY(!QFile::exists(m_path + u"-wal"_qs));
        QVERIFY(OpenDatabase(m_path, m_conn).ok);
        QCOMPARE(store().siteUrls(), QStringList{u"http://a.example/"_qs});
    }

    void cascadesFromSiteThroughPhrasesToChecks()
    {
        const Store s = store();
        const qint64 keep = s.addSite(u"http://keep.example/"_qs);
        const qint64 gone = s.addSite(u"http://gone.example/"_qs);
        for (const qint64 site : {keep, gone}) {
            s.insertPage(site, u"http://p/"_qs, 1, 2);
            s.insertLink(site, u"d.example"_qs, u"10"_qs);
            s.insertWebmaster(site, u"w.example"_qs);
            s.replaceTodayCheck(s.addPhrase(site, u"окна"_qs), 3);
        }
        s.deleteSite(u"http://gone.example/"_qs);
        for (const char *table : {"pages", "links", "webmaster", "nkey"}) {
            QCOMPARE(count(s, QStringLiteral("SELECT count(*) FROM %1 WHERE web=?").arg(QLatin1String(table)), {gone}), 0);
            QCOMPARE(count(s, QStringLiteral("SELECT count(*) FROM %1 WHERE web=?").arg(QLatin1String(table)), {keep}), 1);
        }
        QCOMPARE(count(s, u"SELECT count(*) FROM keys"_qs), 1);

        // Deleting a phrase takes its checks and nothing else.
        const qint64 second = s.addPhrase(keep, u"second"_qs);
        s.replaceTodayCheck(second, 5);
        s.deletePhrase(second);
        QCOMPARE(count(s, u"SELECT count(*) FROM keys WHERE nk=?"_qs, {second}), 0);
        QCOMPARE(count(s, u"SELECT count(*) FROM keys"_qs), 1);
    }

    void refusedValues_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("values");
        const QString t256(256, u'x');
        QTest::newRow("url of 256 characters") << u"INSERT INTO web (url) VALUES (?)"_qs << QVariantList{t256};
        QTest::newRow("page url of 256") << u"INSERT INTO pages (web, url) VALUES (1, ?)"_qs << QVariantList{t256};
        QTest::newRow("phrase of 256") << u"INSERT INTO nkey (web, name) VALUES (1, ?)"_qs << QVariantList{t256};
        QTest::newRow("tic not an integer") << u"INSERT INTO links (web, link, tic) VALUES (1, 'a', ?)"_qs << QVariantList{u"12a"_qs};
        QTest::newRow("tic empty") << u"INSERT INTO links (web, link, tic) VALUES (1, 'a', ?)"_qs << QVariantList{u""_qs};
        QTest::newRow("tic out of Long") << u"INSERT INTO links (web, link, tic) VALUES (1, 'a', ?)"_qs << QVariantList{u"2147483648"_qs};
        QTest::newRow("Byte out of range") << u"INSERT INTO pages (web, ya) VALUES (1, 256)"_qs << QVariantList{};
        QTest::newRow("unknown Site") << u"INSERT INTO pages (web, url) VALUES (999, 'a')"_qs << QVariantList{};
        QTest::newRow("empty title") << u"INSERT INTO pages (web, title) VALUES (1, '')"_qs << QVariantList{};
    }
    void refusedValues()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantList, values);
        const Store s = store();
        QCOMPARE(s.addSite(u"http://a.example/"_qs), 1);
        QVERIFY_THROWS_EXCEPTION(StoreError, s.exec(sql, values));
        QCOMPARE(count(s, u"SELECT (SELECT count(*) FROM pages)+(SELECT count(*) FROM links)+(SELECT count(*) FROM nkey)"_qs), 0);
        // The longest allowed values and an integer TIC text go in.
        s.insertPage(1, QString(255, u'y'), 2147483647, -2147483647 - 1);
        s.insertLink(1, QString(255, u'd'), u"350"_qs);
        QCOMPARE(count(s, u"SELECT tic FROM links"_qs), 350);
    }

    // The store's own rules for a row, which the column checks cannot express: a TIC
    // text is stored only when it reads as an integer, and the 255 limit counts 16-bit
    // characters. Both refusals are told apart from a failure to store.
    void refusedRows_data()
    {
        QTest::addColumn<int>("insert"); // 0 site, 1 page, 2 link, 3 webmaster, 4 phrase
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tic");
        const QString astral = QString::fromUcs4(U"\U0001F600");
        const QString units256 = QString(254, u'a') + astral; // 255 code points
        for (const QString &tic : {u"1e3"_qs, u"5.0"_qs, u" 5"_qs, u"5 "_qs, u"\t5"_qs, u"5\n"_qs, u"0x10"_qs, u"5-"_qs, u"-"_qs})
            QTest::newRow(qPrintable(u"tic \""_qs + tic + u'"')) << 2 << u"a.ru"_qs << tic;
        const char *names[] = {"site", "page", "link domain", "webmaster domain", "phrase"};
        for (int insert = 0; insert < 5; ++insert)
            QTest::newRow(qPrintable(QString::fromLatin1(names[insert]) + u" of 256 units, 255 code points"_qs))
                << insert << units256 << u"1"_qs;
    }
    void refusedRows()
    {
        QFETCH(int, insert);
        QFETCH(QString, text);
        QFETCH(QString, tic);
        const Store s = store();
        const qint64 site = s.addSite(u"http://a.example/"_qs);
        const auto run = [&](const QString &t) {
            switch (insert) {
            case 0: s.addSite(t); break;
            case 1: s.insertPage(site, t, 1, 1); break;
            case 2: s.insertLink(site, t, tic); break;
            case 3: s.insertWebmaster(site, t); break;
            case 4: s.addPhrase(site, t); break;
            }
        };
        try {
            run(text);
            QFAIL("stored");
        } catch (const StoreError &e) {
            QVERIFY2(e.isRefusedRow(), qPrintable(e.message()));
        }
        const QString rows = u"SELECT (SELECT count(*) FROM web)+(SELECT count(*) FROM pages)+(SELECT count(*) FROM links)"
                             "+(SELECT count(*) FROM webmaster)+(SELECT count(*) FROM nkey)"_qs;
        QCOMPARE(count(s, rows), 1);
        // One character less, or an integer TIC, goes in.
        if (insert == 2 && text.size() <= 255) {
            s.insertLink(site, text, u"-7"_qs);
            QCOMPARE(count(s, u"SELECT tic FROM links"_qs), -7);
        } else {
            run(text.chopped(2) + u'b');
            QCOMPARE(count(s, rows), 2);
        }
    }

    // SQLite would join an unpaired surrogate with the character after it; the
    // character is kept and U+FFFD stands for the surrogate.
    void unpairedSurrogates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        QTest::newRow("high before a letter") << u"sur\xD800rogate.example"_qs << u"sur\uFFFDrogate.example"_qs;
        QTest::newRow("low alone") << u"a"_qs + QChar(0xDC00) + u"b"_qs << u"a\uFFFDb"_qs;
        QTest::newRow("high at the end") << u"ab\xD83D"_qs << u"ab\uFFFD"_qs;
        QTest::newRow("a pair is kept") << QString::fromUcs4(U"x\U0001F600y") << QString::fromUcs4(U"x\U0001F600y");
    }
    void unpairedSurrogates()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        const Store s = store();
        const qint64 site = s.addSite(u"http://a.example/"_qs);
        s.insertWebmaster(site, text);
        QSqlQuery q = s.exec(u"SELECT link FROM webmaster"_qs);
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), stored);
    }

    // Rows written many to a statement are the rows that insertPage writes one by one,
    // in order; a refused row leaves out the whole statement.
    void pageBatchesStoreAsSingleRows()
    {
        const Store s = store();
        const qint64 one = s.addSite(u"http://one.example/"_qs);
        const qint64 many = s.addSite(u"http://many.example/"_qs);
        std::vector<PageRow> rows;
        for (int i = 0; i < PageWriter::kRowsAtOnce; ++i)
            rows.push_back({u"http://a.example/%1"_qs.arg(i), i * 7 - 100, i % 3});
        rows[3].url = u"ab\xD83D"_qs;      // an unpaired surrogate
        rows[4].url = QString();           // no address
        rows[5].url = QString(255, u'y');  // the longest address
        rows[6] = {u"x"_qs, 2147483647, -2147483647 - 1};
        for (const PageRow &row : rows)
            s.insertPage(one, row.url, row.link0, row.link1);
        PageWriter writer(s, many);
        writer.insertBatch(rows.data());
        const QString quote = s.isServer() ? u"quote_nullable"_qs : u"quote"_qs;
        const QString sql = u"SELECT %1(url), link0, link1, dates, pr, ya, gu, %1(title) FROM pages WHERE web = ? "
                            "ORDER BY id"_qs.arg(quote);
        const auto read = [&](qint64 site) {
            QStringList out;
            QSqlQuery q = s.exec(sql, {site});
            while (q.next()) {
                QStringList values;
                for (int c = 0; c < 8; ++c)
                    values << q.value(c).toString();
                out << values.join(u'|');
            }
            return out;
        };
        const QStringList single = read(one);
        QCOMPARE(single.size(), PageWriter::kRowsAtOnce);
        QCOMPARE(single[3].section(u'|', 0, 0), u"'ab\uFFFD'"_qs);
        QCOMPARE(read(many), single);

        rows[9].url = QString(256, u'z');
        try {
            writer.insertBatch(rows.data());
            QFAIL("stored");
        } catch (const StoreError &e) {
            QVERIFY2(e.isRefusedRow(), qPrintable(e.message()));
        }
        test::RefuseInserts(s, u"pages"_qs, u"NEW.url = 'x'"_qs, u"refused"_qs);
        rows[9].url = u"z"_qs;
        QVERIFY_THROWS_EXCEPTION(StoreError, writer.insertBatch(rows.data()));
        QCOMPARE(read(many), single);
    }

    // A failure to store carries SQLite's code, so that a collector that skips refused
    // rows does not skip it.
    void failureToStoreIsNotARefusal()
    {
        QUORIN_FILE_ONLY("another program's write lock on the file");
        const Store s = store();
        const qint64 site = s.addSite(u"http://a.example/"_qs);
        QSqlQuery(QSqlDatabase::database(m_conn)).exec(u"PRAGMA busy_timeout=50"_qs);
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(u"QSQLITE"_qs, u"holder"_qs);
            other.setDatabaseName(m_path);
            QVERIFY(other.open());
            QVERIFY(QSqlQuery(other).exec(u"BEGIN IMMEDIATE"_qs));
            try {
                s.insertLink(site, u"a.ru"_qs, u"5"_qs);
                QFAIL("stored while locked");
            } catch (const StoreError &e) {
                QCOMPARE(e.code(), 5); // SQLITE_BUSY
                QVERIFY(!e.isRefusedRow());
            }
            QSqlQuery(other).exec(u"ROLLBACK"_qs);
            other.close();
        }
        QSqlDatabase::removeDatabase(u"holder"_qs);
    }

    // A commit that the database refuses (here a deferred foreign key) rolls the
    // transaction back instead of leaving it open on the connection.
    void refusedCommitRollsBack()
    {
        const Store s = store();
        const qint64 site = s.addSite(u"http://a.example/"_qs);
        QVERIFY_THROWS_EXCEPTION(StoreError, s.transaction([&] {
            if (s.isServer()) {
                s.insertPage(site, u"http://a.example/kept-out"_qs, 1, 1);
                // A write sent ahead without waiting, refused: told at the commit.
                s.insertPage(999, u"orphan"_qs, 1, 1);
                return;
            }
            s.exec(u"PRAGMA defer_foreign_keys=ON"_qs);
            s.insertPage(site, u"http://a.example/kept-out"_qs, 1, 1);
            s.exec(u"INSERT INTO pages (web, url) VALUES (999, 'orphan')"_qs);
        }));
        // The connection is out of the transaction: a new one starts and commits.
        s.transaction([&] { s.insertPage(site, u"http://a.example/stored"_qs, 1, 1); });
        QCOMPARE(count(s, u"SELECT count(*) FROM pages"_qs), 1);
        QCOMPARE(count(s, u"SELECT count(*) FROM pages WHERE url = 'http://a.example/stored'"_qs), 1);
    }

    // One run of a kind per Site at a time; a claim whose holder has ended is taken
    // over.
    void runClaims()
    {
        const Store s = store();
        const qint64 site = s.addSite(u"http://a.example/"_qs);
        const qint64 other = s.addSite(u"http://b.example/"_qs);
        {
            const RunClaim crawl(s, RunKind::Crawl, site, u"http://a.example/"_qs);
            try {
                RunClaim again(s, RunKind::Crawl, site, u"http://a.example/"_qs);
                QFAIL("a second crawl of the Site was let in");
            } catch (const RunRefused &e) {
                QVERIFY2(e.message().contains(u"http://a.example/"_qs), qPrintable(e.message()));
                QVERIFY2(e.message().contains(QString::number(::getpid())), qPrintable(e.message()));
            }
            // Other kinds and other Sites are not held up.
            const RunClaim positions(s, RunKind::Positions, site, u"http://a.example/"_qs);
            const RunClaim links(s, RunKind::Backlinks, site, u"http://a.example/"_qs);
            const RunClaim webmaster(s, RunKind::WebmasterImport, site, u"http://a.example/"_qs);
            const RunClaim otherSite(s, RunKind::Crawl, other, u"http://b.example/"_qs);
        }
        { const RunClaim afterTheFirst(s, RunKind::Crawl, site, u"http://a.example/"_qs); }
        QCOMPARE(count(s, u"SELECT count(*) FROM claims"_qs), 0);

        // Claims left behind: by a process that has ended, by one whose id was taken
        // by a later process, from before a restart; and one of a running process.
        QUORIN_FILE_ONLY("a server's claim is its session lock, which goes with its holder");
        QProcess child;
        child.start(u"sleep"_qs, {u"30"_qs});
        QVERIFY(child.waitForStarted());
        const ClaimHolder running = ProcessAsHolder(child.processId());
        QProcess ended;
        ended.start(u"true"_qs, {});
        QVERIFY(ended.waitForFinished());
        const ClaimHolder me = ThisProcess();
        const QVariantList left[] = {
            {u"pages"_qs, site, ended.processId(), me.started, me.boot},
            {u"positions"_qs, site, me.pid, me.started + 1, me.boot},
            {u"links"_qs, site, me.pid, me.started, u"another boot"_qs},
            {u"webmaster"_qs, site, running.pid, running.started, running.boot},
        };
        for (const QVariantList &row : left)
            s.exec(u"INSERT INTO claims (kind, web, pid, started, boot) VALUES (?, ?, ?, ?, ?)"_qs, row);
        { const RunClaim crawl(s, RunKind::Crawl, site, u"http://a.example/"_qs); }
        { const RunClaim positions(s, RunKind::Positions, site, u"http://a.example/"_qs); }
        { const RunClaim links(s, RunKind::Backlinks, site, u"http://a.example/"_qs); }
        QVERIFY_THROWS_EXCEPTION(RunRefused, RunClaim(s, RunKind::WebmasterImport, site, u"http://a.example/"_qs));
        child.kill();
        child.waitForFinished();
        { const RunClaim webmaster(s, RunKind::WebmasterImport, site, u"http://a.example/"_qs); }
    }

    // What a scheduled run waits for: any collection of the Site whose holder runs,
    // read without taking a claim; a file without the claims table has none.
    void runningCollection()
    {
        QUORIN_FILE_ONLY("the message names the machine on a server (tst_serverdatabase)");
        const Store s = store();
        const qint64 site = s.addSite(u"http://a.example/"_qs);
        const qint64 other = s.addSite(u"http://b.example/"_qs);
        QCOMPARE(RunningCollectionOf(s, site, u"http://a.example/"_qs), QString());
        QCOMPARE(count(s, u"SELECT count(*) FROM sqlite_master WHERE name = 'claims'"_qs), 0);
        {
            const RunClaim positions(s, RunKind::Positions, site, u"http://a.example/"_qs);
            const QString running = RunningCollectionOf(s, site, u"http://a.example/"_qs);
            QVERIFY2(running.startsWith(u"Проверка позиций http://a.example/ уже идёт (процесс "_qs
                                        + QString::number(::getpid()) + u", начат "_qs),
                     qPrintable(running));
            QVERIFY(running.endsWith(u")."_qs));
            QCOMPARE(RunningCollectionOf(s, other, u"http://b.example/"_qs), QString());
        }
        QCOMPARE(RunningCollectionOf(s, site, u"http://a.example/"_qs), QString());
        // A claim left by a process that has ended holds nothing up.
        QProcess ended;
        ended.start(u"true"_qs, {});
        QVERIFY(ended.waitForFinished());
        const ClaimHolder me = ThisProcess();
        s.exec(u"INSERT INTO claims (kind, web, pid, started, boot) VALUES (?, ?, ?, ?, ?)"_qs,
               {u"pages"_qs, site, ended.processId(), me.started, me.boot});
        QCOMPARE(RunningCollectionOf(s, site, u"http://a.example/"_qs), QString());
    }

    void defaultsReadBack()
    {
        const Store s = store();
        const qint64 site = s.addSite(u"http://a.example/"_qs);
        s.insertPage(site, u"http://a.example/"_qs, 4, 5);
        s.replaceTodayCheck(s.addPhrase(site, u"x"_qs), 7);
        const QString todayIso = QDate::currentDate().toString(Qt::ISODate);

        QSqlQuery q = s.exec(u"SELECT dates, pr, ya, gu, title FROM pages"_qs);
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), todayIso);
        QCOMPARE(q.value(1).toInt(), 0);
        QCOMPARE(q.value(2).toInt(), 0);
        QCOMPARE(q.value(3).toInt(), 0);
        QVERIFY(q.value(4).isNull());

        q = s.exec(u"SELECT dates, times, posG FROM keys"_qs);
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), todayIso);
        const QTime t = QTime::fromString(q.value(1).toString(), u"HH:mm:ss"_qs);
        QVERIFY(t.isValid());
        QVERIFY(qAbs(t.secsTo(QTime::currentTime())) < 120 || qAbs(t.secsTo(QTime::currentTime())) > 86000);
        QCOMPARE(q.value(2).toInt(), 0);
        QCOMPARE(s.today(), QDate::currentDate().toString(u"dd.MM.yyyy"_qs));
    }

    void secondCollectionOfTheDayReplacesIt()
    {
        const Store s = store();
        const qint64 site = s.addSite(u"http://a.example/"_qs);
        s.exec(u"INSERT INTO pages (web, url, dates) VALUES (?, 'old', '2013-01-11')"_qs, {site});
        s.insertPage(site, u"first run"_qs, 0, 1);
        s.deleteToday(Collection::Pages, site);
        s.insertPage(site, u"second run"_qs, 0, 1);
        QSqlQuery q = s.exec(u"SELECT url FROM pages ORDER BY id"_qs);
        QStringList urls;
        while (q.next())
            urls << q.value(0).toString();
        QCOMPARE(urls, (QStringList{u"old"_qs, u"second run"_qs}));

        const qint64 phrase = s.addPhrase(site, u"p"_qs);
        s.replaceTodayCheck(phrase, 3);
        s.replaceTodayCheck(phrase, 9);
        QCOMPARE(count(s, u"SELECT count(*) FROM keys"_qs), 1);
        QCOMPARE(count(s, u"SELECT pos FROM keys"_qs), 9);
    }

    void datesAndTheirDeletion()
    {
        const Store s = store();
        const qint64 site = s.addSite(u"http://a.example/"_qs);
        const qint64 other = s.addSite(u"http://b.example/"_qs);
        for (const char *iso : {"2013-01-11", "2012-12-31", "2013-02-01"}) {
            for (const qint64 id : {site, other})
                s.exec(u"INSERT INTO pages (web, url, dates) VALUES (?, 'u', ?)"_qs, {id, QString::fromLatin1(iso)});
            s.exec(u"INSERT INTO links (web, link, dates) VALUES (?, 'l', ?)"_qs, {site, QString::fromLatin1(iso)});
        }
        QCOMPARE(s.collectionDates(Collection::Pages, site), (QStringList{u"01.02.2013"_qs, u"11.01.2013"_qs, u"31.12.2012"_qs}));
        s.deleteCollection(Collection::Pages, site, u"11.01.2013"_qs);
        QCOMPARE(s.collectionDates(Collection::Pages, site), (QStringList{u"01.02.2013"_qs, u"31.12.2012"_qs}));
        QCOMPARE(s.collectionDates(Collection::Pages, other).size(), 3);
        QCOMPARE(s.collectionDates(Collection::Links, site).size(), 3);
        QCOMPARE(s.collectionDates(Collection::Webmaster, site), QStringList());
    }

    void siteLookupIsExact()
    {
        const Store s = store();
        const qint64 a = s.addSite(u"http://A.example/"_qs);
        QCOMPARE(s.siteId(u"http://A.example/"_qs), std::optional<qint64>(a));
        QCOMPARE(s.siteId(u"http://a.example/"_qs), std::nullopt);
        QCOMPARE(s.siteId(u"http://A.example"_qs), std::nullopt);
        QCOMPARE(s.siteId(u"' OR 1=1 --"_qs), std::nullopt);
    }

    void siteOrder()
    {
        QStringList urls{u"http://b.example/"_qs, u"http://Aa.example/"_qs, u"http://a.example/"_qs, u"http://C.example/"_qs};
        SortSiteUrls(urls);
        QCOMPARE(urls, (QStringList{u"http://a.example/"_qs, u"http://Aa.example/"_qs, u"http://b.example/"_qs, u"http://C.example/"_qs}));
    }

    void dateTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("iso");
        QTest::newRow("plain") << "11.01.2013" << "2013-01-11";
        QTest::newRow("end of year") << "31.12.1999" << "1999-12-31";
        QTest::newRow("not the form") << "1.1.2013" << "";
        QTest::newRow("letters") << "aa.bb.cccc" << "";
        QTest::newRow("empty") << "" << "";
    }
    void dateTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, iso);
        QCOMPARE(DateTextToIso(text), iso);
        if (!iso.isEmpty())
            QCOMPARE(IsoToDateText(iso), text);
    }
};

// Files that are not a working database are refused with a message naming them and
// are left byte for byte as they were.
class TestDatabaseFile : public QObject
{
    Q_OBJECT

private slots:
    void createsFromTemplateOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"docs/quorin.web"_qs);
        QVERIFY(EnsureDatabaseFile(path).ok);
        QVERIFY(QFile::exists(path));
        const QByteArray before = fileHash(path);
        QVERIFY(EnsureDatabaseFile(path).ok);
        QCOMPARE(fileHash(path), before);
        QDir folder(dir.filePath(u"docs"_qs));
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), QStringList{u"quorin.web"_qs});
    }

    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text file") << QByteArray("site list\r\nhttp://a.example/\r\n");
        QByteArray header("SQLite format 3");
        header.append('\0');
        header.append(QByteArray(4080, '\x5a'));
        QTest::newRow("broken header") << header;
        QTest::newRow("binary noise") << QByteArray(8192, '\xff');
    }
    void damagedFiles()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"quorin.web"_qs);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        QVERIFY(EnsureDatabaseFile(path).ok); // an existing file is never replaced
        const DbResult r = OpenDatabase(path, u"damaged"_qs);
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(QDir::toNativeSeparators(path)), qPrintable(r.error));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"quorin.web"_qs});
    }

    void otherDatabaseIsRefused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"quorin.web"_qs);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_qs, u"other"_qs);
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery(db).exec(u"CREATE TABLE t (x)"_qs);
            db.close();
        }
        QSqlDatabase::removeDatabase(u"other"_qs);
        const QByteArray before = fileHash(path);
        QVERIFY(!OpenDatabase(path, u"other2"_qs).ok);
        QCOMPARE(fileHash(path), before);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int status = 0;
    {
        TestStore t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        TestDatabaseFile t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}
#include "tst_store.moc"
