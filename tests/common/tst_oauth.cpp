// The consoles' sign-ins end to end against a fake https OAuth server trusted through
// the test CA: Yandex's device code, Google's loopback redirect with PKCE and its
// service account's JWT grant, refreshing, and what Accounts tells a collection.

#include "common/accounts.h"
#include "common/curlhttpclient.h"
#include "common/oauth.h"
#include "common/secrets.h"
#include "support/fakeserver.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <thread>

using namespace quorin;
using namespace quorin::test;
using namespace Qt::StringLiterals;

namespace {

FakeResponse Json(int status, const QByteArray &body)
{
    FakeResponse r;
    r.status = status;
    r.body = body;
    r.headers = {{"Content-Type", "application/json"}};
    return r;
}

// The fields of a form body, decoded.
QUrlQuery Form(const QByteArray &body)
{
    QByteArray text = body;
    text.replace('+', ' ');
    return QUrlQuery(QString::fromLatin1(text));
}

QString Field(const QByteArray &body, const QString &name)
{
    return Form(body).queryItemValue(name, QUrl::FullyDecoded);
}

QList<SeenRequest> Posts(const FakeServer &server, const QByteArray &path)
{
    QList<SeenRequest> posts;
    for (const SeenRequest &r : server.requests())
        if (r.method == "POST" && r.path == path)
            posts << r;
    return posts;
}

// An RSA key made for the test: its private half as PEM (PKCS #8) and the key itself.
struct TestKey {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, &EVP_PKEY_free};
    QByteArray privatePem;
};

TestKey MakeKey()
{
    TestKey k;
    k.key.reset(EVP_RSA_gen(2048));
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, k.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    k.privatePem = QByteArray(data, size);
    BIO_free(bio);
    return k;
}

QByteArray KeyFile(const QByteArray &pem, const QString &email = u"reader@project.iam.gserviceaccount.com"_s)
{
    QJsonObject json;
    json.insert("type"_L1, u"service_account"_s);
    json.insert("client_email"_L1, email);
    json.insert("private_key"_L1, QString::fromLatin1(pem));
    json.insert("token_uri"_L1, u"https://oauth2.googleapis.com/token"_s);
    return QJsonDocument(json).toJson();
}

bool Verifies(EVP_PKEY *key, const QByteArray &signedPart, const QByteArray &signature)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    return EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) == 1
           && EVP_DigestVerify(
                  ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()), size_t(signature.size()),
                  reinterpret_cast<const unsigned char *>(signedPart.constData()), size_t(signedPart.size()))
                  == 1;
}

QByteArray FromBase64Url(const QByteArray &text)
{
    return QByteArray::fromBase64(text, QByteArray::Base64UrlEncoding);
}

} // namespace

class TestOAuth : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestCa> m_ca;
    std::unique_ptr<FakeServer> m_server;
    std::unique_ptr<CurlHttpClient> m_http;

    AccountSettings settings() const
    {
        AccountSettings s;
        s.yandexOAuthHost = m_server->host();
        s.yandexClientId = u"yandex-app"_s;
        s.googleOAuthHost = m_server->host();
        s.googleAuthHost = m_server->host();
        s.googleClientId = u"google-app"_s;
        return s;
    }

