/*
 * Obtains OAuth 2.0 tokens in four ways: by a refresh token, by a device code the user enters
 * elsewhere, by a browser sign-in that returns to a loopback port, and by a JWT signed with a
 * service account's key. Each way builds its own form and hands it to AskForTokens, which posts it
 * and turns the answer into tokens or an error text with the request's secrets masked. The device
 * way needs two calls in order: RequestDeviceCode, then PollDeviceToken with the code it gave. No
 * state is kept between calls: the caller passes the client and the time in seconds, and keeps the
 * tokens.
 */
#include "oauth.h"

#include "httpclient.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

const QByteArray kFormType = "application/x-www-form-urlencoded";

// Text that is empty, broken or a JSON array gives an empty object, so that callers see missing
// fields as empty strings or zeros and need no parse check of their own.
QJsonObject JsonObjectOf(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// A token endpoint's answer: the outcome, and the error code the server named.
struct TokenAnswer {
    OAuthOutcome outcome;
    // Empty when tokens came, when no answer came and when the server named no code; callers test
    // it for the codes that matter to their own grant.
    QString errorCode;
};

// POSTs the form to a token endpoint and reads its answer. `secrets` are the values of
// the request that no reason may show; `keptRefresh` the refresh token that stays when
// the answer brings none.
TokenAnswer AskForTokens(HttpClient &http, const QString &url, const QList<QPair<QString, QString>> &fields,
                         const QStringList &secrets, qint64 now, const QString &keptRefresh = {})
{
    TokenAnswer answer;
    OAuthOutcome &out = answer.outcome;
    // post() goes through send(), which keeps the text of an error status in `body`; without that
    // text the server's error code could not be read below.
    const HttpResult result = http.post(url, kFormType, FormBody(fields), {{"Accept", "application/json"}});
    const QJsonObject json = JsonObjectOf(result.body);
    if (result.ok) {
        OAuthTokens tokens;
        tokens.accessToken = json.value("access_token"_L1).toString();
        // The default applies when the field is absent: a renewal often brings no new refresh
        // token, and the old one must then survive in the new set.
        tokens.refreshToken = json.value("refresh_token"_L1).toString(keptRefresh);
        const qint64 expiresIn = json.value("expires_in"_L1).toInteger();
        // A lifetime becomes a moment: now = 1000 and expires_in = 3600 give 4600. A missing or
        // non-positive lifetime gives 0, which TokensToJson leaves out.
        tokens.expiresAt = expiresIn > 0 ? now + expiresIn : 0;
        if (tokens.accessToken.isEmpty())
            out.error = u"сервер "_s + url + u" не прислал токен"_s;
        else
            out.tokens = tokens;
        return answer;
    }
    // A time-out, a broken connection, a stop or an oversized body says nothing about whether the
    // grant still holds, so signInAgain is not touched here.
    if (result.failure != HttpFailure::Answer) {
        out.error = Redacted(u"нет ответа от "_s + url + u": "_s + result.error, secrets);
        return answer;
    }
    answer.errorCode = json.value("error"_L1).toString();
    const QString description = json.value("error_description"_L1).toString();
    // The code "invalid_grant" with the description "Token expired" reads "invalid_grant (Token
    // expired)"; without a code the client's own error text stands in its place.
    QString reason = answer.errorCode.isEmpty() ? result.error : answer.errorCode;
    if (!description.isEmpty())
        reason += u" ("_s + description + u')';
    // The description is free text from the server and may repeat what was sent, so the finished
    // sentence is masked as a whole.
    out.error = Redacted(u"сервер "_s + url + u" отказал: "_s + reason, secrets);
    // With these answers the grant or the credentials are not accepted, and the same request would
    // fail again. This assigns the flag, so a caller that knows further codes must add them
    // afterwards, as RefreshTokens does.
    out.signInAgain = answer.errorCode == "invalid_grant"_L1 || answer.errorCode == "expired_token"_L1
                      || answer.errorCode == "invalid_token"_L1 || result.status == 401;
    return answer;
}

// Draws from OpenSSL's cryptographic generator. A failure gives an empty array instead of the
// zero-filled buffer, so that the caller can tell it by isEmpty().
QByteArray RandomBytes(int count)
{
    QByteArray bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1)
        return {};
    return bytes;
}

} // namespace

