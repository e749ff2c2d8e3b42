// The queue of jobs on a server database: quorin-web-cli's queue and worker commands run
// as a user runs them, on a database of the test's own PostgreSQL server, against fake
// Sites on 127.0.0.1; several workers at once, one of them killed in the middle of a job.
#include "support/fakeserver.h"
#include "support/testdatabase.h"
#include "support/testserver.h"

#include "store/database.h"
#include "store/jobqueue.h"
#include "store/store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <vector>

#include <csignal>
#include <sys/types.h>

using namespace quorin;
using namespace quorin::test;
using namespace Qt::StringLiterals;

namespace {

const QString kCrawlDone = u"Сканирование сайта завершенно!"_s;
const QString kNoQueue =
    u"quorin-web-cli: Очередь заданий есть только в рабочей базе на сервере PostgreSQL (--database postgresql://…), "
    "а не в файле.\n"_s;

struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

// systemctl for the schedule commands: answers that a user systemd runs, does nothing.
const QByteArray kSystemctl = "#!/bin/sh\nexit 0\n";

// A worker or another run of the program, with what it printed so far.
struct Started {
    std::unique_ptr<QProcess> process;
    QString out;
    // Reads what came; true when a line of the output so far contains `text`.
    bool printed(const QString &text)
    {
        out += QString::fromUtf8(process->readAllStandardOutput());
        return out.contains(text);
    }
};

// One case's home, settings and database.
class Sandbox
{
public:
    explicit Sandbox(const QStringList &services)
        : m_services(services)
    {
        QDir(dir.path()).mkpath(u"bin"_s);
        QFile f(dir.filePath(u"bin/systemctl"_s));
        if (f.open(QIODevice::WriteOnly))
            f.write(kSystemctl);
        f.close();
        QFile::setPermissions(f.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        database = TestServer::instance().newDatabase();
    }

    Started start(const QStringList &args, const QString &location = {}) const
    {
        Started s;
        s.process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, dir.path());
        env.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u".config"_s));
        env.insert(u"XDG_DATA_HOME"_s, dir.filePath(u".local/share"_s));
        env.insert(u"XDG_STATE_HOME"_s, dir.filePath(u".local/state"_s));
        env.insert(u"PATH"_s, dir.filePath(u"bin"_s) + u':' + env.value(u"PATH"_s));
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + dir.filePath(u"no-bus"_s));
        s.process->setProcessEnvironment(env);
        s.process->setProgram(QStringLiteral(QUORIN_CLI_PATH));
        s.process->setArguments(QStringList{u"--database"_s, location.isEmpty() ? database : location, u"--quiet"_s}
                                + m_services + args);
        s.process->start();
        s.process->waitForStarted();
        return s;
    }

    static Outcome finish(Started &s)
    {
        Outcome o;
        if (!s.process->waitForFinished(120000))
            s.process->kill();
        s.process->waitForFinished();
        o.status = s.process->exitStatus() == QProcess::NormalExit ? s.process->exitCode() : -1;
        o.out = s.out + QString::fromUtf8(s.process->readAllStandardOutput());
        o.err = QString::fromUtf8(s.process->readAllStandardError());
        return o;
    }

    Outcome run(const QStringList &args, const QString &location = {}) const
    {
        Started s = start(args, location);
        return finish(s);
    }

    // The jobs as `queue list` prints them, each line's fields.
    QList<QStringList> listed() const
    {
        QList<QStringList> rows;
        for (const QString &line : run({u"queue"_s, u"list"_s}).out.split(u'\n', Qt::SkipEmptyParts))
            rows << line.split(u'\t');
        return rows;
    }

    // The jobs as the store reads them.
    QList<QueuedJob> jobs() const
    {
        QList<QueuedJob> all;
        const QString connection = u"jobs-read"_s;
        if (!OpenDatabase(database, connection).ok)
            return all;
        {
            const Store store(QSqlDatabase::database(connection));
            all = ListJobs(store);
        }
        CloseDatabase(connection);
        return all;
    }

    QTemporaryDir dir;
    QString database;

private:
    QStringList m_services;
};

// The ids that `queue add` printed, in order.
QList<qint64> AddedIds(const Outcome &o)
{
    static const QRegularExpression line(u"^Задание (\\d+) поставлено в очередь: "_s,
                                         QRegularExpression::MultilineOption);
    QList<qint64> ids;
    for (auto it = line.globalMatch(o.out); it.hasNext();)
        ids << it.next().captured(1).toLongLong();
    return ids;
}

