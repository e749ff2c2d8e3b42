#pragma once

#include "runcontext.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <utility>

namespace quorin {

// What went wrong with a request, as far as its caller must tell failures apart.
enum class HttpFailure {
    None,     // ok
    Answer,   // an error status or a redirect, its answer read to the end: the
              // connection can carry the next request
    // No answer came, and the connection is unusable:
    TimedOut, // the deadline passed
    Refused,  // no connection could be made (refused, or the host unknown)
    Reset,    // the connection broke (reset, closed early, nothing sent)
    Tls,      // the certificate or the secure connection failed
    Protocol, // the answer broke the protocol
    // The body went past the client's limit; the transfer was cut off:
    TooLarge,
    Stopped,  // abandoned at the run's stop flag
};

// The short name a failure is recorded under: "timeout", "refused", "reset",
// "too-large", "tls", "protocol"; empty for None, Answer and Stopped.
inline QString HttpFailureName(HttpFailure failure)
{
    switch (failure) {
    case HttpFailure::None: return {};
    case HttpFailure::Answer: return {};
    case HttpFailure::TimedOut: return QStringLiteral("timeout");
    case HttpFailure::Refused: return QStringLiteral("refused");
    case HttpFailure::Reset: return QStringLiteral("reset");
    case HttpFailure::TooLarge: return QStringLiteral("too-large");
    case HttpFailure::Tls: return QStringLiteral("tls");
    case HttpFailure::Protocol: return QStringLiteral("protocol");
    case HttpFailure::Stopped: return {};
    }
    return {};
}

struct HttpResult {
    bool ok = false;      // false on any failure; body is then empty (but for send())
    int status = 0;       // HTTP status when an answer arrived, else 0
    QString body;         // decoded text
    QByteArray raw;       // getBytes(): the body's bytes as they came (body is then empty)
    // With the client's keepBytes: the charset the body is in, as the answer's
    // Content-Type or else the page's own meta charset (BodyCharset) names it; empty
    // when neither names one that is known.
    QByteArray charset;
    QString error;        // why it failed, for logs and tests
    HttpFailure failure = HttpFailure::None;
    QString location;     // a redirect answer's target, made absolute
    QString contentType;  // the Content-Type of the answer, as sent
    QDateTime lastModified; // the answer's Last-Modified, in UTC; invalid when none came
    // A 2xx answer's X-Robots-Tag and Link headers, each value as sent, in order.
    QStringList robotsTags;
    QStringList linkHeaders;
    qint64 bytes = 0;     // body bytes received
    qint64 elapsedMs = 0; // from the start of the request to the last byte
    // send() only: the body's bytes as they came, an error answer's too (within the
    // client's limit), and the answer's Retry-After header as sent (empty when none).
    QByteArray answerBody;
    QString retryAfter;

    // No answer came that could be read: the connection failed or the body was over
    // the limit (not an error status, a redirect or a stop).
    bool gotNoAnswer() const
    {
        return failure != HttpFailure::None && failure != HttpFailure::Answer && failure != HttpFailure::Stopped;
    }
    // The connection failed (refused, reset, timed out, certificate, malformed answer):
    // it is unusable.
    bool connectionFailed() const { return gotNoAnswer() && failure != HttpFailure::TooLarge; }
};

// Extra header lines of a request: name and value.
using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// One request of a service's interface: its method ("GET" or "POST"), its address,
// the headers sent besides the client's own (Authorization, Content-Type ...), and
// the body of a POST. Header values are never written to a log or an error text.
struct HttpRequest {
    QString method = QStringLiteral("GET");
    QString url;
    HttpHeaders headers;
    QByteArray body;
};

// One request of several in flight, as it ended.
struct HttpTransfer {
    quint64 tag = 0; // the tag it was started under
    HttpResult result;
};

// GET, and requests with headers or a body through send() (post() for a form). A
// request fails on an error status, a redirect answer, a refused or broken
// connection, a protocol error, the time-out or an oversized body.
//
// get() asks for one address and waits for its answer. start() and collect() carry
// several requests at once where the client can (see parallelLimit): start() sends a
// request and returns at once, collect() waits for the next one to end, in whichever
// order they end. get() is never called while started requests are in flight.
class HttpClient
{
public:
    virtual ~HttpClient() = default;
    virtual HttpResult get(const QString &url) = 0;
    // Asks for `url` as get() does, but reads no more than the first `maxBytes` of the
    // body: a longer body is cut there and counts as the whole answer (for a file that
    // is read only so far, such as robots.txt). A client without such a limit reads it
    // all.
    virtual HttpResult getFirstBytes(const QString &url, qint64 maxBytes)
    {
        (void)maxBytes;
        return get(url);
    }
    // Asks for `url` as get() does, but gives the body's bytes undecoded in `raw`
    // (`body` stays empty), for files that are not text, such as a gzip file. A body
    // over `maxBytes` is refused as TooLarge, in place of the client's own limit. A
    // client that reads only text gives that text in UTF-8.
    virtual HttpResult getBytes(const QString &url, qint64 maxBytes)
    {
        HttpResult result = get(url);
        result.raw = result.body.toUtf8();
        result.body.clear();
        if (result.raw.size() > maxBytes) {
            result.raw.clear();
            result.ok = false;
            result.failure = HttpFailure::TooLarge;
            result.error = QStringLiteral("body over %1 bytes").arg(maxBytes);
        }
        return result;
    }
    // Sends `request` and waits for its answer, as get() does (no redirect followed,
    // the same limit and stop), with the request's headers (Authorization and the
    // like: the client never writes them anywhere) and body. The answer's bytes are
    // kept in answerBody whatever its status, and unlike get(), an error status keeps
    // its text in `body`: an outside service says there why it refused. A client that
    // cannot send headers or a body says so in a failed result (Protocol).
    virtual HttpResult send(const HttpRequest &request)
    {
        if (request.method == QLatin1String("GET") && request.headers.isEmpty() && request.body.isEmpty()) {
            HttpResult result = get(request.url);
            result.answerBody = result.body.toUtf8();
            return result;
        }
        HttpResult result;
        result.error = QStringLiteral("this client sends no headers or bodies");
        result.failure = HttpFailure::Protocol;
        return result;
    }
    // Sends `body` to `url` by POST with the given Content-Type and extra header lines
    // through send(): the answer, its error status's body included, is send()'s.
    HttpResult post(const QString &url, const QByteArray &contentType, const QByteArray &body,
                    const HttpHeaders &headers = {})
    {
        HttpRequest request;
        request.method = QStringLiteral("POST");
        request.url = url;
        request.headers.append({QByteArray("Content-Type"), contentType});
        for (const auto &header : headers)
            if (header.first.compare("Content-Type", Qt::CaseInsensitive) != 0)
                request.headers.append(header);
        request.body = body;
        return send(request);
    }
    // Closes the client's connections; the next request opens a new one.
    virtual void disconnect() = 0;