// Fields without a value are left out; TokensFromJson reads them back as an empty string and 0, so
// a set of tokens survives the round trip.
QString TokensToJson(const OAuthTokens &tokens)
{
    QJsonObject json;
    json.insert("access_token"_L1, tokens.accessToken);
    if (!tokens.refreshToken.isEmpty())
        json.insert("refresh_token"_L1, tokens.refreshToken);
    if (tokens.expiresAt > 0)
        json.insert("expires_at"_L1, tokens.expiresAt);
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

std::optional<OAuthTokens> TokensFromJson(const QString &text)
{
    const QJsonObject json = JsonObjectOf(text);
    OAuthTokens tokens;
    tokens.accessToken = json.value("access_token"_L1).toString();
    tokens.refreshToken = json.value("refresh_token"_L1).toString();
    tokens.expiresAt = json.value("expires_at"_L1).toInteger();
    // A refresh token alone is enough, since RefreshTokens can get an access token with it. Empty
    // or broken text has neither and ends here too.
    if (tokens.accessToken.isEmpty() && tokens.refreshToken.isEmpty())
        return std::nullopt;
    return tokens;
}

// Keeps the order of the fields and writes an empty value as "name=". Names and values are encoded
// before joining, so a '&' inside a value cannot split it: scope "a b" and x "1&2" give
// "scope=a%20b&x=1%262". SignInWithLoopback uses the same text as an address's query.
QByteArray FormBody(const QList<QPair<QString, QString>> &fields)
{
    QByteArray body;
    for (const auto &[name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

// The alphabet that JWT and PKCE require: '-' and '_' in place of '+' and '/', and no '=' at the
// end. The bytes FB FF, "+/8=" in plain Base64, become "-_8".
QByteArray Base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString Redacted(QString text, const QStringList &secrets)
{
    for (const QString &secret : secrets) {
        // An empty secret, as of a client that has none, would match at every position and fill
        // the text with asterisks.
        if (secret.isEmpty())
            continue;
        text.replace(secret, u"***"_s);
        // As a form or an address would carry it.
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(secret));
        if (encoded != secret)
            text.replace(encoded, u"***"_s);
    }
    return text;
}

// Joins the parts as they are: `host` comes without a scheme, `path` begins with '/' and may end
// in '?' for a query to follow.
QString HttpsAddress(const QString &host, const QString &path)
{
    return u"https://"_s + host + path;
}

OAuthOutcome RefreshTokens(HttpClient &http, const QString &tokenUrl, const QString &clientId,
                           const QString &clientSecret, const QString &refreshToken, qint64 now)
{
    QList<QPair<QString, QString>> fields = {{u"grant_type"_s, u"refresh_token"_s}, {u"refresh_token"_s, refreshToken}};
    // An empty client id or secret is left out of the form, not sent as a blank field.
    if (!clientId.isEmpty())
        fields.append({u"client_id"_s, clientId});
    if (!clientSecret.isEmpty())
        fields.append({u"client_secret"_s, clientSecret});
    // The refresh token is passed twice: as a secret to mask, and as the token to keep when the
    // answer brings no new one.
    TokenAnswer answer = AskForTokens(http, tokenUrl, fields, {clientSecret, refreshToken}, now, refreshToken);
    // The one grant there is, refused: no other way than a new sign-in.
    if (!answer.outcome.tokens
        && (answer.errorCode == "invalid_grant"_L1 || answer.errorCode == "unauthorized_client"_L1))
        answer.outcome.signInAgain = true;
    return answer.outcome;
}

// ---------------------------------------------------------------------------

DeviceCodeOutcome RequestDeviceCode(HttpClient &http, const QString &oauthHost, const QString &clientId)
{
    DeviceCodeOutcome out;
    const QString url = HttpsAddress(oauthHost, u"/device/code"_s);
    // Posted directly and not through AskForTokens, because a good answer here carries codes for
    // the user and no access token.
    const HttpResult result = http.post(url, kFormType, FormBody({{u"client_id"_s, clientId}}),
                                        {{"Accept", "application/json"}});
    const QJsonObject json = JsonObjectOf(result.body);
    if (!result.ok) {
        const QString code = json.value("error"_L1).toString();
        out.error = u"сервер "_s + url + u" отказал: "_s + (code.isEmpty() ? result.error : code);
        return out;
    }
    DeviceCode code;
    code.deviceCode = json.value("device_code"_L1).toString();
    code.userCode = json.value("user_code"_L1).toString();
    code.verificationUrl = json.value("verification_url"_L1).toString();
    // Without an interval 5 seconds are used. The bounds keep PollDeviceToken from asking without
    // a pause (0 becomes 1) and from waiting over a minute between questions.
    code.intervalSeconds = qBound(1, json.value("interval"_L1).toInt(5), 60);
    code.expiresInSeconds = qMax(1, json.value("expires_in"_L1).toInt(600));
    // All three are needed: the device code for polling, the user code and the address for the
    // user to act on.
    if (code.deviceCode.isEmpty() || code.userCode.isEmpty() || code.verificationUrl.isEmpty()) {
        out.error = u"сервер "_s + url + u" не прислал код подтверждения"_s;
        return out;
    }
    out.code = code;
    return out;
}

// Pauses before each question, the first included, since the user needs time to enter the code.
// The loop ends with tokens, a final refusal, an expired code or a pause() that returns false,
// which means cancelled.
OAuthOutcome PollDeviceToken(HttpClient &http, const QString &oauthHost, const QString &clientId,
                             const QString &clientSecret, const DeviceCode &code,
                             const std::function<bool(int seconds)> &pause, qint64 now)
{
    const QString url = HttpsAddress(oauthHost, u"/token"_s);
    const QList<QPair<QString, QString>> fields = {{u"grant_type"_s, u"device_code"_s},
                                                   {u"code"_s, code.deviceCode},
                                                   {u"client_id"_s, clientId},
                                                   {u"client_secret"_s, clientSecret}};
    int interval = code.intervalSeconds;
    int waited = 0;
    for (;;) {
        if (!pause(interval)) {
            OAuthOutcome cancelled;
            cancelled.error = u"вход отменён"_s;
            return cancelled;
        }
        waited += interval;
        // The pauses so far are added so that the expiry counts from about this answer: with now =
        // 1000 and an interval of 5, the third question passes 1015.
        TokenAnswer answer = AskForTokens(http, url, fields, {clientSecret, code.deviceCode}, now + waited);
        // Just these two codes mean "not yet". Anything else is final, a lost connection too, as
        // its errorCode is empty.
        if (answer.errorCode == "authorization_pending"_L1 || answer.errorCode == "slow_down"_L1) {
            // Each slow_down lengthens the later pauses as well: 5, 10, 15 and so on up to 60.
            if (answer.errorCode == "slow_down"_L1)
                interval = qMin(interval + 5, 60);
            // With an interval of 5 and a code valid for 12 seconds, questions go out at 5, 10 and
            // 15, and the third pending answer ends the wait.
            if (waited < code.expiresInSeconds)
                continue;
            answer.outcome.error = u"код подтверждения истёк, не дождавшись входа"_s;
        }
        return answer.outcome;
    }
}

// ---------------------------------------------------------------------------

QByteArray PkceChallenge(const QByteArray &verifier)
{
    // The digest is taken of the verifier's characters, not of the random bytes behind them,
    // because the server hashes the code_verifier text it receives.
    return Base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256));
}

namespace {

// What the browser's request to the loopback address brought.
struct Redirect {
    QString path;
    QUrlQuery query;
};

// Reads one request's head from `socket` (a few seconds at most); none when it does
// not come.
std::optional<Redirect> ReadRedirect(QTcpSocket &socket)
{
    // The head may arrive in several pieces, so they are gathered until the blank line that ends
    // it.
    QByteArray head;
    QDeadlineTimer deadline(5000);
    while (!head.contains("\r\n\r\n")) {
        // Tested before each read, so that a connection that stays silent or sends without end
        // cannot hold up the sign-in.
        if (deadline.hasExpired() || head.size() > 16384)
            return std::nullopt;
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(200)) {
            // waitForReadyRead fails both when its time passes and when the peer has gone; the
            // state tells which, and only a live connection is waited for again.
            if (socket.state() != QAbstractSocket::ConnectedState)
                return std::nullopt;
            continue;
        }
        head += socket.readAll();
    }
    // "GET /?state=x&code=y HTTP/1.1" splits into three parts, the middle one being the target.
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    if (requestLine.size() < 3 || requestLine[0] != "GET")
        return std::nullopt;
    // The target has no scheme or host; these are put before it only so that QUrl can parse it,
    // and just the path and query are used.
    const QUrl url(u"http://127.0.0.1"_s + QString::fromLatin1(requestLine[1]));
    // The query stays encoded until single values are read: decoding it first would let a "%26"
    // inside a value split it in two.
    return Redirect{url.path(), QUrlQuery(url.query(QUrl::FullyEncoded))};
}

// Sends one small page and closes the connection. The text is escaped because it can hold an error
// taken from the browser's address, and Content-Length counts UTF-8 bytes, not characters.
void Answer(QTcpSocket &socket, int status, const QString &text)
{
    const QByteArray body =
        (u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Quorin WEB</title></head><body><p>"_s
         + text.toHtmlEscaped() + u"</p></body></html>"_s)
            .toUtf8();
    const QByteArray reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Bad Request";
    socket.write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
                 + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size())
                 + "\r\nConnection: close\r\n\r\n" + body);
    // The waits push the data out without an event loop; the caller destroys the socket soon after
    // this returns.
    socket.waitForBytesWritten(2000);
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
}

} // namespace