bool IsListedTime(const QString &text)
{
    return QDateTime::fromString(text, u"dd.MM.yyyy HH:mm:ss"_s).isValid();
}

} // namespace

class QueueTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void addAndList();
    void refused_data();
    void refused();
    void workerOnceRunsACrawl();
    void killedWorkerJobDoneOnce();
    void stopGivesTheJobBack();
    void scheduleQueuesItsKinds();

private:
    QString site(int n) const { return m_server.url(u"/s%1/"_s.arg(n)); }
    QStringList services() const;
    void seed(const Sandbox &s, int sites) const;
    // The Site's pages of today, and the addresses its answers name, as the program lists them.
    void checkCrawledOnce(const Sandbox &s, int n) const;

    FakeServer m_server;
    // Requests of /sN/a.html so far, N the slow Site: only the first one waits long.
    std::atomic_int m_slowSite{0};
    std::atomic_int m_slowAsked{0};
};

QStringList QueueTest::services() const
{
    QStringList args;
    for (const char *key : {"yandexHost", "qipHost", "yahooHost", "barHost"})
        args << u"--set"_s << QString::fromLatin1(key) + u'=' + m_server.host();
    return args;
}

void QueueTest::seed(const Sandbox &s, int sites) const
{
    QVERIFY(SeedDatabase(s.database, [&](const Store &store) {
        for (int n = 1; n <= sites; ++n)
            store.addSite(site(n));
    }));
}

void QueueTest::checkCrawledOnce(const Sandbox &s, int n) const
{
    const QString today = QDate::currentDate().toString(u"dd.MM.yyyy"_s);
    QCOMPARE(s.run({u"dates"_s, site(n), u"pages"_s}).out, today + u'\n');
    const Outcome pages = s.run({u"show"_s, u"pages"_s, site(n)});
    QStringList urls;
    for (const QString &line : pages.out.split(u'\n', Qt::SkipEmptyParts))
        urls << line.section(u'\t', 0, 0);
    const QStringList expected = {site(n), site(n) + u"a.html"_s, site(n) + u"b.html"_s};
    QCOMPARE(urls, expected);
    // One answer an address: nothing of a crawl that a killed worker began is left.
    const Outcome answers = s.run({u"show"_s, u"answers"_s, site(n), u"--all"_s});
    QStringList answered;
    for (const QString &line : answers.out.split(u'\n', Qt::SkipEmptyParts))
        answered << line.section(u'\t', 1, 1);
    std::sort(answered.begin(), answered.end());
    QCOMPARE(answered, expected);
}

void QueueTest::initTestCase()
{
    for (int n = 1; n <= 9; ++n) {
        const QByteArray base = "/s" + QByteArray::number(n) + '/';
        m_server.setResponse(base, HtmlPage(u"<a href=\"a.html\">A</a> <a href=\"b.html\">B</a>"_s));
        m_server.setResponse(base + "a.html", HtmlPage(u"<p>A</p>"_s));
        m_server.setResponse(base + "b.html", HtmlPage(u"<p>B</p>"_s));
    }
    // The slow Site's second page takes long the first time it is asked for: a job to
    // kill or stop in the middle. The next time it comes at once.
    m_server.setResponder([this](const SeenRequest &r) -> std::optional<FakeResponse> {
        const int slow = m_slowSite.load();
        if (slow == 0 || r.path != "/s" + QByteArray::number(slow) + "/a.html" || m_slowAsked.fetch_add(1) > 0)
            return std::nullopt;
        return HtmlPage(u"<p>A</p>"_s, 120000);
    });
}

