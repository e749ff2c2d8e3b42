#include "historychart.h"

#include <QBuffer>
#include <QCategoryAxis>
#include <QChart>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QLineSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace quorin {

QChart *NewHistoryChart()
{
    auto *chart = new QChart;
    chart->legend()->hide();
    chart->setBackgroundBrush(Qt::white);
    chart->setBackgroundRoundness(0);
    // Room at the right for half of the newest date, which stands at the last point.
    chart->setMargins(QMargins(4, 4, 30, 4));
    return chart;
}

PositionAxis HistoryPositionAxis(int best, int worst)
{
    PositionAxis axis;
    best = qMax(1, best);
    worst = qMax(best, worst);
    const int span = worst - best;
    // 1, 2, 5, 10, 20, 50 ... until at most five steps cover the positions, however
    // far apart (a step of 1000 would draw two million ticks near the integer maximum).
    for (qint64 decade = 1;; decade *= 10) {
        const qint64 candidates[] = {decade, 2 * decade, 5 * decade};
        const auto fits = std::find_if(std::begin(candidates), std::end(candidates),
                                       [&](qint64 c) { return span / c <= 5; });
        if (fits != std::end(candidates)) {
            axis.step = int(*fits);
            break;
        }
    }
    // A lone position gets a step of room above it; the worst end always keeps a
    // little room, so that its line does not run along the chart's edge.
    axis.low = span == 0 ? qMax<qreal>(1, best - axis.step) : best;
    axis.high = worst + qMax<qreal>(0.5, (worst - axis.low) * 0.06);
    axis.anchor = int(std::ceil(axis.low / axis.step)) * axis.step;
    if (axis.anchor < axis.low)
        axis.anchor += axis.step;
    return axis;
}

void FillHistoryChart(QChart *chart, const QList<Check> &newestFirst, int labelRoom)
{
    chart->removeAllSeries();
    // A removed axis goes back to the caller.
    for (QAbstractAxis *axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }

    auto *series = new QLineSeries;
    series->setObjectName(QStringLiteral("LineSeries1"));
    series->setName(QStringLiteral("Позиция"));
    QPen pen(QColor(0, 128, 255, 227)); // 11 % transparent
    pen.setWidth(2);
    series->setPen(pen);
    // A line needs two points: a single check is shown as its point.
    series->setPointsVisible(newestFirst.size() == 1);
    series->setMarkerSize(6);
    series->setPointLabelsVisible(false);

    auto *xAxis = new QCategoryAxis;
    xAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    QFont axisFont = xAxis->labelsFont();
    axisFont.setPixelSize(10);
    xAxis->setLabelsFont(axisFont);
    // Every how many points a date is written, so that each label has the room that
    // Qt Charts gives it (the axis' width shared by the labels and one more, less a
    // padding on each side) and is not cut.
    int every = 1;
    const qsizetype points = newestFirst.size();
    if (labelRoom > 0 && points > 1) {
        const int label = QFontMetrics(axisFont).horizontalAdvance(QStringLiteral("00.00.0000")) + 24;
        const int fits = qMax(1, labelRoom / label - 1);
        every = int((points + fits - 1) / fits);
    }
    int best = 0, worst = 1;
    // Oldest first, one step apart whatever the days between them; the newest always
    // labelled.
    for (qsizetype i = points - 1, x = 0; i >= 0; --i, ++x) {
        const Check &c = newestFirst[i];
        series->append(qreal(x), qreal(c.position));
        if ((points - 1 - x) % every == 0)
            xAxis->append(c.dateText, qreal(x));
        best = best == 0 ? c.position : qMin(best, c.position);
        worst = qMax(worst, c.position);
    }
    xAxis->setRange(-0.3, qMax<qreal>(0.3, points - 0.7));
    xAxis->setGridLineVisible(true);

    // The best position at the top; whole-number ticks at a round step.
    auto *yAxis = new QValueAxis;
    yAxis->setReverse(true);
    yAxis->setLabelFormat(QStringLiteral("%d"));
    const PositionAxis range = HistoryPositionAxis(best == 0 ? 1 : best, worst);
    yAxis->setRange(range.low, range.high);
    yAxis->setTickType(QValueAxis::TicksDynamic);
    yAxis->setTickAnchor(range.anchor);
    yAxis->setTickInterval(range.step);
    yAxis->setLabelsFont(axisFont);

    chart->addSeries(series);
    chart->addAxis(xAxis, Qt::AlignBottom);
    chart->addAxis(yAxis, Qt::AlignLeft);
    series->attachAxis(xAxis);
    series->attachAxis(yAxis);
}

