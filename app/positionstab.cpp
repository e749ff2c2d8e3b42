#include "positionstab.h"

#include "consoleviews.h"
#include "dialogs.h"
#include "searchpositions.h"
#include "icons.h"
#include "userdialogs.h"
#include "viewkit.h"
#include "workspace.h"

#include "common/textfile.h"
#include "positions/ui/historychart.h"
#include "store/views.h"

#include <QChart>
#include <QChartView>
#include <QDate>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quorin {
namespace {

const QString kPositionTitle = QStringLiteral("Позиция");

// The history table's two columns: 48 and 60 pixels as designed, or what the title and
// a date need in the font in use.
std::pair<int, int> historyColumnWidths(const QFontMetrics &fm)
{
    return {qMax(48, fm.horizontalAdvance(kPositionTitle) + 16), qMax(60, fm.horizontalAdvance(QStringLiteral("00.00.0000")) + 16)};
}

// Where the line between the phrases and the history stands.
const QString kSplitKey = QStringLiteral("Window/PhraseSplit");

} // namespace

PositionsTab::PositionsTab(Workspace *workspace, QWidget *parent) : QWidget(parent), m_workspace(workspace)
{
    setObjectName(QStringLiteral("TabSheet2"));
    QVBoxLayout *layout = TabPageLayout(this);
    layout->setSpacing(0);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("ListView1"));
    m_list->setColumnCount(3);
    m_list->setHeaderLabels({QStringLiteral("Поисковый запрос, ключевое слово или фраза"), kPositionTitle, QString()});
    m_list->headerItem()->setTextAlignment(1, Qt::AlignCenter);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setAllColumnsShowFocus(true);
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->header()->setStretchLastSection(false);
    m_list->setColumnWidth(0, 400);
    m_list->setColumnWidth(1, 145);
    m_list->setColumnHidden(2, true);
    m_list->setIconSize(QSize(16, 16));
    m_list->installEventFilter(this);

    auto *bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("Panel2"));
    auto *bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 6, 0, 0);
    bottomLayout->setSpacing(4);

    auto *history = new QHBoxLayout;
    history->setSpacing(4);
    QChart *chart = NewHistoryChart();
    chart->setAnimationOptions(QChart::SeriesAnimations);
    m_chart = new QChartView(chart, bottom);
    m_chart->setObjectName(QStringLiteral("DBChart1"));
    m_chart->setRenderHint(QPainter::Antialiasing);
    m_chart->setRubberBand(QChartView::RectangleRubberBand);
    m_chart->setFrameShape(QFrame::StyledPanel);
    m_chart->setMinimumHeight(130);
    m_chart->installEventFilter(this);
    history->addWidget(m_chart, 1);

    m_historyModel = new GridModel({{kPositionTitle, true, true}, {QStringLiteral("Дата"), true, false}}, this);
    m_history = Grid(QStringLiteral("DBGrid3"), m_historyModel, bottom);
    {
        // 135 pixels as designed, or what the columns need beside a vertical scroll bar.
        const auto [position, date] = historyColumnWidths(m_history->fontMetrics());
        m_history->setColumnWidth(0, position);
        m_history->setColumnWidth(1, date);
        const int needed = position + date + 2 * m_history->frameWidth()
            + m_history->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_history) + 2;
        m_history->setFixedWidth(qMax(135, needed));
        m_history->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    history->addWidget(m_history);
    bottomLayout->addLayout(history, 1);

    auto *strip = new QWidget(bottom);
    strip->setObjectName(QStringLiteral("Panel3"));
    auto *flow = new FlowLayout(strip);
    flow->setContentsMargins(0, 4, 0, 2);
    m_add = PushButton(QStringLiteral("Button5"), QStringLiteral("Добавить запрос"), strip);
    m_delete = PushButton(QStringLiteral("Button6"), QStringLiteral("Удалить запрос"), strip);
    m_export = PushButton(QStringLiteral("Button3"), QStringLiteral("Экспорт данных"), strip);
    m_saveChart = PushButton(QStringLiteral("Button10"), QStringLiteral("Сохранить график"), strip);
    for (QPushButton *b : {m_add, m_delete, m_export, m_saveChart}) {
        b->setMinimumSize(qMax(110, b->sizeHint().width()), 25);
        flow->addWidget(b);
    }
    auto *labels = new QWidget(strip);
    auto *labelsLayout = new QVBoxLayout(labels);
    labelsLayout->setContentsMargins(6, 0, 0, 0);
    labelsLayout->setSpacing(0);
    m_phraseLabel = new ElidedLabel(labels);
    m_phraseLabel->setObjectName(QStringLiteral("label3"));
    QFont bold = m_phraseLabel->font();
    bold.setBold(true);
    bold.setPixelSize(13);
    m_phraseLabel->setFont(bold);
    m_summaryLabel = new QLabel(labels);
    m_summaryLabel->setObjectName(QStringLiteral("label4"));
    QFont small = m_summaryLabel->font();
    small.setPixelSize(11);
    m_summaryLabel->setFont(small);
    // Room for the longest summary, so that it never wraps nor is cut.
    m_summaryLabel->setMinimumWidth(QFontMetrics(small).horizontalAdvance(
        QStringLiteral("Количество проверок: 00000 (00.00.0000 - 00.00.0000)")));
    labelsLayout->addWidget(m_phraseLabel);
    labelsLayout->addWidget(m_summaryLabel);
    flow->addWidget(labels, FlowLayout::Place::Fill);
    bottomLayout->addWidget(strip);

    // The phrases above, the history below; where the user drags the line between them
    // is kept for the next start.
    m_split = new QSplitter(Qt::Vertical, this);
    m_split->setObjectName(QStringLiteral("Splitter2"));
    m_split->setChildrenCollapsible(false);
    m_phraseTabs = new QTabWidget(this);
    m_phraseTabs->setObjectName(QStringLiteral("PageControl3"));
    m_phraseTabs->addTab(m_list, QStringLiteral("Фразы сайта"));
    m_console = new ConsoleQueriesView(workspace);
    m_phraseTabs->addTab(m_console, QStringLiteral("Запросы из панели вебмастера"));
    m_split->addWidget(m_phraseTabs);
    m_split->addWidget(bottom);
    m_split->setStretchFactor(0, 1);
    m_split->setStretchFactor(1, 0);
    layout->addWidget(m_split, 1);
    const QByteArray stored = QByteArray::fromBase64(workspace->settings().value(kSplitKey).toByteArray());
    if (!stored.isEmpty())
        m_split->restoreState(stored);
    connect(m_split, &QSplitter::splitterMoved, this, [this] {
        m_workspace->settings().setValue(kSplitKey, QString::fromLatin1(m_split->saveState().toBase64()));
    });
    layout->addWidget(m_competitorsPanel = new CompetitorsPanel(workspace, this));
    connect(m_competitorsPanel, &CompetitorsPanel::sourceChanged, this, &PositionsTab::phrasesChanged);

    m_form4 = new TForm4(workspace->window());
    m_form4->accepted = [this](const QString &text) { addPhrase(text); };

    connect(m_list, &QTreeWidget::itemClicked, this, [this] { ListView1Click(); });
    connect(m_add, &QPushButton::clicked, this, &PositionsTab::addPhraseDialog);
    connect(m_delete, &QPushButton::clicked, this, &PositionsTab::deletePhrase);
    connect(m_export, &QPushButton::clicked, this, &PositionsTab::exportPhrases);
    connect(m_saveChart, &QPushButton::clicked, this, &PositionsTab::saveChart);
    // The chart's second line follows the console chosen.
    connect(m_console, &ConsoleQueriesView::sourceChanged, this, &PositionsTab::ListView1Click);
}

