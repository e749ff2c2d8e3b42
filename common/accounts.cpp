#include "accounts.h"

#include "httpclient.h"
#include "settings.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

// A token this close to its end is refreshed first: a collection's requests follow.
constexpr qint64 kRefreshMarginSeconds = 120;

QString TokenEntry(Service service)
{
    return QLatin1String(service == Service::Google ? secretnames::googleToken : secretnames::yandexToken);
}

QString CommandOf(Service service)
{
    return u"quorin-web-cli login "_s + ServiceName(service);
}

QString VariableOf(Service service)
{
    switch (service) {
    case Service::Yandex: return QLatin1String(kYandexTokenVariable);
    case Service::Google:
        return QLatin1String(kGoogleKeyFileVariable) + u" или "_s + QLatin1String(kGoogleTokenVariable);
    case Service::Bing: return QLatin1String(kBingKeyVariable);
    }
    return {};
}

// The client id a token entry was signed in with.
QString ClientIdOf(const QString &entry)
{
    return QJsonDocument::fromJson(entry.toUtf8()).object().value("client_id"_L1).toString();
}

} // namespace

AccountSettings AccountSettingsOf(const ServiceSettings &settings)
{
    AccountSettings s;
    s.yandexOAuthHost = settings.yandexOAuthHost;
    s.yandexClientId = settings.yandexClientId;
    s.googleOAuthHost = settings.googleOAuthHost;
    s.googleAuthHost = settings.googleAuthHost;
    s.googleClientId = settings.googleClientId;
    return s;
}

QString SecretSourceName(SecretSource source)
{
    switch (source) {
    case SecretSource::None: return u"-"_s;
    case SecretSource::Keyring: return u"keyring"_s;
    case SecretSource::Environment: return u"environment"_s;
    }
    return {};
}

QString NotSignedInMessage(Service service, const QString &keyringProblem)
{
    const QString how = u"Войдите: «"_s + CommandOf(service)
                        + u"» или кнопкой «Кабинеты вебмастера» в настройках программы; для запуска без рабочего "
                          u"стола задайте переменную "_s
                        + VariableOf(service) + u'.';
    if (!keyringProblem.isEmpty())
        return u"Нет входа в "_s + ServiceTitle(service) + u": связка ключей недоступна ("_s + keyringProblem
               + u"), переменная не задана. "_s + how;
    return u"Нет входа в "_s + ServiceTitle(service) + u". "_s + how;
}

QString SignInAgainMessage(Service service)
{
    return u"Вход в "_s + ServiceTitle(service) + u" истёк или отозван: войдите снова («"_s + CommandOf(service)
           + u"» или «Кабинеты вебмастера» в настройках программы)."_s;
}

QString ClientSecretName(Service service)
{
    switch (service) {
    case Service::Yandex: return QLatin1String(secretnames::yandexClientSecret);
    case Service::Google: return QLatin1String(secretnames::googleClientSecret);
    case Service::Bing: return {};
    }
    return {};
}

SecretChange SignedInWithTokens(Service service, const OAuthTokens &tokens, const QString &clientId)
{
    QJsonObject json = QJsonDocument::fromJson(TokensToJson(tokens).toUtf8()).object();
    if (!clientId.isEmpty())
        json.insert("client_id"_L1, clientId);
    SecretChange change;
    change.write.append({TokenEntry(service), QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact))});
    if (service == Service::Google)
        change.remove << QLatin1String(secretnames::googleKey);
    return change;
}

SecretChange SignedInWithToken(const QString &token)
{
    OAuthTokens tokens;
    tokens.accessToken = token;
    return SignedInWithTokens(Service::Yandex, tokens, {});
}

SecretChange SignedInWithKeyFile(const QByteArray &keyFile)
{
    SecretChange change;
    change.write.append({QLatin1String(secretnames::googleKey), QString::fromUtf8(keyFile)});
    change.remove << QLatin1String(secretnames::googleToken);
    return change;
}

SecretChange SignedInWithBingKey(const QString &key)
{
    SecretChange change;
    change.write.append({QLatin1String(secretnames::bingKey), key});
    return change;
}