    // How many requests the client carries at once when asked for `wanted` (1 to
    // 16). A client that carries one runs the started requests one after another
    // through get(), each when it is collected.
    virtual int parallelLimit(int wanted) const
    {
        (void)wanted;
        return 1;
    }
    // Starts a request of `url`, told apart from the others by `tag`.
    virtual void start(quint64 tag, const QString &url) { m_started.emplace_back(tag, url); }
    // The same, reading no more than the first `maxBytes` of the body, as
    // getFirstBytes does.
    virtual void startFirstBytes(quint64 tag, const QString &url, qint64 maxBytes)
    {
        (void)maxBytes;
        start(tag, url);
    }
    // The next request to end, waiting at most `timeoutMs` for one; none when no
    // request is in flight or none ended in that time. A request that met no answer
    // leaves no connection behind for the next ones. After a stop (see
    // setStopSource) every request in flight is abandoned and the first one collected
    // is reported as stopped; the rest are dropped.
    virtual std::optional<HttpTransfer> collect(int timeoutMs)
    {
        (void)timeoutMs;
        if (m_started.empty())
            return std::nullopt;
        auto [tag, url] = std::move(m_started.front());
        m_started.pop_front();
        HttpTransfer done{tag, get(url)};
        if (m_keepBytes && done.result.ok) {
            done.result.raw = done.result.body.toUtf8();
            done.result.body.clear();
            done.result.charset = QByteArrayLiteral("UTF-8");
        }
        if (done.result.failure == HttpFailure::Stopped)
            m_started.clear();
        else if (done.result.gotNoAnswer())
            disconnect();
        return done;
    }
    // Requests started and not yet collected.
    virtual int inFlight() const { return int(m_started.size()); }
    // Drops every request in flight unanswered.
    virtual void abandonAll() { m_started.clear(); }

    // While set, a started request's answer that is read (2xx) keeps its body's bytes
    // in `raw` and the charset it names in `charset`, undecoded (`body` stays empty),
    // for a caller that decodes the text itself, elsewhere or not at all. A client
    // that reads only text gives that text in UTF-8.
    void setKeepBytes(bool keep) { m_keepBytes = keep; }
    bool keepsBytes() const { return m_keepBytes; }
    // Makes a collect() that waits on another thread return at once, as if its time
    // had passed, so that its caller sees work that another thread finished. Safe to
    // call from any thread while the client lives; a client that cannot be woken
    // lets the wait run its time.
    virtual void wake() {}

    // Called on the requesting thread now and then (at least about once a second) while
    // a request waits for its answer, so that the caller can finish work it put off,
    // such as rows not yet written. An empty hook is never called.
    void setWaitHook(std::function<void()> hook) { m_waitHook = std::move(hook); }

    // While a run is given, a request in flight is abandoned within a few tens of
    // milliseconds once the run's stop flag is set, and a request asked for after that
    // is not sent: both fail like any failed request. nullptr: never abandoned.
    void setStopSource(const RunContext *run) { m_stopSource = run; }

protected:
    void waiting() const
    {
        if (m_waitHook)
            m_waitHook();
    }
    // The flag alone: a request in flight goes on while the run is held, and the
    // collector waits at its own next test.
    bool stopRequested() const { return m_stopSource && m_stopSource->stopFlagSet(); }

private:
    std::deque<std::pair<quint64, QString>> m_started;
    std::function<void()> m_waitHook;
    const RunContext *m_stopSource = nullptr;
    bool m_keepBytes = false;
};

// Ties a client to a run for as long as it lives (see setStopSource): every collector
// holds one, so that a stop ends the request in flight in whichever program runs it.
class StopAbandonsRequests
{
public:
    StopAbandonsRequests(HttpClient &http, const RunContext &run) : m_http(http) { m_http.setStopSource(&run); }
    ~StopAbandonsRequests() { m_http.setStopSource(nullptr); }
    StopAbandonsRequests(const StopAbandonsRequests &) = delete;
    StopAbandonsRequests &operator=(const StopAbandonsRequests &) = delete;

private:
    HttpClient &m_http;
};

} // namespace quorin
