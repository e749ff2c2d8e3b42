#pragma once

// The exports of a comparison of two crawls: its changes as CSV, and one HTML page in
// Russian with the counts of every kind and the changes grouped by kind.

#include "common/textfile.h"
#include "store/compare.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quorin {

class Store;

// The columns of a change, as the listing and the CSV file name them.
QStringList ChangeHeader();
QStringList ChangeFields(const SiteChange &change);

// The CSV lines of the last comparison on `store`'s connection: the header, then one
// line per change in its order, every field a text cell (CsvTextField).
QStringList ChangesCsvLines(const Store &store, const QStringList &kinds = {});
// Written as the other CSV exports write theirs: UTF-8 without a byte-order mark, CR LF
// after every line, whole or not at all.
WriteResult WriteChangesCsv(const QString &path, const Store &store, const QStringList &kinds = {});

// What the HTML page names besides the changes.
struct ComparisonText {
    QString site;      // the Site as the user typed it
    QString olderDate; // DD.MM.YYYY
    QString newerDate;
    QList<ChangeCount> counts; // as CompareCrawls returned them
};

// The page: a heading with the Site and both dates, the count of every kind, then for
// every kind with changes a table of its changes (address, before, after). It needs
// nothing beside it, and every text from the input is escaped.
QString ComparisonHtml(const ComparisonText &text, const Store &store);
WriteResult WriteComparisonHtml(const QString &path, const ComparisonText &text, const Store &store);

// The message shown once an export of a comparison is written.
QString ComparisonSavedMessage(const QString &siteText);
// The name of a kind as the window and the page show it; a code unknown, as it is.
QString ChangeKindName(const QString &code);

} // namespace quorin
