// Every connection to the working database, in the desktop program's threads and in
// the command-line program, has foreign keys on, write-ahead logging and
// synchronous=NORMAL; a program that ends normally leaves no -wal or -shm file behind.
#include "harness.h"

#include "app/runcontroller.h"
#include "store/database.h"
#include "store/store.h"
#include "support/fakeserver.h"

#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <csignal>

using namespace quorin;
using namespace quorin::reliability;
using namespace Qt::StringLiterals;

namespace {

// foreign_keys, journal_mode, synchronous and busy_timeout of a connection.
QString Settings(const QSqlDatabase &db)
{
    QStringList values;
    for (const char *name : {"foreign_keys", "journal_mode", "synchronous", "busy_timeout"}) {
        QSqlQuery q(db);
        if (!q.exec(u"PRAGMA "_s + QLatin1String(name)) || !q.next())
            return u"cannot read "_s + QLatin1String(name);
        values << q.value(0).toString();
    }
    return values.join(u' ');
}

const QString kIntended = u"1 wal 1 %1"_s.arg(kBusyTimeoutMs);

// A working database as an older copy of the program left it: rollback journal,
// nothing of the intended settings stored in the file.
void MakeRollbackJournalDatabase(const QString &path)
{
    const QString name = u"make-old"_s;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(u"PRAGMA journal_mode=DELETE"_s));
        for (const QString &sql : SchemaStatements())
            QVERIFY2(q.exec(sql), qPrintable(sql));
        QVERIFY(q.exec(u"PRAGMA journal_mode=DELETE"_s));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    QCOMPARE(ReadFile(path).mid(18, 2), QByteArray("\x01\x01", 2));
}

QStringList Leftovers(const QString &database)
{
    QStringList found;
    for (const char *suffix : {"-wal", "-shm", "-journal"})
        if (QFile::exists(database + QLatin1String(suffix)))
            found << QLatin1String(suffix);
    return found;
}

} // namespace

class OpenSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void connectionsOfOneProcess_data();
    void connectionsOfOneProcess();
    void workerOfTheDesktopProgram();
    void commandLineConnections_data();
    void commandLineConnections();

private:
    test::FakeServer m_server;
};

void OpenSettingsTest::initTestCase()
{
    test::FakeResponse page;
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    page.body = "<a href=\"a.html\">a</a> <a href=\"b.html\">b</a>";
    m_server.setResponse("/", page);
    page.body = "<a href=\"b.html\">b</a>";
    m_server.setResponse("/a.html", page);
    page.body = "<p>b</p>";
    m_server.setResponse("/b.html", page);
    page.body = "<a href=\"slow.html\">s</a>";
    m_server.setResponse("/stop/", page);
    page.delayMs = 3000;
    m_server.setResponse("/stop/slow.html", page);
}

void OpenSettingsTest::connectionsOfOneProcess_data()
{
    QTest::addColumn<bool>("oldFile");
    QTest::newRow("file made by the program") << false;
    QTest::newRow("file with a rollback journal") << true;
}

// The main thread's connection and one opened on another thread at the same time.
void OpenSettingsTest::connectionsOfOneProcess()
{
    QFETCH(bool, oldFile);
    Sandbox box;
    if (oldFile)
        MakeRollbackJournalDatabase(box.database());
    else
        QVERIFY(EnsureDatabaseFile(box.database()).ok);

    const DbResult main = OpenDatabase(box.database(), u"main"_s);
    QVERIFY2(main.ok, qPrintable(main.error));
    QCOMPARE(Settings(QSqlDatabase::database(u"main"_s)), kIntended);

    QString onWorker;
    QThread *worker = QThread::create([&] {
        const DbResult opened = OpenDatabase(box.database(), u"worker"_s);
        onWorker = opened.ok ? Settings(QSqlDatabase::database(u"worker"_s)) : opened.error;
        CloseDatabase(u"worker"_s);
    });
    worker->start();
    QVERIFY(worker->wait(20000));
    delete worker;
    QCOMPARE(onWorker, kIntended);

    // A cascade shows that the foreign keys act, not only that the setting reads 1.
    {
        const Store store(QSqlDatabase::database(u"main"_s));
        const qint64 site = store.addSite(u"http://cascade-site.ru/"_s);
        store.insertPage(site, u"http://cascade-site.ru/"_s, 1, 1);
        store.deleteSite(u"http://cascade-site.ru/"_s);
        QSqlQuery q = store.exec(u"SELECT count(*) FROM pages"_s);
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }
    CloseDatabase(u"main"_s);
    QCOMPARE(ReadFile(box.database()).mid(18, 2), QByteArray("\x02\x02", 2));
    QCOMPARE(Leftovers(box.database()), QStringList());
}

