#pragma once

#include "secrets.h"

#include <QString>

namespace quorin {

class Accounts;

// The webmaster consoles whose data the program collects: the services it signs in to.
using ConsoleSource = Service;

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

// The sign-in of `source` for a collection, as `accounts` give it: their environment
// variables (QUORIN_YANDEX_TOKEN, QUORIN_GOOGLE_TOKEN or QUORIN_GOOGLE_KEY_FILE,
// QUORIN_BING_KEY) first, else the keyring, a token refreshed when it has expired.
// Empty when there is none, and `*whyNone` then says how to sign in. Waits for the
// keyring and the token endpoint: never on the window's UI thread.
ConsoleCredentials ConsoleCredentialsOf(Accounts &accounts, ConsoleSource source, QString *whyNone);

} // namespace quorin
