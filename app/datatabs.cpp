/*
 * Builds the tabs that show a site's stored data by collection date: pages with the answers of the
 * crawl, links found in search, and domains from the webmaster's list. A derived constructor calls
 * build() first, because addStrip() and fitColumns() use the grid, date selector and delete button
 * made there. After that, reload() reads the rows of the date in the selector, while
 * refreshDuringRun() reads today's rows whatever date is selected. Exports ask the workspace for a
 * path, collect their rows and report through tellExport(). A confirmed deletion ends in
 * dataChanged(), so the tab does not reload itself.
 */
#include "datatabs.h"

#include "answersview.h"
#include "comparedialog.h"
#include "consoleviews.h"
#include "userdialogs.h"
#include "workspace.h"

#include "backlinks/backlinkexport.h"
#include "common/settings.h"
#include "common/siteaddress.h"
#include "common/textutil.h"
#include "crawl/csvexport.h"
#include "crawl/pageexport.h"
#include "crawl/sitecrawler.h"
#include "store/answers.h"
#include "store/views.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace quorin {
namespace {

// Plain headings of the address column. The reload() methods start again from these texts, so a
// count is never appended to a heading that already has one.
const QString kPagesTitle = QStringLiteral(" URL страницы сайта");
const QString kLinksTitle = QStringLiteral(" Домен/сайт, где расположена внешняя ссылка");

// Appends a labelled count in brackets: kLinksTitle with "всего найдено" and 12 ends in " (всего
// найдено: 12)".
QString titleWithCount(const QString &title, const QString &what, int count)
{
    return title + QStringLiteral(" (") + what + QStringLiteral(": ") + QString::number(count) + u')';
}

} // namespace

// --- CollectionTab ----------------------------------------------------------------------------

CollectionTab::CollectionTab(Workspace *workspace, Collection collection, const QString &name, QWidget *parent)
    : QWidget(parent), m_workspace(workspace), m_collection(collection)
{
    // Only the name is set here. The widgets wait for build(), since the columns and object names
    // differ from tab to tab and come from the derived constructor.
    setObjectName(name);
}

// Creates the widgets the tabs share but places none of them: the derived constructor puts the
// grid in its own layout, and addStrip() places the selector and the delete button.
void CollectionTab::build(const QString &gridName, QList<GridModel::Column> columns, const QString &selectorName,
                          const QString &deleteName)
{
    m_model = new GridModel(std::move(columns), this);
    m_grid = Grid(gridName, m_model, this);
    SetAddressColumn(m_grid, 0);
    RememberGridState(m_grid, &m_workspace->settings());
    m_dates = new QComboBox(this);
    m_dates->setObjectName(selectorName);
    // 84 pixels as designed, or what a date needs in the font in use.
    m_dates->setMinimumContentsLength(10);
    // With this policy the width follows the minimum length set above and not the longest item, so
    // the selector keeps its width when the list of dates is empty or refilled.
    m_dates->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_delete = ImageButton(deleteName, IconKind::DeleteDate, QStringLiteral("Удалить|Удалить собранную информацию за выбранную дату"), this, 16);
    // activated is emitted for a choice made by the user, not for a change made by code, so
    // filling the list in setDates() does not emit dateChosen.
    connect(m_dates, &QComboBox::activated, this, &CollectionTab::dateChosen);
    connect(m_delete, &QToolButton::clicked, this, &CollectionTab::deleteSelectedDate);
    // Both filters end in eventFilter() below: the grid is watched for its resizes, the selector
    // for the Del key.
    m_grid->installEventFilter(this);
    m_dates->installEventFilter(this);
}

