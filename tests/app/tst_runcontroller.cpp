// Starting, stopping and ending collection runs as a user does, against a fake server.
#include "appfixture.h"
#include "support/testdatabase.h"

#include "app/dialogs.h"
#include "common/settings.h"
#include "store/database.h"
#include "store/store.h"
#include "support/fakeserver.h"
#include "support/waits.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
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

#include <sys/stat.h>

using namespace quorin;
using namespace Qt::StringLiterals;
using quorin::test::FakeResponse;
using quorin::test::FakeServer;

namespace {

void seedSite(const QString &url, const QStringList &phrases = {})
{
    QVERIFY(quorin::test::SeedDatabase(DocumentsDatabase(), [&](const Store &s) {
        const qint64 id = s.addSite(url);
        for (const QString &p : phrases)
            s.addPhrase(id, p);
    }));
}

void pointServicesAt(const FakeServer &server)
{
    QSettings s(u"Veltrun"_qs, u"QuorinWEB"_qs);
    for (const char *key : {"yandexHost", "qipHost", "yahooHost", "barHost"})
        s.setValue(QLatin1String(key), server.host());
    s.setValue(u"httpTimeout"_qs, u"5"_qs);
}

// A root page that links to `count` pages of the site.
QByteArray manyLinks(int count)
{
    QByteArray body;
    for (int i = 0; i < count; ++i)
        body += "<a href=\"/p" + QByteArray::number(i) + ".html\">" + QByteArray::number(i) + "</a> ";
    return body;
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
    QVERIFY(!Ui(w).PageControl1->isEnabled());
    QVERIFY(!Ui(w).PageControl2->isEnabled());
    QVERIFY(!Ui(w).ComboBox1->isEnabled());
    for (QWidget *c : std::initializer_list<QWidget *>{Ui(w).ComboBox2, Ui(w).ComboBox3, Ui(w).ComboBox4, Ui(w).SpeedButton1, Ui(w).SpeedButton2,
                                                       Ui(w).SpeedButton3, Ui(w).SpeedButton4, Ui(w).SpeedButton5, Ui(w).SpeedButton6})
        QVERIFY2(!c->isEnabled(), qPrintable(c->objectName()));
    QVERIFY(Ui(w).btnStart->isHidden());
    QVERIFY(!Ui(w).btnPause->isHidden());
    QVERIFY(Ui(w).Button13->isEnabled());
    QVERIFY(Ui(w).Image1->isEnabled());
}

void verifyUnlocked(TForm1 &w)
{
    for (QWidget *c : std::initializer_list<QWidget *>{Ui(w).PageControl1, Ui(w).PageControl2, Ui(w).ComboBox1, Ui(w).ComboBox2, Ui(w).ComboBox3,
                                                       Ui(w).ComboBox4, Ui(w).SpeedButton1, Ui(w).SpeedButton2, Ui(w).SpeedButton3,
                                                       Ui(w).SpeedButton4, Ui(w).SpeedButton5, Ui(w).SpeedButton6, Ui(w).Button7, Ui(w).Button8,
                                                       Ui(w).Button9, Ui(w).Button11, Ui(w).Button12, Ui(w).Button5, Ui(w).Button6,
                                                       Ui(w).Button3, Ui(w).Button10, Ui(w).btnStart})
        QVERIFY2(c->isEnabled(), qPrintable(c->objectName()));
    QVERIFY(!Ui(w).btnStart->isHidden());
    QVERIFY(Ui(w).btnPause->isHidden());
    QVERIFY(Ui(w).ProgressBar1->isHidden());
    QVERIFY(Ui(w).StatusBar1->currentMessage().isEmpty());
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
        Ui(w).PageControl1->setCurrentIndex(1); // positions: a Site without phrases asks nothing
        QSignalSpy ended(&w, &TForm1::runEnded);
        w.btnStartClick();
        if (!starts) {
            QCOMPARE(dialogs.texts(), QStringList{u"Не указан URL сайта для обработки!"_qs});
            QVERIFY(!w.isRunning());
            QVERIFY(Ui(w).PageControl1->isEnabled());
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
        QVERIFY(!Ui(w).Button7->isEnabled());
        QVERIFY(!Ui(w).Button11->isEnabled());
        QVERIFY(!Ui(w).Button12->isEnabled());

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
        QVERIFY(!Ui(w).btnPause->isHidden());
        QVERIFY(w.isRunning());

        QVERIFY(ended.wait(15000));
        QCOMPARE(dialogs.shown.last().text, u"Сканирование сайта завершенно!"_qs);
        verifyUnlocked(w);
        QCOMPARE(Ui(w).ComboBox2->count(), 1);
        QCOMPARE(Ui(w).ComboBox2->currentText(), QDate::currentDate().toString(u"dd.MM.yyyy"_qs));
        QCOMPARE(Ui(w).DBGrid4->model()->rowCount(), 2);
        QCOMPARE(Ui(w).DBGrid4->model()->headerData(0, Qt::Horizontal).toString(), u" URL страницы сайта (всего: 2)"_qs);
    }

    // During a crawl and after it the page tab shows, beside the pages, the answers
    // that were not 200.
    void crawlShowsItsAnswers()
    {
        FakeServer server;
        pointServicesAt(server);
        server.setResponse("/", page("<a href=\"/gone\">gone</a> <a href=\"/a\">A</a> <a href=\"/b\">B</a>"));
        server.setResponse("/a", page("<a href=\"/\">home</a>", 300));
        server.setResponse("/b", page("<a href=\"/\">home</a>", 4000));
        const QString site = server.url(u"/"_qs);
        seedSite(site);
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        QCOMPARE(Ui(w).DBGrid5->model()->rowCount(), 0);
        QSignalSpy ended(&w, &TForm1::runEnded);
        w.btnStartClick();
        // The 404, stored while the last page is still on its way.
        QTRY_COMPARE_WITH_TIMEOUT(Ui(w).DBGrid5->model()->rowCount(), 1, 3000);
        QVERIFY(w.isRunning());
        QVERIFY(ended.wait(15000));
        QCOMPARE(dialogs.shown.last().text, u"Сканирование сайта завершенно!"_qs);
        const QAbstractItemModel *answers = Ui(w).DBGrid5->model();
        QCOMPARE(answers->rowCount(), 1);
        QCOMPARE(answers->data(answers->index(0, 0)).toString(), u"404"_qs);
        QCOMPARE(answers->data(answers->index(0, 1)).toString(), server.url(u"/gone"_qs));
        QCOMPARE(answers->data(answers->index(0, 2)).toString(), site);
    }

    // A stop takes effect at once, also during an answer that hangs: the transfer is
    // given up, the closing steps run, and until they do the window says it is stopping
    // and refuses a start.
    void stopTakesEffectAndAStartMeanwhileIsRefused_data()
    {
        QTest::addColumn<int>("answerMs");
        QTest::newRow("a slow answer") << 3000;
        QTest::newRow("an answer that hangs for 30 s") << 30000;
    }
    void stopTakesEffectAndAStartMeanwhileIsRefused()
    {
        QFETCH(int, answerMs);
        FakeServer server;
        pointServicesAt(server);
        {
            QSettings s(u"Veltrun"_qs, u"QuorinWEB"_qs);
            s.setValue(u"httpTimeout"_qs, u"60"_qs);
        }
        server.setResponse("/", page("<a href=\"/a\">A</a><a href=\"/b\">B</a>", answerMs));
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
        QElapsedTimer clock;
        clock.start();
        w.btnPauseClick();
        QVERIFY(!Ui(w).btnStart->isHidden());
        QVERIFY(!Ui(w).btnStart->isEnabled());
        QVERIFY(Ui(w).btnPause->isHidden());
        QVERIFY(Ui(w).ComboBox1->isEnabled());
        QVERIFY(w.isRunning());
        QCOMPARE(Ui(w).StatusBar1->currentMessage(), u" Остановка сбора данных..."_qs);

        // Between the stop and the collector noticing it, a start does nothing.
        const auto shownBefore = dialogs.shown.size();
        w.btnStartClick();
        QCOMPARE(dialogs.shown.size(), shownBefore);

        QVERIFY(ended.wait(15000));
        const qint64 latency = clock.elapsed();
        qInfo("stop during a %d ms answer: closing message after %lld ms", answerMs, latency);
        // Far sooner than the answer would have come (or the time-out of 60 s).
        QVERIFY2(latency < answerMs / 3, qPrintable(QString::number(latency)));
        QCOMPARE(ended.size(), 1);
        QCOMPARE(dialogs.shown.last().text, u"Сканирование сайта завершенно!"_qs);
        // The page under way is abandoned at the stop, as a failed page is; no further
        // page is fetched.
        QCOMPARE(Ui(w).DBGrid4->model()->rowCount(), 0);
        for (const auto &r : server.requests())
            QVERIFY2(r.path != "/a" && r.path != "/b", r.target.constData());
        verifyUnlocked(w);
    }

    // Starting a crawl of a Site whose crawl of today was stopped asks whether to go on
    // with it: Yes takes it up where it stopped, No starts anew.
    void stoppedCrawlIsTakenUpOrStartedAnew_data()
    {
        QTest::addColumn<bool>("goOn");
        QTest::newRow("Yes: where it stopped") << true;
        QTest::newRow("No: anew") << false;
    }
    void stoppedCrawlIsTakenUpOrStartedAnew()
    {
        QFETCH(bool, goOn);
        FakeServer server;
        pointServicesAt(server);
        server.setResponse("/", page("<a href=\"/a\">A</a><a href=\"/b\">B</a>"));
        server.setResponse("/a", page("a", 30000));
        server.setResponse("/b", page("b"));
        const QString site = server.url(u"/"_qs);
        seedSite(site);
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        QSignalSpy ended(&w, &TForm1::runEnded);
        w.btnStartClick();
        QTRY_VERIFY(!server.requests().isEmpty() && server.requests().last().path == "/a");
        dialogs.answers = {true};
        w.btnPauseClick();
        QVERIFY(ended.wait(15000));
        QCOMPARE(Ui(w).DBGrid4->model()->rowCount(), 1);

        server.setResponse("/a", page("a"));
        server.clearRequests();
        dialogs.answers = {goOn};
        w.btnStartClick();
        QCOMPARE(dialogs.shown.last().kind, u"question"_qs);
        QCOMPARE(dialogs.shown.last().text, u"Сегодняшнее сканирование сайта "_qs + site
                                                + u" не было завершено. Продолжить его с места остановки? "
                                                  "(«Нет» — начать сканирование заново.)"_qs);
        QVERIFY(ended.wait(15000));
        QCOMPARE(dialogs.shown.last().text, u"Сканирование сайта завершенно!"_qs);
        QCOMPARE(Ui(w).DBGrid4->model()->rowCount(), 3);
        bool startPageAgain = false;
        for (const auto &r : server.requests())
            startPageAgain = startPageAgain || r.path == "/";
        QCOMPARE(startPageAgain, !goOn);

        // The crawl ended: the next start no longer offers to go on with it, it asks
        // whether to replace it (finishedCrawlIsReplacedOnlyOnYes), and Yes crawls anew.
        const auto shown = dialogs.shown.size();
        dialogs.answers = {true};
        w.btnStartClick();
        QVERIFY(ended.wait(15000));
        QCOMPARE(dialogs.shown.size(), shown + 2);
        QCOMPARE(dialogs.shown[shown].kind, u"question"_qs);
        QVERIFY(dialogs.shown[shown].text.startsWith(u"Сайт "_s + site + u" уже просканирован сегодня"_s));
        QCOMPARE(dialogs.shown.last().kind, u"information"_qs);
        verifyUnlocked(w);
    }

    // A start on a Site whose crawl of today finished asks before replacing it; No (the
    // answer of a box closed any other way too) keeps every row and requests nothing.
    void finishedCrawlIsReplacedOnlyOnYes_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("Yes: crawled anew") << true;
        QTest::newRow("No: rows kept") << false;
    }
    void finishedCrawlIsReplacedOnlyOnYes()
    {
        QFETCH(bool, replace);
        FakeServer server;
        pointServicesAt(server);
        server.setResponse("/", page("<a href=\"/a\">A</a><a href=\"/b\">B</a>"));
        server.setResponse("/a", page("a"));
        server.setResponse("/b", page("b"));
        const QString site = server.url(u"/"_qs);
        seedSite(site);
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        QSignalSpy ended(&w, &TForm1::runEnded);
        w.btnStartClick();
        QVERIFY(ended.wait(15000));
        QCOMPARE(dialogs.texts(), QStringList{u"Сканирование сайта завершенно!"_qs});
        QCOMPARE(Ui(w).DBGrid4->model()->rowCount(), 3);

        // The site has lost a page since: a new crawl would store two rows.
        server.setResponse("/", page("<a href=\"/a\">A</a>"));
        server.clearRequests();
        dialogs.answers = {replace};
        ended.clear();
        w.btnStartClick();
        const QString today = QDate::currentDate().toString(u"dd.MM.yyyy"_qs);
        QCOMPARE(dialogs.shown.size(), 2);
        QCOMPARE(dialogs.shown[1].kind, u"question"_qs);
        QCOMPARE(dialogs.shown[1].text, u"Сайт "_s + site + u" уже просканирован сегодня ("_s + today
                                            + u"). Заменить результаты? («Нет» — оставить их как есть.)"_s);
        if (replace)
            QVERIFY(ended.wait(15000));
        QCOMPARE(ended.size(), 1);
        QCOMPARE(dialogs.shown.size(), replace ? 3 : 2);
        QCOMPARE(server.requests().isEmpty(), !replace);
        QCOMPARE(Ui(w).DBGrid4->model()->rowCount(), replace ? 2 : 3);
        QCOMPARE(Ui(w).ComboBox2->currentText(), today);
        verifyUnlocked(w);
    }

