/*
 * Signs the user in to and out of the webmaster consoles, the search APIs and a server database,
 * and lists which sign-ins are kept. The runner picks a branch by the command and its one word; a
 * login gathers a secret from standard input, a file or an OAuth exchange and only then writes it
 * to the keyring. One keyring store serves the whole run and is passed down by reference. The
 * helpers give up by throwing a failure with a ready message, which the runner turns into a line
 * on standard error and a failed exit status.
 */
#include "accountcommands.h"
#include "printing.h"

#include "fieldtext.h"

#include "common/accounts.h"
#include "common/curlhttpclient.h"
#include "common/oauth.h"
#include "common/searchkeys.h"
#include "common/secrets.h"
#include "common/settings.h"
#include "store/serverdatabase.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>
#include <memory>

#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quorin::cli {
namespace {

// Thrown with a message ready for the user and caught in RunAccountCommand. Thrown before the
// save, it leaves the keyring as it was.
struct Failure {
    QString message;
};

// Results go to standard output, apart from the diagnostics of Note. The text can come from a
// server or the command line, hence the escaping.
void Out(const QString &message)
{
    PrintLine(stdout, EscapeMessage(message));
}

// Standard error, so that `accounts` can warn about the keyring without disturbing its
// tab-separated rows.
void Note(const QString &message)
{
    PrintLine(stderr, u"quorin-web-cli: "_s + EscapeMessage(message));
}

// One line of standard input, without its line end: a secret never comes as an
// argument. On a terminal the line is not echoed and `prompt` goes to standard error.
QString ReadSecretLine(const QString &prompt)
{
    // With a pipe or a redirected file there is no prompt and no terminal mode to change, only the
    // read.
    const bool terminal = isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal) {
        const QByteArray text = prompt.toUtf8();
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        std::fflush(stderr);
        if (tcgetattr(STDIN_FILENO, &saved) == 0) {
            // Only ECHO is cleared, so line editing still works and Enter still ends the line.
            // TCSAFLUSH throws away what was typed before the prompt, so stray keys do not become
            // part of the secret.
            termios quiet = saved;
            quiet.c_lflag &= tcflag_t(~ECHO);
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
    }
    // The QFile wraps the open stdin and leaves it open afterwards. At most 64 KiB of the line are
    // read; a failed open or the end of input leaves `line` empty.
    QFile in;
    QByteArray line;
    if (in.open(stdin, QIODevice::ReadOnly))
        line = in.readLine(64 * 1024);
    // The terminal outlives the program: without this the user's shell would stay without echo.
    // The line feed stands in for the Enter that was not shown.
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputc('\n', stderr);
    }
    // Trimming drops the line end and blanks around a pasted secret. An empty result means nothing
    // was given, and the callers refuse it.
    return QString::fromUtf8(line).trimmed();
}

qint64 Now()
{
    return QDateTime::currentSecsSinceEpoch();
}

// The keyring answers, or the sign-in has nowhere to go.
void RequireKeyring(SecretStore &store, Service service)
{
    // SignedOut lists the service's entries, so its first name serves for a test read; nothing is
    // removed here.
    const SecretResult probe = ReadSecret(store, SignedOut(service).remove.value(0));
    // Only `ok` is looked at, not `found`, since no entry is expected before a first sign-in. The
    // message names the variable that can carry the secret instead.
    if (!probe.ok)
        throw Failure{u"Связка ключей недоступна ("_s + probe.error + u"): вход в "_s + ServiceTitle(service)
                      + u" негде хранить. Для запуска без рабочего стола задайте переменную "_s
                      + (service == Service::Yandex   ? QLatin1String(kYandexTokenVariable)
                         : service == Service::Google ? QLatin1String(kGoogleKeyFileVariable)
                                                      : QLatin1String(kBingKeyVariable))
                      + u'.'};
}

