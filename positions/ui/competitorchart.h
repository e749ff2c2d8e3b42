#pragma once

#include "store/views.h"

#include <QList>
#include <QString>
#include <QStringList>

class QChart;

namespace quorin {

// Draws a phrase's checks from one source (given newest first) into `chart`, replacing
// what it showed: the Site's line and, for each host of `shown`, that competitor's,
// at equal steps with the oldest on the left and each check labelled with its date;
// the position axis reversed so that 1 is at the top. Each competitor keeps its colour,
// that of its place in `competitors` (all of the Site's), whichever are shown. A line joins only the checks in
// which its host was found (a rank of 0 leaves no point). A legend names each line;
// the title names the source. `labelRoom` as for FillHistoryChart.
void FillCompetitorChart(QChart *chart, const QList<SourceCheck> &newestFirst, const QStringList &competitors,
                         const QStringList &shown, const QString &sourceTitle, int labelRoom = 0);

} // namespace quorin
