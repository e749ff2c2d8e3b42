#pragma once

#include "common/textfile.h"
#include "positions/history.h"

#include <QDate>
#include <QList>
#include <QString>

class QChart;
class QImage;

namespace quorin {

// Draws a phrase's found checks (given newest first) into `chart`, replacing what it
// showed: one point per check at equal steps, oldest on the left, each labelled with
// its date; the position axis reversed so that 1 is at the top, its range following the
// positions shown with a small room below the worst; a line 2 pixels wide in
// rgb(0, 128, 255); no legend, no title, no point marks. With `labelRoom` (the chart's
// width in pixels) the dates are thinned out so that their labels do not run into
// each other; 0 labels every point.
void FillHistoryChart(QChart *chart, const QList<Check> &newestFirst, int labelRoom = 0);

// A console's average position of one day: the history chart's second line.
struct ConsoleDayPosition {
    QDate day;
    double position = 0;
};

// The same chart with the console's daily average positions (oldest first) as a second
// line, named `consoleName` in a legend under the chart: the days of both lines share
// the steps of the date axis, in order. Without console days it is the chart above,
// with no legend.
void FillHistoryChart(QChart *chart, const QList<Check> &newestFirst, const QList<ConsoleDayPosition> &console,
                      const QString &consoleName, int labelRoom = 0);

// The position axis of the history chart for positions from `best` to `worst`: from
// `low` (the top) to `high` (the bottom), ticks every `step` from `anchor`.
struct PositionAxis {
    qreal low = 1;
    qreal high = 2;
    int step = 1;
    int anchor = 1;
};
PositionAxis HistoryPositionAxis(int best, int worst);

// A chart set up as the history panel shows it, empty.
QChart *NewHistoryChart();

// Saves a chart image as a whole file in `format` ("BMP", "PNG"): complete or not at
// all, the old file kept when it cannot be written.
WriteResult WriteChartImage(const QString &path, const QImage &image, const char *format);

} // namespace quorin