void FillHistoryChart(QChart *chart, const QList<Check> &newestFirst, const QList<ConsoleDayPosition> &console,
                      const QString &consoleName, int labelRoom)
{
    if (console.isEmpty()) {
        chart->legend()->hide();
        FillHistoryChart(chart, newestFirst, labelRoom);
        return;
    }
    chart->removeAllSeries();
    for (QAbstractAxis *axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }

    // The days of both lines, one step apart, oldest first.
    QList<QDate> days;
    for (const Check &c : newestFirst)
        days << QDate::fromString(c.dateText, u"dd.MM.yyyy");
    for (const ConsoleDayPosition &p : console)
        days << p.day;
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    const auto stepOf = [&days](const QDate &day) {
        return qreal(std::lower_bound(days.begin(), days.end(), day) - days.begin());
    };

    auto *checks = new QLineSeries;
    checks->setObjectName(QStringLiteral("LineSeries1"));
    checks->setName(QStringLiteral("Позиция"));
    QPen pen(QColor(0, 128, 255, 227));
    pen.setWidth(2);
    checks->setPen(pen);
    checks->setPointsVisible(newestFirst.size() == 1);
    checks->setMarkerSize(6);
    auto *average = new QLineSeries;
    average->setObjectName(QStringLiteral("ConsoleSeries"));
    average->setName(consoleName);
    QPen consolePen(QColor(230, 110, 0, 227));
    consolePen.setWidth(2);
    average->setPen(consolePen);
    average->setPointsVisible(console.size() == 1);
    average->setMarkerSize(6);

    double best = 0, worst = 1;
    const auto widen = [&](double position) {
        best = best == 0 ? position : qMin(best, position);
        worst = qMax(worst, position);
    };
    for (qsizetype i = newestFirst.size() - 1; i >= 0; --i) {
        checks->append(stepOf(QDate::fromString(newestFirst[i].dateText, u"dd.MM.yyyy")),
                       qreal(newestFirst[i].position));
        widen(newestFirst[i].position);
    }
    for (const ConsoleDayPosition &p : console) {
        average->append(stepOf(p.day), p.position);
        widen(p.position);
    }

    auto *xAxis = new QCategoryAxis;
    xAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    QFont axisFont = xAxis->labelsFont();
    axisFont.setPixelSize(10);
    xAxis->setLabelsFont(axisFont);
    int every = 1;
    const qsizetype points = days.size();
    if (labelRoom > 0 && points > 1) {
        const int label = QFontMetrics(axisFont).horizontalAdvance(QStringLiteral("00.00.0000")) + 24;
        const int fits = qMax(1, labelRoom / label - 1);
        every = int((points + fits - 1) / fits);
    }
    for (qsizetype x = 0; x < points; ++x)
        if ((points - 1 - x) % every == 0)
            xAxis->append(days[x].toString(u"dd.MM.yyyy"), qreal(x));
    xAxis->setRange(-0.3, qMax<qreal>(0.3, points - 0.7));
    xAxis->setGridLineVisible(true);

    auto *yAxis = new QValueAxis;
    yAxis->setReverse(true);
    yAxis->setLabelFormat(QStringLiteral("%d"));
    const PositionAxis range = HistoryPositionAxis(qMax(1, int(std::floor(best))), int(std::ceil(worst)));
    yAxis->setRange(range.low, range.high);
    yAxis->setTickType(QValueAxis::TicksDynamic);
    yAxis->setTickAnchor(range.anchor);
    yAxis->setTickInterval(range.step);
    yAxis->setLabelsFont(axisFont);

    for (QLineSeries *series : {checks, average})
        chart->addSeries(series);
    chart->addAxis(xAxis, Qt::AlignBottom);
    chart->addAxis(yAxis, Qt::AlignLeft);
    for (QLineSeries *series : {checks, average}) {
        series->attachAxis(xAxis);
        series->attachAxis(yAxis);
    }
    QFont legendFont = chart->legend()->font();
    legendFont.setPixelSize(10);
    chart->legend()->setFont(legendFont);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->show();
}

WriteResult WriteChartImage(const QString &path, const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        return {false, QStringLiteral("Не удалось записать файл %1.").arg(QDir::toNativeSeparators(path))};
    return WriteFileBytes(path, bytes);
}

} // namespace quorin