QList<QWidget *> PositionsTab::runButtons() const
{
    return {m_add, m_delete, m_export, m_saveChart};
}

bool PositionsTab::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, &PositionsTab::fitColumns);
    if (watched == m_list && event->type() == QEvent::KeyRelease)
        QTimer::singleShot(0, this, &PositionsTab::ListView1Click);
    // Del deletes the selected phrase, after the question its button asks.
    if (watched == m_list && event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete
        && static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier) {
        if (m_delete->isEnabled())
            deletePhrase();
        return true;
    }
    // The dates under the chart are thinned out to what its width holds.
    if (watched == m_chart && event->type() == QEvent::Resize && (!m_checks.isEmpty() || !m_consoleDays.isEmpty()))
        QTimer::singleShot(0, this, &PositionsTab::drawChart);
    return QWidget::eventFilter(watched, event);
}

void PositionsTab::fitColumns()
{
    m_list->setColumnWidth(0, qMax(40, m_list->viewport()->width() - m_list->columnWidth(1) - 40));
}

void PositionsTab::reload(const Store &store, std::optional<qint64> siteId)
{
    const PhraseListView phrases = LoadPhraseList(store, siteId, ShownPositionSource(*m_workspace));
    m_siteId = siteId;
    m_console->reload(store, siteId);
    m_competitorsPanel->reload(store, siteId);
    m_list->clear();
    setPositionTitle(phrases.positionTitle);
    for (const PhraseView &p : phrases.rows) {
        auto *item = new QTreeWidgetItem(m_list, {p.name, p.positionText, QString::number(p.id)});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setToolTip(0, p.name);
        item->setData(0, Qt::UserRole, p.image);
        if (p.image >= 0)
            item->setIcon(0, MakeIcon(p.image == 1 ? IconKind::TopTen : IconKind::Other, 16));
    }
    if (m_list->topLevelItemCount() > 0) {
        // Selected and current, the keyboard focus left where the user put it.
        m_list->setCurrentItem(m_list->topLevelItem(0));
        ListView1Click();
    } else {
        clearHistory();
    }
    fitColumns();
}

