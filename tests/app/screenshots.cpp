// Writes a picture of every tab and dialog of the desktop program, with a working
// database of some weeks, at 700 × 550, 740 × 550 and maximised, into the folder given
// on its command line. Runs on a real display (scripts/screenshots starts one); the
// pictures include the window manager's frame. Prints what the layout check finds.
//
//   quorin_screenshots OUTPUT-FOLDER
#include "appfixture.h"
#include "layoutcheck.h"
#include "sampledata.h"

#include "app/audittab.h"

#include "app/appsetup.h"
#include "app/comparedialog.h"
#include "app/databasedialog.h"
#include "app/dialogs.h"
#include "app/workspace.h"

#include <QApplication>
#include <QListWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QDir>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include <cstdio>

using namespace quorin;

namespace {

bool save(QWidget *window, const QString &path)
{
    QTest::qWait(1200); // the window manager's frame and the chart's animation
    const QRect frame = window->frameGeometry();
    const QPixmap shot = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    const QStringList faults = layoutcheck::Faults(window);
    for (const QString &fault : faults)
        std::fprintf(stderr, "%s: %s\n", qPrintable(QFileInfo(path).fileName()), qPrintable(fault));
    if (!shot.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return faults.isEmpty();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    PrepareTestHome();
    QApplication app(argc, argv);
    SetUpApplication(app);
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 2;
    }
    ResetTestHome();
    if (!WriteSampleDatabase(DocumentsDatabase()))
        return 1;

    bool clean = true;
    const QList<std::pair<QString, QSize>> sizes = {
        {u"700x550"_qs, {700, 550}}, {u"740x550"_qs, {740, 550}}, {u"maximised"_qs, {}}};
    for (const auto &[sizeName, size] : sizes) {
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        layoutcheck::ShowAt(w, size);
        if (!QTest::qWaitForWindowExposed(&w))
            return 1;
        const WindowControls ui = Ui(w);
        const QString prefix = out + u'/' + sizeName + u'-';
        clean &= save(&w, prefix + u"1-pages.png"_qs);
        if (sizeName == u"740x550"_qs) {
            // The earlier crawl, which kept no record of answers.
            ui.ComboBox2->setCurrentIndex(1);
            w.DateSelect();
            clean &= save(&w, prefix + u"1-pages-earlier.png"_qs);
            ui.ComboBox2->setCurrentIndex(0);
            w.DateSelect();
        }
        ui.PageControl1->setCurrentIndex(1);
        ui.ListView1->setCurrentItem(ui.ListView1->topLevelItem(1));
        w.ListView1Click();
        clean &= save(&w, prefix + u"2-positions.png"_qs);
        ui.ListView1->setCurrentItem(ui.ListView1->topLevelItem(2));
        w.ListView1Click();
        clean &= save(&w, prefix + u"3-positions-far-down.png"_qs);
        // The console's queries, the phrase above showing the console's line beside its own.
        auto *phraseTabs = w.findChild<QTabWidget *>(u"PageControl3"_qs);
        phraseTabs->setCurrentIndex(1);
        clean &= save(&w, prefix + u"3-console-queries.png"_qs);
        phraseTabs->setCurrentIndex(0);
        ui.PageControl1->setCurrentIndex(2);
        ui.PageControl2->setCurrentIndex(0);
        clean &= save(&w, prefix + u"4-search-links.png"_qs);
        ui.PageControl2->setCurrentIndex(1);
        clean &= save(&w, prefix + u"5-webmaster.png"_qs);
        ui.PageControl1->setCurrentIndex(3);
        auto *audit = w.findChild<AuditTab *>();
        if (!QTest::qWaitFor([audit] { return !audit->isLoading(); }, 10000))
            return 1;
        clean &= save(&w, prefix + u"6-audit.png"_qs);
        if (sizeName == u"740x550"_qs) {
            w.SpeedButton3Click();
            clean &= save(w.Form2(), out + u"/dialog-add-site.png"_qs);
            w.Form2()->Edit1->setText(u"www.example"_qs);
            clean &= save(w.Form2(), out + u"/dialog-add-site-hint.png"_qs);
            w.Form2()->Edit1->setText(u"https://www.example-site.ru/"_qs);
            clean &= save(w.Form2(), out + u"/dialog-add-site-ok.png"_qs);
            w.Form2()->reject();
            w.SpeedButton4Click();
            clean &= save(w.Form3(), out + u"/dialog-settings.png"_qs);
            w.Form3()->reject();
            w.Button5Click();
            clean &= save(w.Form4(), out + u"/dialog-add-phrase.png"_qs);
            w.Form4()->reject();
            ui.PageControl1->setCurrentIndex(0);
            w.findChild<QPushButton *>(u"CompareButton"_qs)->click();
            if (auto *compare = w.findChild<CompareDialog *>()) {
                clean &= QTest::qWaitFor([compare] { return !compare->isBusy(); }, 10000);
                compare->CompareKinds->setCurrentRow(0);
                clean &= save(compare, out + u"/dialog-compare.png"_qs);
                compare->close();
            }
            w.chooseDatabase();
            if (DatabaseDialog *database = w.FormDatabase()) {
                clean &= save(database, out + u"/dialog-database.png"_qs);
                database->ServerChoice->setChecked(true);
                database->ServerHost->setText(u"db.example-agency.ru"_qs);
                database->ServerDatabase->setText(u"quorin"_qs);
                database->ServerUser->setText(u"analyst"_qs);
                database->ServerPassword->setText(u"secret"_qs);
                clean &= save(database, out + u"/dialog-database-server.png"_qs);
                database->reject();
            }
            SystemDialogs system;
            system.question(&w, Workspace::kCaption, u"Удалить информацию и статистику сайта http://www.example-site.ru/ ?"_qs, {});
            QTest::qWait(200);
            if (QWidget *box = QApplication::activeModalWidget()) {
                clean &= save(box, out + u"/message-question.png"_qs);
                box->close();
            }
        }
    }
    return clean ? 0 : 1;
}
