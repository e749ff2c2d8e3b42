#pragma once

#include "boundstatement.h"
#include "store.h"

#include <QDate>
#include <QHash>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <vector>

namespace quorin {

// One request of a crawl as the table `answers` keeps it.
struct AnswerRecord {
    QString url;         // the address requested
    int status = 0;      // HTTP status; 0 when no answer came
    QString failure;     // when no answer came: "timeout", "refused", "reset", "too-large", "tls",
                         // "protocol"; "robots" when the site's robots.txt disallowed the request
    QString target;      // a redirect's target
    QString contentType; // as the answer sent it
    qint64 size = 0;     // body bytes
    qint64 ms = 0;       // time to the last byte
    QString foundOn;     // the page where the address was first found; empty for the start page
    int depth = 0;       // links from the start page
    QString lastModified; // the answer's Last-Modified as "yyyy-MM-ddThh:mm:ssZ"; empty when
                          // none came or the crawl did not keep it
};

// Writes answer rows of one Site with prepared statements.
class AnswerWriter
{
public:
    AnswerWriter(const Store &store, qint64 siteId);
    void insert(const AnswerRecord &record);
    // Inserts the records in order, many to a statement (a statement run costs more
    // than its values).
    void insertAll(const std::vector<AnswerRecord> &records);

private:
    static constexpr int kRowsAtOnce = 50;
    void bind(BoundStatement &statement, int row, const AnswerRecord &record);
    qint64 m_siteId;
    BoundStatement m_insert;
    BoundStatement m_insertMany;
};

// Deletes the Site's answer rows of today (a new crawl replaces them), and what the audit
// keeps of today's crawl.
void DeleteTodayAnswers(const Store &store, qint64 siteId);
// The dates of the Site's answer rows, DD.MM.YYYY, newest first.
QStringList AnswerDates(const Store &store, qint64 siteId);
// The Site's answer rows of one date (DD.MM.YYYY; empty: every date), in the order
// of the requests; without `all` only the answers that were not a plain 200.
QList<AnswerRecord> LoadAnswers(const Store &store, qint64 siteId, const QString &dateText, bool all);

// The day of the Last-Modified header that each address answered with in the crawl of
// `dateText` ("dd.MM.yyyy"), for the addresses whose answer carried one and whose crawl
// kept it.
QHash<QString, QDate> LastModifiedDays(const Store &store, qint64 siteId, const QString &dateText);
// The text of an answer's outcome: its status, or the kind of failure when no answer came.
QString AnswerOutcome(const AnswerRecord &record);

} // namespace quorin
