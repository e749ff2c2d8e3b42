#pragma once

#include <QString>

namespace quorin {

// The webmaster consoles whose data the program collects.
enum class ConsoleSource { Yandex, Google, Bing };

// "yandex", "google", "bing": the name the command line and the database use.
QString ConsoleSourceName(ConsoleSource source);
// The name the user reads: "Яндекс.Вебмастер", "Google Search Console", "Bing Webmaster Tools".
QString ConsoleSourceTitle(ConsoleSource source);
// The source of a name; false for an unknown one.
bool ParseConsoleSource(const QString &name, ConsoleSource *source);

// What a console's interface takes as the user's sign-in: a bearer token (Yandex's
// OAuth token, Google's access token) or Bing's API key. It lives in memory only and
// is never written to a log, a message, a setting, the database or a process's
// arguments.
struct ConsoleCredentials {
    QString bearerToken;
    QString apiKey;
    bool isEmpty() const { return bearerToken.isEmpty() && apiKey.isEmpty(); }
};

// The sign-in of `source` from the environment: QUORIN_YANDEX_TOKEN,
// QUORIN_GOOGLE_TOKEN (bearer tokens) or QUORIN_BING_KEY (an API key). The one place
// that reads them.
ConsoleCredentials ConsoleCredentialsFromEnvironment(ConsoleSource source);

} // namespace quorin