// Listens on a loopback port, sends the browser to the sign-in page with that port as the return
// address, waits for the redirect and exchanges its code for tokens. It blocks for up to
// waitSeconds or until `cancelled` returns true, apart from the time spent on a connection and on
// the exchange.
OAuthOutcome SignInWithLoopback(HttpClient &http, const LoopbackSignIn &signIn,
                                const std::function<void(const QString &address)> &openBrowser,
                                const std::function<bool()> &cancelled, qint64 now)
{
    OAuthOutcome out;
    QTcpServer server;
    // Port 0 lets the system pick a free one. Listening must come before openBrowser: the port is
    // part of redirect_uri, and the browser may return at once.
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        out.error = u"не удалось открыть адрес для ответа браузера: "_s + server.errorString();
        return out;
    }
    const QString redirectUri = u"http://127.0.0.1:"_s + QString::number(server.serverPort());
    // 32 bytes give 43 characters, the shortest verifier PKCE permits.
    const QByteArray verifier = Base64Url(RandomBytes(32));
    const QString state = QString::fromLatin1(Base64Url(RandomBytes(16)));
    // Base64Url of an empty array is empty, so this one test catches a failed generator for both
    // values.
    if (verifier.isEmpty() || state.isEmpty()) {
        out.error = u"нет случайных чисел для входа"_s;
        return out;
    }
    // Only the challenge goes through the browser; the verifier stays here until the exchange.
    // Google gives a refresh token for access_type "offline", and "consent" makes it do so again
    // for a user who agreed before.
    const QByteArray query = FormBody({{u"client_id"_s, signIn.clientId},
                                       {u"redirect_uri"_s, redirectUri},
                                       {u"response_type"_s, u"code"_s},
                                       {u"scope"_s, signIn.scope},
                                       {u"code_challenge"_s, QString::fromLatin1(PkceChallenge(verifier))},
                                       {u"code_challenge_method"_s, u"S256"_s},
                                       {u"state"_s, state},
                                       {u"access_type"_s, u"offline"_s},
                                       {u"prompt"_s, u"consent"_s}});
    openBrowser(HttpsAddress(signIn.authHost, u"/o/oauth2/v2/auth?"_s) + QString::fromLatin1(query));

    QString code;
    const QDeadlineTimer deadline(qint64(signIn.waitSeconds) * 1000);
    while (code.isEmpty()) {
        if (cancelled && cancelled()) {
            out.error = u"вход отменён"_s;
            return out;
        }
        if (deadline.hasExpired()) {
            out.error = u"браузер не вернулся со входом за %1 с"_s.arg(signIn.waitSeconds);
            return out;
        }
        // The short wait brings the loop back to the cancel and deadline tests about five times a
        // second.
        if (!server.waitForNewConnection(200))
            continue;
        // The server is the socket's parent and would keep it until its own end; the unique_ptr
        // closes and deletes it at the end of each turn.
        std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
        if (!socket)
            continue;
        const std::optional<Redirect> redirect = ReadRedirect(*socket);
        // A connection that brings no readable GET does not end the wait, as browsers may open
        // spare ones.
        if (!redirect)
            continue;
        if (redirect->path != u'/' && !redirect->path.isEmpty()) {
            Answer(*socket, 404, u"Нет такой страницы."_s); // the browser's icon and the like
            continue;
        }
        const QUrlQuery &answer = redirect->query;
        // Tested before the error and the code, so that neither is taken from a redirect that
        // belongs to another sign-in. A request for "/" without a state fails here too.
        if (answer.queryItemValue(u"state"_s, QUrl::FullyDecoded) != state) {
            Answer(*socket, 400, u"Ответ не к этому входу."_s);
            out.error = u"браузер вернулся не с этим входом (state не совпал)"_s;
            return out;
        }
        if (answer.hasQueryItem(u"error"_s)) {
            const QString error = answer.queryItemValue(u"error"_s, QUrl::FullyDecoded);
            Answer(*socket, 200, u"Вход не выполнен: "_s + error + u'.');
            out.error = u"вход отклонён: "_s + error;
            return out;
        }
        code = answer.queryItemValue(u"code"_s, QUrl::FullyDecoded);
        if (code.isEmpty()) {
            Answer(*socket, 400, u"В ответе нет кода входа."_s);
            out.error = u"браузер вернулся без кода входа"_s;
            return out;
        }
        Answer(*socket, 200, u"Вход в Quorin WEB выполнен. Это окно можно закрыть."_s);
    }
    // The one redirect has come, so the port is given back before the token request, which may
    // take a while.
    server.close();

    const QString secretVerifier = QString::fromLatin1(verifier);
    // The server hashes code_verifier and compares it with the earlier challenge, and redirect_uri
    // must equal the one sent with the browser; otherwise the code is refused.
    return AskForTokens(http, HttpsAddress(signIn.oauthHost, u"/token"_s),
                        {{u"grant_type"_s, u"authorization_code"_s},
                         {u"code"_s, code},
                         {u"client_id"_s, signIn.clientId},
                         {u"client_secret"_s, signIn.clientSecret},
                         {u"redirect_uri"_s, redirectUri},
                         {u"code_verifier"_s, secretVerifier}},
                        {signIn.clientSecret, code, secretVerifier}, now)
        .outcome;
}

