// The text rules of the position check: the query value, the site pattern and the
// rank of the site on one result page.
#include "positions/positions.h"

#include <QTest>

using namespace quorin;
using namespace Qt::StringLiterals;

class PositionTextTest : public QObject
{
    Q_OBJECT

private slots:
    void encodeQuery_data();
    void encodeQuery();
    void sitePattern_data();
    void sitePattern();
    void rankOnPage_data();
    void rankOnPage();
};

void PositionTextTest::encodeQuery_data()
{
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<QString>("expected");

    QTest::newRow("latin, hyphen, blank, dot") << u"seo-tools 2.0"_s << u"seo%2Dtools%202%2E0"_s;
    QTest::newRow("cyrillic") << u"окна"_s << u"%EE%EA%ED%E0"_s;
    QTest::newRow("capital cyrillic and yo") << u"ОКНА Ёё"_s << u"%CE%CA%CD%C0%20%A8%B8"_s;
    QTest::newRow("ampersand, equals, underscore stay") << u"a&b=c_d"_s << u"a&b=c_d"_s;
    QTest::newRow("letters and digits stay") << u"AZaz09"_s << u"AZaz09"_s;
    QTest::newRow("other ascii punctuation") << u"+~%./?#"_s << u"%2B%7E%25%2E%2F%3F%23"_s;
    QTest::newRow("control character") << u"a\tb"_s << u"a%09b"_s;
    QTest::newRow("euro sign of the code page") << u"5€"_s << u"5%88"_s;
    QTest::newRow("no-break space") << u"a\u00A0b"_s << u"a%A0b"_s;
    QTest::newRow("character outside the code page") << u"日本"_s << u"%3F%3F"_s;
    QTest::newRow("character beyond 16 bits is one question mark") << u"x😀y"_s << u"x%3Fy"_s;
    QTest::newRow("empty") << QString() << QString();
}

void PositionTextTest::encodeQuery()
{
    QFETCH(QString, phrase);
    QFETCH(QString, expected);
    QCOMPARE(EncodeQuery(phrase), expected);
}

void PositionTextTest::sitePattern_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << u"http://example.com"_s << u"http://example.com"_s;
    QTest::newRow("capitals lowered, final slash dropped") << u"HTTP://Example.COM/"_s << u"http://example.com"_s;
    QTest::newRow("backslash scheme and final backslash") << u"http:\\\\example.com\\"_s << u"http://example.com"_s;
    QTest::newRow("capital backslash scheme") << u"HTTP:\\\\Example.com"_s << u"http://example.com"_s;
    QTest::newRow("www kept") << u"http://www.example.com/"_s << u"http://www.example.com"_s;
    QTest::newRow("only one final slash dropped") << u"http://example.com//"_s << u"http://example.com/"_s;
    QTest::newRow("folder") << u"http://example.com/dir/"_s << u"http://example.com/dir"_s;
    QTest::newRow("cyrillic capitals stay") << u"http://ПРИМЕР.рф/"_s << u"http://ПРИМЕР.рф"_s;
    QTest::newRow("slash inside kept") << u"http://example.com/a/b"_s << u"http://example.com/a/b"_s;
    QTest::newRow("https") << u"HTTPS://Example.com/"_s << u"https://example.com"_s;
    QTest::newRow("https backslash scheme") << u"https:\\\\example.com\\"_s << u"https://example.com"_s;
    QTest::newRow("https www kept") << u"https://www.example.com/"_s << u"https://www.example.com"_s;
}

void PositionTextTest::sitePattern()
{
    QFETCH(QString, site);
    QFETCH(QString, expected);
    QCOMPARE(SitePattern(site), expected);
}

void PositionTextTest::rankOnPage_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("rank");

    const QString site = u"http://example.com"_s;
    // One result of a result page: its link, then the marker of the result.
    const QString result = u"<a href=\"%2\" onclick=\"log(this,%1)\">x</a>\n"_s;

    QTest::newRow("empty page") << QString() << site << 0;
    QTest::newRow("site absent") << result.arg(1).arg(u"http://other.org/"_s) << site << 0;
    QTest::newRow("first result")
        << result.arg(1).arg(u"http://example.com/"_s) + result.arg(2).arg(u"http://a.org"_s) << site << 1;
    QTest::newRow("third result")
        << result.arg(1).arg(u"http://a.org"_s) + result.arg(2).arg(u"http://b.org"_s)
               + result.arg(3).arg(u"http://example.com/page"_s)
        << site << 3;
    QTest::newRow("marker before the link counts")
        << u"<a onclick=\"log(this,1)\" href=\"http://example.com/\">"_s << site << 2;
    QTest::newRow("first occurrence decides (advertisement above)")
        << u"ad: http://example.com/promo "_s + result.arg(1).arg(u"http://a.org"_s)
               + result.arg(2).arg(u"http://example.com/"_s)
        << site << 1;
    QTest::newRow("www of the result host removed")
        << result.arg(1).arg(u"http://a.org"_s) + u"<a href=\"http://www.example.com/\">"_s << site << 2;
    QTest::newRow("site stored with www never found")
        << result.arg(1).arg(u"http://www.example.com/"_s) << u"http://www.example.com"_s << 0;
    QTest::newRow("capital WWW survives and is lowered")
        << u"HTTP://WWW.EXAMPLE.COM/"_s << u"http://www.example.com"_s << 1;
    QTest::newRow("capital WWW is not removed") << u"HTTP://WWW.EXAMPLE.COM/"_s << site << 0;
    QTest::newRow("page capitals lowered, marker too")
        << u"LOG(THIS,1) HTTP://EXAMPLE.COM/"_s << site << 2;
    QTest::newRow("cyrillic page lowered") << u"log(this,1) HTTP://ПРИМЕР.РФ/"_s << u"http://пример.рф"_s << 2;
    QTest::newRow("cyrillic capital in the pattern never matches")
        << u"http://ПРИМЕР.рф/"_s << u"http://ПРИМЕР.рф"_s << 0;
    // Every 16-bit character is lowered to one: "İ" (U+0130) to "i", not "i" + U+0307.
    QTest::newRow("dotted capital I in the host lowered to one i")
        << u"log(this,1) HTTP://WİKİ.EXAMPLE/"_s << u"http://wiki.example"_s << 2;
    QTest::newRow("dotted capital I in a marker lowered to one i")
        << u"LOG(THİS,1) LOG(THİS,2) http://example.com/"_s << site << 3;
    QTest::newRow("longer host matches") << u"log(this,1) http://example.community/"_s << site << 2;
    QTest::newRow("other scheme does not match") << u"https://example.com/"_s << site << 0;
    QTest::newRow("https Site, www. result") << u"log(this,1) https://www.example.com/"_s << u"https://example.com"_s << 2;
    QTest::newRow("markers joined by a removal count")
        << u"log(thislog(this,, http://example.com"_s << site << 3;
    QTest::newRow("eleven markers above") << QString(u"log(this,"_s).repeated(11) + site << site << 12;
    QTest::newRow("empty pattern") << u"log(this, anything"_s << QString() << 0;
}

void PositionTextTest::rankOnPage()
{
    QFETCH(QString, page);
    QFETCH(QString, pattern);
    QFETCH(int, rank);
    QCOMPARE(RankOnPage(page, pattern), rank);
}

QTEST_APPLESS_MAIN(PositionTextTest)
#include "tst_positiontext.moc"
