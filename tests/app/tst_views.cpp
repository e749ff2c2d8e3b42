// What the window shows of stored data: grids, phrase list, history panel, exports.
#include "appfixture.h"
#include "support/testdatabase.h"

#include "app/dialogs.h"
#include "crawl/pageexport.h"
#include "store/database.h"
#include "store/store.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QChartView>
#include <QLineSeries>
#include <QValueAxis>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <csignal>
#include <functional>
#include <sys/resource.h>

using namespace quorin;
using namespace Qt::StringLiterals;

namespace {

const QString kA = QStringLiteral("http://a.example/");
const QString kB = QStringLiteral("http://b.example/");

struct Fixture {
    qint64 a = 0, b = 0;
    qint64 top = 0, ten = 0, eleven = 0, zero = 0, unchecked = 0, other = 0;
};

// Site A: pages on two days, links on one, no Webmaster rows; phrases with checks on
// 2013-01-10 and 2013-01-11. Site B: a phrase checked on 2013-01-12, the latest day of all.
Fixture seedFixture()
{
    Fixture f;
    quorin::test::SeedDatabase(DocumentsDatabase(), [&](const Store &s) {
        f.a = s.addSite(kA);
        f.b = s.addSite(kB);
        const auto page = [&](const char *url, const char *iso) {
            s.exec(u"INSERT INTO pages (web, url, link0, link1, dates) VALUES (?, ?, 3, 4, ?)"_qs,
                   {f.a, QString::fromLatin1(url), QString::fromLatin1(iso)});
        };
        page("http://a.example/", "2013-01-11");
        page("http://a.example/x", "2013-01-11");
        page("http://a.example/old", "2013-01-01");
        s.exec(u"INSERT INTO links (web, link, tic, dates) VALUES (?, 'http://l.example', 20, '2013-01-11')"_qs, {f.a});
        f.top = s.addPhrase(f.a, u"first"_qs);
        f.ten = s.addPhrase(f.a, u"ten"_qs);
        f.eleven = s.addPhrase(f.a, u"eleven"_qs);
        f.zero = s.addPhrase(f.a, u"zero"_qs);
        f.unchecked = s.addPhrase(f.a, u"unchecked"_qs);
        f.other = s.addPhrase(f.b, u"other site"_qs);
        const auto check = [&](qint64 nk, int pos, const char *iso) {
            s.exec(u"INSERT INTO keys (nk, pos, dates) VALUES (?, ?, ?)"_qs, {nk, pos, QString::fromLatin1(iso)});
        };
        check(f.top, 5, "2013-01-09");
        check(f.top, 0, "2013-01-10");
        check(f.top, 2, "2013-01-11");
        check(f.ten, 10, "2013-01-11");
        check(f.eleven, 11, "2013-01-11");
        check(f.zero, 0, "2013-01-11");
        check(f.other, 3, "2013-01-12");
    });
    return f;
}

// Site A's record of answers: the crawl of 2013-01-11 (whose pages are stored) with
// answers that were not 200, and one of 2013-01-05 that stored no page, its start page
// having answered with a redirect.
void seedAnswers(const Fixture &f)
{
    quorin::test::SeedDatabase(DocumentsDatabase(), [&](const Store &s) {
        const auto answer = [&](const char *iso, int status, const char *failure, const QString &url,
                                const char *target, const char *foundOn, const char *ctype) {
            s.exec(u"INSERT INTO answers (web, url, status, failure, target, ctype, size, ms, foundon, depth, dates) "
                   "VALUES (?, ?, ?, ?, ?, ?, 10, 5, ?, 1, ?)"_qs,
                   {f.a, url, status, QString::fromLatin1(failure), QString::fromLatin1(target), QString::fromLatin1(ctype),
                    QString::fromLatin1(foundOn), QString::fromLatin1(iso)});
        };
        answer("2013-01-11", 200, "", u"http://a.example/"_qs, "", "", "text/html");
        answer("2013-01-11", 404, "", u"http://a.example/missing"_qs, "", "http://a.example/", "text/html");
        answer("2013-01-11", 200, "", u"http://a.example/x"_qs, "", "http://a.example/", "text/html");
        answer("2013-01-11", 301, "", u"http://a.example/y"_qs, "http://a.example/x", "http://a.example/x", "");
        answer("2013-01-11", 0, "timeout", u"http://a.example/slow, \"quoted\""_qs, "", "http://a.example/", "");
        answer("2013-01-05", 301, "", u"http://a.example/"_qs, "https://a.example/", "", "text/html");
    });
}

// Runs `write` with the process's file size limit at `bytes` (a full disk, as a
// writer meets it); false when the limit cannot be set.
bool withFileSizeLimit(rlim_t bytes, const std::function<void()> &write)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    const rlimit unlimited = limit;
    limit.rlim_cur = bytes;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        std::signal(SIGXFSZ, oldHandler);
        return false;
    }
    write();
    setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, oldHandler);
    return true;
}

