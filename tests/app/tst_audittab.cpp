// The window's site audit tab over a stored crawl: the kinds with their counts, the
// addresses of a kind, the pages that link to one, the filter, sorting and the exports.
#include "appfixture.h"
#include "support/testdatabase.h"

#include "app/audittab.h"
#include "store/answers.h"
#include "store/audit.h"
#include "store/store.h"

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

using namespace quorin;
using namespace Qt::StringLiterals;

namespace {

const QString kSite = u"https://a.example/"_s;

QString At(const QString &path)
{
    return u"https://a.example"_s + path;
}

// Today's crawl: a home page linking to two pages and to a 404; page /b has no title
// and is linked from /a as well; /c repeats /a's title.
void SeedCrawl()
{
    test::SeedDatabase(DocumentsDatabase(), [](const Store &s) {
        const qint64 site = s.addSite(kSite);
        AnswerWriter answers(s, site);
        for (const char *path : {"/", "/a", "/b", "/c"}) {
            s.insertPage(site, At(QString::fromLatin1(path)), 2, 1);
            AnswerRecord r;
            r.url = At(QString::fromLatin1(path));
            r.status = 200;
            r.contentType = u"text/html"_s;
            r.ms = 120;
            r.depth = path[1] ? 1 : 0;
            answers.insert(r);
        }
        AnswerRecord gone;
        gone.url = At(u"/gone"_s);
        gone.status = 404;
        gone.foundOn = At(u"/"_s);
        answers.insert(gone);
        AuditWriter writer(s, site);
        const auto page = [&](const QString &path, const QString &title) {
            FactRecord f;
            f.url = At(path);
            f.title = title;
            f.titleCount = title.isEmpty() ? 0 : 1;
            f.description = u"Описание "_s + path;
            f.h1 = u"Заголовок"_s;
            f.h1Count = 1;
            f.indexable = true;
            f.words = 300;
            f.hash = path;
            writer.insertFacts(f);
        };
        page(u"/"_s, u"Главная"_s);
        page(u"/a"_s, u"Страница"_s);
        page(u"/b"_s, QString());
        page(u"/c"_s, u"Страница"_s);
        writer.insertEdges(At(u"/"_s), {At(u"/a"_s), At(u"/b"_s), At(u"/gone"_s)});
        writer.insertEdges(At(u"/a"_s), {At(u"/b"_s), At(u"/c"_s)});
    });
}

// The count shown for a kind in the kinds grid.
int CountOf(const QTableView *kinds, const QString &name)
{
    const QAbstractItemModel *m = kinds->model();
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 0).data().toString() == name)
            return m->index(r, 1).data().toInt();
    return -1;
}

void ChooseKind(QTableView *kinds, const QString &name)
{
    const QAbstractItemModel *m = kinds->model();
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 0).data().toString() == name)
            kinds->setCurrentIndex(m->index(r, 0));
}

QStringList Column(const QTableView *grid, int column)
{
    QStringList values;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        values << grid->model()->index(r, column).data().toString();
    return values;
}

} // namespace

class TestAuditTab : public QObject
{
    Q_OBJECT

private slots:
    void init() { ResetTestHome(); }

    void showsTheKindsAndTheirAddresses()
    {
        SeedCrawl();
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        auto *tab = w.findChild<AuditTab *>();
        QVERIFY(tab);
        QTRY_VERIFY(!tab->isLoading());
        QCOMPARE(tab->dateSelector()->currentText(), QDate::currentDate().toString(u"dd.MM.yyyy"_s));

        QCOMPARE(CountOf(tab->kindsGrid(), u"Нет title"_s), 1);
        QCOMPARE(CountOf(tab->kindsGrid(), u"Повторяющийся title"_s), 2);
        QCOMPARE(CountOf(tab->kindsGrid(), u"Ошибка клиента (4xx)"_s), 1);
        QCOMPARE(CountOf(tab->kindsGrid(), u"Медленный ответ"_s), 0);

        // A broken link: the page that carries it and its target.
        ChooseKind(tab->kindsGrid(), u"Битая ссылка"_s);
        QCOMPARE(Column(tab->pagesGrid(), 0), QStringList{At(u"/"_s)});
        QCOMPARE(Column(tab->pagesGrid(), 1), QStringList{At(u"/gone"_s)});
        tab->pagesGrid()->setCurrentIndex(tab->pagesGrid()->model()->index(0, 0));
        QCOMPARE(tab->inlinksList()->count(), 1);
        QCOMPARE(tab->inlinksList()->item(0)->text(), At(u"/"_s));

        // The duplicated title: both pages, each naming the other; the filter; a
        // double-click opens the page.
        ChooseKind(tab->kindsGrid(), u"Повторяющийся title"_s);
        QCOMPARE(Column(tab->pagesGrid(), 0), (QStringList{At(u"/a"_s), At(u"/c"_s)}));
        tab->filterBox()->setText(u"/nowhere"_s);
        QCOMPARE(Column(tab->pagesGrid(), 0), QStringList());
        tab->filterBox()->clear();
        QCOMPARE(tab->pagesGrid()->model()->rowCount(), 2);
        // Sorted by the address, the other way round.
        tab->pagesGrid()->sortByColumn(0, Qt::DescendingOrder);
        QCOMPARE(Column(tab->pagesGrid(), 0), (QStringList{At(u"/c"_s), At(u"/a"_s)}));
        tab->pagesGrid()->setCurrentIndex(tab->pagesGrid()->model()->index(0, 0));
        emit tab->pagesGrid()->doubleClicked(tab->pagesGrid()->currentIndex());
        QCOMPARE(dialogs.opened, QStringList{At(u"/c"_s)});
        // /c is linked from /a.
        QCOMPARE(tab->inlinksList()->count(), 1);
        QCOMPARE(tab->inlinksList()->item(0)->text(), At(u"/a"_s));
    }