// The collection's own connection on the desktop program's worker thread.
void OpenSettingsTest::workerOfTheDesktopProgram()
{
    Sandbox box;
    MakeRollbackJournalDatabase(box.database());
    QString seen;
    RunController runs(box.database(), nullptr);
    QSignalSpy finished(&runs, &RunController::collected);
    QVERIFY(runs.start([&](const Store &store, HttpClient &, RunContext &) {
        seen = Settings(store.db());
        return RunOutcome{};
    }, 5));
    QVERIFY(finished.wait(20000));
    runs.finish();
    QCOMPARE(runs.state(), RunState::Idle);
    QCOMPARE(seen, kIntended);
    QCOMPARE(Leftovers(box.database()), QStringList());
}

void OpenSettingsTest::commandLineConnections_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("oldFile");
    QTest::addColumn<int>("status");
    QTest::newRow("sites, new file") << QStringList{u"sites"_s} << false << 0;
    QTest::newRow("sites, rollback journal") << QStringList{u"sites"_s} << true << 0;
    QTest::newRow("crawl") << QStringList{u"crawl"_s, u"SITE"_s} << false << 0;
    QTest::newRow("crawl stopped by SIGTERM") << QStringList{u"crawl"_s, u"STOP"_s} << false << 130;
    QTest::newRow("export") << QStringList{u"export"_s, u"xml-sitemap"_s, u"SITE"_s, u"--output"_s, u"OUT"_s} << false << 0;
    QTest::newRow("failed command") << QStringList{u"delete-site"_s, u"http://no-such-site.ru/"_s} << true << 1;
}

// Each connection of the program reports its settings as it closes (through a small
// library loaded ahead of SQLite), and the program leaves no log files behind.
void OpenSettingsTest::commandLineConnections()
{
    QFETCH(QStringList, args);
    QFETCH(bool, oldFile);
    QFETCH(int, status);
    Sandbox box;
    if (oldFile)
        MakeRollbackJournalDatabase(box.database());
    else
        QVERIFY(box.cli({u"--quiet"_s, u"sites"_s}).status == 0);
    const QString site = m_server.url(u"/"_s);
    const QString stopSite = m_server.url(u"/stop/"_s);
    const QStringList hosts = {u"--set"_s, u"yandexHost="_s + m_server.host()};
    QVERIFY(box.cli({u"add-site"_s, site}).status == 0);
    QVERIFY(box.cli({u"add-site"_s, stopSite}).status == 0);
    QVERIFY(box.cli(hosts + QStringList{u"--quiet"_s, u"crawl"_s, site}).status == 0);

    for (QString &a : args) {
        if (a == u"SITE"_s)
            a = site;
        else if (a == u"STOP"_s)
            a = stopSite;
        else if (a == u"OUT"_s)
            a = box.path(u"map.xml"_s);
    }
    const QString log = box.path(u"connections.log"_s);
    QProcessEnvironment env = box.environment();
    env.insert(u"LD_PRELOAD"_s, QStringLiteral(QUORIN_SQLITE_PROBE));
    env.insert(u"QUORIN_SQLITE_PROBE_LOG"_s, log);
    // In a sanitizer build the probe is loaded ahead of the sanitizer's runtime.
    env.insert(u"ASAN_OPTIONS"_s, env.value(u"ASAN_OPTIONS"_s) + u":verify_asan_link_order=0"_s);

    Child child;
    m_server.clearRequests();
    QVERIFY(box.startCli(child, hosts + args, &env));
    if (status == 130) {
        // Stopped while it waits for the slow page.
        const auto asked = [&] {
            for (const test::SeenRequest &r : m_server.requests())
                if (r.path == "/stop/slow.html")
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(asked(), 20000);
        child.signal(SIGTERM);
    }
    const ChildResult r = child.wait(30000);
    QVERIFY2(r.exited && r.status == status, r.err.constData());

    int writable = 0;
    const QList<QByteArray> lines = ReadFile(log).split('\n');
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> f = line.split('\t');
        QCOMPARE(f.size(), 6);
        QCOMPARE(QString::fromLocal8Bit(f[0]), box.database());
        if (f[1] == "1")
            continue; // the read-only look at the file before it is opened for work
        ++writable;
        QCOMPARE(QByteArray(f[2] + ' ' + f[3] + ' ' + f[4] + ' ' + f[5]), kIntended.toLatin1());
    }
    QVERIFY2(writable >= 1, ReadFile(log).constData());
    QCOMPARE(Leftovers(box.database()), QStringList());
    QCOMPARE(ReadFile(box.database()).mid(18, 2), QByteArray("\x02\x02", 2));
}

QTEST_GUILESS_MAIN(OpenSettingsTest)
#include "tst_opensettings.moc"
