// A disk that stops answering while the window reads a grid: SQLite's step fails with
// an I/O error after some rows of the page grid's statement. The window says so, with
// the file, instead of showing part of the pages as if they were all of them.
//
// The program is linked so that its own sqlite3_step below stands in for SQLite's in
// the Qt driver; it passes every call on until a fault is set.
#include "../app/appfixture.h"
#include "support/testdatabase.h"

#include "store/database.h"
#include "store/store.h"
#include "stepfault.h"

#include <QSqlDatabase>
#include <QTableView>
#include <QTest>

#include <dlfcn.h>

using namespace quorin;
using namespace quorin::reliability;
using namespace Qt::StringLiterals;

namespace {

StepFault g_fault;

} // namespace

extern "C" int sqlite3_step(sqlite3_stmt *stmt)
{
    static auto real = reinterpret_cast<int (*)(sqlite3_stmt *)>(dlsym(RTLD_NEXT, "sqlite3_step"));
    return g_fault.step(stmt, real);
}

class WindowReadFaultTest : public QObject
{
    Q_OBJECT

private slots:
    void pageGridReadFails();
};

void WindowReadFaultTest::pageGridReadFails()
{
    constexpr int kRows = 600;
    const QString site = u"http://read-fault-site.ru/"_s;
    ResetTestHome();
    const QString db = DocumentsDatabase();
    QVERIFY(quorin::test::SeedDatabase(db, [&](const Store &s) {
        const qint64 web = s.addSite(site);
        s.transaction([&] {
            for (int i = 0; i < kRows; ++i)
                s.insertPage(web, site + u"page-%1.html"_s.arg(i), 1, 0);
        });
    }));

    // Sound first: every page is shown.
    {
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        QCOMPARE(Ui(w).DBGrid4->model()->rowCount(), kRows);
        QVERIFY(dialogs.shown.isEmpty());
    }

    g_fault = {"SELECT url, link0, link1 FROM pages", 300, 0};
    ScriptedDialogs dialogs;
    TForm1 w(&dialogs);
    g_fault.sql = nullptr;
    QVERIFY(g_fault.rows > 0); // the fault was reached
    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.shown[0].kind, u"error"_s);
    QVERIFY2(dialogs.shown[0].text.startsWith(u"Ошибка базы данных: "_s)
                 && dialogs.shown[0].text.endsWith(u" (файл "_s + QDir::toNativeSeparators(db) + u')'),
             qPrintable(dialogs.shown[0].text));
    // No grid shows part of the pages as the whole.
    QCOMPARE(Ui(w).DBGrid4->model()->rowCount(), 0);

    // Once the disk answers again, the next selection shows every page.
    w.ComboBox1Select();
    QCOMPARE(Ui(w).DBGrid4->model()->rowCount(), kRows);
    QCOMPARE(dialogs.shown.size(), 1);
}

QUORIN_APP_TEST_MAIN(WindowReadFaultTest)
#include "tst_windowreadfault.moc"
