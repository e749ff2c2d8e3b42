// "Рабочая база данных": the window's choice between the file on this computer and a
// database on a PostgreSQL server (a real one, the tests' own), the password in the
// keyring (a keyring stand-in, and the desktop's keyring on a private session bus), the
// window opened again on the choice.
#include "appfixture.h"

#include "app/databasechoice.h"
#include "app/databasedialog.h"
#include "app/serverpasswords.h"
#include "app/windowhost.h"
#include "common/secrets.h"
#include "common/settings.h"
#include "store/serverdatabase.h"
#include "store/store.h"
#include "support/privatekeyring.h"
#include "support/testdatabase.h"
#include "support/testserver.h"
#include "support/waits.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QThread>

#include <memory>
#include <optional>

using namespace quorin;
using namespace quorin::test;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(quorin::DatabaseChoice)

namespace {

// A role that signs in to the tests' server with a password (the server trusts its own
// superuser only), owning a database of its own.
const QString kPasswordUser = u"agency"_s;
const QString kPassword = u"p@ss:w/ord?#пароль"_s;

QString PasswordDatabase()
{
    static QString uri;
    if (!uri.isEmpty())
        return uri;
    TestServer &server = TestServer::instance();
    server.addPasswordRole(kPasswordUser, kPassword, u"agencydb"_s);
    DatabaseChoice choice;
    choice.server = true;
    choice.host = server.socketFolder();
    choice.database = u"agencydb"_s;
    choice.user = kPasswordUser;
    uri = ServerUri(choice);
    return uri;
}

// A choice of a new database of the tests' server, for its superuser (no password).
DatabaseChoice NewServerChoice()
{
    const QString uri = TestServer::instance().newDatabase();
    DatabaseChoice choice;
    choice.server = true;
    choice.host = TestServer::instance().socketFolder();
    choice.database = uri.section(u'/', 3).section(u'?', 0, 0);
    choice.user = u"quorin"_s;
    return choice;
}

void Fill(DatabaseDialog *dialog, const DatabaseChoice &choice, const QString &password)
{
    (choice.server ? dialog->ServerChoice : dialog->FileChoice)->setChecked(true);
    dialog->ServerHost->setText(choice.host);
    dialog->ServerPort->setValue(choice.port);
    dialog->ServerDatabase->setText(choice.database);
    dialog->ServerUser->setText(choice.user);
    dialog->ServerPassword->setText(password);
}

QSettings Settings()
{
    return QSettings(QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication));
}

// The libpq keywords of `uri`, in order.
QStringList SortedKeywords(const QString &uri)
{
    QString error;
    QStringList keywords = ServerConnectionKeywords(uri, &error);
    if (!error.isEmpty())
        keywords << u"error: "_s + error;
    keywords.sort();
    return keywords;
}

// The keyring's answer for `name`, waited for as the window waits: through its callback.
std::optional<SecretResult> ReadLater(SecretStore &store, const QString &name)
{
    std::optional<SecretResult> answer;
    store.read(name, [&](const SecretResult &r) { answer = r; });
    if (!QTest::qWaitFor([&] { return answer.has_value(); }, 20000))
        return std::nullopt;
    return answer;
}

} // namespace

class TestDatabaseDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateKeyring> m_keyring;

