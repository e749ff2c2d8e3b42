#include "notification.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QVariantMap>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

const QString kService = u"org.freedesktop.Notifications"_s;

// The session bus; a run started by cron knows no address, but the user's bus of a
// running session is at its usual place.
QDBusConnection SessionBus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return QDBusConnection::sessionBus();
    const QString socket = u"/run/user/"_s + QString::number(::getuid()) + u"/bus"_s;
    if (!QFileInfo::exists(socket))
        return QDBusConnection::sessionBus();
    return QDBusConnection::connectToBus(u"unix:path="_s + socket, u"quorin-notification"_s);
}

} // namespace

bool SendDesktopNotification(const QString &summary, const QString &body)
{
    QDBusConnection bus = SessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, u"/org/freedesktop/Notifications"_s, kService,
                                                       u"Notify"_s);
    call << u"Quorin WEB"_s << uint(0) << u"org.example.quorinweb"_s << summary << body << QStringList()
         << QVariantMap() << int(-1);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace quorin
