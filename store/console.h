#pragma once

#include "store.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorin {

// One search query of one day as a webmaster console counts it. Days are YYYY-MM-DD.
struct ConsoleQueryRow {
    QString day;
    QString query;
    qint64 shows = 0; // impressions
    qint64 clicks = 0;
    std::optional<double> position;      // average position
    std::optional<double> clickPosition; // average click position, where the console gives it
};

// One query over a period: shows and clicks summed, the positions averaged weighted by
// the shows of each day (a day of no shows weighs nothing); none when no day had one.
struct ConsoleQueryTotal {
    QString query;
    qint64 shows = 0;
    qint64 clicks = 0;
    std::optional<double> position;
    std::optional<double> clickPosition;
};

// A linking page as a console lists it.
struct BacklinkPage {
    QString source;     // the linking page
    QString target;     // the Site's page it links to
    QString discovered; // YYYY-MM-DD, empty when the console does not say
};

struct SqiPoint {
    QString day; // YYYY-MM-DD
    qint64 value = 0;
};

// The days of `console` ("yandex", "google", "bing") already collected for the Site.
QSet<QString> ConsoleQueryDays(const Store &store, qint64 siteId, const QString &console);
// Replaces the console's rows of each day in `days` by `rows` (whose days are among
// them) and notes the days as collected. Call within the collection's transaction.
void ReplaceConsoleQueryDays(const Store &store, qint64 siteId, const QString &console, const QStringList &days,
                             const QList<ConsoleQueryRow> &rows);
// The queries of the days from `fromDay` to `toDay` (both included, YYYY-MM-DD; empty:
// open), most shows first, then by the query's text.
QList<ConsoleQueryTotal> ConsoleQueryTotals(const Store &store, qint64 siteId, const QString &console,
                                            const QString &fromDay, const QString &toDay);
// One query's days, oldest first.
QList<ConsoleQueryRow> ConsoleQueryHistory(const Store &store, qint64 siteId, const QString &console,
                                           const QString &query);

// Replaces the console's linking pages of today for the Site by `pages`. Call within
// the collection's transaction.
void ReplaceTodayBacklinkPages(const Store &store, qint64 siteId, const QString &console,
                               const QList<BacklinkPage> &pages);
// The linking pages of today, every console's, in the order they were stored.
QStringList TodayBacklinkSources(const Store &store, qint64 siteId);
// The dates of the linking pages, DD.MM.YYYY, newest first.
QStringList BacklinkPageDates(const Store &store, qint64 siteId);
// The linking pages of a date (DD.MM.YYYY), in the order they were stored.
QList<BacklinkPage> LoadBacklinkPages(const Store &store, qint64 siteId, const QString &dateText);

// Stores the points, a point of a day already held replacing it.
void StoreSqiPoints(const Store &store, qint64 siteId, const QList<SqiPoint> &points);
// The Site's quality index by day, oldest first.
QList<SqiPoint> LoadSqi(const Store &store, qint64 siteId);

} // namespace quorin
