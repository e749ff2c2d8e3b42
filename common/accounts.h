#pragma once

#include "oauth.h"
#include "secrets.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <optional>

namespace quorin {

class HttpClient;
struct ServiceSettings;

// Variables the command line takes secrets from when no keyring is there (cron, a
// server): a token or key as it is, and the path of a service account's key file.
inline constexpr char kYandexTokenVariable[] = "QUORIN_YANDEX_TOKEN";
inline constexpr char kGoogleTokenVariable[] = "QUORIN_GOOGLE_TOKEN";
inline constexpr char kGoogleKeyFileVariable[] = "QUORIN_GOOGLE_KEY_FILE";
inline constexpr char kBingKeyVariable[] = "QUORIN_BING_KEY";

// The largest service account key file read.
inline constexpr qint64 kMaxKeyFileBytes = 64 * 1024;

// What the sign-ins need of the settings.
struct AccountSettings {
    QString yandexOAuthHost;
    QString yandexClientId;
    QString googleOAuthHost;
    QString googleAuthHost;
    QString googleClientId;
};
AccountSettings AccountSettingsOf(const ServiceSettings &settings);

// Where a service's secret came from.
enum class SecretSource { None, Keyring, Environment };
// "keyring", "environment", "-".
QString SecretSourceName(SecretSource source);

struct AccountState {
    bool signedIn = false;
    SecretSource source = SecretSource::None;
    QString problem; // the keyring did not answer: why
};

// No sign-in to `service`: how to sign in (and, where the keyring did not answer, why).
QString NotSignedInMessage(Service service, const QString &keyringProblem = {});
// A token the service refused (expired or revoked): sign in again. A collection that
// gets 401 from a console shows this.
QString SignInAgainMessage(Service service);

// What a sign-in or a sign-out changes in the keyring.
struct SecretChange {
    QList<QPair<QString, QString>> write;
    QStringList remove;
};
// Tokens of an OAuth sign-in, with the application id that refreshes them.
SecretChange SignedInWithTokens(Service service, const OAuthTokens &tokens, const QString &clientId);
// A Yandex token pasted as it is.
SecretChange SignedInWithToken(const QString &token);
// A Google service account's key file, as read.
SecretChange SignedInWithKeyFile(const QByteArray &keyFile);
SecretChange SignedInWithBingKey(const QString &key);
// Every sign-in of the service; the application's secret stays.
SecretChange SignedOut(Service service);
// The name of a service's application secret; empty for Bing.
QString ClientSecretName(Service service);

// Carries the change out, waiting (the command line, a worker thread): the first
// failure's reason, or empty.
QString ApplyChange(SecretStore &store, const SecretChange &change);
// The same one job after another, answering through `done` (the window's UI thread).
void ApplyChangeLater(SecretStore &store, const SecretChange &change, std::function<void(const QString &error)> done);

// The consoles' access tokens and keys for a collection: from the environment's
// variables (the command line and the window's console collection give their process's
// environment), else from the keyring, refreshed when they expire (and the refreshed
// tokens stored). Waits for the keyring and the token endpoint: call it on a worker
// thread or from the command line, never on the window's UI thread.
class Accounts
{
public:
    Accounts(SecretStore &secrets, HttpClient &http, AccountSettings settings,
             QProcessEnvironment environment = QProcessEnvironment());

    // Yandex's or Google's access token; none, with whyNone() saying why.
    std::optional<QString> accessToken(Service service);
    // Bing's API key; empty, with whyNone() saying why.
    QString bingKey();
    // Why the last call gave nothing: how to sign in, or to sign in again.
    QString whyNone() const { return m_whyNone; }

    // Whether the service is signed in and where its secret is, without asking the
    // service.
    AccountState state(Service service);

    // Seconds since the epoch (tests set their own clock).
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

private:
    std::optional<QString> fromEnvironment(Service service);
    std::optional<QString> oauthToken(Service service, const QString &stored);
    std::optional<QString> serviceAccountToken(const QByteArray &keyFile, Service service);
    std::optional<QString> none(const QString &why);

    SecretStore &m_secrets;
    HttpClient &m_http;
    AccountSettings m_settings;
    QProcessEnvironment m_environment;
    std::function<qint64()> m_clock;
    QString m_whyNone;
    // A service account's access token, good for an hour: asked for once.
    OAuthTokens m_serviceAccountToken;
};

} // namespace quorin
