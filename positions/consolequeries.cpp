/*
 * Collects one site's search queries from a search engine's webmaster console and replaces the
 * stored days with them. CollectConsoleQueries claims the run, finds the site in the account and
 * hands it to QueryCollector, whose reading for the chosen source settles the period and adds rows
 * to a RowMerge. The merged rows are cut down to the days asked for and written in one transaction
 * after the last request. A ConsoleFault on the way skips the write, so the days stored earlier
 * stay as they were.
 */
#include "consolequeries.h"

#include "common/httpclient.h"
#include "common/runcontext.h"
#include "common/settings.h"
#include "store/claims.h"
#include "store/console.h"
#include "store/store.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

#include <map>

namespace quorin {

using namespace Qt::StringLiterals;

namespace {

// This one text form of a day serves as request parameter, merge key and stored day, so
// comparisons between them are plain text comparisons.
QString Iso(const QDate &day)
{
    return day.toString(Qt::ISODate);
}

QString Encoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Rows of one day and query gathered from the answers: shows and clicks summed, the
// positions weighted by shows.
class RowMerge
{
public:
    void add(const ConsoleQueryRow &row)
    {
        // A key seen for the first time starts with all sums at zero.
        Entry &e = m_rows[{row.day, row.query}];
        e.shows += row.shows;
        e.clicks += row.clicks;
        if (row.position) {
            // The weight is at least 1, so a position that comes with no shows still counts.
            // Position 2 with 30 shows and position 6 with 10 give (60 + 60) / 40 = 3.
            e.position += *row.position * double(qMax<qint64>(row.shows, 1));
            e.positionWeight += double(qMax<qint64>(row.shows, 1));
        }
        // The click position is weighted by shows as well, not by clicks. It has a weight of its
        // own because a row may carry one position without the other.
        if (row.clickPosition) {
            e.clickPosition += *row.clickPosition * double(qMax<qint64>(row.shows, 1));
            e.clickWeight += double(qMax<qint64>(row.shows, 1));
        }
    }
    // Returns the rows of the given days only, ordered by day and then query. The filter matters
    // because an answer can cover days that are not being replaced, and rows for those must not
    // reach the store.
    QList<ConsoleQueryRow> rows(const QSet<QString> &days) const
    {
        QList<ConsoleQueryRow> out;
        for (const auto &[key, e] : m_rows) {
            if (!days.contains(key.first))
                continue;
            ConsoleQueryRow row;
            row.day = key.first;
            row.query = key.second;
            row.shows = e.shows;
            row.clicks = e.clicks;
            // With no weight gathered the position stays unset, which also avoids dividing by
            // zero.
            if (e.positionWeight > 0)
                row.position = e.position / e.positionWeight;
            if (e.clickWeight > 0)
                row.clickPosition = e.clickPosition / e.clickWeight;
            out << row;
        }
        return out;
    }

private:
    // Holds running sums, not averages; the division happens in rows(), so answers can be added in
    // any order.
    struct Entry {
        qint64 shows = 0, clicks = 0;
        double position = 0, positionWeight = 0, clickPosition = 0, clickWeight = 0;
    };
    std::map<std::pair<QString, QString>, Entry> m_rows;
};

// The period to ask for and its days.
struct Period {
    // The ends of the whole period; `days` may have gaps between them, or be empty when every day
    // is already stored.
    QDate from, to;
    QStringList days;
};

// Settles the period from the options, with `newest` as the end when the user set none. An invalid
// `newest` is allowed if the options give an end; the revised days are then counted back from that
// end.
Period PeriodOf(const ConsoleOptions &options, const QDate &newest, const QSet<QString> &stored)
{
    Period p;
    p.to = options.to.isValid() ? options.to : newest;
    // Both ends belong to the period, hence the 1: a default of 7 days ending on the 10th would
    // start on the 4th.
    p.from = options.from.isValid() ? options.from : p.to.addDays(1 - kDefaultConsoleDays);
    p.days = ConsoleDaysToAsk(p.from, p.to, newest.isValid() ? newest : p.to, stored, options.refresh);
    return p;
}

// Reads one console into a RowMerge. Each reading must set the period before it returns, even when
// there is nothing to ask, because the caller builds its message and the list of replaced days
// from it.
class QueryCollector
{
public:
    // Options and stored days are kept by reference, so they must outlive the collector.
    QueryCollector(ConsoleApi &api, RunContext &ctx, const ConsoleOptions &options, const QSet<QString> &stored)
        : m_api(api)
        , m_ctx(ctx)
        , m_options(options)
        , m_stored(stored)
    {
    }

