/*
 * Checks the ASCII lower-casing, replacing, piece-counting and Windows-1251 helpers. Tables of
 * named rows pin down the edge cases, each row feeding the test function that shares its name. Two
 * tests go further and compare against a second source: the fast piece count against a plain
 * rescanning one on random texts, and the code page table against ICU's byte by byte.
 */
#include "common/cp1251.h"
#include "common/textutil.h"

#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTest>

using namespace quorin;

class TestTextHelpers : public QObject
{
    Q_OBJECT

private slots:
    void lowerAscii_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("mixed, Cyrillic capital stays") << u"Abc-XYZ-Ш"_qs << u"abc-xyz-Ш"_qs;
        QTest::newRow("empty") << QString() << QString();
        // The characters just outside A-Z and a-z must stay: a range one too wide would turn "@"
        // into "`" or "[" into "{".
        QTest::newRow("edges of the range") << u"@AZ[`az{"_qs << u"@az[`az{"_qs;
        QTest::newRow("Latin-1 capital stays") << u"ÀÉ"_qs << u"ÀÉ"_qs;
        QTest::newRow("300 characters") << QString(300, u'Q') << QString(300, u'q');
    }
    void lowerAscii()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(LowerAscii(text), expected);
    }

    void replaceAll_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("expected");
        QTest::newRow("delete") << "x--y--z" << "--" << "" << "xyz";
        QTest::newRow("case counts") << "HTTP://A" << "http://" << "" << "HTTP://A";
        // Inserted text is not searched again; otherwise each "bb" would offer new matches without
        // end.
        QTest::newRow("replacement holds the pattern") << "abc" << "b" << "bb" << "abbc";
        QTest::newRow("empty pattern") << "abc" << "" << "x" << "abc";
        // The match at 0 uses up two characters, and the single "a" left over is no match, which
        // gives "ba".
        QTest::newRow("no overlap") << "aaa" << "aa" << "b" << "ba";
        QTest::newRow("not found") << "abc" << "d" << "x" << "abc";
        QTest::newRow("whole text") << "ab" << "ab" << "" << "";
        // Removing the middle "ab" brings the outer "a" and "b" together, and that new "ab" stays.
        // The piece count below treats the same text differently.
        QTest::newRow("deletion joins, not searched again") << "aabb" << "ab" << "" << "ab";
    }
    void replaceAll()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(QString, replacement);
        QFETCH(QString, expected);
        QCOMPARE(ReplaceAll(text, pattern, replacement), expected);
    }

    // The expected number is one more than the occurrences removed, where an occurrence formed by
    // an earlier removal counts too.
    void countPieces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("expected");
        QTest::newRow("absent") << "abc" << "x" << 1;
        QTest::newRow("two single") << "xax" << "x" << 3;
        // "aabb" loses its middle "ab", the rest joins to "ab" and is removed as well: two
        // removals, three pieces.
        QTest::newRow("joined occurrence") << "aabb" << "ab" << 3;
        QTest::newRow("nested joins") << "aaabbb" << "ab" << 4;
        QTest::newRow("empty pattern") << "abc" << "" << 1;
        QTest::newRow("empty text") << "" << "ab" << 1;
        QTest::newRow("self-overlapping pattern") << "aaaa" << "aa" << 3;
        QTest::newRow("marker") << "log(this,log(this,site" << "log(this," << 3;
    }
    void countPieces()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(int, expected);
        QCOMPARE(CountPieces(text, pattern), expected);
        QCOMPARE(CountPiecesByRescanning(text, pattern), expected);
    }

    // The one-pass count must agree with the literal rescanning rule on texts full of
    // near-occurrences and joins.
    void countPiecesMatchesRescanning()
    {
        // The fixed seed gives the same texts on each run, so a failure can be repeated.
        QRandomGenerator rng(20261215);
        const QStringList patterns = {u"ab"_qs, u"aab"_qs, u"aba"_qs, u"abab"_qs, u"aa"_qs, u"a"_qs, u"abcab"_qs, u"bba"_qs};
        for (int round = 0; round < 20000; ++round) {
            const QString &pattern = patterns[round % patterns.size()];
            // Two or three letters keep matches and joins frequent. The pattern with a "c" can
            // only occur when there are three.
            const int alphabet = 2 + int(rng.bounded(2));
            // Lengths run from 0 to 39, so empty texts are covered too.
            const int length = int(rng.bounded(40));
            QString text;
            for (int i = 0; i < length; ++i)
                text += QChar(u'a' + rng.bounded(alphabet));
            const int fast = CountPieces(text, pattern);
            const int literal = CountPiecesByRescanning(text, pattern);
            if (fast != literal)
                QFAIL(qPrintable(QStringLiteral("text \"%1\" pattern \"%2\": %3 != %4").arg(text, pattern).arg(fast).arg(literal)));
        }
    }

    // The built-in Windows-1251 table agrees with ICU's for every assigned byte, and
    // encoding gives "?" for what the code page lacks.
    void cp1251()
    {
        QStringDecoder icu("windows-1251");
        QVERIFY(icu.isValid());
        for (int b = 0; b < 256; ++b) {
            // 0x98 is the one byte that Windows-1251 leaves unassigned, so there is no character
            // to compare.
            if (b == 0x98)
                continue;
            const QByteArray byte(1, char(b));
            const QString expected = icu.decode(byte);
            QCOMPARE(fromCp1251(byte), expected);
            // Encoding the decoded character must give the same byte back, which checks both
            // directions of the table.
            QCOMPARE(toCp1251(expected), byte);
        }
        QCOMPARE(toCp1251(u"окна"_qs), QByteArray("\xEE\xEA\xED\xE0"));
        // The emoji takes two UTF-16 units but must give a single "?", not one for each surrogate.
        QCOMPARE(toCp1251(u"a\u4E2Db\U0001F600c"_qs), QByteArray("a?b?c"));
    }
};

QTEST_GUILESS_MAIN(TestTextHelpers)
#include "tst_texthelpers.moc"
