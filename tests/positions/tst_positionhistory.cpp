// The phrases of a Site as the list shows them, the history panel's data and labels,
// and the phrase list export.
#include "positions/history.h"
#include "positions/positions.h"
#include "testdatabase.h"

#include "common/textfile.h"

#include <QFile>
#include <QTest>

using namespace quorin;
using namespace Qt::StringLiterals;

using ExportRows = QList<QPair<QString, QString>>;

class PositionHistoryTest : public QObject
{
    Q_OBJECT

private slots:
    void phrasesOfOneSiteInListOrder();
    void foundChecksLeaveOutZeroPositions();
    void summary_data();
    void summary();
    void summaryFromStoredChecks();
    void phraseLabel();
    void exportFile_data();
    void exportFile();
    void exportMessage();
};

void PositionHistoryTest::phrasesOfOneSiteInListOrder()
{
    PositionDatabase db;
    const qint64 site = db.store->addSite(u"http://example.com"_s);
    const qint64 other = db.store->addSite(u"http://other.org"_s);
    const qint64 a = db.store->addPhrase(site, u"окна пвх"_s);
    db.store->addPhrase(other, u"чужая фраза"_s);
    const qint64 b = db.store->addPhrase(site, u"\"кавычки\"; 'апостроф'"_s);
    const qint64 c = db.store->addPhrase(site, u"окна пвх"_s); // the same text again is a phrase of its own

    const QList<PhraseItem> phrases = LoadPhrases(*db.store, site);
    QCOMPARE(phrases.size(), 3);
    QCOMPARE(phrases[0].id, a);
    QCOMPARE(phrases[0].name, u"окна пвх"_s);
    QCOMPARE(phrases[1].id, b);
    QCOMPARE(phrases[1].name, u"\"кавычки\"; 'апостроф'"_s);
    QCOMPARE(phrases[2].id, c);
    QVERIFY(LoadPhrases(*db.store, other + 100).isEmpty());
}

void PositionHistoryTest::foundChecksLeaveOutZeroPositions()
{
    PositionDatabase db;
    const qint64 site = db.store->addSite(u"http://example.com"_s);
    const qint64 phrase = db.store->addPhrase(site, u"окна"_s);
    const qint64 otherPhrase = db.store->addPhrase(site, u"двери"_s);
    db.insertCheck(phrase, 12, u"2023-01-05"_s);
    db.insertCheck(phrase, 0, u"2023-02-10"_s);
    db.insertCheck(phrase, 3, u"2023-12-31"_s);
    db.insertCheck(phrase, 0, u"2024-01-02"_s);
    db.insertCheck(phrase, 101, u"2023-03-01"_s);
    db.insertCheck(otherPhrase, 1, u"2023-02-11"_s);

    const QList<Check> newest = FoundChecks(*db.store, phrase, true);
    QCOMPARE(newest.size(), 3);
    QCOMPARE(newest[0].position, 3);
    QCOMPARE(newest[0].dateText, u"31.12.2023"_s);
    QCOMPARE(newest[1].position, 101);
    QCOMPARE(newest[1].dateText, u"01.03.2023"_s);
    QCOMPARE(newest[2].position, 12);
    QCOMPARE(newest[2].dateText, u"05.01.2023"_s);

    const QList<Check> oldest = FoundChecks(*db.store, phrase, false);
    QCOMPARE(oldest.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(oldest[i].position, newest[2 - i].position);
        QCOMPARE(oldest[i].dateText, newest[2 - i].dateText);
    }

    // Never found: nothing to show.
    const qint64 lost = db.store->addPhrase(site, u"потеряна"_s);
    db.insertCheck(lost, 0, u"2023-01-01"_s);
    QVERIFY(FoundChecks(*db.store, lost, true).isEmpty());
}

void PositionHistoryTest::summary_data()
{
    QTest::addColumn<QList<Check>>("checks");
    QTest::addColumn<QString>("expected");

    QTest::newRow("none") << QList<Check>{} << u"Проверок пока не было"_s;
    QTest::newRow("one: same date on both sides")
        << QList<Check>{{7, u"05.01.2023"_s}} << u"Количество проверок: 1 (05.01.2023 - 05.01.2023)"_s;
    QTest::newRow("several: oldest first in the bracket")
        << QList<Check>{{3, u"31.12.2023"_s}, {101, u"01.03.2023"_s}, {12, u"05.01.2023"_s}}
        << u"Количество проверок: 3 (05.01.2023 - 31.12.2023)"_s;
}

void PositionHistoryTest::summary()
{
    QFETCH(QList<Check>, checks);
    QFETCH(QString, expected);
    QCOMPARE(HistorySummary(checks), expected);
}

void PositionHistoryTest::summaryFromStoredChecks()
{
    PositionDatabase db;
    const qint64 site = db.store->addSite(u"http://example.com"_s);
    const qint64 phrase = db.store->addPhrase(site, u"окна"_s);
    QCOMPARE(HistorySummary(FoundChecks(*db.store, phrase, true)), u"Проверок пока не было"_s);

    db.insertCheck(phrase, 0, u"2022-06-01"_s); // not found: neither counted nor the oldest date
    db.insertCheck(phrase, 4, u"2022-07-15"_s);
    db.insertCheck(phrase, 0, u"2022-08-01"_s);
    db.insertCheck(phrase, 9, u"2022-09-20"_s);
    QCOMPARE(HistorySummary(FoundChecks(*db.store, phrase, true)),
             u"Количество проверок: 2 (15.07.2022 - 20.09.2022)"_s);
}

void PositionHistoryTest::phraseLabel()
{
    QCOMPARE(PhraseLabel(u"окна пвх"_s), u"Ключевик: окна пвх"_s);
    QCOMPARE(PhraseLabel(QString()), u"Ключевик: "_s);
}

void PositionHistoryTest::exportFile_data()
{
    QTest::addColumn<ExportRows>("rows");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty list, empty file") << ExportRows{} << QByteArray();
    QTest::newRow("positions and dashes")
        << ExportRows{{u"seo tools"_s, u"12"_s}, {u"окна"_s, u"-"_s}}
        << QByteArray("seo tools;12\r\n\xEE\xEA\xED\xE0;-\r\n");
    QTest::newRow("semicolon and quotes left as they are")
        << ExportRows{{u"a;\"b\""_s, u"1010"_s}} << QByteArray("a;\"b\";1010\r\n");
    QTest::newRow("character outside the code page")
        << ExportRows{{u"日"_s, u"3"_s}} << QByteArray("?;3\r\n");
}

void PositionHistoryTest::exportFile()
{
    QFETCH(ExportRows, rows);
    QFETCH(QByteArray, bytes);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"phrases.txt"_s);
    QFile old(path); // an existing file is replaced
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old content that is longer than the new one\r\n");
    old.close();

    const WriteResult written = WriteTextFile(path, PhraseExportLines(rows));
    QVERIFY2(written.ok, qPrintable(written.error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
}

void PositionHistoryTest::exportMessage()
{
    QCOMPARE(PhraseExportMessage(u"http://example.com"_s),
             u"Экспорт списка ключевых фраз, с номерами позиций в поиске, выполнен для сайта http://example.com"_s);
}

QTEST_GUILESS_MAIN(PositionHistoryTest)
#include "tst_positionhistory.moc"