void QueueTest::addAndList()
{
    Sandbox s(services());
    seed(s, 2);
    const Outcome added = s.run({u"queue"_s, u"add"_s, site(1), u"crawl"_s, u"positions"_s});
    QCOMPARE(added.err, QString());
    QCOMPARE(added.status, 0);
    const QList<qint64> ids = AddedIds(added);
    QCOMPARE(ids.size(), 2);
    QCOMPARE(
        added.out,
        u"Задание %1 поставлено в очередь: %2, crawl.\nЗадание %3 поставлено в очередь: %2, positions.\n"_s.arg(ids[0])
            .arg(site(1))
            .arg(ids[1]));
    QCOMPARE(s.run({u"queue"_s, u"add"_s, site(2), u"backlinks"_s}).status, 0);

    const QList<QStringList> rows = s.listed();
    QCOMPARE(rows.size(), 3);
    const QList<QStringList> expected = {{QString::number(ids[0]), site(1), u"crawl"_s, u"waiting"_s, u"-"_s},
                                         {QString::number(ids[1]), site(1), u"positions"_s, u"waiting"_s, u"-"_s},
                                         {QString::number(ids[1] + 1), site(2), u"backlinks"_s, u"waiting"_s, u"-"_s}};
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i].size(), 8);
        QCOMPARE(rows[i].mid(0, 5), expected[i]);
        QVERIFY2(IsListedTime(rows[i][5]), qPrintable(rows[i][5]));
        QCOMPARE(rows[i].mid(6), (QStringList{u"-"_s, u"-"_s}));
    }
}

void QueueTest::refused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("onFile");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err"); // the start of standard error
    QTest::newRow("queue add on a file") << QStringList{u"queue"_s, u"add"_s, u"%1"_s, u"crawl"_s} << true << 1
                                         << kNoQueue;
    QTest::newRow("queue list on a file") << QStringList{u"queue"_s, u"list"_s} << true << 1 << kNoQueue;
    QTest::newRow("worker on a file") << QStringList{u"worker"_s, u"--once"_s} << true << 1 << kNoQueue;
    QTest::newRow("schedule --queue on a file")
        << QStringList{u"schedule"_s, u"add"_s, u"%1"_s, u"crawl"_s, u"--daily"_s, u"03:00"_s, u"--queue"_s} << true
        << 1 << kNoQueue;
    QTest::newRow("a Site not stored") << QStringList{u"queue"_s, u"add"_s, u"http://127.0.0.1:1/none/"_s, u"crawl"_s}
                                       << false << 1
                                       << u"quorin-web-cli: Сайт http://127.0.0.1:1/none/ не найден в базе данных.\n"_s;
    QTest::newRow("a kind twice") << QStringList{u"queue"_s, u"add"_s, u"%1"_s, u"crawl"_s, u"crawl"_s} << false << 1
                                  << u"quorin-web-cli: Вид сбора crawl указан дважды.\n"_s;
    QTest::newRow("an unknown kind") << QStringList{u"queue"_s, u"add"_s, u"%1"_s, u"pages"_s} << false << 2
                                     << u"quorin-web-cli: unknown kind 'pages' (known: "_s;
    QTest::newRow("a worker's unknown kind") << QStringList{u"worker"_s, u"--kinds"_s, u"crawl,pages"_s} << false << 2
                                             << u"quorin-web-cli: unknown kind 'pages' (known: "_s;
    QTest::newRow("queue without an action")
        << QStringList{u"queue"_s} << false << 2 << u"quorin-web-cli: queue wants add, list or clear\n"_s;
}

void QueueTest::refused()
{
    QFETCH(QStringList, args);
    QFETCH(bool, onFile);
    QFETCH(int, status);
    QFETCH(QString, err);
    Sandbox s(services());
    seed(s, 1);
    const QString file = s.dir.filePath(u"work.web"_s);
    if (onFile)
        QVERIFY(SeedDatabase(file, [&](const Store &store) { store.addSite(site(1)); }));
    for (QString &word : args)
        word.replace(u"%1"_s, site(1));
    const Outcome o = s.run(args, onFile ? file : QString());
    QCOMPARE(o.status, status);
    QVERIFY2(o.err.startsWith(err), qPrintable(o.err));
    QCOMPARE(o.out, QString());
    // Nothing was queued.
    if (!onFile)
        QCOMPARE(s.jobs().size(), 0);
}