// The rows of a grid as tab-separated lines.
QStringList gridRows(const QTableView *g)
{
    QStringList rows;
    const QAbstractItemModel *m = g->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c)
            cells << m->data(m->index(r, c)).toString();
        rows << cells.join(u'\t');
    }
    return rows;
}

QString header(const QTableView *g, int section = 0)
{
    return g->model()->headerData(section, Qt::Horizontal).toString();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestViews : public QObject
{
    Q_OBJECT

private slots:
    void init() { ResetTestHome(); }

    void gridsAndTitles()
    {
        seedFixture();
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        QCOMPARE(Ui(w).ComboBox1->currentText(), kA);
        QCOMPARE(Ui(w).ComboBox2->currentText(), u"11.01.2013"_qs);
        QCOMPARE(Ui(w).DBGrid4->model()->rowCount(), 2);
        QCOMPARE(header(Ui(w).DBGrid4), u" URL страницы сайта (всего: 2)"_qs);
        QCOMPARE(header(Ui(w).DBGrid4, 1), u"Внутр. ссылок"_qs);
        QCOMPARE(header(Ui(w).DBGrid4, 2), u"Внешних"_qs);
        QCOMPARE(Ui(w).DBGrid4->model()->data(Ui(w).DBGrid4->model()->index(1, 0)).toString(), u"http://a.example/x"_qs);
        // Numbers stand at the right of their column, text at the left.
        const auto alignment = [](const QTableView *g, int column) {
            return g->model()->data(g->model()->index(0, column), Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask;
        };
        QCOMPARE(alignment(Ui(w).DBGrid4, 1), int(Qt::AlignRight));
        QCOMPARE(alignment(Ui(w).DBGrid4, 2), int(Qt::AlignRight));
        QCOMPARE(alignment(Ui(w).DBGrid2, 1), int(Qt::AlignRight));
        QCOMPARE(alignment(Ui(w).DBGrid3, 0), int(Qt::AlignRight));
        QVERIFY(alignment(Ui(w).DBGrid4, 0) != int(Qt::AlignRight));
        QCOMPARE(header(Ui(w).DBGrid2), u" Домен/сайт, где расположена внешняя ссылка (всего найдено: 1)"_qs);
        QCOMPARE(header(Ui(w).DBGrid2, 1), u"тИЦ"_qs);
        QCOMPARE(header(Ui(w).DBGrid1), u" Домен/сайт, где расположена внешняя ссылка (всего сайтов: 0)"_qs);

        // Another date of the pages.
        Ui(w).ComboBox2->setCurrentIndex(1);
        w.DateSelect();
        QCOMPARE(header(Ui(w).DBGrid4), u" URL страницы сайта (всего: 1)"_qs);

        // An empty date selector covers every date.
        Ui(w).ComboBox2->clear();
        w.GetInfo();
        QCOMPARE(Ui(w).DBGrid4->model()->rowCount(), 3);

        // A Site without pages shows the plain title.
        Ui(w).ComboBox1->setCurrentIndex(1);
        w.ComboBox1Select();
        QCOMPARE(Ui(w).DBGrid4->model()->rowCount(), 0);
        QCOMPARE(header(Ui(w).DBGrid4), u" URL страницы сайта"_qs);
        QCOMPARE(header(Ui(w).DBGrid2), u" Домен/сайт, где расположена внешняя ссылка"_qs);
    }

    // A click on a column title sorts the grid by it, numbers as numbers and addresses
    // as text; a third click gives back the stored order. The filter box shows the
    // rows with a cell that holds its text, and the title says how many show; Ctrl+C
    // and the context menu copy rows and addresses and open an address; the widths the
    // user set and the sort order are there again at the next start.
    void gridsSortFilterCopyAndRemember()
    {
        quorin::test::SeedDatabase(DocumentsDatabase(), [&](const Store &s) {
            const qint64 a = s.addSite(kA);
            const auto page = [&](const QString &url, int internal) {
                s.exec(u"INSERT INTO pages (web, url, link0, link1, dates) VALUES (?, ?, ?, 1, '2013-01-11')"_s,
                       {a, url, internal});
            };
            page(u"http://a.example/"_s, 10);
            page(u"http://a.example/Beta"_s, 9);
            page(u"http://a.example/alpha"_s, 2);
        });
        const auto column = [](const QTableView *g, int c) {
            QStringList out;
            for (int r = 0; r < g->model()->rowCount(); ++r)
                out << g->model()->index(r, c).data().toString();
            return out;
        };
        const auto clickTitle = [](QTableView *g, int section) {
            QHeaderView *h = g->horizontalHeader();
            QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                              QPoint(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2));
        };
        {
            ScriptedDialogs dialogs;
            TForm1 w(&dialogs);
            w.resize(900, 600);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QTableView *grid = Ui(w).DBGrid4;
            const QStringList stored{u"10"_s, u"9"_s, u"2"_s};
            QCOMPARE(column(grid, 1), stored);

            clickTitle(grid, 1);
            QCOMPARE(column(grid, 1), (QStringList{u"2"_s, u"9"_s, u"10"_s}));
            clickTitle(grid, 1);
            QCOMPARE(column(grid, 1), (QStringList{u"10"_s, u"9"_s, u"2"_s}));
            clickTitle(grid, 1);
            QCOMPARE(column(grid, 1), stored);
            clickTitle(grid, 0);
            QCOMPARE(column(grid, 0), (QStringList{u"http://a.example/"_s, u"http://a.example/alpha"_s, u"http://a.example/Beta"_s}));

            // Ctrl+F goes to the filter; the rows and the title follow its text.
            w.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&w));
            QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
            auto *filter = w.findChild<QLineEdit *>(u"Filter1"_s);
            QVERIFY(filter);
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(filter));
            QTest::keyClicks(filter, u"BET"_s);
            QCOMPARE(column(grid, 0), QStringList{u"http://a.example/Beta"_s});
            QCOMPARE(header(grid), u" URL страницы сайта (всего: 3) — показано: 1"_s);
            filter->clear();
            QCOMPARE(grid->model()->rowCount(), 3);
            QCOMPARE(header(grid), u" URL страницы сайта (всего: 3)"_s);

            // Rows selected together are copied as tab-separated lines, in the order shown.
            grid->setFocus();
            grid->selectionModel()->select(grid->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            grid->selectionModel()->select(grid->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            QApplication::clipboard()->clear();
            QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
            QCOMPARE(QApplication::clipboard()->text(), u"http://a.example/\t10\t1\nhttp://a.example/Beta\t9\t1\n"_s);
            grid->setCurrentIndex(grid->model()->index(1, 2));
            grid->findChild<QAction *>(u"CopyAddress"_s)->trigger();
            QCOMPARE(QApplication::clipboard()->text(), u"http://a.example/alpha"_s);
            grid->findChild<QAction *>(u"OpenAddress"_s)->trigger();
            QCOMPARE(dialogs.opened, QStringList{u"http://a.example/alpha"_s});

            // The user widens the second column by dragging its right edge.
            QHeaderView *h = grid->horizontalHeader();
            const int edge = h->sectionViewportPosition(1) + h->sectionSize(1) - 1;
            const int widened = h->sectionSize(1) + 40;
            QTest::mousePress(h->viewport(), Qt::LeftButton, {}, QPoint(edge, h->height() / 2));
            QTest::mouseMove(h->viewport(), QPoint(edge + 40, h->height() / 2));
            QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, QPoint(edge + 40, h->height() / 2));
            QCOMPARE(h->sectionSize(1), widened);
            // Fitting the columns to the window keeps it.
            w.resize(1000, 650);
            QTRY_COMPARE(h->sectionSize(1), widened);
            w.close();
        }
        ScriptedDialogs dialogs;
        TForm1 again(&dialogs);
        again.resize(900, 600);
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QTableView *grid = Ui(again).DBGrid4;
        QTRY_COMPARE(grid->horizontalHeader()->sortIndicatorSection(), 0);
        QCOMPARE(column(grid, 0), (QStringList{u"http://a.example/"_s, u"http://a.example/alpha"_s, u"http://a.example/Beta"_s}));
        const QStringList widths = QSettings(u"Veltrun"_s, u"QuorinWEB"_s).value(u"Grid/DBGrid4/Widths"_s).toString().split(u',');
        QCOMPARE(widths.size(), 3);
        QTRY_COMPARE(grid->columnWidth(1), widths[1].toInt());
        QCOMPARE(grid->columnWidth(0), widths[0].toInt());
    }

    // A save dialog starts in the folder last used for its kind of export (at first the
    // documents folder, also after a restart) and proposes a name from the Site and the
    // date; after the save the status bar names the file, the message is as always.
    void exportsStartInTheLastFolder()
    {
        seedFixture();
        QTemporaryDir dir;
        const QString documents = TestHome().path() + u"/Documents"_s;
        const QString list = dir.filePath(u"list.txt"_s);
        {
            ScriptedDialogs dialogs;
            TForm1 w(&dialogs);
            dialogs.files = {list};
            w.Button7Click();
            QCOMPARE(dialogs.saveStarts.size(), 1);
            QCOMPARE(dialogs.saveStarts[0].folder, documents);
            QCOMPARE(dialogs.saveStarts[0].fileName, documents + u"/a.example-2013-01-11-pages.txt"_s);
            QVERIFY(QFile::exists(list));
            QCOMPARE(dialogs.shown.last().text, PageListSavedMessage(kA));
            QCOMPARE(Ui(w).StatusBar1->currentMessage(), u" Записан файл: "_s + list);

            // The same kind again starts where the last went; another kind, in its own.
            w.Button7Click();
            QCOMPARE(dialogs.saveStarts[1].folder, dir.path());
            QCOMPARE(dialogs.saveStarts[1].fileName, dir.filePath(u"a.example-2013-01-11-pages.txt"_s));
            w.Button9Click();
            QCOMPARE(dialogs.saveStarts[2].fileName, documents + u"/a.example-2013-01-11-sitemap.xml"_s);
            Ui(w).PageControl1->setCurrentIndex(2);
            w.Button4Click();
            QCOMPARE(dialogs.saveStarts[3].fileName, documents + u"/a.example-2013-01-11-links.txt"_s);
        }
        ScriptedDialogs dialogs;
        TForm1 again(&dialogs);
        again.Button7Click();
        QCOMPARE(dialogs.saveStarts.value(0).folder, dir.path());
    }

    // Grids longer than one fetch: every row is shown, and what another connection
    // writes afterwards is seen at the next refresh (a grid that is read only in part
    // must not hold the window's connection on an old state of the file).
    void longGridsFollowLaterWrites()
    {
        const Fixture f = seedFixture();
        const auto addRows = [&](int from, int to) {
            OpenDatabase(DocumentsDatabase(), u"writer"_qs);
            {
                const Store s(QSqlDatabase::database(u"writer"_qs));
                s.transaction([&] {
                    for (int i = from; i < to; ++i) {
                        s.exec(u"INSERT INTO pages (web, url, dates) VALUES (?, ?, '2013-01-11')"_qs,
                               {f.a, u"http://a.example/p%1"_qs.arg(i)});
                        s.exec(u"INSERT INTO links (web, link, dates) VALUES (?, ?, '2013-01-11')"_qs,
                               {f.a, u"http://l%1.example"_qs.arg(i)});
                        s.exec(u"INSERT INTO webmaster (web, link, dates) VALUES (?, ?, '2013-01-11')"_qs,
                               {f.a, u"http://w%1.example"_qs.arg(i)});
                    }
                });
            }
            CloseDatabase(u"writer"_qs);
        };
        addRows(0, 600);
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        QCOMPARE(Ui(w).DBGrid4->model()->rowCount(), 602);
        QCOMPARE(Ui(w).DBGrid2->model()->rowCount(), 601);
        QCOMPARE(Ui(w).DBGrid1->model()->rowCount(), 600);

        addRows(600, 700);
        // A refresh shows the first rows again, and leaves the keyboard focus where the
        // user put it.
        w.resize(800, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        QTRY_VERIFY(w.isActiveWindow());
        Ui(w).DBGrid4->scrollToBottom();
        QVERIFY(Ui(w).DBGrid4->verticalScrollBar()->value() > 0);
        w.ComboBox1Select();
        QCOMPARE(Ui(w).DBGrid4->verticalScrollBar()->value(), 0);
        Ui(w).PageControl1->setCurrentIndex(1);
        Ui(w).Button3->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), Ui(w).Button3);
        w.ComboBox1Select();
        QCOMPARE(QApplication::focusWidget(), Ui(w).Button3);
        Ui(w).PageControl1->setCurrentIndex(0);
        QCOMPARE(header(Ui(w).DBGrid4), u" URL страницы сайта (всего: 702)"_qs);
        QCOMPARE(Ui(w).DBGrid4->model()->rowCount(), 702);
        QCOMPARE(Ui(w).DBGrid4->model()->data(Ui(w).DBGrid4->model()->index(701, 0)).toString(), u"http://a.example/p699"_qs);
        QCOMPARE(header(Ui(w).DBGrid2), u" Домен/сайт, где расположена внешняя ссылка (всего найдено: 701)"_qs);
        QCOMPARE(Ui(w).DBGrid1->model()->rowCount(), 700);
    }

    void phrasePositions()
    {
        const Fixture f = seedFixture();
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        // The latest check of all is Site B's, so Site A's phrases all show "-".
        QCOMPARE(Ui(w).ListView1->headerItem()->text(1), u"Позиция на 12.01.2013 г."_qs);
        QCOMPARE(Ui(w).ListView1->topLevelItemCount(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(Ui(w).ListView1->topLevelItem(i)->text(1), u"-"_qs);
            QCOMPARE(Ui(w).ListView1->topLevelItem(i)->data(0, Qt::UserRole).toInt(), -1);
        }
        QCOMPARE(Ui(w).ListView1->topLevelItem(0)->text(2), QString::number(f.top));
        QVERIFY(Ui(w).ListView1->isColumnHidden(2));

        // Without Site B's later check, Site A's day is the latest.
        Ui(w).ComboBox1->setCurrentIndex(1);
        w.ComboBox1Select();
        Ui(w).ListView1->setCurrentItem(Ui(w).ListView1->topLevelItem(0));
        dialogs.answers = {true};
        w.Button6Click();
        Ui(w).ComboBox1->setCurrentIndex(0);
        w.ComboBox1Select();
        QCOMPARE(Ui(w).ListView1->headerItem()->text(1), u"Позиция на 11.01.2013 г."_qs);
        const QList<std::tuple<QString, QString, int>> expected = {
            {u"first"_qs, u"2"_qs, 1}, {u"ten"_qs, u"10"_qs, 1}, {u"eleven"_qs, u"11"_qs, 0},
            {u"zero"_qs, u"-"_qs, 0}, {u"unchecked"_qs, u"-"_qs, -1}};
        for (int i = 0; i < expected.size(); ++i) {
            const auto &[name, position, image] = expected[i];
            QTreeWidgetItem *item = Ui(w).ListView1->topLevelItem(i);
            QCOMPARE(item->text(0), name);
            QCOMPARE(item->text(1), position);
            QCOMPARE(item->data(0, Qt::UserRole).toInt(), image);
            QCOMPARE(item->icon(0).isNull(), image < 0);
        }
    }

    void noSites()
    {
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.GetInfo();
        QCOMPARE(Ui(w).ListView1->topLevelItemCount(), 0);
        QCOMPARE(Ui(w).DBGrid4->model()->rowCount(), 0);
        QCOMPARE(Ui(w).DBGrid1->model()->rowCount(), 0);
        // Empty grids still name their columns.
        QCOMPARE(Ui(w).DBGrid4->model()->columnCount(), 3);
        QCOMPARE(header(Ui(w).DBGrid4), u" URL страницы сайта"_qs);
        QCOMPARE(header(Ui(w).DBGrid4, 2), u"Внешних"_qs);
        QCOMPARE(header(Ui(w).DBGrid2, 1), u"тИЦ"_qs);
        QCOMPARE(header(Ui(w).DBGrid1), u" Домен/сайт, где расположена внешняя ссылка"_qs);
        QCOMPARE(header(Ui(w).DBGrid3), u"Позиция"_qs);
        QCOMPARE(header(Ui(w).DBGrid3, 1), u"Дата"_qs);
        w.Button5Click();
        QCOMPARE(dialogs.shown.size(), 1);
        QVERIFY(!w.Form4()->isVisible());
    }

    void historyPanel()
    {
        const Fixture f = seedFixture();
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        // The first phrase is selected and its history loaded: two found checks, the 0 left out.
        QCOMPARE(Ui(w).label3->text(), u"Ключевик: first"_qs);
        QCOMPARE(Ui(w).label4->text(), u"Количество проверок: 2 (09.01.2013 - 11.01.2013)"_qs);
        QCOMPARE(Ui(w).DBGrid3->model()->rowCount(), 2);
        QCOMPARE(Ui(w).DBGrid3->model()->data(Ui(w).DBGrid3->model()->index(0, 1)).toString(), u"11.01.2013"_qs);
        QCOMPARE(Ui(w).DBGrid3->model()->data(Ui(w).DBGrid3->model()->index(0, 0)).toInt(), 2);
        auto *series = qobject_cast<QLineSeries *>(Ui(w).DBChart1->chart()->series().value(0));
        QVERIFY(series);
        QCOMPARE(series->points(), (QList<QPointF>{{0, 5}, {1, 2}}));
        QCOMPARE(series->pen().width(), 2);
        QCOMPARE(series->pen().color().rgb(), QColor(0, 128, 255).rgb());
        QVERIFY(!Ui(w).DBChart1->chart()->legend()->isVisible());
        auto *yAxis = qobject_cast<QValueAxis *>(Ui(w).DBChart1->chart()->axes(Qt::Vertical).value(0));
        QVERIFY(yAxis && yAxis->isReverse());

        // One check; none.
        const auto select = [&](int row) {
            Ui(w).ListView1->setCurrentItem(Ui(w).ListView1->topLevelItem(row));
            w.ListView1Click();
        };
        select(1);
        QCOMPARE(Ui(w).label4->text(), u"Количество проверок: 1 (11.01.2013 - 11.01.2013)"_qs);
        select(3);
        QCOMPARE(Ui(w).label3->text(), u"Ключевик: zero"_qs);
        QCOMPARE(Ui(w).label4->text(), u"Проверок пока не было"_qs);
        QCOMPARE(Ui(w).DBGrid3->model()->rowCount(), 0);
        Q_UNUSED(f);
    }

    void addingAndDeletingPhrases()
    {
        const Fixture f = seedFixture();
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.Button5Click();
        QVERIFY(w.Form4()->isVisible());
        QVERIFY(w.Form4()->Edit1->text().isEmpty());
        QVERIFY(!w.Form4()->Button1->isEnabled());
        const QString odd = u"\"окна\" 'пвх'; дёшево"_qs;
        w.Form4()->Edit1->insert(odd); // typed
        QVERIFY(w.Form4()->Button1->isEnabled());
        QTest::mouseClick(w.Form4()->Button1, Qt::LeftButton);
        QCOMPARE(Ui(w).ListView1->topLevelItemCount(), 6);
        QCOMPARE(Ui(w).ListView1->topLevelItem(5)->text(0), odd);
        QCOMPARE(w.Form4()->Edit1->maxLength(), 255);

        // Shown again: empty field, OK disabled.
        w.Button5Click();
        QVERIFY(w.Form4()->Edit1->text().isEmpty());
        QVERIFY(!w.Form4()->Button1->isEnabled());
        w.Form4()->reject();

        // Deleting the first phrase takes its checks and no others.
        Ui(w).ListView1->setCurrentItem(Ui(w).ListView1->topLevelItem(0));
        dialogs.answers = {false};
        w.Button6Click();
        QCOMPARE(dialogs.shown.last().text, u"Удалить запрос (ключевое слово: \"first\") и всю статистику по нему?"_qs);
        QCOMPARE(Ui(w).ListView1->topLevelItemCount(), 6);
        dialogs.answers = {true};
        w.Button6Click();
        QCOMPARE(Ui(w).ListView1->topLevelItemCount(), 5);
        OpenDatabase(DocumentsDatabase(), u"check"_qs);
        {
            QSqlQuery q(QSqlDatabase::database(u"check"_qs));
            q.exec(QStringLiteral("SELECT count(*), sum(nk = %1) FROM keys").arg(f.top));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 4);
            QCOMPARE(q.value(1).toInt(), 0);
        }
        CloseDatabase(u"check"_qs);

        // Nothing selected: nothing asked.
        Ui(w).ListView1->clearSelection();
        const auto asked = dialogs.shown.size();
        w.Button6Click();
        QCOMPARE(dialogs.shown.size(), asked);
    }

    void doubleClicks()
    {
        seedFixture();
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        Ui(w).DBGrid4->setCurrentIndex(Ui(w).DBGrid4->model()->index(1, 0));
        w.DBGrid4DblClick();
        Ui(w).DBGrid2->setCurrentIndex(Ui(w).DBGrid2->model()->index(0, 0));
        w.DBGrid2DblClick();
        w.DBGrid1DblClick(); // empty grid: nothing
        QCOMPARE(dialogs.opened, (QStringList{u"http://a.example/x"_qs, u"http://l.example"_qs}));
    }

    void phraseExport()
    {
        seedFixture();
        QTemporaryDir dir;
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        const QString path = dir.filePath(u"phrases.txt"_qs);
        dialogs.files = {path};
        w.Button3Click();
        QCOMPARE(readFile(path), QByteArray("first;-\r\nten;-\r\neleven;-\r\nzero;-\r\nunchecked;-\r\n"));
        QCOMPARE(dialogs.shown.last().text, u"Экспорт списка ключевых фраз, с номерами позиций в поиске, выполнен для сайта http://a.example/"_qs);

        // Cancel writes nothing and says nothing.
        const auto count = dialogs.shown.size();
        w.Button3Click();
        QCOMPARE(dialogs.shown.size(), count);

        // A file that cannot be written: a message naming it, no success message.
        const QString bad = dir.filePath(u"missing/phrases.txt"_qs);
        dialogs.files = {bad};
        w.Button3Click();
        QCOMPARE(dialogs.shown.last().kind, u"error"_qs);
        QVERIFY(dialogs.shown.last().text.contains(bad));
    }

    void pageExports()
    {
        seedFixture();
        QTemporaryDir dir;
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        const QString list = dir.filePath(u"pages.txt"_qs);
        const QString xml = dir.filePath(u"sitemap.xml"_qs);
        dialogs.files = {list, xml};
        w.Button7Click();
        QCOMPARE(readFile(list), QByteArray("http://a.example/\r\nhttp://a.example/x\r\n"));
        QCOMPARE(dialogs.shown.last().text, u"Список страниц сайта: http://a.example/, успешно сохранён! "_qs);
        w.Button9Click();
        const QByteArray sitemap = readFile(xml);
        QVERIFY(sitemap.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
        QCOMPARE(sitemap.count("<url>"), 2);
        QVERIFY(sitemap.contains("<priority>0.8</priority>\r\n</url>\r\n<url>\r\n<loc>http://a.example/x</loc>"));
        QCOMPARE(dialogs.shown.last().text, u"Карта сайта в формате XML, для: http://a.example/, успешна сохранена! "_qs);
        // Cancel writes nothing and says nothing.
        const auto count = dialogs.shown.size();
        w.Button8Click();
        QCOMPARE(dialogs.shown.size(), count);
    }

    // Beside the page grid, the answers of the selected date that were not 200; under
    // the standard link rules the date selector offers every crawl's date, a crawl
    // without pages included, under the classic rules the dates of pages alone.
    void answersBesideThePages()
    {
        seedAnswers(seedFixture());
        {
            ScriptedDialogs dialogs;
            TForm1 classic(&dialogs);
            QCOMPARE(items(Ui(classic).ComboBox2), (QStringList{u"11.01.2013"_qs, u"01.01.2013"_qs}));
        }
        QSettings(u"Veltrun"_qs, u"QuorinWEB"_qs).setValue(u"linkRules"_qs, u"standard"_qs);
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        const QTableView *answers = Ui(w).DBGrid5;
        QCOMPARE(answers->model()->columnCount(), 4);
        QCOMPARE(header(answers, 0), u"Ответ"_qs);
        QCOMPARE(header(answers, 1), u" Адрес, ответ не 200 (всего: 3)"_qs);
        QCOMPARE(header(answers, 2), u" Найден на странице"_qs);
        QCOMPARE(header(answers, 3), u" Перенаправление на"_qs);
        QCOMPARE(gridRows(answers), (QStringList{u"404\thttp://a.example/missing\thttp://a.example/\t"_qs,
                                                 u"301\thttp://a.example/y\thttp://a.example/x\thttp://a.example/x"_qs,
                                                 u"timeout\thttp://a.example/slow, \"quoted\"\thttp://a.example/\t"_qs}));
        // An address cut by its column shows whole as its tooltip.
        QCOMPARE(answers->model()->data(answers->model()->index(0, 1), Qt::ToolTipRole).toString(), u"http://a.example/missing"_qs);

        QCOMPARE(items(Ui(w).ComboBox2), (QStringList{u"11.01.2013"_qs, u"05.01.2013"_qs, u"01.01.2013"_qs}));
        // The crawl whose start page redirected: no pages, the redirect named.
        Ui(w).ComboBox2->setCurrentIndex(1);
        w.DateSelect();
        QCOMPARE(Ui(w).DBGrid4->model()->rowCount(), 0);
        QCOMPARE(gridRows(answers), QStringList{u"301\thttp://a.example/\t\thttps://a.example/"_qs});
        // A date without a record of answers: the titles stay.
        Ui(w).ComboBox2->setCurrentIndex(2);
        w.DateSelect();
        QCOMPARE(Ui(w).DBGrid4->model()->rowCount(), 1);
        QCOMPARE(answers->model()->rowCount(), 0);
        QCOMPARE(header(answers, 1), u" Адрес, ответ не 200"_qs);
        QCOMPARE(header(answers, 3), u" Перенаправление на"_qs);

        // A double-click opens the address.
        Ui(w).ComboBox2->setCurrentIndex(0);
        w.DateSelect();
        w.resize(740, 550);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QRect cell = answers->visualRect(answers->model()->index(1, 0));
        QTest::mouseClick(answers->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(answers->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(dialogs.opened, QStringList{u"http://a.example/y"_qs});

        // Deleting the date's pages takes its answers too.
        dialogs.answers = {true};
        w.SpeedButton1Click();
        QCOMPARE(items(Ui(w).ComboBox2), (QStringList{u"05.01.2013"_qs, u"01.01.2013"_qs}));
        QCOMPARE(gridRows(answers), QStringList{u"301\thttp://a.example/\t\thttps://a.example/"_qs});

        // Another Site: nothing, under the titles.
        Ui(w).ComboBox1->setCurrentIndex(1);
        w.ComboBox1Select();
        QCOMPARE(answers->model()->rowCount(), 0);
        QCOMPARE(header(answers, 0), u"Ответ"_qs);
    }

    // The page grid and the whole record of answers of the selected date as CSV.
    void csvExports()
    {
        seedAnswers(seedFixture());
        // The standard rules, so that the date of the crawl without pages can be chosen.
        QSettings(u"Veltrun"_qs, u"QuorinWEB"_qs).setValue(u"linkRules"_qs, u"standard"_qs);
        QTemporaryDir dir;
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        QCOMPARE(Ui(w).Button11->text(), u"Экспорт страниц в файл CSV"_qs);
        QCOMPARE(Ui(w).Button12->text(), u"Экспорт ответов в файл CSV"_qs);
        const QString pages = dir.filePath(u"pages.csv"_qs);
        const QString answers = dir.filePath(u"answers.csv"_qs);
        dialogs.files = {pages, answers};
        QTest::mouseClick(Ui(w).Button11, Qt::LeftButton);
        QCOMPARE(readFile(pages), QByteArray("address,internal links,external links\r\n"
                                             "http://a.example/,3,4\r\nhttp://a.example/x,3,4\r\n"));
        QCOMPARE(dialogs.shown.last().kind, u"information"_qs);
        QCOMPARE(dialogs.shown.last().text, u"Список страниц в формате CSV, для: http://a.example/, успешно сохранён!"_qs);
        QTest::mouseClick(Ui(w).Button12, Qt::LeftButton);
        QCOMPARE(readFile(answers),
                 QByteArray("address,status,failure,redirect target,content type,size,time ms,found on,depth\r\n"
                            "http://a.example/,200,,,text/html,10,5,,1\r\n"
                            "http://a.example/missing,404,,,text/html,10,5,http://a.example/,1\r\n"
                            "http://a.example/x,200,,,text/html,10,5,http://a.example/,1\r\n"
                            "http://a.example/y,301,,http://a.example/x,,10,5,http://a.example/x,1\r\n"
                            "\"http://a.example/slow, \"\"quoted\"\"\",0,timeout,,,10,5,http://a.example/,1\r\n"));
        QCOMPARE(dialogs.shown.last().text, u"Журнал ответов в формате CSV, для: http://a.example/, успешно сохранён!"_qs);

        // Another date: its rows only.
        Ui(w).ComboBox2->setCurrentIndex(1);
        w.DateSelect();
        dialogs.files = {answers, pages};
        w.Button12Click();
        QCOMPARE(readFile(answers), QByteArray("address,status,failure,redirect target,content type,size,time ms,found on,depth\r\n"
                                               "http://a.example/,301,,https://a.example/,text/html,10,5,,1\r\n"));
        w.Button11Click();
        QCOMPARE(readFile(pages), QByteArray("address,internal links,external links\r\n"));

        // Cancel writes nothing and says nothing.
        const auto count = dialogs.shown.size();
        w.Button12Click();
        w.Button11Click();
        QCOMPARE(dialogs.shown.size(), count);

        // A file that cannot be written whole: an error naming it, the file there
        // before as it was, no success message.
        {
            QFile old(answers);
            QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate) && old.write("old") == 3);
        }
        Ui(w).ComboBox2->setCurrentIndex(0);
        w.DateSelect();
        dialogs.files = {answers};
        QVERIFY(withFileSizeLimit(100, [&] { w.Button12Click(); }));
        QCOMPARE(dialogs.shown.size(), count + 1);
        QCOMPARE(dialogs.shown.last().kind, u"error"_qs);
        QVERIFY2(dialogs.shown.last().text.contains(answers), qPrintable(dialogs.shown.last().text));
        QCOMPARE(readFile(answers), QByteArray("old"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{u"answers.csv"_qs, u"pages.csv"_qs}));
    }

    void chartBitmap()
    {
        seedFixture();
        QTemporaryDir dir;
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        w.resize(900, 700);
        Ui(w).PageControl1->setCurrentIndex(1);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QString path = dir.filePath(u"chart.bmp"_qs);
        dialogs.files = {path};
        w.Button10Click();
        QImage image;
        QVERIFY(image.load(path, "BMP"));
        QCOMPARE(image.size(), Ui(w).DBChart1->size());
        QCOMPARE(QColor(image.pixel(2, 2)), QColor(Qt::white));
        QVERIFY(dialogs.shown.isEmpty());

        // No room for the image (here the process's file size limit): an error naming
        // the file, and the file there before stays as it was.
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        }
        dialogs.files = {path};
        QVERIFY(withFileSizeLimit(64 * 1024, [&] { w.Button10Click(); }));
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown[0].kind, u"error"_qs);
        QVERIFY2(dialogs.shown[0].text.contains(path), qPrintable(dialogs.shown[0].text));
        QCOMPARE(readFile(path), QByteArray("old"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"chart.bmp"_qs});
    }
};

QUORIN_APP_TEST_MAIN(TestViews)
#include "tst_views.moc"
