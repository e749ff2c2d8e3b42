// A disk that stops answering in the middle of a read (SQLite's step failing with an
// I/O error after some rows, through the probe loaded into the command-line program):
// exports and listings end with a message naming the database, an export leaves the old
// file as it was, and nothing reports success on part of the rows.
#include "harness.h"

#include "store/database.h"
#include "store/store.h"

#include <QSqlDatabase>
#include <QTest>

using namespace quorin;
using namespace quorin::reliability;
using namespace Qt::StringLiterals;

namespace {

constexpr int kRows = 300;
const QString kSite = u"http://read-fault-site.ru/"_s;
const QByteArray kOldFile = "the export from before\r\n";

} // namespace

class ReadFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void failingRead_data();
    void failingRead();
};

void ReadFaultsTest::failingRead_data()
{
    QTest::addColumn<QStringList>("args");           // OUT: the output file
    QTest::addColumn<QString>("statement");          // the start of the read that fails
    QTest::addColumn<int>("faultAfter");             // rows read before the fault
    QTest::addColumn<int>("expectedLines");          // when the fault is never reached

    const QString pages = u"SELECT url, link0, link1 FROM pages"_s;
    QTest::newRow("page list") << QStringList{u"export"_s, u"pages"_s, kSite, u"--output"_s, u"OUT"_s} << pages << 120 << 0;
    QTest::newRow("XML sitemap") << QStringList{u"export"_s, u"xml-sitemap"_s, kSite, u"--output"_s, u"OUT"_s} << pages << 120 << 0;
    QTest::newRow("search backlinks") << QStringList{u"export"_s, u"links"_s, kSite, u"--output"_s, u"OUT"_s}
                                      << u"SELECT link, tic FROM links"_s << 5 << 0;
    QTest::newRow("Webmaster backlinks") << QStringList{u"export"_s, u"webmaster"_s, kSite, u"--output"_s, u"OUT"_s}
                                         << u"SELECT link FROM webmaster"_s << 250 << 0;
    QTest::newRow("pages shown") << QStringList{u"show"_s, u"pages"_s, kSite} << pages << 10 << 0;
    QTest::newRow("collection dates") << QStringList{u"dates"_s, kSite, u"pages"_s} << u"SELECT DISTINCT dates FROM pages"_s << 1 << 0;
    // The probe itself changes nothing until its fault is reached.
    QTest::newRow("fault never reached") << QStringList{u"export"_s, u"pages"_s, kSite, u"--output"_s, u"OUT"_s} << pages
                                         << kRows + 1 << kRows;
}

void ReadFaultsTest::failingRead()
{
    QFETCH(QStringList, args);
    QFETCH(QString, statement);
    QFETCH(int, faultAfter);
    QFETCH(int, expectedLines);

    Sandbox box;
    QCOMPARE(box.cli({u"add-site"_s, kSite}).status, 0);
    QVERIFY(OpenDatabase(box.database(), u"seed"_s).ok);
    {
        const Store s(QSqlDatabase::database(u"seed"_s));
        const qint64 web = s.siteId(kSite).value();
        s.transaction([&] {
            for (int i = 0; i < kRows; ++i) {
                s.insertPage(web, kSite + u"page-%1.html"_s.arg(i), i % 7, i % 3);
                s.insertLink(web, u"http://citing-%1.example.org"_s.arg(i), QString::number(i % 50));
                s.insertWebmaster(web, u"http://domain-%1.example.net"_s.arg(i));
            }
            // An earlier day, so that the dates listing has more than one row.
            s.exec(u"INSERT INTO pages (web, url, dates) VALUES (?, ?, '2020-01-01')"_s, {web, kSite});
        });
    }
    CloseDatabase(u"seed"_s);

    const QString out = box.path(u"export.txt"_s);
    QVERIFY(WriteFile(out, kOldFile));
    for (QString &a : args)
        if (a == u"OUT"_s)
            a = out;

    QProcessEnvironment env = box.environment();
    env.insert(u"LD_PRELOAD"_s, QStringLiteral(QUORIN_SQLITE_PROBE));
    env.insert(u"QUORIN_STEP_FAULT_SQL"_s, statement);
    env.insert(u"QUORIN_STEP_FAULT_AFTER"_s, QString::number(faultAfter));
    // In a sanitizer build the probe is loaded ahead of the sanitizer's runtime.
    env.insert(u"ASAN_OPTIONS"_s, env.value(u"ASAN_OPTIONS"_s) + u":verify_asan_link_order=0"_s);
    const ChildResult r = box.cli(args, 60000, &env);
    QVERIFY(r.exited);

    if (expectedLines > 0) {
        QVERIFY2(r.status == 0, r.err.constData());
        QCOMPARE(int(ReadFile(out).count("\r\n")), expectedLines);
        return;
    }
    QCOMPARE(r.status, 1);
    const QString err = QString::fromUtf8(r.err);
    QVERIFY2(err.startsWith(u"quorin-web-cli: Ошибка базы данных: "_s) && err.contains(box.database())
                 && err.count(u'\n') == 1,
             qPrintable(err));
    QCOMPARE(ReadFile(out), kOldFile);
    // Whatever a listing printed before the fault is no more than the rows read.
    QVERIFY(r.out.count('\n') <= faultAfter);
    QVERIFY(CheckDatabase(box.database()).intact());
}

QTEST_GUILESS_MAIN(ReadFaultsTest)
#include "tst_readfaults.moc"
