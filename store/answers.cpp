#include "answers.h"

#include "audit.h"

#include <QDateTime>

namespace quorin {

namespace {

constexpr int kColumns = 11;

QString InsertRows(int rows)
{
    QString sql = QStringLiteral("INSERT INTO answers (web, url, status, failure, target, ctype, size, ms, foundon, "
                                 "depth, lastmod) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 1; i < rows; ++i)
        sql += QStringLiteral(", (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    return sql;
}

} // namespace

AnswerWriter::AnswerWriter(const Store &store, qint64 siteId)
    : m_siteId(siteId), m_insert(store, InsertRows(1)), m_insertMany(store, InsertRows(kRowsAtOnce))
{
}

// Texts are never NULL: a null text is stored empty.
void AnswerWriter::bind(BoundStatement &statement, int row, const AnswerRecord &r)
{
    int at = row * kColumns;
    statement.bind(at++, m_siteId);
    statement.bindText(at++, r.url);
    statement.bind(at++, r.status);
    statement.bindText(at++, r.failure);
    statement.bindText(at++, r.target);
    statement.bindText(at++, r.contentType);
    statement.bind(at++, r.size);
    statement.bind(at++, r.ms);
    statement.bindText(at++, r.foundOn);
    statement.bind(at++, r.depth);
    statement.bindText(at++, r.lastModified);
}

void AnswerWriter::insert(const AnswerRecord &r)
{
    bind(m_insert, 0, r);
    m_insert.run();
}

void AnswerWriter::insertAll(const std::vector<AnswerRecord> &records)
{
    size_t i = 0;
    for (; records.size() - i >= size_t(kRowsAtOnce); i += kRowsAtOnce) {
        for (int row = 0; row < kRowsAtOnce; ++row)
            bind(m_insertMany, row, records[i + size_t(row)]);
        m_insertMany.run();
    }
    for (; i < records.size(); ++i)
        insert(records[i]);
}

void DeleteTodayAnswers(const Store &store, qint64 siteId)
{
    store.exec(QStringLiteral("DELETE FROM answers WHERE web = ? AND dates = date('now', 'localtime')"), {siteId});
    DeleteTodayAuditRows(store, siteId);
}

QStringList AnswerDates(const Store &store, qint64 siteId)
{
    QStringList dates;
    QSqlQuery q = store.exec(QStringLiteral("SELECT DISTINCT dates FROM answers WHERE web = ? ORDER BY dates DESC"),
                             {siteId});
    while (NextRow(q))
        dates << IsoToDateText(q.value(0).toString());
    return dates;
}

QList<AnswerRecord> LoadAnswers(const Store &store, qint64 siteId, const QString &dateText, bool all)
{
    QString sql = QStringLiteral("SELECT url, status, failure, target, ctype, size, ms, foundon, depth, lastmod FROM answers "
                                 "WHERE web = ?");
    QVariantList values{siteId};
    if (!dateText.isEmpty()) {
        sql += QStringLiteral(" AND dates = ?");
        values << DateTextToIso(dateText);
    }
    // robots.txt's own 404 says only that the site has none, which allows everything,
    // and so does the 404 or 410 of the /sitemap.xml that a crawl asks for unbidden:
    // they are no problems of the site, and the record keeps them for the whole list
    // alone.
    if (!all)
        sql += QStringLiteral(" AND (status <> 200 OR failure <> '')"
                              " AND NOT (status = 404 AND failure = '' AND foundon = '' AND url LIKE '%/robots.txt')"
                              " AND NOT (status IN (404, 410) AND failure = '' AND foundon = ''"
                              " AND url LIKE '%/sitemap.xml')");
    sql += QStringLiteral(" ORDER BY id");
    QSqlQuery q = store.exec(sql, values);
    QList<AnswerRecord> rows;
    while (NextRow(q)) {
        AnswerRecord r;
        r.url = q.value(0).toString();
        r.status = q.value(1).toInt();
        r.failure = q.value(2).toString();
        r.target = q.value(3).toString();
        r.contentType = q.value(4).toString();
        r.size = q.value(5).toLongLong();
        r.ms = q.value(6).toLongLong();
        r.foundOn = q.value(7).toString();
        r.depth = q.value(8).toInt();
        r.lastModified = q.value(9).toString();
        rows << r;
    }
    return rows;
}

QHash<QString, QDate> LastModifiedDays(const Store &store, qint64 siteId, const QString &dateText)
{
    QSqlQuery q = store.exec(QStringLiteral("SELECT url, lastmod FROM answers WHERE web = ? AND dates = ? AND lastmod <> '' "
                                            "ORDER BY id"),
                             {siteId, DateTextToIso(dateText)});
    // A day later than the crawl's own is no day the page was modified on: files
    // written before such dates were left out may still hold one.
    const QDate crawlDay = QDate::fromString(DateTextToIso(dateText), Qt::ISODate);
    QHash<QString, QDate> days;
    while (NextRow(q)) {
        const QDateTime when = QDateTime::fromString(q.value(1).toString(), Qt::ISODate);
        if (!when.isValid())
            continue;
        const QDate day = when.toUTC().date();
        if (!crawlDay.isValid() || day <= crawlDay)
            days.insert(q.value(0).toString(), day);
    }
    return days;
}

QString AnswerOutcome(const AnswerRecord &record)
{
    return record.failure.isEmpty() ? QString::number(record.status) : record.failure;
}

} // namespace quorin