bool CollectionTab::eventFilter(QObject *watched, QEvent *event)
{
    // A grid fits its columns whenever its own size changes (a hidden tab's grid gets
    // its size only when the tab is shown).
    if (event->type() == QEvent::Resize
        && (qobject_cast<QTableView *>(watched) || (watched->parent() && qobject_cast<QTableView *>(watched->parent()))))
        QMetaObject::invokeMethod(this, &CollectionTab::fitColumns, Qt::QueuedConnection);
    // Del in the date selector deletes the selected date, after the question its
    // button asks.
    if (watched == m_dates && event->type() == QEvent::KeyPress) {
        // The cast relies on the event type tested just above.
        const auto *key = static_cast<QKeyEvent *>(event);
        // Del with Shift, Ctrl or another modifier does not match and goes on to the selector as
        // usual.
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            // The key obeys the button's state, so deletion cannot be started from the keyboard
            // while the button is disabled. The key press is consumed in either case.
            if (m_delete->isEnabled())
                deleteSelectedDate();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Lays the buttons out in a flow, with the selector and the delete button kept together in one box
// at its trailing place, and chains the keyboard order from `after` onwards. build() must have
// run, and `after` should be the last widget already in the tab's order.
void CollectionTab::addStrip(QVBoxLayout *layout, const QList<QWidget *> &buttons, QWidget *after)
{
    auto *strip = new QWidget(this);
    auto *flow = new FlowLayout(strip);
    for (QWidget *b : buttons)
        flow->addWidget(b);
    auto *dateBox = new QWidget(strip);
    auto *dateLayout = new QHBoxLayout(dateBox);
    dateLayout->setContentsMargins(0, 0, 0, 0);
    dateLayout->setSpacing(2);
    m_dates->setParent(dateBox);
    m_delete->setParent(dateBox);
    dateLayout->addWidget(m_dates);
    dateLayout->addWidget(m_delete);
    flow->addWidget(dateBox, FlowLayout::Place::Trailing);
    layout->addWidget(strip);
    // Each step links one pair, so with buttons A and B the order becomes after, A, B, m_dates,
    // m_delete. PagesTab continues the chain from m_delete.
    QWidget *previous = after;
    for (QWidget *next : buttons + QList<QWidget *>{m_dates, m_delete}) {
        setTabOrder(previous, next);
        previous = next;
    }
}

// Replaces the list and selects its first entry. No dateChosen follows, so loading the rows of the
// new selection is up to the caller. With an empty list nothing is selected, and
// deleteSelectedDate() then answers that there is nothing to delete.
void CollectionTab::setDates(const QStringList &dates)
{
    m_dates->clear();
    m_dates->addItems(dates);
    if (m_dates->count() > 0)
        m_dates->setCurrentIndex(0);
}

// The plain case: the dates of this tab's own collection. PagesTab has its own version, which can
// add the dates of answers.
QStringList CollectionTab::storedDates(const Store &store, qint64 siteId) const
{
    return store.collectionDates(m_collection, siteId);
}

QString CollectionTab::dateText() const
{
    return DateOf(m_dates);
}

// An empty title leaves the present heading, including a count that reload() put there.
void CollectionTab::showRunTitle(const QString &title)
{
    if (!title.isEmpty())
        m_model->setTitle(0, title);
}

// Reloads the grid with today's rows and returns the milliseconds spent on reading and showing
// them. The selector and the heading are left alone. PagesTab has its own version because it has a
// second grid to fill.
qint64 CollectionTab::refreshDuringRun(const Store &store, qint64 siteId)
{
    QElapsedTimer reading;
    reading.start();
    const QString today = store.today();
    // Taken before the load and set again after it, so the address column does not change its
    // width with each refresh.
    const int width = m_grid->columnWidth(0);
    m_model->load(m_collection == Collection::Pages ? PagesView(store, siteId, today)
                  : m_collection == Collection::Links ? LinksView(store, siteId, today)
                                                      : WebmasterView(store, siteId, today));
    m_grid->setColumnWidth(0, width);
    m_grid->scrollToBottom();
    return reading.elapsed();
}

// Asks first and deletes in the callback. Site and date are captured by value, so the deletion
// concerns what the question named even if the selection has changed by the time it is answered.
void CollectionTab::deleteSelectedDate()
{
    const QString site = m_workspace->site();
    if (site.isEmpty()) {
        m_workspace->info(QStringLiteral("Не выбран сайт для обработки команды!"));
        return;
    }
    if (m_dates->count() == 0) {
        m_workspace->info(QStringLiteral("Нет данных для удаления!"));
        return;
    }
    const QString date = m_dates->currentText();
    m_workspace->ask(deleteQuestion(site, date), [this, site, date](bool yes) {
        if (!yes)
            return;
        m_workspace->guarded([&] {
            // The store and the site's id are looked up only after the answer. Without either of
            // them nothing is deleted.
            const auto s = m_workspace->store();
            const auto id = s ? s->siteId(site) : std::nullopt;
            if (id)
                s->deleteCollection(m_collection, *id, date);
        });
        // Emitted after every "yes" and outside guarded(), so listeners run when the store work is
        // over.
        emit dataChanged();
    });
}

// --- PagesTab -----------------------------------------------------------------------------------

namespace {

// Gives three columns without facts and seven with them. loadPages() and PagesTab::fitColumns()
// tell the two layouts apart by "more than 3 titled columns", and fitColumns() takes "Title" to be
// at index 4, so a change to this list has to be carried over there.
QList<GridModel::Column> PageColumns(bool facts)
{
    QList<GridModel::Column> columns = {{kPagesTitle}, {QStringLiteral("Внутр. ссылок"), true, true},
                                        {QStringLiteral("Внешних"), true, true}};
    if (facts)
        columns << GridModel::Column{QStringLiteral("Статус"), true, true} << GridModel::Column{QStringLiteral("Title")}
                << GridModel::Column{QStringLiteral("Время, мс"), true, true}
                << GridModel::Column{QStringLiteral("Глубина"), true, true};
    return columns;
}

} // namespace

// Places the pages grid and the answers grid in one splitter under a shared filter box. Both grids
// must exist before the filter, the splitter and the final fitColumns(), which use the two of
// them.
PagesTab::PagesTab(Workspace *workspace, QWidget *parent)
    : CollectionTab(workspace, Collection::Pages, QStringLiteral("TabSheet1"), parent)
{
    // The page grid's columns; a crawl that recorded its pages' facts (the standard
    // rules) adds its answers' status, the titles, the times and the depths.
    build(QStringLiteral("DBGrid4"), PageColumns(false), QStringLiteral("ComboBox2"), QStringLiteral("SpeedButton1"));
    m_list = PushButton(QStringLiteral("Button7"), QStringLiteral("Экспорт страниц в файл TXT"), this);
    m_html = PushButton(QStringLiteral("Button8"), QStringLiteral("Сохранить формате HTML"), this);
    m_xml = PushButton(QStringLiteral("Button9"), QStringLiteral("Карта сайта в формате XML"), this);
    m_pagesCsv = PushButton(QStringLiteral("Button11"), QStringLiteral("Экспорт страниц в файл CSV"), this);
    m_answersCsv = PushButton(QStringLiteral("Button12"), QStringLiteral("Экспорт ответов в файл CSV"), this);
    SetHint(m_pagesCsv, QStringLiteral("Страницы с числом внутренних и внешних ссылок, за выбранную дату"));
    SetHint(m_answersCsv, QStringLiteral("Все ответы сайта при сканировании за выбранную дату"));
    connect(m_list, &QPushButton::clicked, this, [this] { exportPages(Export::List); });
    connect(m_html, &QPushButton::clicked, this, [this] { exportPages(Export::HtmlSitemap); });
    connect(m_xml, &QPushButton::clicked, this, [this] { exportPages(Export::XmlSitemap); });
    // All five buttons go through exportPages(); only the kind differs.
    connect(m_pagesCsv, &QPushButton::clicked, this, [this] { exportPages(Export::PagesCsv); });
    connect(m_answersCsv, &QPushButton::clicked, this, [this] { exportPages(Export::AnswersCsv); });
    connect(m_grid, &QTableView::doubleClicked, this, &PagesTab::openCurrentPage);

    m_answersModel = new AnswersModel(this);
    m_answersGrid = Grid(QStringLiteral("DBGrid5"), m_answersModel, this);
    SetAddressColumn(m_answersGrid, AnswersModel::Address);
    RememberGridState(m_answersGrid, &m_workspace->settings());
    m_filter = GridFilterBox(QStringLiteral("Filter1"), {m_grid, m_answersGrid}, this);
    // The base class's eventFilter() serves this grid too. It recognises the grid itself by its
    // type and the viewport, watched below, by its parent being a table view.
    m_answersGrid->installEventFilter(this);
    // Its columns take its whole width: they are fitted again when a scroll bar comes
    // or goes.
    m_answersGrid->viewport()->installEventFilter(this);
    connect(m_answersGrid, &QTableView::doubleClicked, this, &PagesTab::openCurrentAnswer);

    m_split = new QSplitter(Qt::Vertical, this);
    m_split->setObjectName(QStringLiteral("Splitter1"));
    m_split->setChildrenCollapsible(false);
    m_split->addWidget(m_grid);
    m_split->addWidget(m_answersGrid);
    // Three parts to two, the same proportion resizeEvent() sets when it turns the splitter.
    m_split->setStretchFactor(0, 3);
    m_split->setStretchFactor(1, 2);

    QVBoxLayout *layout = TabPageLayout(this);
    layout->addWidget(m_filter);
    layout->addWidget(m_split, 1);
    // The keyboard goes from the filter to the pages and the answers, then along the strip.
    setTabOrder(m_filter, m_grid);
    setTabOrder(m_grid, m_answersGrid);
    addStrip(layout, {m_list, m_html, m_xml, m_pagesCsv, m_answersCsv}, m_answersGrid);
    // The comparison of two crawls, for now in a row of its own under the strip.
    const auto date = [this] { return dateText(); };
    // The date is passed as a function, so it can be read when needed instead of being fixed at
    // construction. The button continues the keyboard order after m_delete, the last widget
    // addStrip() chained.
    setTabOrder(m_delete, CompareButton(m_workspace, this, date, layout));
    fitColumns();
}

// Counts the answers now in the model, so the result belongs to the last reload() or
// refreshDuringRun(). An answer with both an error status and a failure text counts once: status
// 200, status 404 and a row with a failure text give 2.
int PagesTab::failedCount() const
{
    int failed = 0;
    for (const AnswerRecord &a : m_answersModel->rows())
        failed += a.status >= 400 || !a.failure.isEmpty();
    return failed;
}

int PagesTab::literalLinkFailures(const QString &site) const
{
    return LiteralLinkNotFoundCount(m_answersModel->rows(), site);
}

QStringList PagesTab::storedDates(const Store &store, qint64 siteId) const
{
    // Under the classic link rules a date is that of stored pages; the standard rules
    // add the dates of crawls that stored no page, so that their answers can be seen.
    ServiceSettings services = ReadServiceSettings(m_workspace->settings());
    ApplySiteLinkRules(m_workspace->settings(), m_workspace->site(), services);
    if (!UsesStandardLinkRules(m_workspace->site(), services))
        return store.collectionDates(Collection::Pages, siteId);
    // Compared as dates because the text starts with the day: as text "31.12.2023" would sort
    // above "02.01.2024". The newest date comes first.
    QList<QDate> days;
    for (const QStringList &dates : {store.collectionDates(Collection::Pages, siteId), AnswerDates(store, siteId)})
        for (const QString &date : dates)
            days << QDate::fromString(date, QStringLiteral("dd.MM.yyyy"));
    std::sort(days.begin(), days.end(), std::greater<>());
    // unique() drops only neighbouring duplicates, so it depends on the sort above. A day with
    // both pages and answers is then listed once.
    days.erase(std::unique(days.begin(), days.end()), days.end());
    QStringList out;
    for (const QDate &day : days)
        out << day.toString(QStringLiteral("dd.MM.yyyy"));
    return out;
}

// Loads the pages of a date and switches the column layout when that date needs the other one.
// reload() and refreshDuringRun() both come through here, so the columns and the view always
// change together.
void PagesTab::loadPages(const Store &store, qint64 siteId, const QString &date)
{
    const bool facts = HasPageFacts(store, siteId, date);
    // True only when the layout has to change: a date without facts while seven columns are shown,
    // or one with facts while three are. Otherwise the columns are left untouched.
    if (facts != (m_model->titledColumns() > 3)) {
        // PageColumns() brings the plain heading with it, so the present one is carried over. A
        // heading set by showRunTitle() thus survives a switch during a run.
        const QString title = m_model->title(0);
        m_model->setColumns(PageColumns(facts));
        m_model->setTitle(0, title);
    }
    m_model->load(facts ? PagesAuditView(store, siteId, date) : PagesView(store, siteId, date));
}

// Fills both grids for the selected date. The heading is set after loadPages(), which would
// otherwise carry the old one over. With 120 pages it ends in " (всего: 120)"; with none it is the
// plain text.
void PagesTab::reload(const Store &store, qint64 siteId)
{
    loadPages(store, siteId, dateText());
    const int pages = ViewRowCount(store, Collection::Pages, siteId, dateText());
    m_model->setTitle(0, pages > 0 ? titleWithCount(kPagesTitle, QStringLiteral("всего"), pages) : kPagesTitle);
    m_answersModel->setRows(LoadAnswers(store, siteId, dateText(), false));
    m_grid->scrollToTop();
    m_answersGrid->scrollToTop();
    fitColumns();
}

// Does for two grids what the base version does for one. fitColumns() is not called here, since it
// would recompute the address column's width; only the answers grid is fitted again.
qint64 PagesTab::refreshDuringRun(const Store &store, qint64 siteId)
{
    QElapsedTimer reading;
    reading.start();
    // Read before loadPages(), which may replace the columns, and set again afterwards.
    const int width = m_grid->columnWidth(0);
    loadPages(store, siteId, store.today());
    m_grid->setColumnWidth(0, width);
    m_grid->scrollToBottom();
    m_answersModel->setRows(LoadAnswers(store, siteId, store.today(), false));
    FitAnswerColumns(m_answersGrid, 0);
    m_answersGrid->scrollToBottom();
    return reading.elapsed();
}

// Fits both grids. The list of widths must match the layout loadPages() chose: seven entries with
// facts, three without.
void PagesTab::fitColumns()
{
    if (m_model->titledColumns() > 3) {
        FitGridColumns(m_grid, {300, 40, 40, 40, 120, 40, 40}, 30);
        // On a narrow window the titles give way, so that the addresses keep two fifths.
        constexpr int kTitle = 4;
        // For a viewport of 700 the address should get 280. If it has 200 and the title 150, lack
        // is 80: the title shrinks to 70 and the address grows to 280. With a title of 100 the
        // floor of 60 applies, and the address gets 240.
        const int wanted = m_grid->viewport()->width() * 2 / 5;
        // ApplyRememberedWidths() is called only when the address is short of room, and when it
        // returns true the adjustment below is skipped.
        if (const int lack = wanted - m_grid->columnWidth(0); lack > 0 && !ApplyRememberedWidths(m_grid)) {
            const int title = qMax(60, m_grid->columnWidth(kTitle) - lack);
            // Uses the title's old width, so it must come before the title is resized. What the
            // title gives up goes to the address, and the sum of the two stays the same.
            m_grid->setColumnWidth(0, m_grid->columnWidth(0) + m_grid->columnWidth(kTitle) - title);
            m_grid->setColumnWidth(kTitle, title);
        }
    } else
        FitGridColumns(m_grid, {475, 80, 80}, 30);
    FitAnswerColumns(m_answersGrid, 0);
}

void PagesTab::resizeEvent(QResizeEvent *event)
{
    CollectionTab::resizeEvent(event);
    // Side by side where both grids keep room for their addresses.
    const Qt::Orientation wanted = event->size().width() >= 1200 ? Qt::Horizontal : Qt::Vertical;
    // Sizes are set only when the orientation changes, so a splitter the user has moved keeps its
    // position through other resizes.
    if (m_split->orientation() != wanted) {
        m_split->setOrientation(wanted);
        const int length = wanted == Qt::Horizontal ? m_split->width() : m_split->height();
        // The second size is the remainder, so rounding loses no pixel: 1001 gives 600 and 401.
        m_split->setSizes({length * 3 / 5, length - length * 3 / 5});
    }
}

QList<QWidget *> PagesTab::runButtons() const
{
    return {m_list, m_html, m_xml, m_pagesCsv, m_answersCsv};
}

QString PagesTab::deleteQuestion(const QString &site, const QString &date) const
{
    return QStringLiteral("Удалить информацию о страницах для сайта ") + site + QStringLiteral(", полученную за ") + date
        + QStringLiteral(" г. ?");
}

// Picks the texts for the kind of export and asks for a path; writeExport() runs once a path has
// come back. An empty path writes nothing.
void PagesTab::exportPages(Export kind)
{
    // These four arrays are indexed by the value of Export, so they must share its order: page
    // list, HTML sitemap, XML sitemap, pages CSV, answers CSV. A new kind needs an entry in each,
    // and a case in writeExport().
    static const char *const filters[] = {"Список страниц сайта (*.txt)|*.txt", "Карта сайта в формате HTML|*.htm",
                                          "Карта сайта в формате XML|*.xml", "Список страниц в формате CSV (*.csv)|*.csv",
                                          "Журнал ответов в формате CSV (*.csv)|*.csv"};
    static const char *const suffixes[] = {"txt", "htm", "xml", "csv", "csv"};
    static const char *const kinds[] = {"pages", "html-sitemap", "xml-sitemap", "pages-csv", "answers-csv"};
    static const char *const whats[] = {"pages", "sitemap", "sitemap", "pages", "answers"};
    const int k = int(kind);
    // The filters contain Russian text and are decoded as UTF-8; the other three are plain ASCII,
    // for which Latin-1 is enough.
    m_workspace->saveExport(window(), QString::fromLatin1(kinds[k]), QString::fromUtf8(filters[k]),
                            QString::fromLatin1(suffixes[k]), QString::fromLatin1(whats[k]), dateText(),
                            [this, kind](const QString &path) {
        if (!path.isEmpty())
            writeExport(kind, path);
    });
}

// Works in two steps: the rows are read inside guarded(), then the file is written outside it.
// Only the container the kind needs is filled; the others stay empty and unused.
void PagesTab::writeExport(Export kind, const QString &path)
{
    const QString site = m_workspace->site();
    const qint64 siteId = m_workspace->siteId().value_or(0);
    QStringList urls;
    QList<PageGridRow> rows;
    QList<AnswerRecord> answers;
    QHash<QString, QDate> lastModified;
    const bool read = m_workspace->guarded([&] {
        const auto s = m_workspace->store();
        if (!s)
            return;
        if (kind == Export::PagesCsv)
            rows = LoadPageGridRows(*s, siteId, dateText());
        else if (kind == Export::AnswersCsv)
            answers = LoadAnswers(*s, siteId, dateText(), true);
        else if (kind == Export::XmlSitemap)
            urls = FirstColumn(SitemapPagesView(*s, siteId, dateText()));
        else
            urls = FirstColumn(PagesView(*s, siteId, dateText()));
        // The days of last change are read within the same guarded() call as the addresses, so
        // both come from one store object.
        if (kind == Export::XmlSitemap)
            lastModified = LastModifiedDays(*s, siteId, dateText());
    });
    // When guarded() returns false, neither the file nor a message is produced, so an existing
    // file at the path is not replaced by an empty one.
    if (!read)
        return;
    WriteResult written;
    QString message;
    // Each case sets both the result and the message; tellExport() below receives the two
    // together.
    switch (kind) {
    case Export::List:
        written = WritePageList(path, urls);
        message = PageListSavedMessage(site);
        break;
    case Export::HtmlSitemap:
        written = WriteHtmlSitemap(path, site, urls);
        message = HtmlSitemapSavedMessage(site);
        break;
    case Export::XmlSitemap:
        written = WriteXmlSitemap(path, site, urls, QDate::currentDate(), lastModified);
        message = XmlSitemapSavedMessage(site);
        break;
    case Export::PagesCsv:
        written = WritePagesCsv(path, rows);
        message = PagesCsvSavedMessage(site);
        break;
    case Export::AnswersCsv:
        written = WriteAnswersCsv(path, answers);
        message = AnswersCsvSavedMessage(site);
        break;
    }
    m_workspace->tellExport(written, path, message);
}

void PagesTab::openCurrentPage()
{
    const QString url = CurrentValue(m_grid);
    if (!url.isEmpty())
        m_workspace->dialogs()->openUrl(url);
}

// Takes the address from the current row whichever column was double-clicked.
void PagesTab::openCurrentAnswer()
{
    const QModelIndex current = m_answersGrid->currentIndex();
    if (current.isValid())
        m_workspace->dialogs()->openUrl(current.siblingAtColumn(AnswersModel::Address).data().toString());
}

// --- backlinks --------------------------------------------------------------------------------

void ExportBacklinkList(Workspace *workspace, QWidget *owner, const QString &kind, const QString &dateText,
                        const QStringList &entries, bool excludeSubdomains, const std::function<bool(QStringList &)> &reread)
{
    // `kind` serves both as the kind of export and as the fifth argument, where exportPages()
    // passes its own text. The callback holds copies of the list and of `reread`, so it does not
    // depend on the caller's arguments still existing when it runs.
    workspace->saveExport(owner, kind, QStringLiteral("Текстовой файл (*.txt)|*.txt"), QStringLiteral("txt"), kind, dateText,
                          [workspace, entries, excludeSubdomains, reread](const QString &path) {
        if (path.isEmpty())
            return;
        // The given entries are the starting point. A `reread` function, if there is one, may
        // replace them, and its false ends the export before anything is written.
        QStringList rows = entries;
        if (reread && !reread(rows))
            return;
        workspace->tellExport(WriteBacklinkExport(path, rows, excludeSubdomains), path,
                              BacklinkExportMessage(workspace->site()));
    });
}

// Opens a backlink's domain with a single "http://" in front ("https://" for a value
// on the secure scheme).
static void openBacklink(Workspace *workspace, const QTableView *grid)
{
    // With no current row, or an empty grid, a double-click opens nothing.
    if (!grid->currentIndex().isValid() || grid->model()->rowCount() == 0)
        return;
    workspace->dialogs()->openUrl(OpenableAddress(CurrentValue(grid)));
}

// The simplest of the tabs: filter, grid and strip, with the keyboard order running the same way.
SearchLinksTab::SearchLinksTab(Workspace *workspace, QWidget *parent)
    : CollectionTab(workspace, Collection::Links, QStringLiteral("TabSheet4"), parent)
{
    build(QStringLiteral("DBGrid2"), {{kLinksTitle}, {QStringLiteral("тИЦ"), true, true}}, QStringLiteral("ComboBox3"),
          QStringLiteral("SpeedButton5"));
    m_export = PushButton(QStringLiteral("Button4"), QStringLiteral("Экспорт ссылок в файл"), this);
    connect(m_grid, &QTableView::doubleClicked, this, &SearchLinksTab::openCurrentLink);
    m_filter = GridFilterBox(QStringLiteral("Filter2"), {m_grid}, this);
    QVBoxLayout *layout = TabPageLayout(this);
    layout->addWidget(m_filter);
    layout->addWidget(m_grid, 1);
    setTabOrder(m_filter, m_grid);
    addStrip(layout, {m_export}, m_grid);
    fitColumns();
}

void SearchLinksTab::reload(const Store &store, qint64 siteId)
{
    m_model->load(LinksView(store, siteId, dateText()));
    const int links = ViewRowCount(store, Collection::Links, siteId, dateText());
    // The count is shown only when there are links; WebmasterTab shows its count even when it is
    // zero.
    m_model->setTitle(0, links > 0 ? titleWithCount(kLinksTitle, QStringLiteral("всего найдено"), links) : kLinksTitle);
    m_grid->scrollToTop();
    fitColumns();
}

void SearchLinksTab::fitColumns()
{
    // The second column asks for the header's default section size, so its share follows the style
    // in use and not a fixed number.
    FitGridColumns(m_grid, {475, m_grid->horizontalHeader()->defaultSectionSize()}, 30);
}

QList<QWidget *> SearchLinksTab::runButtons() const
{
    return {m_export};
}

QString SearchLinksTab::deleteQuestion(const QString &site, const QString &date) const
{
    return QStringLiteral("Удалить информацию о ссылках из поиска для сайта ") + site + QStringLiteral(", полученную за ")
        + date + QStringLiteral(" г. ?");
}

// Hands over no rows but a function that reads them once a path has been chosen. It returns
// guarded()'s result, so a read for which that is false stops the export without a file.
void SearchLinksTab::exportLinks(bool excludeSubdomains)
{
    ExportBacklinkList(m_workspace, window(), QStringLiteral("links"), dateText(), {}, excludeSubdomains, [this](QStringList &rows) {
        return m_workspace->guarded([&] {
            if (const auto s = m_workspace->store())
                rows = FirstColumn(LinksView(*s, m_workspace->siteId().value_or(0), dateText()));
        });
    });
}

void SearchLinksTab::openCurrentLink()
{
    openBacklink(m_workspace, m_grid);
}

// Adds a row for the imported file above the filter, and the index panel beside or under the grid.
// The keyboard order runs from the file field through the browse button, filter and grid to the
// strip.
WebmasterTab::WebmasterTab(Workspace *workspace, QWidget *parent)
    : CollectionTab(workspace, Collection::Webmaster, QStringLiteral("TabSheet5"), parent)
{
    build(QStringLiteral("DBGrid1"), {{kLinksTitle}}, QStringLiteral("ComboBox4"), QStringLiteral("SpeedButton6"));
    auto *fileLabel = new QLabel(QStringLiteral("Файл всех внешних ссылок из webmaster.yandex.ru"), this);
    fileLabel->setObjectName(QStringLiteral("Label5"));
    m_file = new QLineEdit(this);
    m_file->setObjectName(QStringLiteral("Edit1"));
    // The field only displays a path; setFileName() fills it.
    m_file->setReadOnly(true);
    m_browse = PushButton(QStringLiteral("Button1"), QStringLiteral("Обзор..."), this);
    m_export = PushButton(QStringLiteral("Button2"), QStringLiteral("Экспорт"), this);
    // Browsing only emits importRequested; choosing and reading the file is left to whoever is
    // connected to that signal.
    connect(m_browse, &QPushButton::clicked, this, &WebmasterTab::importRequested);
    connect(m_grid, &QTableView::doubleClicked, this, &WebmasterTab::openCurrentLink);

    QVBoxLayout *layout = TabPageLayout(this);
    layout->addWidget(fileLabel);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(m_browse);
    layout->addLayout(fileRow);
    m_filter = GridFilterBox(QStringLiteral("Filter3"), {m_grid}, this);
    layout->addWidget(m_filter);
    m_sqi = new SqiPanel(this);
    // Kept as a member because resizeEvent() turns this row between vertical and horizontal.
    m_gridRow = new QBoxLayout(QBoxLayout::TopToBottom);
    auto *gridRow = m_gridRow;
    gridRow->setSpacing(6);
    gridRow->addWidget(m_grid, 1);
    gridRow->addWidget(m_sqi);
    layout->addLayout(gridRow, 1);
    setTabOrder(m_file, m_browse);
    setTabOrder(m_browse, m_filter);
    setTabOrder(m_filter, m_grid);
    addStrip(layout, {m_export}, m_grid);
    fitColumns();
}

void WebmasterTab::setFileName(const QString &path)
{
    m_file->setText(QDir::toNativeSeparators(path));
    // The tooltip repeats the path so it can be read in full when the field is too narrow for it.
    m_file->setToolTip(m_file->text());
}

void WebmasterTab::reload(const Store &store, qint64 siteId)
{
    m_model->load(WebmasterView(store, siteId, dateText()));
    // The domains are kept as a list as well as in the grid: the heading takes its count from it,
    // and exportDomains() writes it without reading the store again.
    m_memo1 = FirstColumn(WebmasterView(store, siteId, dateText()));
    m_model->setTitle(0, titleWithCount(kLinksTitle, QStringLiteral("всего сайтов"), int(m_memo1.size())));
    // An id of 0 or less stands for "no site" and reaches the panel as an empty optional.
    m_sqi->reload(store, siteId > 0 ? std::optional<qint64>(siteId) : std::nullopt);
    m_grid->scrollToTop();
    fitColumns();
}

void WebmasterTab::resizeEvent(QResizeEvent *event)
{
    CollectionTab::resizeEvent(event);
    // The index beside the domains where the grid keeps room for its title; under them
    // otherwise.
    const bool beside = event->size().width() >= 900;
    // The row and the panel must be told together. At a width of 900 the panel goes beside the
    // grid, at 899 under it.
    m_gridRow->setDirection(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_sqi->setBeside(beside);
}

void WebmasterTab::clearRows()
{
    m_model->clear();
    m_sqi->hide();
}

void WebmasterTab::fitColumns()
{
    FitGridColumns(m_grid, {400}, 30);
}

QList<QWidget *> WebmasterTab::runButtons() const
{
    return {m_browse, m_export};
}

QString WebmasterTab::deleteQuestion(const QString &site, const QString &date) const
{
    return QStringLiteral("Удалить информацию о ссылках из WebMaster.Yandex для сайта ") + site
        + QStringLiteral(", полученную за ") + date + QStringLiteral(" г. ?");
}

// Exports the list kept by the last reload() and passes no `reread`, unlike
// SearchLinksTab::exportLinks(), which reads its rows when the file is written.
void WebmasterTab::exportDomains(bool excludeSubdomains)
{
    ExportBacklinkList(m_workspace, window(), QStringLiteral("webmaster"), dateText(), m_memo1, excludeSubdomains);
}

void WebmasterTab::openCurrentLink()
{
    openBacklink(m_workspace, m_grid);
}

} // namespace quorin