    // Fills `period` and `merge` from the console.
    void collect(const ConsoleSite &site, Period *period, RowMerge *merge)
    {
        switch (m_api.source()) {
        case ConsoleSource::Yandex: yandex(site, period, merge); break;
        case ConsoleSource::Google: google(site, period, merge); break;
        case ConsoleSource::Bing: bing(site, period, merge); break;
        }
    }

private:
    void status(const QString &text) { m_ctx.status(u" "_s + m_api.title() + u": "_s + text); }

    // GET …/search-queries/popular → {"queries": [{"query_id", "query_text", "indicators"}],
    // "date_from", "date_to", "count"}; GET …/search-queries/{id}/history → {"indicators":
    // {"TOTAL_SHOWS": [{"date", "value"}], ...}}.
    void yandex(const ConsoleSite &site, Period *period, RowMerge *merge)
    {
        const QString base = u"/v4/user/"_s + site.userId + u"/hosts/"_s + Encoded(site.id) + u"/search-queries"_s;
        const QString indicators = u"query_indicator=TOTAL_SHOWS&query_indicator=TOTAL_CLICKS"
                                   "&query_indicator=AVG_SHOW_POSITION&query_indicator=AVG_CLICK_POSITION"_s;
        // The newest day is looked up only when the user gave no end date; otherwise it stays
        // invalid and PeriodOf works from the given end.
        QDate newest;
        if (!m_options.to.isValid()) {
            // The newest day the console has: the end of its default period.
            const QJsonObject probe = m_api
                                          .get(base + u"/popular?order_by=TOTAL_SHOWS&"_s + indicators
                                               + u"&device_type_indicator=ALL&offset=0&limit=1"_s)
                                          .toObject();
            newest = ConsoleDay(probe.value(u"date_to"_s).toString());
            // Without a readable end date in the answer, yesterday is taken as the newest day.
            if (!newest.isValid())
                newest = QDate::currentDate().addDays(-1);
        }
        *period = PeriodOf(m_options, newest, m_stored);
        if (period->days.isEmpty())
            return;
        // The request spans the first to the last day, including stored days between them. If only
        // the 1st and the 5th are needed, the 2nd to the 4th are fetched too and dropped later by
        // RowMerge::rows.
        const QString range = u"&date_from="_s + period->days.first() + u"&date_to="_s + period->days.last();

        constexpr int kLimit = 500;
        QList<QPair<QString, QString>> queries; // id, text
        ConsoleApi::PageLoopGuard loop(m_api);
        for (int offset = 0, page = 1;; offset += kLimit, ++page) {
            status(u"список запросов, страница "_s + QString::number(page) + u"..."_s);
            const QJsonObject answer = m_api
                                           .get(base + u"/popular?order_by=TOTAL_SHOWS&"_s + indicators
                                                + u"&device_type_indicator=ALL"_s + range + u"&offset="_s
                                                + QString::number(offset) + u"&limit="_s + QString::number(kLimit))
                                           .toObject();
            const QJsonArray list = answer.value(u"queries"_s).toArray();
            if (list.isEmpty())
                break;
            loop.seen(list, page);
            for (const QJsonValue &q : list) {
                const QJsonObject query = q.toObject();
                const QJsonValue id = query.value(u"query_id"_s);
                // The id may come as text or as a number; going through an integer keeps a large
                // number from being written with an exponent.
                queries.append({id.isString() ? id.toString() : QString::number(qint64(id.toDouble())),
                                query.value(u"query_text"_s).toString()});
            }
            const qint64 count = qint64(answer.value(u"count"_s).toDouble());
            // Stops at the reported total or at a short page. With a count of 1200 the offsets are
            // 0, 500 and 1000, and 1000 + 200 ends the loop without a further request.
            if (offset + list.size() >= count || list.size() < kLimit)
                break;
        }

        Progress progress;
        progress.shown = true;
        progress.maximum = int(queries.size());
        // Each query costs one more request, since the list gives no values by day. The progress
        // position is the number of queries already done.
        for (qsizetype i = 0; i < queries.size(); ++i) {
            const auto &[id, text] = queries[i];
            status(u"история запроса "_s + QString::number(i + 1) + u" из "_s + QString::number(queries.size())
                   + u"..."_s);
            progress.position = int(i);
            m_ctx.progress(progress);
            const QJsonObject answer = m_api.get(base + u'/' + Encoded(id) + u"/history?"_s + indicators + range)
                                           .toObject()
                                           .value(u"indicators"_s)
                                           .toObject();
            // The answer holds a separate series for each indicator; this map joins them by day
            // into one row per day for the current query.
            std::map<QString, ConsoleQueryRow> days;
            const auto take = [&](const QString &name, const auto &set) {
                for (const QJsonValue &p : answer.value(name).toArray()) {
                    const QJsonObject point = p.toObject();
                    const QDate day = ConsoleDay(point.value(u"date"_s).toString());
                    const std::optional<double> value = ConsoleNumber(point.value(u"value"_s));
                    // A point without a valid date or a number is skipped, so it neither creates a
                    // row nor overwrites a value with zero.
                    if (!day.isValid() || !value)
                        continue;
                    ConsoleQueryRow &row = days[Iso(day)];
                    row.day = Iso(day);
                    row.query = text;
                    set(row, *value);
                }
            };
            take(u"TOTAL_SHOWS"_s, [](ConsoleQueryRow &r, double v) { r.shows = qint64(v); });
            take(u"TOTAL_CLICKS"_s, [](ConsoleQueryRow &r, double v) { r.clicks = qint64(v); });
            take(u"AVG_SHOW_POSITION"_s, [](ConsoleQueryRow &r, double v) { r.position = v; });
            take(u"AVG_CLICK_POSITION"_s, [](ConsoleQueryRow &r, double v) { r.clickPosition = v; });
            // Days with neither shows nor clicks are left out, even if a position came for them.
            // Two query ids with the same text are summed by the merge.
            for (const auto &[day, row] : days)
                if (row.shows > 0 || row.clicks > 0)
                    merge->add(row);
        }
    }

