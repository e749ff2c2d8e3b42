// The "Сравнение обходов" dialog: two crawls of a Site compared, the kinds of change with
// their counts, the grid filtered by kind, the export of what is shown; and the
// page-analysis tab's button that opens it.

#include "appfixture.h"

#include "app/comparedialog.h"
#include "app/dialogs.h"
#include "app/workspace.h"
#include "store/store.h"
#include "support/testdatabase.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace quorin;
using namespace quorin::test;
using namespace Qt::StringLiterals;

namespace {

const QString kSite = u"http://www.example-site.ru/"_s;

// Two crawls: one page gone, one new, one whose link counts changed.
bool WriteTwoCrawls(const QString &path)
{
    return SeedDatabase(path, [](const Store &s) {
        const qint64 site = s.addSite(kSite);
        const auto page = [&](const QString &date, const QString &url, int internal, int external) {
            s.exec(u"INSERT INTO pages (web, url, link0, link1, dates) VALUES (?, ?, ?, ?, ?)"_s,
                   {site, QString(kSite + url), internal, external, date});
        };
        page(u"2026-11-02"_s, QString(), 3, 1);
        page(u"2026-11-02"_s, u"old.html"_s, 1, 1);
        page(u"2026-11-02"_s, u"same.html"_s, 2, 1);
        page(u"2026-11-16"_s, QString(), 4, 1);
        page(u"2026-11-16"_s, u"new.html"_s, 0, 1);
        page(u"2026-11-16"_s, u"same.html"_s, 2, 1);
    });
}

QStringList Rows(const QTableView *grid)
{
    QStringList rows;
    for (int r = 0; r < grid->model()->rowCount(); ++r) {
        QStringList fields;
        for (int c = 0; c < 4; ++c)
            fields << grid->model()->index(r, c).data().toString();
        rows << fields.join(u'|');
    }
    return rows;
}

} // namespace

class TestCompareDialog : public QObject
{
    Q_OBJECT

private slots:
    void init() { ResetTestHome(); }

