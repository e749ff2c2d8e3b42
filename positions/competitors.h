#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace quorin {

class Store;

// A competitor as the user typed it ("https://www.Rival.ru/page", "rival.ru") in the
// form it is kept: the host in lower case without "www."; empty when the text names no
// host.
QString CompetitorHost(const QString &text);

// The history of a phrase's checks from one source with the competitors' ranks, newest
// first: a header row ("date", "position", each competitor's host), then a row per
// check (DD.MM.YYYY, the Site's rank, each competitor's rank; 0 where not found, empty
// where the check did not look for that competitor).
QList<QStringList> CompetitorHistoryRows(const Store &store, qint64 siteId, qint64 phraseId, const QString &source);

// The phrase list as CSV (UTF-8, a header row): phrase, the Site's position on the
// source's latest check date (as the list shows it: a number or "-") and one column per
// competitor. The position column's title names the source.
QStringList PhraseCsvLines(const Store &store, qint64 siteId, const QString &source);

} // namespace quorin
