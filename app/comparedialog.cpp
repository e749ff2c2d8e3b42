#include "comparedialog.h"

#include "userdialogs.h"
#include "viewkit.h"
#include "workspace.h"

#include "common/settings.h"
#include "crawl/audit.h"
#include "crawl/compareexport.h"
#include "crawl/sitecrawler.h"
#include "store/database.h"
#include "store/store.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QSqlDatabase>
#include <QTableView>
#include <QThread>
#include <QUuid>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorin {

// The changes of one kind, or of all, as the grid shows them: address, change, before, after.
class ChangesModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    void show(const std::vector<SiteChange> *changes, const QString &kind)
    {
        beginResetModel();
        m_changes = changes;
        m_rows.clear();
        for (std::size_t i = 0; i < changes->size(); ++i)
            if (kind.isEmpty() || (*changes)[i].change == kind)
                m_rows.push_back(i);
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 4; }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        const SiteChange &c = (*m_changes)[m_rows[std::size_t(index.row())]];
        switch (index.column()) {
        case 0: return c.url;
        case 1: return c.change;
        case 2: return c.before;
        default: return c.after;
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override
    {
        static const QStringList titles = {u"Адрес"_s, u"Изменение"_s, u"Было"_s, u"Стало"_s};
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < titles.size())
            return titles[section];
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    const std::vector<SiteChange> *m_changes = nullptr;
    std::vector<std::size_t> m_rows;
};

// The dialog's own connection, opened and used on its thread only.
struct CompareDialog::Connection {
    QString databasePath;
    QString name = u"compare-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool opened = false;
};

CompareDialog::CompareDialog(Workspace *workspace, const QString &date, QWidget *parent)
    : QDialog(parent)
    , m_workspace(workspace)
    , m_site(workspace->site())
{
    setObjectName(u"FormCompare"_s);
    setWindowTitle(u"Сравнение обходов"_s);
    auto *layout = new QVBoxLayout(this);

    auto *dates = new QHBoxLayout;
    auto *newerLabel = new QLabel(u"Обход от"_s, this);
    CompareNewer = new QComboBox(this);
    CompareNewer->setObjectName(u"CompareNewer"_s);
    newerLabel->setBuddy(CompareNewer);
    auto *olderLabel = new QLabel(u"сравнить с датой"_s, this);
    CompareOlder = new QComboBox(this);
    CompareOlder->setObjectName(u"CompareOlder"_s);
    olderLabel->setBuddy(CompareOlder);
    for (QComboBox *box : {CompareNewer, CompareOlder}) {
        box->setMinimumContentsLength(10);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    }
    CompareRun = PushButton(u"CompareRun"_s, u"Сравнить"_s, this);
    dates->addWidget(newerLabel);
    dates->addWidget(CompareNewer);
    dates->addWidget(olderLabel);
    dates->addWidget(CompareOlder);
    dates->addWidget(CompareRun);
    dates->addStretch();
    layout->addLayout(dates);

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    CompareKinds = new QListWidget(split);
    CompareKinds->setObjectName(u"CompareKinds"_s);
    m_model = new ChangesModel(this);
    CompareGrid = Grid(u"CompareGrid"_s, m_model, split);
    split->addWidget(CompareKinds);
    split->addWidget(CompareGrid);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes(
        {CompareKinds->fontMetrics().horizontalAdvance(u"Изменилось число входящих ссылок: 00000"_s) + 24, 500});
    layout->addWidget(split, 1);
    connect(split, &QSplitter::splitterMoved, this, &CompareDialog::fitColumns);

    CompareSummary = new QLabel(this);
    CompareSummary->setObjectName(u"CompareSummary"_s);
    CompareSummary->setWordWrap(true);
    layout->addWidget(CompareSummary);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    CompareCsv = buttons->addButton(u"Экспорт в CSV"_s, QDialogButtonBox::ActionRole);
    CompareCsv->setObjectName(u"CompareCsv"_s);
    CompareHtml = buttons->addButton(u"Отчёт в HTML"_s, QDialogButtonBox::ActionRole);
    CompareHtml->setObjectName(u"CompareHtml"_s);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(CompareRun, &QPushButton::clicked, this, &CompareDialog::compare);
    connect(CompareKinds, &QListWidget::currentRowChanged, this, &CompareDialog::showKind);
    connect(CompareCsv, &QPushButton::clicked, this, &CompareDialog::exportCsv);
    connect(CompareHtml, &QPushButton::clicked, this, &CompareDialog::exportHtml);
    connect(CompareGrid, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        const QString url = index.siblingAtColumn(0).data().toString();
        if (!url.isEmpty())
            m_workspace->dialogs()->openUrl(url);
    });
    resize(800, 500);

    m_connection = std::make_shared<Connection>();
    m_connection->databasePath = m_workspace->databasePath();
    m_thread = new QThread(this);
    m_worker = new QObject;
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();

    QStringList crawlDates;
    m_workspace->guarded(
        [&] {
        const auto s = m_workspace->store();
        const auto id = s ? s->siteId(m_site) : std::nullopt;
        if (!id)
            return;
        m_siteId = *id;
        crawlDates = CompareDates(*s, m_siteId, rules());
        },
        this);
    CompareNewer->addItems(crawlDates);
    CompareOlder->addItems(crawlDates);
    const qsizetype at = std::max<qsizetype>(0, crawlDates.indexOf(date));
    CompareNewer->setCurrentIndex(int(at));
    // The next older crawl; for the oldest, the one after it.
    CompareOlder->setCurrentIndex(int(at + 1 < crawlDates.size() ? at + 1 : std::max<qsizetype>(0, at - 1)));
    const bool two = crawlDates.size() >= 2;
    CompareRun->setEnabled(two);
    CompareCsv->setEnabled(false);
    CompareHtml->setEnabled(false);
    if (!two)
        CompareSummary->setText(u"Для сравнения нужны два обхода сайта "_s + m_site + u'.');
    else
        compare();
}

