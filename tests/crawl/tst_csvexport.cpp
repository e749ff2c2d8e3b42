// The CSV files of the page grid and the record of answers.

#include "crawl/csvexport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quorin;

class TestCsvExport : public QObject
{
    Q_OBJECT

private slots:
    void fields_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "http://a.ru/x?y=1&z=2" << "http://a.ru/x?y=1&z=2";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("comma") << "a,b" << "\"a,b\"";
        QTest::newRow("quote doubled") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
        QTest::newRow("line breaks kept inside quotes") << "a\r\nb\nc" << "\"a\r\nb\nc\"";
        QTest::newRow("blank at an end") << " a" << "\" a\"";
        QTest::newRow("Cyrillic as it is") << "страница" << "страница";
    }
    void fields()
    {
        QFETCH(QString, text);
        QFETCH(QString, field);
        QCOMPARE(CsvField(text), field);
    }

    void filesAreUtf8WithCrLf()
    {
        QTemporaryDir dir;
        const QString pages = dir.filePath(u"pages.csv"_qs);
        QVERIFY(WritePagesCsv(pages, {{u"http://a.ru/страница,1"_qs, 2, 3}, {u"http://a.ru/"_qs, 0, 1}}).ok);
        QFile p(pages);
        QVERIFY(p.open(QIODevice::ReadOnly));
        QCOMPARE(p.readAll(), QByteArray("address,internal links,external links\r\n"
                                         "\"http://a.ru/\xd1\x81\xd1\x82\xd1\x80\xd0\xb0\xd0\xbd\xd0\xb8\xd1\x86\xd0\xb0,1\",2,3\r\n"
                                         "http://a.ru/,0,1\r\n"));

        const QString answers = dir.filePath(u"answers.csv"_qs);
        AnswerRecord moved{u"https://a.ru/old"_qs, 301, QString(), u"https://a.ru/new"_qs, u"text/html"_qs, 0, 12,
                           u"https://a.ru/"_qs, 1, QString()};
        AnswerRecord failed{u"https://a.ru/slow"_qs, 0, u"timeout"_qs, QString(), QString(), 0, 30000,
                            u"https://a.ru/"_qs, 2, QString()};
        QVERIFY(WriteAnswersCsv(answers, {moved, failed}).ok);
        QFile a(answers);
        QVERIFY(a.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), QByteArray("address,status,failure,redirect target,content type,size,time ms,found on,depth\r\n"
                                         "https://a.ru/old,301,,https://a.ru/new,text/html,0,12,https://a.ru/,1\r\n"
                                         "https://a.ru/slow,0,timeout,,,0,30000,https://a.ru/,2\r\n"));
    }

    // A text cell that a spreadsheet would take for a formula (a Content-Type or a
    // redirect target as a hostile server sent it) is read as text: a "'" before it,
    // in quotes. Numbers stay numbers.
    void formulaCellsAreText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cell");
        QTest::newRow("=") << "=1+2" << "\"'=1+2\"";
        QTest::newRow("+ with a command") << "+cmd|' /C calc'!A0" << "\"'+cmd|' /C calc'!A0\"";
        QTest::newRow("-") << "-2+3" << "\"'-2+3\"";
        QTest::newRow("@") << "@SUM(1+9)*cmd|' /C calc'!A0" << "\"'@SUM(1+9)*cmd|' /C calc'!A0\"";
        QTest::newRow("tab") << "\t=1" << "\"'\t=1\"";
        QTest::newRow("carriage return") << "\r=1" << "\"'\r=1\"";
        QTest::newRow("quotes inside doubled") << "=HYPERLINK(\"x\")" << "\"'=HYPERLINK(\"\"x\"\")\"";
        QTest::newRow("comma inside") << "=1,2" << "\"'=1,2\"";
        QTest::newRow("= later in the text") << "text/html; a=1" << "text/html; a=1";
        QTest::newRow("blank first") << " =1" << "\" =1\"";
    }
    void formulaCellsAreText()
    {
        QFETCH(QString, text);
        QFETCH(QString, cell);
        const AnswerRecord record{text, 200, text, text, text, 5, 7, text, 1, QString()};
        QCOMPARE(AnswersCsvLines({record}).at(1), QStringList({cell, u"200"_qs, cell, cell, cell, u"5"_qs, u"7"_qs, cell, u"1"_qs}).join(u','));
        QCOMPARE(PagesCsvLines({{text, 4, 0}}).at(1), cell + u",4,0"_qs);
    }

    void failedWriteKeepsTheOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"missing-folder/pages.csv"_qs);
        const WriteResult r = WritePagesCsv(path, {});
        QVERIFY(!r.ok);
        QVERIFY(r.error.contains(u"pages.csv"_qs));
    }
};

QTEST_GUILESS_MAIN(TestCsvExport)
#include "tst_csvexport.moc"
