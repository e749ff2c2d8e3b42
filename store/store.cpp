#include "store.h"

#include <QCollator>
#include <QSqlError>

#include <algorithm>

namespace quorin {

QString TableName(Collection c)
{
    switch (c) {
    case Collection::Pages: return QStringLiteral("pages");
    case Collection::Links: return QStringLiteral("links");
    case Collection::Webmaster: return QStringLiteral("webmaster");
    }
    return {};
}

QString DateTextToIso(const QString &text)
{
    if (text.size() != 10 || text[2] != u'.' || text[5] != u'.')
        return {};
    for (int i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (!text[i].isDigit())
            return {};
    return text.right(4) + u'-' + text.mid(3, 2) + u'-' + text.mid(0, 2);
}

QString IsoToDateText(const QString &iso)
{
    if (iso.size() < 10)
        return iso;
    return iso.mid(8, 2) + u'.' + iso.mid(5, 2) + u'.' + iso.mid(0, 4);
}

void SortSiteUrls(QStringList &urls)
{
    std::stable_sort(urls.begin(), urls.end(), [](const QString &a, const QString &b) {
        const int ci = a.compare(b, Qt::CaseInsensitive);
        return ci != 0 ? ci < 0 : a < b;
    });
}

bool NextRow(QSqlQuery &query)
{
    if (query.next())
        return true;
    const QSqlError error = query.lastError();
    if (error.type() != QSqlError::NoError)
        throw StoreError(error.databaseText().isEmpty() ? error.text() : error.databaseText());
    return false;
}

QSqlQuery Store::exec(const QString &sql, const QVariantList &values) const
{
    return run(sql, values, true);
}

QSqlQuery Store::select(const QString &sql, const QVariantList &values) const
{
    return run(sql, values, false);
}

QSqlQuery Store::run(const QString &sql, const QVariantList &values, bool forwardOnly) const
{
    QSqlQuery q(m_db);
    q.setForwardOnly(forwardOnly);
    if (!q.prepare(sql))
        throw StoreError(q.lastError().text());
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        QString text = q.lastError().databaseText();
        if (text.isEmpty())
            text = q.lastError().text();
        throw StoreError(text);
    }
    return q;
}

void Store::repeat(const QString &sql, const QVariantList &values) const
{
    auto it = m_prepared->find(sql);
    if (it == m_prepared->end()) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            throw StoreError(q.lastError().text());
        it = m_prepared->emplace(sql, std::move(q)).first;
    }
    QSqlQuery &q = it->second;
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    if (!q.exec()) {
        QString text = q.lastError().databaseText();
        if (text.isEmpty())
            text = q.lastError().text();
        q.finish();
        throw StoreError(text);
    }
    q.finish();
}

void Store::begin() const { exec(QStringLiteral("BEGIN IMMEDIATE")); }
void Store::commit() const { exec(QStringLiteral("COMMIT")); }
void Store::rollback() const
{
    QSqlQuery q(m_db);
    q.exec(QStringLiteral("ROLLBACK"));
}

bool Store::hasSites() const
{
    QSqlQuery q = exec(QStringLiteral("SELECT 1 FROM web LIMIT 1"));
    return NextRow(q);
}

QStringList Store::siteUrls() const
{
    QStringList urls;
    QSqlQuery q = exec(QStringLiteral("SELECT url FROM web ORDER BY id"));
    while (NextRow(q))
        urls << q.value(0).toString();
    SortSiteUrls(urls);
    return urls;
}

std::optional<qint64> Store::siteId(const QString &url) const
{
    QSqlQuery q = exec(QStringLiteral("SELECT id FROM web WHERE url = ? ORDER BY id LIMIT 1"), {url});
    if (!NextRow(q))
        return std::nullopt;
    return q.value(0).toLongLong();
}

qint64 Store::addSite(const QString &url) const
{
    QSqlQuery q = exec(QStringLiteral("INSERT INTO web (url) VALUES (?)"), {url});
    return q.lastInsertId().toLongLong();
}

void Store::deleteSite(const QString &url) const
{
    exec(QStringLiteral("DELETE FROM web WHERE url = ?"), {url});
}

QStringList Store::collectionDates(Collection c, qint64 siteId) const
{
    QStringList dates;
    QSqlQuery q = exec(QStringLiteral("SELECT DISTINCT dates FROM %1 WHERE web = ? ORDER BY dates DESC").arg(TableName(c)),
                       {siteId});
    while (NextRow(q))
        dates << IsoToDateText(q.value(0).toString());
    return dates;
}

void Store::deleteCollection(Collection c, qint64 siteId, const QString &dateText) const
{
    exec(QStringLiteral("DELETE FROM %1 WHERE web = ? AND dates = ?").arg(TableName(c)),
         {siteId, DateTextToIso(dateText)});
    // The record of a crawl's answers goes with the crawl's pages.
    if (c == Collection::Pages)
        exec(QStringLiteral("DELETE FROM answers WHERE web = ? AND dates = ?"), {siteId, DateTextToIso(dateText)});
}

void Store::deleteToday(Collection c, qint64 siteId) const
{
    exec(QStringLiteral("DELETE FROM %1 WHERE web = ? AND dates = date('now', 'localtime')").arg(TableName(c)),
         {siteId});
}

QString Store::today() const
{
    QSqlQuery q = exec(QStringLiteral("SELECT date('now', 'localtime')"));
    NextRow(q);
    return IsoToDateText(q.value(0).toString());
}

void Store::insertPage(qint64 siteId, const QString &url, qint64 link0, qint64 link1) const
{
    repeat(QStringLiteral("INSERT INTO pages (web, url, link0, link1) VALUES (?, ?, ?, ?)"),
           {siteId, url, link0, link1});
}

void Store::insertLink(qint64 siteId, const QString &domain, const QString &tic) const
{
    repeat(QStringLiteral("INSERT INTO links (web, link, tic) VALUES (?, ?, ?)"), {siteId, domain, tic});
}

void Store::insertWebmaster(qint64 siteId, const QString &domain) const
{
    repeat(QStringLiteral("INSERT INTO webmaster (web, link) VALUES (?, ?)"), {siteId, domain});
}

qint64 Store::addPhrase(qint64 siteId, const QString &name) const
{
    QSqlQuery q = exec(QStringLiteral("INSERT INTO nkey (web, name) VALUES (?, ?)"), {siteId, name});
    return q.lastInsertId().toLongLong();
}

void Store::deletePhrase(qint64 phraseId) const
{
    exec(QStringLiteral("DELETE FROM nkey WHERE id = ?"), {phraseId});
}

void Store::replaceTodayCheck(qint64 phraseId, qint64 position) const
{
    transaction([&] {
        exec(QStringLiteral("DELETE FROM keys WHERE nk = ? AND dates = date('now', 'localtime')"), {phraseId});
        exec(QStringLiteral("INSERT INTO keys (nk, pos) VALUES (?, ?)"), {phraseId, position});
    });
}

} // namespace quorin
