/*
 * Rebuilds a chart from a phrase's stored checks of one source. The old series and axes go first,
 * then the empty lines are made and filled from the oldest check to the newest while the best and
 * worst drawn ranks are gathered. Those two ranks set the position axis, and axes and lines join
 * the chart last.
 */
#include "competitorchart.h"

#include "historychart.h"

#include <QCategoryAxis>
#include <QChart>
#include <QFontMetrics>
#include <QLegend>
#include <QLineSeries>
#include <QValueAxis>

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

// The competitors' colours, in the order of their hosts; the Site's line keeps the
// history chart's blue.
const QColor kCompetitorColours[] = {QColor(230, 85, 13), QColor(49, 163, 84), QColor(117, 107, 177),
                                     QColor(214, 39, 40), QColor(140, 86, 75), QColor(127, 127, 127)};

QLineSeries *NewLine(const QString &name, const QColor &colour)
{
    auto *series = new QLineSeries;
    series->setName(name);
    QPen pen(colour);
    pen.setWidth(2);
    series->setPen(pen);
    series->setPointsVisible(true);
    series->setMarkerSize(5);
    return series;
}

// Gives 0 for a host the check does not hold, which the chart treats like a host that was not
// found.
int RankOf(const SourceCheck &check, const QString &host)
{
    for (const auto &[h, rank] : check.competitors)
        if (h == host)
            return rank;
    return 0;
}

} // namespace

void FillCompetitorChart(QChart *chart, const QList<SourceCheck> &newestFirst, const QStringList &competitors,
                         const QStringList &shown, const QString &sourceTitle, int labelRoom)
{
    chart->removeAllSeries();
    for (QAbstractAxis *axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
    chart->setTitle(u"Позиции: "_s + sourceTitle);
    chart->legend()->setVisible(true);
    chart->legend()->setAlignment(Qt::AlignBottom);

    QList<QLineSeries *> lines{NewLine(u"Сайт"_s, QColor(0, 128, 255))};
    lines.first()->setObjectName(u"LineSeries1"_s);
    for (qsizetype c = 0; c < shown.size(); ++c)
        lines << NewLine(
            shown.at(c),
            kCompetitorColours[qMax<qsizetype>(0, competitors.indexOf(shown.at(c))) % std::size(kCompetitorColours)]);

    auto *xAxis = new QCategoryAxis;
    xAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    QFont axisFont = xAxis->labelsFont();
    axisFont.setPixelSize(10);
    xAxis->setLabelsFont(axisFont);
    const qsizetype points = newestFirst.size();
    int every = 1;
    // With labels 84 pixels wide and 800 pixels of room, 800 / 84 - 1 leaves 8 labels; 20 checks
    // then get a date at every (20 + 7) / 8 = 3rd point.
    if (labelRoom > 0 && points > 1) {
        const int label = QFontMetrics(axisFont).horizontalAdvance(u"00.00.0000"_s) + 24;
        const int fits = qMax(1, labelRoom / label - 1);
        every = int((points + fits - 1) / fits);
    }
    int best = 0, worst = 1;
    const auto add = [&](QLineSeries *line, qreal x, int rank) {
        // A rank of 0 must not reach the axis either: best uses 0 for "no point yet".
        if (rank <= 0)
            return;
        line->append(x, qreal(rank));
        best = best == 0 ? rank : qMin(best, rank);
        worst = qMax(worst, rank);
    };
    for (qsizetype i = points - 1, x = 0; i >= 0; --i, ++x) {
        const SourceCheck &check = newestFirst[i];
        add(lines.first(), qreal(x), check.position);
        for (qsizetype c = 0; c < shown.size(); ++c)
            add(lines[c + 1], qreal(x), RankOf(check, shown.at(c)));
        // Counting back from the newest check keeps its date labelled: 20 checks at every 3rd give
        // x = 19, 16, 13 and so on.
        if ((points - 1 - x) % every == 0)
            xAxis->append(IsoToDateText(check.dateIso), qreal(x));
    }
    xAxis->setRange(-0.3, qMax<qreal>(0.3, points - 0.7));
    xAxis->setGridLineVisible(true);

    auto *yAxis = new QValueAxis;
    yAxis->setReverse(true);
    yAxis->setLabelFormat(u"%d"_s);
    // Ranks 3 to 27 give a step of 5 and ticks from 5; a chart without points falls back to 1.
    const PositionAxis range = HistoryPositionAxis(best == 0 ? 1 : best, worst);
    yAxis->setRange(range.low, range.high);
    yAxis->setTickType(QValueAxis::TicksDynamic);
    yAxis->setTickAnchor(range.anchor);
    yAxis->setTickInterval(range.step);
    yAxis->setLabelsFont(axisFont);

    chart->addAxis(xAxis, Qt::AlignBottom);
    chart->addAxis(yAxis, Qt::AlignLeft);
    // A line can be attached to an axis only once both are in the chart.
    for (QLineSeries *line : std::as_const(lines)) {
        chart->addSeries(line);
        line->attachAxis(xAxis);
        line->attachAxis(yAxis);
    }
}

} // namespace quorin
