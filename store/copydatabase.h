#pragma once

#include <QString>
#include <QStringList>

namespace quorin {

class RunContext;

// One table of the working database as a copy takes it, from the template.
struct CopiedTable {
    QString name;
    // Every column, in the template's order; a table numbered by the file's own row
    // numbers (crawl_redirects) begins with "rowid", which the server keeps as a column.
    QStringList columns;
    // The column that numbers the rows (an id, or "rowid"); empty when the table has a
    // key of other columns.
    QString key;
    // The key's columns, by which the rows are read in order.
    QStringList order;
    // Its numbers are never given again, deleted rows' included (AUTOINCREMENT in the file).
    bool neverReused = false;
    bool withoutRowid = false;
};

// The program's tables in the order the template makes them, which is an order that
// their references allow: a table comes after the tables it refers to. The program's
// own records (file_checks, claims, the server's quorin_schema) are not among them.
QList<CopiedTable> CopiedTables();

struct CopyResult {
    bool ok = false;
    bool stopped = false; // the run's stop was asked for; nothing was written
    qint64 rows = 0;
    QString message; // what was copied, or why nothing was, naming the database
};

// Copies every row of the working database `from` (a file or a postgresql:// URI) into
// `to`, keeping every row's number, so that the rows read in the same order and what
// refers to them stays right. `to` must be new: a file that does not exist yet (made
// from the template, under a temporary name, and put in place once the copy is whole)
// or a server database without the program's tables or with all of them empty;
// anything else is refused, unchanged. `from` is opened as every open does (upgraded
// when older). The copy is one transaction on `to`: into a server through COPY, into a
// file in statements of many rows each. The numbering of each table then goes on after
// the largest number copied, or after the largest that `from` ever gave (a deleted
// Site's) when that is larger, so that new rows get new numbers. Progress and the stop flag go through `context`; a stop ends the copy
// with nothing written. Never throws.
CopyResult CopyDatabase(const QString &from, const QString &to, RunContext &context);

} // namespace quorin