private slots:
    void initTestCase() { m_ca = std::make_unique<TestCa>(); }
    void init()
    {
        m_server = std::make_unique<FakeServer>(m_ca->serverIdentity());
        m_http = std::make_unique<CurlHttpClient>(10);
        QVERIFY(m_http->setCaFile(m_ca->caFile()).isEmpty());
    }
    void cleanup()
    {
        m_http.reset();
        m_server.reset();
    }

    // The client's POST: the form and the caller's headers go out, the client's own
    // Accept gives way to the caller's, and an error status keeps its body.
    void postSendsFormAndKeepsErrorBody()
    {
        m_server->setResponse("/form", Json(400, "{\"error\":\"invalid_request\"}"));
        const HttpResult r = m_http->post(m_server->url(u"/form"_s), "application/x-www-form-urlencoded", "a=1&b=%20",
                                          {{"Accept", "application/json"}, {"Authorization", "OAuth t0ken"}});
        QVERIFY(!r.ok);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.failure, HttpFailure::Answer);
        QCOMPARE(r.body, u"{\"error\":\"invalid_request\"}"_s);
        const QList<SeenRequest> posts = Posts(*m_server, "/form");
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0].body, QByteArray("a=1&b=%20"));
        QCOMPARE(posts[0].header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(posts[0].header("Authorization"), QByteArray("OAuth t0ken"));
        int accepts = 0;
        for (const auto &h : posts[0].headers)
            accepts += h.first.compare("Accept", Qt::CaseInsensitive) == 0 ? 1 : 0;
        QCOMPARE(accepts, 1);
        QCOMPARE(posts[0].header("Accept"), QByteArray("application/json"));
    }

    // Yandex's device code: the code is asked for, the token endpoint answers "pending"
    // until the user has confirmed, then the tokens.
    void deviceCodePendingThenApproved()
    {
        m_server->setResponse(
            "/device/code",
            Json(200, "{\"device_code\":\"dev-123\",\"user_code\":\"ABCD-EFGH\", "
                      "\"verification_url\":\"https://oauth.yandex.ru/device\",\"interval\":3,\"expires_in\":300}"));
        m_server->setResponse("/token", Json(400, "{\"error\":\"authorization_pending\"}"));
        const DeviceCodeOutcome code = RequestDeviceCode(*m_http, m_server->host(), u"yandex-app"_s);
        QVERIFY2(code.code, qPrintable(code.error));
        QCOMPARE(code.code->userCode, u"ABCD-EFGH"_s);
        QCOMPARE(code.code->verificationUrl, u"https://oauth.yandex.ru/device"_s);
        QCOMPARE(Field(Posts(*m_server, "/device/code").value(0).body, u"client_id"_s), u"yandex-app"_s);

        QList<int> pauses;
        const auto pause = [&](int seconds) {
            pauses << seconds;
            // The user confirms after the first answer.
            if (Posts(*m_server, "/token").size() == 1)
                m_server->setResponse("/token",
                                      Json(200, "{\"access_token\":\"AQAA-access\",\"refresh_token\":\"1:refresh\", "
                                                "\"expires_in\":31536000,\"token_type\":\"bearer\"}"));
            return true;
        };
        const OAuthOutcome out = PollDeviceToken(*m_http, m_server->host(), u"yandex-app"_s, u"app-secret"_s,
                                                 *code.code, pause, 1000);
        QVERIFY2(out.tokens, qPrintable(out.error));
        QCOMPARE(out.tokens->accessToken, u"AQAA-access"_s);
        QCOMPARE(out.tokens->refreshToken, u"1:refresh"_s);
        QCOMPARE(out.tokens->expiresAt, 1000 + 6 + 31536000);
        QCOMPARE(pauses, QList<int>({3, 3}));
        const QList<SeenRequest> polls = Posts(*m_server, "/token");
        QCOMPARE(polls.size(), 2);
        for (const SeenRequest &poll : polls) {
            QCOMPARE(Field(poll.body, u"grant_type"_s), u"device_code"_s);
            QCOMPARE(Field(poll.body, u"code"_s), u"dev-123"_s);
            QCOMPARE(Field(poll.body, u"client_id"_s), u"yandex-app"_s);
            QCOMPARE(Field(poll.body, u"client_secret"_s), u"app-secret"_s);
        }
    }

    void deviceCodeRefused_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("reason");
        QTest::newRow("denied") << QByteArray("{\"error\":\"access_denied\"}") << u"access_denied"_s;
        QTest::newRow("expired code") << QByteArray("{\"error\":\"expired_token\"}") << u"expired_token"_s;
        QTest::newRow("wrong secret, echoed")
            << QByteArray("{\"error\":\"invalid_client\",\"error_description\":\"bad secret app-secret\"}")
            << u"invalid_client (bad secret ***)"_s;
    }
    void deviceCodeRefused()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, reason);
        m_server->setResponse("/token", Json(400, answer));
        DeviceCode code;
        code.deviceCode = u"dev-123"_s;
        int polls = 0;
        const OAuthOutcome out = PollDeviceToken(
            *m_http, m_server->host(), u"yandex-app"_s, u"app-secret"_s, code, [&](int) { return ++polls < 10; }, 0);
        QVERIFY(!out.tokens);
        QCOMPARE(polls, 1);
        QVERIFY2(out.error.endsWith(reason), qPrintable(out.error));
        QVERIFY2(!out.error.contains(u"app-secret"_s), qPrintable(out.error));
    }

    // Google's installed application: the browser comes back to the loopback address
    // with the state and the code; the code goes to the token endpoint with the PKCE
    // verifier whose S256 is the challenge of the sign-in page's address.
    void loopbackRedirectWithPkce_data()
    {
        QTest::addColumn<QString>("answer"); // the redirect's query; STATE: the right state
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("error");
        QTest::newRow("approved") << u"state=STATE&code=4%2F0Ab-code&scope=webmasters"_s << true << QString();
        QTest::newRow("another sign-in's state")
            << u"state=forged&code=4%2Fother"_s << false << u"браузер вернулся не с этим входом (state не совпал)"_s;
        QTest::newRow("denied") << u"state=STATE&error=access_denied"_s << false << u"вход отклонён: access_denied"_s;
    }
    void loopbackRedirectWithPkce()
    {
        QFETCH(QString, answer);
        QFETCH(bool, signedIn);
        QFETCH(QString, error);
        m_server->setResponse("/token", Json(200, "{\"access_token\":\"ya29.access\",\"refresh_token\":\"1//refresh\", "
                                                  "\"expires_in\":3599,\"token_type\":\"Bearer\"}"));
        LoopbackSignIn signIn;
        signIn.authHost = u"accounts.example"_s;
        signIn.oauthHost = m_server->host();
        signIn.clientId = u"google-app"_s;
        signIn.clientSecret = u"google-secret"_s;

        QUrl page;
        HttpResult browserSaw;
        std::thread browser;
        const auto openBrowser = [&](const QString &address) {
            page = QUrl(address);
            const QUrlQuery query(page);
            const QString back = query.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded) + u"/?"_s
                                 + QString(answer).replace(u"STATE"_s, query.queryItemValue(u"state"_s));
            // The browser's part, as the user's browser would do it once signed in.
            browser = std::thread([back, &browserSaw] {
                CurlHttpClient client(10);
                browserSaw = client.get(back);
            });
        };
        const OAuthOutcome out = SignInWithLoopback(*m_http, signIn, openBrowser, {}, 5000);
        browser.join();

        const QUrlQuery query(page);
        QCOMPARE(page.scheme(), u"https"_s);
        QCOMPARE(page.host(), u"accounts.example"_s);
        QCOMPARE(page.path(), u"/o/oauth2/v2/auth"_s);
        QCOMPARE(query.queryItemValue(u"client_id"_s), u"google-app"_s);
        QCOMPARE(query.queryItemValue(u"response_type"_s), u"code"_s);
        QCOMPARE(query.queryItemValue(u"code_challenge_method"_s), u"S256"_s);
        QCOMPARE(query.queryItemValue(u"scope"_s, QUrl::FullyDecoded), QString::fromLatin1(kGoogleScope));
        QVERIFY(query.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded).startsWith(u"http://127.0.0.1:"_s));
        QCOMPARE(out.error, error);
        QCOMPARE(bool(out.tokens), signedIn);
        QVERIFY2(browserSaw.status == (signedIn || error.contains(u"отклонён"_s) ? 200 : 400),
                 qPrintable(browserSaw.error));

        const QList<SeenRequest> posts = Posts(*m_server, "/token");
        if (!signedIn) {
            QCOMPARE(posts.size(), 0);
            return;
        }
        QCOMPARE(out.tokens->accessToken, u"ya29.access"_s);
        QCOMPARE(out.tokens->refreshToken, u"1//refresh"_s);
        QCOMPARE(posts.size(), 1);
        const QByteArray &body = posts[0].body;
        QCOMPARE(Field(body, u"grant_type"_s), u"authorization_code"_s);
        QCOMPARE(Field(body, u"code"_s), u"4/0Ab-code"_s);
        QCOMPARE(Field(body, u"client_secret"_s), u"google-secret"_s);
        QCOMPARE(Field(body, u"redirect_uri"_s), query.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded));
        const QString verifier = Field(body, u"code_verifier"_s);
        QVERIFY(verifier.size() >= 43 && verifier.size() <= 128);
        // S256 (RFC 7636): Base64url of the verifier's SHA-256, without padding.
        const QByteArray s256 = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        QCOMPARE(query.queryItemValue(u"code_challenge"_s), QString::fromLatin1(s256));
    }

    // A service account: the JWT is signed with the key file's key (checked here with
    // its public half) and names the account, the scope and the token endpoint.
    void jwtGrantSignedWithTheKey()
    {
        m_server->setResponse("/token", Json(200, "{\"access_token\":\"ya29.service\",\"expires_in\":3599}"));
        const TestKey key = MakeKey();
        QString error;
        const std::optional<ServiceAccountKey> account = ParseServiceAccountKey(KeyFile(key.privatePem), &error);
        QVERIFY2(account, qPrintable(error));
        const OAuthOutcome out = JwtGrant(*m_http, m_server->host(), *account, 1767225600);
        QVERIFY2(out.tokens, qPrintable(out.error));
        QCOMPARE(out.tokens->accessToken, u"ya29.service"_s);

        const QList<SeenRequest> posts = Posts(*m_server, "/token");
        QCOMPARE(posts.size(), 1);
        QCOMPARE(Field(posts[0].body, u"grant_type"_s), u"urn:ietf:params:oauth:grant-type:jwt-bearer"_s);
        const QList<QByteArray> parts = Field(posts[0].body, u"assertion"_s).toLatin1().split('.');
        QCOMPARE(parts.size(), 3);
        QVERIFY(Verifies(key.key.get(), parts[0] + '.' + parts[1], FromBase64Url(parts[2])));
        QVERIFY(!Verifies(MakeKey().key.get(), parts[0] + '.' + parts[1], FromBase64Url(parts[2])));
        const QJsonObject header = QJsonDocument::fromJson(FromBase64Url(parts[0])).object();
        QCOMPARE(header.value("alg"_L1).toString(), u"RS256"_s);
        const QJsonObject claims = QJsonDocument::fromJson(FromBase64Url(parts[1])).object();
        QCOMPARE(claims.value("iss"_L1).toString(), u"reader@project.iam.gserviceaccount.com"_s);
        QCOMPARE(claims.value("scope"_L1).toString(), u"https://www.googleapis.com/auth/webmasters.readonly"_s);
        QCOMPARE(claims.value("aud"_L1).toString(), m_server->url(u"/token"_s));
        QCOMPARE(claims.value("iat"_L1).toInteger(), 1767225600);
        QCOMPARE(claims.value("exp"_L1).toInteger(), 1767225600 + 3600);
    }

    void keyFileRefused_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("not JSON") << QByteArray("-----BEGIN PRIVATE KEY-----");
        QTest::newRow("an OAuth client's file") << QByteArray("{\"installed\":{\"client_id\":\"x\"}}");
        QTest::newRow("a key that is no key")
            << KeyFile("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    }
    void keyFileRefused()
    {
        QFETCH(QByteArray, file);
        QString error;
        const std::optional<ServiceAccountKey> key = ParseServiceAccountKey(file, &error);
        if (key) {
            QVERIFY(SignedJwt(*key, u"aud"_s, u"scope"_s, 0, &error).isEmpty());
            QVERIFY(JwtGrant(*m_http, m_server->host(), *key, 0).error.contains(u"RSA"_s));
        }
        QVERIFY(!error.isEmpty());
        QVERIFY(Posts(*m_server, "/token").isEmpty());
    }

    // Accounts: a stored token near its end is refreshed with the application's secret
    // and kept; one still good is used as it is; a refused refresh asks to sign in again.
    void accountsRefreshWhenExpired_data()
    {
        QTest::addColumn<int>("service");
        QTest::addColumn<qint64>("expiresAt");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("token"); // empty: none
        QTest::addColumn<bool>("signInAgain");
        const QByteArray fresh = "{\"access_token\":\"new-access\",\"expires_in\":3600}";
        const QByteArray revoked = "{\"error\":\"invalid_grant\",\"error_description\":\"Token has been revoked.\"}";
        for (const Service s : {Service::Yandex, Service::Google}) {
            const QString name = ServiceName(s);
            QTest::addRow("%s good", qPrintable(name))
                << int(s) << qint64(100000) << 200 << fresh << u"old-access"_s << false;
            QTest::addRow("%s expired", qPrintable(name))
                << int(s) << qint64(50000) << 200 << fresh << u"new-access"_s << false;
            QTest::addRow("%s revoked", qPrintable(name))
                << int(s) << qint64(50000) << 400 << revoked << QString() << true;
        }
    }
    void accountsRefreshWhenExpired()
    {
        QFETCH(int, service);
        QFETCH(qint64, expiresAt);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, token);
        QFETCH(bool, signInAgain);
        const Service s = Service(service);
        m_server->setResponse("/token", Json(status, answer));
        MemorySecretStore store;
        OAuthTokens stored{u"old-access"_s, u"the-refresh"_s, expiresAt};
        QVERIFY(ApplyChange(store, SignedInWithTokens(s, stored, u"signed-in-app"_s)).isEmpty());
        QVERIFY(WriteSecret(store, ClientSecretName(s), u"app-secret"_s).ok);
        Accounts accounts(store, *m_http, settings());
        accounts.setClock([] { return qint64(50000); });

        const std::optional<QString> got = accounts.accessToken(s);
        QCOMPARE(got.value_or(QString()), token);
        if (signInAgain)
            QCOMPARE(accounts.whyNone(), SignInAgainMessage(s));
        const QList<SeenRequest> posts = Posts(*m_server, "/token");
        QCOMPARE(posts.size(), expiresAt > 50000 ? 0 : 1);
        if (posts.isEmpty())
            return;
        QCOMPARE(Field(posts[0].body, u"grant_type"_s), u"refresh_token"_s);
        QCOMPARE(Field(posts[0].body, u"refresh_token"_s), u"the-refresh"_s);
        QCOMPARE(Field(posts[0].body, u"client_id"_s), u"signed-in-app"_s);
        QCOMPARE(Field(posts[0].body, u"client_secret"_s), u"app-secret"_s);
        if (token.isEmpty())
            return;
        // Kept, with the refresh token it had.
        const std::optional<OAuthTokens> kept = TokensFromJson(ReadSecret(store, SignedOut(s).remove.value(0)).value);
        QVERIFY(kept);
        QCOMPARE(kept->accessToken, u"new-access"_s);
        QCOMPARE(kept->refreshToken, u"the-refresh"_s);
        QCOMPARE(kept->expiresAt, 50000 + 3600);
    }

    // The environment's variables come first; with neither a keyring nor a variable
    // the message says how to sign in.
    void accountsFromEnvironmentOrNowhere_data()
    {
        QTest::addColumn<int>("service");
        QTest::addColumn<QString>("variable");
        QTest::newRow("yandex") << int(Service::Yandex) << u"QUORIN_YANDEX_TOKEN"_s;
        QTest::newRow("google") << int(Service::Google) << u"QUORIN_GOOGLE_TOKEN"_s;
        QTest::newRow("bing") << int(Service::Bing) << u"QUORIN_BING_KEY"_s;
    }
    void accountsFromEnvironmentOrNowhere()
    {
        QFETCH(int, service);
        QFETCH(QString, variable);
        const Service s = Service(service);
        MemorySecretStore store;
        store.setUnavailable(u"Cannot autolaunch D-Bus without X11 $DISPLAY"_s);
        const auto secretOf = [&](Accounts &a) -> QString {
            return s == Service::Bing ? a.bingKey() : a.accessToken(s).value_or(QString());
        };

        QProcessEnvironment env;
        env.insert(variable, u"from-the-environment"_s);
        Accounts withVariable(store, *m_http, settings(), env);
        QCOMPARE(secretOf(withVariable), u"from-the-environment"_s);
        QCOMPARE(withVariable.state(s).source, SecretSource::Environment);

        Accounts without(store, *m_http, settings(), QProcessEnvironment());
        QCOMPARE(secretOf(without), QString());
        const QString why = without.whyNone();
        QVERIFY2(why.contains(u"связка ключей недоступна (Cannot autolaunch"_s), qPrintable(why));
        QVERIFY2(why.contains(u"quorin-web-cli login "_s + ServiceName(s)), qPrintable(why));
        QVERIFY2(why.contains(variable.section(u'_', 0, 1)), qPrintable(why));
        QVERIFY(!without.state(s).signedIn);
        QVERIFY(!without.state(s).problem.isEmpty());
    }

    // A service account's key in the keyring or named by the variable: the token it
    // trades for is asked for once and then reused while it is good.
    void accountsServiceAccount_data()
    {
        QTest::addColumn<bool>("fromVariable");
        QTest::newRow("keyring") << false;
        QTest::newRow("QUORIN_GOOGLE_KEY_FILE") << true;
    }
    void accountsServiceAccount()
    {
        QFETCH(bool, fromVariable);
        m_server->setResponse("/token", Json(200, "{\"access_token\":\"ya29.service\",\"expires_in\":3600}"));
        const QByteArray keyFile = KeyFile(MakeKey().privatePem);
        MemorySecretStore store;
        QProcessEnvironment env;
        QTemporaryDir dir;
        if (fromVariable) {
            QFile file(dir.filePath(u"key.json"_s));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(keyFile);
            file.close();
            env.insert(u"QUORIN_GOOGLE_KEY_FILE"_s, file.fileName());
        } else {
            QVERIFY(ApplyChange(store, SignedInWithKeyFile(keyFile)).isEmpty());
        }
        Accounts accounts(store, *m_http, settings(), env);
        accounts.setClock([] { return qint64(1000); });
        QCOMPARE(accounts.accessToken(Service::Google).value_or(accounts.whyNone()), u"ya29.service"_s);
        QCOMPARE(accounts.accessToken(Service::Google).value_or(accounts.whyNone()), u"ya29.service"_s);
        QCOMPARE(Posts(*m_server, "/token").size(), 1);
        accounts.setClock([] { return qint64(1000 + 3600); });
        QVERIFY(accounts.accessToken(Service::Google));
        QCOMPARE(Posts(*m_server, "/token").size(), 2);
    }

    // Whatever the server answers and however a request fails, no secret of it shows in
    // the reason a collection gets.
    void secretsNeverInMessages_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("the server echoes the request") << false;
        QTest::newRow("no server") << true;
    }
    void secretsNeverInMessages()
    {
        QFETCH(bool, refused);
        m_server->setResponse("/token", Json(400, "{\"error\":\"invalid_request\",\"error_description\":\"refresh_"
                                                  "token=the-refresh&client_secret=app%2Fsecret%2B; app/secret+\"}"));
        MemorySecretStore store;
        QVERIFY(
            ApplyChange(store, SignedInWithTokens(Service::Yandex, {u"stale-access"_s, u"the-refresh"_s, 10}, u"app"_s))
                .isEmpty());
        QVERIFY(WriteSecret(store, ClientSecretName(Service::Yandex), u"app/secret+"_s).ok);
        AccountSettings s = settings();
        if (refused)
            s.yandexOAuthHost = u"127.0.0.1:"_s + QString::number(RefusingPort());
        Accounts accounts(store, *m_http, s);
        QVERIFY(!accounts.accessToken(Service::Yandex));
        const QString why = accounts.whyNone();
        QVERIFY2(why.startsWith(u"Не удалось обновить вход в Яндекс.Вебмастер"_s), qPrintable(why));
        for (const QString &secret : {u"the-refresh"_s, u"app/secret+"_s, u"app%2Fsecret%2B"_s, u"stale-access"_s})
            QVERIFY2(!why.contains(secret), qPrintable(why));
    }
};

QTEST_GUILESS_MAIN(TestOAuth)
#include "tst_oauth.moc"