SecretChange SignedOut(Service service)
{
    SecretChange change;
    switch (service) {
    case Service::Yandex: change.remove << QLatin1String(secretnames::yandexToken); break;
    case Service::Google:
        change.remove << QLatin1String(secretnames::googleToken) << QLatin1String(secretnames::googleKey);
        break;
    case Service::Bing: change.remove << QLatin1String(secretnames::bingKey); break;
    }
    return change;
}

QString ApplyChange(SecretStore &store, const SecretChange &change)
{
    for (const auto &[name, value] : change.write)
        if (const SecretResult r = WriteSecret(store, name, value); !r.ok)
            return r.error;
    for (const QString &name : change.remove)
        if (const SecretResult r = RemoveSecret(store, name); !r.ok)
            return r.error;
    return {};
}

void ApplyChangeLater(SecretStore &store, const SecretChange &change, std::function<void(const QString &error)> done)
{
    // One job after another: each answer starts the next.
    struct Steps {
        SecretStore &store;
        QList<std::function<void(SecretStore::Done)>> jobs;
        std::function<void(const QString &)> done;
        void next(const std::shared_ptr<Steps> &self)
        {
            if (jobs.isEmpty()) {
                done({});
                return;
            }
            const auto job = jobs.takeFirst();
            job([self](const SecretResult &r) {
                if (!r.ok)
                    self->done(r.error);
                else
                    self->next(self);
            });
        }
    };
    auto steps = std::make_shared<Steps>(Steps{store, {}, std::move(done)});
    for (const auto &[name, value] : change.write)
        steps->jobs.append([&store, name, value](SecretStore::Done d) { store.write(name, value, std::move(d)); });
    for (const QString &name : change.remove)
        steps->jobs.append([&store, name](SecretStore::Done d) { store.remove(name, std::move(d)); });
    steps->next(steps);
}

// ---------------------------------------------------------------------------

Accounts::Accounts(SecretStore &secrets, HttpClient &http, AccountSettings settings, QProcessEnvironment environment)
    : m_secrets(secrets)
    , m_http(http)
    , m_settings(std::move(settings))
    , m_environment(std::move(environment))
    , m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{
}

std::optional<QString> Accounts::none(const QString &why)
{
    m_whyNone = why;
    return std::nullopt;
}

std::optional<QString> Accounts::fromEnvironment(Service service)
{
    switch (service) {
    case Service::Yandex:
        if (const QString token = m_environment.value(QLatin1String(kYandexTokenVariable)).trimmed(); !token.isEmpty())
            return token;
        break;
    case Service::Google: {
        if (const QString token = m_environment.value(QLatin1String(kGoogleTokenVariable)).trimmed(); !token.isEmpty())
            return token;
        const QString path = m_environment.value(QLatin1String(kGoogleKeyFileVariable));
        if (path.isEmpty())
            break;
        const QFileInfo info(path);
        QFile file(path);
        if (!info.isFile() || info.size() > kMaxKeyFileBytes || !file.open(QIODevice::ReadOnly))
            return none(u"Файл ключа сервисного аккаунта "_s + path + u" (переменная "_s
                        + QLatin1String(kGoogleKeyFileVariable) + u") не читается."_s);
        return serviceAccountToken(file.readAll(), service);
    }
    case Service::Bing:
        if (const QString key = m_environment.value(QLatin1String(kBingKeyVariable)).trimmed(); !key.isEmpty())
            return key;
        break;
    }
    return std::nullopt;
}

std::optional<QString> Accounts::serviceAccountToken(const QByteArray &keyFile, Service service)
{
    const qint64 now = m_clock();
    if (!m_serviceAccountToken.accessToken.isEmpty() && now < m_serviceAccountToken.expiresAt - kRefreshMarginSeconds)
        return m_serviceAccountToken.accessToken;
    QString error;
    const std::optional<ServiceAccountKey> key = ParseServiceAccountKey(keyFile, &error);
    if (!key)
        return none(u"Ключ сервисного аккаунта Google не годится: "_s + error + u'.');
    const OAuthOutcome out = JwtGrant(m_http, m_settings.googleOAuthHost, *key, now);
    if (!out.tokens)
        return none(out.signInAgain ? SignInAgainMessage(service)
                                    : u"Не удалось войти в "_s + ServiceTitle(service) + u": "_s + out.error + u'.');
    m_serviceAccountToken = *out.tokens;
    if (m_serviceAccountToken.expiresAt == 0)
        m_serviceAccountToken.expiresAt = now + 3600;
    return m_serviceAccountToken.accessToken;
}