void Save(SecretStore &store, const SecretChange &change)
{
    // ApplyChange answers with an error text, empty on success. Throwing keeps the callers from
    // announcing a sign-in that was not stored.
    if (const QString error = ApplyChange(store, change); !error.isEmpty())
        throw Failure{u"Связка ключей не сохранила вход: "_s + error + u'.'};
}

std::unique_ptr<CurlHttpClient> ClientFor(const ServiceSettings &services)
{
    auto http = std::make_unique<CurlHttpClient>(services.httpTimeoutSeconds);
    // The CA file is the one setting here whose result is checked; a refusal ends the sign-in
    // before any request goes out.
    if (const QString refusal = http->setCaFile(services.caFile); !refusal.isEmpty())
        throw Failure{refusal};
    http->setUserAgent(services.userAgent);
    http->setProxy(services.proxy);
    return http;
}

// The application's secret: from the keyring, or asked for once. `entered` tells
// whether it is new (to be kept once the sign-in succeeds).
QString ClientSecret(SecretStore &store, Service service, bool *entered)
{
    // A stored but empty secret counts as missing, so the user is asked again instead of an empty
    // one being sent.
    const SecretResult stored = ReadSecret(store, ClientSecretName(service));
    *entered = !stored.found || stored.value.isEmpty();
    if (!*entered)
        return stored.value;
    // Nothing is written here. The caller stores the secret after the service has accepted it, so
    // a mistyped one is not kept and is asked for again on the next run.
    const QString secret = ReadSecretLine(u"Секрет приложения (client secret) "_s + ServiceTitle(service) + u": "_s);
    if (secret.isEmpty())
        throw Failure{u"Не задан секрет приложения (client secret) "_s + ServiceTitle(service)
                      + u": он читается со стандартного ввода."_s};
    return secret;
}

// `key` is the setting's name as --set takes it and serves only the message.
QString ClientIdOrFail(const QString &clientId, Service service, const char *key)
{
    if (clientId.isEmpty())
        throw Failure{u"Не задан идентификатор приложения "_s + ServiceTitle(service) + u" ("_s + QLatin1String(key)
                      + u"): зарегистрируйте приложение и укажите его в «Кабинеты вебмастера» в настройках "
                        u"программы или через --set "_s
                      + QLatin1String(key) + u"=ID."_s};
    return clientId;
}

void Signed(Service service)
{
    Out(u"Вход в "_s + ServiceTitle(service) + u" выполнен."_s);
}

void LoginYandex(const Invocation &inv, const ServiceSettings &services, SecretStore &store)
{
    // The keyring is tried before anything is asked: otherwise the user could confirm the code in
    // a browser and then find that the tokens cannot be kept.
    RequireKeyring(store, Service::Yandex);
    // A ready token needs neither a client id nor the application's secret, so this branch ends
    // before either is looked up.
    if (inv.tokenStdin) {
        const QString token = ReadSecretLine(u"Токен OAuth Яндекс.Вебмастера: "_s);
        if (token.isEmpty())
            throw Failure{u"Токен не введён: он читается со стандартного ввода."_s};
        Save(store, SignedInWithToken(token));
        Signed(Service::Yandex);
        return;
    }
    const QString clientId = ClientIdOrFail(services.yandexClientId, Service::Yandex, keys::yandexClientId);
    bool entered = false;
    const QString secret = ClientSecret(store, Service::Yandex, &entered);
    const auto http = ClientFor(services);
    // The first half of the device flow: the service hands out a code for the user to confirm.
    // PollDeviceToken below then asks until the service answers with tokens or an error.
    const DeviceCodeOutcome code = RequestDeviceCode(*http, services.yandexOAuthHost, clientId);
    if (!code.code)
        throw Failure{u"Вход в Яндекс.Вебмастер не выполнен: "_s + code.error + u'.'};
    Out(u"Откройте "_s + code.code->verificationUrl + u" и введите код "_s + code.code->userCode
        + u". Программа ждёт подтверждения."_s);
    // Ctrl-C ends the wait and the program: nothing is kept half done.
    const auto pause = [](int seconds) {
        QThread::sleep((unsigned long)seconds);
        return true;
    };
    const OAuthOutcome out = PollDeviceToken(*http, services.yandexOAuthHost, clientId, secret, *code.code, pause,
                                             Now());
    if (!out.tokens)
        throw Failure{u"Вход в Яндекс.Вебмастер не выполнен: "_s + out.error + u'.'};
    SecretChange change = SignedInWithTokens(Service::Yandex, *out.tokens, clientId);
    // A newly typed secret joins the tokens in one change, so a single Save writes both. A secret
    // read from the keyring is already there.
    if (entered)
        change.write.append({ClientSecretName(Service::Yandex), secret});
    Save(store, change);
    Signed(Service::Yandex);
}