    // POST searchAnalytics/query {"startDate", "endDate", "dimensions": ["date", "query"],
    // "rowLimit", "startRow", "dataState"} → {"rows": [{"keys": [date, query], "clicks",
    // "impressions", "ctr", "position"}]}, no "rows" past the end.
    void google(const ConsoleSite &site, Period *period, RowMerge *merge)
    {
        const QString path = u"/webmasters/v3/sites/"_s + Encoded(site.id) + u"/searchAnalytics/query"_s;
        QDate newest;
        // With no end date given, the last 60 days are asked for by date alone, and the latest day
        // that has data becomes the end.
        if (!m_options.to.isValid()) {
            status(u"последний день данных..."_s);
            const QDate today = QDate::currentDate();
            const QJsonArray rows = m_api
                                        .post(path, QJsonObject{{u"startDate"_s, Iso(today.addDays(-60))},
                                                                {u"endDate"_s, Iso(today)},
                                                                {u"dimensions"_s, QJsonArray{u"date"_s}},
                                                                {u"dataState"_s, u"all"_s},
                                                                {u"searchType"_s, u"web"_s}})
                                        .toObject()
                                        .value(u"rows"_s)
                                        .toArray();
            // The largest date is searched for, so the order of the rows does not matter.
            for (const QJsonValue &r : rows) {
                const QDate day = ConsoleDay(r.toObject().value(u"keys"_s).toArray().at(0).toString());
                if (day.isValid() && (!newest.isValid() || day > newest))
                    newest = day;
            }
            // No data in those 60 days: the period ends two days ago.
            if (!newest.isValid())
                newest = today.addDays(-2);
        }
        *period = PeriodOf(m_options, newest, m_stored);
        if (period->days.isEmpty())
            return;
        // The page size is also the step of the loop, so it must be at least 1; a zero would ask
        // for the same start row again and again.
        const int rowLimit = qBound(1, m_options.pageRows, 25000);
        ConsoleApi::PageLoopGuard loop(m_api);
        for (int startRow = 0, page = 1;; startRow += rowLimit, ++page) {
            status(u"строки с "_s + QString::number(startRow + 1) + u"..."_s);
            const QJsonArray rows = m_api
                                        .post(path, QJsonObject{{u"startDate"_s, period->days.first()},
                                                                {u"endDate"_s, period->days.last()},
                                                                {u"dimensions"_s, QJsonArray{u"date"_s, u"query"_s}},
                                                                {u"rowLimit"_s, rowLimit},
                                                                {u"startRow"_s, startRow},
                                                                {u"dataState"_s, u"all"_s},
                                                                {u"searchType"_s, u"web"_s}})
                                        .toObject()
                                        .value(u"rows"_s)
                                        .toArray();
            if (rows.isEmpty())
                break;
            loop.seen(rows, page);
            for (const QJsonValue &r : rows) {
                const QJsonObject row = r.toObject();
                const QJsonArray keys = row.value(u"keys"_s).toArray();
                const QDate day = ConsoleDay(keys.at(0).toString());
                // Reading key 0 of an empty array is harmless in Qt and gives an undefined value;
                // the size check guards the query text at key 1.
                if (!day.isValid() || keys.size() < 2)
                    continue;
                ConsoleQueryRow out;
                out.day = Iso(day);
                out.query = keys.at(1).toString();
                out.shows = qint64(ConsoleNumber(row.value(u"impressions"_s)).value_or(0));
                out.clicks = qint64(ConsoleNumber(row.value(u"clicks"_s)).value_or(0));
                // A missing position stays unset, unlike shows and clicks, which become 0, so it
                // does not pull the weighted average down.
                out.position = ConsoleNumber(row.value(u"position"_s));
                merge->add(out);
            }
            // A short page is the last one. When the total is an exact multiple of the page size,
            // one more request is made and its empty answer ends the loop.
            if (rows.size() < rowLimit)
                break;
        }
    }

