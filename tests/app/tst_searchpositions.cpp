// The positions tab's checks through a search API in the window: the question that
// says what a check costs before it starts, and the competitors' panel.
#include "appfixture.h"
#include "scripteddialogs.h"
#include "support/fakeserver.h"
#include "support/testdatabase.h"

#include "app/searchpositions.h"
#include "store/store.h"

#include <QListWidget>
#include <QSignalSpy>
#include <QTest>

using namespace quorin;
using namespace Qt::StringLiterals;

namespace {

// Drives the main window's positions tab as a user would and compares what it shows with what the
// database and the settings hold. A test seeds the documents database and stores the position
// source before it builds the window, then works the widgets found by object name. Dialogs are
// scripted, so a question is answered without a user, and a local fake server stands in for the
// search API, which lets a test prove that no request was made.
const QString kSite = u"http://www.mysite.ru/"_s;

// Phrases and competitors are tied to the Site through the id that addSite returns, so the Site
// goes in first.
void Seed(const QStringList &phrases, const QStringList &competitors = {})
{
    QVERIFY(quorin::test::SeedDatabase(DocumentsDatabase(), [&](const Store &s) {
        const qint64 id = s.addSite(kSite);
        for (const QString &p : phrases)
            s.addPhrase(id, p);
        for (const QString &c : competitors)
            s.addCompetitor(id, c);
    }));
}

// Reads the database apart from the window's own widgets, so a list that changed only on screen is
// caught. The Site must be seeded already, because the result of siteId is dereferenced unchecked.
QStringList StoredCompetitors()
{
    QStringList hosts;
    // A failed opening returns a marker text: an empty list would pass for the expected result
    // after a deletion.
    if (!quorin::test::SeedDatabase(DocumentsDatabase(),
                                    [&](const Store &s) { hosts = s.competitors(*s.siteId(kSite)); }))
        hosts << u"(the database did not open)"_s;
    return hosts;
}

} // namespace

class TestSearchPositions : public QObject
{
    Q_OBJECT

private slots:
    void init() { ResetTestHome(); }

    // Before a check through an API the window says how many requests it makes and
    // asks; a No starts nothing.
    void costAskedFirst()
    {
        quorin::test::FakeServer server;
        QSettings settings(u"Veltrun"_s, u"QuorinWEB"_s);
        settings.setValue(u"positionSource"_s, u"serpapi"_s);
        // With the API host set to the fake server, a request that slipped out would land in its
        // list, which the last check wants empty.
        settings.setValue(u"serpapiHost"_s, server.host());
        // Five pages for each of the three phrases seeded below make the 3 × 5 = 15 requests of
        // the question.
        settings.setValue(u"tops"_s, u"5"_s);
        settings.sync();
        Seed({u"окна"_s, u"двери"_s, u"рамы"_s});
        ScriptedDialogs dialogs; // answers No
        TForm1 w(&dialogs);
        Ui(w).PageControl1->setCurrentIndex(1);
        // The spy is attached before the click, so that an end signalled during the click itself
        // is counted too.
        QSignalSpy ended(&w, &TForm1::runEnded);
        w.btnStartClick();
        // A refused check still ends with one runEnded.
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown[0].kind, u"question"_s);
        QVERIFY2(dialogs.shown[0].text.contains(u"3 фраз × 5 страниц результатов = 15 запросов"_s),
                 qPrintable(dialogs.shown[0].text));
        QVERIFY(!w.isRunning());
        QVERIFY(server.requests().isEmpty());
    }

    // The phrase list and the history show the chosen source's checks only; choosing
    // another source shows its own.
    void oneSourceAtATime()
    {
        QVERIFY(quorin::test::SeedDatabase(DocumentsDatabase(), [&](const Store &s) {
            const qint64 id = s.addSite(kSite);
            const qint64 phrase = s.addPhrase(id, u"окна"_s);
            // The two checks of today differ in position, 7 and 3, so the number in the list tells
            // which source it came from.
            s.replaceTodayCheck(phrase, 7);
            s.replaceTodayCheckFrom(phrase, u"serpapi"_s, 3, {});
        }));
        QSettings(u"Veltrun"_s, u"QuorinWEB"_s).setValue(u"positionSource"_s, u"serpapi"_s);
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.show();
        Ui(w).PageControl1->setCurrentIndex(1);
        QTRY_COMPARE(Ui(w).ListView1->topLevelItemCount(), 1);
        QCOMPARE(Ui(w).ListView1->topLevelItem(0)->text(1), u"3"_s);
        auto *source =
            w.findChild<CompetitorsPanel *>(u"CompetitorsPanel"_s)->findChild<QComboBox *>(u"PositionSource"_s);
        QCOMPARE(source->currentText(), u"SerpApi"_s);
        // The item is found by its data, the value kept in the settings, and not by its visible
        // text. Changing the index is enough to reload the list and store the choice.
        source->setCurrentIndex(source->findData(u"portal"_s));
        QTRY_COMPARE(Ui(w).ListView1->topLevelItem(0)->text(1), u"7"_s);
        QCOMPARE(QSettings(u"Veltrun"_s, u"QuorinWEB"_s).value(u"positionSource"_s).toString(), u"portal"_s);
    }

    // The panel stays hidden for the portal's checks of a Site without competitors,
    // and adds and deletes the Site's competitors.
    void competitorsAddedAndDeleted()
    {
        Seed({u"окна"_s});
        {
            ScriptedDialogs dialogs;
            TForm1 w(&dialogs);
            w.show();
            // isHidden() asks about the panel's own state; isVisible() would also be false while
            // the tab around it is not shown.
            QVERIFY(w.findChild<CompetitorsPanel *>(u"CompetitorsPanel"_s)->isHidden());
        }
        // The Site still has no competitors, so it is the change of source that brings the panel
        // up.
        QSettings(u"Veltrun"_s, u"QuorinWEB"_s).setValue(u"positionSource"_s, u"yandex-api"_s);
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.show();
        Ui(w).PageControl1->setCurrentIndex(1);
        auto *panel = w.findChild<CompetitorsPanel *>(u"CompetitorsPanel"_s);
        QTRY_VERIFY(panel->isVisible());
        auto *host = panel->findChild<QLineEdit *>(u"CompetitorHost"_s);
        host->setText(u"https://www.Rival.ru/page"_s);
        QTest::mouseClick(panel->findChild<QPushButton *>(u"AddCompetitor"_s), Qt::LeftButton);
        auto *list = panel->findChild<QListWidget *>(u"CompetitorList"_s);
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), u"rival.ru"_s);
        QCOMPARE(StoredCompetitors(), QStringList{u"rival.ru"_s});
        list->setCurrentRow(0);
        QTest::mouseClick(panel->findChild<QPushButton *>(u"DeleteCompetitor"_s), Qt::LeftButton);
        QCOMPARE(list->count(), 0);
        QCOMPARE(StoredCompetitors(), QStringList{});
    }
};

QUORIN_APP_TEST_MAIN(TestSearchPositions)
#include "tst_searchpositions.moc"
