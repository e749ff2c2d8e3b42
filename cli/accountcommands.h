#pragma once

#include "arguments.h"

#include <QString>

namespace quorin {
struct ServiceSettings;
}

namespace quorin::cli {

// login, logout, accounts: the webmaster consoles' sign-ins, kept in the desktop's
// keyring. They need no working database.
bool IsAccountCommand(const QString &command);
int RunAccountCommand(const Invocation &inv, const ServiceSettings &services);

// A --set value of a console's setting (hosts, application ids); other keys are left
// alone.
void OverrideAccountSetting(const QString &key, const QString &value, ServiceSettings *services);

} // namespace quorin::cli
