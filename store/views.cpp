/*
 * Reads collections, audit facts, phrases and position checks for display, without changing a row.
 * Functions that return a QSqlQuery hand it over executed and standing before its first row; those
 * built on store.select() can seek back, while those built on store.exec() only go forward on a
 * file. The others read their rows through NextRow and return plain values. Collection dates
 * arrive as DD.MM.YYYY and are converted before binding, whereas dates of checks are compared and
 * returned in the stored form.
 */
#include "views.h"

namespace quorin {
namespace {

// `columns` and the table name become part of the SQL text, so callers must pass fixed text; the
// site and the date are bound. Links with "07.03.2024" gives "SELECT link, tic FROM links WHERE
// web = ? AND dates = ? ORDER BY id". An empty date leaves the condition out and takes in all
// dates.
QSqlQuery view(const Store &store, const QString &columns, Collection c, qint64 siteId, const QString &dateText,
               bool ordered = true)
{
    QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE web = ?").arg(columns, TableName(c));
    QVariantList values{siteId};
    if (!dateText.isEmpty()) {
        sql += QStringLiteral(" AND dates = ?");
        // Values are appended in step with the placeholders, which are matched by position.
        values << DateTextToIso(dateText);
    }
    // A count has no order (the server refuses one; the file ignored it).
    if (ordered)
        sql += QStringLiteral(" ORDER BY id");
    return store.select(sql, values);
}

} // namespace

QSqlQuery PagesView(const Store &store, qint64 siteId, const QString &dateText)
{
    return view(store, QStringLiteral("url, link0, link1"), Collection::Pages, siteId, dateText);
}

QSqlQuery LinksView(const Store &store, qint64 siteId, const QString &dateText)
{
    return view(store, QStringLiteral("link, tic"), Collection::Links, siteId, dateText);
}

QSqlQuery WebmasterView(const Store &store, qint64 siteId, const QString &dateText)
{
    return view(store, QStringLiteral("link"), Collection::Webmaster, siteId, dateText);
}

// Leaves out pages whose facts say indexable = 0; a page without facts stays in. With no date
// given, the inner query is tied to the date of each page, so a page is judged by the facts of its
// own crawl and not by those of another.
QSqlQuery SitemapPagesView(const Store &store, qint64 siteId, const QString &dateText)
{
    // A pages row holds the first 255 characters of its address.
    if (dateText.isEmpty())
        return store.select(QStringLiteral("SELECT url FROM pages p WHERE web = ? AND url NOT IN (SELECT substr(url, 1, "
                                           "255) FROM facts f WHERE f.web = p.web AND f.dates = p.dates AND "
                                           "f.indexable = 0) ORDER BY id"),
                            {siteId});
    const QString iso = DateTextToIso(dateText);
    // With one date the inner query stands by itself, so site and date are bound twice, once for
    // each level.
    return store.select(QStringLiteral("SELECT url FROM pages WHERE web = ? AND dates = ? AND url NOT IN (SELECT "
                                       "substr(url, 1, 255) FROM facts WHERE web = ? AND dates = ? AND indexable = 0) "
                                       "ORDER BY id"),
                        {siteId, iso, siteId, iso});
}

// The left joins keep pages that have no facts or no answer, with NULL in those columns. Picking
// one answer by its highest id also keeps a page on one row: with answers 11 and 15, only 15 is
// joined. An empty date does not mean all dates here.
QSqlQuery PagesAuditView(const Store &store, qint64 siteId, const QString &dateText)
{
    // A page's answer is its last request, the one that answered 200.
    return store.select(QStringLiteral("SELECT p.url, p.link0, p.link1, a.status, f.title, a.ms, a.depth FROM pages AS p "
                                       "LEFT JOIN facts AS f ON f.web = p.web AND f.dates = p.dates AND f.url = p.url "
                                       "LEFT JOIN answers AS a ON a.id = (SELECT max(id) FROM answers WHERE web = p.web "
                                       "AND dates = p.dates AND url = p.url) WHERE p.web = ? AND p.dates = ? ORDER BY p.id"),
                        {siteId, DateTextToIso(dateText)});
}

bool HasPageFacts(const Store &store, qint64 siteId, const QString &dateText)
{
    if (dateText.isEmpty())
        return false;
    QSqlQuery q = store.exec(QStringLiteral("SELECT 1 FROM facts WHERE web = ? AND dates = ? LIMIT 1"),
                             {siteId, DateTextToIso(dateText)});
    return NextRow(q);
}

// Counts through the same view() as the lists, so the number follows the same site and date
// conditions as the rows shown.
int ViewRowCount(const Store &store, Collection c, qint64 siteId, const QString &dateText)
{
    QSqlQuery q = view(store, QStringLiteral("count(*)"), c, siteId, dateText, false);
    return NextRow(q) ? q.value(0).toInt() : 0;
}

// Reads on from where the query stands: one that has already been advanced yields only its
// remaining rows.
QStringList FirstColumn(QSqlQuery query)
{
    QStringList values;
    while (NextRow(query))
        values << query.value(0).toString();
    return values;
}

// The date in the title is the latest check from `source` over all phrases of all sites, not only
// of this one. A phrase that was not checked on that date stays in the list without a position.
PhraseListView LoadPhraseList(const Store &store, std::optional<qint64> siteId, const QString &source)
{
    PhraseListView list;
    QSqlQuery q = store.exec(QStringLiteral("SELECT name, id FROM nkey WHERE web = ? ORDER BY id"), {siteId.value_or(0)});
    while (NextRow(q)) {
        PhraseView row;
        row.name = q.value(0).toString();
        row.id = q.value(1).toLongLong();
        list.rows << row;
    }

    q = store.exec(QStringLiteral("SELECT max(dates) FROM keys WHERE source = ?"), {source});
    // max() over no rows still returns one row, holding NULL, which reads as an empty text; the
    // test below therefore covers a source without checks.
    const QString latest = NextRow(q) ? q.value(0).toString() : QString();
    if (latest.isEmpty()) {
        list.positionTitle = QStringLiteral("Позиция на ") + store.today() + QStringLiteral(" г.");
        return list;
    }
    list.positionTitle = QStringLiteral("Позиция на ") + IsoToDateText(latest) + QStringLiteral(" г.");
    for (PhraseView &row : list.rows) {
        // If a phrase has several checks from the source on that date, the one with the lowest id
        // is shown.
        QSqlQuery pos = store.exec(QStringLiteral("SELECT pos FROM keys WHERE nk = ? AND dates = ? AND source = ? ORDER BY id LIMIT 1"),
                                   {row.id, latest, source});
        if (!NextRow(pos))
            continue;
        const qint64 p = pos.value(0).toLongLong();
        // Position 0 is shown as a dash, and the image marks places 1 to 10 inclusive: 0 gives "-"
        // and image 0, 7 gives "7" and image 1, 14 gives "14" and image 0.
        row.positionText = p == 0 ? QStringLiteral("-") : QString::number(p);
        row.image = (p >= 1 && p <= 10) ? 1 : 0;
    }
    return list;
}

QSqlQuery PhrasesView(const Store &store, qint64 siteId)
{
    return store.exec(QStringLiteral("SELECT id, name FROM nkey WHERE web = ? ORDER BY id"), {siteId});
}

// Checks with position 0, which LoadPhraseList shows as a dash, are left out.
QSqlQuery FoundChecksView(const Store &store, qint64 phraseId, bool newestFirst, const QString &source)
{
    return store.exec(newestFirst ? QStringLiteral("SELECT pos, dates FROM keys WHERE nk = ? AND pos > 0 AND source = ? "
                                                   "ORDER BY dates DESC")
                                  : QStringLiteral("SELECT pos, dates FROM keys WHERE nk = ? AND pos > 0 AND source = ? "
                                                   "ORDER BY dates"),
                      {phraseId, source});
}

QSqlQuery HistoryGridView(const Store &store, qint64 phraseId, const QString &source)
{
    // The date is rearranged in SQL, so the column is ready to show as it is. substr counts from
    // 1: in "2024-03-07" the day starts at 9, the month at 6 and the year at 1. Sorting still uses
    // the stored column, so it stays chronological.
    return store.select(QStringLiteral(
        "SELECT pos, substr(dates, 9, 2) || '.' || substr(dates, 6, 2) || '.' || substr(dates, 1, 4) "
        "FROM keys WHERE nk = ? AND pos > 0 AND source = ? ORDER BY dates DESC"), {phraseId, source});
}

// Returns the stored form YYYY-MM-DD, or an empty text when the source has no checks.
QString LatestCheckDate(const Store &store, const QString &source)
{
    QSqlQuery q = store.exec(QStringLiteral("SELECT max(dates) FROM keys WHERE source = ?"), {source});
    return NextRow(q) ? q.value(0).toString() : QString();
}

// Keeps checks with position 0, unlike FoundChecksView. The checks are read to the end first, and
// the ranks of competitors are then fetched with one query for each check.
QList<SourceCheck> LoadSourceChecks(const Store &store, qint64 phraseId, const QString &source, bool newestFirst)
{
    QList<SourceCheck> checks;
    QList<qint64> ids;
    // The id settles the order of checks that share a date, which makes newest first the exact
    // reverse of the other order.
    QSqlQuery q = store.exec(newestFirst ? QStringLiteral("SELECT id, dates, pos FROM keys WHERE nk = ? AND source = ? "
                                                          "ORDER BY dates DESC, id DESC")
                                         : QStringLiteral("SELECT id, dates, pos FROM keys WHERE nk = ? AND source = ? "
                                                          "ORDER BY dates, id"),
                             {phraseId, source});
    while (NextRow(q)) {
        // `ids` runs parallel to `checks`: both grow in the same turn, so ids[i] is the row that
        // checks[i] came from.
        ids << q.value(0).toLongLong();
        checks.append({q.value(1).toString(), q.value(2).toInt(), {}});
    }
    for (qsizetype i = 0; i < checks.size(); ++i) {
        // A check without stored ranks simply keeps its empty list of competitors.
        QSqlQuery r = store.exec(QStringLiteral("SELECT host, pos FROM competitor_ranks WHERE checkid = ? ORDER BY host"),
                                 {ids.at(i)});
        while (NextRow(r))
            checks[i].competitors.append({r.value(0).toString(), r.value(1).toInt()});
    }
    return checks;
}

} // namespace quorin
