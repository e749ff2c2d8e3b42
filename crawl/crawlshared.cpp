/*
 * Builds the crawl's Russian status texts and answer records, and holds the machinery that decides
 * when gathered data reaches the database. Records from AnswerOf or DisallowedAnswer can wait in
 * AnswerLog until a write moves them to the store. RowBatch supplies the timer and the
 * notification around such writes, while derived classes define the write itself.
 * WritesWhileWaiting triggers that write from the HTTP client's wait hook and carries an exception
 * back to the caller. RowDay separately detects a date change, using the clock to avoid most
 * database reads.
 */
#include "crawlshared.h"

#include "crawlqueue.h"

#include "common/curlhttpclient.h"
#include "common/httpclient.h"
#include "common/runcontext.h"
#include "common/siteaddress.h"
#include "common/textutil.h"
#include "store/crawljournal.h"
#include "store/store.h"

#include <QDateTime>
#include <QTime>

#include <climits>
#include <utility>

namespace quorin {

QString RootAddress(const QString &siteText)
{
    QString root = siteText;
    if (root.endsWith(u'\\'))
        root.chop(1);
    if (!root.endsWith(u'/'))
        root += u'/';
    return root;
}

QString HostText(const QString &rootAddress)
{
    return ReplaceAll(WithoutWebSchemes(rootAddress), u"/"_qs, QString());
}

QString StartRedirectNote(const QString &root, const QString &target)
{
    return u"Стартовая страница "_qs + root + u" перенаправляет на "_qs + target
           + u". Добавьте сайт с этим адресом, чтобы просканировать его."_qs;
}

QString StartFailureNote(const QString &url, const HttpResult &answer)
{
    return u"Стартовая страница "_qs + url + u" не получена: "_qs
           + (answer.failure == HttpFailure::Tls ? u"ошибка сертификата или защищённого соединения ("_qs : u"("_qs)
           + answer.error + u")."_qs;
}

QString CrawlFinishedMessage()
{
    return u"Сканирование сайта завершенно!"_qs;
}

QString OversizedPageStatus(const QString &address)
{
    const qint64 mebibytes = CurlHttpClient::DefaultMaxBodyBytes / (1024 * 1024);
    return u" Страница пропущена: "_qs + address + u" (больше "_qs + QString::number(mebibytes) + u" МБ)"_qs;
}

QString PagesGridTitle(int rows)
{
    if (rows == 0)
        return u" URL страницы сайта"_qs;
    return u" URL страницы сайта (всего: "_qs + QString::number(rows) + u')';
}

QString FailureNote(const QString &url, const HttpResult &answer)
{
    if (answer.failure == HttpFailure::Tls)
        return u" Ошибка сертификата или защищённого соединения: "_qs + url + u" ("_qs + answer.error + u')';
    return u" Страница не получена: "_qs + url + u" ("_qs + answer.error + u')';
}

int ProgressMaximum(int stored, qint64 ahead, int estimate)
{
    // The sum is taken in 64 bits and capped at INT_MAX. With an estimate of 100, 99 stored rows
    // still give 100, while 100 stored and 50 ahead give 150.
    const qint64 grown = qint64(stored) + ahead;
    return stored >= estimate ? int(qMin<qint64>(grown, INT_MAX)) : estimate;
}

QString PageStatus(const QString &page, int stored, int maximum, const QString &rate)
{
    QString text = u" Сканирование страницы: "_qs + page + u"... ("_qs + QString::number(stored + 1) + u'/'
                   + QString::number(maximum);
    if (!rate.isEmpty())
        text += u", "_qs + rate;
    return text + u')';
}

bool IsHtmlContentType(const QString &contentType)
{
    // Parameters and letter case are ignored, so "Text/HTML; charset=utf-8" passes; an empty type
    // does not.
    const QString type = contentType.section(u';', 0, 0).trimmed().toLower();
    return type == u"text/html" || type == u"application/xhtml+xml";
}

AnswerRecord AnswerOf(const QString &url, const HttpResult &answer, const QString &foundOn, int depth)
{
    AnswerRecord r;
    r.url = url;
    r.status = answer.status;
    r.failure = HttpFailureName(answer.failure);
    r.target = answer.location;
    r.contentType = answer.contentType;
    r.size = answer.bytes;
    r.ms = answer.elapsedMs;
    r.foundOn = foundOn;
    r.depth = depth;
    return r;
}

AnswerRecord DisallowedAnswer(const QString &url, const QString &foundOn, int depth)
{
    AnswerRecord r;
    r.url = url;
    r.failure = QStringLiteral("robots");
    r.foundOn = foundOn;
    r.depth = depth;
    return r;
}

AnswerLog::AnswerLog(const Store &store, qint64 siteId)
    : m_store(store)
    , m_writer(store, siteId)
{
}

void AnswerLog::write()
{
    if (m_pending.empty())
        return;
    m_store.transaction([&] { writeInTransaction(); });
}

void AnswerLog::writeInTransaction()
{
    // Clearing follows the insert, so if insertAll throws, the clear is not reached.
    m_writer.insertAll(m_pending);
    m_pending.clear();
}

RowDay::RowDay(const Store &store)
    : m_store(store)
{
    m_rowsDay = QDate::fromString(store.today(), u"dd.MM.yyyy"_qs);
    // If the clock and the store disagree, no day is confirmed and the quiet limit stays 0, so
    // later calls go on to compare dates.
    if (QDate::currentDate() == m_rowsDay)
        confirm(m_rowsDay);
}

bool RowDay::quiet() const
{
    return QDateTime::currentMSecsSinceEpoch() < m_quietUntilMs;
}

bool RowDay::lastRowStartsNewDay()
{
    if (QDateTime::currentMSecsSinceEpoch() < m_quietUntilMs)
        return false;
    const QDate clock = QDate::currentDate();
    if (clock == m_confirmedClockDay)
        return false;
    const QDate rowDay = QDate::fromString(m_store.lastInsertedPageDate(), Qt::ISODate);
    // A day is confirmed only when the row's own date matches the clock. Otherwise the next call
    // asks the database again.
    if (rowDay == clock)
        confirm(clock);
    if (!rowDay.isValid() || rowDay == m_rowsDay)
        return false;
    // Remembering the new day makes the change reported once: later rows of the same date return
    // false.
    m_rowsDay = rowDay;
    return true;
}

void RowDay::confirm(const QDate &day)
{
    m_confirmedClockDay = day;
    // For 1 May the quiet time ends at 23:59:00 local time that day.
    m_quietUntilMs = QDateTime(day.addDays(1), QTime(0, 0)).toMSecsSinceEpoch() - 60 * 1000;
}

std::uint64_t StoredKey(QStringView address)
{
    // The cut comes before case folding, which can change the text's length. Addresses that differ
    // only beyond the cut share a key.
    return FingerprintSet::fingerprintOf(address.left(kStoredUrlLength).toString().toCaseFolded());
}

RowBatch::RowBatch(const Store &store, qint64 siteId, RunContext &ctx, CrawlJournal &journal)
    : m_store(store)
    , m_siteId(siteId)
    , m_ctx(ctx)
    , m_answers(store, siteId)
    , m_journal(journal)
{
    m_sinceWrite.start();
}

bool RowBatch::answersOrJournalPending() const
{
    return m_answers.hasPending() || m_journal.hasPending();
}

void RowBatch::written(bool rows)
{
    // The timer restarts even when only answers or journal entries were written; the watcher gets
    // the running total, not the batch's size.
    m_sinceWrite.restart();
    if (rows)
        m_ctx.rowsStored(m_count, PagesGridTitle(m_count));
}

WritesWhileWaiting::WritesWhileWaiting(HttpClient &http, RowBatch &rows)
    : m_http(http)
{
    // The hook captures this object and `rows` by reference, so `rows` must outlive it.
    m_http.setWaitHook([this, &rows] {
        // After a failure no further write is tried until rethrow() takes the error.
        if (m_error)
            return;
        try {
            rows.write();
        } catch (...) {
            m_error = std::current_exception();
        }
    });
}

WritesWhileWaiting::~WritesWhileWaiting()
{
    m_http.setWaitHook({});
}

void WritesWhileWaiting::rethrow()
{
    // The exchange empties the stored error before throwing, which lets the hook write again.
    if (m_error)
        std::rethrow_exception(std::exchange(m_error, nullptr));
}

} // namespace quorin
