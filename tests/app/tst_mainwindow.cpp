// Start-up, geometry, Sites and dates, as a user meets them.
#include "appfixture.h"
#include "support/testdatabase.h"

#include "app/databasedialog.h"
#include "app/dialogs.h"
#include "common/settings.h"
#include "store/database.h"
#include "store/store.h"
#include "support/waits.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QSplitter>
#include <QCryptographicHash>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QToolButton>
#include <QSqlQuery>
#include <QTest>

using namespace quorin;

namespace {

// Adds rows straight into the working database before a window opens it.
void seed(const std::function<void(const Store &)> &fill)
{
    QVERIFY(quorin::test::SeedDatabase(DocumentsDatabase(), fill));
}

// A count read through a connection of its own, as another program would see it.
int rows(TForm1 &, const QString &sql)
{
    const QString conn = QStringLiteral("check");
    int n = -1;
    if (!OpenDatabase(DocumentsDatabase(), conn).ok)
        return -2;
    {
        QSqlQuery c(QSqlDatabase::database(conn));
        if (c.exec(sql) && c.next())
            n = c.value(0).toInt();
    }
    CloseDatabase(conn);
    return n;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init() { ResetTestHome(); }

    void firstStart()
    {
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.showAsStored();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.size(), QSize(740, 550));
        QCOMPARE(w.windowTitle(), u"Quorin WEB"_qs);
        QVERIFY(QFile::exists(DocumentsDatabase()));
        QTRY_VERIFY(w.Form2()->isVisible());
        QCOMPARE(w.Form2()->Edit1->text(), u"http://"_qs);
        QVERIFY(!w.Form2()->Button1->isEnabled());
        QVERIFY(dialogs.shown.isEmpty());
        // Every named control can be found by its name.
        for (const char *name : {"Image1", "ComboBox1", "btnStart", "btnPause", "SpeedButton1", "SpeedButton2", "SpeedButton3",
                                 "SpeedButton4", "SpeedButton5", "SpeedButton6", "Button13", "ProgressBar1", "PageControl1",
                                 "PageControl2", "DBGrid1", "DBGrid2", "DBGrid3", "DBGrid4", "ListView1", "DBChart1",
                                 "ComboBox2", "ComboBox3", "ComboBox4", "StatusBar1", "label3", "label4", "Edit1"})
            QVERIFY2(w.findChild<QWidget *>(QLatin1String(name)), name);
        QCOMPARE(Ui(w).btnStart->toolTip(), u"Получить данные"_qs);
        QCOMPARE(Ui(w).btnStart->statusTip(), u"Выполнить сбор данных"_qs);
    }