std::optional<QString> Accounts::oauthToken(Service service, const QString &stored)
{
    std::optional<OAuthTokens> tokens = TokensFromJson(stored);
    if (!tokens)
        return none(SignInAgainMessage(service));
    const qint64 now = m_clock();
    const bool fresh = tokens->expiresAt == 0 || now < tokens->expiresAt - kRefreshMarginSeconds;
    if (fresh && !tokens->accessToken.isEmpty())
        return tokens->accessToken;
    if (tokens->refreshToken.isEmpty())
        return none(SignInAgainMessage(service));

    // The application that signed in refreshes its tokens.
    QString clientId = ClientIdOf(stored);
    if (clientId.isEmpty())
        clientId = service == Service::Google ? m_settings.googleClientId : m_settings.yandexClientId;
    const SecretResult secret = ReadSecret(m_secrets, ClientSecretName(service));
    if (!secret.ok)
        return none(NotSignedInMessage(service, secret.error));
    const QString host = service == Service::Google ? m_settings.googleOAuthHost : m_settings.yandexOAuthHost;
    const OAuthOutcome out = RefreshTokens(m_http, HttpsAddress(host, u"/token"_s), clientId, secret.value,
                                           tokens->refreshToken, now);
    if (!out.tokens)
        return none(out.signInAgain
                        ? SignInAgainMessage(service)
                        : u"Не удалось обновить вход в "_s + ServiceTitle(service) + u": "_s + out.error + u'.');
    // Kept for the next run; a keyring that does not take it now only costs a refresh then.
    ApplyChange(m_secrets, SignedInWithTokens(service, *out.tokens, clientId));
    return out.tokens->accessToken;
}

std::optional<QString> Accounts::accessToken(Service service)
{
    m_whyNone.clear();
    if (service == Service::Bing)
        return none(u"У Bing Webmaster Tools нет токена: у него ключ API."_s);
    if (std::optional<QString> token = fromEnvironment(service))
        return token;
    if (!m_whyNone.isEmpty())
        return std::nullopt;
    if (service == Service::Google) {
        const SecretResult key = ReadSecret(m_secrets, QLatin1String(secretnames::googleKey));
        if (!key.ok)
            return none(NotSignedInMessage(service, key.error));
        if (key.found)
            return serviceAccountToken(key.value.toUtf8(), service);
    }
    const SecretResult entry = ReadSecret(m_secrets, TokenEntry(service));
    if (!entry.ok)
        return none(NotSignedInMessage(service, entry.error));
    if (!entry.found)
        return none(NotSignedInMessage(service));
    return oauthToken(service, entry.value);
}

QString Accounts::bingKey()
{
    m_whyNone.clear();
    if (std::optional<QString> key = fromEnvironment(Service::Bing))
        return *key;
    const SecretResult entry = ReadSecret(m_secrets, QLatin1String(secretnames::bingKey));
    if (!entry.ok || !entry.found || entry.value.isEmpty()) {
        m_whyNone = NotSignedInMessage(Service::Bing, entry.ok ? QString() : entry.error);
        return {};
    }
    return entry.value;
}

AccountState Accounts::state(Service service)
{
    AccountState state;
    const bool inEnvironment = service == Service::Yandex
                                   ? !m_environment.value(QLatin1String(kYandexTokenVariable)).trimmed().isEmpty()
                               : service == Service::Google
                                   ? !m_environment.value(QLatin1String(kGoogleTokenVariable)).trimmed().isEmpty()
                                         || !m_environment.value(QLatin1String(kGoogleKeyFileVariable)).isEmpty()
                                   : !m_environment.value(QLatin1String(kBingKeyVariable)).trimmed().isEmpty();
    if (inEnvironment) {
        state.signedIn = true;
        state.source = SecretSource::Environment;
        return state;
    }
    for (const QString &name : SignedOut(service).remove) {
        const SecretResult entry = ReadSecret(m_secrets, name);
        if (!entry.ok) {
            state.problem = entry.error;
            return state;
        }
        if (entry.found && !entry.value.isEmpty()) {
            state.signedIn = true;
            state.source = SecretSource::Keyring;
            return state;
        }
    }
    return state;
}

} // namespace quorin
