#pragma once

#include "common/textfile.h"
#include "store/answers.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quorin {

// One row of the page grid.
struct PageGridRow {
    QString url;
    qint64 internal = 0;
    qint64 external = 0;
};

// The page grid's rows of a Site and a date (DD.MM.YYYY; empty: every date), as the
// grid shows them; throws StoreError.
QList<PageGridRow> LoadPageGridRows(const Store &store, qint64 siteId, const QString &dateText);

// A field as RFC 4180 writes it: in double quotes, inner quotes doubled, when it holds
// a comma, a double quote, a line break or a blank at either end; as it is otherwise.
QString CsvField(const QString &text);
// A text cell (an address, a failure, a content type): one that begins with "=", "+",
// "-", "@", a tab or a carriage return, which a spreadsheet would read as a formula,
// is written with a "'" before it and in double quotes, so that it is read as text;
// any other as CsvField writes it. Numbers go through CsvField alone.
QString CsvTextField(const QString &text);

// The lines of the CSV files: a header row, then one line per row.
QStringList PagesCsvLines(const QList<PageGridRow> &rows);
QStringList AnswersCsvLines(const QList<AnswerRecord> &rows);

// Writes the file in UTF-8 without a byte-order mark, CR LF after every line, whole or
// not at all.
WriteResult WritePagesCsv(const QString &path, const QList<PageGridRow> &rows);
WriteResult WriteAnswersCsv(const QString &path, const QList<AnswerRecord> &rows);

// The messages shown once a file is written.
QString PagesCsvSavedMessage(const QString &siteText);
QString AnswersCsvSavedMessage(const QString &siteText);

} // namespace quorin