    // A stopped crawl keeps its closing message; the bar is not filled up, and the
    // status bar says, beside its messages, that the crawl was stopped, how many pages
    // it did and that it can be taken up. A crawl that ends, or another Site, clears it.
    void stoppedCrawlIsToldApartFromAnEnd()
    {
        FakeServer server;
        pointServicesAt(server);
        server.setResponse("/", page("<a href=\"/a\">A</a><a href=\"/b\">B</a><a href=\"/c\">C</a>"));
        server.setResponse("/a", page("a"));
        server.setResponse("/b", page("b", 30000));
        server.setResponse("/c", page("c"));
        const QString site = server.url(u"/"_qs);
        seedSite(site);
        seedSite(u"http://other.example/"_qs);
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        Ui(w).ComboBox1->setCurrentIndex(Ui(w).ComboBox1->findText(site));
        w.ComboBox1Select();
        const auto *note = w.findChild<QLabel *>(u"RunNote"_s);
        QVERIFY(note);
        QSignalSpy ended(&w, &TForm1::runEnded);
        w.btnStartClick();
        QTRY_VERIFY(!server.requests().isEmpty() && server.requests().last().path == "/b");
        dialogs.answers = {true};
        dialogs.holdInformation = true;
        w.btnPauseClick();
        // While the closing message is open the status bar still says it is stopping,
        // and the note waits.
        QTRY_VERIFY(dialogs.openInformation);
        QCOMPARE(Ui(w).StatusBar1->currentMessage(), u" Остановка сбора данных..."_s);
        QVERIFY(note->isHidden());
        dialogs.holdInformation = false;
        dialogs.closeInformation();
        QCOMPARE(ended.size(), 1);
        QCOMPARE(dialogs.shown.last().text, u"Сканирование сайта завершенно!"_qs);
        verifyUnlocked(w);
        QVERIFY2(Ui(w).ProgressBar1->value() < Ui(w).ProgressBar1->maximum(),
                 qPrintable(QString::number(Ui(w).ProgressBar1->value())));
        QVERIFY(!note->isHidden());
        QCOMPARE(note->text(), u"Сканирование остановлено, обработано страниц: 2; его можно продолжить с места остановки."_s);

        // Another Site: the note is not about it.
        Ui(w).ComboBox1->setCurrentIndex(Ui(w).ComboBox1->findText(u"http://other.example/"_s));
        w.ComboBox1Select();
        QVERIFY(note->isHidden());

        // Taken up and finished: nothing to say.
        Ui(w).ComboBox1->setCurrentIndex(Ui(w).ComboBox1->findText(site));
        w.ComboBox1Select();
        server.setResponse("/b", page("b"));
        dialogs.answers = {true};
        w.btnStartClick();
        QVERIFY(ended.wait(15000));
        QCOMPARE(dialogs.shown.last().text, u"Сканирование сайта завершенно!"_qs);
        QCOMPARE(Ui(w).ProgressBar1->value(), Ui(w).ProgressBar1->maximum());
        QVERIFY(note->isHidden());
        verifyUnlocked(w);
    }