    // GET GetQueryStats?siteUrl= → {"d": [{"Query", "Date": "/Date(ms-0800)/", "Impressions",
    // "Clicks", "AvgImpressionPosition", "AvgClickPosition"}]}: the whole history in weekly
    // buckets, each stored under its day.
    void bing(const ConsoleSite &site, Period *period, RowMerge *merge)
    {
        // One request brings everything, so the period limits what is kept, not what is asked for.
        status(u"статистика запросов..."_s);
        const QJsonArray stats =
            m_api.get(u"/webmaster/api.svc/json/GetQueryStats?siteUrl="_s + Encoded(site.id)).toArray();
        QDate newest;
        QList<ConsoleQueryRow> rows;
        for (const QJsonValue &s : stats) {
            const QJsonObject stat = s.toObject();
            const QDate day = ConsoleDay(stat.value(u"Date"_s).toString());
            if (!day.isValid())
                continue;
            // The newest day is taken over all entries, since the period can be settled only after
            // the whole answer is read.
            if (!newest.isValid() || day > newest)
                newest = day;
            ConsoleQueryRow row;
            row.day = Iso(day);
            row.query = stat.value(u"Query"_s).toString();
            row.shows = qint64(ConsoleNumber(stat.value(u"Impressions"_s)).value_or(0));
            row.clicks = qint64(ConsoleNumber(stat.value(u"Clicks"_s)).value_or(0));
            // A position below 1 means none (no click that week).
            if (const auto p = ConsoleNumber(stat.value(u"AvgImpressionPosition"_s)); p && *p >= 1)
                row.position = p;
            if (const auto p = ConsoleNumber(stat.value(u"AvgClickPosition"_s)); p && *p >= 1)
                row.clickPosition = p;
            rows << row;
        }
        // With no dated entry the period ends today. If the user set an end, an invalid day is
        // passed on instead, so the revised days count back from that end as with the other
        // sources.
        if (!newest.isValid())
            newest = QDate::currentDate();
        *period = PeriodOf(m_options, m_options.to.isValid() ? QDate() : newest, m_stored);
        // Every entry is added, also those outside the period; RowMerge::rows later drops the days
        // not asked for.
        for (const ConsoleQueryRow &row : rows)
            merge->add(row);
    }

