#pragma once

#include "common/textfile.h"
#include "positions/history.h"

#include <QList>

class QChart;
class QImage;

namespace quorin {

// Draws a phrase's found checks (given newest first) into `chart`, replacing what it
// showed: one point per check at equal steps, oldest on the left, each labelled with
// its date; the position axis reversed so that 1 is at the top; a line 2 pixels wide
// in rgb(0, 128, 255); no legend, no title, no point marks.
void FillHistoryChart(QChart *chart, const QList<Check> &newestFirst);

// A chart set up as the history panel shows it, empty.
QChart *NewHistoryChart();

// Saves a chart image as a whole file in `format` ("BMP", "PNG"): complete or not at
// all, the old file kept when it cannot be written.
WriteResult WriteChartImage(const QString &path, const QImage &image, const char *format);

} // namespace quorin