void QueueTest::workerOnceRunsACrawl()
{
    Sandbox s(services());
    seed(s, 1);
    const QList<qint64> ids = AddedIds(s.run({u"queue"_s, u"add"_s, site(1), u"crawl"_s}));
    QCOMPARE(ids.size(), 1);
    const Outcome o = s.run({u"worker"_s, u"--once"_s});
    QCOMPARE(o.err, QString());
    QCOMPARE(o.status, 0);
    const QString job = u"Задание "_s + QString::number(ids[0]) + u": "_s;
    QVERIFY2(o.out.contains(job + site(1) + u", crawl, начато.\n"_s), qPrintable(o.out));
    QVERIFY2(o.out.contains(job + u"Сканирование сайта: "_s + kCrawlDone + u" (страниц: 3)\n"_s), qPrintable(o.out));
    QVERIFY(o.out.contains(job + u"выполнено.\n"_s));

    const QList<QStringList> rows = s.listed();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].mid(0, 5),
             (QStringList{QString::number(ids[0]), site(1), u"crawl"_s, u"done"_s, QSysInfo::machineHostName()}));
    QVERIFY(IsListedTime(rows[0][6]) && IsListedTime(rows[0][7]));
    const QList<QueuedJob> jobs = s.jobs();
    QCOMPARE(jobs.value(0).result, u"Сканирование сайта: "_s + kCrawlDone + u" (страниц: 3)"_s);
    QCOMPARE(jobs.value(0).attempts, 1);
    checkCrawledOnce(s, 1);

    // Nothing is left for the next one.
    const Outcome idle = s.run({u"worker"_s, u"--once"_s});
    QCOMPARE(idle.status, 0);
    QVERIFY2(idle.out.endsWith(u"Заданий в очереди нет.\n"_s), qPrintable(idle.out));
    QCOMPARE(s.listed().value(0).value(3), u"done"_s);

    // The job that has ended goes; one still waiting stays.
    const QList<qint64> waiting = AddedIds(s.run({u"queue"_s, u"add"_s, site(1), u"backlinks"_s}));
    const Outcome cleared = s.run({u"queue"_s, u"clear"_s});
    QCOMPARE(cleared.status, 0);
    QCOMPARE(cleared.out, u"Удалено завершённых заданий: 1.\n"_s);
    QCOMPARE(s.listed().size(), 1);
    QCOMPARE(s.listed().value(0).mid(0, 4),
             (QStringList{QString::number(waiting.value(0)), site(1), u"backlinks"_s, u"waiting"_s}));
}

