#pragma once

// What both engines of the crawl share: its messages, the records of its answers,
// the batch of rows it writes and the progress it tells.

#include "store/answers.h"

#include <QDate>
#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <exception>
#include <vector>

namespace quorin {

class CrawlJournal;
class HttpClient;
class RunContext;
class Store;
struct HttpResult;

// The site text with one trailing "\" dropped and "/" appended when it does not then
// end in "/": the base of every page address of a crawl.
QString RootAddress(const QString &siteText);
// The root address with every "http://", every "https://" and then every "/" removed.
QString HostText(const QString &rootAddress);

// The closing message of a crawl.
QString CrawlFinishedMessage();
// The line put before the closing message of a crawl whose start page `root` answered
// with a redirect to `target` (the link rules of the plain scheme follow none).
QString StartRedirectNote(const QString &root, const QString &target);
// The line that names a start page `url` which got no answer that could be read
// (`answer` is the failed request's: the page's own, or robots.txt's).
QString StartFailureNote(const QString &url, const HttpResult &answer);
// The status text of a page `url` that got no answer that could be read.
QString FailureNote(const QString &url, const HttpResult &answer);
// The status text of a page left out because its answer is over the client's size
// limit (32 MiB).
QString OversizedPageStatus(const QString &address);
// The first column's title of the page grid for `rows` rows.
QString PagesGridTitle(int rows);

// The progress maximum: the estimate, or once as many rows are stored, the rows, the
// addresses still to deal with (`ahead`) and the page under way.
int ProgressMaximum(int stored, qint64 ahead, int estimate);
// The status text of the page `page` under way, with `stored` rows and the progress
// maximum; `rate`, when not empty, follows the count.
QString PageStatus(const QString &page, int stored, int maximum, const QString &rate = QString());

// What a crawl tells besides its closing message.
struct CrawlReport {
    // The line that says why the start page could not be fetched: no answer came for
    // it (time-out, refused connection or proxy, certificate, broken answer) or it was
    // over the size limit, robots.txt could not be fetched (which keeps the whole site
    // closed), or under the standard rules its redirects within the Site went round or
    // past 10 hops. Empty when the start page answered, with whatever status (an
    // error, a redirect), or was kept away by a robots.txt that was read, and when the
    // crawl was stopped before it got an answer.
    QString startFailure;
};

// Whether an answer's Content-Type names an HTML page.
bool IsHtmlContentType(const QString &contentType);

// The row of the record of answers for one request.
AnswerRecord AnswerOf(const QString &url, const HttpResult &answer, const QString &foundOn, int depth);
// The row of an address that the site's robots.txt kept the crawl from requesting.
AnswerRecord DisallowedAnswer(const QString &url, const QString &foundOn, int depth);

// The answers of a crawl as they come, written to the database in one transaction
// when asked (never during a fetch).
class AnswerLog
{
public:
    AnswerLog(const Store &store, qint64 siteId);
    void add(AnswerRecord record) { m_pending.push_back(std::move(record)); }
    bool hasPending() const { return !m_pending.empty(); }
    // Writes the waiting rows in one transaction.
    void write();
    // Writes the waiting rows inside a transaction that the caller holds.
    void writeInTransaction();

private:
    const Store &m_store;
    AnswerWriter m_writer;
    std::vector<AnswerRecord> m_pending;
};

// Tells whether the row just inserted carries a later day than the rows before it
// (a crawl that runs past midnight). Until a minute before the local midnight that
// follows the day last confirmed by the database, nothing is read but the system
// clock; after that the local date is read after every row, and the database is asked
// for the row's date when the local date differs from the confirmed day.
class RowDay
{
public:
    explicit RowDay(const Store &store);

    // Whether rows inserted now cannot start a new day: until a minute before the
    // midnight that follows the confirmed day, lastRowStartsNewDay() is false.
    bool quiet() const;
    bool lastRowStartsNewDay();

private:
    void confirm(const QDate &day);

    const Store &m_store;
    QDate m_rowsDay;
    QDate m_confirmedClockDay;
    qint64 m_quietUntilMs = 0;
};

// The stored-page lookup's key of an address: its fingerprint as a pages row holds it
// (cut to kStoredUrlLength characters), letter case ignored.
std::uint64_t StoredKey(QStringView address);

// The pages rows, answers and journal of a crawl, written to the database together in
// one transaction: at once when a fetch took long (a real site), else after a tenth of
// a second of fast pages, which spares a commit per page, and whenever a fetch has to
// wait (WritesWhileWaiting). Rows are never held in a transaction during a fetch, and
// the watcher hears of rows only once they are in the database. Each engine keeps its
// rows its own way.
class RowBatch
{
public:
    RowBatch(const Store &store, qint64 siteId, RunContext &ctx, CrawlJournal &journal);
    virtual ~RowBatch() = default;
    RowBatch(const RowBatch &) = delete;
    RowBatch &operator=(const RowBatch &) = delete;

    AnswerLog &answers() { return m_answers; }
    // The rows stored (or waiting) today.
    int count() const { return m_count; }
    // Writes what waits when the fetch took long or a tenth of a second has passed
    // since the last write.
    void maybeWrite(bool slowFetch)
    {
        if (slowFetch || m_sinceWrite.elapsed() >= 100)
            write();
    }
    // Writes the waiting rows, answers and journal.
    virtual void write() = 0;
    // The crawl ended: the last rows are written and its journal goes.
    virtual void end() = 0;

protected:
    bool answersOrJournalPending() const;
    // After a write: the timer begins anew and the watcher hears of the rows, if some
    // were written.
    void written(bool rows);

    const Store &m_store;
    qint64 m_siteId;
    RunContext &m_ctx;
    AnswerLog m_answers;
    CrawlJournal &m_journal;
    int m_count = 0;
    QElapsedTimer m_sinceWrite;
};

// While it lives, the rows put off while pages come fast are written as soon as a
// fetch of `http` has to wait, so that no row waits in memory through a long fetch.
// The hook never throws through the client: an error is kept and comes out of
// rethrow(), to be called when the fetch returns.
class WritesWhileWaiting
{
public:
    WritesWhileWaiting(HttpClient &http, RowBatch &rows);
    ~WritesWhileWaiting();
    WritesWhileWaiting(const WritesWhileWaiting &) = delete;
    WritesWhileWaiting &operator=(const WritesWhileWaiting &) = delete;

    void rethrow();

private:
    HttpClient &m_http;
    std::exception_ptr m_error;
};

} // namespace quorin
