/*
 * Keeps, for one Site, the daily search query counts, linking pages and quality index points that
 * webmaster consoles give, and reads them back for lists, totals and a grid. Every function is a
 * plain statement over the Store passed in; nothing is remembered between calls. Query counts live
 * in two tables: one holds the rows, the other the days already collected, so a collector can ask
 * which days it has before it replaces more. Period totals and the grid share one aggregate query,
 * so their sums and order agree.
 */
#include "console.h"

#include <QVariant>

namespace quorin {

using namespace Qt::StringLiterals;

namespace {

// An absent value becomes a NULL of type double, not 0: the averages leave NULL days out, while a
// 0 would pull them down.
QVariant Optional(const std::optional<double> &value)
{
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::Double));
}

std::optional<double> OptionalOf(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    return value.toDouble();
}

} // namespace

QSet<QString> ConsoleQueryDays(const Store &store, qint64 siteId, const QString &console)
{
    QSet<QString> days;
    QSqlQuery q = store.exec(u"SELECT day FROM console_query_days WHERE web = ? AND console = ?"_s, {siteId, console});
    while (NextRow(q))
        days.insert(q.value(0).toString());
    return days;
}

// A day in `days` without any rows is still noted as collected, so ConsoleQueryDays returns it.
// The old rows of every day go before the first new one is written. A row whose day is not in
// `days` would be stored without that day being noted.
void ReplaceConsoleQueryDays(const Store &store, qint64 siteId, const QString &console, const QStringList &days,
                             const QList<ConsoleQueryRow> &rows)
{
    for (const QString &day : days) {
        store.exec(u"DELETE FROM console_queries WHERE web = ? AND console = ? AND day = ?"_s, {siteId, console, day});
        store.exec(u"INSERT OR REPLACE INTO console_query_days (web, console, day) VALUES (?, ?, ?)"_s,
                   {siteId, console, day});
    }
    for (const ConsoleQueryRow &row : rows)
        store.exec(u"INSERT OR REPLACE INTO console_queries (web, console, day, query, shows, clicks, position, "
                   "click_position) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"_s,
                   {siteId, console, row.day, row.query, row.shows, row.clicks, Optional(row.position),
                    Optional(row.clickPosition)});
}

namespace {

// The totals of a period, the position shaped by `positionShape` (`%1` the weighted
// average); with `clickPosition` the click position's average too.
QSqlQuery TotalsQuery(const Store &store, qint64 siteId, const QString &console, const QString &fromDay,
                      const QString &toDay, const QString &positionShape, bool clickPosition)
{
    // Days without a position are left out of both sums, so their shows do not dilute the average.
    // Position 2 with 30 shows and position 6 with 10 give (60 + 60) / 40 = 3. NULLIF makes a
    // divisor of 0 NULL, so the result is NULL instead of a division by zero, which a server
    // reports as an error.
    const QString position = u"SUM(CASE WHEN position IS NOT NULL THEN position * shows END)"
                             "   / NULLIF(SUM(CASE WHEN position IS NOT NULL THEN shows END), 0)"_s;
    // Weighted by shows as well, not by clicks.
    const QString click = clickPosition
                              ? QString(u", SUM(CASE WHEN click_position IS NOT NULL THEN click_position * shows END)"
                                        "   / NULLIF(SUM(CASE WHEN click_position IS NOT NULL THEN shows END), 0)"_s)
                              : QString();
    // An empty or null bound switches its condition off; coalesce is needed because comparing a
    // day with NULL would drop every row. Days are YYYY-MM-DD, so comparing them as text follows
    // the calendar.
    const QString sql = u"SELECT query, SUM(shows), SUM(clicks), "_s + positionShape.arg(position) + click
                        + u" FROM console_queries WHERE web = ? AND console = ? AND (coalesce(?, '') = '' OR day >= ?)"
                          " AND (coalesce(?, '') = '' OR day <= ?)"
                          " GROUP BY query ORDER BY SUM(shows) DESC, query"_s;
    // Each bound appears twice since its condition has two placeholders.
    const QVariantList values{siteId, console, fromDay, fromDay, toDay, toDay};
    // The grid's rows are read back and forth by its model; the totals once.
    return clickPosition ? store.exec(sql, values) : store.select(sql, values);
}

} // namespace

QList<ConsoleQueryTotal> ConsoleQueryTotals(const Store &store, qint64 siteId, const QString &console,
                                            const QString &fromDay, const QString &toDay)
{
    QList<ConsoleQueryTotal> totals;
    // The bare `%1` keeps the average unrounded; `true` adds the fifth column, read below as
    // value(4).
    QSqlQuery q = TotalsQuery(store, siteId, console, fromDay, toDay, u"%1"_s, true);
    while (NextRow(q)) {
        ConsoleQueryTotal t;
        t.query = q.value(0).toString();
        t.shows = q.value(1).toLongLong();
        t.clicks = q.value(2).toLongLong();
        t.position = OptionalOf(q.value(3));
        t.clickPosition = OptionalOf(q.value(4));
        totals << t;
    }
    return totals;
}