// Three workers share nine jobs; the one that runs the slow Site's job is killed in the
// middle of it. The job goes back to the queue as soon as its connection is gone, and in
// the end every job is done once: each Site has one crawl of today, with no row twice.
void QueueTest::killedWorkerJobDoneOnce()
{
    Sandbox s(services());
    seed(s, 9);
    QList<qint64> ids;
    for (int n = 1; n <= 9; ++n)
        ids << AddedIds(s.run({u"queue"_s, u"add"_s, site(n), u"crawl"_s}));
    QCOMPARE(ids.size(), 9);
    const int slow = 5;
    m_slowAsked = 0;
    m_slowSite = slow;
    const QString slowStarted = u"Задание "_s + QString::number(ids[slow - 1]) + u": "_s + site(slow)
                                + u", crawl, начато."_s;

    std::vector<Started> workers;
    for (int i = 0; i < 3; ++i)
        workers.push_back(s.start({u"worker"_s}));
    // The worker that took the slow job is killed once the slow page is being asked for.
    int victim = -1;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
        for (int i = 0; i < int(workers.size()); ++i)
            if (workers[i].printed(slowStarted))
                victim = i;
        return victim >= 0 && m_slowAsked.load() > 0;
        }(),
        60000);
    ::kill(pid_t(workers[victim].process->processId()), SIGKILL);
    const Outcome killed = Sandbox::finish(workers[victim]);
    QCOMPARE(killed.status, -1);
    // What the killed worker finished before the slow job counts; the slow job it never did.
    QString done = killed.out;
    QVERIFY(!done.contains(u"Задание "_s + QString::number(ids[slow - 1]) + u": выполнено."_s));

    // Every job is done, by the workers left.
    const auto ended = [](const QList<QueuedJob> &jobs) {
        return std::all_of(jobs.begin(), jobs.end(),
                           [](const QueuedJob &j) { return j.state == u"done"_s || j.state == u"failed"_s; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(ended(s.jobs()), 120000);
    for (const QueuedJob &job : s.jobs())
        QVERIFY2(job.state == u"done"_s, qPrintable(job.result));
    QCOMPARE(m_slowAsked.load(), 2);
    for (int i = 0; i < int(workers.size()); ++i) {
        if (i == victim)
            continue;
        ::kill(pid_t(workers[i].process->processId()), SIGTERM);
        const Outcome o = Sandbox::finish(workers[i]);
        QCOMPARE(o.status, 0);
        done += o.out;
    }
    for (const QueuedJob &job : s.jobs()) {
        // Once each: one line of its end among the workers left; the slow job twice taken.
        QCOMPARE(done.count(u"Задание "_s + QString::number(job.id) + u": выполнено.\n"_s), 1);
        QCOMPARE(job.attempts, job.id == ids[slow - 1] ? 2 : 1);
    }
    for (int n = 1; n <= 9; ++n)
        checkCrawledOnce(s, n);
    m_slowSite = 0;
}

// SIGTERM in the middle of a job stops it and gives it back: the worker ends with status
// 0, the job waits again, and the next worker does it.
void QueueTest::stopGivesTheJobBack()
{
    Sandbox s(services());
    const int slow = 3;
    seed(s, slow);
    const QList<qint64> ids = AddedIds(s.run({u"queue"_s, u"add"_s, site(slow), u"crawl"_s}));
    QCOMPARE(ids.size(), 1);
    m_slowAsked = 0;
    m_slowSite = slow;
    Started worker = s.start({u"worker"_s});
    QTRY_VERIFY_WITH_TIMEOUT(m_slowAsked.load() > 0, 60000);
    QCOMPARE(s.listed().value(0).value(3), u"running"_s);
    ::kill(pid_t(worker.process->processId()), SIGTERM);
    const Outcome o = Sandbox::finish(worker);
    QCOMPARE(o.status, 0);
    const QString job = u"Задание "_s + QString::number(ids[0]) + u": "_s;
    QVERIFY2(o.out.contains(job + u"остановлено, задание возвращено в очередь.\n"_s), qPrintable(o.out));
    QVERIFY(!o.out.contains(job + u"выполнено."_s));
    QVERIFY(o.out.endsWith(u"Обработчик очереди остановлен.\n"_s));
    const QList<QStringList> rows = s.listed();
    QCOMPARE(rows.value(0).mid(0, 5),
             (QStringList{QString::number(ids[0]), site(slow), u"crawl"_s, u"waiting"_s, u"-"_s}));

    const Outcome next = s.run({u"worker"_s, u"--once"_s, u"--kinds"_s, u"crawl"_s});
    QCOMPARE(next.status, 0);
    QVERIFY2(next.out.contains(job + u"выполнено.\n"_s), qPrintable(next.out));
    QCOMPARE(s.listed().value(0).value(3), u"done"_s);
    checkCrawledOnce(s, slow);
    m_slowSite = 0;
}

// A schedule with --queue puts its kinds in the queue when it runs, and runs nothing: a
// worker does. A worker of other kinds leaves them waiting.
void QueueTest::scheduleQueuesItsKinds()
{
    Sandbox s(services());
    seed(s, 1);
    const Outcome added = s.run(
        {u"schedule"_s, u"add"_s, site(1), u"crawl"_s, u"backlinks"_s, u"--daily"_s, u"03:00"_s, u"--queue"_s});
    QCOMPARE(added.err, QString());
    QCOMPARE(added.status, 0);
    const QString id = added.out.mid(u"Расписание "_s.size(), 8);
    const Outcome listed = s.run({u"schedule"_s, u"list"_s});
    QCOMPARE(listed.out.section(u'\t', 2, 2), u"queue: crawl backlinks"_s);

    const Outcome ran = s.run({u"schedule"_s, u"run"_s, id});
    QCOMPARE(ran.err, QString());
    QCOMPARE(ran.status, 0);
    const QList<QueuedJob> jobs = s.jobs();
    QCOMPARE(jobs.size(), 2);
    QVERIFY2(ran.out.contains(u"Сканирование сайта: поставлено в очередь (задание %1).\n"_s.arg(jobs[0].id)),
             qPrintable(ran.out));
    QVERIFY(ran.out.contains(u"Поиск внешних ссылок: поставлено в очередь (задание %1).\n"_s.arg(jobs[1].id)));
    QVERIFY(!ran.out.contains(kCrawlDone));
    QCOMPARE(s.run({u"dates"_s, site(1), u"pages"_s}).out, QString());

    const Outcome worked = s.run({u"worker"_s, u"--once"_s, u"--kinds"_s, u"crawl"_s});
    QCOMPARE(worked.status, 0);
    QStringList states;
    for (const QStringList &row : s.listed())
        states << row.value(2) + u' ' + row.value(3);
    QCOMPARE(states, (QStringList{u"crawl done"_s, u"backlinks waiting"_s}));
    checkCrawledOnce(s, 1);
}

QTEST_GUILESS_MAIN(QueueTest)
#include "tst_queue.moc"