    void kindsCountsFilterAndExport()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"work.web"_s);
        QVERIFY(WriteTwoCrawls(path));
        ScriptedDialogs dialogs;
        Workspace workspace(&dialogs, path);
        workspace.setSiteSource([] { return kSite; });
        CompareDialog d(&workspace, QString());
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.windowTitle(), u"Сравнение обходов"_s);
        // The newest crawl against the one before it.
        QCOMPARE(d.CompareNewer->currentText(), u"16.11.2026"_s);
        QCOMPARE(d.CompareOlder->currentText(), u"02.11.2026"_s);
        QTRY_COMPARE(d.CompareKinds->count(), 17);
        QCOMPARE(d.CompareKinds->item(0)->text(), u"Все изменения: 3"_s);
        QCOMPARE(d.CompareKinds->item(1)->text(), u"Новый адрес: 1"_s);
        QCOMPARE(d.CompareKinds->item(2)->text(), u"Адрес пропал: 1"_s);
        QCOMPARE(d.CompareKinds->item(14)->text(), u"Изменилось число ссылок: 1"_s);
        QCOMPARE(d.CompareSummary->text(), u"Обход от 16.11.2026 в сравнении с обходом от 02.11.2026: изменений 3."_s);
        QCOMPARE(Rows(d.CompareGrid),
                 QStringList({u"%1new.html|added||0 / 1"_s.arg(kSite), u"%1old.html|removed|1 / 1|"_s.arg(kSite),
                              u"%1|links|3 / 1|4 / 1"_s.arg(kSite)}));

        // One kind only, and its export.
        d.CompareKinds->setCurrentRow(2);
        QCOMPARE(Rows(d.CompareGrid), QStringList({u"%1old.html|removed|1 / 1|"_s.arg(kSite)}));
        const QString csv = dir.filePath(u"changes.csv"_s);
        dialogs.files << csv;
        d.CompareCsv->click();
        QTRY_VERIFY(!dialogs.shown.isEmpty());
        QCOMPARE(dialogs.shown.last().text, u"Сравнение обходов сайта, для: "_s + kSite + u", успешно сохранено!"_s);
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(),
                 QByteArray("change,url,before,after\r\nremoved,") + kSite.toUtf8() + "old.html,1 / 1,\r\n");

        // A date with itself: nothing changed.
        d.CompareOlder->setCurrentIndex(0);
        QTRY_VERIFY(d.CompareRun->isEnabled());
        d.CompareRun->click();
        QTRY_COMPARE(d.CompareKinds->item(0)->text(), u"Все изменения: 0"_s);
        QCOMPARE(d.CompareGrid->model()->rowCount(), 0);
    }

    // The comparison runs on the dialog's thread and connection: the dialog is busy at
    // once, its buttons held, and the changes show when it ends; the window's own
    // connection holds none of them.
    void comparesOffTheWindowsThread()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"work.web"_s);
        QVERIFY(WriteTwoCrawls(path));
        ScriptedDialogs dialogs;
        Workspace workspace(&dialogs, path);
        workspace.setSiteSource([] { return kSite; });
        CompareDialog d(&workspace, QString());
        QVERIFY(d.isBusy());
        QCOMPARE(d.CompareSummary->text(), u"Сравнение обходов от 16.11.2026 и от 02.11.2026…"_s);
        QCOMPARE(d.CompareKinds->count(), 0);
        for (const QPushButton *button : {d.CompareRun, d.CompareCsv, d.CompareHtml})
            QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
        QTRY_VERIFY(!d.isBusy());
        QCOMPARE(d.CompareKinds->item(0)->text(), u"Все изменения: 3"_s);
        QCOMPARE(d.CompareGrid->model()->rowCount(), 3);
        for (const QPushButton *button : {d.CompareRun, d.CompareCsv, d.CompareHtml})
            QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
        const auto store = workspace.store();
        QVERIFY(store);
        QVERIFY_THROWS_EXCEPTION(StoreError, ForEachChange(*store, {}, [](const SiteChange &) {}));
    }

    // The page-analysis tab's button opens the dialog for the Site and date shown.
    void openedFromThePagesTab()
    {
        QVERIFY(WriteTwoCrawls(DocumentsDatabase()));
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *button = w.findChild<QPushButton *>(u"CompareButton"_s);
        QVERIFY(button);
        QCOMPARE(button->text(), u"Сравнить с датой…"_s);
        auto *dates = w.findChild<QComboBox *>(u"ComboBox2"_s);
        QVERIFY(dates);
        dates->setCurrentIndex(1);
        button->click();
        CompareDialog *d = nullptr;
        QTRY_VERIFY((d = w.findChild<CompareDialog *>()) && d->isVisible());
        // The tab's date, the oldest, with the crawl after it: the later against the earlier.
        QCOMPARE(d->CompareNewer->currentText(), u"02.11.2026"_s);
        QCOMPARE(d->CompareOlder->currentText(), u"16.11.2026"_s);
        QTRY_COMPARE(d->CompareKinds->count(), 17);
        QCOMPARE(d->CompareKinds->item(1)->text(), u"Новый адрес: 1"_s);
        QCOMPARE(d->CompareSummary->text(), u"Обход от 16.11.2026 в сравнении с обходом от 02.11.2026: изменений 3."_s);
        d->close();

        // The same from the menu bar, for the tab's date.
        QTRY_VERIFY(!w.findChild<CompareDialog *>());
        auto *entry = w.findChild<QAction *>(u"CompareDates"_s);
        QVERIFY(entry);
        QCOMPARE(entry->text(), u"Сравнить с датой…"_s);
        QVERIFY(w.menuBar()->findChildren<QMenu *>().contains(entry->associatedObjects().value(0)));
        entry->trigger();
        QTRY_VERIFY((d = w.findChild<CompareDialog *>()) && d->isVisible());
        QCOMPARE(d->CompareNewer->currentText(), u"02.11.2026"_s);
        QTRY_VERIFY(!d->isBusy());
        d->close();
    }
};

QUORIN_APP_TEST_MAIN(TestCompareDialog)
#include "tst_comparedialog.moc"
