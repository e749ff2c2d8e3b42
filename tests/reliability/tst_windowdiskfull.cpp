// The desktop window crawling onto a full disk: the run ends with an error naming the
// file, the window unlocks, the file passes its integrity check, the rows written
// before stay, and once there is room again the next crawl from the window completes.
// Runs on a small file system that tests/reliability/run mounts and names in
// QUORIN_SMALL_DISK; it is not one of the quick tests.
#include "../app/appfixture.h"
#include "support/testdatabase.h"
#include "harness.h"

#include "store/database.h"
#include "store/store.h"
#include "support/fakeserver.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <sys/statvfs.h>

using namespace quorin;
using namespace quorin::reliability;
using quorin::test::FakeServer;
using namespace Qt::StringLiterals;

namespace {

constexpr int kPages = 3000;
const QByteArray kPrefix = "/a-site-with-a-rather-long-path-so-that-every-row-takes-room/";

qint64 FreeBytes(const QString &dir)
{
    struct statvfs s{};
    if (statvfs(QFile::encodeName(dir).constData(), &s) != 0)
        return -1;
    return qint64(s.f_bavail) * qint64(s.f_frsize);
}

void VerifyUnlocked(TForm1 &w)
{
    QVERIFY(!w.isRunning());
    QVERIFY(Ui(w).PageControl1->isEnabled());
    QVERIFY(Ui(w).ComboBox1->isEnabled());
    QVERIFY(Ui(w).ComboBox2->isEnabled());
    QVERIFY(!Ui(w).btnStart->isHidden() && Ui(w).btnPause->isHidden());
    QVERIFY(!QApplication::overrideCursor());
}

} // namespace

class WindowDiskFullTest : public QObject
{
    Q_OBJECT

private slots:
    void crawlOntoAFullDisk();
};

void WindowDiskFullTest::crawlOntoAFullDisk()
{
    const QString disk = qEnvironmentVariable("QUORIN_SMALL_DISK");
    if (disk.isEmpty())
        QSKIP("QUORIN_SMALL_DISK names no small file system");
    FakeServer server;
    ServeTreeSite(server, kPrefix, kPages, 2);
    const QString site = server.url(QString::fromLatin1(kPrefix));
    ResetTestHome();
    {
        QSettings s(u"Veltrun"_s, u"QuorinWEB"_s);
        s.setValue(u"yandexHost"_s, server.host());
    }
    const QString db = disk + u"/quorin.web"_s;
    QVERIFY(quorin::test::SeedDatabase(db, [&](const Store &s) { s.addSite(site); }));

    // Leave 150 kB.
    const QString filler = disk + u"/filler"_s;
    QVERIFY(WriteFile(filler, QByteArray(FreeBytes(disk) - 150 * 1024, 'f')));

    ScriptedDialogs dialogs;
    TForm1 w(&dialogs, db);
    w.show();
    QSignalSpy ended(&w, &TForm1::runEnded);
    QStringList seen;
    QTimer sample;
    connect(&sample, &QTimer::timeout, this, [&] {
        const QStringList rows = PageRows(db);
        if (!rows.value(0).startsWith(u"error: "_s))
            seen = rows;
    });
    sample.start(50);
    w.btnStartClick();
    QTRY_COMPARE_WITH_TIMEOUT(int(ended.size()), 1, 120000);
    sample.stop();

    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.shown[0].kind, u"error"_s);
    const QString message = dialogs.shown[0].text;
    QVERIFY2(message.startsWith(u"Ошибка базы данных: "_s) && message.contains(u"full"_s)
                 && message.endsWith(u" (файл "_s + QDir::toNativeSeparators(db) + u')'),
             qPrintable(message));
    VerifyUnlocked(w);
    QVERIFY(CheckDatabase(db).intact());
    const QStringList after = PageRows(db);
    int lost = 0;
    for (const QString &url : std::as_const(seen))
        lost += !after.contains(url);
    QCOMPARE(lost, 0);
    QVERIFY(after.size() < kPages);

    // Room again: the next crawl from the same window completes.
    QVERIFY(QFile::remove(filler));
    w.btnStartClick();
    QTRY_COMPARE_WITH_TIMEOUT(int(ended.size()), 2, 120000);
    QCOMPARE(dialogs.shown.last().text, u"Сканирование сайта завершенно!"_s);
    VerifyUnlocked(w);
    QCOMPARE(int(PageRows(db).size()), kPages);
    QCOMPARE(Ui(w).DBGrid4->model()->headerData(0, Qt::Horizontal).toString(), u" URL страницы сайта (всего: %1)"_s.arg(kPages));
    QVERIFY(CheckDatabase(db).intact());
    qInfo("window disk-full: ended with \"%s\", window unlocked, rows written before kept %d/%d (%d stored in all), next crawl %d/%d rows",
          qPrintable(message), int(seen.size()) - lost, int(seen.size()), int(after.size()), int(PageRows(db).size()), kPages);
}

QUORIN_APP_TEST_MAIN(WindowDiskFullTest)
#include "tst_windowdiskfull.moc"