CompareDialog::~CompareDialog()
{
    QMetaObject::invokeMethod(
        m_worker,
        [connection = m_connection] {
        if (connection->opened)
            CloseDatabase(connection->name);
        },
        Qt::QueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

void CompareDialog::onConnection(std::function<void(const Store &)> work, std::function<void(const QString &)> done)
{
    QMetaObject::invokeMethod(
        m_worker,
        [this, connection = m_connection, work = std::move(work), done = std::move(done)] {
        QString error;
        if (!connection->opened) {
            const DbResult opened = OpenDatabase(connection->databasePath, connection->name);
            if (opened.ok)
                connection->opened = true;
            else
                error = opened.error;
        }
        if (connection->opened) {
            try {
                work(Store(QSqlDatabase::database(connection->name)));
            } catch (const StoreError &e) {
                error = DatabaseErrorText(e.message(), connection->databasePath);
            }
        }
        QMetaObject::invokeMethod(
            this, [done, error] { done(error); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void CompareDialog::setBusy(bool busy)
{
    m_busy = busy;
    CompareRun->setEnabled(!busy && CompareNewer->count() >= 2);
    CompareCsv->setEnabled(!busy && !m_counts.isEmpty());
    CompareHtml->setEnabled(!busy && !m_counts.isEmpty());
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

CompareRules CompareDialog::rules() const
{
    return UsesStandardLinkRules(m_site, ReadServiceSettings(m_workspace->settings())) ? CompareRules::Standard
                                                                                       : CompareRules::Classic;
}

void CompareDialog::compare()
{
    if (m_busy)
        return;
    // The later of the two dates against the earlier, whichever selector holds it.
    QString newer = CompareNewer->currentText();
    QString older = CompareOlder->currentText();
    if (newer.isEmpty() || older.isEmpty())
        return;
    if (DateTextToIso(newer) < DateTextToIso(older))
        std::swap(newer, older);
    struct Result {
        QList<ChangeCount> counts;
        std::vector<SiteChange> changes;
    };
    auto result = std::make_shared<Result>();
    const qint64 siteId = m_siteId;
    const CompareRules compareRules = rules();
    const AuditThresholds thresholds = ReadAuditThresholds(m_workspace->settings());
    m_counts.clear();
    m_changes.clear();
    m_model->show(&m_changes, {});
    setBusy(true);
    CompareSummary->setText(u"Сравнение обходов от "_s + newer + u" и от "_s + older + u"…"_s);
    onConnection(
        [=](const Store &store) {
        result->counts = CompareCrawls(store, siteId, older, newer, compareRules, thresholds);
        ForEachChange(store, {}, [&](const SiteChange &change) { result->changes.push_back(change); });
        },
        [this, result, older, newer](const QString &error) {
        if (!error.isEmpty()) {
            setBusy(false);
            CompareSummary->clear();
            m_workspace->error(error);
            return;
        }
        m_counts = result->counts;
        m_changes = std::move(result->changes);
        m_olderShown = older;
        m_newerShown = newer;
        setBusy(false);
        qint64 total = 0;
        for (const ChangeCount &count : std::as_const(m_counts))
            total += count.count;
        const QSignalBlocker blocker(CompareKinds);
        CompareKinds->clear();
        CompareKinds->addItem(u"Все изменения: "_s + QString::number(total));
        for (const ChangeCount &count : std::as_const(m_counts)) {
            auto *item = new QListWidgetItem(ChangeKindName(count.kind) + u": "_s + QString::number(count.count));
            item->setData(Qt::UserRole, count.kind);
            item->setToolTip(count.kind);
            if (count.count == 0)
                item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
            CompareKinds->addItem(item);
        }
        CompareKinds->setCurrentRow(0);
        CompareSummary->setText(u"Обход от "_s + newer + u" в сравнении с обходом от "_s + older + u": изменений "_s
                                + QString::number(total) + u'.');
        showKind();
    });
}

QStringList CompareDialog::chosenKinds() const
{
    const QListWidgetItem *item = CompareKinds->currentItem();
    const QString kind = item ? item->data(Qt::UserRole).toString() : QString();
    return kind.isEmpty() ? QStringList() : QStringList{kind};
}

void CompareDialog::showKind()
{
    if (m_counts.isEmpty())
        return;
    m_model->show(&m_changes, chosenKinds().value(0));
    CompareGrid->scrollToTop();
    fitColumns();
}

void CompareDialog::fitColumns()
{
    FitGridColumns(CompareGrid, {280, 90, 100, 100}, 30);
}

void CompareDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Once the layout has given the grid its new width.
    QMetaObject::invokeMethod(this, &CompareDialog::fitColumns, Qt::QueuedConnection);
}

void CompareDialog::writeOnConnection(std::function<WriteResult(const Store &)> write)
{
    if (m_busy || m_counts.isEmpty())
        return;
    auto written = std::make_shared<WriteResult>();
    setBusy(true);
    onConnection([write = std::move(write), written](const Store &store) { *written = write(store); },
                 [this, written](const QString &error) {
        setBusy(false);
        if (!error.isEmpty())
            m_workspace->error(error);
        else if (!written->ok)
            m_workspace->error(written->error);
        else
            m_workspace->info(ComparisonSavedMessage(m_site));
    });
}

void CompareDialog::exportCsv()
{
    const QStringList kinds = chosenKinds();
    m_workspace->dialogs()->saveFileName(this, u"Изменения в формате CSV (*.csv)|*.csv"_s, u"csv"_s,
                                         [this, kinds](const QString &path) {
        if (path.isEmpty())
            return;
        writeOnConnection([path, kinds](const Store &store) { return WriteChangesCsv(path, store, kinds); });
    });
}

void CompareDialog::exportHtml()
{
    m_workspace->dialogs()->saveFileName(this, u"Отчёт в формате HTML (*.html)|*.html"_s, u"html"_s,
                                         [this](const QString &path) {
        if (path.isEmpty())
            return;
        const ComparisonText text{m_site, m_olderShown, m_newerShown, m_counts};
        writeOnConnection([path, text](const Store &store) { return WriteComparisonHtml(path, text, store); });
    });
}

QPushButton *CompareButton(Workspace *workspace, QWidget *parent, std::function<QString()> date, QBoxLayout *layout)
{
    auto *button = PushButton(u"CompareButton"_s, u"Сравнить с датой…"_s, parent);
    SetHint(button, u"Что изменилось на сайте между двумя обходами"_s);
    QObject::connect(button, &QPushButton::clicked, button, [workspace, button, date] {
        if (workspace->site().isEmpty()) {
            workspace->info(u"Не выбран сайт для обработки команды!"_s);
            return;
        }
        auto *dialog = new CompareDialog(workspace, date ? date() : QString(), button->window());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
    if (layout)
        layout->addWidget(button, 0, Qt::AlignLeft);
    return button;
}

} // namespace quorin
