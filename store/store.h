#pragma once

#include "boundstatement.h"
#include "database.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quorin {

// Longest address that a pages row holds; longer addresses are stored cut.
inline constexpr qsizetype kStoredUrlLength = 255;

// The three tables that hold dated collections of a Site.
enum class Collection { Pages, Links, Webmaster };
QString TableName(Collection c);

// DD.MM.YYYY (the interface's form) to the stored form YYYY-MM-DD: characters 1-2 are
// the day, 4-5 the month, the last four the year. Returns an empty string for a text
// that is not in that form.
QString DateTextToIso(const QString &text);
// YYYY-MM-DD to DD.MM.YYYY.
QString IsoToDateText(const QString &iso);
// Sorts Site addresses as the site selector lists them.
void SortSiteUrls(QStringList &urls);

// Moves a query that the store ran to its next row; false after the last one. A row
// that cannot be read (the file damaged or unreadable since the query began) throws
// StoreError, so that part of a result is never taken for the whole.
bool NextRow(QSqlQuery &query);

class Store;
// Runs a statement whose values are numbered (?1, ?2, ... each as often as needed) as
// the driver takes them: one plain placeholder for each use.
QSqlQuery ExecNumbered(const Store &store, const QString &sql, const QVariantList &values);

// Every statement of the program on one connection. Values from the user, a file or
// the network are always bound. A statement that the database refuses throws
// StoreError.
class Store
{
public:
    explicit Store(QSqlDatabase db);
    QSqlDatabase db() const { return m_db; }
    // True on a database on a PostgreSQL server, false on a working file.
    bool isServer() const { return m_server; }

    // Runs one statement with bound values and returns the executed query.
    QSqlQuery exec(const QString &sql, const QVariantList &values = {}) const;
    // Same, for a query that a QSqlQueryModel will show (it needs to seek back).
    QSqlQuery select(const QString &sql, const QVariantList &values = {}) const;
    // Same, in one transaction around `work` (committed when it returns, rolled back
    // when it throws).
    template<typename F> void transaction(F &&work) const;

    // Sites
    bool hasSites() const;
    QStringList siteUrls() const;                             // sorted
    std::optional<qint64> siteId(const QString &url) const;   // exact comparison
    qint64 addSite(const QString &url) const;
    void deleteSite(const QString &url) const;                // every row with that url

    // Dated collections
    QStringList collectionDates(Collection c, qint64 siteId) const; // DD.MM.YYYY, newest first
    // Deleting the pages of a date deletes that date's record of answers and audit rows
    // too; deleting today's pages, today's audit rows.
    void deleteCollection(Collection c, qint64 siteId, const QString &dateText) const;
    void deleteToday(Collection c, qint64 siteId) const;
    QString today() const; // the database's local date, DD.MM.YYYY

    // Rows of collectors
    void insertPage(qint64 siteId, const QString &url, qint64 link0, qint64 link1) const;
    // The date (YYYY-MM-DD) of the pages row whose id is the row id inserted last on
    // this connection (on a server, the newest pages row); empty when there is no
    // such row.
    QString lastInsertedPageDate() const;
    // Calls `each` with the address of every pages row of the Site dated today, as the
    // rows stand in the table.
    void forEachTodayPageUrl(qint64 siteId, const std::function<void(const QString &url)> &each) const;
    // `tic` is the text that the service gave: stored only when it reads as an integer
    // (an optional sign and digits, nothing else), refused as the database refuses a
    // value outside a column's rules (StoreError::isRefusedRow) otherwise.
    // Texts longer than kMaxTextLength 16-bit characters are refused in the same way
    // by every insert; an unpaired surrogate in any bound text is stored as U+FFFD.
    void insertLink(qint64 siteId, const QString &domain, const QString &tic) const;
    void insertWebmaster(qint64 siteId, const QString &domain) const;

    // Phrases and checks
    qint64 addPhrase(qint64 siteId, const QString &name) const;
    void deletePhrase(qint64 phraseId) const;
    // Today's check of the portal ("portal" source) replaced; other sources' checks stay.
    void replaceTodayCheck(qint64 phraseId, qint64 position) const;
    // Today's check of the phrase from `source` replaced by `position` and the
    // competitors' ranks, all of it or (when the database refuses a part) none.
    void replaceTodayCheckFrom(qint64 phraseId, const QString &source, qint64 position,
                               const QList<QPair<QString, qint64>> &competitorRanks) const;

    // Competitors: hosts whose ranks a check through a search API stores beside the
    // Site's.
    QStringList competitors(qint64 siteId) const;                       // by host
    bool addCompetitor(qint64 siteId, const QString &host) const;       // false: listed already
    bool deleteCompetitor(qint64 siteId, const QString &host) const;    // false: not listed

private:
    QSqlQuery run(const QString &sql, const QVariantList &values, bool forwardOnly) const;
    // Runs a statement that a collector repeats for every row, prepared once.
    void repeat(const QString &sql, const QVariantList &values) const;
    void begin() const;
    void commit() const;
    void rollback() const;

    QSqlDatabase m_db;
    bool m_server = false;
    std::shared_ptr<std::map<QString, QSqlQuery>> m_prepared = std::make_shared<std::map<QString, QSqlQuery>>();
};

// A pages row as a crawl writes it.
struct PageRow {
    QString url;
    int link0 = 0;
    int link1 = 0;
};

// Writes pages rows of one Site many to a statement (a statement run costs more than
// its values); each row is stored as Store::insertPage stores it.
class PageWriter
{
public:
    static constexpr int kRowsAtOnce = 50;

    PageWriter(const Store &store, qint64 siteId);
    // Inserts kRowsAtOnce rows from `rows` on, in order, in one statement: all of them
    // or, when the database refuses one, none.
    void insertBatch(const PageRow *rows);

private:
    qint64 m_siteId;
    BoundStatement m_insert;
};

template<typename F> void Store::transaction(F &&work) const
{
    begin();
    try {
        work();
        // A refused commit (a deferred constraint, a lock, no room) leaves the
        // transaction open on the connection: it is rolled back like any failure.
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

} // namespace quorin
