#pragma once

#include "store.h"

#include <QList>
#include <QPair>
#include <QSqlQuery>
#include <QString>

#include <optional>

namespace quorin {

// The rows that the window's grids show for a Site and a date (DD.MM.YYYY); an empty
// date means every date. Each query is executed and ready to be walked or handed to a
// QSqlQueryModel; its columns are those of the grid, in the grid's order.
QSqlQuery PagesView(const Store &store, qint64 siteId, const QString &dateText);     // url, link0, link1
QSqlQuery LinksView(const Store &store, qint64 siteId, const QString &dateText);     // link, tic
QSqlQuery WebmasterView(const Store &store, qint64 siteId, const QString &dateText); // link
// The addresses of the XML sitemap: the pages rows' addresses (as PagesView orders
// them) without the pages that a crawl under the standard rules found not indexable
// (noindex, or a canonical address elsewhere). A crawl that recorded no facts lists
// every page.
QSqlQuery SitemapPagesView(const Store &store, qint64 siteId, const QString &dateText);
// The page grid of a crawl that recorded what its pages say about themselves: PagesView's
// columns, then the status of the page's answer, its title, the answer's time in
// milliseconds and the page's depth.
QSqlQuery PagesAuditView(const Store &store, qint64 siteId, const QString &dateText); // + status, title, ms, depth
// Whether the crawl of that date (DD.MM.YYYY) recorded its pages' facts.
bool HasPageFacts(const Store &store, qint64 siteId, const QString &dateText);
int ViewRowCount(const Store &store, Collection c, qint64 siteId, const QString &dateText);
// Column 0 of every row of an executed query.
QStringList FirstColumn(QSqlQuery query);

// One row of the phrase list.
struct PhraseView {
    qint64 id = 0;
    QString name;
    QString positionText = QStringLiteral("-");
    int image = -1; // -1: none, 0: above ten or not found, 1: top ten
};
struct PhraseListView {
    QString positionTitle; // "Позиция на DD.MM.YYYY г."
    QList<PhraseView> rows;
};
// The source of every check but those through a search API.
inline const QString kPortalSource = QStringLiteral("portal");
// The Site's phrases (none for an unknown Site) with their positions on the latest
// check date of all checks from `source` of every Site.
PhraseListView LoadPhraseList(const Store &store, std::optional<qint64> siteId, const QString &source = kPortalSource);
// The Site's phrases: id, name, in the order they were added.
QSqlQuery PhrasesView(const Store &store, qint64 siteId);
// The checks of a phrase in which the Site was found: position, date (YYYY-MM-DD).
// Only checks from `source` are read.
QSqlQuery FoundChecksView(const Store &store, qint64 phraseId, bool newestFirst, const QString &source = kPortalSource);
// The same for the history grid, newest first: position, date (DD.MM.YYYY).
QSqlQuery HistoryGridView(const Store &store, qint64 phraseId, const QString &source = kPortalSource);

// One check of a phrase from one source, with the competitors' ranks stored with it.
struct SourceCheck {
    QString dateIso; // YYYY-MM-DD
    int position = 0;
    QList<QPair<QString, int>> competitors; // host, rank (0: not found), by host
};
// The latest date (YYYY-MM-DD) of the checks from `source` of every Site; empty when none.
QString LatestCheckDate(const Store &store, const QString &source);
// Every check of the phrase from `source`, found or not, newest first or oldest first.
QList<SourceCheck> LoadSourceChecks(const Store &store, qint64 phraseId, const QString &source, bool newestFirst);

} // namespace quorin
