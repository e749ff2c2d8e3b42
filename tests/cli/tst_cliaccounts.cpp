// The command line's sign-ins: login, logout and accounts run as a user runs them,
// against a fake https OAuth server trusted through the test CA and a Secret Service
// of the test's own (gnome-keyring on a private D-Bus session); without a keyring,
// the environment's variables.

#include "support/fakeserver.h"
#include "support/privatekeyring.h"
#include "support/testserver.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

using namespace quorin::test;
using namespace Qt::StringLiterals;

namespace {

// What one run of the program leaves behind. The status is the exit code, or -1 when the process
// did not exit normally, so a crash or a kill cannot pass for a code the program chose.
struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

FakeResponse Json(int status, const QByteArray &body)
{
    FakeResponse r;
    r.status = status;
    r.body = body;
    r.headers = {{"Content-Type", "application/json"}};
    return r;
}

// Reads one field of a form-encoded body. QUrlQuery does not turn a plus into a space, so that is
// done first, while a real plus is still %2B and survives. FullyDecoded then undoes the percent
// codes: code=4%2Fgoogle-code gives 4/google-code. An absent field gives an empty string.
QString Field(const QByteArray &body, const QString &name)
{
    QByteArray text = body;
    text.replace('+', ' ');
    return QUrlQuery(QString::fromLatin1(text)).queryItemValue(name, QUrl::FullyDecoded);
}

// Picks the POST requests for exactly this path and keeps the order of the server's list. The list
// covers every run of a case against the same server, so the second run's request is found at
// index 1.
QList<SeenRequest> Posts(const FakeServer &server, const QByteArray &path)
{
    QList<SeenRequest> posts;
    for (const SeenRequest &r : server.requests())
        if (r.method == "POST" && r.path == path)
            posts << r;
    return posts;
}

// Builds a service account key file around a fresh RSA key on every call. The private key is
// written as unencrypted PEM, since no cipher and no passphrase are given.
QByteArray ServiceAccountKeyFile()
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), &EVP_PKEY_free);
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The pointer leads into the BIO's own memory. QByteArray copies the bytes, which has to
    // happen before BIO_free.
    const QByteArray pem(data, size);
    BIO_free(bio);
    QJsonObject json;
    json.insert("type"_L1, u"service_account"_s);
    json.insert("client_email"_L1, u"reader@project.iam.gserviceaccount.com"_s);
    json.insert("private_key"_L1, QString::fromLatin1(pem));
    return QJsonDocument(json).toJson();
}

} // namespace