    void exportsWhatItShows()
    {
        SeedCrawl();
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        auto *tab = w.findChild<AuditTab *>();
        QTRY_VERIFY(!tab->isLoading());
        const QString csv = TestHome().path() + u"/issues.csv"_s;
        const QString html = TestHome().path() + u"/audit.html"_s;
        dialogs.files = {csv, html};
        tab->findChild<QPushButton *>(u"AuditIssuesCsv"_s)->click();
        tab->findChild<QPushButton *>(u"AuditReport"_s)->click();
        QFile issues(csv);
        QVERIFY(issues.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(issues.readAll());
        QVERIFY2(text.startsWith(u"kind,severity,url,detail\r\n"_s), qPrintable(text));
        QVERIFY(text.contains(u"broken-link,error,"_s + At(u"/"_s) + u',' + At(u"/gone"_s)));
        QFile report(html);
        QVERIFY(report.open(QIODevice::ReadOnly));
        QVERIFY(report.readAll().contains(kSite.toUtf8()));
        QCOMPARE(dialogs.shown.size(), 2);
        QCOMPARE(dialogs.shown.last().text, u"Отчёт об аудите сайта, для: "_s + kSite + u", успешно сохранён!"_s);
    }

    // The page grid of a crawl with facts shows each page's status, title, time and
    // depth besides its links; a crawl without them keeps its three columns.
    void pageGridShowsTheFacts()
    {
        SeedCrawl();
        test::SeedDatabase(DocumentsDatabase(), [](const Store &s) {
            const qint64 plain = s.addSite(u"http://plain.example/"_s);
            s.insertPage(plain, u"http://plain.example/"_s, 3, 1);
        });
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        const QAbstractItemModel *grid = Ui(w).DBGrid4->model();
        QCOMPARE(Ui(w).ComboBox1->currentText(), u"http://plain.example/"_s);
        QCOMPARE(grid->columnCount(), 3);
        Ui(w).ComboBox1->setCurrentIndex(Ui(w).ComboBox1->findText(kSite));
        w.ComboBox1Select();
        QCOMPARE(grid->columnCount(), 7);
        QStringList titles, first, second;
        for (int c = 0; c < grid->columnCount(); ++c) {
            titles << grid->headerData(c, Qt::Horizontal).toString();
            first << grid->index(0, c).data().toString();
            second << grid->index(2, c).data().toString();
        }
        QCOMPARE(titles.mid(3), (QStringList{u"Статус"_s, u"Title"_s, u"Время, мс"_s, u"Глубина"_s}));
        QCOMPARE(first, (QStringList{At(u"/"_s), u"2"_s, u"1"_s, u"200"_s, u"Главная"_s, u"120"_s, u"0"_s}));
        QCOMPARE(second, (QStringList{At(u"/b"_s), u"2"_s, u"1"_s, u"200"_s, QString(), u"120"_s, u"1"_s}));
        // Back to the classic Site: three columns again.
        Ui(w).ComboBox1->setCurrentIndex(Ui(w).ComboBox1->findText(u"http://plain.example/"_s));
        w.ComboBox1Select();
        QCOMPARE(grid->columnCount(), 3);
    }

    // A Site crawled under the classic rules has no audit: the tab says so and offers
    // no export.
    void nothingToShow()
    {
        test::SeedDatabase(DocumentsDatabase(), [](const Store &s) { s.addSite(u"http://plain.example/"_s); });
        ScriptedDialogs dialogs;
        TForm1 w(&dialogs);
        auto *tab = w.findChild<AuditTab *>();
        QTRY_VERIFY(!tab->isLoading());
        QCOMPARE(tab->dateSelector()->count(), 0);
        QCOMPARE(tab->pagesGrid()->model()->rowCount(), 0);
        QVERIFY(!tab->findChild<QPushButton *>(u"AuditReport"_s)->isEnabled());
    }
};

QUORIN_APP_TEST_MAIN(TestAuditTab)
#include "tst_audittab.moc"
