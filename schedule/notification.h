#pragma once

#include <QString>

namespace quorin {

// Shows a desktop notification through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus). False when no session bus or no
// service answers; nothing is shown then and nothing else happens.
bool SendDesktopNotification(const QString &summary, const QString &body);

} // namespace quorin
