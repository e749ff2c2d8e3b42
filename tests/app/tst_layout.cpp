// The window and its dialogs at the sizes a user meets them (the minimum 700 × 550, the
// default 740 × 550, 1024 × 768 and maximised on a 1920 × 1080 screen), with a working
// database of some weeks: no two controls overlap, nothing sticks out of its parent, no
// button, label, group or tab text is cut, grid columns fit beside the scroll bar and
// the chart's dates stand apart. The program's own font and Qt's Russian texts.
#include "appfixture.h"
#include "layoutcheck.h"
#include "sampledata.h"

#include "app/audittab.h"

#include "app/appsetup.h"
#include "app/comparedialog.h"
#include "app/databasedialog.h"
#include "app/dialogs.h"
#include "app/userdialogs.h"
#include "positions/ui/historychart.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

using namespace quorin;

#ifndef QUORIN_LAYOUT_SCALE
#define QUORIN_LAYOUT_SCALE 1
#endif

namespace {

// QT_SCALE_FACTOR of the run: 1, or 2 for the run of tst_layout_scale2 (a 1920 × 1080
// screen then has 960 × 540 for the window).
constexpr int kScale = QUORIN_LAYOUT_SCALE;

enum class View {
    Pages,
    Positions,
    ConsoleQueries,
    SearchLinks,
    Webmaster,
    Audit,
    AddSite,
    AddSiteHint,
    Settings,
    AddPhrase,
    Compare,
    Database
};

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
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(1920, 1080) / kScale);
    }

    void holdsAtEverySize_data()
    {
        QTest::addColumn<QSize>("size"); // empty: maximised
        QTest::addColumn<View>("view");
        const QList<std::pair<const char *, QSize>> sizes = {
            {"700x550", {700, 550}}, {"740x550", {740, 550}}, {"1024x768", {1024, 768}}, {"maximised", {}}};
        // Scaled, the screen holds the window maximised only.
        const qsizetype firstSize = kScale > 1 ? sizes.size() - 1 : 0;
        const QList<std::pair<const char *, View>> views = {{"pages", View::Pages},
                                                            {"positions", View::Positions},
                                                            {"console queries", View::ConsoleQueries},
                                                            {"search links", View::SearchLinks},
                                                            {"webmaster", View::Webmaster},
                                                            {"audit", View::Audit},
                                                            {"add site", View::AddSite},
                                                            {"add site hint", View::AddSiteHint},
                                                            {"settings", View::Settings},
                                                            {"add phrase", View::AddPhrase},
                                                            {"compare", View::Compare},
                                                            {"working database", View::Database}};
        for (qsizetype i = firstSize; i < sizes.size(); ++i)
            for (const auto &[viewName, view] : views)
                QTest::addRow("%s %s", sizes[i].first, viewName) << sizes[i].second << view;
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
        case View::ConsoleQueries:
            ui.PageControl1->setCurrentIndex(1);
            w.findChild<QTabWidget *>(u"PageControl3"_qs)->setCurrentIndex(1);
            QVERIFY(w.findChild<QTableView *>(u"ConsoleGrid"_qs)->model()->rowCount() > 0);
            break;
        case View::SearchLinks:
            ui.PageControl1->setCurrentIndex(2);
            ui.PageControl2->setCurrentIndex(0);
            break;
        case View::Webmaster:
            ui.PageControl1->setCurrentIndex(2);
            ui.PageControl2->setCurrentIndex(1);
            QVERIFY(w.findChild<QWidget *>(u"SqiPanel"_qs)->isVisible());
            break;
        case View::Audit: {
            ui.PageControl1->setCurrentIndex(3);
            auto *audit = w.findChild<AuditTab *>();
            QTRY_VERIFY(!audit->isLoading());
            QVERIFY(audit->kindsGrid()->model()->rowCount() > 0);
            break;
        }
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
        case View::Database: {
            // A server's fields filled, and what the dialog says while it connects.
            w.chooseDatabase();
            DatabaseDialog *dialog = w.FormDatabase();
            dialog->ServerChoice->setChecked(true);
            dialog->ServerHost->setText(u"db.example-agency.ru"_qs);
            dialog->ServerDatabase->setText(u"quorin"_qs);
            dialog->ServerUser->setText(u"analyst"_qs);
            dialog->ServerPassword->setText(u"secret"_qs);
            shown = dialog;
            break;
        }
        }
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        if (!size.isEmpty())
            QCOMPARE(w.size(), size);
        else
            QVERIFY(w.width() > 1800 / kScale);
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
            // (Maximised on the scaled screen the window is 960 wide: one above the other.)
            const bool wide = size.isEmpty() && kScale == 1;
            if (wide ? at.x() <= pages->width() : at.y() <= pages->height())
                faults << u"the answers are not beside the pages: %1,%2"_qs.arg(at.x()).arg(at.y());
        }
        if (view == View::Positions) {
            // The same with the phrase found far down, and its chart.
            phrase(2);
            faults += layoutcheck::SettledFaults(&w);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // Shown as stored (at first 740 × 550) the window and its dialogs are within the
    // screen, scaled too; their icons are drawn for the screen's pixel ratio.
    void fitsTheScreenSharply()
    {
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.showAsStored();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QRect screen = w.screen()->availableGeometry();
        QTRY_VERIFY2(screen.contains(w.frameGeometry()),
                     qPrintable(u"%1,%2 %3x%4"_qs.arg(w.x()).arg(w.y()).arg(w.width()).arg(w.height())));
        w.SpeedButton4Click();
        QVERIFY(QTest::qWaitForWindowExposed(w.Form3()));
        QVERIFY2(w.Form3()->height() <= screen.height(), qPrintable(QString::number(w.Form3()->height())));
        w.Form3()->reject();
        const qreal ratio = w.devicePixelRatio();
        QCOMPARE(ratio, qreal(kScale));
        {
            // Maximised straight away, as a window closed maximised comes back.
            ScriptedDialogs more;
            TForm1 maximised(&more);
            maximised.showMaximized();
            QVERIFY(QTest::qWaitForWindowExposed(&maximised));
            // (A window manager keeps a window at least its least size, beyond the screen.)
            QVERIFY2(maximised.height() <= screen.height() && maximised.minimumHeight() < screen.height(),
                     qPrintable(u"%1, at least %2"_qs.arg(maximised.height()).arg(maximised.minimumHeight())));
        }
        for (const QToolButton *button : {Ui(w).btnStart, Ui(w).SpeedButton3, Ui(w).Button13, Ui(w).Image1}) {
            const QPixmap drawn = button->icon().pixmap(button->iconSize(), ratio);
            QCOMPARE(drawn.deviceIndependentSize().toSize(), button->iconSize());
            QCOMPARE(drawn.size(), button->iconSize() * kScale);
        }
    }

    // A message box's icon and its buttons' icons are drawn for the screen's pixel
    // ratio (the style's bitmaps are blurred on a scaled screen).
    void messageBoxesAreSharp()
    {
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        SystemDialogs system;
        bool answered = false;
        system.question(&w, u"Quorin WEB"_qs, u"?"_qs, [&](bool) { answered = true; });
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())));
        const QPixmap icon = box->iconPixmap();
        QCOMPARE(icon.deviceIndependentSize().toSize(), QSize(32, 32));
        QCOMPARE(icon.devicePixelRatio(), qreal(kScale));
        QCOMPARE(icon.size(), QSize(32, 32) * kScale);
        for (const auto which : {QMessageBox::Yes, QMessageBox::No}) {
            const QAbstractButton *button = box->button(which);
            QVERIFY(button);
            QVERIFY(button->icon().availableSizes().contains(button->iconSize() * kScale));
        }
        box->button(QMessageBox::No)->click();
        QTRY_VERIFY(answered);
    }

    // The answers grid's columns take its whole width, maximised as at the other sizes.
    void answerColumnsTakeTheWidth_data()
    {
        QTest::addColumn<QSize>("size"); // empty: maximised
        QTest::newRow("740x550") << QSize(740, 550);
        QTest::newRow("1024x768") << QSize(1024, 768);
        QTest::newRow("maximised") << QSize();
    }
    void answerColumnsTakeTheWidth()
    {
        QFETCH(QSize, size);
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        layoutcheck::ShowAt(w, size);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        layoutcheck::SettledFaults(&w);
        const QTableView *answers = Ui(w).DBGrid5;
        const auto columns = [&] {
            int sum = 0;
            for (int c = 0; c < answers->model()->columnCount(); ++c)
                sum += answers->columnWidth(c);
            return sum;
        };
        QTRY_VERIFY2(qAbs(answers->viewport()->width() - columns()) <= 2,
                     qPrintable(u"%1 of %2 px"_qs.arg(columns()).arg(answers->viewport()->width())));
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
    if (kScale > 1)
        qputenv("QT_SCALE_FACTOR", QByteArray::number(kScale));
    QApplication app(argc, argv);
    SetUpApplication(app);
    TestLayout test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_layout.moc"
