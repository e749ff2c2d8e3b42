// Random sequences of what a user does with the desktop program during collections:
// start, stop answered Yes or No, closing the window during a run, picking tabs and
// waiting, against fake services. At most one run at a time, every run ends with the
// window unlocked, and no page, check or domain is stored twice for a day.
// QUORIN_SEQUENCES sets the number of sequences (default 10; tests/reliability/run
// runs 200, under AddressSanitizer in a sanitizer build).
#include "../app/appfixture.h"
#include "support/testdatabase.h"
#include "harness.h"

#include "store/database.h"
#include "store/store.h"
#include "support/fakeserver.h"

#include <QApplication>
#include <QComboBox>
#include <QToolButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

using namespace quorin;
using namespace quorin::reliability;
using quorin::test::FakeResponse;
using quorin::test::FakeServer;
using namespace Qt::StringLiterals;

namespace {

FakeResponse Page(const QByteArray &body, int delayMs)
{
    FakeResponse r;
    r.body = body;
    r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    r.delayMs = delayMs;
    return r;
}

// Rows that a run could have stored twice for today.
QStringList Doubles(const QString &db)
{
    QStringList found;
    for (const QString &sql : {
             u"SELECT 'page ' || url FROM pages WHERE dates = date('now','localtime') GROUP BY web, url HAVING count(*) > 1"_s,
             u"SELECT 'check ' || nk FROM keys WHERE dates = date('now','localtime') GROUP BY nk HAVING count(*) > 1"_s,
             u"SELECT 'link ' || link FROM links WHERE dates = date('now','localtime') GROUP BY web, link HAVING count(*) > 1"_s})
        found += QueryRows(db, sql);
    return found;
}

} // namespace

class StartStopTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void randomSequences();

private:
    FakeServer m_server;
    QString m_site;
};

void StartStopTest::initTestCase()
{
    // A site of 12 pages of 40 ms, a search portal and a backlink search with slow pages.
    QByteArray root;
    for (int i = 1; i <= 11; ++i) {
        root += "<a href=\"p" + QByteArray::number(i) + ".html\">" + QByteArray::number(i) + "</a> ";
        m_server.setResponse("/p" + QByteArray::number(i) + ".html", Page("<a href=\"/\">home</a>", 40));
    }
    m_server.setResponse("/", Page(root, 40));
    m_server.setResponse("/search1", Page("<li><a href=\"http://other.org/\">x</a> <span onclick=\"log(this,1)\">c</span></li>", 60));
    m_server.setResponse("/search", Page("<span class=url><b>one.ru</b></span> <span class=url><b>two.ru</b></span>", 60));
    FakeResponse tic = Page("<tcy rang=\"0\" value=\"3\"/>", 20);
    m_server.setResponse("/u", tic);
    m_site = m_server.url(u"/"_s);
}

void StartStopTest::randomSequences()
{
    const int sequences = qEnvironmentVariableIntValue("QUORIN_SEQUENCES") > 0
        ? qEnvironmentVariableIntValue("QUORIN_SEQUENCES") : 10;
    ResetTestHome();
    {
        QSettings s(u"Veltrun"_s, u"QuorinWEB"_s);
        for (const char *key : {"yandexHost", "qipHost", "yahooHost", "barHost"})
            s.setValue(QLatin1String(key), m_server.host());
        s.setValue(u"httpTimeout"_s, u"5"_s);
        s.setValue(u"tops"_s, u"2"_s);
    }
    QVERIFY(quorin::test::SeedDatabase(DocumentsDatabase(), [&](const Store &s) {
        const qint64 id = s.addSite(m_site);
        s.addPhrase(id, u"первая"_s);
        s.addPhrase(id, u"second"_s);
    }));

    QRandomGenerator rng(4242);
    int runs = 0, refusedStarts = 0, stops = 0, closes = 0, interleaved = 0;
    for (int sequence = 0; sequence < sequences; ++sequence) {
        ScriptedDialogs dialogs;
        auto w = std::make_unique<TForm1>(&dialogs);
        w->show();
        QSignalSpy ended(w.get(), &TForm1::runEnded);
        int started = 0;
        bool closing = false;
        const int steps = rng.bounded(3, 12);
        for (int step = 0; step < steps && !closing; ++step) {
            switch (rng.bounded(6)) {
            case 0:
            case 1: { // start
                const bool wasRunning = w->isRunning();
                const qsizetype shown = dialogs.shown.size();
                const qsizetype endedBefore = ended.size();
                w->btnStartClick();
                if (wasRunning) {
                    ++refusedStarts;
                    QCOMPARE(dialogs.shown.size(), shown);
                    QCOMPARE(ended.size(), endedBefore);
                } else if (w->isRunning() || ended.size() > endedBefore) {
                    // (The Webmaster tab's run ends at once when its file dialog is cancelled.)
                    ++started;
                }
                break;
            }
            case 2: // stop, Yes or No
                dialogs.answers = {rng.bounded(2) == 1};
                stops += w->isRunning();
                w->btnPauseClick();
                break;
            case 3: // a tab
                Ui(*w).PageControl1->setCurrentIndex(rng.bounded(3));
                Ui(*w).PageControl2->setCurrentIndex(rng.bounded(2));
                break;
            case 4: // close
                closing = w->isRunning();
                closes += closing;
                if (!w->close())
                    QVERIFY(closing);
                break;
            default: // wait
                QTest::qWait(rng.bounded(200));
                break;
            }
            // Never two runs: every run started has ended but the current one.
            if (started - ended.size() > (w->isRunning() ? 1 : 0))
                ++interleaved;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!w->isRunning(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(int(ended.size()), started, 5000);
        if (closing) {
            QTRY_VERIFY(!w->isVisible());
        } else {
            // Unlocked after the run.
            QVERIFY(Ui(*w).PageControl1->isEnabled());
            QVERIFY(Ui(*w).ComboBox1->isEnabled());
            QVERIFY(!Ui(*w).btnStart->isHidden() && Ui(*w).btnPause->isHidden());
        }
        runs += started;
        const QStringList doubles = Doubles(DocumentsDatabase());
        QVERIFY2(doubles.isEmpty(), qPrintable(doubles.join(u", "_s)));
        w.reset();
    }
    QCOMPARE(interleaved, 0);
    QVERIFY(CheckDatabase(DocumentsDatabase()).intact());
    qInfo("start-stop: %d sequences, %d runs, %d starts refused during a run, %d stops asked, %d closes during a run, "
          "interleaved runs %d", sequences, runs, refusedStarts, stops, closes, interleaved);
}

QUORIN_APP_TEST_MAIN(StartStopTest)
#include "tst_startstop.moc"