// Each case runs the real program as a child process and judges it by exit code, output and the
// requests the fake server saw. The helpers build the child's environment from m_keyring, m_home
// and m_extraEnv, so a case sets these before it starts a run. Nothing is shared between runs
// except the keyring or home folder and the server, which is how one run can show what an earlier
// one stored.
class TestCliAccounts : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestCa> m_ca;
    std::unique_ptr<FakeServer> m_server;
    // Null unless the case asked for a keyring. Whether it is set decides which environment and
    // which home folder the runs get.
    std::unique_ptr<PrivateKeyring> m_keyring;
    std::unique_ptr<QTemporaryDir> m_home; // without a keyring
    // Variables for the following runs, applied last in environment(), so they win over everything
    // set or removed there.
    QList<QPair<QString, QString>> m_extraEnv;

    // Built anew for every process, so a change to m_extraEnv takes effect from the next run.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env;
        if (m_keyring) {
            env = m_keyring->environment();
        } else {
            env = QProcessEnvironment::systemEnvironment();
            // HOME and both XDG folders point into the temporary folder, so these runs neither
            // read nor change the settings and data of whoever runs the tests.
            env.insert(u"HOME"_s, m_home->path());
            env.insert(u"XDG_CONFIG_HOME"_s, m_home->filePath(u".config"_s));
            env.insert(u"XDG_DATA_HOME"_s, m_home->filePath(u".local/share"_s));
            // No session bus, no display: no keyring.
            env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + m_home->filePath(u"no-bus"_s));
            env.remove(u"DISPLAY"_s);
            env.remove(u"WAYLAND_DISPLAY"_s);
        }
        // Sign-in variables inherited from the caller's shell would turn an expected signed-out
        // into signed-in. They are removed before m_extraEnv is applied, so a case can still set
        // the same names itself.
        for (const QString &name :
             {u"QUORIN_YANDEX_TOKEN"_s, u"QUORIN_GOOGLE_TOKEN"_s, u"QUORIN_GOOGLE_KEY_FILE"_s, u"QUORIN_BING_KEY"_s})
            env.remove(name);
        for (const auto &[name, value] : m_extraEnv)
            env.insert(name, value);
        return env;
    }

    QString home() const { return m_keyring ? m_keyring->home() : m_home->path(); }

    // Starts the program without waiting for its end, for cases that have to act while it runs.
    // The input is written whole and the channel then closed, so the child reaches end of input
    // after it. With the default empty input it finds the end at once and cannot hang waiting for
    // typing.
    std::unique_ptr<QProcess> start(const QStringList &args, const QByteArray &input = {}) const
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(environment());
        p->setProgram(QStringLiteral(QUORIN_CLI_PATH));
        p->setArguments(args);
        p->start();
        p->waitForStarted();
        p->write(input);
        p->closeWriteChannel();
        return p;
    }

    // Waits for the end and collects the output. Reading a QProcess drains it, so a caller that
    // has already read part of standard output hands that part over in `before` to get the whole
    // text back.
    static Outcome finish(QProcess &p, const QString &before = {})
    {
        Outcome o;
        // A run has 60 seconds. Past that it is killed, the second wait lets the kill take effect,
        // and the status becomes -1 because the exit was not normal.
        if (!p.waitForFinished(60000))
            p.kill();
        p.waitForFinished();
        o.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        o.out = before + QString::fromUtf8(p.readAllStandardOutput());
        o.err = QString::fromUtf8(p.readAllStandardError());
        return o;
    }

    Outcome run(const QStringList &args, const QByteArray &input = {}) const
    {
        auto p = start(args, input);
        return finish(*p);
    }

    // The options that send the sign-ins to the fake server.
    QStringList toServer() const
    {
        // Options come before the command, so callers append the command to this list. The fake
        // server's certificate comes from the test CA, which is why caFile goes along with the
        // hosts. One server stands for all five hosts, and requests are told apart by path.
        QStringList args = {u"--set"_s, u"caFile="_s + m_ca->caFile()};
        for (const QString &key :
             {u"yandexOAuthHost"_s, u"googleOAuthHost"_s, u"googleAuthHost"_s, u"yandexApiHost"_s, u"googleApiHost"_s})
            args << u"--set"_s << key + u'=' + m_server->host();
        return args << u"--set"_s << u"yandexClientId=yandex-app"_s << u"--set"_s << u"googleClientId=google-app"_s;
    }

    // Every file under the home that holds `text` as it is.
    QStringList filesHolding(const QString &text) const
    {
        // The search is for the raw UTF-8 bytes, so an encrypted or otherwise encoded copy does
        // not count. Files that cannot be opened are passed over.
        QStringList found;
        // Without QDir::Hidden the walk would leave out dot folders such as .config and .local,
        // where programs usually keep their data.
        QDirIterator it(home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8()))
                found << file.fileName();
        }
        return found;
    }

    // A keyring of the case's own, or the case is skipped.
#define WITH_KEYRING()                                                                                                 \
    do {                                                                                                               \
        m_keyring = std::make_unique<PrivateKeyring>();                                                                \
        if (!m_keyring->available())                                                                                   \
            QSKIP(qPrintable(m_keyring->why()));                                                                       \
        QTRY_VERIFY_WITH_TIMEOUT(m_keyring->ready(), 20000);                                                           \
    } while (false)

    // Runs accounts and compares the whole output, so the order of the services is checked too.
    // Each argument is a state and a source joined by a tab: signed-in\tkeyring for bing has to
    // print as bing\tsigned-in\tkeyring.
    void expectAccounts(const QString &yandex, const QString &google, const QString &bing)
    {
        const Outcome o = run({u"accounts"_s});
        QCOMPARE(o.status, 0);
        QCOMPARE(o.out, u"yandex\t"_s + yandex + u"\ngoogle\t"_s + google + u"\nbing\t"_s + bing + u'\n');
    }