void LoginGoogle(const Invocation &inv, const ServiceSettings &services, SecretStore &store)
{
    RequireKeyring(store, Service::Google);
    // Made before the branch, since the key file and the browser sign-in both send requests.
    const auto http = ClientFor(services);
    if (!inv.keyFile.isEmpty()) {
        const QFileInfo info(inv.keyFile);
        QFile file(inv.keyFile);
        // The size is checked before reading, so a wrong path to something huge is refused without
        // loading it; isFile turns away folders.
        if (!info.isFile() || info.size() > kMaxKeyFileBytes || !file.open(QIODevice::ReadOnly))
            throw Failure{u"Файл ключа "_s + inv.keyFile + u" не читается."_s};
        // The parsed key makes the trial request, while these raw bytes are what goes into the
        // keyring.
        const QByteArray keyFile = file.readAll();
        QString error;
        const std::optional<ServiceAccountKey> key = ParseServiceAccountKey(keyFile, &error);
        if (!key)
            throw Failure{u"Файл ключа "_s + inv.keyFile + u" не годится: "_s + error + u'.'};
        // The key is tried once before it is kept.
        const OAuthOutcome out = JwtGrant(*http, services.googleOAuthHost, *key, Now());
        // The tokens of the trial are dropped: only the fact that the service granted them counts.
        if (!out.tokens)
            throw Failure{u"Вход в Google Search Console не выполнен: "_s + out.error + u'.'};
        Save(store, SignedInWithKeyFile(keyFile));
        Signed(Service::Google);
        return;
    }
    LoopbackSignIn signIn;
    signIn.authHost = services.googleAuthHost;
    signIn.oauthHost = services.googleOAuthHost;
    signIn.clientId = ClientIdOrFail(services.googleClientId, Service::Google, keys::googleClientId);
    bool entered = false;
    signIn.clientSecret = ClientSecret(store, Service::Google, &entered);
    // The address is printed whether or not a browser can be started, so the sign-in can be done
    // by hand where xdg-open is absent. The opener runs detached: this program does not wait for
    // it.
    const auto openBrowser = [](const QString &address) {
        Out(u"Откройте в браузере: "_s + address);
        const QString opener = QStandardPaths::findExecutable(u"xdg-open"_s);
        if (!opener.isEmpty())
            QProcess::startDetached(opener, {address});
    };
    const OAuthOutcome out = SignInWithLoopback(*http, signIn, openBrowser, {}, Now());
    if (!out.tokens)
        throw Failure{u"Вход в Google Search Console не выполнен: "_s + out.error + u'.'};
    SecretChange change = SignedInWithTokens(Service::Google, *out.tokens, signIn.clientId);
    if (entered)
        change.write.append({ClientSecretName(Service::Google), signIn.clientSecret});
    Save(store, change);
    Signed(Service::Google);
}

void LoginBing(SecretStore &store)
{
    RequireKeyring(store, Service::Bing);
    const QString key = ReadSecretLine(u"Ключ API Bing Webmaster Tools: "_s);
    if (key.isEmpty())
        throw Failure{u"Ключ не введён: он читается со стандартного ввода."_s};
    Save(store, SignedInWithBingKey(key));
    Signed(Service::Bing);
}