    // The progress bar is as wide as the status bar under it and says what the crawl
    // has done: pages, the queue, failed requests, the pace, the time taken and the
    // time left. The queue is the crawl's own, not the search engine's estimate (here
    // two thousand pages for a site of 42).
    void progressSaysWhatWasDone_data()
    {
        QTest::addColumn<QString>("linkRules");
        QTest::newRow("classic") << "classic";
        QTest::newRow("standard") << "standard";
    }
    void progressSaysWhatWasDone()
    {
        QFETCH(QString, linkRules);
        FakeServer server;
        pointServicesAt(server);
        QSettings(u"Veltrun"_s, u"QuorinWEB"_s).setValue(u"linkRules"_s, linkRules);
        server.setResponse("/", page("<a href=\"/gone\">gone</a> " + manyLinks(40)));
        server.setResponse("/yandsearch", page("Нашлось 2&nbsp;тыс. ответов"));
        // Some seconds of crawling, one page at a time or several at once.
        server.setDefault(page("leaf", linkRules == u"standard"_s ? 500 : 150));
        server.setResponse("/gone", [] { FakeResponse r; r.status = 404; return r; }());
        seedSite(server.url(u"/"_qs));
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.resize(900, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QSignalSpy ended(&w, &TForm1::runEnded);
        w.btnStartClick();
        const QProgressBar *bar = Ui(w).ProgressBar1;
        QTRY_VERIFY(bar->isVisible());
        QVERIFY(bar->isTextVisible());
        QVERIFY2(qAbs(bar->width() - Ui(w).StatusBar1->width()) <= 12,
                 qPrintable(u"%1 of %2"_qs.arg(bar->width()).arg(Ui(w).StatusBar1->width())));
        const QRegularExpression text(u"^Страниц: [0-9]+ · в очереди: [0-9]+ · с ошибкой: [0-9]+ · [0-9]+,[0-9] стр./с · "
                                      "прошло 0:[0-9]{2} · осталось ~[0-9]+:[0-9]{2}$"_s);
        QTRY_VERIFY2_WITH_TIMEOUT(text.match(bar->text()).hasMatch(), qPrintable(bar->text()), 6000);
        const QRegularExpression queue(u"в очереди: ([0-9]+)"_s);
        QVERIFY2(queue.match(bar->text()).captured(1).toInt() <= 41, qPrintable(bar->text()));
        QTRY_VERIFY2(bar->text().contains(u"с ошибкой: 1"_s), qPrintable(bar->text()));
        dialogs.answers = {true};
        w.btnPauseClick();
        QVERIFY(ended.wait(15000));
    }

    // A crawl under the standard link rules names the program, its version and home page
    // in its User-Agent unless one is set; a classic crawl keeps the classic default.
    void crawlUserAgent_data()
    {
        QTest::addColumn<QString>("linkRules");
        QTest::addColumn<QString>("userAgent"); // empty: not set
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("classic, default") << "classic" << "" << QByteArray("Mozilla/3.0 (compatible; Indy Library)");
        QTest::newRow("standard, default") << "standard" << "" << QByteArray("QuorinWEB/1.0 (+http://quorinweb.example.org/)");
        QTest::newRow("standard, set") << "standard" << "Bot/2" << QByteArray("Bot/2");
    }
    void crawlUserAgent()
    {
        QFETCH(QString, linkRules);
        QFETCH(QString, userAgent);
        QFETCH(QByteArray, sent);
        FakeServer server;
        pointServicesAt(server);
        server.setResponse("/", page("<p>home</p>"));
        {
            QSettings s(u"Veltrun"_s, u"QuorinWEB"_s);
            s.setValue(u"linkRules"_s, linkRules);
            if (!userAgent.isEmpty())
                s.setValue(u"userAgent"_s, userAgent);
        }
        const QString site = server.url(u"/"_qs);
        seedSite(site);
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        QSignalSpy ended(&w, &TForm1::runEnded);
        w.btnStartClick();
        QVERIFY(ended.wait(15000));
        bool home = false;
        for (const auto &r : server.requests())
            if (r.path == "/") {
                home = true;
                QCOMPARE(r.header("User-Agent"), sent);
            }
        QVERIFY(home);
    }

    // A Site's own link rules, chosen in its context menu, decide its crawl (the standard
    // rules always read robots.txt first); a Site without its own follows the setting.
    void siteLinkRules_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("pick"); // -1: none; else the menu's entry
        QTest::addColumn<bool>("standard");
        QTest::newRow("no choice, the setting classic") << "classic" << -1 << false;
        QTest::newRow("no choice, the setting standard") << "standard" << -1 << true;
        QTest::newRow("standard chosen, the setting classic") << "classic" << 2 << true;
        QTest::newRow("classic chosen, the setting standard") << "standard" << 1 << false;
        QTest::newRow("back to the setting") << "standard" << 0 << true;
    }
    void siteLinkRules()
    {
        QFETCH(QString, setting);
        QFETCH(int, pick);
        QFETCH(bool, standard);
        FakeServer server;
        pointServicesAt(server);
        server.setResponse("/", page("<p>home</p>"));
        const QString site = server.url(u"/"_qs);
        seedSite(site);
        QSettings(u"Veltrun"_s, u"QuorinWEB"_s).setValue(u"linkRules"_s, setting);
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        if (pick >= 0) {
            if (pick == 0) // a choice made before, taken back
                QSettings(u"Veltrun"_s, u"QuorinWEB"_s).setValue(SiteLinkRulesKey(site), u"classic"_s);
            emit Ui(w).ComboBox1->customContextMenuRequested(QPoint(5, 5));
            auto *entry = w.findChild<QAction *>(u"SiteLinkRules%1"_s.arg(pick));
            QVERIFY(entry);
            QVERIFY(entry->isEnabled());
            entry->trigger();
            const QString own = QSettings(u"Veltrun"_s, u"QuorinWEB"_s).value(SiteLinkRulesKey(site)).toString();
            QCOMPARE(own, pick == 0 ? QString() : pick == 1 ? u"classic"_s : u"standard"_s);
            if (auto *menu = qobject_cast<QMenu *>(entry->parent()))
                menu->parentWidget()->close();
        }
        QSignalSpy ended(&w, &TForm1::runEnded);
        w.btnStartClick();
        QVERIFY(ended.wait(15000));
        bool robots = false;
        for (const auto &r : server.requests())
            robots = robots || r.path == "/robots.txt";
        QCOMPARE(robots, standard);
    }

