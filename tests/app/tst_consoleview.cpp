// The webmaster consoles' data in the window: the queries beside the phrases, the
// console's line in a phrase's chart, the quality index beside the Webmaster domains,
// and the collection started from the window against a fake https console.
#include "appfixture.h"
#include "console/consoleanswers.h"
#include "support/fakeserver.h"
#include "support/testdatabase.h"

#include "app/consoleviews.h"
#include "common/accounts.h"
#include "common/settings.h"
#include "store/console.h"

#include <QAbstractSeries>
#include <QChart>
#include <QDateEdit>
#include <QHeaderView>
#include <QLegend>
#include <QLineSeries>
#include <QSignalSpy>
#include <QTest>

using namespace quorin;
using namespace Qt::StringLiterals;

namespace {

ConsoleQueryRow Row(const char *day, const QString &query, qint64 shows, qint64 clicks, std::optional<double> position)
{
    return ConsoleQueryRow{QString::fromLatin1(day), query, shows, clicks, position, std::nullopt};
}

// Three Yandex queries over two days (shows 900, 10000 and 25 in all: as texts they
// would sort otherwise), one Google query.
void SeedQueries(const Store &s, qint64 site)
{
    ReplaceConsoleQueryDays(s, site, u"yandex"_s, {u"2026-12-01"_s, u"2026-12-02"_s},
                            {Row("2026-12-01", u"купить слона"_s, 400, 10, 2.0),
                             Row("2026-12-02", u"купить слона"_s, 500, 12, 4.0),
                             Row("2026-12-01", u"слон"_s, 9000, 300, 9.0), Row("2026-12-02", u"слон"_s, 1000, 20, 11.0),
                             Row("2026-12-02", u"зоопарк"_s, 25, 0, std::nullopt)});
    ReplaceConsoleQueryDays(s, site, u"google"_s, {u"2026-12-02"_s},
                            {Row("2026-12-02", u"купить слона"_s, 7, 1, 30.0)});
}

QStringList Column(const QTableView *grid, int column)
{
    QStringList cells;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        cells << grid->model()->index(r, column).data().toString();
    return cells;
}

} // namespace