    ConsoleApi &m_api;
    RunContext &m_ctx;
    const ConsoleOptions &m_options;
    const QSet<QString> &m_stored;
};

} // namespace

// Lists the days from `from` to `to`, both included and in rising order, that still need asking:
// all of them on refresh, otherwise those not stored and those recent enough to be revised.
// Callers use the first and last entries as the request's range, so the order matters.
QStringList ConsoleDaysToAsk(const QDate &from, const QDate &to, const QDate &newest, const QSet<QString> &stored,
                             bool refresh)
{
    QStringList days;
    // An invalid end gives no days, and so does a start later than the end, because the loop never
    // runs.
    if (!from.isValid() || !to.isValid())
        return days;
    // Stored days from here on are asked for again. If the constant were 3 and the newest day the
    // 10th, that would be the 8th onwards. Without a newest day the limit lies just past `to`, so
    // no stored day is repeated.
    const QDate revised = newest.isValid() ? newest.addDays(1 - kRevisedConsoleDays) : to.addDays(1);
    for (QDate d = from; d <= to; d = d.addDays(1))
        if (refresh || !stored.contains(Iso(d)) || d >= revised)
            days << Iso(d);
    return days;
}

ConsoleCollection CollectConsoleQueries(const Store &store, HttpClient &http, RunContext &ctx, const QString &siteText,
                                        const ServiceSettings &services, ConsoleSource source,
                                        const ConsoleCredentials &credentials, const ConsoleOptions &options)
{
    ConsoleCollection out;
    // An unknown site ends the run before the claim and before any request.
    const std::optional<qint64> siteId = store.siteId(siteText);
    if (!siteId) {
        out.message = u"Сайт "_s + siteText + u" не найден в базе данных."_s;
        return out;
    }
    // The claim and the stop tie are held by scope, so they last through the requests and the
    // write until the function returns.
    const RunClaim claim(store, RunKind::Console, *siteId, siteText);
    const StopAbandonsRequests tie(http, ctx);
    ConsoleApi api(http, ctx, source, services, credentials, options);
    const QString name = ConsoleSourceName(source);
    try {
        ctx.status(u" "_s + api.title() + u": поиск сайта в аккаунте..."_s);
        const ConsoleSite site = api.findSite(siteText);
        // Stored days are looked up for this source only; another console's days do not make a day
        // count as collected.
        const QSet<QString> stored = ConsoleQueryDays(store, *siteId, name);
        Period period;
        RowMerge merge;
        QueryCollector(api, ctx, options, stored).collect(site, &period, &merge);
        // Checked once more after the last answer, so that a stop is noticed before the store is
        // changed.
        api.checkStop();
        const QSet<QString> days(period.days.cbegin(), period.days.cend());
        const QList<ConsoleQueryRow> rows = merge.rows(days);
        // The day list goes along with the rows because a day that was asked for but brought no
        // queries shows up only there. The transaction keeps the replacement whole: either all the
        // days change or none.
        store.transaction([&] { ReplaceConsoleQueryDays(store, *siteId, name, period.days, rows); });
        // Counts distinct queries, while `rows` counts day and query pairs: 3 queries seen on each
        // of 7 days give 3 items and 21 rows.
        QSet<QString> queries;
        for (const ConsoleQueryRow &row : rows)
            queries.insert(row.query);
        out.ok = true;
        out.rows = int(rows.size());
        out.days = int(period.days.size());
        out.items = int(queries.size());
        // Names the whole period, even when only some of its days had to be asked for; the message
        // gives the number of days asked separately.
        const QString span = IsoToDateText(Iso(period.from)) + u'–' + IsoToDateText(Iso(period.to));
        if (period.days.isEmpty())
            out.message = u"Запросы из "_s + api.title() + u" для сайта "_s + siteText + u" за "_s + span
                          + u" уже собраны."_s;
        else
            out.message = u"Запросы из "_s + api.title() + u" для сайта "_s + siteText + u" за "_s + span + u": "_s
                          + QString::number(out.items) + u" запросов, дней запрошено: "_s + QString::number(out.days)
                          + u", строк: "_s + QString::number(out.rows) + u'.';
    } catch (const ConsoleFault &fault) {
        // `ok` keeps its initial value here, and the flags tell the caller whether the run was
        // stopped or needs a new sign-in.
        out.stopped = fault.stopped;
        out.signInAgain = fault.signInAgain;
        out.message = fault.message() + u" Запросы не сохранены."_s;
    }
    // Reached after success and after a fault alike, so the status text and the progress of the
    // reading do not linger.
    ctx.status(QString());
    Progress hidden;
    ctx.progress(hidden);
    return out;
}

} // namespace quorin
