// "Кабинеты вебмастера": the window's sign-ins, against a fake https OAuth server and
// a keyring stand-in behind the same seam as the desktop's keyring. The window's thread
// never waits: every state here is waited for.

#include "appfixture.h"

#include "app/accountsdialog.h"
#include "app/dialogs.h"
#include "common/curlhttpclient.h"
#include "common/settings.h"
#include "support/fakeserver.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QUrlQuery>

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

// What the settings file holds once `written`'s changes are on the disk.
QByteArray SettingsFile(QSettings &written)
{
    written.sync();
    QSettings settings(u"Veltrun"_s, u"QuorinWEB"_s);
    settings.sync();
    QFile file(settings.fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestAccountsDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestCa> m_ca;
    std::unique_ptr<FakeServer> m_server;
    std::shared_ptr<MemorySecretStore> m_store;
    std::unique_ptr<QSettings> m_settings;

private slots:
    void initTestCase() { m_ca = std::make_unique<TestCa>(); }
    void init()
    {
        ResetTestHome();
        m_server = std::make_unique<FakeServer>(m_ca->serverIdentity());
        m_store = std::make_shared<MemorySecretStore>();
        m_settings = std::make_unique<QSettings>(u"Veltrun"_s, u"QuorinWEB"_s);
        m_settings->setValue(QLatin1String(keys::caFile), m_ca->caFile());
        for (const char *key : {keys::yandexOAuthHost, keys::googleOAuthHost, keys::googleAuthHost})
            m_settings->setValue(QLatin1String(key), m_server->host());
    }
    void cleanup()
    {
        m_settings.reset();
        m_server.reset();
    }

    // The window's thread never waits for the keyring: the waiting calls refuse there
    // (and answer on any other thread).
    void noWaitingOnTheWindowThread()
    {
        QVERIFY(WriteSecret(*m_store, u"bingKey"_s, u"k"_s).ok == false);
        const SecretResult read = ReadSecret(*m_store, u"bingKey"_s);
        QVERIFY(!read.ok);
        QCOMPARE(read.error, u"связка ключей не читается на потоке окна"_s);
        SecretResult elsewhere;
        std::thread worker([&] { elsewhere = WriteSecret(*m_store, u"bingKey"_s, u"k"_s); });
        worker.join();
        QVERIFY(elsewhere.ok);
        QCOMPARE(m_store->entries().value(u"bingKey"_s), u"k"_s);
    }

    // The settings dialog opens it with its one button.
    void openedFromTheSettings()
    {
        TForm3 settings(m_settings.get());
        settings.show();
        QVERIFY(QTest::qWaitForWindowExposed(&settings));
        settings.Button3->click();
        QTRY_VERIFY(settings.findChild<AccountsDialog *>());
        AccountsDialog *accounts = settings.findChild<AccountsDialog *>();
        QTRY_VERIFY(accounts->isVisible());
        QCOMPARE(accounts->windowTitle(), u"Кабинеты вебмастера"_s);
        accounts->CloseButton->click();
    }

    // A key typed in goes to the keyring, never to the settings; signing out takes it
    // away again.
    void bingKeyAndSignOut()
    {
        AccountsDialog dialog(m_settings.get(), m_store);
        dialog.show();
        QTRY_COMPARE(dialog.BingState->text(), u"Нет входа."_s);
        dialog.BingKey->setText(u"bing-key-0123"_s);
        dialog.BingSave->click();
        QTRY_COMPARE(dialog.BingState->text(), u"Вход выполнен."_s);
        QCOMPARE(m_store->entries().value(u"bingKey"_s), u"bing-key-0123"_s);
        QCOMPARE(dialog.BingKey->text(), QString());
        QVERIFY(!SettingsFile(*m_settings).contains("bing-key-0123"));
        dialog.BingSignOut->click();
        QTRY_COMPARE(dialog.BingState->text(), u"Нет входа."_s);
        QVERIFY(!m_store->entries().contains(u"bingKey"_s));
    }

    void keyringUnavailable()
    {
        m_store->setUnavailable(u"The name org.freedesktop.secrets was not provided"_s);
        AccountsDialog dialog(m_settings.get(), m_store);
        dialog.show();
        for (QLabel *state : {dialog.YandexState, dialog.GoogleState, dialog.BingState})
            QTRY_COMPARE(state->text(),
                         u"Связка ключей недоступна: The name org.freedesktop.secrets was not provided"_s);
    }

    // The device code is shown while the sign-in waits on its own thread; the tokens
    // and the application's secret then go to the keyring, the id to the settings.
    void yandexDeviceCode()
    {
        m_server->setResponse("/device/code", Json(200, "{\"device_code\":\"dev-1\",\"user_code\":\"ABCD-EFGH\","
                                                        "\"verification_url\":\"https://oauth.yandex.ru/device\","
                                                        "\"interval\":1,\"expires_in\":300}"));
        m_server->setResponse("/token", Json(400, "{\"error\":\"authorization_pending\"}"));
        AccountsDialog dialog(m_settings.get(), m_store);
        dialog.show();
        QTRY_COMPARE(dialog.YandexState->text(), u"Нет входа."_s);
        dialog.YandexClientId->setText(u"yandex-app"_s);
        dialog.YandexClientSecret->setText(u"yandex-app-secret"_s);
        dialog.YandexSignIn->click();
        QTRY_VERIFY(dialog.YandexState->text().contains(u"и введите код <b>ABCD-EFGH</b>"_s));
        QVERIFY(!dialog.YandexSignIn->isEnabled());
        // The user confirms after the first poll.
        QTRY_VERIFY(!m_server->requests().isEmpty() && m_server->requests().last().path == "/token");
        m_server->setResponse("/token", Json(200, "{\"access_token\":\"y0_access\",\"refresh_token\":\"1:r\","
                                                  "\"expires_in\":31536000}"));
        QTRY_COMPARE_WITH_TIMEOUT(dialog.YandexState->text(), u"Вход выполнен."_s, 15000);
        QVERIFY(dialog.YandexSignIn->isEnabled());
        const QHash<QString, QString> kept = m_store->entries();
        QVERIFY(kept.value(u"yandexToken"_s).contains(u"y0_access"_s));
        QCOMPARE(kept.value(u"yandexClientSecret"_s), u"yandex-app-secret"_s);
        QCOMPARE(m_settings->value(QLatin1String(keys::yandexClientId)).toString(), u"yandex-app"_s);
        const QByteArray file = SettingsFile(*m_settings);
        QVERIFY(file.contains("yandex-app"));
        for (const QByteArray secret : {"yandex-app-secret", "y0_access", "1:r"})
            QVERIFY(!file.contains(secret));
    }

    // Google in the browser: the address goes to the browser, the loopback answer
    // brings the code, the tokens go to the keyring.
    void googleLoopback()
    {
        m_server->setResponse("/token", Json(200, "{\"access_token\":\"ya29.a\",\"refresh_token\":\"1//r\","
                                                  "\"expires_in\":3599}"));
        AccountsDialog dialog(m_settings.get(), m_store);
        std::thread browser;
        QString opened;
        dialog.openBrowser = [&](const QString &address) {
            opened = address;
            const QUrlQuery query{QUrl(address)};
            const QString back = query.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded) + u"/?state="_s
                                 + query.queryItemValue(u"state"_s) + u"&code=4%2Fcode"_s;
            browser = std::thread([back] { CurlHttpClient(10).get(back); });
        };
        dialog.show();
        dialog.GoogleClientId->setText(u"google-app"_s);
        dialog.GoogleClientSecret->setText(u"google-secret"_s);
        dialog.GoogleSignIn->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialog.GoogleState->text(), u"Вход выполнен."_s, 15000);
        browser.join();
        QVERIFY(opened.startsWith(m_server->url(u"/o/oauth2/v2/auth?"_s)));
        QVERIFY(m_store->entries().value(u"googleToken"_s).contains(u"1//r"_s));
        QCOMPARE(m_store->entries().value(u"googleClientSecret"_s), u"google-secret"_s);
    }

    // A dialog closed while its sign-in waits for the browser: the sign-in ends and
    // goes, and nothing reaches the dialog that has gone.
    void closedWhileSigningIn()
    {
        auto dialog = std::make_unique<AccountsDialog>(m_settings.get(), m_store);
        bool asked = false;
        dialog->openBrowser = [&](const QString &) { asked = true; };
        dialog->show();
        dialog->GoogleClientId->setText(u"google-app"_s);
        dialog->GoogleClientSecret->setText(u"google-secret"_s);
        dialog->GoogleSignIn->click();
        QTRY_VERIFY(asked);
        const QPointer<SignInThread> thread = dialog->findChild<SignInThread *>();
        QVERIFY(thread);
        QVERIFY(thread->isRunning());
        dialog.reset();
        QTRY_VERIFY(!thread);
        QVERIFY(!m_store->entries().contains(u"googleToken"_s));
    }
};

QUORIN_APP_TEST_MAIN(TestAccountsDialog)
#include "tst_accountsdialog.moc"