private slots:
    void initTestCase()
    {
        m_keyring = std::make_unique<PrivateKeyring>();
        if (m_keyring->available()) {
            m_keyring->enter();
            // The keyring's session bus, the tests' own home and settings.
            PrepareTestHome();
        }
    }
    void cleanupTestCase() { m_keyring.reset(); }
    void init() { ResetTestHome(); }

    // The fields make a URI that libpq reads back as they were typed: what is not a
    // letter, a digit or "-._~" is percent-encoded, so that "@", ":", "/", "?" and "#" in
    // a user's or a database's name are never read as the URI's own signs (a colon in the
    // user as a password).
    void uriFromFields_data()
    {
        QTest::addColumn<DatabaseChoice>("choice");
        QTest::addColumn<QString>("uri"); // empty: not compared
        QTest::addColumn<QStringList>("keywords");
        const auto choice = [](const QString &host, int port, const QString &database, const QString &user) {
            DatabaseChoice c;
            c.server = true;
            c.host = host;
            c.port = port;
            c.database = database;
            c.user = user;
            return c;
        };
        QTest::newRow("name and port") << choice(u"db.example.ru"_s, 6432, u"quorin"_s, u"agency"_s)
                                       << u"postgresql://agency@db.example.ru:6432/quorin?connect_timeout=10"_s
                                       << QStringList{u"connect_timeout=10"_s, u"dbname=quorin"_s,
                                                      u"host=db.example.ru"_s, u"port=6432"_s, u"user=agency"_s};
        QTest::newRow("odd characters")
            << choice(u"db-1.example.ru"_s, 5432, u"база?#&=% /1"_s, u"ann@x:y/z"_s)
            << u"postgresql://ann%40x%3Ay%2Fz@db-1.example.ru:5432/%D0%B1%D0%B0%D0%B7%D0%B0%3F%23%26%3D%25%20%2F1"
               u"?connect_timeout=10"_s
            << QStringList{u"connect_timeout=10"_s, u"dbname=база?#&=% /1"_s, u"host=db-1.example.ru"_s, u"port=5432"_s,
                           u"user=ann@x:y/z"_s};
        QTest::newRow("IPv6 address") << choice(u"::1"_s, 5432, u"q"_s, u"u"_s)
                                      << u"postgresql://u@[::1]:5432/q?connect_timeout=10"_s
                                      << QStringList{u"connect_timeout=10"_s, u"dbname=q"_s, u"host=::1"_s,
                                                     u"port=5432"_s, u"user=u"_s};
        QTest::newRow("libpq's default host")
            << choice(QString(), 5433, u"q"_s, u"u"_s) << u"postgresql://u@/q?connect_timeout=10&port=5433"_s
            << QStringList{u"connect_timeout=10"_s, u"dbname=q"_s, u"port=5433"_s, u"user=u"_s};
        QTest::newRow("socket folder, no user")
            << choice(u" /tmp/my pg&x "_s, 5433, u"q"_s, QString()) << QString()
            << QStringList{u"connect_timeout=10"_s, u"dbname=q"_s, u"host=/tmp/my pg&x"_s, u"port=5433"_s};
    }
    void uriFromFields()
    {
        QFETCH(DatabaseChoice, choice);
        QFETCH(QString, uri);
        QFETCH(QStringList, keywords);
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.chooseDatabase();
        DatabaseDialog *dialog = w.FormDatabase();
        QVERIFY(dialog && dialog->isVisible());
        Fill(dialog, choice, QString());
        const QString made = ServerUri(dialog->choice());
        if (!uri.isEmpty())
            QCOMPARE(made, uri);
        QCOMPARE(SortedKeywords(made), keywords);
    }

    // OK on a server that opens keeps the choice in the settings without the password,
    // and the password in the desktop's keyring under the database's URI; the window is
    // told to open again on it, and the dialog shows it the next time.
    void choiceKeptWithoutPassword()
    {
        if (!m_keyring->available())
            QSKIP(qPrintable(m_keyring->why()));
        QTRY_VERIFY_WITH_TIMEOUT(m_keyring->ready(), 20000);
        const auto keyring = std::make_shared<KeychainSecretStore>();
        ServerPasswords passwords(keyring);
        passwords.install();
        const DatabaseChoice choice = NewServerChoice();
        const QString uri = ServerUri(choice);

        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.show();
        QSignalSpy chosen(&w, &TForm1::databaseChosen);
        w.chooseDatabase();
        DatabaseDialog *dialog = w.FormDatabase();
        QVERIFY(dialog->FileChoice->isChecked());
        Fill(dialog, choice, kPassword);
        dialog->Button1->click();
        QVERIFY(dialog->isTrying());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 20000);
        QCOMPARE(dialogs.texts(), QStringList());
        QCOMPARE(chosen.count(), 1);

        QSettings settings = Settings();
        QCOMPARE(ReadDatabaseChoice(settings), choice);
        QCOMPARE(ChosenDatabaseLocation(settings), uri);
        settings.sync();
        QFile file(settings.fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        QVERIFY(stored.contains(choice.database.toUtf8()));
        QVERIFY2(!stored.contains(kPassword.toUtf8()) && !stored.contains(QUrl::toPercentEncoding(kPassword)),
                 stored.constData());

        const std::optional<SecretResult> kept = ReadLater(*keyring, ServerPasswordEntry(uri));
        QVERIFY(kept);
        QVERIFY2(kept->ok, qPrintable(kept->error));
        QVERIFY(kept->found);
        QCOMPARE(kept->value, kPassword);

        // Shown again as kept, the password from the keyring.
        passwords.forget(uri);
        w.chooseDatabase();
        QVERIFY(dialog->ServerChoice->isChecked());
        QCOMPARE(dialog->choice(), choice);
        QTRY_COMPARE(dialog->ServerPassword->text(), kPassword);
        dialog->reject();
        std::optional<SecretResult> removed;
        keyring->remove(ServerPasswordEntry(uri), [&](const SecretResult &r) { removed = r; });
        QTRY_VERIFY(removed);
    }

    // The source of the servers' passwords: on a worker thread it reads the keyring's
    // entry of the URI (waiting, as the consoles' sign-ins do); on the window's thread it
    // never waits, and gives the password read ahead.
    void passwordSourceOnEveryThread()
    {
        const auto memory = std::make_shared<MemorySecretStore>();
        const QString uri = PasswordDatabase();
        std::optional<SecretResult> written;
        memory->write(ServerPasswordEntry(uri), kPassword, [&](const SecretResult &r) { written = r; });
        QTRY_VERIFY(written);
        {
            ServerPasswords passwords(memory);
            QCOMPARE(passwords.passwordFor(uri), QString());
            QString onWorker;
            std::unique_ptr<QThread> worker(QThread::create([&] { onWorker = passwords.passwordFor(uri); }));
            worker->start();
            QTRY_VERIFY(worker->isFinished());
            QCOMPARE(onWorker, kPassword);
        }
        ServerPasswords passwords(memory);
        bool read = false;
        passwords.readAhead(uri, [&](const QString &error) {
            QCOMPARE(error, QString());
            read = true;
        });
        QTRY_VERIFY(read);
        QCOMPARE(passwords.passwordFor(uri), kPassword);
        QCOMPARE(passwords.passwordFor(ServerUri(NewServerChoice())), QString());
    }

    // At start the window opens on the server chosen, with the password kept in the
    // keyring for it; without one the server's refusal is told and the window comes up
    // without Sites.
    void windowOpensOnServer_data()
    {
        QTest::addColumn<bool>("kept");
        QTest::newRow("password in the keyring") << true;
        QTest::newRow("no password kept") << false;
    }
    void windowOpensOnServer()
    {
        QFETCH(bool, kept);
        const QString uri = PasswordDatabase();
        {
            ServerPasswords seeding(std::make_shared<MemorySecretStore>());
            seeding.install();
            seeding.keep(uri, kPassword);
            QVERIFY(SeedDatabase(uri, [](const Store &s) {
                if (!s.siteId(u"http://b.example/"_s))
                    for (const QString &site : {u"http://b.example/"_s, u"https://a.example/"_s})
                        s.addSite(site);
            }));
        }
        QSettings settings = Settings();
        DatabaseChoice choice;
        choice.server = true;
        choice.host = TestServer::instance().socketFolder();
        choice.database = u"agencydb"_s;
        choice.user = kPasswordUser;
        WriteDatabaseChoice(settings, choice);
        const auto memory = std::make_shared<MemorySecretStore>();
        if (kept) {
            std::optional<SecretResult> written;
            memory->write(ServerPasswordEntry(uri), kPassword, [&](const SecretResult &r) { written = r; });
            QTRY_VERIFY(written);
        }

        ScriptedDialogs dialogs;
        WindowHost host(&dialogs, memory);
        host.start();
        QTRY_VERIFY(host.window());
        TForm1 &w = *host.window();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.databasePath(), uri);
        QCOMPARE(w.windowTitle(), u"Quorin WEB — база agencydb на этом компьютере"_s);
        QVERIFY(!w.findChild<QAction *>(u"OpenDatabaseFolder"_s)->isVisible());
        if (kept) {
            QCOMPARE(items(Ui(w).ComboBox1), (QStringList{u"http://b.example/"_s, u"https://a.example/"_s}));
            QCOMPARE(dialogs.texts(), QStringList());
            // A collection's connection, on the worker's thread, signs in the same way.
            QTemporaryDir dir;
            const QString file = dir.filePath(u"links.txt"_s);
            {
                QFile f(file);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write("Links to b.example\r\n1\tone.example/page.html\r\n2\ttwo.example/x\r\n");
            }
            Ui(w).PageControl1->setCurrentIndex(2);
            Ui(w).PageControl2->setCurrentIndex(1);
            QSignalSpy ended(&w, &TForm1::runEnded);
            dialogs.files = {file};
            w.Button1Click();
            QVERIFY(ended.wait(15000));
            QCOMPARE(dialogs.texts(),
                     QStringList{u"Обработка ссылок завершена, всего ссылаются на http://b.example/ 2 сайтов!"_s});
            QCOMPARE(w.webmasterDomains(), (QStringList{u"one.example"_s, u"two.example"_s}));
        } else {
            QTRY_COMPARE(dialogs.shown.size(), 1);
            QCOMPARE(dialogs.shown[0].kind, u"error"_s);
            QVERIFY2(dialogs.shown[0].text.startsWith(u"Не удалось открыть рабочую базу "_s + uri + u": "_s)
                         && dialogs.shown[0].text.contains(u"no password supplied"_s),
                     qPrintable(dialogs.shown[0].text));
            QCOMPARE(Ui(w).ComboBox1->count(), 0);
        }
    }

    // A server chosen in the dialog replaces the window by one on the server, with its
    // Sites; the file chosen again brings the file's Sites back, the window as before.
    void chosenDatabaseReplacesTheWindow()
    {
        QVERIFY(SeedDatabase(DocumentsDatabase(), [](const Store &s) { s.addSite(u"http://file.example/"_s); }));
        const DatabaseChoice server = NewServerChoice();
        QVERIFY(SeedDatabase(ServerUri(server), [](const Store &s) { s.addSite(u"http://server.example/"_s); }));
        ScriptedDialogs dialogs;
        WindowHost host(&dialogs, std::make_shared<MemorySecretStore>());
        QList<TForm1 *> opened;
        connect(&host, &WindowHost::windowOpened, this, [&](TForm1 *w) { opened << w; });
        host.start();
        QTRY_COMPARE(opened.size(), 1);
        TForm1 *first = host.window();
        QCOMPARE(items(Ui(*first).ComboBox1), QStringList{u"http://file.example/"_s});
        QCOMPARE(first->windowTitle(), u"Quorin WEB"_s);
        QVERIFY(first->findChild<QAction *>(u"OpenDatabaseFolder"_s)->isVisible());

        first->findChild<QAction *>(u"ChooseDatabase"_s)->trigger();
        Fill(first->FormDatabase(), server, QString());
        first->FormDatabase()->Button1->click();
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 2, 20000);
        TForm1 *second = host.window();
        QVERIFY(second != first);
        QVERIFY(second->isVisible());
        QCOMPARE(second->databasePath(), ServerUri(server));
        QCOMPARE(items(Ui(*second).ComboBox1), QStringList{u"http://server.example/"_s});
        QCOMPARE(second->windowTitle(), u"Quorin WEB — база "_s + server.database + u" на этом компьютере"_s);
        QVERIFY(!second->findChild<QAction *>(u"OpenDatabaseFolder"_s)->isVisible());

        second->chooseDatabase();
        QCOMPARE(second->FormDatabase()->choice(), server);
        second->FormDatabase()->FileChoice->setChecked(true);
        second->FormDatabase()->Button1->click();
        QTRY_COMPARE(opened.size(), 3);
        TForm1 *third = host.window();
        QCOMPARE(third->databasePath(), DocumentsDatabase());
        QCOMPARE(items(Ui(*third).ComboBox1), QStringList{u"http://file.example/"_s});
        QCOMPARE(third->windowTitle(), u"Quorin WEB"_s);
        QCOMPARE(dialogs.texts(), QStringList());
        // The server's fields stay for the next time.
        QCOMPARE(ReadDatabaseChoice(Settings()).database, server.database);
    }

    // A connection that fails is told with the server's reason; the dialog stays as it
    // was filled, nothing is kept and the window stays on its database; the user then
    // gives a database that opens.
    void refusedConnectionIsTold_data()
    {
        QTest::addColumn<QString>("host"); // empty: the tests' server
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no server there") << u"/nonexistent-quorin-folder"_s << u"quorin"_s << u"quorin"_s << QString()
                                         << u"No such file or directory"_s;
        QTest::newRow("no such database")
            << QString() << u"nodb"_s << u"quorin"_s << QString() << u"database \"nodb\" does not exist"_s;
        QTest::newRow("wrong password") << QString() << u"agencydb"_s << kPasswordUser << u"not-it"_s
                                        << u"password authentication failed for user \"agency\""_s;
    }
    void refusedConnectionIsTold()
    {
        QFETCH(QString, host);
        QFETCH(QString, database);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, reason);
        PasswordDatabase();
        QVERIFY(SeedDatabase(DocumentsDatabase(), [](const Store &s) { s.addSite(u"http://file.example/"_s); }));
        const auto memory = std::make_shared<MemorySecretStore>();
        ServerPasswords passwords(memory);
        passwords.install();
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.show();
        QSignalSpy chosen(&w, &TForm1::databaseChosen);
        w.chooseDatabase();
        DatabaseDialog *dialog = w.FormDatabase();
        DatabaseChoice choice;
        choice.server = true;
        choice.host = host.isEmpty() ? TestServer::instance().socketFolder() : host;
        choice.database = database;
        choice.user = user;
        Fill(dialog, choice, password);
        dialog->Button1->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.shown.size(), 1, 20000);
        QCOMPARE(dialogs.shown[0].kind, u"error"_s);
        QCOMPARE(dialogs.shown[0].title, u"Рабочая база данных"_s);
        QVERIFY2(dialogs.shown[0].text.startsWith(u"Не удалось открыть рабочую базу "_s + ServerUri(choice) + u": "_s)
                     && dialogs.shown[0].text.contains(reason),
                 qPrintable(dialogs.shown[0].text));
        if (!password.isEmpty())
            QVERIFY(!dialogs.shown[0].text.contains(password));
        // Nothing lost, nothing kept.
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isTrying());
        QVERIFY(dialog->Button1->isEnabled());
        QCOMPARE(dialog->choice(), choice);
        QCOMPARE(dialog->ServerPassword->text(), password);
        QVERIFY(!ReadDatabaseChoice(Settings()).server);
        QCOMPARE(memory->entries().size(), 0);
        QVERIFY(!passwords.kept(ServerUri(choice)));
        QCOMPARE(chosen.count(), 0);
        QCOMPARE(items(Ui(w).ComboBox1), QStringList{u"http://file.example/"_s});

        // Another try, with a database that opens.
        const DatabaseChoice good = NewServerChoice();
        Fill(dialog, good, QString());
        dialog->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 20000);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(ReadDatabaseChoice(Settings()), good);
        QCOMPARE(dialogs.shown.size(), 1);
    }

    // A keyring that does not take the password leaves the choice as it was, said why; a
    // server that needs no password can still be chosen without the keyring.
    void keyringRefusingThePassword()
    {
        const auto memory = std::make_shared<MemorySecretStore>();
        memory->setUnavailable(u"связка ключей заперта"_s);
        ServerPasswords passwords(memory);
        passwords.install();
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        QSignalSpy chosen(&w, &TForm1::databaseChosen);
        w.chooseDatabase();
        DatabaseDialog *dialog = w.FormDatabase();
        const DatabaseChoice server = NewServerChoice();
        Fill(dialog, server, u"secret"_s);
        dialog->Button1->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.shown.size(), 1, 20000);
        QCOMPARE(dialogs.shown[0].kind, u"error"_s);
        QCOMPARE(dialogs.shown[0].text,
                 u"Пароль не сохранён в связке ключей: связка ключей заперта. Рабочая база не изменена."_s);
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isTrying());
        QCOMPARE(dialog->ServerPassword->text(), u"secret"_s);
        QVERIFY(!ReadDatabaseChoice(Settings()).server);
        QVERIFY(!passwords.kept(ServerUri(server)));
        QCOMPARE(chosen.count(), 0);

        dialog->ServerPassword->clear();
        dialog->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 20000);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(ReadDatabaseChoice(Settings()), server);
        QCOMPARE(dialogs.shown.size(), 1);
    }

    // A try cancelled before its answer keeps nothing, whatever the answer.
    void cancelledTryKeepsNothing()
    {
        const auto memory = std::make_shared<MemorySecretStore>();
        ServerPasswords passwords(memory);
        passwords.install();
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        QSignalSpy chosen(&w, &TForm1::databaseChosen);
        w.chooseDatabase();
        DatabaseDialog *dialog = w.FormDatabase();
        const DatabaseChoice server = NewServerChoice();
        Fill(dialog, server, u"secret"_s);
        dialog->Button1->click();
        QVERIFY(dialog->isTrying());
        dialog->reject();
        QVERIFY(!dialog->isVisible());
        QVERIFY(!passwords.kept(ServerUri(server)));
        QVERIFY(StaysTrueFor(500, [&] {
            return chosen.count() == 0 && !dialog->isVisible() && dialogs.shown.isEmpty() && memory->entries().isEmpty()
                   && !ReadDatabaseChoice(Settings()).server;
        }));
    }

    // A server database has no folder to open; the file's has.
    void commandsFollowTheDatabase()
    {
        ScriptedDialogs dialogs;
        {
            TForm1 w(&dialogs);
            QAction *folder = w.findChild<QAction *>(u"OpenDatabaseFolder"_s);
            QVERIFY(folder->isVisible());
            folder->trigger();
            QCOMPARE(dialogs.opened.size(), 1);
        }
        const DatabaseChoice server = NewServerChoice();
        TForm1 w(&dialogs, ServerUri(server));
        QAction *folder = w.findChild<QAction *>(u"OpenDatabaseFolder"_s);
        QVERIFY(!folder->isVisible());
        folder->trigger();
        QCOMPARE(dialogs.opened.size(), 1);
    }
};

QUORIN_APP_TEST_MAIN(TestDatabaseDialog)

#include "tst_databasedialog.moc"
