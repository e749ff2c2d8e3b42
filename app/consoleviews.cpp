/*
 * Shows what search consoles gave for one Site: a grid of queries over a chosen period, and a
 * small panel with the quality index and its chart. Both widgets are filled through reload(),
 * which takes a Store and an optional Site id and empties the widget when there is none. The
 * queries view remembers the Site, so that a change of console or date can read again through the
 * workspace's store. It also remembers what the period was derived from, and so tells new data,
 * which resets the dates, from a plain refresh, which keeps them.
 */
#include "consoleviews.h"

#include "viewkit.h"
#include "workspace.h"

#include "store/console.h"

#include <QBoxLayout>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

namespace quorin {

using namespace Qt::StringLiterals;

namespace {

const QString kDateFormat = u"dd.MM.yyyy"_s;

// A date field that Tab leaves, as every other control: its day, month and year are
// reached with the arrow keys.
class PeriodEdit : public QDateEdit
{
public:
    using QDateEdit::QDateEdit;

protected:
    // QDateEdit's own version moves between the day, month and year sections first; calling
    // QWidget's directly skips that.
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

QDateEdit *DateEdit(const QString &name, QWidget *parent)
{
    auto *edit = new PeriodEdit(parent);
    edit->setObjectName(name);
    edit->setDisplayFormat(kDateFormat);
    edit->setCalendarPopup(true);
    edit->setDate(QDate::currentDate());
    return edit;
}

} // namespace

ConsoleQueriesView::ConsoleQueriesView(Workspace *workspace, QWidget *parent)
    : QWidget(parent)
    , m_workspace(workspace)
{
    setObjectName(u"ConsoleQueries"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    auto *choice = new QWidget(this);
    auto *flow = new FlowLayout(choice);
    flow->setContentsMargins(0, 0, 0, 0);
    auto *sourceLabel = new QLabel(u"Панель:"_s, choice);
    m_source = new QComboBox(choice);
    m_source->setObjectName(u"ConsoleSource"_s);
    // Each item carries the console's name as its data, which source() parses back, so the visible
    // title can change freely.
    for (const ConsoleSource source : {ConsoleSource::Yandex, ConsoleSource::Google, ConsoleSource::Bing})
        m_source->addItem(ConsoleSourceTitle(source), ConsoleSourceName(source));
    sourceLabel->setBuddy(m_source);
    // The two dates and their labels share one widget, so the flow layout places them as a single
    // item.
    auto *period = new QWidget(choice);
    auto *periodLayout = new QHBoxLayout(period);
    periodLayout->setContentsMargins(0, 0, 0, 0);
    periodLayout->setSpacing(4);
    m_from = DateEdit(u"ConsoleFrom"_s, period);
    m_to = DateEdit(u"ConsoleTo"_s, period);
    periodLayout->addWidget(new QLabel(u"с"_s, period));
    periodLayout->addWidget(m_from);
    periodLayout->addWidget(new QLabel(u"по"_s, period));
    periodLayout->addWidget(m_to);
    m_collect = PushButton(u"ConsoleCollect"_s, u"Собрать из кабинета…"_s, choice);
    flow->addWidget(sourceLabel);
    flow->addWidget(m_source);
    flow->addWidget(period);
    flow->addWidget(m_collect, FlowLayout::Place::Trailing);
    layout->addWidget(choice);

    m_model = new GridModel(
        {{u"Запрос"_s}, {u"Показы"_s, true, true}, {u"Клики"_s, true, true}, {u"Средняя позиция"_s, true, true}}, this);
    m_grid = Grid(u"ConsoleGrid"_s, m_model, this);
    RememberGridState(m_grid, &workspace->settings());
    m_filter = GridFilterBox(u"ConsoleFilter"_s, {m_grid}, this);
    layout->addWidget(m_filter);
    layout->addWidget(m_grid, 1);
    m_grid->installEventFilter(this);

    setTabOrder(m_source, m_from);
    setTabOrder(m_from, m_to);
    setTabOrder(m_to, m_collect);
    setTabOrder(m_collect, m_filter);
    setTabOrder(m_filter, m_grid);

    // activated comes only from the user's choice, not from setCurrentIndex() in code. The signal
    // is emitted after the reload, and also when there is no store.
    connect(m_source, &QComboBox::activated, this, [this] {
        m_workspace->guarded([&] {
            if (const auto s = m_workspace->store())
                reload(*s, m_siteId);
        });
        emit sourceChanged();
    });
    // dateChanged also fires for setDate() in code, which is why reload() blocks these signals
    // while it sets the period.
    for (QDateEdit *edit : {m_from, m_to})
        connect(edit, &QDateEdit::dateChanged, this, &ConsoleQueriesView::reloadRows);
    connect(m_collect, &QPushButton::clicked, this, &ConsoleQueriesView::collectRequested);
}

ConsoleSource ConsoleQueriesView::source() const
{
    ConsoleSource source = ConsoleSource::Yandex;
    ParseConsoleSource(m_source->currentData().toString(), &source);
    return source;
}

bool ConsoleQueriesView::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees the resize before the grid has handled it, so the fitting waits for the next
    // turn of the event loop, when the grid has its new size.
    if (watched == m_grid && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, &ConsoleQueriesView::fitColumns);
    return QWidget::eventFilter(watched, event);
}

void ConsoleQueriesView::fitColumns()
{
    FitGridColumns(m_grid, {300, 70, 60, 110}, 30);
}

void ConsoleQueriesView::reload(const Store &store, std::optional<qint64> siteId)
{
    // Kept for the handlers of the console and the dates, which get no Site of their own.
    m_siteId = siteId;
    // The whole of what is stored, until the user narrows it.
    const auto [first, last] = siteId ? ConsoleQueryDayRange(store, *siteId, ConsoleSourceName(source()))
                                      : std::pair<QString, QString>{};
    const QStringList periodFrom{siteId ? QString::number(*siteId) : QString(), ConsoleSourceName(source()), first,
                                 last};
    // The user's dates last as long as these four values do. If the stored days ran from
    // 2024-03-01 to 2024-03-10 and a reload finds 2024-03-11 as the last, the lists differ and the
    // period becomes the whole range again; with nothing new, a narrowed period stays.
    if (periodFrom != m_periodFrom) {
        m_periodFrom = periodFrom;
        // Without the blockers each setDate() would run reloadRows(), the first time with only one
        // end of the period moved. The grid is loaded once below instead.
        const QSignalBlocker fromBlocker(m_from);
        const QSignalBlocker toBlocker(m_to);
        const QDate today = QDate::currentDate();
        m_from->setDate(first.isEmpty() ? today : QDate::fromString(first, Qt::ISODate));
        m_to->setDate(last.isEmpty() ? today : QDate::fromString(last, Qt::ISODate));
    }
    if (!siteId) {
        m_model->clear();
        return;
    }
    m_model->load(ConsoleQueriesGridView(store, *siteId, ConsoleSourceName(source()),
                                         m_from->date().toString(Qt::ISODate), m_to->date().toString(Qt::ISODate)));
    fitColumns();
}

// Reads only the rows for the dates as they stand. m_periodFrom is left alone, so the next
// reload() over the same stored days does not undo the user's choice.
void ConsoleQueriesView::reloadRows()
{
    if (!m_siteId)
        return;
    m_workspace->guarded([&] {
        if (const auto s = m_workspace->store())
            m_model->load(ConsoleQueriesGridView(*s, *m_siteId, ConsoleSourceName(source()),
                                                 m_from->date().toString(Qt::ISODate),
                                                 m_to->date().toString(Qt::ISODate)));
    });
}

// --- the quality index ---------------------------------------------------------------------------

SqiPanel::SqiPanel(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"SqiPanel"_s);
    // A plain QBoxLayout rather than a vertical one, because setBeside() switches its direction.
    m_layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(2);
    m_label = new QLabel(this);
    m_label->setObjectName(u"SqiLabel"_s);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_layout->addWidget(m_label);
    auto *chart = new QChart;
    chart->legend()->hide();
    chart->setBackgroundBrush(Qt::white);
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(2, 2, 12, 2));
    // The view takes ownership of the chart.
    m_chart = new QChartView(chart, this);
    m_chart->setObjectName(u"SqiChart"_s);
    // Only to be looked at: the keyboard passes it by.
    m_chart->setFocusPolicy(Qt::NoFocus);
    m_chart->setRenderHint(QPainter::Antialiasing);
    m_chart->setFrameShape(QFrame::StyledPanel);
    m_layout->addWidget(m_chart, 1);
    m_layout->addStretch(0);
    setBeside(true);
    hide();
}