class TestConsoleView : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        ResetTestHome();
        qunsetenv(kYandexTokenVariable);
    }

    void queriesGridSortsAndFilters()
    {
        QVERIFY(quorin::test::SeedDatabase(DocumentsDatabase(),
                                           [](const Store &s) { SeedQueries(s, s.addSite(u"http://a.example/"_s)); }));
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.showAsStored();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        Ui(w).PageControl1->setCurrentIndex(1);
        w.findChild<QTabWidget *>(u"PageControl3"_s)->setCurrentIndex(1);
        auto *grid = w.findChild<QTableView *>(u"ConsoleGrid"_s);
        QVERIFY(grid && grid->isVisible());

        // The whole of what is stored: most shows first, the positions weighted by shows.
        QCOMPARE(w.findChild<QDateEdit *>(u"ConsoleFrom"_s)->date(), QDate(2026, 12, 1));
        QCOMPARE(w.findChild<QDateEdit *>(u"ConsoleTo"_s)->date(), QDate(2026, 12, 2));
        QCOMPARE(Column(grid, 0), (QStringList{u"слон"_s, u"купить слона"_s, u"зоопарк"_s}));
        QCOMPARE(Column(grid, 1), (QStringList{u"10000"_s, u"900"_s, u"25"_s}));
        QCOMPARE(Column(grid, 2), (QStringList{u"320"_s, u"22"_s, u"0"_s}));
        QCOMPARE(grid->model()->index(0, 3).data().toDouble(), 9.2);
        QCOMPARE(grid->model()->index(1, 3).data().toDouble(), 3.11);
        QCOMPARE(grid->model()->index(2, 3).data().toString(), QString());

        // A click on a title sorts by it, numbers as numbers.
        grid->horizontalHeader()->setSortIndicator(1, Qt::AscendingOrder);
        QCOMPARE(Column(grid, 1), (QStringList{u"25"_s, u"900"_s, u"10000"_s}));
        grid->horizontalHeader()->setSortIndicator(3, Qt::AscendingOrder);
        QCOMPARE(Column(grid, 0), (QStringList{u"купить слона"_s, u"слон"_s, u"зоопарк"_s}));

        // The filter box keeps the rows with a cell that holds its text.
        auto *filter = w.findChild<QLineEdit *>(u"ConsoleFilter"_s);
        filter->setText(u"СЛОН"_s);
        QCOMPARE(grid->model()->rowCount(), 2);
        filter->clear();

        // One day of the period.
        w.findChild<QDateEdit *>(u"ConsoleFrom"_s)->setDate(QDate(2026, 12, 2));
        grid->horizontalHeader()->setSortIndicator(1, Qt::DescendingOrder);
        QCOMPARE(Column(grid, 1), (QStringList{u"1000"_s, u"500"_s, u"25"_s}));
        // The window's views read again (a phrase added, say): the period stays as set.
        w.GetInfo();
        QCOMPARE(w.findChild<QDateEdit *>(u"ConsoleFrom"_s)->date(), QDate(2026, 12, 2));
        QCOMPARE(Column(grid, 1), (QStringList{u"1000"_s, u"500"_s, u"25"_s}));

        // Another console, its own rows and days.
        auto *source = w.findChild<QComboBox *>(u"ConsoleSource"_s);
        source->setCurrentIndex(1);
        emit source->activated(1);
        QCOMPARE(Column(grid, 0), QStringList{u"купить слона"_s});
        QCOMPARE(w.findChild<QDateEdit *>(u"ConsoleFrom"_s)->date(), QDate(2026, 12, 2));
    }

    // A phrase that the console counts as a query, letter case and spaces aside, shows
    // the console's daily average position as a second line, with a legend; any other
    // phrase shows its one line and no legend.
    void chartShowsTheConsoleLine_data()
    {
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<bool>("second");
        QTest::newRow("the same") << u"купить слона"_s << true;
        QTest::newRow("case and spaces") << u"  Купить   СЛОНА "_s << true;
        QTest::newRow("another word") << u"купить слонов"_s << false;
        QTest::newRow("part of a query") << u"слона"_s << false;
    }
    void chartShowsTheConsoleLine()
    {
        QFETCH(QString, phrase);
        QFETCH(bool, second);
        QVERIFY(quorin::test::SeedDatabase(DocumentsDatabase(), [&](const Store &s) {
            const qint64 site = s.addSite(u"http://a.example/"_s);
            SeedQueries(s, site);
            const qint64 id = s.addPhrase(site, phrase);
            for (const auto &[day, pos] : {std::pair{"2026-11-30", 5}, std::pair{"2026-12-02", 3}})
                s.exec(u"INSERT INTO keys (nk, pos, dates) VALUES (?, ?, ?)"_s, {id, pos, QString::fromLatin1(day)});
        }));
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.showAsStored();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        Ui(w).PageControl1->setCurrentIndex(1);
        QChart *chart = Ui(w).DBChart1->chart();
        QTRY_COMPARE(chart->series().size(), second ? 2 : 1);
        QCOMPARE(chart->legend()->isVisible(), second);
        const auto *checks = qobject_cast<QLineSeries *>(chart->series()[0]);
        QCOMPARE(checks->count(), 2);
        if (!second)
            return;
        // The days of both lines on one axis: 30.11 (a check), 01.12 (the console), 02.12 (both).
        const auto *console = qobject_cast<QLineSeries *>(chart->series()[1]);
        QCOMPARE(console->name(), u"Яндекс.Вебмастер: средняя позиция"_s);
        QCOMPARE(checks->points(), (QList<QPointF>{{0, 5}, {2, 3}}));
        QCOMPARE(console->points(), (QList<QPointF>{{1, 2.0}, {2, 4.0}}));
        // Another console: its own query's days; one that lacks the query, no second line.
        auto *source = w.findChild<QComboBox *>(u"ConsoleSource"_s);
        source->setCurrentIndex(1);
        emit source->activated(1);
        QCOMPARE(chart->series().size(), 2);
        QCOMPARE(qobject_cast<QLineSeries *>(chart->series()[1])->points(), (QList<QPointF>{{1, 30.0}}));
        source->setCurrentIndex(2);
        emit source->activated(2);
        QCOMPARE(chart->series().size(), 1);
        QVERIFY(!chart->legend()->isVisible());
    }

    void sqiBesideTheDomains_data()
    {
        QTest::addColumn<bool>("points");
        QTest::newRow("collected") << true;
        QTest::newRow("none") << false;
    }
    void sqiBesideTheDomains()
    {
        QFETCH(bool, points);
        QVERIFY(quorin::test::SeedDatabase(DocumentsDatabase(), [&](const Store &s) {
            const qint64 site = s.addSite(u"http://a.example/"_s);
            if (points)
                StoreSqiPoints(s, site, {{u"2026-10-01"_s, 80}, {u"2026-12-01"_s, 130}, {u"2026-11-01"_s, 110}});
        }));
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.showAsStored();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        Ui(w).PageControl1->setCurrentIndex(2);
        Ui(w).PageControl2->setCurrentIndex(1);
        auto *panel = w.findChild<SqiPanel *>();
        QTRY_COMPARE(panel->isVisible(), points);
        if (!points)
            return;
        QCOMPARE(panel->label()->text(), u"ИКС: 130 на 01.12.2026"_s);
        const auto *series = qobject_cast<QLineSeries *>(panel->chart()->chart()->series().value(0));
        QVERIFY(series);
        QCOMPARE(series->points(), (QList<QPointF>{{0, 80}, {1, 110}, {2, 130}}));
    }

    // "Собрать из кабинета…" asks for the console and runs on the worker what the
    // command's `console` runs, the token from the environment; its closing message is
    // shown as the other collections' are, and the views show what was stored.
    void collectsFromTheWindow()
    {
        quorin::test::TestCa ca;
        quorin::test::FakeServer server(ca.serverIdentity());
        quorin::test::Consoles consoles;
        server.setResponder([&consoles](const quorin::test::SeenRequest &r) { return consoles.answer(r); });
        QVERIFY(
            quorin::test::SeedDatabase(DocumentsDatabase(), [](const Store &s) { s.addSite(quorin::test::kSite); }));
        {
            QSettings s(u"Veltrun"_s, u"QuorinWEB"_s);
            s.setValue(QLatin1String(keys::yandexApiHost), server.host());
            s.setValue(QLatin1String(keys::caFile), ca.caFile());
        }
        qputenv(kYandexTokenVariable, quorin::test::kToken);
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.showAsStored();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QSignalSpy ended(&w, &TForm1::runEnded);

        // Cancelled: nothing runs.
        w.findChild<QPushButton *>(u"ConsoleCollect"_s)->click();
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown[0].kind, u"choice"_s);
        QVERIFY(w.runState() == RunState::Idle);
        QVERIFY(server.requests().isEmpty());

        dialogs.choices << 0; // Яндекс.Вебмастер
        QAction *menu = w.findChild<QAction *>(u"CollectFromConsole"_s);
        QVERIFY(menu && menu->isEnabled());
        menu->trigger();
        QVERIFY(w.runState() != RunState::Idle);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
        QCOMPARE(dialogs.shown.size(), 3);
        const auto &closing = dialogs.shown.last();
        QCOMPARE(closing.kind, u"information"_s);
        QVERIFY2(
            closing.text.startsWith(u"Сбор из Яндекс.Вебмастер для сайта https://example.com/ завершён: запросов "_s),
            qPrintable(closing.text));
        QVERIFY(closing.text.endsWith(u", точек ИКС 2."_s));
        QVERIFY(!closing.text.contains(QString::fromLatin1(quorin::test::kToken)));
        for (const quorin::test::SeenRequest &r : server.requests())
            QVERIFY(!r.target.contains(quorin::test::kToken));
        Ui(w).PageControl1->setCurrentIndex(2);
        Ui(w).PageControl2->setCurrentIndex(1);
        QTRY_COMPARE(w.findChild<QLabel *>(u"SqiLabel"_s)->text(), u"ИКС: 130 на 01.12.2026"_s);
        QVERIFY(menu->isEnabled());
    }
};

QUORIN_APP_TEST_MAIN(TestConsoleView)
#include "tst_consoleview.moc"
