// The keyring through QtKeychain, against a Secret Service of the test's own
// (gnome-keyring-daemon on a private D-Bus session, in a temporary home): what is
// written is read back, removed is gone, and nothing of it lands in a file in the
// clear. Without the daemon these cases are skipped; the stand-in store and the
// environment's variables are tested in tst_oauth.

#include "common/accounts.h"
#include "common/curlhttpclient.h"
#include "common/secrets.h"
#include "support/privatekeyring.h"

#include <QDirIterator>
#include <QSettings>
#include <QTest>
#include <QThread>

#include <memory>

using namespace quorin;
using namespace quorin::test;
using namespace Qt::StringLiterals;

class TestSecrets : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateKeyring> m_keyring;

    // Every file under the keyring's home that holds `text` as it is.
    QStringList FilesHolding(const QByteArray &text) const
    {
        QStringList found;
        QDirIterator it(m_keyring->home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
                found << file.fileName();
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        m_keyring = std::make_unique<PrivateKeyring>();
        if (!m_keyring->available())
            QSKIP(qPrintable(m_keyring->why()));
        m_keyring->enter();
        QCoreApplication::setOrganizationName(u"Veltrun"_s);
        QCoreApplication::setApplicationName(u"QuorinWEB"_s);
        QTRY_VERIFY_WITH_TIMEOUT(m_keyring->ready(), 20000);
    }
    void cleanupTestCase() { m_keyring.reset(); }

    void writeReadRemove_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("bing key") << QString::fromLatin1(secretnames::bingKey) << u"bing-key-0123456789"_s;
        QTest::newRow("token JSON, not Latin-1")
            << QString::fromLatin1(secretnames::yandexToken) << u"{\"access_token\":\"y0_токен\"}"_s;
    }
    void writeReadRemove()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        KeychainSecretStore store;
        QVERIFY(WriteSecret(store, name, value).ok);
        const SecretResult read = ReadSecret(store, name);
        QVERIFY2(read.ok, qPrintable(read.error));
        QVERIFY(read.found);
        QCOMPARE(read.value, value);
        // In the keyring's own (encrypted) file, never in the clear, never in the settings.
        QSettings settings;
        settings.sync();
        QCOMPARE(FilesHolding(value.toUtf8()), QStringList());

        QVERIFY(RemoveSecret(store, name).ok);
        const SecretResult gone = ReadSecret(store, name);
        QVERIFY2(gone.ok, qPrintable(gone.error));
        QVERIFY(!gone.found);
        QVERIFY(RemoveSecret(store, name).ok); // removing what is not there
    }

    // The window's way: the job answers later, through its callback, on this thread.
    void answersThroughTheCallback()
    {
        KeychainSecretStore store;
        std::optional<SecretResult> written;
        store.write(u"googleClientSecret"_s, u"GOCSPX-secret"_s, [&](const SecretResult &r) { written = r; });
        QVERIFY(!written);
        QTRY_VERIFY(written);
        QVERIFY2(written->ok, qPrintable(written->error));
        std::optional<SecretResult> read;
        store.read(u"googleClientSecret"_s, [&](const SecretResult &r) { read = r; });
        QTRY_VERIFY(read);
        QCOMPARE(read->value, u"GOCSPX-secret"_s);
        QVERIFY(RemoveSecret(store, u"googleClientSecret"_s).ok);
    }

    // A collection's worker thread waits for the keyring in an event loop of its own,
    // while the application's thread goes on (as the window's does), before and after
    // jobs of that thread.
    void readOnAWorkerThread()
    {
        KeychainSecretStore store;
        QVERIFY(WriteSecret(store, u"bingKey"_s, u"bing-key-worker"_s).ok);
        SecretResult read;
        std::unique_ptr<QThread> worker(QThread::create([&] { read = ReadSecret(store, u"bingKey"_s); }));
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 20000);
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(read.value, u"bing-key-worker"_s);
        QVERIFY(RemoveSecret(store, u"bingKey"_s).ok);
    }

    // A sign-in and a sign-out as Accounts sees them.
    void signInAndOut()
    {
        KeychainSecretStore store;
        CurlHttpClient http(5);
        Accounts accounts(store, http, AccountSettings());
        QVERIFY(!accounts.state(Service::Bing).signedIn);
        QVERIFY(ApplyChange(store, SignedInWithBingKey(u"bing-key-42"_s)).isEmpty());
        QCOMPARE(accounts.bingKey(), u"bing-key-42"_s);
        QCOMPARE(accounts.state(Service::Bing).source, SecretSource::Keyring);
        QVERIFY(ApplyChange(store, SignedOut(Service::Bing)).isEmpty());
        QCOMPARE(accounts.bingKey(), QString());
        QCOMPARE(accounts.whyNone(), NotSignedInMessage(Service::Bing));
    }
};

QTEST_GUILESS_MAIN(TestSecrets)
#include "tst_secrets.moc"
