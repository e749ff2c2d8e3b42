// The Site address rule and the scheme-free forms made of an address.

#include "common/siteaddress.h"

#include <QTest>

class TestSiteAddress : public QObject
{
    Q_OBJECT

private slots:
    void acceptance_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("refusal");
        const QString rule = u"Адрес сайта должен содержать \"http://\" и быть не короче 12 символов."_qs;
        QTest::newRow("http, 12 characters") << "http://ab.ru" << "";
        QTest::newRow("http, 11 characters") << "http://a.ru" << rule;
        QTest::newRow("https, 13 characters") << "https://ab.ru" << "";
        QTest::newRow("https, 12 characters") << "https://a.ru" << "";
        QTest::newRow("https, 11 characters") << "https://a.r" << u"Адрес сайта должен быть не короче 12 символов."_qs;
        QTest::newRow("https later in the text") << "x https://a.ru" << "";
        QTest::newRow("capital scheme") << "HTTPS://abcdef.ru/" << rule;
        QTest::newRow("other scheme") << "ftp://abcdef.ru/" << rule;
        QTest::newRow("too long") << u"https://"_qs + QString(248, u'a') << u"Адрес сайта длиннее 255 символов."_qs;
        QTest::newRow("longest") << u"https://"_qs + QString(247, u'a') << "";
    }
    void acceptance()
    {
        QFETCH(QString, text);
        QFETCH(QString, refusal);
        QCOMPARE(SiteAddressRefusal(text), refusal);
        QCOMPARE(IsSiteAddressAcceptable(text), refusal.isEmpty() || text.size() > kMaxTextLength);
    }

    void schemeFreeForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("withoutSchemes");
        QTest::addColumn<QString>("openable");
        QTest::newRow("bare domain") << "a.ru" << "a.ru" << "http://a.ru";
        QTest::newRow("http address") << "http://a.ru/x" << "a.ru/x" << "http://a.ru/x";
        QTest::newRow("http inside too") << "http://a.ru/http://b" << "a.ru/b" << "http://a.ru/b";
        QTest::newRow("https address") << "https://a.ru/x" << "a.ru/x" << "https://a.ru/x";
        QTest::newRow("both schemes") << "https://a.ru/?u=http://b" << "a.ru/?u=b" << "https://a.ru/?u=b";
        QTest::newRow("capitals stay") << "HTTPS://A.ru" << "HTTPS://A.ru" << "http://HTTPS://A.ru";
    }
    void schemeFreeForms()
    {
        QFETCH(QString, text);
        QFETCH(QString, withoutSchemes);
        QFETCH(QString, openable);
        QCOMPARE(WithoutWebSchemes(text), withoutSchemes);
        QCOMPARE(OpenableAddress(text), openable);
    }
};

QTEST_GUILESS_MAIN(TestSiteAddress)
#include "tst_siteaddress.moc"
