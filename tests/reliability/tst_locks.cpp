// Another program holds a lock on the working database while the command-line program
// works: for 2 s the program waits and goes on; for longer than the busy time-out it
// ends with a message naming the file. Either way no committed row is lost.
#include "harness.h"

#include "store/database.h"
#include "support/fakeserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

using namespace quorin;
using namespace quorin::reliability;
using namespace Qt::StringLiterals;

namespace {

constexpr int kPages = 30;

QString Count(const QString &db, const QString &sql)
{
    return QueryRows(db, sql).value(0);
}

} // namespace

class LocksTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lockHeld_data();
    void lockHeld();

private:
    test::FakeServer m_server;
};

void LocksTest::initTestCase()
{
    // 30 pages of 100 ms each, every one linked from the start page: each row is
    // written as soon as its page is read.
    test::FakeResponse page;
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    page.delayMs = 100;
    QByteArray root;
    for (int i = 1; i < kPages; ++i)
        root += "<a href=\"p" + QByteArray::number(i) + ".html\">" + QByteArray::number(i) + "</a> ";
    page.body = root;
    m_server.setResponse("/", page);
    page.body = "<p>page</p>";
    for (int i = 1; i < kPages; ++i)
        m_server.setResponse("/p" + QByteArray::number(i) + ".html", page);
}

void LocksTest::lockHeld_data()
{
    QTest::addColumn<QString>("mode");       // write: the write lock; all: readers too
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<bool>("duringCrawl");   // taken while a crawl writes, else before a command
    QTest::addColumn<bool>("goesOn");
    QTest::newRow("write lock 2 s during a crawl") << u"write"_s << 2000 << true << true;
    QTest::newRow("exclusive lock 2 s before a command") << u"all"_s << 2000 << false << true;
    // (tests/reliability/run holds a long lock during a crawl.)
    QTest::newRow("write lock 8 s before a command") << u"write"_s << 8000 << false << false;
    QTest::newRow("exclusive lock 8 s before a command") << u"all"_s << 8000 << false << false;
}

void LocksTest::lockHeld()
{
    QFETCH(QString, mode);
    QFETCH(int, holdMs);
    QFETCH(bool, duringCrawl);
    QFETCH(bool, goesOn);

    Sandbox box;
    const QString site = m_server.url(u"/"_s);
    QCOMPARE(box.cli({u"add-site"_s, site}).status, 0);
    // An earlier day's rows that must outlive everything below.
    QCOMPARE(box.cli({u"add-site"_s, u"http://older-site.ru/"_s}).status, 0);
    {
        const QString name = u"seed"_s;
        QVERIFY(OpenDatabase(box.database(), name).ok);
        QSqlQuery q(QSqlDatabase::database(name));
        QVERIFY(q.exec(u"INSERT INTO pages (web, url, dates) SELECT id, url, '2020-01-01' FROM web"_s));
        q.finish();
        CloseDatabase(name);
    }

    const QString ready = box.path(u"locked"_s);
    const QStringList holderArgs = {box.database(), mode, QString::number(holdMs), ready, u"http://holder-site.ru/"_s};
    Child holder, cli;
    QElapsedTimer clock;
    QStringList seenBeforeLock;
    if (duringCrawl) {
        QVERIFY(box.startCli(cli, {u"--quiet"_s, u"--set"_s, u"yandexHost="_s + m_server.host(), u"crawl"_s, site}));
        // Wait for a few rows, then lock.
        QElapsedTimer wait;
        wait.start();
        while (Count(box.database(), u"SELECT count(*) FROM pages WHERE dates <> '2020-01-01'"_s).toInt() < 3
               && wait.elapsed() < 10000)
            QThread::msleep(20);
        seenBeforeLock = QueryRows(box.database(), u"SELECT url FROM pages ORDER BY id"_s);
        QVERIFY(holder.start(QStringLiteral(QUORIN_LOCKHOLDER), holderArgs, box.environment(), box.path(QString())));
        while (!QFile::exists(ready) && holder.running())
            QThread::msleep(5);
        clock.start();
    } else {
        QVERIFY(holder.start(QStringLiteral(QUORIN_LOCKHOLDER), holderArgs, box.environment(), box.path(QString())));
        while (!QFile::exists(ready) && holder.running())
            QThread::msleep(5);
        seenBeforeLock = {u"http://older-site.ru/"_s, site};
        clock.start();
        QVERIFY(box.startCli(cli, {u"add-site"_s, u"http://cli-site.ru/"_s}));
    }
    QVERIFY(QFile::exists(ready));
    const ChildResult r = cli.wait(60000);
    const qint64 ended = clock.elapsed();
    const ChildResult h = holder.wait(30000);
    QVERIFY2(h.exited && h.status == 0, h.err.constData());
    QVERIFY2(r.exited, "the program did not end by itself");

    const QStringList sites = QueryRows(box.database(), u"SELECT url FROM web ORDER BY url"_s);
    const QStringList pages = QueryRows(box.database(), u"SELECT url FROM pages ORDER BY id"_s);
    if (goesOn) {
        QVERIFY2(r.status == 0, r.err.constData());
        QVERIFY2(ended >= holdMs - 100, qPrintable(QString::number(ended)));
        if (duringCrawl)
            QCOMPARE(Count(box.database(), u"SELECT count(*) FROM pages WHERE dates <> '2020-01-01'"_s).toInt(), kPages);
        else
            QVERIFY(sites.contains(u"http://cli-site.ru/"_s));
    } else {
        QCOMPARE(r.status, 1);
        const QString err = QString::fromUtf8(r.err);
        QVERIFY2(err.contains(box.database()) && err.contains(u"locked"_s) && err.count(u'\n') == 1, qPrintable(err));
        // It gave up after the busy time-out, not at once and not after the holder.
        QVERIFY2(ended >= kBusyTimeoutMs - 200 && ended < holdMs, qPrintable(QString::number(ended)));
    }
    // Nothing committed is lost: the holder's Site, the older day, and every row seen
    // before the lock.
    QVERIFY(sites.contains(u"http://holder-site.ru/"_s));
    QCOMPARE(Count(box.database(), u"SELECT count(*) FROM pages WHERE dates = '2020-01-01'"_s), u"2"_s);
    for (const QString &url : seenBeforeLock)
        QVERIFY2(pages.contains(url) || sites.contains(url), qPrintable(url));
    QVERIFY(CheckDatabase(box.database()).intact());

    // The next run works.
    QCOMPARE(box.cli({u"add-site"_s, u"http://next-site.ru/"_s}).status, 0);
}

QTEST_GUILESS_MAIN(LocksTest)
#include "tst_locks.moc"