void SqiPanel::setBeside(bool beside)
{
    m_layout->setDirection(beside ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_layout->setSpacing(beside ? 2 : 8);
    if (beside) {
        // setFixedWidth() and setFixedHeight() set both the minimum and the maximum. The dimension
        // fixed by the other arrangement has to be released first, or a panel moved beside the
        // grid would stay 110 pixels high.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        setFixedWidth(200);
        m_chart->setMinimumSize(190, 130);
        m_chart->setMaximumHeight(220);
    } else {
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setFixedHeight(110);
        m_chart->setMinimumSize(190, 100);
        m_chart->setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

void SqiPanel::reload(const Store &store, std::optional<qint64> siteId)
{
    const QList<SqiPoint> points = siteId ? LoadSqi(store, *siteId) : QList<SqiPoint>{};
    QChart *chart = m_chart->chart();
    // The chart is rebuilt on each call. removeAllSeries() deletes the series, but removeAxis()
    // hands the axis back to the caller, so it is deleted here.
    chart->removeAllSeries();
    for (QAbstractAxis *axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
    setVisible(!points.isEmpty());
    if (points.isEmpty()) {
        m_label->clear();
        return;
    }
    // Relies on LoadSqi() giving the points from the oldest to the newest.
    const SqiPoint &newest = points.last();
    m_label->setText(u"ИКС: "_s + QString::number(newest.value) + u" на "_s + IsoToDateText(newest.day));

    auto *series = new QLineSeries;
    series->setObjectName(u"SqiSeries"_s);
    series->setName(u"ИКС"_s);
    QPen pen(QColor(0, 128, 255));
    pen.setWidth(2);
    series->setPen(pen);
    // One point makes no line, so it is drawn as a dot.
    series->setPointsVisible(points.size() == 1);
    qint64 low = newest.value, high = newest.value;
    for (qsizetype i = 0; i < points.size(); ++i) {
        // The horizontal position is the point's index, not its date: points stand at equal
        // distances however many days lie between them.
        series->append(qreal(i), qreal(points[i].value));
        low = qMin(low, points[i].value);
        high = qMax(high, points[i].value);
    }
    // The first and the newest date: the panel is narrow.
    auto *xAxis = new QCategoryAxis;
    // Puts each label at its own value instead of in the middle of the stretch before it.
    xAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    QFont axisFont = xAxis->labelsFont();
    axisFont.setPixelSize(9);
    xAxis->setLabelsFont(axisFont);
    xAxis->append(IsoToDateText(points.first().day).left(5), 0);
    if (points.size() > 1)
        xAxis->append(IsoToDateText(newest.day).left(5), qreal(points.size() - 1));
    // Leaves 0.3 of a step at both ends: five points, at 0 to 4, give -0.3 to 4.3. A single point
    // gets -0.3 to 0.3, so the range is never empty or reversed.
    xAxis->setRange(-0.3, qMax<qreal>(0.3, qreal(points.size()) - 0.7));
    auto *yAxis = new QValueAxis;
    yAxis->setLabelFormat(u"%d"_s);
    yAxis->setLabelsFont(axisFont);
    // A tenth of the spread, at least 1, goes above and below: values from 100 to 180 give 92 to
    // 188. When all are 40, the range is 39 to 41 instead of having no height. The lower end does
    // not go below 0.
    const qint64 room = qMax<qint64>(1, (high - low) / 10);
    yAxis->setRange(qreal(qMax<qint64>(0, low - room)), qreal(high + room));
    yAxis->setTickCount(3);
    // The series and the axes must belong to the chart before attachAxis() can join them; the
    // chart owns them from here on.
    chart->addSeries(series);
    chart->addAxis(xAxis, Qt::AlignBottom);
    chart->addAxis(yAxis, Qt::AlignLeft);
    series->attachAxis(xAxis);
    series->attachAxis(yAxis);
}

} // namespace quorin
