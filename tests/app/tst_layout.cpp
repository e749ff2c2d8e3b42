// The window and its dialogs at the sizes a user meets them (the minimum 700 × 550, the
// default 740 × 550, 1024 × 768 and maximised on a 1920 × 1080 screen), with a working
// database of some weeks: no two controls overlap, nothing sticks out of its parent, no
// button, label, group or tab text is cut, grid columns fit beside the scroll bar and
// the chart's dates stand apart. The program's own font and Qt's Russian texts.
#include "appfixture.h"
#include "layoutcheck.h"
#include "sampledata.h"

#include "app/appsetup.h"
#include "app/comparedialog.h"
#include "app/dialogs.h"
#include "positions/ui/historychart.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace quorin;

namespace {

enum class View { Pages, Positions, SearchLinks, Webmaster, AddSite, AddSiteHint, Settings, AddPhrase, Compare };

} // namespace

Q_DECLARE_METATYPE(View)

class TestLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ResetTestHome();
        QVERIFY(WriteSampleDatabase(DocumentsDatabase()));
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(1920, 1080));
    }

    void holdsAtEverySize_data()
    {
        QTest::addColumn<QSize>("size"); // empty: maximised
        QTest::addColumn<View>("view");
        const QList<std::pair<const char *, QSize>> sizes = {
            {"700x550", {700, 550}}, {"740x550", {740, 550}}, {"1024x768", {1024, 768}}, {"maximised", {}}};
        const QList<std::pair<const char *, View>> views = {
            {"pages", View::Pages}, {"positions", View::Positions}, {"search links", View::SearchLinks},
            {"webmaster", View::Webmaster}, {"add site", View::AddSite}, {"add site hint", View::AddSiteHint},
            {"settings", View::Settings},
            {"add phrase", View::AddPhrase}, {"compare", View::Compare}};
        for (const auto &[sizeName, size] : sizes)
            for (const auto &[viewName, view] : views)
                QTest::addRow("%s %s", sizeName, viewName) << size << view;
    }

    void holdsAtEverySize()
    {
        QFETCH(QSize, size);
        QFETCH(View, view);
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        layoutcheck::ShowAt(w, size);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const WindowControls ui = Ui(w);
        // The phrase with the long text, and the one with a month of checks far down.
        const auto phrase = [&](int row) {
            ui.ListView1->setCurrentItem(ui.ListView1->topLevelItem(row));
            w.ListView1Click();
        };
        QWidget *shown = &w;
        switch (view) {
        case View::Pages:
            break;
        case View::Positions:
            ui.PageControl1->setCurrentIndex(1);
            phrase(1);
            break;
        case View::SearchLinks:
            ui.PageControl1->setCurrentIndex(2);
            ui.PageControl2->setCurrentIndex(0);
            break;
        case View::Webmaster:
            ui.PageControl1->setCurrentIndex(2);
            ui.PageControl2->setCurrentIndex(1);
            break;
        case View::AddSite:
            w.SpeedButton3Click();
            shown = w.Form2();
            break;
        case View::AddSiteHint:
            // Both rules unmet: the hint's two lines.
            w.SpeedButton3Click();
            w.Form2()->Edit1->setText(u"www.ru"_qs);
            QVERIFY(w.Form2()->Label1->text().contains(u'\n'));
            shown = w.Form2();
            break;
        case View::Settings:
            w.SpeedButton4Click();
            shown = w.Form3();
            break;
        case View::AddPhrase:
            w.Button5Click();
            shown = w.Form4();
            break;
        case View::Compare:
            w.findChild<QPushButton *>(u"CompareButton"_qs)->click();
            shown = w.findChild<CompareDialog *>();
            QVERIFY(shown);
            break;
        }
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        if (!size.isEmpty())
            QCOMPARE(w.size(), size);
        else
            QVERIFY(w.width() > 1800);
        // Resizes and the chart's redraw settle.
        QStringList faults = layoutcheck::SettledFaults(shown);
        if (qEnvironmentVariableIsSet("QUORIN_LAYOUT_DUMP"))
            for (const QWidget *c : shown->findChildren<QWidget *>())
                if (c->isVisible())
                    qInfo("%s %s %d,%d %dx%d", c->metaObject()->className(), qPrintable(c->objectName()), c->x(), c->y(), c->width(), c->height());
        if (view == View::Pages) {
            // The page grid and the answers beside it each show their titles and some
            // rows; side by side on the wide window, one above the other otherwise.
            const QTableView *pages = ui.DBGrid4;
            const QTableView *answers = ui.DBGrid5;
            QCOMPARE(answers->model()->rowCount(), 5);
            for (const QTableView *grid : {pages, answers})
                if (!grid->isVisible() || grid->viewport()->height() < 3 * grid->verticalHeader()->defaultSectionSize())
                    faults << u"%1: %2 px high"_qs.arg(grid->objectName()).arg(grid->viewport()->height());
            const QPoint at = answers->mapTo(&w, QPoint(0, 0)) - pages->mapTo(&w, QPoint(0, 0));
            if (size.isEmpty() ? at.x() <= pages->width() : at.y() <= pages->height())
                faults << u"the answers are not beside the pages: %1,%2"_qs.arg(at.x()).arg(at.y());
        }
        if (view == View::Positions) {
            // The same with the phrase found far down, and its chart.
            phrase(2);
            faults += layoutcheck::SettledFaults(&w);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // Qt's own buttons and file dialogs speak Russian; captions are the program's own.
    void russianTexts()
    {
        QMessageBox box(QMessageBox::Question, u"Quorin WEB"_qs, u"?"_qs, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(layoutcheck::plain(box.button(QMessageBox::Yes)->text()), u"Да"_qs);
        QCOMPARE(layoutcheck::plain(box.button(QMessageBox::No)->text()), u"Нет"_qs);
        QFileDialog files(nullptr);
        files.setOption(QFileDialog::DontUseNativeDialog);
        files.setAcceptMode(QFileDialog::AcceptSave);
        auto *buttons = files.findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        QCOMPARE(layoutcheck::plain(buttons->button(QDialogButtonBox::Cancel)->text()), u"Отмена"_qs);
        // No display name, which Qt would append to every caption.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
        QVERIFY(QFile::exists(u":/icons/quorin-web.svg"_qs));
        QVERIFY(!QApplication::windowIcon().pixmap(32).isNull());
    }

    // The history chart's position axis follows the positions shown.
    void positionAxis_data()
    {
        QTest::addColumn<int>("best");
        QTest::addColumn<int>("worst");
        QTest::newRow("far down") << 82 << 95;
        QTest::newRow("top ten") << 1 << 10;
        QTest::newRow("one position") << 40 << 40;
        QTest::newRow("first and last") << 1 << 1000;
    }
    void positionAxis()
    {
        QFETCH(int, best);
        QFETCH(int, worst);
        const PositionAxis axis = HistoryPositionAxis(best, worst);
        QVERIFY(axis.low <= best);
        QVERIFY(axis.high > worst);
        // The positions take most of the axis, with a little room below the worst.
        if (worst > best)
            QVERIFY2((worst - best) / (axis.high - axis.low) > 0.9, qPrintable(QString::number(axis.high - axis.low)));
        QVERIFY(axis.high - worst <= qMax(1.0, 0.1 * (worst - best)));
        QVERIFY(axis.anchor >= axis.low && axis.anchor - axis.low < axis.step);
        QVERIFY((worst - best) / axis.step <= 6);
    }
};

int main(int argc, char **argv)
{
    PrepareTestHome();
    // A 1920 × 1080 screen for the maximised window.
    QTemporaryDir config;
    const QString screens = config.filePath(u"screens.json"_qs);
    {
        QFile f(screens);
        if (!f.open(QIODevice::WriteOnly))
            return 2;
        f.write(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1920, "height": 1080,
                    "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.toLocal8Bit());
    QApplication app(argc, argv);
    SetUpApplication(app);
    TestLayout test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_layout.moc"
