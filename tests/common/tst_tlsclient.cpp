// Secure requests: certificates are checked, a CA file is trusted when set, and a
// failure is told apart by its kind.

#include "common/curlhttpclient.h"
#include "common/settings.h"
#include "support/fakeserver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorin;
using namespace quorin::test;

class TestTlsClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestCa> m_ca;

    static FakeResponse Page()
    {
        FakeResponse r;
        r.body = "<p>secure</p>";
        r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")));
        return r;
    }

private slots:
    void initTestCase() { m_ca = std::make_unique<TestCa>(); }

    void trustsTheCaFileOnly_data()
    {
        QTest::addColumn<bool>("signedByCa");
        QTest::addColumn<bool>("withCaFile");
        QTest::addColumn<bool>("ok");
        QTest::newRow("CA file given") << true << true << true;
        QTest::newRow("no CA file: the test CA is not in the system's store") << true << false << false;
        QTest::newRow("certificate of no known CA") << false << true << false;
    }
    void trustsTheCaFileOnly()
    {
        QFETCH(bool, signedByCa);
        QFETCH(bool, withCaFile);
        QFETCH(bool, ok);
        FakeServer server(signedByCa ? m_ca->serverIdentity() : m_ca->untrustedIdentity());
        server.setResponse("/", Page());
        CurlHttpClient http(10);
        if (withCaFile)
            http.setCaFile(m_ca->caFile());
        const HttpResult r = http.get(server.url(u"/"_qs));
        QCOMPARE(r.ok, ok);
        if (ok) {
            QCOMPARE(r.status, 200);
            QCOMPARE(r.body, u"<p>secure</p>"_qs);
            QCOMPARE(r.contentType, u"text/html; charset=utf-8"_qs);
            QCOMPARE(r.bytes, 13);
            QCOMPARE(r.failure, HttpFailure::None);
        } else {
            QCOMPARE(r.failure, HttpFailure::Tls);
            QCOMPARE(HttpFailureName(r.failure), u"tls"_qs);
            QVERIFY(server.requests().isEmpty());
        }
    }

    void setCaFileAppliesToTheNextRequest()
    {
        FakeServer server(m_ca->serverIdentity());
        server.setResponse("/", Page());
        CurlHttpClient http(10);
        QCOMPARE(http.get(server.url(u"/"_qs)).failure, HttpFailure::Tls);
        http.setCaFile(m_ca->caFile());
        QVERIFY(http.get(server.url(u"/"_qs)).ok);
        http.setCaFile(QString());
        QCOMPARE(http.get(server.url(u"/"_qs)).failure, HttpFailure::Tls);
    }

    // A CA file that cannot be one is refused and never opened (a FIFO would hold the
    // request for ever): the system's store alone is trusted. A file that does not exist
    // is taken as before, and fails every secure request.
    void refusesCaFilesThatAreNoFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("ok");
        QTest::newRow("FIFO") << u"fifo"_qs << true << false;
        QTest::newRow("folder") << u"folder"_qs << true << false;
        QTest::newRow("over 16 MiB") << u"big"_qs << true << false;
        QTest::newRow("PEM file") << u"pem"_qs << false << true;
        QTest::newRow("missing") << u"missing"_qs << false << false;
    }
    void refusesCaFilesThatAreNoFiles()
    {
        QFETCH(QString, kind);
        QFETCH(bool, refused);
        QFETCH(bool, ok);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"ca.pem"_qs);
        QFile pem(m_ca->caFile());
        QVERIFY(pem.open(QIODevice::ReadOnly));
        const QByteArray certificate = pem.readAll();
        if (kind == u"fifo") {
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == u"folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind != u"missing") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(certificate), certificate.size());
            if (kind == u"big")
                QVERIFY(file.resize(CurlHttpClient::kMaxCaFileBytes + 1)); // the certificate, then zeros
        }
        FakeServer server(m_ca->serverIdentity());
        server.setResponse("/", Page());
        CurlHttpClient http(kMaxHttpTimeoutSeconds); // a request that waits never ends here
        const QString refusal = http.setCaFile(path);

        std::atomic_bool done{false};
        HttpResult r;
        std::thread request([&] {
            r = http.get(server.url(u"/"_qs));
            done = true;
        });
        // A request held by the FIFO is let go by a writer that opens and closes it.
        struct Join {
            std::thread &request;
            std::atomic_bool &done;
            QString fifo;
            ~Join()
            {
                for (int i = 0; !done && i < 100; ++i) {
                    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0)
                        ::close(fd);
                    usleep(10000);
                }
                request.join();
            }
        } join{request, done, kind == u"fifo" ? path : QString()};
        QTRY_VERIFY(done);
        QCOMPARE(r.ok, ok);
        QCOMPARE(r.failure, ok ? HttpFailure::None : HttpFailure::Tls);
        QCOMPARE(refusal.isEmpty(), !refused);
        if (refused)
            QVERIFY2(refusal.contains(path) && refusal.contains(u"caFile"_qs), qPrintable(refusal));
    }

    void redirectTargetIsAbsolute()
    {
        FakeServer server(m_ca->serverIdentity());
        FakeResponse moved;
        moved.status = 301;
        moved.headers.append(qMakePair(QByteArray("Location"), QByteArray("../b/c.html")));
        server.setResponse("/a/x.html", moved);
        CurlHttpClient http(10);
        http.setCaFile(m_ca->caFile());
        const HttpResult r = http.get(server.url(u"/a/x.html"_qs));
        QVERIFY(!r.ok);
        QCOMPARE(r.status, 301);
        QVERIFY(!r.gotNoAnswer());
        QCOMPARE(r.location, server.url(u"/b/c.html"_qs));
    }
};

QTEST_GUILESS_MAIN(TestTlsClient)
#include "tst_tlsclient.moc"
