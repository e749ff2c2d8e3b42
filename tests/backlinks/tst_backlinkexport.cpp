// The backlink exports: the subdomain test and the bytes of the written file.
#include "backlinks/backlinkexport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quorin;

// Qt Test runs these private slots by name: a slot ending in _data fills a table, and its namesake
// then runs once per row, reading columns with QFETCH. The subdomain table pins the rule for a
// single entry, and the file table shows that same rule filtering a whole list. File tests work in
// a fresh temporary folder, so rows share no state and can run in any order.
class TestBacklinkExport : public QObject
{
    Q_OBJECT

private slots:
    void subdomain_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("onSubdomain");
        QTest::newRow("two labels") << "example.ru" << false;
        QTest::newRow("two labels with www.") << "www.example.ru" << false;
        QTest::newRow("three labels") << "shop.example.ru" << true;
        QTest::newRow("three labels with www.") << "www.shop.example.ru" << true;
        // Labels are merely counted, with no list of country suffixes, so example.co.uk passes for
        // a subdomain and the export option drops it.
        QTest::newRow("country suffix of two labels") << "example.co.uk" << true;
        QTest::newRow("two labels and a final dot") << "example.ru." << false;
        QTest::newRow("three labels and a final dot") << "a.example.ru." << true;
        QTest::newRow("no dot") << "localhost" << false;
        QTest::newRow("https:// address of two labels") << "https://www.example.ru" << false;
        QTest::newRow("https:// address on a subdomain") << "https://shop.example.ru" << true;
        QTest::newRow("www. inside a label removed for the test") << "mywww.site.ru" << false;
        QTest::newRow("www. only") << "www." << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot as the second-last character") << "a.b.c" << true;
        // After the first dot the rest is "bc.", whose one dot ends it, so no further label
        // follows; in a.b.c the rest "b.c" still has one.
        QTest::newRow("dot only as the last character of the rest") << "a.bc." << false;
    }
    void subdomain()
    {
        QFETCH(QString, entry);
        QFETCH(bool, onSubdomain);
        QCOMPARE(LiesOnSubdomain(entry), onSubdomain);
    }

    void fileBytes_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<bool>("excludeSubdomains");
        QTest::addColumn<QByteArray>("bytes");
        const QStringList list{"example.ru", "www.example.ru", "shop.example.ru", "example.co.uk", "example.ru.",
                               "localhost", "mywww.site.ru", "", "example.ru", QStringLiteral("сайт.рф")};
        // Entries end in CRLF, the last one too, and an empty entry becomes a bare CRLF. Cyrillic
        // is expected as Windows-1251, one byte per letter: \xF1 is "с".
        QTest::newRow("everything without the option, duplicates and empty entries included") << list << false
            << QByteArray("example.ru\r\nwww.example.ru\r\nshop.example.ru\r\nexample.co.uk\r\nexample.ru.\r\n"
                          "localhost\r\nmywww.site.ru\r\n\r\nexample.ru\r\n\xF1\xE0\xE9\xF2.\xF0\xF4\r\n");
        QTest::newRow("subdomains left out, entries unchanged") << list << true
            << QByteArray("example.ru\r\nwww.example.ru\r\nexample.ru.\r\n"
                          "localhost\r\nmywww.site.ru\r\n\r\nexample.ru\r\n\xF1\xE0\xE9\xF2.\xF0\xF4\r\n");
        QTest::newRow("empty list, empty file") << QStringList() << false << QByteArray();
        QTest::newRow("empty list with the option, empty file") << QStringList() << true << QByteArray();
        QTest::newRow("only subdomains, empty file") << QStringList{"a.b.ru"} << true << QByteArray();
    }
    void fileBytes()
    {
        QFETCH(QStringList, entries);
        QFETCH(bool, excludeSubdomains);
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("links.txt"));
        {
            // An existing file is replaced.
            QFile old(path);
            // The inner scope closes this file before the export opens the same path. A writer
            // that failed to truncate would leave a tail of the old text and break the byte
            // comparison.
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("previous content that is longer than some exports\r\n");
        }
        const WriteResult r = WriteBacklinkExport(path, entries, excludeSubdomains);
        QVERIFY2(r.ok, qPrintable(r.error));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytes);
    }

    void unwritableFileIsReported()
    {
        QTemporaryDir dir;
        // The folder "missing" is never created, so opening the file fails; a writer that made
        // parent folders would break this test.
        const QString path = dir.filePath(QStringLiteral("missing/links.txt"));
        const WriteResult r = WriteBacklinkExport(path, {"a.ru"}, false);
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(path), qPrintable(r.error));
    }

    void message()
    {
        QCOMPARE(BacklinkExportMessage(QStringLiteral("http://example.com/")),
                 QStringLiteral("Экспорт ссылок успешно выполнен для сайта http://example.com/"));
    }
};

// Needs no display, as it starts a QCoreApplication. The moc include below is required because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestBacklinkExport)
#include "tst_backlinkexport.moc"
