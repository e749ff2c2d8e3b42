// A stand-in for the desktop's notification service, for the tests: owns
// org.freedesktop.Notifications on the session bus, runs the command that follows
// FILE, and when the command has ended writes every notification it was sent to FILE
// (a JSON array of {summary, body}) and ends with the command's exit status.
// Usage: schedule_notifystandin FILE PROGRAM [ARGUMENT]...
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QVariantMap>

#include <cstdio>

using namespace Qt::StringLiterals;

class Notifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QJsonArray seen;

public slots:
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        (void)replaces, (void)actions, (void)hints, (void)timeout;
        seen.append(QJsonObject{{u"app"_s, app}, {u"icon"_s, icon}, {u"summary"_s, summary}, {u"body"_s, body}});
        return uint(seen.size());
    }
    QStringList GetCapabilities() { return {u"body"_s}; }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fputs("usage: schedule_notifystandin FILE PROGRAM [ARGUMENT]...\n", stderr);
        return 2;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    Notifications service;
    if (!bus.registerObject(u"/org/freedesktop/Notifications"_s, &service, QDBusConnection::ExportAllSlots)
        || !bus.registerService(u"org.freedesktop.Notifications"_s)) {
        std::fputs("schedule_notifystandin: no session bus\n", stderr);
        return 3;
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(&child, &QProcess::finished, &app, [&](int code, QProcess::ExitStatus status) {
        QFile out(args[1]);
        if (out.open(QIODevice::WriteOnly))
            out.write(QJsonDocument(service.seen).toJson());
        app.exit(status == QProcess::NormalExit ? code : 4);
    });
    QObject::connect(&child, &QProcess::errorOccurred, &app, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            app.exit(5);
    });
    child.start(args[2], args.mid(3));
    return app.exec();
}

#include "notifystandin.moc"