// A search API's key, read from standard input and kept in the keyring.
void LoginSearchApi(SearchApi api, SecretStore &store)
{
    // RequireKeyring takes a Service and cannot serve a search API, so the entry to be written is
    // read here first, before the user types the key.
    const SecretResult probe = ReadSecret(store, SearchKeyEntry(api));
    if (!probe.ok)
        throw Failure{u"Связка ключей недоступна ("_s + probe.error + u"): ключ "_s + SearchApiTitle(api)
                      + u" негде хранить. Для запуска без рабочего стола задайте переменную "_s
                      + SearchKeyVariable(api) + u'.'};
    const QString key = ReadSecretLine(u"Ключ API "_s + SearchApiTitle(api) + u": "_s);
    if (key.isEmpty())
        throw Failure{u"Ключ не введён: он читается со стандартного ввода."_s};
    Save(store, SignedInWithSearchKey(api, key));
    Out(u"Ключ "_s + SearchApiTitle(api) + u" сохранён."_s);
}

// The password of the server database named by --database, for the runs that open it
// (schedules and workers among them), kept in the keyring under the same entry as the
// window keeps it.
void LoginDatabase(const Invocation &inv, SecretStore &store)
{
    const QString uri = inv.databasePath;
    if (!IsServerDatabase(uri))
        throw Failure{u"Пароль хранится только для базы на сервере: укажите её адрес в --database "
                      "(postgresql://ПОЛЬЗОВАТЕЛЬ@СЕРВЕР/БАЗА)."_s};
    const QString shown = ServerDatabaseText(uri);
    const QString password = ReadSecretLine(u"Пароль базы "_s + shown + u": "_s);
    if (password.isEmpty())
        throw Failure{u"Пароль не введён: он читается со стандартного ввода."_s};
    // The password is tried on the server before it is stored, so a typing error does not replace
    // a working entry. An empty answer means the login was accepted.
    if (const QString refused = CheckServerLogin(uri, password); !refused.isEmpty())
        throw Failure{u"Сервер не принял вход в базу "_s + shown + u": "_s + refused + u" Пароль не сохранён."_s};
    // The entry's name is derived from the URI, and LogoutDatabase derives it the same way to find
    // the entry again.
    const SecretResult saved = WriteSecret(store, ServerPasswordEntry(uri), password);
    if (!saved.ok)
        throw Failure{u"Связка ключей не сохранила пароль: "_s + saved.error + u'.'};
    Out(u"Пароль базы "_s + shown + u" сохранён."_s);
}

void LogoutDatabase(const Invocation &inv, SecretStore &store)
{
    const QString uri = inv.databasePath;
    if (!IsServerDatabase(uri))
        throw Failure{u"Пароль хранится только для базы на сервере: укажите её адрес в --database."_s};
    // The server is not contacted, so a password can be forgotten while the server is down.
    const SecretResult removed = RemoveSecret(store, ServerPasswordEntry(uri));
    if (!removed.ok)
        throw Failure{u"Связка ключей недоступна ("_s + removed.error + u"): пароль не забыт."_s};
    Out(u"Пароль базы "_s + ServerDatabaseText(uri) + u" забыт."_s);
}

} // namespace

// RunAccountCommand treats whatever is neither accounts nor logout as a login, so other commands
// must be kept from it by this test.
bool IsAccountCommand(const QString &command)
{
    return command == "login"_L1 || command == "logout"_L1 || command == "accounts"_L1;
}