private slots:
    // One CA serves all cases. It is made first because each case's server takes its identity from
    // it and toServer() names its file.
    void initTestCase()
    {
        m_ca = std::make_unique<TestCa>();
    }
    // Runs before every case, so each starts with a server that has seen no requests, an empty
    // home and no extra variables.
    void init()
    {
        m_server = std::make_unique<FakeServer>(m_ca->serverIdentity());
        m_home = std::make_unique<QTemporaryDir>();
        m_extraEnv.clear();
    }
    // Runs after a failed or skipped case as well. Dropping the keyring returns the next case to
    // the environment without one, unless that case makes its own.
    void cleanup()
    {
        m_keyring.reset();
        m_server.reset();
    }

    // Each row is a command line and the beginning of the complaint it must get. The beginning is
    // enough, so a row may stop early, as the last one does after 'wants a host'.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown service") << QStringList{u"login"_s, u"yahoo"_s}
                                         << u"the service is yandex, google or bing, not 'yahoo'"_s;
        QTest::newRow("token from stdin for bing") << QStringList{u"login"_s, u"bing"_s, u"--token-stdin"_s}
                                                   << u"option --token-stdin applies to 'login yandex' only"_s;
        QTest::newRow("key file for yandex") << QStringList{u"login"_s, u"yandex"_s, u"--key-file"_s, u"k.json"_s}
                                             << u"option --key-file applies to 'login google' only"_s;
        QTest::newRow("logout of nothing") << QStringList{u"logout"_s} << u"wrong number of arguments for 'logout'"_s;
        QTest::newRow("a token as an argument")
            << QStringList{u"login"_s, u"yandex"_s, u"y0_token"_s} << u"wrong number of arguments for 'login'"_s;
        QTest::newRow("plain http host")
            << QStringList{u"--set"_s, u"yandexOAuthHost=http://127.0.0.1:8080"_s, u"accounts"_s}
            << u"the setting 'yandexOAuthHost' wants a host, optionally with a port, reached over https only, not "
               u"'http://127.0.0.1:8080'"_s;
        QTest::newRow("host with a path") << QStringList{u"--set"_s, u"bingApiHost=ssl.bing.com/x"_s, u"accounts"_s}
                                          << u"the setting 'bingApiHost' wants a host"_s;
    }
    // Status 2 marks a command line that was not understood. The other cases expect 1 when a
    // well-formed command fails.
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Outcome o = run(args);
        QCOMPARE(o.status, 2);
        QVERIFY2(o.err.startsWith(u"quorin-web-cli: "_s + message), qPrintable(o.err));
    }

    // Without a keyring (cron, a server): the variables are listed as signed in, never
    // shown; a sign-in says where the secrets can come from instead.
    void withoutKeyringTheEnvironment()
    {
        // The case never creates /k.json, yet google is expected as signed in: for this listing it
        // is enough that the variable is set.
        m_extraEnv = {{u"QUORIN_BING_KEY"_s, u"bing-key-from-env"_s}, {u"QUORIN_GOOGLE_KEY_FILE"_s, u"/k.json"_s}};
        const Outcome listed = run({u"accounts"_s});
        QCOMPARE(listed.status, 0);
        QCOMPARE(listed.out,
                 u"yandex\tsigned-out\t-\ngoogle\tsigned-in\tenvironment\nbing\tsigned-in\tenvironment\n"_s);
        // The notice about the missing keyring goes to standard error, so the tab-separated list
        // on standard output stays whole, and the status is still 0.
        QVERIFY2(listed.err.startsWith(u"quorin-web-cli: связка ключей недоступна: "_s), qPrintable(listed.err));
        QVERIFY(!listed.out.contains(u"bing-key-from-env"_s) && !listed.err.contains(u"bing-key-from-env"_s));

        // Here the secret does arrive but has nowhere to be kept. The run has to fail, name the
        // variable to use instead, and not repeat what was typed.
        const Outcome login = run({u"login"_s, u"bing"_s}, "bing-key-typed\n");
        QCOMPARE(login.status, 1);
        QVERIFY2(login.err.startsWith(u"quorin-web-cli: Связка ключей недоступна ("_s), qPrintable(login.err));
        QVERIFY2(login.err.contains(u"задайте переменную QUORIN_BING_KEY."_s), qPrintable(login.err));
        QVERIFY(!login.err.contains(u"bing-key-typed"_s) && !login.out.contains(u"bing-key-typed"_s));
    }

    // A key read from standard input goes to the keyring, and only there.
    void bingKeyToTheKeyringAndBack()
    {
        // WITH_KEYRING is a macro because QSKIP returns from the function it stands in, which has
        // to be the case itself. From here on home() is the keyring's home, not m_home.
        WITH_KEYRING();
        expectAccounts(u"signed-out\t-"_s, u"signed-out\t-"_s, u"signed-out\t-"_s);
        const Outcome login = run({u"login"_s, u"bing"_s}, "bing-key-0123456789\n");
        QCOMPARE(login.status, 0);
        QCOMPARE(login.out, u"Вход в Bing Webmaster Tools выполнен.\n"_s);
        expectAccounts(u"signed-out\t-"_s, u"signed-out\t-"_s, u"signed-in\tkeyring"_s);
        // An empty list means that no readable file under the home holds the key in plain form,
        // the keyring's files there included.
        QCOMPARE(filesHolding(u"bing-key-0123456789"_s), QStringList());

        // A variable set for a run comes before the keyring.
        m_extraEnv = {{u"QUORIN_BING_KEY"_s, u"other"_s}};
        expectAccounts(u"signed-out\t-"_s, u"signed-out\t-"_s, u"signed-in\tenvironment"_s);
        // Cleared before the sign-out, or the last listing would still show bing as signed in from
        // the environment.
        m_extraEnv.clear();

        const Outcome logout = run({u"logout"_s, u"bing"_s});
        QCOMPARE(logout.status, 0);
        QCOMPARE(logout.out, u"Выход из Bing Webmaster Tools выполнен.\n"_s);
        expectAccounts(u"signed-out\t-"_s, u"signed-out\t-"_s, u"signed-out\t-"_s);
    }

    // The device code: the address and the code are printed, the token endpoint is
    // asked until it gives the tokens, and the application's secret, typed once, is kept
    // for the next sign-in.
    void yandexDeviceCode()
    {
        WITH_KEYRING();
        // The interval of one second keeps the wait between polls short.
        m_server->setResponse("/device/code", Json(200, "{\"device_code\":\"dev-1\",\"user_code\":\"ABCD-EFGH\","
                                                        "\"verification_url\":\"https://oauth.yandex.ru/device\","
                                                        "\"interval\":1,\"expires_in\":300}"));
        // The token endpoint grants the tokens from the first request on, so exactly one POST is
        // expected for this sign-in.
        m_server->setResponse("/token", Json(200, "{\"access_token\":\"y0_access-token\",\"refresh_token\":"
                                                  "\"1:refresh-token\",\"expires_in\":31536000}"));
        const Outcome first = run(toServer() << u"login"_s << u"yandex"_s, "yandex-app-secret\n");
        QVERIFY2(first.status == 0, qPrintable(first.err));
        QCOMPARE(first.out, u"Откройте https://oauth.yandex.ru/device и введите код ABCD-EFGH. Программа ждёт "
                            u"подтверждения.\nВход в Яндекс.Вебмастер выполнен.\n"_s);
        const QList<SeenRequest> polls = Posts(*m_server, "/token");
        QCOMPARE(polls.size(), 1);
        QCOMPARE(Field(polls[0].body, u"client_secret"_s), u"yandex-app-secret"_s);
        expectAccounts(u"signed-in\tkeyring"_s, u"signed-out\t-"_s, u"signed-out\t-"_s);

        // Nothing typed this time: the secret comes from the keyring.
        const Outcome second = run(toServer() << u"login"_s << u"yandex"_s);
        QVERIFY2(second.status == 0, qPrintable(second.err));
        // The server has kept the first run's request, so the second run's is at index 1. value()
        // gives an empty request when there is none, and the comparison then fails instead of
        // reading past the end.
        QCOMPARE(Field(Posts(*m_server, "/token").value(1).body, u"client_secret"_s), u"yandex-app-secret"_s);
        // The typed application secret and both tokens the server issued are held to the same
        // rule: not in the first run's output, and not in plain form in a file.
        for (const QString &secret : {u"yandex-app-secret"_s, u"y0_access-token"_s, u"1:refresh-token"_s}) {
            QVERIFY(!first.out.contains(secret) && !first.err.contains(secret));
            QCOMPARE(filesHolding(secret), QStringList());
        }
    }

    void yandexTokenFromStandardInput()
    {
        WITH_KEYRING();
        // With no input the child meets the end of standard input at once, which has to be
        // reported as a missing token, not stored as an empty one.
        const Outcome empty = run({u"login"_s, u"yandex"_s, u"--token-stdin"_s});
        QCOMPARE(empty.status, 1);
        QCOMPARE(empty.err, u"quorin-web-cli: Токен не введён: он читается со стандартного ввода.\n"_s);
        // The token comes with spaces around it, as a paste may leave them, and the sign-in still
        // has to succeed.
        const Outcome login = run({u"login"_s, u"yandex"_s, u"--token-stdin"_s}, "  y0_pasted-token  \n");
        QCOMPARE(login.status, 0);
        QCOMPARE(login.out, u"Вход в Яндекс.Вебмастер выполнен.\n"_s);
        expectAccounts(u"signed-in\tkeyring"_s, u"signed-out\t-"_s, u"signed-out\t-"_s);
        QCOMPARE(filesHolding(u"y0_pasted-token"_s), QStringList());
    }

    // A refused sign-in shows why, and never the secrets of its requests, even where the
    // server echoes them back.
    void failedSignInKeepsSecretsOut()
    {
        WITH_KEYRING();
        m_server->setResponse("/device/code", Json(200, "{\"device_code\":\"dev-1\",\"user_code\":\"ABCD-EFGH\","
                                                        "\"verification_url\":\"https://oauth.yandex.ru/device\","
                                                        "\"interval\":1}"));
        // The error description repeats the very secret the run is given on standard input, so
        // printing the server's text unchanged would reveal it.
        m_server->setResponse("/token", Json(401, "{\"error\":\"invalid_client\",\"error_description\":"
                                                  "\"client_secret=yandex-app-secret is wrong\"}"));
        const Outcome o = run(toServer() << u"login"_s << u"yandex"_s, "yandex-app-secret\n");
        QCOMPARE(o.status, 1);
        QVERIFY2(o.err.contains(u"Вход в Яндекс.Вебмастер не выполнен: сервер https://"_s), qPrintable(o.err));
        // The server's words have to stay readable with only the secret replaced:
        // client_secret=yandex-app-secret is wrong becomes client_secret=*** is wrong.
        QVERIFY2(o.err.contains(u"invalid_client (client_secret=*** is wrong)"_s), qPrintable(o.err));
        QVERIFY(!o.out.contains(u"yandex-app-secret"_s) && !o.err.contains(u"yandex-app-secret"_s));
        // Not kept: the sign-in failed.
        expectAccounts(u"signed-out\t-"_s, u"signed-out\t-"_s, u"signed-out\t-"_s);
    }

    // Google in the browser: the program prints the sign-in page's address and hands it
    // to xdg-open; the test plays the browser and comes back to the loopback address.
    void googleLoopback()
    {
        WITH_KEYRING();
        m_server->setResponse("/token", Json(200, "{\"access_token\":\"ya29.access\",\"refresh_token\":"
                                                  "\"1//google-refresh\",\"expires_in\":3599}"));
        // A stand-in xdg-open that notes the address it was given.
        QTemporaryDir bin;
        const QString opened = bin.filePath(u"opened"_s);
        QFile script(bin.filePath(u"xdg-open"_s));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // printf '%s' adds no newline, so the file can later be compared with the address
        // character for character.
        script.write("#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.toUtf8() + "'\n");
        script.close();
        // The script needs the execute permission before it can be started by name.
        script.setPermissions(script.permissions() | QFile::ExeOwner);
        // The test's folder comes first in PATH, so the name xdg-open finds this script ahead of
        // an installed one.
        m_extraEnv = {{u"PATH"_s, bin.path() + u":/usr/bin:/bin"_s}};

        // start() and not run(), because the program stays waiting for the browser and the test
        // has to answer it meanwhile.
        auto p = start(toServer() << u"login"_s << u"google"_s, "google-app-secret\n");
        QString out;
        const QString marker = u"Откройте в браузере: "_s;
        // Output may arrive in pieces that cut the address in two. Reading goes on until the
        // marker is there and the text ends with a newline, or until 30 seconds pass without
        // output or the process ends.
        while (!(out.contains(marker) && out.endsWith(u'\n')) && p->waitForReadyRead(30000))
            out += QString::fromUtf8(p->readAllStandardOutput());
        QVERIFY2(out.contains(marker), qPrintable(out + QString::fromUtf8(p->readAllStandardError())));
        // Takes what follows the marker and trims the newline, which leaves the address alone.
        const QUrl page(out.section(marker, 1).trimmed());
        const QUrlQuery query(page);
        QCOMPARE(page.host(), u"127.0.0.1"_s);
        QCOMPARE(query.queryItemValue(u"client_id"_s), u"google-app"_s);
        // Builds the address Google would send the browser back to. The state is returned as the
        // page gave it, and the slash in the code is written %2F, to be decoded by the program and
        // sent on as 4/google-code.
        const QUrl back(query.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded) + u"/?state="_s
                        + query.queryItemValue(u"state"_s) + u"&code=4%2Fgoogle-code"_s);
        QCOMPARE(back.host(), u"127.0.0.1"_s);

        // The browser's request, by hand.
        QTcpSocket browser;
        browser.connectToHost(back.host(), quint16(back.port()));
        QVERIFY(browser.waitForConnected(10000));
        browser.write("GET /?" + back.query(QUrl::FullyEncoded).toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray page200;
        // Reads until the program closes the connection or 10 seconds pass with nothing new, so an
        // answer in several pieces is collected whole.
        while (browser.waitForReadyRead(10000))
            page200 += browser.readAll();
        QVERIFY2(page200.startsWith("HTTP/1.1 200 OK"), page200.constData());

        // The text read while looking for the address is passed in, so the checks below see the
        // complete output.
        const Outcome o = finish(*p, out);
        QVERIFY2(o.status == 0, qPrintable(o.err));
        QVERIFY(o.out.endsWith(u"Вход в Google Search Console выполнен.\n"_s));
        // The script is a process of its own and may still be running when the program has ended,
        // so its file is waited for.
        QTRY_COMPARE(QFile::exists(opened), true);
        QFile openedFile(opened);
        QVERIFY(openedFile.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(openedFile.readAll()), page.toString(QUrl::FullyEncoded));

        const QList<SeenRequest> posts = Posts(*m_server, "/token");
        QCOMPARE(posts.size(), 1);
        QCOMPARE(Field(posts[0].body, u"code"_s), u"4/google-code"_s);
        // PKCE ties the two halves of the sign-in together: the challenge in the page's address
        // has to be the SHA-256 of the verifier sent to the token endpoint, in URL-safe base64
        // without padding. The 32 bytes of the hash give 43 characters.
        const QByteArray verifier = Field(posts[0].body, u"code_verifier"_s).toLatin1();
        QCOMPARE(query.queryItemValue(u"code_challenge"_s).toLatin1(),
                 QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        expectAccounts(u"signed-out\t-"_s, u"signed-in\tkeyring"_s, u"signed-out\t-"_s);
        // The verifier counts as a secret too. Only its hash may be seen, inside the printed
        // address.
        for (const QString &secret : {u"google-app-secret"_s, u"1//google-refresh"_s, QString::fromLatin1(verifier)})
            QVERIFY(!o.out.contains(secret) && !o.err.contains(secret));
    }

    // A service account: the key is tried once against the token endpoint, then kept
    // in the keyring; a sign-out forgets it.
    void googleKeyFile()
    {
        WITH_KEYRING();
        // There is no refresh token in this answer, and the sign-in has to succeed without one.
        m_server->setResponse("/token", Json(200, "{\"access_token\":\"ya29.service\",\"expires_in\":3599}"));
        QTemporaryDir dir;
        QFile file(dir.filePath(u"key.json"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ServiceAccountKeyFile());
        file.close();
        const Outcome login = run(toServer() << u"login"_s << u"google"_s << u"--key-file"_s << file.fileName());
        QVERIFY2(login.status == 0, qPrintable(login.err));
        QCOMPARE(login.out, u"Вход в Google Search Console выполнен.\n"_s);
        // This grant type shows that the program sent a signed JWT and not an authorization code.
        QCOMPARE(Field(Posts(*m_server, "/token").value(0).body, u"grant_type"_s),
                 u"urn:ietf:params:oauth:grant-type:jwt-bearer"_s);
        expectAccounts(u"signed-out\t-"_s, u"signed-in\tkeyring"_s, u"signed-out\t-"_s);
        // Signing out comes before the refused attempt below. With the first key still stored, the
        // listing could not show whether the refused one had been kept.
        QCOMPARE(run({u"logout"_s, u"google"_s}).status, 0);
        expectAccounts(u"signed-out\t-"_s, u"signed-out\t-"_s, u"signed-out\t-"_s);

        // A key the endpoint refuses is not kept.
        m_server->setResponse(
            "/token", Json(400, "{\"error\":\"invalid_grant\",\"error_description\":\"Invalid JWT Signature.\"}"));
        // The same file as before, so only the server's answer differs between the accepted and
        // the refused sign-in.
        const Outcome refused = run(toServer() << u"login"_s << u"google"_s << u"--key-file"_s << file.fileName());
        QCOMPARE(refused.status, 1);
        QVERIFY2(refused.err.contains(u"invalid_grant (Invalid JWT Signature.)"_s), qPrintable(refused.err));
        expectAccounts(u"signed-out\t-"_s, u"signed-out\t-"_s, u"signed-out\t-"_s);
    }

    // The password of a server database goes to the keyring once it has let the user in,
    // and every run on that database then signs in with it.
    void databasePasswordKeptInTheKeyring()
    {
        WITH_KEYRING();
        // The apostrophe and the space have to survive standard input, the keyring and the
        // connection unchanged, or the server will not let the user in.
        const QString password = u"keeper's pw"_s;
        quorin::test::TestServer &server = quorin::test::TestServer::instance();
        server.addPasswordRole(u"keeper"_s, password, u"keeperdb"_s);
        // The address names the user and the socket folder but no password, so a run has to get it
        // from somewhere else.
        const QString uri = u"postgresql://keeper@/keeperdb?host="_s + server.socketFolder();
        const QStringList sites{u"--database"_s, uri, u"sites"_s};
        const QStringList login{u"--database"_s, uri, u"login"_s, u"database"_s};

        // Run before anything is stored, this shows that the server does ask this role for a
        // password. Without that, the later successes would prove nothing.
        const Outcome without = run(sites);
        QCOMPARE(without.status, 1);
        QVERIFY2(without.err.contains(u"password"_s), qPrintable(without.err));

        const Outcome wrong = run(login, "not the one\n");
        QCOMPARE(wrong.status, 1);
        QVERIFY2(wrong.err.contains(u"Сервер не принял вход"_s) && wrong.err.contains(u"Пароль не сохранён"_s),
                 qPrintable(wrong.err));
        // Still refused after the wrong password.
        QCOMPARE(run(sites).status, 1);

        const Outcome kept = run(login, password.toUtf8() + '\n');
        QVERIFY2(kept.status == 0, qPrintable(kept.err));
        QCOMPARE(kept.out, u"Пароль базы "_s + uri + u" сохранён.\n"_s);
        QCOMPARE(filesHolding(password), QStringList());
        const Outcome listed = run(sites);
        QVERIFY2(listed.status == 0, qPrintable(listed.err));
        // The database has no sites yet, so a successful listing prints nothing. The status above
        // is what shows that the sign-in worked.
        QCOMPARE(listed.out, QString());

        QCOMPARE(run({u"--database"_s, uri, u"logout"_s, u"database"_s}).status, 0);
        // Failing again after the sign-out shows that the password had come from the keyring and
        // is gone from it.
        QCOMPARE(run(sites).status, 1);

        // Only a server database has a password to keep.
        const Outcome file = run({u"--database"_s, home() + u"/work.web"_s, u"login"_s, u"database"_s}, "x\n");
        // The path names a database in a file, where there is no server to sign in to, so the
        // command is refused although a password was given.
        QCOMPARE(file.status, 1);
        QVERIFY2(file.err.contains(u"только для базы на сервере"_s), qPrintable(file.err));
    }
};

// Runs the cases under a QCoreApplication, so the test itself needs no display.
QTEST_GUILESS_MAIN(TestCliAccounts)
#include "tst_cliaccounts.moc"
