#include "accountsdialog.h"

#include "common/accounts.h"
#include "common/curlhttpclient.h"
#include "common/settings.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

QPushButton *Button(const QString &name, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

QLineEdit *Edit(const QString &name, bool secret, const QString &placeholder, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    if (secret)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QLabel *State(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    label->setOpenExternalLinks(true);
    return label;
}

std::unique_ptr<CurlHttpClient> ClientFor(const ServiceSettings &services)
{
    auto http = std::make_unique<CurlHttpClient>(services.httpTimeoutSeconds);
    http->setCaFile(services.caFile);
    http->setUserAgent(services.userAgent);
    http->setProxy(services.proxy);
    return http;
}

// Waits `seconds` in short steps; false once the sign-in is cancelled.
bool PauseUnlessCancelled(const SignInThread &thread, int seconds)
{
    for (int i = 0; i < seconds * 10; ++i) {
        if (thread.cancelled())
            return false;
        QThread::msleep(100);
    }
    return !thread.cancelled();
}

} // namespace

AccountsDialog::AccountsDialog(QSettings *settings, std::shared_ptr<SecretStore> store, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_store(store ? std::move(store) : std::make_shared<KeychainSecretStore>())
{
    setObjectName(u"AccountsDialog"_s);
    setWindowTitle(u"Кабинеты вебмастера"_s);
    openBrowser = [](const QString &address) { QDesktopServices::openUrl(QUrl(address)); };

    auto *group = new QGroupBox(u"Кабинеты вебмастера"_s, this);
    auto *grid = new QGridLayout(group);
    int row = 0;
    const auto heading = [&](const QString &title, QLabel *state) {
        auto *name = new QLabel(u"<b>"_s + title.toHtmlEscaped() + u"</b>"_s, group);
        grid->addWidget(name, row, 0);
        grid->addWidget(state, row, 1, 1, 3);
        ++row;
    };

    YandexState = State(u"YandexState"_s, group);
    YandexClientId = Edit(u"YandexClientId"_s, false, u"ID приложения (ClientID)"_s, group);
    YandexClientSecret = Edit(u"YandexClientSecret"_s, true, u"секрет приложения: в связку ключей"_s, group);
    YandexSignIn = Button(u"YandexSignIn"_s, u"Войти"_s, group);
    YandexToken = Edit(u"YandexToken"_s, true, u"или готовый токен OAuth"_s, group);
    YandexSaveToken = Button(u"YandexSaveToken"_s, u"Сохранить токен"_s, group);
    YandexSignOut = Button(u"YandexSignOut"_s, u"Выйти"_s, group);
    heading(ServiceTitle(Service::Yandex), YandexState);
    grid->addWidget(YandexClientId, row, 0);
    grid->addWidget(YandexClientSecret, row, 1);
    grid->addWidget(YandexSignIn, row, 2);
    grid->addWidget(YandexSignOut, row, 3);
    ++row;
    grid->addWidget(YandexToken, row, 0, 1, 2);
    grid->addWidget(YandexSaveToken, row, 2);
    ++row;

    GoogleState = State(u"GoogleState"_s, group);
    GoogleClientId = Edit(u"GoogleClientId"_s, false, u"ID клиента OAuth"_s, group);
    GoogleClientSecret = Edit(u"GoogleClientSecret"_s, true, u"секрет клиента: в связку ключей"_s, group);
    GoogleSignIn = Button(u"GoogleSignIn"_s, u"Войти"_s, group);
    GoogleKeyFile = Button(u"GoogleKeyFile"_s, u"Файл ключа…"_s, group);
    GoogleSignOut = Button(u"GoogleSignOut"_s, u"Выйти"_s, group);
    heading(ServiceTitle(Service::Google), GoogleState);
    grid->addWidget(GoogleClientId, row, 0);
    grid->addWidget(GoogleClientSecret, row, 1);
    grid->addWidget(GoogleSignIn, row, 2);
    grid->addWidget(GoogleSignOut, row, 3);
    ++row;
    grid->addWidget(GoogleKeyFile, row, 2);
    ++row;

    BingState = State(u"BingState"_s, group);
    BingKey = Edit(u"BingKey"_s, true, u"ключ API"_s, group);
    BingSave = Button(u"BingSave"_s, u"Сохранить ключ"_s, group);
    BingSignOut = Button(u"BingSignOut"_s, u"Выйти"_s, group);
    heading(ServiceTitle(Service::Bing), BingState);
    grid->addWidget(BingKey, row, 0, 1, 2);
    grid->addWidget(BingSave, row, 2);
    grid->addWidget(BingSignOut, row, 3);
    grid->setColumnStretch(1, 1);

    auto *note = new QLabel(u"Токены, ключи и секреты приложений хранятся в связке ключей рабочего стола, не в "
                            u"файле настроек."_s,
                            this);
    note->setWordWrap(true);
    CloseButton = Button(u"CloseButton"_s, u"Закрыть"_s, this);
    CloseButton->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(note, 1);
    buttons->addWidget(CloseButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);

    const ServiceSettings services = ReadServiceSettings(*m_settings);
    YandexClientId->setText(services.yandexClientId);
    GoogleClientId->setText(services.googleClientId);

    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(YandexSignIn, &QPushButton::clicked, this, &AccountsDialog::signInYandex);
    connect(YandexSaveToken, &QPushButton::clicked, this, &AccountsDialog::saveYandexToken);
    connect(GoogleSignIn, &QPushButton::clicked, this, &AccountsDialog::signInGoogle);
    connect(BingSave, &QPushButton::clicked, this, &AccountsDialog::saveBingKey);
    connect(YandexSignOut, &QPushButton::clicked, this, [this] { save(Service::Yandex, SignedOut(Service::Yandex)); });
    connect(GoogleSignOut, &QPushButton::clicked, this, [this] { save(Service::Google, SignedOut(Service::Google)); });
    connect(BingSignOut, &QPushButton::clicked, this, [this] { save(Service::Bing, SignedOut(Service::Bing)); });
    connect(GoogleKeyFile, &QPushButton::clicked, this, [this] {
        auto *files = new QFileDialog(this, u"Файл ключа сервисного аккаунта"_s, {}, u"JSON (*.json)"_s);
        files->setAttribute(Qt::WA_DeleteOnClose);
        files->setFileMode(QFileDialog::ExistingFile);
        connect(files, &QFileDialog::fileSelected, this, &AccountsDialog::useKeyFile);
        files->open();
    });
    refreshStates();
}

AccountsDialog::~AccountsDialog()
{
    // A sign-in still running ends on its own and goes; its answer has no one to reach.
    for (SignInThread *thread : std::as_const(m_threads)) {
        thread->disconnect(this);
        thread->cancel();
        thread->setParent(nullptr);
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    }
}

QLabel *AccountsDialog::stateLabel(Service service) const
{
    switch (service) {
    case Service::Yandex: return YandexState;
    case Service::Google: return GoogleState;
    case Service::Bing: return BingState;
    }
    return nullptr;
}

void AccountsDialog::showState(Service service, const QString &text)
{
    stateLabel(service)->setText(text);
}

void AccountsDialog::setBusy(Service service, bool busy)
{
    const QList<QWidget *> controls = service == Service::Yandex
                                          ? QList<QWidget *>{YandexSignIn, YandexSaveToken, YandexSignOut}
                                      : service == Service::Google
                                          ? QList<QWidget *>{GoogleSignIn, GoogleKeyFile, GoogleSignOut}
                                          : QList<QWidget *>{BingSave, BingSignOut};
    for (QWidget *control : controls)
        control->setEnabled(!busy);
}

void AccountsDialog::refreshStates()
{
    for (const Service service : kServices)
        readState(service, SignedOut(service).remove);
}

void AccountsDialog::readState(Service service, QStringList names)
{
    // The first entry found tells; none: not signed in.
    if (names.isEmpty()) {
        showState(service, u"Нет входа."_s);
        return;
    }
    const QString name = names.takeFirst();
    const QPointer<AccountsDialog> self(this);
    m_store->read(name, [self, service, names](const SecretResult &r) {
        if (!self)
            return;
        if (!r.ok)
            self->showState(service, u"Связка ключей недоступна: "_s + r.error);
        else if (r.found && !r.value.isEmpty())
            self->showState(service, u"Вход выполнен."_s);
        else
            self->readState(service, names);
    });
}

void AccountsDialog::save(Service service, const SecretChange &change)
{
    const QPointer<AccountsDialog> self(this);
    setBusy(service, true);
    ApplyChangeLater(*m_store, change, [self, service](const QString &error) {
        if (!self)
            return;
        self->setBusy(service, false);
        if (!error.isEmpty()) {
            self->showState(service, u"Связка ключей не сохранила вход: "_s + error);
            return;
        }
        self->refreshStates();
    });
}

void AccountsDialog::withClientSecret(Service service, const QString &typed,
                                      std::function<void(const QString &secret)> then)
{
    const QPointer<AccountsDialog> self(this);
    const QString name = ClientSecretName(service);
    if (!typed.isEmpty()) {
        m_store->write(name, typed, [self, service, typed, then](const SecretResult &r) {
            if (!self)
                return;
            if (!r.ok) {
                self->showState(service, u"Связка ключей недоступна: "_s + r.error);
                self->setBusy(service, false);
                return;
            }
            then(typed);
        });
        return;
    }
    m_store->read(name, [self, service, then](const SecretResult &r) {
        if (!self)
            return;
        if (!r.ok || !r.found || r.value.isEmpty()) {
            self->showState(service,
                            r.ok ? u"Введите секрет приложения."_s : u"Связка ключей недоступна: "_s + r.error);
            self->setBusy(service, false);
            return;
        }
        then(r.value);
    });
}

void AccountsDialog::start(Service service, SignInThread::Work work,
                           std::function<SecretChange(const OAuthTokens &)> keep)
{
    auto *thread = new SignInThread(std::move(work));
    thread->setParent(this);
    m_threads << thread;
    connect(thread, &SignInThread::told, this, [this, service](const QString &text) { showState(service, text); });
    connect(thread, &SignInThread::ended, this, [this, service, keep](const OAuthOutcome &out) {
        if (out.tokens) {
            save(service, keep(*out.tokens));
            return;
        }
        setBusy(service, false);
        showState(service, u"Вход не выполнен: "_s + out.error + u'.');
    });
    connect(thread, &QThread::finished, this, [this, thread] {
        m_threads.removeOne(thread);
        thread->deleteLater();
    });
    thread->start();
}

void AccountsDialog::signInYandex()
{
    const QString clientId = YandexClientId->text().trimmed();
    if (clientId.isEmpty()) {
        showState(Service::Yandex, u"Введите ID приложения, зарегистрированного в Яндекс OAuth."_s);
        return;
    }
    m_settings->setValue(QLatin1String(keys::yandexClientId), clientId);
    const ServiceSettings services = ReadServiceSettings(*m_settings);
    setBusy(Service::Yandex, true);
    const QString typed = YandexClientSecret->text();
    YandexClientSecret->clear();
    withClientSecret(Service::Yandex, typed, [this, services, clientId](const QString &secret) {
        start(
            Service::Yandex,
            [services, clientId, secret](SignInThread &self) {
            const auto http = ClientFor(services);
            const DeviceCodeOutcome code = RequestDeviceCode(*http, services.yandexOAuthHost, clientId);
            if (!code.code) {
                OAuthOutcome out;
                out.error = code.error;
                return out;
            }
            const QString url = code.code->verificationUrl;
            self.tell(u"Откройте <a href=\""_s + url.toHtmlEscaped() + u"\">"_s + url.toHtmlEscaped()
                      + u"</a> и введите код <b>"_s + code.code->userCode.toHtmlEscaped()
                      + u"</b>. Программа ждёт подтверждения."_s);
            return PollDeviceToken(
                *http, services.yandexOAuthHost, clientId, secret, *code.code,
                [&self](int seconds) { return PauseUnlessCancelled(self, seconds); },
                QDateTime::currentSecsSinceEpoch());
            },
            [clientId](const OAuthTokens &tokens) { return SignedInWithTokens(Service::Yandex, tokens, clientId); });
    });
}

void AccountsDialog::signInGoogle()
{
    const QString clientId = GoogleClientId->text().trimmed();
    if (clientId.isEmpty()) {
        showState(Service::Google, u"Введите ID клиента OAuth (приложение для компьютера) или выберите файл ключа."_s);
        return;
    }
    m_settings->setValue(QLatin1String(keys::googleClientId), clientId);
    const ServiceSettings services = ReadServiceSettings(*m_settings);
    setBusy(Service::Google, true);
    const QString typed = GoogleClientSecret->text();
    GoogleClientSecret->clear();
    const QPointer<AccountsDialog> dialog(this);
    withClientSecret(Service::Google, typed, [this, services, clientId, dialog](const QString &secret) {
        start(
            Service::Google,
            [services, clientId, secret, dialog](SignInThread &self) {
            LoopbackSignIn signIn;
            signIn.authHost = services.googleAuthHost;
            signIn.oauthHost = services.googleOAuthHost;
            signIn.clientId = clientId;
            signIn.clientSecret = secret;
            const auto http = ClientFor(services);
            // The browser is opened from the window's thread.
            const auto open = [&self, dialog](const QString &address) {
                self.tell(u"Войдите в браузере; программа ждёт ответа."_s);
                QMetaObject::invokeMethod(
                    &self,
                    [dialog, address] {
                    if (dialog && dialog->openBrowser)
                        dialog->openBrowser(address);
                    },
                    Qt::QueuedConnection);
            };
            return SignInWithLoopback(
                *http, signIn, open, [&self] { return self.cancelled(); }, QDateTime::currentSecsSinceEpoch());
            },
            [clientId](const OAuthTokens &tokens) { return SignedInWithTokens(Service::Google, tokens, clientId); });
    });
}

void AccountsDialog::useKeyFile(const QString &path)
{
    const QFileInfo info(path);
    QFile file(path);
    if (!info.isFile() || info.size() > kMaxKeyFileBytes || !file.open(QIODevice::ReadOnly)) {
        showState(Service::Google, u"Файл ключа "_s + path + u" не читается."_s);
        return;
    }
    const QByteArray keyFile = file.readAll();
    QString error;
    const std::optional<ServiceAccountKey> key = ParseServiceAccountKey(keyFile, &error);
    if (!key) {
        showState(Service::Google, u"Файл ключа не годится: "_s + error + u'.');
        return;
    }
    const ServiceSettings services = ReadServiceSettings(*m_settings);
    setBusy(Service::Google, true);
    // The key is tried once before it is kept.
    start(
        Service::Google,
        [services, key](SignInThread &) {
        const auto http = ClientFor(services);
        return JwtGrant(*http, services.googleOAuthHost, *key, QDateTime::currentSecsSinceEpoch());
        },
        [keyFile](const OAuthTokens &) { return SignedInWithKeyFile(keyFile); });
}

void AccountsDialog::saveYandexToken()
{
    const QString token = YandexToken->text().trimmed();
    if (token.isEmpty()) {
        showState(Service::Yandex, u"Вставьте токен OAuth."_s);
        return;
    }
    YandexToken->clear();
    save(Service::Yandex, SignedInWithToken(token));
}

void AccountsDialog::saveBingKey()
{
    const QString key = BingKey->text().trimmed();
    if (key.isEmpty()) {
        showState(Service::Bing, u"Вставьте ключ API."_s);
        return;
    }
    BingKey->clear();
    save(Service::Bing, SignedInWithBingKey(key));
}

} // namespace quorin
