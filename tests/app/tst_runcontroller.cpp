// Starting, stopping and ending collection runs as a user does, against a fake server.
#include "appfixture.h"

#include "app/dialogs.h"
#include "store/database.h"
#include "store/store.h"
#include "support/fakeserver.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

using namespace quorin;
using quorin::test::FakeResponse;
using quorin::test::FakeServer;

namespace {

void seedSite(const QString &url, const QStringList &phrases = {})
{
    QVERIFY(EnsureDatabaseFile(DocumentsDatabase()).ok);
    QVERIFY(OpenDatabase(DocumentsDatabase(), u"seed"_qs).ok);
    {
        const Store s(QSqlDatabase::database(u"seed"_qs));
        const qint64 id = s.addSite(url);
        for (const QString &p : phrases)
            s.addPhrase(id, p);
    }
    CloseDatabase(u"seed"_qs);
}

void pointServicesAt(const FakeServer &server)
{
    QSettings s(u"Veltrun"_qs, u"QuorinWEB"_qs);
    for (const char *key : {"yandexHost", "qipHost", "yahooHost", "barHost"})
        s.setValue(QLatin1String(key), server.host());
    s.setValue(u"httpTimeout"_qs, u"5"_qs);
}

FakeResponse page(const QByteArray &body, int delayMs = 0)
{
    FakeResponse r;
    r.body = body;
    r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    r.delayMs = delayMs;
    return r;
}

// Every control of the lock set, enabled or not, and the start/stop buttons.
struct LockState {
    bool locked;
};

void verifyLocked(TForm1 &w)
{
    QVERIFY(!w.PageControl1->isEnabled());
    QVERIFY(!w.PageControl2->isEnabled());
    QVERIFY(!w.ComboBox1->isEnabled());
    for (QWidget *c : std::initializer_list<QWidget *>{w.ComboBox2, w.ComboBox3, w.ComboBox4, w.SpeedButton1, w.SpeedButton2,
                                                       w.SpeedButton3, w.SpeedButton4, w.SpeedButton5, w.SpeedButton6})
        QVERIFY2(!c->isEnabled(), qPrintable(c->objectName()));
    QVERIFY(w.btnStart->isHidden());
    QVERIFY(!w.btnPause->isHidden());
    QVERIFY(w.Button13->isEnabled());
    QVERIFY(w.Image1->isEnabled());
}

void verifyUnlocked(TForm1 &w)
{
    for (QWidget *c : std::initializer_list<QWidget *>{w.PageControl1, w.PageControl2, w.ComboBox1, w.ComboBox2, w.ComboBox3,
                                                       w.ComboBox4, w.SpeedButton1, w.SpeedButton2, w.SpeedButton3,
                                                       w.SpeedButton4, w.SpeedButton5, w.SpeedButton6, w.Button7, w.Button8,
                                                       w.Button9, w.Button5, w.Button6, w.Button3, w.Button10, w.btnStart})
        QVERIFY2(c->isEnabled(), qPrintable(c->objectName()));
    QVERIFY(!w.btnStart->isHidden());
    QVERIFY(w.btnPause->isHidden());
    QVERIFY(w.ProgressBar1->isHidden());
    QVERIFY(w.StatusBar1->currentMessage().isEmpty());
    QVERIFY(!w.isRunning());
    QVERIFY(!QApplication::overrideCursor());
}

} // namespace

class TestRunController : public QObject
{
    Q_OBJECT

private slots:
    void init() { ResetTestHome(); }

