#pragma once

// Shared pieces of the reliability cases: the command-line program run as a child
// process whose peak memory is measured, sandboxes with a home folder of their own,
// and checks of a database file from outside the program.

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

namespace quorin::reliability {

// How a child process ended.
struct ChildResult {
    bool exited = false;    // ended by exit(); else by a signal (or still running)
    int status = -1;        // exit status when `exited`
    int signal = 0;         // the signal that ended it otherwise
    long peakRssKb = 0;     // ru_maxrss of the child
    qint64 ms = 0;          // wall time from start to end
    QByteArray out, err;    // standard output and error
    bool timedOut = false;  // killed by wait() at its deadline
};

// A child process started with posix_spawn; its standard output and error go to files
// in `dir`, and wait4 gives its own resource usage.
class Child
{
public:
    Child() = default;
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool start(const QString &program, const QStringList &args, const QProcessEnvironment &env,
               const QString &dir);
    pid_t pid() const { return m_pid; }
    bool running();                 // reaps the child when it has ended
    void signal(int sig);
    // Waits up to timeoutMs (then kills with SIGKILL and sets timedOut).
    ChildResult wait(int timeoutMs);

private:
    bool reap(int options);
    pid_t m_pid = -1;
    QString m_outPath, m_errPath;
    qint64 m_startedMs = 0;
    ChildResult m_result;
    bool m_done = false;
};

// The built command-line program.
QString CliPath();

// A folder of its own with a working database path and an environment whose home and
// settings folders lie inside it.
class Sandbox
{
public:
    Sandbox();
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString database() const { return path(QStringLiteral("work.web")); }
    QProcessEnvironment environment() const;
    // Runs the program on this sandbox's database (unless args start with --database)
    // and waits for it.
    ChildResult cli(const QStringList &args, int timeoutMs = 60000, const QProcessEnvironment *env = nullptr) const;
    // Starts it without waiting.
    bool startCli(Child &child, const QStringList &args, const QProcessEnvironment *env = nullptr) const;
    bool ok() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};

// What SQLite itself says of a database file, asked on a connection of its own.
struct DatabaseCheck {
    bool opened = false;
    QString integrity;      // "ok" when intact
    int foreignKeyErrors = -1;
    QString error;
    bool intact() const { return opened && integrity == QLatin1String("ok") && foreignKeyErrors == 0; }
};
DatabaseCheck CheckDatabase(const QString &path);

// Runs a SELECT on its own read-only connection and returns the rows, columns joined
// by tabs. An error returns a single row starting with "error: ".
QStringList QueryRows(const QString &path, const QString &sql);

QByteArray ReadFile(const QString &path);
bool WriteFile(const QString &path, const QByteArray &bytes);

// The peak RSS of the calling process itself, kB.
long OwnPeakRssKb();

} // namespace quorin::reliability

namespace quorin::test {
class FakeServer;
}

namespace quorin::reliability {

// A site of `pages` pages under `prefix` ("/site/"): the start page links to p1.html,
// and page k to pages 2k and 2k+1 (a tree, so the crawl order is fixed) and back to the
// start page. Every answer waits `delayMs`, those of the pages in `held` `heldMs`.
void ServeTreeSite(test::FakeServer &server, const QByteArray &prefix, int pages, int delayMs,
                   const QList<int> &held = {}, int heldMs = 0);

// The rows of the pages table as "url" lines in id order, for one date ('now': today).
QStringList PageRows(const QString &database, const QString &isoDate = QString());

} // namespace quorin::reliability