// ---------------------------------------------------------------------------

std::optional<ServiceAccountKey> ParseServiceAccountKey(const QByteArray &json, QString *error)
{
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parse);
    const QJsonObject object = document.object();
    ServiceAccountKey key;
    key.clientEmail = object.value("client_email"_L1).toString();
    // Reading the JSON string turns its "\n" escapes into real line breaks, which the PEM format
    // needs. Whether the key can be used is found out in SignedJwt.
    key.privateKeyPem = object.value("private_key"_L1).toString().toUtf8();
    // Broken JSON and a JSON array both end here. `error` must not be null; it is written only on
    // failure.
    if (!document.isObject()) {
        *error = u"файл ключа — не JSON"_s;
        return std::nullopt;
    }
    if (object.value("type"_L1).toString() != "service_account"_L1 || key.clientEmail.isEmpty()
        || key.privateKeyPem.isEmpty()) {
        *error = u"это не ключ сервисного аккаунта (нужны type \"service_account\", client_email и private_key)"_s;
        return std::nullopt;
    }
    return key;
}

// Builds header.claims.signature, each part in Base64Url. On failure the result is empty and
// *error says why.
QByteArray SignedJwt(const ServiceAccountKey &key, const QString &audience, const QString &scope, qint64 now,
                     QString *error)
{
    QJsonObject claims;
    claims.insert("iss"_L1, key.clientEmail);
    claims.insert("scope"_L1, scope);
    claims.insert("aud"_L1, audience);
    claims.insert("iat"_L1, now);
    // Both times are seconds since 1970: with now = 1000 the assertion is valid until 4600.
    claims.insert("exp"_L1, now + 3600);
    // The signature covers exactly these bytes, the dot included, so the same array is signed and
    // returned; writing the claims out again could change them.
    const QByteArray signedPart = Base64Url(R"({"alg":"RS256","typ":"JWT"})") + '.'
                                  + Base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));

    // The BIO reads the key's bytes in place without copying them, so `key` must outlive it. The
    // unique_ptrs free the OpenSSL objects on every return.
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(key.privateKeyPem.constData(), int(key.privateKeyPem.size())), &BIO_free);
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    // The header promises RS256, so a readable key of another kind, such as an elliptic curve one,
    // is turned away before signing.
    if (!pkey || EVP_PKEY_base_id(pkey.get()) != EVP_PKEY_RSA) {
        *error = u"закрытый ключ в файле ключа не читается как ключ RSA"_s;
        return {};
    }
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    size_t length = 0;
    const auto *data = reinterpret_cast<const unsigned char *>(signedPart.constData());
    // With no buffer given, EVP_DigestSign only reports the room a signature needs: 256 bytes for
    // a 2048-bit key.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, pkey.get()) != 1
        || EVP_DigestSign(context.get(), nullptr, &length, data, size_t(signedPart.size())) != 1) {
        *error = u"ключ не подписывает"_s;
        return {};
    }
    QByteArray signature(qsizetype(length), '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &length, data,
                       size_t(signedPart.size()))
        != 1) {
        *error = u"ключ не подписывает"_s;
        return {};
    }
    // The first length was an upper bound; the second call set it to the bytes really written.
    signature.resize(qsizetype(length));
    return signedPart + '.' + Base64Url(signature);
}

OAuthOutcome JwtGrant(HttpClient &http, const QString &oauthHost, const ServiceAccountKey &key, qint64 now)
{
    const QString url = HttpsAddress(oauthHost, u"/token"_s);
    QString error;
    // The token address is also the assertion's audience; the server checks that the assertion was
    // made for it, so both must come from the same `url`.
    const QByteArray assertion = SignedJwt(key, url, QString::fromLatin1(kGoogleScope), now, &error);
    if (assertion.isEmpty()) {
        OAuthOutcome out;
        out.error = error;
        return out;
    }
    const QString secretAssertion = QString::fromLatin1(assertion);
    // The assertion is masked because it can be exchanged for a token until it expires. No refresh
    // token is kept: once the access token runs out, calling this again signs a new assertion.
    TokenAnswer answer = AskForTokens(
        http, url,
        {{u"grant_type"_s, u"urn:ietf:params:oauth:grant-type:jwt-bearer"_s}, {u"assertion"_s, secretAssertion}},
        {secretAssertion}, now);
    // A key that the service no longer takes (deleted, its account disabled).
    if (!answer.outcome.tokens && answer.errorCode == "invalid_grant"_L1)
        answer.outcome.signInAgain = true;
    return answer.outcome;
}

} // namespace quorin