    void siteTextRule_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<bool>("starts");
        QTest::newRow("11 characters") << "http://a.ru" << false;
        QTest::newRow("12 characters") << "http://ab.ru" << true;
    }
    void siteTextRule()
    {
        QFETCH(QString, site);
        QFETCH(bool, starts);
        FakeServer server;
        pointServicesAt(server);
        seedSite(site);
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.PageControl1->setCurrentIndex(1); // positions: a Site without phrases asks nothing
        QSignalSpy ended(&w, &TForm1::runEnded);
        w.btnStartClick();
        if (!starts) {
            QCOMPARE(dialogs.texts(), QStringList{u"Не указан URL сайта для обработки!"_qs});
            QVERIFY(!w.isRunning());
            QVERIFY(w.PageControl1->isEnabled());
            return;
        }
        QVERIFY(ended.wait(10000));
        QCOMPARE(dialogs.texts(), QStringList{u"Сбор информации, о позициях в поиске, выполнен!"_qs});
        QCOMPARE(dialogs.shown[0].title, u"Quorin WEB"_qs);
        QVERIFY(server.requests().isEmpty());
        verifyUnlocked(w);
    }

    void crawlRunLocksStaysResponsiveAndUnlocks()
    {
        FakeServer server;
        pointServicesAt(server);
        server.setResponse("/", page("<a href=\"/a\">A</a> <img src=\"http://x.example/i.png\">", 800));
        server.setResponse("/a", page("<a href=\"/\">home</a>"));
        const QString site = server.url(u"/"_qs);
        seedSite(site);
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.show();
        QSignalSpy ended(&w, &TForm1::runEnded);

        w.btnStartClick();
        verifyLocked(w);
        QVERIFY(!w.Button7->isEnabled());

        // While the worker waits on the slow page the window handles its events: a timer
        // fires and the stop button answers (No leaves the run going).
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
        timer.start(10);
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 5, 700);
        QVERIFY(w.isRunning());
        dialogs.answers = {false};
        w.btnPauseClick();
        QCOMPARE(dialogs.shown.last().text, u"Отстановить выполнение сбора данных, для сайта "_qs + site + u" ?"_qs);
        QVERIFY(!w.btnPause->isHidden());
        QVERIFY(w.isRunning());

        QVERIFY(ended.wait(15000));
        QCOMPARE(dialogs.shown.last().text, u"Сканирование сайта завершенно!"_qs);
        verifyUnlocked(w);
        QCOMPARE(w.ComboBox2->count(), 1);
        QCOMPARE(w.ComboBox2->currentText(), QDate::currentDate().toString(u"dd.MM.yyyy"_qs));
        QCOMPARE(w.DBGrid4->model()->rowCount(), 2);
        QCOMPARE(w.DBGrid4->model()->headerData(0, Qt::Horizontal).toString(), u" URL страницы сайта (всего: 2)"_qs);
    }

    void stopTakesEffectAndAStartMeanwhileIsRefused()
    {
        FakeServer server;
        pointServicesAt(server);
        server.setResponse("/", page("<a href=\"/a\">A</a><a href=\"/b\">B</a>", 1000));
        server.setResponse("/a", page("a"));
        server.setResponse("/b", page("b"));
        const QString site = server.url(u"/"_qs);
        seedSite(site);
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        QSignalSpy ended(&w, &TForm1::runEnded);
        w.btnStartClick();
        QTRY_VERIFY(!server.requests().isEmpty() && server.requests().last().path == "/");

        dialogs.answers = {true};
        w.btnPauseClick();
        QVERIFY(!w.btnStart->isHidden());
        QVERIFY(w.btnPause->isHidden());
        QVERIFY(w.ComboBox1->isEnabled());
        QVERIFY(w.isRunning());

        // Between the stop and the collector noticing it, a start does nothing.
        const auto shownBefore = dialogs.shown.size();
        w.btnStartClick();
        QCOMPARE(dialogs.shown.size(), shownBefore);

        QVERIFY(ended.wait(15000));
        QCOMPARE(ended.size(), 1);
        QCOMPARE(dialogs.shown.last().text, u"Сканирование сайта завершенно!"_qs);
        // The page under way is abandoned at the stop, as a failed page is; no further
        // page is fetched.
        QCOMPARE(w.DBGrid4->model()->rowCount(), 0);
        for (const auto &r : server.requests())
            QVERIFY2(r.path != "/a" && r.path != "/b", r.target.constData());
        verifyUnlocked(w);
    }

    void databaseErrorIsShownThenUnlocks()
    {
        FakeServer server;
        pointServicesAt(server);
        server.setDefault(page("no site here"));
        seedSite(u"http://error.example/"_qs, {u"phrase"_qs});
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.Form3->TrackBar1->setValue(1);
        w.PageControl1->setCurrentIndex(1);
        {
            QVERIFY(OpenDatabase(DocumentsDatabase(), u"breaker"_qs).ok);
            // Every check the collector stores is refused.
            QSqlQuery(QSqlDatabase::database(u"breaker"_qs))
                .exec(u"CREATE TRIGGER refuse BEFORE INSERT ON keys BEGIN SELECT RAISE(ABORT, 'checks refused'); END"_qs);
            CloseDatabase(u"breaker"_qs);
        }
        QSignalSpy ended(&w, &TForm1::runEnded);
        w.btnStartClick();
        QVERIFY(ended.wait(15000));
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown[0].kind, u"error"_qs);
        QVERIFY2(dialogs.shown[0].text.contains(u"checks refused"_qs), qPrintable(dialogs.shown[0].text));
        verifyUnlocked(w);
    }

    void positionCheckRunShowsItsChecks()
    {
        FakeServer server;
        pointServicesAt(server);
        // "first" is found on page 1 behind one result; "second" is never found.
        server.setResponse("/search1?query=first",
                           page("<a href=\"http://x.example/\" onclick=\"log(this,1)\">x</a>"
                                "<a href=\"http://www.pos.example/\" onclick=\"log(this,2)\">site</a>"));
        server.setDefault(page("<a href=\"http://x.example/\" onclick=\"log(this,1)\">x</a>"));
        seedSite(u"http://pos.example/"_qs, {u"first"_qs, u"second"_qs});
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.Form3->TrackBar1->setValue(1);
        w.PageControl1->setCurrentIndex(1);
        QSignalSpy ended(&w, &TForm1::runEnded);
        w.btnStartClick();
        QVERIFY(!w.Button5->isEnabled());
        QVERIFY(ended.wait(15000));
        QCOMPARE(dialogs.texts(), QStringList{u"Сбор информации, о позициях в поиске, выполнен!"_qs});
        QCOMPARE(w.ListView1->headerItem()->text(1), u"Позиция на "_qs + QDate::currentDate().toString(u"dd.MM.yyyy"_qs) + u" г."_qs);
        QCOMPARE(w.ListView1->topLevelItem(0)->text(1), u"2"_qs);
        QCOMPARE(w.ListView1->topLevelItem(1)->text(1), u"-"_qs);
        // The first phrase is selected again and its history shows today's check.
        QCOMPARE(w.label3->text(), u"Ключевик: first"_qs);
        QCOMPARE(w.DBGrid3->model()->rowCount(), 1);
        QCOMPARE(w.DBGrid3->model()->data(w.DBGrid3->model()->index(0, 0)).toInt(), 2);
        // Depth 1: pages 1 and 2 for the phrase that is not found.
        int secondRequests = 0;
        for (const auto &r : server.requests())
            secondRequests += r.query == "query=second";
        QCOMPARE(secondRequests, 2);
        verifyUnlocked(w);
    }

    void backlinkSearchRun()
    {
        FakeServer server;
        pointServicesAt(server);
        server.setResponse("/search", page("<span class=url><b>links.example</b></span> <span class=url><b>more.example</b></span>"));
        FakeResponse tic = page("<tcy value=\"40\"/>");
        server.setResponse("/u", tic);
        seedSite(u"http://a.example/"_qs);
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.PageControl1->setCurrentIndex(2);
        w.PageControl2->setCurrentIndex(0);
        QSignalSpy ended(&w, &TForm1::runEnded);
        w.btnStartClick();
        verifyLocked(w);
        QVERIFY(ended.wait(15000));
        QCOMPARE(dialogs.texts(), QStringList{u"Поиск ссылок выполнен!"_qs});
        QCOMPARE(w.DBGrid2->model()->rowCount(), 2);
        QCOMPARE(w.DBGrid2->model()->headerData(0, Qt::Horizontal).toString(),
                 u" Домен/сайт, где расположена внешняя ссылка (всего найдено: 2)"_qs);
        QCOMPARE(w.DBGrid2->model()->data(w.DBGrid2->model()->index(1, 1)).toInt(), 40);
        QCOMPARE(w.ComboBox3->count(), 1);
        verifyUnlocked(w);
    }

    void webmasterImportFromItsButton()
    {
        seedSite(u"http://a.example/"_qs);
        seedSite(u"http://b.example/"_qs);
        QTemporaryDir dir;
        const QString file = dir.filePath(u"links.txt"_qs);
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("Links to a.example\r\n"
                    "1\tone.example/page.html\r\n"
                    "2\twww.one.example/other\r\n"
                    "3\ttwo.example:8080/x\r\n");
        }
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.PageControl1->setCurrentIndex(2);
        w.PageControl2->setCurrentIndex(1);
        QSignalSpy ended(&w, &TForm1::runEnded);
        dialogs.files = {file};
        w.Button1Click();
        // The import keeps to the Site selected when it started.
        QVERIFY(!w.ComboBox1->isEnabled());
        QVERIFY(!w.btnStart->isEnabled());
        QVERIFY(ended.wait(15000));
        QCOMPARE(dialogs.texts(), QStringList{u"Обработка ссылок завершена, всего ссылаются на http://a.example/ 2 сайтов!"_qs});
        QCOMPARE(w.webmasterDomains(), (QStringList{u"one.example"_qs, u"two.example"_qs}));
        QCOMPARE(w.DBGrid1->model()->headerData(0, Qt::Horizontal).toString(),
                 u" Домен/сайт, где расположена внешняя ссылка (всего сайтов: 2)"_qs);
        QVERIFY(w.ComboBox1->isEnabled());
        QVERIFY(w.btnStart->isEnabled());
        QVERIFY(w.Button1->isEnabled());
        QVERIFY(!QApplication::overrideCursor());

        // A file for another Site is refused and nothing is deleted.
        w.ComboBox1->setCurrentIndex(1);
        w.ComboBox1Select();
        dialogs.files = {file};
        w.Button1Click();
        QVERIFY(ended.wait(15000));
        QCOMPARE(dialogs.shown.last().text,
                 u"Загружаемый файл не является файлом со списком внешних ссылок или не для сайта: http://b.example/"_qs);
        w.ComboBox1->setCurrentIndex(0);
        w.ComboBox1Select();
        QCOMPARE(w.webmasterDomains().size(), 2);

        // Exported as shown, one domain a line.
        const QString out = dir.filePath(u"domains.txt"_qs);
        dialogs.files = {out};
        w.Button2Click();
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("one.example\r\ntwo.example\r\n"));
        QCOMPARE(dialogs.shown.last().text, u"Экспорт ссылок успешно выполнен для сайта http://a.example/"_qs);
    }

    void webmasterTabCancelledFileDialog()
    {
        seedSite(u"http://a.example/"_qs);
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.PageControl1->setCurrentIndex(2);
        w.PageControl2->setCurrentIndex(1);
        QSignalSpy ended(&w, &TForm1::runEnded);
        w.btnStartClick();
        QCOMPARE(ended.size(), 1);
        QVERIFY(dialogs.shown.isEmpty());
        verifyUnlocked(w);
    }

    void closingDuringARunEndsAfterIt()
    {
        FakeServer server;
        pointServicesAt(server);
        server.setResponse("/", page("only page", 600));
        seedSite(server.url(u"/"_qs));
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.show();
        w.resize(810, 600);
        QSignalSpy ended(&w, &TForm1::runEnded);
        w.btnStartClick();
        QVERIFY(!w.close());
        {
            QSettings s(u"Veltrun"_qs, u"QuorinWEB"_qs);
            QCOMPARE(s.value(u"Width"_qs).toString(), u"810"_qs);
        }
        QVERIFY(w.isVisible());
        QVERIFY(ended.wait(15000));
        QCOMPARE(dialogs.shown.last().text, u"Сканирование сайта завершенно!"_qs);
        QTRY_VERIFY(!w.isVisible());
    }

    void settingsDialog_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("label");
        QTest::newRow("missing") << "" << 50 << "Глубина проверки: до 500 позиции";
        QTest::newRow("1") << "1" << 1 << "Глубина проверки: до 10 позиции";
        QTest::newRow("100") << "100" << 100 << "Глубина проверки: до 1000 позиции";
        QTest::newRow("0 to the nearer end") << "0" << 1 << "Глубина проверки: до 10 позиции";
        QTest::newRow("500 to the nearer end") << "500" << 100 << "Глубина проверки: до 1000 позиции";
        QTest::newRow("not a number") << "deep" << 50 << "Глубина проверки: до 500 позиции";
    }
    void settingsDialog()
    {
        QFETCH(QString, stored);
        QFETCH(int, position);
        QFETCH(QString, label);
        QSettings settings(u"Veltrun"_qs, u"QuorinWEB"_qs);
        if (!stored.isEmpty())
            settings.setValue(u"tops"_qs, stored);
        TForm3 dialog(&settings);
        QCOMPARE(dialog.TrackBar1->value(), position);
        QCOMPARE(dialog.Label1->text(), label);
        QCOMPARE(dialog.windowTitle(), u"Настройки"_qs);
        QVERIFY(!dialog.CheckBox1->isChecked());
    }

    void settingsOkAndCancel()
    {
        QSettings settings(u"Veltrun"_qs, u"QuorinWEB"_qs);
        settings.setValue(u"tops"_qs, u"30"_qs);
        TForm3 dialog(&settings);
        QCOMPARE(dialog.Button2->text(), u"ОК"_qs); // Cyrillic letters
        dialog.open();
        dialog.TrackBar1->setValue(7);
        dialog.CheckBox1->setChecked(true);
        dialog.FiltrUrl->setPlainText(u"/print\n\n?sort="_qs);
        QTest::mouseClick(dialog.Button1, Qt::LeftButton); // "Отмена"
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.depth(), 7); // kept for this program run
        QVERIFY(dialog.excludeSubdomains());
        QCOMPARE(dialog.exclusions(), (QStringList{u"/print"_qs, u""_qs, u"?sort="_qs}));
        QCOMPARE(settings.value(u"tops"_qs).toString(), u"30"_qs);
        QVERIFY(!settings.contains(u"explink"_qs));
        {
            TForm3 restarted(&settings);
            QCOMPARE(restarted.depth(), 30);
            QVERIFY(restarted.exclusions().isEmpty());
        }
        dialog.open();
        QTest::mouseClick(dialog.Button2, Qt::LeftButton); // "ОК"
        QCOMPARE(settings.value(u"tops"_qs).toString(), u"7"_qs);
        QCOMPARE(settings.value(u"explink"_qs).toString(), u"1"_qs);
    }
};

QUORIN_APP_TEST_MAIN(TestRunController)
#include "tst_runcontroller.moc"
