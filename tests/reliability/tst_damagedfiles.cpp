// A damaged working database is refused before anything touches it: the desktop
// program's open and the command-line program both name the file, and its bytes stay
// as they were. (tests/reliability/run tries 100 damaged copies.)
#include "damage.h"
#include "harness.h"

#include "store/database.h"

#include <QFile>
#include <QTest>

using namespace quorin;
using namespace quorin::reliability;
using namespace Qt::StringLiterals;

class DamagedFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusedUnchanged_data();
    void refusedUnchanged();

private:
    Sandbox m_box;
    QByteArray m_base;
};

void DamagedFilesTest::initTestCase()
{
    QVERIFY(MakeFilledDatabase(m_box.path(u"base.web"_s)));
    m_base = ReadFile(m_box.path(u"base.web"_s));
    QVERIFY(m_base.size() > 40 * 4096);
}

void DamagedFilesTest::refusedUnchanged_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("empty") << 0;
    QTest::newRow("text file with the database's name") << 1;
    QTest::newRow("header only") << 2;
    QTest::newRow("cut in the middle of a page") << 3;
    QTest::newRow("last page zeroed") << 4;
    QTest::newRow("a table page overwritten") << 5;
    QTest::newRow("schema text changed") << 6;
}

void DamagedFilesTest::refusedUnchanged()
{
    QFETCH(int, kind);
    QByteArray bytes = m_base;
    switch (kind) {
    case 0: bytes.clear(); break;
    case 1: bytes = "Site list\r\nhttp://damaged-site.ru/\r\n"; break;
    case 2: bytes.truncate(100); break;
    case 3: bytes.truncate(bytes.size() / 2 + 1000); break;
    case 4: bytes.replace(bytes.size() - 4096, 4096, QByteArray(4096, '\0')); break;
    case 5: bytes.replace(20 * 4096, 4096, QByteArray(4096, '\x5a')); break;
    case 6: {
        const qsizetype p = bytes.indexOf("CREATE TABLE pages");
        QVERIFY(p > 0);
        bytes[p + 7] = 'X';
        break;
    }
    }
    // One path per case: a file is checked once per program run.
    const QString path = m_box.path(u"damaged-%1.web"_s.arg(kind));
    QVERIFY(WriteFile(path, bytes));

    const DbResult opened = OpenDatabase(path, u"damaged"_s);
    CloseDatabase(u"damaged"_s);
    QVERIFY(!opened.ok);
    QVERIFY2(opened.error.contains(path), qPrintable(opened.error));
    QCOMPARE(ReadFile(path), bytes);

    for (const QStringList &args : {QStringList{u"sites"_s},
                                    QStringList{u"add-site"_s, u"http://another-site.ru/"_s},
                                    QStringList{u"delete-site"_s, u"http://damaged-site.ru/"_s}}) {
        const ChildResult r = m_box.cli(QStringList{u"--database"_s, path} + args);
        QVERIFY2(r.exited, "the program did not end by itself");
        QCOMPARE(r.status, 1);
        const QString err = QString::fromUtf8(r.err);
        QVERIFY2(err.startsWith(u"quorin-web-cli: "_s) && err.contains(path) && err.count(u'\n') == 1, qPrintable(err));
        QCOMPARE(ReadFile(path), bytes);
        // SQLite's own look at the file may leave an empty log beside it, never a
        // page meant for it.
        QVERIFY(ReadFile(path + u"-wal"_s).isEmpty());
    }
}

QTEST_GUILESS_MAIN(DamagedFilesTest)
#include "tst_damagedfiles.moc"
