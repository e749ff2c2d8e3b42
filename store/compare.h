#pragma once

// What changed on a Site between two of its crawls: the newer crawl against the older,
// worked out in the database (temporary tables of the connection), so that the rows of
// neither crawl are held in memory.

#include "audit.h"

#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <functional>

namespace quorin {

class Store;

// The rules the two crawls were made under. The classic rules compare the pages rows
// alone (added, removed, links); the standard rules the record of answers, the facts
// and the issues as well.
enum class CompareRules { Classic, Standard };

// One change: its kind (ChangeKinds), the address and the value in the older and in the
// newer crawl (empty where the crawl has none).
struct SiteChange {
    QString change;
    QString url;
    QString before;
    QString after;
    bool operator==(const SiteChange &) const = default;
};

// A kind of change with its code and the name the window and the report show.
struct ChangeKind {
    QString code;
    QString name;
};
// Every kind of change, in the order the rows are listed in: added, removed, status,
// redirect, title, description, h1, canonical, indexable, depth, inlinks, words,
// content, links, issue-new, issue-fixed.
const QList<ChangeKind> &ChangeKinds();
bool IsChangeKind(const QString &code);

// How many changes of a kind the comparison found.
struct ChangeCount {
    QString kind;
    qint64 count = 0;
};

// The dates (DD.MM.YYYY, newest first) that can be compared: those of the pages and,
// under the standard rules, of the audit (facts, answers, sitemaps) as well.
QStringList CompareDates(const Store &store, qint64 siteId, CompareRules rules);

// Compares the crawl of `newerDate` with that of `olderDate` (DD.MM.YYYY) and keeps the
// changes in the connection's temporary table until the next comparison; returns the
// count of every kind, in the order of ChangeKinds. The changes, for each address that
// both crawls hold where the kind needs both:
//   added, removed   an address that only the newer (older) crawl holds: in the record
//                    of answers (standard; the value is its status or failure) or in the
//                    pages rows (classic; the value is its link counts "internal / external")
//   status           the status, or the kind of failure, of its first answer differs
//   redirect         its first answer's redirect target differs
//   title, description, h1, canonical, indexable, depth
//                    that fact differs (both crawls hold facts of the page)
//   inlinks          changed by more than a fifth of the older count, and by 2 or more
//   words            changed by more than a fifth of the older count
//   content          the fingerprint of the text (hash) differs
//   links            the pages rows' internal or external link count differs
//   issue-new, issue-fixed
//                    an issue kind of the address that only the newer (older) crawl has;
//                    the value is the kind's code
// A date compared with itself gives no change. Runs in one transaction (the older crawl's
// pages rows, first answers and issues of the kinds listed in full, of a past day, on a
// thread and a connection of their own meanwhile, where the file allows); throws
// StoreError.
QList<ChangeCount> CompareCrawls(const Store &store, qint64 siteId, const QString &olderDate, const QString &newerDate,
                                 CompareRules rules, const AuditThresholds &thresholds);

// The changes of the last comparison on this connection, ordered by kind (in the order
// of ChangeKinds), then by address, then by the values; only the kinds in `kinds` when
// it is not empty. Read one at a time as the statement gives them.
void ForEachChange(const Store &store, const QStringList &kinds, const std::function<void(const SiteChange &)> &each);
// The same rows as a query that a grid's model shows, the address first (columns url,
// change, before, after).
QSqlQuery ChangesView(const Store &store, const QStringList &kinds);

} // namespace quorin
