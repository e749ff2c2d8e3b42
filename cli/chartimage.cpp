#include "chartimage.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>

namespace quorin::cli {

QImage RenderHistoryChart(const QList<Check> &newestFirst, const QSize &size)
{
    auto *chart = new QChart;
    chart->legend()->hide();
    chart->setBackgroundBrush(Qt::white);
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setAnimationOptions(QChart::NoAnimation);

    // Built as the history panel builds it, axes included when there is no check.
    auto *series = new QLineSeries;
    series->setName(QStringLiteral("Позиция"));
    QPen pen(QColor(0, 128, 255, 227));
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
    int step = 1;
    for (const int candidate : {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000}) {
        step = candidate;
        if ((maxPos - 1) / candidate <= 5)
            break;
    }
    const int top = 1 + step * qMax(1, (maxPos - 1 + step - 1) / step);
    yAxis->setRange(1, top);
    yAxis->setTickType(QValueAxis::TicksDynamic);
    yAxis->setTickAnchor(1);
    yAxis->setTickInterval(step);
    yAxis->setLabelsFont(axisFont);
    chart->addSeries(series);
    chart->addAxis(xAxis, Qt::AlignBottom);
    chart->addAxis(yAxis, Qt::AlignLeft);
    series->attachAxis(xAxis);
    series->attachAxis(yAxis);

    QChartView view(chart); // owns the chart
    view.setRenderHint(QPainter::Antialiasing);
    view.setFrameShape(QFrame::StyledPanel);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(size);
    view.show();
    // Lets the chart lay itself out for the view's size before it is drawn.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        view.render(&painter);
    }
    return image;
}

} // namespace quorin::cli
