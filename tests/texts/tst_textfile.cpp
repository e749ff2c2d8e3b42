#include "common/textfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace quorin;

namespace {
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}
} // namespace

class TestTextFile : public QObject
{
    Q_OBJECT

private slots:
    void bytes_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QByteArray>("expected");
        const int cp = int(TextEncoding::Windows1251);
        const int utf8 = int(TextEncoding::Utf8);
        QTest::newRow("empty list, empty file") << QStringList() << cp << QByteArray();
        QTest::newRow("CR LF after the last line too") << QStringList{u"a"_qs, u""_qs, u"b"_qs} << cp << QByteArray("a\r\n\r\nb\r\n");
        QTest::newRow("Windows-1251, no byte-order mark") << QStringList{u"Сайт;1"_qs} << cp << QByteArray("\xD1\xE0\xE9\xF2;1\r\n");
        QTest::newRow("missing character as ?") << QStringList{u"a\u4E2D"_qs} << cp << QByteArray("a?\r\n");
        QTest::newRow("UTF-8 without mark") << QStringList{u"ё"_qs} << utf8 << QByteArray("\xD1\x91\r\n");
    }
    void bytes()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, encoding);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"out.txt"_qs);
        const WriteResult r = WriteTextFile(path, lines, TextEncoding(encoding));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(readAll(path), expected);
    }

    void replacesExistingFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"out.txt"_qs);
        QVERIFY(WriteTextFile(path, {u"a much longer first content"_qs}).ok);
        QVERIFY(WriteTextFile(path, {u"b"_qs}).ok);
        QCOMPARE(readAll(path), QByteArray("b\r\n"));
    }

    void failureNamesTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"missing-folder/out.txt"_qs);
        const WriteResult r = WriteTextFile(path, {u"a"_qs});
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(path), qPrintable(r.error));
        QVERIFY(!QFile::exists(path));
    }

    // A file that cannot be written whole (no room left: here the process's file size
    // limit) is reported and leaves the old file as it was, whether the bytes fail as
    // they are written or only when they are flushed at the end.
    void noRoomKeepsTheOldFile_data()
    {
        QTest::addColumn<int>("lineCount");
        QTest::newRow("small content, failing at the end") << 300;     // about 11 kB
        QTest::newRow("large content, failing as written") << 5000;    // about 100 kB
    }
    void noRoomKeepsTheOldFile()
    {
        QFETCH(int, lineCount);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"out.txt"_qs);
        QVERIFY(WriteTextFile(path, {u"the old content"_qs}).ok);
        QStringList lines;
        for (int i = 0; i < lineCount; ++i)
            lines << u"http://www.example.ru/page-%1.html"_qs.arg(i, 5, 10, QLatin1Char('0'));

        rlimit old{};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = 4096;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        const WriteResult r = WriteTextFile(path, lines);
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(path), qPrintable(r.error));
        QCOMPARE(readAll(path), QByteArray("the old content\r\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"out.txt"_qs});
    }
};

QTEST_GUILESS_MAIN(TestTextFile)
#include "tst_textfile.moc"
