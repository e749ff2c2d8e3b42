#pragma once

#include "common/textfile.h"
#include "store/audit.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace quorin {

// The exports of a Site's audit: its pages' facts and its issues as listing rows, CSV
// and XLSX, and the whole audit as one HTML report.

// The columns of the facts and of the issues, as the listing, the CSV and the XLSX
// files name them.
QStringList FactHeader();
QStringList IssueHeader();
// A row's fields in the order of its header, as they are (the listing escapes them):
// yes and no as "1" and "0", a list joined by spaces, numbers in decimal.
QStringList FactFields(const FactRow &row);
QStringList IssueFields(const AuditIssue &issue);

// The lines of the CSV files: the header, then one line per row. Addresses and texts
// are text cells (CsvTextField), numbers go through CsvField.
QStringList FactsCsvLines(const std::vector<FactRow> &rows);
QStringList IssuesCsvLines(const std::vector<AuditIssue> &issues);

// The CSV files, written as the other CSV exports write theirs: UTF-8 without a
// byte-order mark, CR LF after every line, whole or not at all.
WriteResult WriteFactsCsv(const QString &path, const std::vector<FactRow> &rows);
WriteResult WriteIssuesCsv(const QString &path, const std::vector<AuditIssue> &issues);

// Excel's limits of one sheet: its rows (the header's included) and the characters of
// a cell.
inline constexpr qsizetype kXlsxMaxRows = 1048576;
inline constexpr qsizetype kXlsxMaxCellChars = 32767;

// The XLSX files: one sheet ("facts", "issues") whose first row is the header, in bold
// and frozen; every column as wide as its longest cell, within bounds; numbers as
// numbers and every text as a string, never as a formula, cut to Excel's limit of a
// cell. More rows than a sheet holds are refused, and nothing is written. The file is
// written as WriteFileBytes writes it: whole or not at all.
WriteResult WriteFactsXlsx(const QString &path, const std::vector<FactRow> &rows);
WriteResult WriteIssuesXlsx(const QString &path, const std::vector<AuditIssue> &issues);

// One kind of issue as the report shows it.
struct AuditKindText {
    QString kind;     // its code, as AuditIssue::kind
    QString severity; // "error", "warning" or "notice"
    QString name;     // what the report calls it (Russian)
    // The fact that shows how bad a page of this kind is (a column of FactHeader:
    // "ms" for a slow page, "words" for a page with few words); empty when none does.
    // The worst pages come first: the most of a number, the longest text, but the
    // fewest words, inlinks or link score.
    QString fact;
};

// How the requests of a crawl were answered, by the class of their status.
struct AnswerClassCounts {
    qint64 success = 0;     // 2xx
    qint64 redirect = 0;    // 3xx
    qint64 clientError = 0; // 4xx
    qint64 serverError = 0; // 5xx
    qint64 noAnswer = 0;    // status 0: no answer came
    qint64 other = 0;       // any other status
};
// The counts of a list of statuses (AnswerRecord::status).
AnswerClassCounts CountAnswerClasses(const QList<int> &statuses);

// Everything the HTML report is made of.
struct AuditReport {
    QString site;     // the Site as the user typed it
    QString dateText; // the crawl's date, DD.MM.YYYY
    std::vector<FactRow> facts;
    std::vector<AuditIssue> issues;
    QList<AuditKindText> kinds; // every kind, in the order the report lists them
    AuditThresholds thresholds;
    AnswerClassCounts answers;
};

// The maximum of the worst pages the report lists for each kind.
inline constexpr int kReportWorstPages = 20;

// The report: one HTML page in Russian that needs nothing beside it (no script, no
// outside file) and prints as it shows. A heading with the Site and the date; the
// count of issues of every kind and severity; charts of the answers by status class,
// the pages by depth, their response times and their words; for every kind that has
// issues, its worst pages (up to kReportWorstPages) with the detail and the fact that
// matters. Every text from the input is escaped. A kind found in the issues but missing
// from `kinds` is listed under its code.
QString AuditHtml(const AuditReport &report);
// Writes it in UTF-8 without a byte-order mark, as WriteFileBytes writes.
WriteResult WriteAuditHtml(const QString &path, const AuditReport &report);

// A text from the input as the report writes it in an element or an attribute: the
// characters of markup as references, a control character or a lone surrogate as U+FFFD.
QString HtmlText(const QString &text);
// An address as the report shows it: a link when it is one of the web, cut when long.
QString HtmlAddress(const QString &url);

} // namespace quorin