    // Tab and Shift+Tab leave every control that takes the keyboard: the site selector
    // (which refuses typing), the grids and the phrase list (which have cells), and
    // the settings dialog's exclusions (one fragment a line).
    void tabLeavesEveryControl_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("backwards");
        for (const bool backwards : {false, true})
            for (const char *control : {"ComboBox1", "DBGrid4", "ListView1", "FiltrUrl"})
                QTest::addRow("%s, %s", control, backwards ? "Shift+Tab" : "Tab") << QString::fromLatin1(control) << backwards;
    }

    void tabLeavesEveryControl()
    {
        QFETCH(QString, control);
        QFETCH(bool, backwards);
        seed([](const Store &s) {
            const qint64 site = s.addSite(u"http://a.example/"_qs);
            s.insertPage(site, u"http://a.example/"_qs, 2, 1);
            s.insertPage(site, u"http://a.example/b.html"_qs, 1, 0);
            s.addPhrase(site, u"first"_qs);
            s.addPhrase(site, u"second"_qs);
        });
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.showAsStored();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QWidget *window = &w;
        if (control == u"ListView1"_qs)
            Ui(w).PageControl1->setCurrentIndex(1);
        if (control == u"FiltrUrl"_qs) {
            w.SpeedButton4Click();
            window = w.Form3();
            QVERIFY(QTest::qWaitForWindowExposed(window));
        }
        QWidget *start = window->findChild<QWidget *>(control);
        QVERIFY(start);
        QCOMPARE(Ui(w).DBGrid4->model()->rowCount(), 2);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        start->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), start);
        if (auto *view = qobject_cast<QAbstractItemView *>(start))
            view->setCurrentIndex(view->model()->index(0, 0));
        const QString before = control == u"FiltrUrl"_qs ? w.Form3()->FiltrUrl->toPlainText() : QString();
        QTest::keyClick(start, backwards ? Qt::Key_Backtab : Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        QVERIFY2(QApplication::focusWidget() != start,
                 qPrintable(u"focus stayed on "_qs + control));
        if (control == u"FiltrUrl"_qs)
            QCOMPARE(w.Form3()->FiltrUrl->toPlainText(), before);
    }

    // Tab and Shift+Tab walk every control of every view, each tab of the window and
    // the dialogs: no control holds the focus, and every control that takes it from
    // the keyboard is reached.
    void focusChainWalksEveryControl_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<bool>("backwards");
        for (const bool backwards : {false, true})
            for (const char *view : {"pages", "positions", "console queries", "search links", "webmaster", "audit",
                                     "settings", "settings, more", "add site", "working database"})
                QTest::addRow("%s, %s", view, backwards ? "Shift+Tab" : "Tab") << QString::fromLatin1(view) << backwards;
    }
    void focusChainWalksEveryControl()
    {
        QFETCH(QString, view);
        QFETCH(bool, backwards);
        seed([](const Store &s) {
            const qint64 site = s.addSite(u"http://a.example/"_qs);
            s.insertPage(site, u"http://a.example/"_qs, 2, 1);
            s.addPhrase(site, u"first"_qs);
        });
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.showAsStored();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QWidget *window = &w;
        if (view == u"positions"_qs)
            Ui(w).PageControl1->setCurrentIndex(1);
        if (view == u"console queries"_qs) {
            Ui(w).PageControl1->setCurrentIndex(1);
            w.findChild<QTabWidget *>(u"PageControl3"_qs)->setCurrentIndex(1);
        }
        if (view == u"search links"_qs || view == u"webmaster"_qs) {
            Ui(w).PageControl1->setCurrentIndex(2);
            Ui(w).PageControl2->setCurrentIndex(view == u"webmaster"_qs ? 1 : 0);
        }
        if (view == u"audit"_qs)
            Ui(w).PageControl1->setCurrentIndex(3);
        if (view.startsWith(u"settings"_qs)) {
            w.SpeedButton4Click();
            window = w.Form3();
            if (view.endsWith(u"more"_qs))
                w.Form3()->Advanced->setChecked(true);
        }
        if (view == u"add site"_qs) {
            w.SpeedButton3Click();
            window = w.Form2();
        }
        if (view == u"working database"_qs) {
            w.chooseDatabase();
            w.FormDatabase()->ServerChoice->setChecked(true);
            window = w.FormDatabase();
        }
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));

        // What the keyboard must reach: every shown, enabled control of the view that
        // takes the focus by Tab.
        QList<QWidget *> expected;
        for (QWidget *c : window->findChildren<QWidget *>())
            if (c->window() == window && c->isVisibleTo(window) && c->isEnabled() && (c->focusPolicy() & Qt::TabFocus)
                && !c->focusProxy())
                expected << c;
        QVERIFY(expected.size() > 2);
        const auto name = [](const QWidget *c) -> QString {
            return c->objectName().isEmpty() ? QString::fromLatin1(c->metaObject()->className()) : c->objectName();
        };
        expected.first()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(QApplication::focusWidget() == expected.first());
        QList<QWidget *> reached{QApplication::focusWidget()};
        QStringList walk{name(QApplication::focusWidget())};
        for (qsizetype i = 0; i < 2 * expected.size(); ++i) {
            QWidget *before = QApplication::focusWidget();
            QTest::keyClick(before, backwards ? Qt::Key_Backtab : Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
            QWidget *now = QApplication::focusWidget();
            QVERIFY2(now && now != before, qPrintable(u"the focus stays on "_qs + name(before) + u" after "_qs + walk.join(u", "_qs)));
            QVERIFY2(now->window() == window, qPrintable(u"the focus left the view for "_qs + name(now)));
            reached << now;
            walk << name(now);
        }
        QStringList missed;
        for (QWidget *c : expected)
            if (!reached.contains(c))
                missed << name(c);
        QVERIFY2(missed.isEmpty(), qPrintable(u"never reached: "_qs + missed.join(u", "_qs) + u"; walked "_qs + walk.join(u", "_qs)));
    }

    // On the page-analysis tab the keyboard goes as one reads: the pages, the answers,
    // the export buttons in their rows, then the date selector and its delete button;
    // Shift+Tab goes back the same way.
    void tabFollowsReadingOrder()
    {
        seed([](const Store &s) {
            const qint64 site = s.addSite(u"http://a.example/"_qs);
            s.insertPage(site, u"http://a.example/"_qs, 2, 1);
        });
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.showAsStored();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        const QStringList order{u"DBGrid4"_qs, u"DBGrid5"_qs, u"Button7"_qs, u"Button8"_qs, u"Button9"_qs,
                                u"Button11"_qs, u"Button12"_qs, u"ComboBox2"_qs, u"SpeedButton1"_qs};
        Ui(w).DBGrid4->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(Ui(w).DBGrid4));
        QStringList walked{QApplication::focusWidget()->objectName()};
        for (qsizetype i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(walked, order);
        QStringList back{QApplication::focusWidget()->objectName()};
        for (qsizetype i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            back.prepend(QApplication::focusWidget()->objectName());
        }
        QCOMPARE(back, order);
    }

    // At the first start the add-site dialog says what comes first and stays centred
    // on the window, also when the window manager places the window after it opened.
    void firstStartDialogIsCentredOnTheWindow()
    {
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.showAsStored();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TForm2 *dialog = w.Form2();
        QTRY_VERIFY(dialog->isVisible());
        QVERIFY(dialog->Label2->isVisible());
        QCOMPARE(dialog->Label2->text(), u"Для начала работы добавьте сайт для анализа."_qs);
        const auto centred = [&] {
            return (dialog->frameGeometry().center() - w.frameGeometry().center()).manhattanLength() <= 2;
        };
        QVERIFY(centred());
        w.move(w.pos() + QPoint(37, 23));
        QTRY_VERIFY(centred());
        dialog->reject();

        // Asked for later, it says nothing of a first start.
        w.SpeedButton3Click();
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->Label2->isVisible());
        QVERIFY(centred());
        dialog->reject();
    }

    // The add-site dialog offers the Site's link rules; the choice is kept with the Site
    // (in the settings, under its address) and goes with it. An https Site has no choice.
    void addSiteChoosesLinkRules_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("kept");
        QTest::newRow("as the settings say") << "http://a.example/" << 0 << "";
        QTest::newRow("classic") << "http://a.example/" << 1 << "classic";
        QTest::newRow("standard") << "http://a.example/" << 2 << "standard";
        QTest::newRow("https: always standard") << "https://a.example/" << -1 << "";
    }
    void addSiteChoosesLinkRules()
    {
        QFETCH(QString, site);
        QFETCH(int, choice);
        QFETCH(QString, kept);
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.show();
        QTRY_VERIFY(w.Form2()->isVisible());
        w.Form2()->Edit1->setText(site);
        QCOMPARE(w.Form2()->LinkRules->isEnabled(), choice >= 0);
        if (choice >= 0)
            w.Form2()->LinkRules->setCurrentIndex(choice);
        QTest::mouseClick(w.Form2()->Button1, Qt::LeftButton);
        QCOMPARE(Ui(w).ComboBox1->currentText(), site);
        const QString key = SiteLinkRulesKey(site);
        QCOMPARE(QSettings(u"Veltrun"_qs, u"QuorinWEB"_qs).value(key).toString(), kept);
        dialogs.answers = {true};
        w.SpeedButton2Click();
        QCOMPARE(Ui(w).ComboBox1->count(), 0);
        QVERIFY(!QSettings(u"Veltrun"_qs, u"QuorinWEB"_qs).contains(key));
    }

    void noAddSiteDialogWithSites()
    {
        seed([](const Store &s) { s.addSite(u"http://b.example/"_qs); s.addSite(u"http://a.example/"_qs); });
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.showAsStored();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(quorin::test::StaysTrueFor(50, [&] { return !w.Form2()->isVisible(); }));
        QCOMPARE(items(Ui(w).ComboBox1), (QStringList{u"http://a.example/"_qs, u"http://b.example/"_qs}));
        QCOMPARE(Ui(w).ComboBox1->currentText(), u"http://a.example/"_qs);
    }

    void geometry_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<QSize>("expected");
        QTest::addColumn<bool>("maximised");
        // (Within the test screen of 800 × 800 with the window's frame.)
        QTest::newRow("stored size") << "0" << "780" << "600" << QSize(780, 600) << false;
        QTest::newRow("below the minimum") << "0" << "500" << "300" << QSize(700, 550) << false;
        QTest::newRow("not numbers") << "x" << "wide" << "" << QSize(740, 550) << false;
        QTest::newRow("maximised") << "1" << "800" << "600" << QSize() << true;
        // Fitted to the screen (an empty expected size), and stored so at the close.
        QTest::newRow("larger than the screen") << "0" << "99999" << "99999" << QSize() << false;
        QTest::newRow("largest whole number") << "0" << "2147483647" << "2147483647" << QSize() << false;
    }
    void geometry()
    {
        QFETCH(QString, state);
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(QSize, expected);
        QFETCH(bool, maximised);
        {
            QSettings s(u"Veltrun"_qs, u"QuorinWEB"_qs);
            s.setValue(u"windowState"_qs, state);
            s.setValue(u"Width"_qs, width);
            s.setValue(u"Height"_qs, height);
        }
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.showAsStored();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.isMaximized(), maximised);
        if (!maximised && expected.isValid())
            QCOMPARE(w.size(), expected);
        if (!maximised && !expected.isValid()) {
            const QRect screen = w.screen()->availableGeometry();
            QTRY_VERIFY2(screen.contains(w.geometry()) && w.frameGeometry().width() <= screen.width()
                             && w.frameGeometry().height() <= screen.height(),
                         qPrintable(u"%1,%2 %3x%4"_qs.arg(w.x()).arg(w.y()).arg(w.width()).arg(w.height())));
            QVERIFY(w.width() >= 700 && w.height() >= 550);
            QVERIFY(w.close());
            QSettings stored(u"Veltrun"_qs, u"QuorinWEB"_qs);
            QVERIFY(stored.value(u"Width"_qs).toInt() <= screen.width());
            QVERIFY(stored.value(u"Height"_qs).toInt() <= screen.height());
        }
    }

    // The window comes back where it was closed, with the Site, the tabs and the line
    // between the phrases and the history as they were.
    void closingKeepsPlaceSiteTabsAndSplit()
    {
        seed([](const Store &s) {
            s.addSite(u"http://a.example/"_qs);
            s.addPhrase(s.addSite(u"http://b.example/"_qs), u"phrase"_qs);
        });
        QList<int> split;
        {
            ScriptedDialogs dialogs;
            TForm1 w(&dialogs);
            w.showAsStored();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            w.move(20, 15);
            QTRY_COMPARE(w.frameGeometry().topLeft(), QPoint(20, 15));
            Ui(w).ComboBox1->setCurrentIndex(1);
            w.ComboBox1Select();
            Ui(w).PageControl1->setCurrentIndex(1);
            auto *splitter = w.findChild<QSplitter *>(u"Splitter2"_qs);
            QVERIFY(splitter);
            QWidget *handle = splitter->handle(1);
            const QPoint middle = handle->rect().center();
            QTest::mousePress(handle, Qt::LeftButton, {}, middle);
            QTest::mouseMove(handle, middle - QPoint(0, 60));
            QTest::mouseRelease(handle, Qt::LeftButton, {}, middle - QPoint(0, 60));
            split = splitter->sizes();
            QVERIFY(w.close());
        }
        {
            ScriptedDialogs dialogs;
            TForm1 w(&dialogs);
            w.showAsStored();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QTRY_COMPARE(w.frameGeometry().topLeft(), QPoint(20, 15));
            QCOMPARE(Ui(w).ComboBox1->currentText(), u"http://b.example/"_qs);
            QCOMPARE(Ui(w).ListView1->topLevelItemCount(), 1);
            QCOMPARE(Ui(w).PageControl1->currentIndex(), 1);
            QTRY_COMPARE(w.findChild<QSplitter *>(u"Splitter2"_qs)->sizes(), split);
            Ui(w).PageControl1->setCurrentIndex(2);
            Ui(w).PageControl2->setCurrentIndex(1);
            QVERIFY(w.close());
        }
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        QCOMPARE(Ui(w).PageControl1->currentIndex(), 2);
        QCOMPARE(Ui(w).PageControl2->currentIndex(), 1);
    }

    void closingStoresGeometry()
    {
        {
            ScriptedDialogs dialogs;
            TForm1 w(&dialogs);
            w.showAsStored();
            w.resize(900, 640);
            QVERIFY(w.close());
        }
        QSettings s(u"Veltrun"_qs, u"QuorinWEB"_qs);
        QCOMPARE(s.value(u"windowState"_qs).toString(), u"0"_qs);
        QCOMPARE(s.value(u"Width"_qs).toString(), u"900"_qs);
        QCOMPARE(s.value(u"Height"_qs).toString(), u"640"_qs);
        {
            ScriptedDialogs dialogs;
            TForm1 w(&dialogs);
            w.showMaximized();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QVERIFY(w.close());
        }
        s.sync();
        QCOMPARE(s.value(u"windowState"_qs).toString(), u"1"_qs);
        QCOMPARE(s.value(u"Width"_qs).toString(), u"900"_qs); // the normal size stays
    }

    void addSiteEnablingRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("11 characters") << "http://a.ru" << false;
        QTest::newRow("12 characters") << "http://ab.ru" << true;
        QTest::newRow("http:// later in the text") << "xhttp://a.ru" << true;
        QTest::newRow("https://") << "https://long-enough.example/" << true;
        QTest::newRow("no scheme") << "ftp://long-enough.example/" << false;
        QTest::newRow("upper case scheme") << "HTTP://long-enough.example/" << false;
    }
    void addSiteEnablingRule()
    {
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        TForm2 dialog;
        dialog.Edit1->setText(text);
        QCOMPARE(dialog.Button1->isEnabled(), enabled);
    }

    // While OK is disabled a hint under the field names each rule the address does not
    // meet; with OK enabled it is hidden. The dialog keeps its size meanwhile.
    void addSiteHint_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hint");
        const QString scheme = u"Адрес должен содержать \"http://\" или \"https://\"."_qs;
        const QString length = u"Адрес должен быть не короче 12 символов."_qs;
        QTest::newRow("as the dialog opens") << "http://" << length;
        QTest::newRow("11 characters") << "http://a.ru" << length;
        QTest::newRow("https:// too short") << "https://a.r" << length;
        QTest::newRow("no scheme") << "ftp://long-enough.example/" << scheme;
        QTest::newRow("upper case scheme") << "HTTP://long-enough.example/" << scheme;
        QTest::newRow("neither rule") << "www.ru" << scheme + u'\n' + length;
        QTest::newRow("empty") << "" << scheme + u'\n' + length;
        QTest::newRow("12 characters") << "http://ab.ru" << "";
        QTest::newRow("https://") << "https://long-enough.example/" << "";
        // The length limit has its own message once OK is pressed.
        QTest::newRow("256 characters") << u"http://"_qs + QString(249, u'x') << "";
    }
    void addSiteHint()
    {
        QFETCH(QString, text);
        QFETCH(QString, hint);
        TForm2 dialog;
        dialog.showDialog();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QSize opened = dialog.size();
        QCOMPARE(dialog.Label1->objectName(), u"Label1"_qs);
        QCOMPARE(dialog.Label1->text(), u"Адрес должен быть не короче 12 символов."_qs);
        QVERIFY(dialog.Label1->isVisible());
        dialog.Edit1->setText(text);
        QCOMPARE(dialog.Label1->text(), hint);
        QCOMPARE(dialog.Label1->isVisible(), !hint.isEmpty());
        QCOMPARE(dialog.Button1->isEnabled(), hint.isEmpty());
        dialog.layout()->activate();
        QCOMPARE(dialog.size(), opened);
        // The dialog's own texts stay.
        QCOMPARE(dialog.windowTitle(), u"Добавление сайта"_qs);
        QCOMPARE(dialog.Button1->text(), u"OK"_qs);
        QCOMPARE(dialog.Button2->text(), u"Отмена"_qs);
    }

    void addingSites()
    {
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.show();
        QTRY_VERIFY(w.Form2()->isVisible());
        w.Form2()->Edit1->setText(u"http://b.example/"_qs);
        QTest::mouseClick(w.Form2()->Button1, Qt::LeftButton);
        QVERIFY(!w.Form2()->isVisible());
        QCOMPARE(Ui(w).ComboBox1->currentText(), u"http://b.example/"_qs);
        QCOMPARE(Ui(w).ComboBox2->count(), 0);

        // A duplicate is refused with the dialog's own caption; the field starts again.
        w.SpeedButton3Click();
        QVERIFY(w.Form2()->isVisible());
        QCOMPARE(w.Form2()->Edit1->text(), u"http://"_qs);
        w.Form2()->Edit1->setText(u"http://b.example/"_qs);
        QTest::mouseClick(w.Form2()->Button1, Qt::LeftButton);
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown[0].title, u"Добавление сайта"_qs);
        QCOMPARE(dialogs.shown[0].text, u"Данный сайт уже добавлен в программу!"_qs);
        QCOMPARE(w.Form2()->Edit1->text(), u"http://"_qs);
        QVERIFY(w.Form2()->isVisible());

        // An address of 256 characters is refused before the database sees it: told
        // with the dialog's caption, nothing added, dialog open.
        const QString tooLong = u"http://"_qs + QString(249, u'x');
        w.Form2()->Edit1->setText(tooLong);
        QTest::mouseClick(w.Form2()->Button1, Qt::LeftButton);
        QCOMPARE(dialogs.shown.size(), 2);
        QCOMPARE(dialogs.shown[1].kind, u"information"_qs);
        QCOMPARE(dialogs.shown[1].title, u"Добавление сайта"_qs);
        QCOMPARE(dialogs.shown[1].text, u"Адрес сайта длиннее 255 символов."_qs);
        QCOMPARE(w.Form2()->Edit1->text(), tooLong);
        QVERIFY(w.Form2()->isVisible());
        QCOMPARE(items(Ui(w).ComboBox1), QStringList{u"http://b.example/"_qs});
        QCOMPARE(rows(w, u"SELECT count(*) FROM web"_qs), 1);

        // Letter case makes another Site; the list stays sorted.
        w.Form2()->Edit1->setText(u"http://A.example/"_qs);
        QTest::mouseClick(w.Form2()->Button1, Qt::LeftButton);
        QCOMPARE(items(Ui(w).ComboBox1), (QStringList{u"http://A.example/"_qs, u"http://b.example/"_qs}));
        QCOMPARE(Ui(w).ComboBox1->currentText(), u"http://A.example/"_qs);

        // 255 characters are the most an address may have.
        const QString longest = u"http://"_qs + QString(248, u'y');
        w.SpeedButton3Click();
        w.Form2()->Edit1->setText(longest);
        QTest::mouseClick(w.Form2()->Button1, Qt::LeftButton);
        QVERIFY(!w.Form2()->isVisible());
        QCOMPARE(Ui(w).ComboBox1->currentText(), longest);
        QCOMPARE(dialogs.shown.size(), 2);
    }

    void deletingSites()
    {
        seed([](const Store &s) {
            for (const char *url : {"http://c.example/", "http://a.example/", "http://b.example/"})
                s.insertPage(s.addSite(QString::fromLatin1(url)), u"http://p/"_qs, 1, 1);
        });
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        Ui(w).ComboBox1->setCurrentIndex(1); // b
        w.ComboBox1Select();

        dialogs.answers = {false};
        w.SpeedButton2Click();
        QCOMPARE(dialogs.shown.last().text, u"Удалить информацию и статистику сайта http://b.example/ ?"_qs);
        QCOMPARE(Ui(w).ComboBox1->count(), 3);

        dialogs.answers = {true};
        w.SpeedButton2Click();
        QCOMPARE(items(Ui(w).ComboBox1), (QStringList{u"http://a.example/"_qs, u"http://c.example/"_qs}));
        QCOMPARE(Ui(w).ComboBox1->currentText(), u"http://a.example/"_qs);
        QCOMPARE(Ui(w).ComboBox2->count(), 1);
        QCOMPARE(rows(w, u"SELECT count(*) FROM pages"_qs), 2);
    }

    void deletingDates()
    {
        seed([](const Store &s) {
            const qint64 id = s.addSite(u"http://a.example/"_qs);
            for (const char *iso : {"2013-01-11", "2013-02-01"}) {
                s.exec(u"INSERT INTO pages (web, url, dates) VALUES (?, 'p', ?)"_qs, {id, QString::fromLatin1(iso)});
                s.exec(u"INSERT INTO links (web, link, dates) VALUES (?, 'l', ?)"_qs, {id, QString::fromLatin1(iso)});
            }
        });
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        QCOMPARE(items(Ui(w).ComboBox2), (QStringList{u"01.02.2013"_qs, u"11.01.2013"_qs}));

        dialogs.answers = {true};
        w.SpeedButton1Click();
        QCOMPARE(dialogs.shown.last().text,
                 u"Удалить информацию о страницах для сайта http://a.example/, полученную за 01.02.2013 г. ?"_qs);
        QCOMPARE(items(Ui(w).ComboBox2), QStringList{u"11.01.2013"_qs});
        QCOMPARE(items(Ui(w).ComboBox3).size(), 2); // the backlinks of that date stay
        QCOMPARE(rows(w, u"SELECT count(*) FROM links"_qs), 2);

        dialogs.answers = {true};
        w.SpeedButton1Click();
        QCOMPARE(Ui(w).ComboBox2->count(), 0);
        w.SpeedButton1Click();
        QCOMPARE(dialogs.shown.last().text, u"Нет данных для удаления!"_qs);
        w.SpeedButton6Click();
        QCOMPARE(dialogs.shown.last().text, u"Нет данных для удаления!"_qs);

        Ui(w).ComboBox1->setCurrentIndex(-1);
        w.SpeedButton5Click();
        QCOMPARE(dialogs.shown.last().text, u"Не выбран сайт для обработки команды!"_qs);
        QCOMPARE(rows(w, u"SELECT count(*) FROM links"_qs), 2);
    }

    void damagedDatabaseIsReportedAndKept()
    {
        QDir().mkpath(TestHome().path() + u"/Documents"_qs);
        const QByteArray junk("not a database at all\r\n");
        {
            QFile f(DocumentsDatabase());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(junk);
        }
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.show();
        QTRY_COMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown[0].kind, u"error"_qs);
        QVERIFY(dialogs.shown[0].text.contains(QDir::toNativeSeparators(DocumentsDatabase())));
        QCOMPARE(Ui(w).ComboBox1->count(), 0);
        QVERIFY(quorin::test::StaysTrueFor(50, [&] { return !w.Form2()->isVisible(); }));
        QFile f(DocumentsDatabase());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), junk);
    }

    void unusableDocumentsFolder()
    {
        // A file where the documents folder should be.
        QFile blocker(TestHome().path() + u"/Documents"_qs);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.show();
        QTRY_COMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown[0].kind, u"error"_qs);
        QVERIFY2(dialogs.shown[0].text.contains(u"Documents"_qs), qPrintable(dialogs.shown[0].text));
        QCOMPARE(Ui(w).ComboBox1->count(), 0);
    }

    void productPages()
    {
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.Image1Click();
        w.Button13Click();
        QCOMPARE(dialogs.opened, (QStringList{u"http://quorinweb.example.org/"_qs, u"http://quorinweb.example.org/default.asp?id=21"_qs}));
    }
};

QUORIN_APP_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