    // After a classic crawl in which links written as ./…, #… or https://… to the Site
    // answered 404, the status bar says how many, and that the standard rules read them.
    void literalLinksHint_data()
    {
        QTest::addColumn<QString>("linkRules");
        QTest::addColumn<bool>("hint");
        QTest::newRow("classic") << "classic" << true;
        QTest::newRow("standard") << "standard" << false;
    }
    void literalLinksHint()
    {
        QFETCH(QString, linkRules);
        QFETCH(bool, hint);
        FakeServer server;
        pointServicesAt(server);
        const QByteArray own = server.url(u"/b.html"_qs).replace(u"http://"_s, u"https://"_s).toUtf8();
        server.setResponse("/", page("<a href=\"./a.html\">a</a> <a href=\"" + own + "\">b</a> <a href=\"c.html\">c</a>"));
        server.setResponse("/c.html", page("<p>c</p>"));
        const QString site = server.url(u"/"_qs);
        seedSite(site);
        QSettings(u"Veltrun"_s, u"QuorinWEB"_s).setValue(u"linkRules"_s, linkRules);
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        QSignalSpy ended(&w, &TForm1::runEnded);
        w.btnStartClick();
        QVERIFY(ended.wait(15000));
        const auto *note = w.findChild<QLabel *>(u"RunNote"_s);
        QVERIFY(note);
        QCOMPARE(!note->isHidden(), hint);
        if (hint)
            QCOMPARE(note->text(), u"Ссылок вида ./…, #… или https://… на этот сайт с ответом 404: 2. Стандартные правила "
                                   "ссылок читают их верно (меню сайта)."_s);
        verifyUnlocked(w);
    }

