#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace quorin::test {

// True when the tests of this process run on a PostgreSQL server rather than on a file
// (CTest runs the tests of the store and the collections both ways).
inline bool OnServer()
{
    return qEnvironmentVariableIsSet("QUORIN_TEST_SERVER");
}

// A PostgreSQL server of the test process's own: a cluster made by initdb in a temporary
// folder, listening only on a Unix socket in that folder, with trust for the local user
// "quorin". Started on first use, stopped when the process ends; a watcher stops it too
// when the process is killed. Run as an unprivileged user: when the tests run as root,
// the cluster belongs to the "postgres" account that the server's package makes.
class TestServer
{
public:
    static TestServer &instance()
    {
        static TestServer server;
        return server;
    }

    // The folder of the server's socket, as a URI's host takes it.
    const QString &socketFolder() const { return m_folder; }

    // The URI of a new, empty database on the server.
    QString newDatabase()
    {
        const QString name = QStringLiteral("t%1").arg(++m_databases);
        QString error;
        if (!admin(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1").arg(name), &error))
            qFatal("test server: %s", qPrintable(error));
        return uri(name);
    }

    QString uri(const QString &database) const
    {
        return QStringLiteral("postgresql://quorin@/%1?host=%2").arg(database, m_folder);
    }

    // Runs `sql` as the server's superuser on the database `database`.
    bool admin(const QString &database, const QString &sql, QString *error = nullptr)
    {
        const QString name = QStringLiteral("test-server-admin-") + database;
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setConnectOptions(QStringLiteral("host=%1;user=quorin;dbname=%2").arg(m_folder, database));
            QSqlQuery q(db);
            ok = db.open() && q.exec(sql);
            if (!ok && error)
                *error = q.lastError().isValid() ? q.lastError().text() : db.lastError().text();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    }

    // A role that signs in with `password` (the server trusts only its own superuser on
    // the socket without one), owning the new database `database`.
    void addPasswordRole(const QString &role, const QString &password, const QString &database)
    {
        // The line before trust: this role's password is asked for on the socket.
        QFile hba(m_data + QStringLiteral("/pg_hba.conf"));
        if (!hba.open(QIODevice::ReadOnly))
            qFatal("test server: no pg_hba.conf");
        const QByteArray lines = hba.readAll();
        hba.close();
        if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || hba.write("local all " + role.toUtf8() + " scram-sha-256\n" + lines) < 0)
            qFatal("test server: cannot write pg_hba.conf");
        hba.close();
        QString quoted = password;
        quoted.replace(u'\'', QStringLiteral("''"));
        QString error;
        if (!admin(QStringLiteral("postgres"), QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(role, quoted), &error)
            || !admin(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(database, role), &error)
            || !admin(QStringLiteral("postgres"), QStringLiteral("SELECT pg_reload_conf()"), &error))
            qFatal("test server: %s", qPrintable(error));
    }

    ~TestServer()
    {
        // At the process's end: no Qt machinery, only the system's.
        const QByteArray stop = (m_account.isEmpty() ? QByteArray() : "runuser -u " + m_account.toLocal8Bit() + " -- ")
            + m_bin.toLocal8Bit() + "/pg_ctl -D " + m_data.toLocal8Bit() + " -m immediate -s stop; rm -rf "
            + m_folder.toLocal8Bit();
        [[maybe_unused]] const int ignored = std::system(stop.constData());
    }

private:
    TestServer()
    {
        for (const QString &version : QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            if (QFile::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(version)))
                m_bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version);
        if (m_bin.isEmpty())
            qFatal("test server: no PostgreSQL server installed (Debian package postgresql)");
        // A short path: a Unix socket's name may not be long.
        QByteArray folder = QByteArrayLiteral("/tmp/quorin-pg-XXXXXX");
        if (!::mkdtemp(folder.data()))
            qFatal("test server: cannot make a folder");
        m_folder = QString::fromLocal8Bit(folder);
        m_data = m_folder + QStringLiteral("/data");
        if (::geteuid() == 0) {
            const passwd *account = ::getpwnam("postgres");
            if (!account)
                account = ::getpwnam("nobody");
            if (!account || ::chown(folder.constData(), account->pw_uid, account->pw_gid) != 0)
                qFatal("test server: no unprivileged account to run the server");
            m_account = QString::fromLocal8Bit(account->pw_name);
        }
        run(m_bin + QStringLiteral("/initdb"), {QStringLiteral("-D"), m_data, QStringLiteral("-A"), QStringLiteral("trust"),
                                               QStringLiteral("-U"), QStringLiteral("quorin"), QStringLiteral("-N"),
                                               QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"),
                                               // Texts compared by the database default sort by language,
                                               // not by their bytes: a statement that sorts by them shows.
                                               QStringLiteral("--locale-provider=icu"), QStringLiteral("--icu-locale=en-US"),
                                               QStringLiteral("--no-instructions")},
            true);
        run(m_bin + QStringLiteral("/pg_ctl"),
            {QStringLiteral("-D"), m_data, QStringLiteral("-w"), QStringLiteral("-s"), QStringLiteral("-l"), m_folder + QStringLiteral("/log"),
             QStringLiteral("-o"),
             QStringLiteral("-k %1 -c listen_addresses= -c fsync=off -c full_page_writes=off -c max_connections=200").arg(m_folder),
             QStringLiteral("start")},
            true);
        // Stops the server when this process ends without stopping it (killed, crashed).
        QProcess::startDetached(QStringLiteral("/bin/sh"),
                                {QStringLiteral("-c"),
                                 QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 1; done; %2 %3/pg_ctl -D %4 -m immediate -s stop >/dev/null 2>&1; rm -rf %5")
                                     .arg(QCoreApplication::applicationPid())
                                     .arg(m_account.isEmpty() ? QString() : QStringLiteral("runuser -u %1 --").arg(m_account), m_bin, m_data, m_folder)});
    }

    // Runs a server program, as the unprivileged account when there is one.
    void run(const QString &program, const QStringList &arguments, bool required = false) const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        if (m_account.isEmpty())
            p.start(program, arguments);
        else
            p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), m_account, QStringLiteral("--"), program} + arguments);
        const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (!ok && required)
            qFatal("test server: %s failed: %s", qPrintable(program), p.readAll().constData());
    }

    QString m_bin;
    QString m_folder;
    QString m_data;
    QString m_account;
    int m_databases = 0;
};

} // namespace quorin::test