// Gives four columns: query, shows, clicks and the position rounded for display, so an average of
// 10 / 3 shows as 3.33 here but stays exact in ConsoleQueryTotals.
QSqlQuery ConsoleQueriesGridView(const Store &store, qint64 siteId, const QString &console, const QString &fromDay,
                                 const QString &toDay)
{
    // The server rounds to a number of places only a NUMERIC, not the average's double.
    return TotalsQuery(store, siteId, console, fromDay, toDay,
                       store.isServer() ? u"round(CAST(%1 AS NUMERIC), 2)"_s : u"round(%1, 2)"_s, false);
}

// MIN and MAX yield one row even when nothing matches, with NULLs that read as empty texts. Only
// days that have query rows count, not those merely noted as collected.
std::pair<QString, QString> ConsoleQueryDayRange(const Store &store, qint64 siteId, const QString &console)
{
    QSqlQuery q = store.exec(u"SELECT MIN(day), MAX(day) FROM console_queries WHERE web = ? AND console = ?"_s,
                             {siteId, console});
    if (!NextRow(q))
        return {};
    return {q.value(0).toString(), q.value(1).toString()};
}

QStringList ConsoleQueryNames(const Store &store, qint64 siteId, const QString &console)
{
    QStringList names;
    QSqlQuery q = store.exec(
        u"SELECT DISTINCT query FROM console_queries WHERE web = ? AND console = ? ORDER BY query"_s,
        {siteId, console});
    while (NextRow(q))
        names << q.value(0).toString();
    return names;
}

QList<ConsoleQueryRow> ConsoleQueryHistory(const Store &store, qint64 siteId, const QString &console,
                                           const QString &query)
{
    QList<ConsoleQueryRow> rows;
    QSqlQuery q = store.exec(u"SELECT day, shows, clicks, position, click_position FROM console_queries"
                             " WHERE web = ? AND console = ? AND query = ? ORDER BY day"_s,
                             {siteId, console, query});
    while (NextRow(q)) {
        ConsoleQueryRow r;
        r.day = q.value(0).toString();
        r.query = query;
        r.shows = q.value(1).toLongLong();
        r.clicks = q.value(2).toLongLong();
        r.position = OptionalOf(q.value(3));
        r.clickPosition = OptionalOf(q.value(4));
        rows << r;
    }
    return rows;
}

// Rows of earlier days and of other consoles stay. The insert names no date, leaving it to the
// table, while the delete goes by the local calendar day. An empty `pages` just clears today's
// rows.
void ReplaceTodayBacklinkPages(const Store &store, qint64 siteId, const QString &console,
                               const QList<BacklinkPage> &pages)
{
    store.exec(u"DELETE FROM backlink_pages WHERE web = ? AND console = ? AND dates = date('now', 'localtime')"_s,
               {siteId, console});
    // A null target or discovery day is stored as empty text, not NULL.
    for (const BacklinkPage &page : pages)
        store.exec(u"INSERT INTO backlink_pages (web, console, source, target, discovered)"
                   " VALUES (?, ?, ?, coalesce(?, ''), coalesce(?, ''))"_s,
                   {siteId, console, page.source, page.target, page.discovered});
}

// A source comes up once per stored row, so one that links to several pages or is listed by two
// consoles repeats.
QStringList TodayBacklinkSources(const Store &store, qint64 siteId)
{
    QStringList sources;
    QSqlQuery q = store.exec(
        u"SELECT source FROM backlink_pages WHERE web = ? AND dates = date('now', 'localtime') ORDER BY id"_s,
        {siteId});
    while (NextRow(q))
        sources << q.value(0).toString();
    return sources;
}

QStringList BacklinkPageDates(const Store &store, qint64 siteId)
{
    QStringList dates;
    QSqlQuery q = store.exec(u"SELECT DISTINCT dates FROM backlink_pages WHERE web = ? ORDER BY dates DESC"_s,
                             {siteId});
    // Converted only after the query has sorted the ISO form: as DD.MM.YYYY text, 31.01.2024 would
    // sort above 01.02.2024.
    while (NextRow(q))
        dates << IsoToDateText(q.value(0).toString());
    return dates;
}

QList<BacklinkPage> LoadBacklinkPages(const Store &store, qint64 siteId, const QString &dateText)
{
    QList<BacklinkPage> pages;
    QSqlQuery q = store.exec(u"SELECT source, target, discovered FROM backlink_pages WHERE web = ? AND dates = ?"
                             " ORDER BY id"_s,
                             {siteId, DateTextToIso(dateText)});
    while (NextRow(q))
        pages << BacklinkPage{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
    return pages;
}

// Days not among `points` keep their stored value, so a partial list is enough to update.
void StoreSqiPoints(const Store &store, qint64 siteId, const QList<SqiPoint> &points)
{
    for (const SqiPoint &p : points)
        store.exec(u"INSERT OR REPLACE INTO sqi (web, day, value) VALUES (?, ?, ?)"_s, {siteId, p.day, p.value});
}

QList<SqiPoint> LoadSqi(const Store &store, qint64 siteId)
{
    QList<SqiPoint> points;
    QSqlQuery q = store.exec(u"SELECT day, value FROM sqi WHERE web = ? ORDER BY day"_s, {siteId});
    while (NextRow(q))
        points << SqiPoint{q.value(0).toString(), q.value(1).toLongLong()};
    return points;
}

} // namespace quorin
