#pragma once

#include "positions/history.h"
#include "store/views.h"

#include <QImage>
#include <QList>
#include <QSize>

namespace quorin::cli {

// The history chart of a phrase as the desktop program draws it: its found checks
// (given newest first) as a line 2 pixels wide in rgb(0, 128, 255) at equal steps,
// each labelled with its date, the position axis reversed so that 1 is at the top, on
// a white background, without title or legend. Needs a QApplication.
QImage RenderHistoryChart(const QList<Check> &newestFirst, const QSize &size);

// The chart of a phrase's checks from one source with the lines of the competitors
// `shown`, a legend and a title naming the source (FillCompetitorChart).
QImage RenderCompetitorChart(const QList<SourceCheck> &newestFirst, const QStringList &shown,
                             const QString &sourceTitle, const QSize &size);

} // namespace quorin::cli
