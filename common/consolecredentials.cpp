/*
 * Passes console names through to the service names, and turns what Accounts gives into
 * credentials with at most one field filled.
 */
#include "consolecredentials.h"

#include "accounts.h"

namespace quorin {

QString ConsoleSourceName(ConsoleSource source)
{
    return ServiceName(source);
}

QString ConsoleSourceTitle(ConsoleSource source)
{
    return ServiceTitle(source);
}

bool ParseConsoleSource(const QString &name, ConsoleSource *source)
{
    const std::optional<Service> named = ServiceNamed(name);
    // An unknown name leaves the caller's value untouched.
    if (named)
        *source = *named;
    return named.has_value();
}

ConsoleCredentials ConsoleCredentialsOf(Accounts &accounts, ConsoleSource source, QString *whyNone)
{
    ConsoleCredentials credentials;
    if (source == Service::Bing)
        credentials.apiKey = accounts.bingKey().trimmed();
    else
        credentials.bearerToken = accounts.accessToken(source).value_or(QString()).trimmed();
    // Accounts keeps only its last call's reason, so it is read at once; on success the caller's
    // text stays as it was.
    if (credentials.isEmpty() && whyNone)
        *whyNone = accounts.whyNone();
    return credentials;
}

} // namespace quorin
