#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quorin {

class HttpClient;

// What a token endpoint gave. expiresAt: seconds since the epoch, 0 when unknown.
struct OAuthTokens {
    QString accessToken;
    QString refreshToken;
    qint64 expiresAt = 0;
};

// A sign-in step as it ended: the tokens, or the reason there are none. `signInAgain`:
// the grant is expired or revoked, and only a new sign-in helps. Reasons never hold a
// secret of the request, whatever the server sent back.
struct OAuthOutcome {
    std::optional<OAuthTokens> tokens;
    QString error;
    bool signInAgain = false;
};

// The token of a JSON object stored in the keyring, and back.
QString TokensToJson(const OAuthTokens &tokens);
std::optional<OAuthTokens> TokensFromJson(const QString &json);

// application/x-www-form-urlencoded of the pairs, in order.
QByteArray FormBody(const QList<QPair<QString, QString>> &fields);
// Base64url without padding (RFC 7515).
QByteArray Base64Url(const QByteArray &bytes);
// `text` with every one of `secrets` (non-empty ones) put as "***".
QString Redacted(QString text, const QStringList &secrets);

// The refresh grant at `tokenUrl`. A refused refresh token asks to sign in again; the
// answer's own refresh token, when none came, is the old one.
OAuthOutcome RefreshTokens(HttpClient &http, const QString &tokenUrl, const QString &clientId,
                           const QString &clientSecret, const QString &refreshToken, qint64 now);

// ---------------------------------------------------------------------------
// Yandex: the device flow. The user opens verificationUrl and types userCode while the
// program asks the token endpoint whether the code has been confirmed.

struct DeviceCode {
    QString deviceCode;
    QString userCode;
    QString verificationUrl;
    int intervalSeconds = 5;
    int expiresInSeconds = 600;
};
struct DeviceCodeOutcome {
    std::optional<DeviceCode> code;
    QString error;
};

// POST https://OAUTHHOST/device/code.
DeviceCodeOutcome RequestDeviceCode(HttpClient &http, const QString &oauthHost, const QString &clientId);

// POST https://OAUTHHOST/token (grant_type=device_code) until the code is confirmed,
// refused or expired. Between two requests `pause(seconds)` waits (the server's
// interval, longer after "slow_down"); it returns false to give up.
OAuthOutcome PollDeviceToken(HttpClient &http, const QString &oauthHost, const QString &clientId,
                             const QString &clientSecret, const DeviceCode &code,
                             const std::function<bool(int seconds)> &pause, qint64 now);

// ---------------------------------------------------------------------------
// Google: an installed application's sign-in. The authorization code with PKCE comes
// back to a loopback address the program listens on.

// The scope every Google sign-in asks for.
inline constexpr char kGoogleScope[] = "https://www.googleapis.com/auth/webmasters.readonly";

struct LoopbackSignIn {
    QString authHost;  // the sign-in page's host
    QString oauthHost; // the token endpoint's host
    QString clientId;
    QString clientSecret;
    QString scope = QString::fromLatin1(kGoogleScope);
    int waitSeconds = 300; // for the browser to come back
};

// S256 of a PKCE verifier: Base64url of its SHA-256.
QByteArray PkceChallenge(const QByteArray &verifier);

// Listens on 127.0.0.1 (a free port), hands the sign-in page's address to `openBrowser`,
// waits for the browser's redirect (checking `cancelled` a few times a second), answers
// it with a short page, then trades the code for tokens. Blocks the calling thread:
// the window runs it on a worker thread.
OAuthOutcome SignInWithLoopback(HttpClient &http, const LoopbackSignIn &signIn,
                                const std::function<void(const QString &address)> &openBrowser,
                                const std::function<bool()> &cancelled, qint64 now);

// ---------------------------------------------------------------------------
// Google: a service account. Its key file signs a JWT (RS256) that the token endpoint
// trades for an access token.

struct ServiceAccountKey {
    QString clientEmail;
    QByteArray privateKeyPem;
};
// The key of a service account's JSON key file; none, with the reason, otherwise.
std::optional<ServiceAccountKey> ParseServiceAccountKey(const QByteArray &json, QString *error);
// The signed assertion: iss the account, scope, aud the token endpoint, valid an hour
// from `now`. Empty, with the reason, when the key does not sign.
QByteArray SignedJwt(const ServiceAccountKey &key, const QString &audience, const QString &scope, qint64 now,
                     QString *error);
// POST https://OAUTHHOST/token with the jwt-bearer grant.
OAuthOutcome JwtGrant(HttpClient &http, const QString &oauthHost, const ServiceAccountKey &key, qint64 now);

// https://HOST + path, for a host setting ("oauth.yandex.ru", "127.0.0.1:8443").
QString HttpsAddress(const QString &host, const QString &path);

} // namespace quorin