void OverrideAccountSetting(const QString &key, const QString &value, ServiceSettings *services)
{
    // Pairs a setting's name with the field it fills; the pointers lead into *services, which must
    // not be null. A console setting added to OverridableSettings needs a pair here too, or this
    // function ignores its value.
    const QList<QPair<const char *, QString *>> fields = {
        {keys::yandexApiHost, &services->yandexApiHost},   {keys::yandexOAuthHost, &services->yandexOAuthHost},
        {keys::googleApiHost, &services->googleApiHost},   {keys::googleOAuthHost, &services->googleOAuthHost},
        {keys::googleAuthHost, &services->googleAuthHost}, {keys::bingApiHost, &services->bingApiHost},
        {keys::yandexClientId, &services->yandexClientId}, {keys::googleClientId, &services->googleClientId},
        {keys::positionSource, &services->positionSource}, {keys::searchRegion, &services->searchRegion},
        {keys::searchLocation, &services->searchLocation}, {keys::searchLanguage, &services->searchLanguage},
        {keys::yandexFolderId, &services->yandexFolderId}, {keys::yandexSearchHost, &services->yandexSearchHost},
        {keys::yandexOperationHost, &services->yandexOperationHost}, {keys::serpapiHost, &services->serpapiHost},
    };
    for (const auto &[name, field] : fields)
        if (key == QLatin1String(name))
            *field = value.trimmed();
}

int RunAccountCommand(const Invocation &inv, const ServiceSettings &services)
{
    KeychainSecretStore store;
    try {
        if (inv.command == "accounts"_L1) {
            // No request goes out: this tells only what is kept, never a secret.
            CurlHttpClient unused(services.httpTimeoutSeconds);
            Accounts accounts(store, unused, AccountSettingsOf(services), QProcessEnvironment::systemEnvironment());
            // A keyring failure does not stop the listing, since a secret may also come from the
            // environment. Only the last problem is kept and told once, and the status stays
            // success.
            QString problem;
            for (const Service service : kServices) {
                const AccountState state = accounts.state(service);
                if (!state.problem.isEmpty())
                    problem = state.problem;
                PrintLine(stdout, EscapedRow({ServiceName(service), state.signedIn ? u"signed-in"_s : u"signed-out"_s,
                                          SecretSourceName(state.source)}));
            }
            if (!problem.isEmpty())
                Note(u"связка ключей недоступна: "_s + problem);
            return ExitOk;
        }
        // The parser lets login and logout through with exactly one word, so arguments[0] exists.
        // The database and the search APIs come first because they are not a Service.
        if (inv.arguments[0] == "database"_L1) {
            if (inv.command == "logout"_L1)
                LogoutDatabase(inv, store);
            else
                LoginDatabase(inv, store);
            return ExitOk;
        }
        if (const std::optional<SearchApi> api = SearchApiNamed(inv.arguments[0])) {
            if (inv.command == "logout"_L1) {
                if (const QString error = ApplyChange(store, SignedOutOfSearch(*api)); !error.isEmpty())
                    throw Failure{u"Связка ключей недоступна ("_s + error + u"): выход не выполнен."_s};
                Out(u"Ключ "_s + SearchApiTitle(*api) + u" забыт."_s);
                return ExitOk;
            }
            LoginSearchApi(*api, store);
            return ExitOk;
        }
        // Read without a test: ParseArguments accepts only a console, a search API or the word
        // database, and the last two have returned above.
        const Service service = *ServiceNamed(inv.arguments[0]);
        if (inv.command == "logout"_L1) {
            if (const QString error = ApplyChange(store, SignedOut(service)); !error.isEmpty())
                throw Failure{u"Связка ключей недоступна ("_s + error + u"): выход не выполнен."_s};
            Out(u"Выход из "_s + ServiceTitle(service) + u" выполнен."_s);
            return ExitOk;
        }
        switch (service) {
        case Service::Yandex: LoginYandex(inv, services, store); break;
        case Service::Google: LoginGoogle(inv, services, store); break;
        case Service::Bing: LoginBing(store); break;
        }
        return ExitOk;
    } catch (const Failure &f) {
        // Only Failure is caught here; an exception of another type would pass on to the caller.
        Note(f.message);
        return ExitFailed;
    }
}

} // namespace quorin::cli
