/*
 * Runs the command-line program as a measured child process, inspects database files through
 * separate SQLite connections and sets up a linked test site. Sandbox supplies the folder,
 * environment and database path, and hands the launch to Child, which spawns the process, polls it
 * and collects its output once it has ended. Everything learned about the process is filled in by
 * Child::reap, which running, wait and the destructor all go through. CheckDatabase and QueryRows
 * each open a Connection that lasts for one call.
 */
#include "harness.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <QSqlRecord>

#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quorin::reliability {

namespace {

qint64 NowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A connection that is removed with the object.
class Connection
{
public:
    // Qt keeps connections in a table shared by the whole process, so a random name lets several
    // exist at once, even on the same file. Only the name is stored, and db() looks the handle up
    // again.
    explicit Connection(const QString &path)
        : m_name(QStringLiteral("reliability-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        // Waits up to 10 seconds for a lock held by another process before reporting the database
        // as busy.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        m_open = db.open();
        if (!m_open)
            m_error = db.lastError().text();
    }
    ~Connection()
    {
        {
            // The inner block destroys this handle before removeDatabase, which expects no handle
            // or query to be using the connection. For the same reason, callers declare their
            // QSqlQuery after the Connection, so that it is destroyed first.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    bool open() const { return m_open; }
    QString error() const { return m_error; }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
    bool m_open = false;
    QString m_error;
};

} // namespace

Child::~Child()
{
    // A child still running is killed and then reaped, so neither a process nor a zombie outlives
    // the object.
    if (m_pid > 0 && !m_done) {
        ::kill(m_pid, SIGKILL);
        reap(0);
    }
}

// Returns false if the process could not be spawned. The object can be used again after its child
// has been reaped, but not before, because m_pid is overwritten here.
bool Child::start(const QString &program, const QStringList &args, const QProcessEnvironment &env,
                  const QString &dir)
{
    // The random tag lets several children write their output into the same folder.
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    m_outPath = QDir(dir).filePath(QStringLiteral("child-%1.out").arg(tag));
    m_errPath = QDir(dir).filePath(QStringLiteral("child-%1.err").arg(tag));

    std::vector<QByteArray> argBytes{QFile::encodeName(program)};
    for (const QString &a : args)
        argBytes.push_back(a.toLocal8Bit());
    // argv holds bare pointers into argBytes, so that vector is complete before they are taken and
    // must stay alive until posix_spawn returns. The same goes for envp and envBytes.
    std::vector<char *> argv;
    for (QByteArray &a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envBytes;
    for (const QString &e : env.toStringList())
        envBytes.push_back(e.toLocal8Bit());
    std::vector<char *> envp;
    for (QByteArray &e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray outName = QFile::encodeName(m_outPath);
    const QByteArray errName = QFile::encodeName(m_errPath);
    // Reading standard input gives end of file at once, so the child cannot hang waiting for a
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Output goes to files rather than pipes, so a child that prints a lot does not block while
    // nobody reads.
    posix_spawn_file_actions_addopen(&actions, 1, outName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    m_startedMs = NowMs();
    const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // The pid is not meaningful after a failed spawn; -1 makes the other methods treat the
        // object as having no child.
        m_pid = -1;
        return false;
    }
    m_done = false;
    m_result = ChildResult{};
    return true;
}

// Returns true once the child has been collected, now or earlier. With WNOHANG it returns false at
// once while the child runs; with 0 it blocks until the end. wait4 is used because it reports the
// resource usage of this one child.
bool Child::reap(int options)
{
    if (m_done)
        return true;
    if (m_pid <= 0)
        return false;
    int status = 0;
    rusage usage{};
    pid_t r;
    do {
        r = ::wait4(m_pid, &status, options, &usage);
    } while (r < 0 && errno == EINTR);
    if (r != m_pid)
        return false;
    // From here on the pid may be given to another process, so m_done stops any later kill or wait
    // on it.
    m_done = true;
    m_result.ms = NowMs() - m_startedMs;
    m_result.peakRssKb = usage.ru_maxrss;
    if (WIFEXITED(status)) {
        m_result.exited = true;
        m_result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        m_result.signal = WTERMSIG(status);
    }
    // Read only after the child has ended, so its output is complete, and before the files are
    // removed.
    m_result.out = ReadFile(m_outPath);
    m_result.err = ReadFile(m_errPath);
    QFile::remove(m_outPath);
    QFile::remove(m_errPath);
    return true;
}

bool Child::running()
{
    return m_pid > 0 && !reap(WNOHANG);
}

void Child::signal(int sig)
{
    // An ended child that has not been reaped still owns its pid, so signalling it cannot hit
    // another process.
    if (m_pid > 0 && !m_done)
        ::kill(m_pid, sig);
}

// Polls about every 2 ms, so the measured time can be late by roughly that much. A child that was
// never started gives the default result at once.
ChildResult Child::wait(int timeoutMs)
{
    const qint64 deadline = NowMs() + timeoutMs;
    while (running()) {
        if (NowMs() >= deadline) {
            ::kill(m_pid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait is short. If the child ended by
            // itself just before the kill, its own exit status is kept and timedOut is set all the
            // same.
            reap(0);
            m_result.timedOut = true;
            break;
        }
        ::usleep(2000);
    }
    return m_result;
}

QString CliPath()
{
    return QStringLiteral(QUORIN_CLI_PATH);
}

Sandbox::Sandbox()
{
    QDir().mkpath(path(QStringLiteral(".config")));
}

QProcessEnvironment Sandbox::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral(".local/share")));
    // Without the display variables the child does not find the desktop session of whoever runs
    // the tests.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

bool Sandbox::startCli(Child &child, const QStringList &args, const QProcessEnvironment *env) const
{
    QStringList all = args;
    // value(0) is an empty string for an empty list, so no arguments at all is accepted too.
    // {"crawl", site} becomes {"--database", ".../work.web", "crawl", site}.
    if (args.value(0) != QLatin1String("--database"))
        all = QStringList{QStringLiteral("--database"), database()} + args;
    return child.start(CliPath(), all, env ? *env : environment(), m_dir.path());
}

ChildResult Sandbox::cli(const QStringList &args, int timeoutMs, const QProcessEnvironment *env) const
{
    Child child;
    // A failed start gives the default result: exited false, status -1 and signal 0.
    if (!startCli(child, args, env))
        return {};
    return child.wait(timeoutMs);
}

// Stops at the first step that fails and leaves the later fields at their defaults, which intact()
// rejects. An error from the integrity check goes into `integrity`, where it differs from "ok".
DatabaseCheck CheckDatabase(const QString &path)
{
    DatabaseCheck check;
    Connection c(path);
    if (!c.open()) {
        check.error = c.error();
        return check;
    }
    check.opened = true;
    QSqlQuery q(c.db());
    if (!q.exec(QStringLiteral("PRAGMA integrity_check"))) {
        check.integrity = q.lastError().text();
        return check;
    }
    QStringList lines;
    while (q.next())
        lines << q.value(0).toString();
    check.integrity = lines.join(u'\n');
    if (!q.exec(QStringLiteral("PRAGMA foreign_key_check"))) {
        check.error = q.lastError().text();
        return check;
    }
    // The count moves from -1 to 0 only once the check has run, so "not checked" differs from "no
    // errors". Each row returned is one violation.
    check.foreignKeyErrors = 0;
    while (q.next())
        ++check.foreignKeyErrors;
    return check;
}

QStringList QueryRows(const QString &path, const QString &sql)
{
    Connection c(path);
    if (!c.open())
        return {QStringLiteral("error: ") + c.error()};
    QSqlQuery q(c.db());
    if (!q.exec(sql))
        return {QStringLiteral("error: ") + q.lastError().text()};
    QStringList rows;
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i)
            cells << q.value(i).toString();
        rows << cells.join(u'\t');
    }
    return rows;
}

QByteArray ReadFile(const QString &path)
{
    // A file that cannot be opened gives an empty array, just like an empty file.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

long OwnPeakRssKb()
{
    // This is a high-water mark for the whole life of the process, so it does not fall when memory
    // is freed.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace quorin::reliability

#include "support/fakeserver.h"

namespace quorin::reliability {

void ServeTreeSite(test::FakeServer &server, const QByteArray &prefix, int pages, int delayMs, const QList<int> &held,
                   int heldMs)
{
    // `prefix` must end in a slash: the links below are relative, and "p2.html" has to resolve to
    // the same path that name(2) registers.
    const auto name = [&](int k) { return k == 0 ? prefix : prefix + "p" + QByteArray::number(k) + ".html"; };
    for (int k = 0; k < pages; ++k) {
        test::FakeResponse r;
        r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        r.delayMs = held.contains(k) ? heldMs : delayMs;
        QByteArray body = "<html><body><h1>" + QByteArray::number(k) + "</h1><a href=\"" + prefix + "\">home</a> ";
        // The start page needs its own case, as 2 * 0 would link it to itself. With 6 pages, page
        // 2 links to 4 and 5, while page 3 gets no children because 6 and 7 are out of range.
        const int children[] = {k == 0 ? 1 : 2 * k, k == 0 ? -1 : 2 * k + 1};
        for (const int c : children)
            if (c > 0 && c < pages)
                body += "<a href=\"p" + QByteArray::number(c) + ".html\">page " + QByteArray::number(c) + "</a> ";
        body += "<a href=\"http://elsewhere.example/\">out</a></body></html>";
        r.body = body;
        server.setResponse(name(k), r);
    }
}

QStringList PageRows(const QString &database, const QString &isoDate)
{
    // "Today" is the local date, worked out by SQLite when the query runs. A failed query comes
    // back as the single "error: " row of QueryRows.
    const QString date = isoDate.isEmpty() ? QStringLiteral("date('now','localtime')") : u'\'' + isoDate + u'\'';
    return QueryRows(database, QStringLiteral("SELECT url FROM pages WHERE dates = %1 ORDER BY id").arg(date));
}

} // namespace quorin::reliability