void PositionsTab::setPositionTitle(const QString &title)
{
    m_list->headerItem()->setText(1, title);
    m_list->setColumnWidth(1, qMax(145, m_list->header()->fontMetrics().horizontalAdvance(title) + 20));
    fitColumns();
}

void PositionsTab::setCurrentRow(int row)
{
    if (QTreeWidgetItem *item = m_list->topLevelItem(row)) {
        m_list->setCurrentItem(item);
        ListView1Click();
    }
}

void PositionsTab::setPositionCell(int row, const QString &text)
{
    if (QTreeWidgetItem *item = m_list->topLevelItem(row))
        item->setText(1, text);
}

void PositionsTab::ListView1Click()
{
    QTreeWidgetItem *item = m_list->currentItem();
    if (!item || !item->isSelected())
        return;
    showHistory(item->text(2).toLongLong(), item->text(0));
}

void PositionsTab::clearHistory()
{
    m_historyModel->clear();
    m_checks.clear();
    m_consoleDays.clear();
    FillHistoryChart(m_chart->chart(), {}, {}, {});
    m_phraseLabel->setFullText({});
    m_summaryLabel->clear();
}

void PositionsTab::showHistory(qint64 phraseId, const QString &phrase)
{
    m_competitorsPanel->showPhrase(phraseId);
    m_workspace->guarded([&] {
        const auto s = m_workspace->store();
        if (!s)
            return;
        m_historyModel->load(HistoryGridView(*s, phraseId, ShownPositionSource(*m_workspace)));
        m_checks = FoundChecks(*s, phraseId, true, ShownPositionSource(*m_workspace));
        m_consoleDays.clear();
        if (m_siteId)
            for (const ConsoleQueryRow &row :
                 ConsoleHistoryOfPhrase(*s, *m_siteId, ConsoleSourceName(m_console->source()), phrase))
                if (row.position)
                    m_consoleDays.append({QDate::fromString(row.day, Qt::ISODate), *row.position});
        drawChart();
        m_phraseLabel->setFullText(PhraseLabel(phrase));
        m_summaryLabel->setText(HistorySummary(m_checks));
    });
}

void PositionsTab::drawChart()
{
    FillHistoryChart(m_chart->chart(), m_checks, m_consoleDays,
                     ConsoleSourceTitle(m_console->source()) + QStringLiteral(": средняя позиция"),
                     m_chart->viewport()->width());
}

void PositionsTab::addPhraseDialog()
{
    if (!m_workspace->siteId()) {
        m_workspace->info(QStringLiteral("Не выбран сайт для добавления запроса!"));
        return;
    }
    m_form4->showDialog();
}

void PositionsTab::addPhrase(const QString &text)
{
    m_workspace->guarded([&] {
        const auto id = m_workspace->siteId();
        if (!id) {
            m_workspace->dialogs()->information(m_form4, m_form4->windowTitle(), QStringLiteral("Не выбран сайт для добавления запроса!"));
            return;
        }
        m_workspace->store()->addPhrase(*id, text);
    }, m_form4);
    emit phrasesChanged();
}

void PositionsTab::deletePhrase()
{
    QTreeWidgetItem *item = m_list->currentItem();
    if (!item || !item->isSelected())
        return;
    const QString phrase = item->text(0);
    const qint64 id = item->text(2).toLongLong();
    m_workspace->ask(QStringLiteral("Удалить запрос (ключевое слово: \"") + phrase + QStringLiteral("\") и всю статистику по нему?"),
                     [this, id](bool yes) {
        if (!yes)
            return;
        m_workspace->guarded([&] { m_workspace->store()->deletePhrase(id); });
        emit phrasesChanged();
    });
}

void PositionsTab::exportPhrases()
{
    m_workspace->saveExport(window(), QStringLiteral("phrases"), QStringLiteral("Список ключевых слов и позиции (*.txt)|*.txt"),
                            QStringLiteral("txt"), QStringLiteral("phrases"), QDate::currentDate().toString(u"dd.MM.yyyy"),
                            [this](const QString &path) {
        if (path.isEmpty())
            return;
        QList<QPair<QString, QString>> rows;
        for (int i = 0; i < m_list->topLevelItemCount(); ++i)
            rows.append({m_list->topLevelItem(i)->text(0), m_list->topLevelItem(i)->text(1)});
        m_workspace->tellExport(WriteTextFile(path, PhraseExportLines(rows)), path,
                                PhraseExportMessage(m_workspace->site()));
    });
}

void PositionsTab::saveChart()
{
    m_workspace->saveExport(window(), QStringLiteral("chart"), QStringLiteral("Графический формат (*.bmp)|*.bmp"),
                            QStringLiteral("bmp"), QStringLiteral("chart"), QDate::currentDate().toString(u"dd.MM.yyyy"),
                            [this](const QString &path) {
        if (path.isEmpty())
            return;
        QImage image(m_chart->size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            m_chart->render(&p);
        }
        // The chart's save shows no message, as the desktop program's never did.
        m_workspace->tellExport(WriteChartImage(path, image, "BMP"), path, QString());
    });
}

} // namespace quorin