    // The menu bar's commands and their keys: F5 starts the collection of the tab
    // shown, Esc asks to stop it, Ctrl+1…3 show the tabs, Del deletes the selected
    // phrase or date after the usual question; the About box names the version, the
    // working database and the libraries.
    void menusAndKeys()
    {
        FakeServer server;
        pointServicesAt(server);
        server.setResponse("/", page("<a href=\"/a\">A</a>"));
        server.setResponse("/a", page("a", 30000));
        const QString site = server.url(u"/"_qs);
        seedSite(site, {u"first"_qs, u"second"_qs});
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QStringList menus;
        for (const QAction *a : w.menuBar()->actions())
            menus << a->text().remove(u'&');
        QCOMPARE(menus, (QStringList{u"Файл"_s, u"Сбор"_s, u"Вид"_s, u"Справка"_s}));

        QTest::keyClick(&w, Qt::Key_F1);
        QCOMPARE(dialogs.opened, QStringList{u"man:quorin-web(1)"_s});
        w.findChild<QAction *>(u"About"_s)->trigger();
        QCOMPARE(dialogs.shown.last().title, u"О программе"_s);
        const QString about = dialogs.shown.last().text;
        for (const QString &part : {u"Quorin WEB 1."_s, w.databasePath(), u"Qt 6."_s, u"SQLite 3."_s, u"libcurl "_s})
            QVERIFY2(about.contains(part), qPrintable(about));

        QSignalSpy ended(&w, &TForm1::runEnded);
        QTest::keyClick(&w, Qt::Key_F5);
        QVERIFY(w.isRunning());
        QVERIFY(!w.findChild<QAction *>(u"StartRun"_s)->isEnabled());
        QVERIFY(!w.findChild<QAction *>(u"ShowTab2"_s)->isEnabled());
        QTRY_VERIFY(!server.requests().isEmpty() && server.requests().last().path == "/a");
        dialogs.answers = {true};
        QTest::keyClick(&w, Qt::Key_Escape);
        QCOMPARE(dialogs.shown.last().text, u"Отстановить выполнение сбора данных, для сайта "_qs + site + u" ?"_qs);
        QVERIFY(ended.wait(15000));
        verifyUnlocked(w);
        QVERIFY(w.findChild<QAction *>(u"StartRun"_s)->isEnabled());
        QVERIFY(!w.findChild<QAction *>(u"StopRun"_s)->isEnabled());

        // Del in the date selector: the date's question, No keeps it.
        Ui(w).ComboBox2->setFocus();
        QCOMPARE(Ui(w).ComboBox2->count(), 1);
        const auto shown = dialogs.shown.size();
        QTest::keyClick(Ui(w).ComboBox2, Qt::Key_Delete);
        QCOMPARE(dialogs.shown.size(), shown + 1);
        QVERIFY(dialogs.shown.last().text.startsWith(u"Удалить информацию о страницах для сайта "_s + site));
        QCOMPARE(Ui(w).ComboBox2->count(), 1);

        // Ctrl+2, then Del on the selected phrase: Yes deletes it.
        QTest::keyClick(&w, Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(Ui(w).PageControl1->currentIndex(), 1);
        QTreeWidget *list = Ui(w).ListView1;
        list->setFocus();
        list->setCurrentItem(list->topLevelItem(0));
        dialogs.answers = {true};
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(dialogs.shown.last().text, u"Удалить запрос (ключевое слово: \"first\") и всю статистику по нему?"_s);
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(list->topLevelItem(0)->text(0), u"second"_s);
    }

    void databaseErrorIsShownThenUnlocks()
    {
        FakeServer server;
        pointServicesAt(server);
        server.setDefault(page("no site here"));
        seedSite(u"http://error.example/"_qs, {u"phrase"_qs});
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.Form3()->TrackBar1->setValue(1);
        Ui(w).PageControl1->setCurrentIndex(1);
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

    // A CA file that is not a regular file ends the run before its first request, its
    // refusal shown as the run's error.
    void refusedCaFileIsTheRunsError()
    {
        FakeServer server;
        pointServicesAt(server);
        server.setResponse("/", page("<p>home</p>"));
        const QString site = server.url(u"/"_qs);
        seedSite(site);
        QTemporaryDir dir;
        const QString fifo = dir.filePath(u"ca.pem"_qs);
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QSettings(u"Veltrun"_qs, u"QuorinWEB"_qs).setValue(u"caFile"_qs, fifo);
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        QSignalSpy ended(&w, &TForm1::runEnded);
        w.btnStartClick();
        QVERIFY(ended.wait(15000));
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown[0].kind, u"error"_qs);
        QCOMPARE(dialogs.shown[0].text, u"Файл сертификатов (caFile) "_qs + fifo + u" не принят: это не обычный файл."_qs);
        QVERIFY(server.requests().isEmpty());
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
        w.Form3()->TrackBar1->setValue(1);
        Ui(w).PageControl1->setCurrentIndex(1);
        QSignalSpy ended(&w, &TForm1::runEnded);
        w.btnStartClick();
        QVERIFY(!Ui(w).Button5->isEnabled());
        QVERIFY(ended.wait(15000));
        QCOMPARE(dialogs.texts(), QStringList{u"Сбор информации, о позициях в поиске, выполнен!"_qs});
        QCOMPARE(Ui(w).ListView1->headerItem()->text(1), u"Позиция на "_qs + QDate::currentDate().toString(u"dd.MM.yyyy"_qs) + u" г."_qs);
        QCOMPARE(Ui(w).ListView1->topLevelItem(0)->text(1), u"2"_qs);
        QCOMPARE(Ui(w).ListView1->topLevelItem(1)->text(1), u"-"_qs);
        // The first phrase is selected again and its history shows today's check.
        QCOMPARE(Ui(w).label3->text(), u"Ключевик: first"_qs);
        QCOMPARE(Ui(w).DBGrid3->model()->rowCount(), 1);
        QCOMPARE(Ui(w).DBGrid3->model()->data(Ui(w).DBGrid3->model()->index(0, 0)).toInt(), 2);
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
        Ui(w).PageControl1->setCurrentIndex(2);
        Ui(w).PageControl2->setCurrentIndex(0);
        QSignalSpy ended(&w, &TForm1::runEnded);
        w.btnStartClick();
        verifyLocked(w);
        QVERIFY(ended.wait(15000));
        QCOMPARE(dialogs.texts(), QStringList{u"Поиск ссылок выполнен!"_qs});
        QCOMPARE(Ui(w).DBGrid2->model()->rowCount(), 2);
        QCOMPARE(Ui(w).DBGrid2->model()->headerData(0, Qt::Horizontal).toString(),
                 u" Домен/сайт, где расположена внешняя ссылка (всего найдено: 2)"_qs);
        QCOMPARE(Ui(w).DBGrid2->model()->data(Ui(w).DBGrid2->model()->index(1, 1)).toInt(), 40);
        QCOMPARE(Ui(w).ComboBox3->count(), 1);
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
        Ui(w).PageControl1->setCurrentIndex(2);
        Ui(w).PageControl2->setCurrentIndex(1);
        QSignalSpy ended(&w, &TForm1::runEnded);
        dialogs.files = {file};
        w.Button1Click();
        // The import keeps to the Site selected when it started.
        QVERIFY(!Ui(w).ComboBox1->isEnabled());
        QVERIFY(!Ui(w).btnStart->isEnabled());
        QVERIFY(ended.wait(15000));
        QCOMPARE(dialogs.texts(), QStringList{u"Обработка ссылок завершена, всего ссылаются на http://a.example/ 2 сайтов!"_qs});
        QCOMPARE(w.webmasterDomains(), (QStringList{u"one.example"_qs, u"two.example"_qs}));
        QCOMPARE(Ui(w).DBGrid1->model()->headerData(0, Qt::Horizontal).toString(),
                 u" Домен/сайт, где расположена внешняя ссылка (всего сайтов: 2)"_qs);
        QVERIFY(Ui(w).ComboBox1->isEnabled());
        QVERIFY(Ui(w).btnStart->isEnabled());
        QVERIFY(Ui(w).Button1->isEnabled());
        QVERIFY(!QApplication::overrideCursor());

        // A file for another Site is refused and nothing is deleted.
        Ui(w).ComboBox1->setCurrentIndex(1);
        w.ComboBox1Select();
        dialogs.files = {file};
        w.Button1Click();
        QVERIFY(ended.wait(15000));
        QCOMPARE(dialogs.shown.last().text,
                 u"Загружаемый файл не является файлом со списком внешних ссылок или не для сайта: http://b.example/"_qs);
        Ui(w).ComboBox1->setCurrentIndex(0);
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
        Ui(w).PageControl1->setCurrentIndex(2);
        Ui(w).PageControl2->setCurrentIndex(1);
        QSignalSpy ended(&w, &TForm1::runEnded);
        w.btnStartClick();
        QCOMPARE(ended.size(), 1);
        QVERIFY(dialogs.shown.isEmpty());
        verifyUnlocked(w);
    }

    // Closing the window during a run stops it as the stop button's "Yes" does: the
    // closing steps still run and write, then the window closes.
    void closingDuringARunStopsItAndEndsAfterIt()
    {
        FakeServer server;
        pointServicesAt(server);
        server.setResponse("/", page(manyLinks(200), 300));
        server.setDefault(page("leaf", 100));
        seedSite(server.url(u"/"_qs));
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.show();
        w.resize(810, 600);
        QSignalSpy ended(&w, &TForm1::runEnded);
        w.btnStartClick();
        QTRY_VERIFY(server.requests().size() >= 3);
        QVERIFY(!w.close());
        {
            QSettings s(u"Veltrun"_qs, u"QuorinWEB"_qs);
            QCOMPARE(s.value(u"Width"_qs).toString(), u"810"_qs);
        }
        QVERIFY(w.isVisible());
        QCOMPARE(w.runState(), RunState::Stopping);
        QVERIFY(ended.wait(15000));
        QCOMPARE(dialogs.shown.last().text, u"Сканирование сайта завершенно!"_qs);
        QTRY_VERIFY(!w.isVisible());
        // Stopped: far from every page, and what was collected is stored.
        QVERIFY2(server.requests().size() < 50, qPrintable(QString::number(server.requests().size())));
        QCOMPARE(Ui(w).ComboBox2->currentText(), QDate::currentDate().toString(u"dd.MM.yyyy"_qs));
        QVERIFY(Ui(w).DBGrid4->model()->rowCount() >= 1);
    }

    // While the stop question is open the collector takes no step; "No" lets it go on,
    // "Yes" stops it, and until the closing message the window says that it is stopping.
    void stopQuestionHoldsTheCollector()
    {
        FakeServer server;
        pointServicesAt(server);
        server.setResponse("/", page(manyLinks(400)));
        server.setDefault(page("leaf", 5));
        const QString site = server.url(u"/"_qs);
        seedSite(site);
        ScriptedDialogs dialogs;
        dialogs.holdQuestions = true;
        TForm1 w(&dialogs);
        w.show();
        QSignalSpy ended(&w, &TForm1::runEnded);
        w.btnStartClick();
        QTRY_VERIFY(server.requests().size() >= 10);

        w.btnPauseClick();
        QVERIFY(dialogs.openQuestion);
        // The request in flight ends; no other is sent while the question is open.
        QTRY_VERIFY(server.requests().last().answeredMs > 0);
        const qsizetype held = server.requests().size();
        QVERIFY(quorin::test::StaysTrueFor(600, [&] { return server.requests().size() == held; }));
        QVERIFY(w.isRunning());
        QVERIFY(!Ui(w).btnPause->isHidden());

        dialogs.answer(false);
        QTRY_VERIFY(server.requests().size() > held + 5);
        QCOMPARE(w.runState(), RunState::Running);

        w.btnPauseClick();
        dialogs.answer(true);
        QCOMPARE(w.runState(), RunState::Stopping);
        QCOMPARE(Ui(w).StatusBar1->currentMessage(), u" Остановка сбора данных..."_qs);
        QVERIFY(!Ui(w).btnStart->isHidden());
        QVERIFY(!Ui(w).btnStart->isEnabled());
        QVERIFY(Ui(w).btnPause->isHidden());
        QVERIFY(ended.wait(15000));
        QCOMPARE(dialogs.shown.last().text, u"Сканирование сайта завершенно!"_qs);
        QVERIFY(server.requests().size() < 401);
        verifyUnlocked(w);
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
