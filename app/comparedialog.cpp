#include "comparedialog.h"

#include "userdialogs.h"
#include "viewkit.h"
#include "workspace.h"

#include "common/settings.h"
#include "crawl/audit.h"
#include "crawl/compareexport.h"
#include "crawl/sitecrawler.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorin {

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
    m_model = new GridModel({{u"Адрес"_s}, {u"Изменение"_s}, {u"Было"_s}, {u"Стало"_s}}, this);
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

CompareRules CompareDialog::rules() const
{
    return UsesStandardLinkRules(m_site, ReadServiceSettings(m_workspace->settings())) ? CompareRules::Standard
                                                                                       : CompareRules::Classic;
}

void CompareDialog::compare()
{
    // The later of the two dates against the earlier, whichever selector holds it.
    QString newer = CompareNewer->currentText();
    QString older = CompareOlder->currentText();
    if (newer.isEmpty() || older.isEmpty())
        return;
    if (DateTextToIso(newer) < DateTextToIso(older))
        std::swap(newer, older);
    const AuditThresholds thresholds = ReadAuditThresholds(m_workspace->settings());
    QList<ChangeCount> counts;
    const bool done = m_workspace->guarded(
        [&] {
        if (const auto s = m_workspace->store())
            counts = CompareCrawls(*s, m_siteId, older, newer, rules(), thresholds);
        },
        this);
    if (!done)
        return;
    m_counts = counts;
    m_olderShown = older;
    m_newerShown = newer;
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
    CompareCsv->setEnabled(true);
    CompareHtml->setEnabled(true);
    showKind();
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
    m_workspace->guarded(
        [&] {
        if (const auto s = m_workspace->store())
            m_model->load(ChangesView(*s, chosenKinds()));
        },
        this);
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

void CompareDialog::exportCsv()
{
    const QStringList kinds = chosenKinds();
    m_workspace->dialogs()->saveFileName(this, u"Изменения в формате CSV (*.csv)|*.csv"_s, u"csv"_s,
                                         [this, kinds](const QString &path) {
        if (path.isEmpty())
            return;
        WriteResult written;
        if (!m_workspace->guarded(
                [&] {
            if (const auto s = m_workspace->store())
                written = WriteChangesCsv(path, *s, kinds);
                },
                this))
            return;
        if (!written.ok)
            m_workspace->error(written.error);
        else
            m_workspace->info(ComparisonSavedMessage(m_site));
    });
}

void CompareDialog::exportHtml()
{
    m_workspace->dialogs()->saveFileName(this, u"Отчёт в формате HTML (*.html)|*.html"_s, u"html"_s,
                                         [this](const QString &path) {
        if (path.isEmpty())
            return;
        const ComparisonText text{m_site, m_olderShown, m_newerShown, m_counts};
        WriteResult written;
        if (!m_workspace->guarded(
                [&] {
            if (const auto s = m_workspace->store())
                written = WriteComparisonHtml(path, text, *s);
                },
                this))
            return;
        if (!written.ok)
            m_workspace->error(written.error);
        else
            m_workspace->info(ComparisonSavedMessage(m_site));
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
