// Secure requests: certificates are checked, a CA file is trusted when set, and a
// failure is told apart by its kind.

#include "common/curlhttpclient.h"
#include "support/fakeserver.h"

#include <QTest>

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
            QCOMPARE(r.kind, HttpFailure::None);
        } else {
            QCOMPARE(r.kind, HttpFailure::Tls);
            QCOMPARE(HttpFailureName(r.kind), u"tls"_qs);
            QVERIFY(server.requests().isEmpty());
        }
    }

    void setCaFileAppliesToTheNextRequest()
    {
        FakeServer server(m_ca->serverIdentity());
        server.setResponse("/", Page());
        CurlHttpClient http(10);
        QCOMPARE(http.get(server.url(u"/"_qs)).kind, HttpFailure::Tls);
        http.setCaFile(m_ca->caFile());
        QVERIFY(http.get(server.url(u"/"_qs)).ok);
        http.setCaFile(QString());
        QCOMPARE(http.get(server.url(u"/"_qs)).kind, HttpFailure::Tls);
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
        QCOMPARE(r.kind, HttpFailure::None);
        QCOMPARE(r.location, server.url(u"/b/c.html"_qs));
    }
};

QTEST_GUILESS_MAIN(TestTlsClient)
#include "tst_tlsclient.moc"
