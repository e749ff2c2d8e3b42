#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace quorin::test {

// A Secret Service of a test's own: a private D-Bus session (dbus-daemon) with
// gnome-keyring-daemon on it, its "login" keyring unlocked with a known password, in a
// temporary home. Nothing of the user's session or keyring is touched. available() is
// false, with why(), when the programs are not installed or do not start.
class PrivateKeyring
{
public:
    PrivateKeyring()
    {
        const QString bus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (bus.isEmpty() || keyring.isEmpty()) {
            m_why = QStringLiteral("dbus-daemon or gnome-keyring-daemon is not installed");
            return;
        }
        m_env.insert(QStringLiteral("HOME"), m_home.path());
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral(".config")));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral(".local/share")));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("run")));
        QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        QDir(m_home.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(m_home.filePath(QStringLiteral("run")), owner);

        m_bus.setProgram(bus);
        m_bus.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                            QStringLiteral("--print-address=1")});
        m_bus.setProcessEnvironment(environment());
        m_bus.start();
        QByteArray address;
        while (!address.contains('\n') && m_bus.waitForReadyRead(10000))
            address += m_bus.readAllStandardOutput();
        address = address.trimmed();
        if (address.isEmpty()) {
            m_why = QStringLiteral("dbus-daemon gave no address");
            return;
        }
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));

        m_daemon.setProgram(keyring);
        m_daemon.setArguments(
            {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        m_daemon.setProcessEnvironment(environment());
        m_daemon.start();
        if (!m_daemon.waitForStarted(10000)) {
            m_why = QStringLiteral("gnome-keyring-daemon did not start");
            return;
        }
        // It reads the password to the end of its input before it makes the keyring.
        m_daemon.write("test-password");
        m_daemon.waitForBytesWritten(10000);
        m_daemon.closeWriteChannel();
        m_available = true;
    }

    ~PrivateKeyring()
    {
        for (QProcess *p : {&m_daemon, &m_bus})
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished();
                }
            }
    }

    PrivateKeyring(const PrivateKeyring &) = delete;
    PrivateKeyring &operator=(const PrivateKeyring &) = delete;

    bool available() const { return m_available; }

    // Whether the "login" keyring is on the bus and unlocked: the daemon answers reads
    // a moment before its keyring takes writes. Wait for it with QTRY_VERIFY.
    bool ready() const
    {
        QProcess ask;
        ask.setProcessEnvironment(environment());
        ask.start(QStringLiteral("dbus-send"),
                  {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                   QStringLiteral("--dest=org.freedesktop.secrets"),
                   QStringLiteral("/org/freedesktop/secrets/collection/login"),
                   QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                   QStringLiteral("string:org.freedesktop.Secret.Collection"), QStringLiteral("string:Locked")});
        if (!ask.waitForFinished(10000) || ask.exitCode() != 0)
            return false;
        return ask.readAllStandardOutput().contains("boolean false");
    }
    QString why() const { return m_why; }
    QString home() const { return m_home.path(); }

    // The variables of the private session: the system's, with the bus, home and XDG
    // folders of the keyring's own.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        for (const QString &name : m_env.keys())
            env.insert(name, m_env.value(name));
        return env;
    }

    // Puts the private session's variables in this process's environment, for a
    // keyring client in the test itself (before its first use of D-Bus).
    void enter() const
    {
        for (const QString &name : m_env.keys())
            qputenv(name.toLocal8Bit().constData(), m_env.value(name).toLocal8Bit());
        qunsetenv("DISPLAY");
    }

private:
    QTemporaryDir m_home;
    QProcessEnvironment m_env;
    QProcess m_bus;
    QProcess m_daemon;
    bool m_available = false;
    QString m_why;
};

} // namespace quorin::test
