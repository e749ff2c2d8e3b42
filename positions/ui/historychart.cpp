#include "historychart.h"

#include <QBuffer>
#include <QCategoryAxis>
#include <QChart>
#include <QDir>
#include <QImage>
#include <QLineSeries>
#include <QValueAxis>

#include <algorithm>
#include <iterator>

namespace quorin {

QChart *NewHistoryChart()
{
    auto *chart = new QChart;
    chart->legend()->hide();
    chart->setBackgroundBrush(Qt::white);
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(4, 4, 4, 4));
    return chart;
}

void FillHistoryChart(QChart *chart, const QList<Check> &newestFirst)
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
    series->setPointsVisible(false);
    series->setPointLabelsVisible(false);

    auto *xAxis = new QCategoryAxis;
    xAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    int maxPos = 1;
    // Oldest first, one step apart whatever the days between them.
    for (qsizetype i = newestFirst.size() - 1, x = 0; i >= 0; --i, ++x) {
        const Check &c = newestFirst[i];
        series->append(qreal(x), qreal(c.position));
        xAxis->append(c.dateText, qreal(x));
        maxPos = qMax(maxPos, c.position);
    }
    xAxis->setRange(-0.3, qMax<qreal>(0.3, newestFirst.size() - 0.7));
    xAxis->setGridLineVisible(true);
    QFont axisFont = xAxis->labelsFont();
    axisFont.setPixelSize(10);
    xAxis->setLabelsFont(axisFont);

    // Position 1 at the top; whole-number ticks from 1 at a round step.
    auto *yAxis = new QValueAxis;
    yAxis->setReverse(true);
    yAxis->setLabelFormat(QStringLiteral("%d"));
    // In 64 bits: a position near the integer maximum must not wrap the range. The
    // step grows 1, 2, 5, 10, 20, 50 ... until at most five steps cover the positions.
    const qint64 span = qint64(maxPos) - 1;
    qint64 step = 1;
    for (qint64 decade = 1;; decade *= 10) {
        const qint64 candidates[] = {decade, 2 * decade, 5 * decade};
        const auto fits = std::find_if(std::begin(candidates), std::end(candidates),
                                       [&](qint64 c) { return span / c <= 5; });
        if (fits != std::end(candidates)) {
            step = *fits;
            break;
        }
    }
    yAxis->setRange(1, qreal(1 + step * qMax<qint64>(1, (span + step - 1) / step)));
    yAxis->setTickType(QValueAxis::TicksDynamic);
    yAxis->setTickAnchor(1);
    yAxis->setTickInterval(step);
    yAxis->setLabelsFont(axisFont);

    chart->addSeries(series);
    chart->addAxis(xAxis, Qt::AlignBottom);
    chart->addAxis(yAxis, Qt::AlignLeft);
    series->attachAxis(xAxis);
    series->attachAxis(yAxis);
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
