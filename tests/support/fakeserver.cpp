#include "fakeserver.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace quorin::test {

namespace {

// Longest single poll, in milliseconds, before a thread looks at the stop flag again. A larger
// value makes the server slower to shut down.
constexpr int kPollMs = 50;

// Clients act on the number, so an unlisted status needs no phrase of its own: 418 goes out as
// "HTTP/1.1 418 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// The steady clock is not moved by changes to the system time, so two stamps can be subtracted.
// Its epoch is arbitrary: a single value is no time of day.
qint64 SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Header names are compared without regard to case, as HTTP requires, so a test that sets
// "content-length" also suppresses the automatic header in serve().
bool hasHeader(const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &name)
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

// The first match wins when a header is repeated. An absent header gives an empty array, the same
// as one sent with no value.
QByteArray SeenRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

// Everything the threads share. listenFd, port and tls are set before the accept thread starts and
// read without a lock from then on.
struct FakeServer::State {
    // Guards the fields from table to requestsPerConnection, which the test and the connection
    // threads both use. It is not recursive, so it must not be held while a responder runs. It is
    // mutable because answerFor() is const.
    mutable std::mutex mutex;
    QHash<QByteArray, FakeResponse> table;
    FakeResponse fallback;
    Responder responder;
    QList<SeenRequest> seen;
    int connections = 0;
    // 0 means no limit.
    int requestsPerConnection = 0;

    // Goes from false to true once, in the destructor. It is atomic because the read and send
    // loops test it without a lock; waitMutex and waitCv serve only to cut pause() short.
    std::atomic<bool> stopping{false};
    std::mutex waitMutex;
    std::condition_variable waitCv;

    int listenFd = -1;
    quint16 port = 0;
    SSL_CTX *tls = nullptr; // null: plain http
    std::thread acceptThread;

    struct Connection {
        std::thread thread;
        // Shared by the list entry and the thread itself; the thread sets it as its last step,
        // which tells reapFinished() that a join will not hold up the accept loop.
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Connection> connectionThreads; // touched by the accept thread only

    void acceptLoop();
    void serve(int fd, SSL *ssl);
    bool readMore(int fd, SSL *ssl, QByteArray &buffer);
    bool sendAll(int fd, SSL *ssl, const char *data, qsizetype size);
    void start(quint16 wantedPort = 0);
    bool pause(int ms); // false when the server stops meanwhile
    FakeResponse answerFor(const SeenRequest &request) const;
    QByteArray forward(const SeenRequest &request); // the raw answer of a proxied request
    void reapFinished(bool all);
};

// Waits on the condition variable and not in a plain sleep, so that a response with a long delay
// does not hold up the destructor.
bool FakeServer::State::pause(int ms)
{
    if (ms <= 0)
        return !stopping;
    std::unique_lock lock(waitMutex);
    // wait_for returns the predicate's value: true if the stop flag ended the wait, false if the
    // time ran out. The negation turns this into "go on".
    return !waitCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping.load(); });
}

// Appends one chunk of whatever has arrived and returns true. False means that the peer closed, an
// error occurred or the server is stopping; callers treat these alike and give up on the
// connection.
bool FakeServer::State::readMore(int fd, SSL *ssl, QByteArray &buffer)
{
    char chunk[16384];
    while (!stopping) {
        // Bytes that OpenSSL has already decrypted are in its own buffer, where poll cannot see
        // them. Polling while some are pending could wait for data that has already come.
        if (!ssl || SSL_pending(ssl) == 0) {
            pollfd p{fd, POLLIN, 0};
            const int r = ::poll(&p, 1, kPollMs);
            if (r < 0 && errno != EINTR)
                return false;
            if (r <= 0)
                continue;
        }
        if (ssl) {
            const int n = SSL_read(ssl, chunk, int(sizeof chunk));
            if (n <= 0)
                return false;
            buffer.append(chunk, n);
            return true;
        }
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        buffer.append(chunk, n);
        return true;
    }
    return false;
}

// Returns true only when all the bytes were handed over. The plain branch also serves forward(),
// which passes a null ssl for its upstream socket.
bool FakeServer::State::sendAll(int fd, SSL *ssl, const char *data, qsizetype size)
{
    if (ssl) {
        // A blocking socket: SSL_write returns once everything is sent.
        if (stopping)
            return false;
        // SSL_write is not called for an empty buffer, since OpenSSL leaves a write of 0 bytes
        // undefined.
        return size == 0 || SSL_write(ssl, data, int(size)) == int(size);
    }
    while (size > 0) {
        if (stopping)
            return false;
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, kPollMs);
        if (r < 0 && errno != EINTR)
            return false;
        if (r <= 0)
            continue;
        // send may take only part of the data, so the pointer and the size move on by n and the
        // loop sends the rest. MSG_NOSIGNAL turns a peer's hang-up into an error return in place
        // of a SIGPIPE.
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// Looks for an answer in a fixed order: the responder, the full target, the path without its
// query, then the fallback. For "/a?x=1" an entry "/a?x=1" beats an entry "/a", which in turn
// answers any other query on that path.
FakeResponse FakeServer::State::answerFor(const SeenRequest &request) const
{
    // The responder is copied under the lock and called outside it. It may therefore call
    // setResponse() or requests() without a deadlock, and a slow one does not block other
    // connections. As several connection threads may call it at once, it must guard its own data.
    Responder ask;
    {
        std::lock_guard lock(mutex);
        ask = responder;
    }
    if (ask)
        if (std::optional<FakeResponse> own = ask(request))
            return *own;
    std::lock_guard lock(mutex);
    auto it = table.constFind(request.target);
    if (it != table.constEnd())
        return *it;
    it = table.constFind(request.path);
    if (it != table.constEnd())
        return *it;
    return fallback;
}

// Plays the part of an HTTP proxy: sends the request to the named loopback port and returns the
// upstream's bytes unparsed. A target on another host, an unreadable port, a failed connection or
// an empty answer gives the 502.
QByteArray FakeServer::State::forward(const SeenRequest &request)
{
    static const QByteArray badGateway = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
    // http://127.0.0.1:PORT/path
    const QByteArray rest = request.target.mid(7);
    const qsizetype slash = rest.indexOf('/');
    const QByteArray authority = slash < 0 ? rest : rest.left(slash);
    const QByteArray path = slash < 0 ? QByteArray("/") : rest.mid(slash);
    const qsizetype colon = authority.lastIndexOf(':');
    const QByteArray host = colon < 0 ? authority : authority.left(colon);
    bool ok = false;
    const int port = colon < 0 ? 80 : authority.mid(colon + 1).toInt(&ok);
    if (host != "127.0.0.1" || (colon >= 0 && !ok))
        return badGateway;

    const int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(quint16(port));
    if (up < 0 || ::connect(up, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        if (up >= 0)
            ::close(up);
        return badGateway;
    }
    // An origin server expects the path alone in the request line, so the absolute target is cut
    // down to it. Headers meant for the proxy hop are left out, and the client's Connection header
    // gives way to the one below.
    QByteArray out = request.method + ' ' + path + ' ' + request.version + "\r\n";
    for (const auto &h : request.headers)
        if (!h.first.startsWith("Proxy-") && h.first.compare("Connection", Qt::CaseInsensitive) != 0)
            out += h.first + ": " + h.second + "\r\n";
    // Asking the upstream to close is what ends the read loop below: no length is parsed, so the
    // end of the answer is known only from the end of the connection.
    out += "Connection: close\r\n\r\n";
    QByteArray answer;
    if (sendAll(up, nullptr, out.constData(), out.size()))
        while (readMore(up, nullptr, answer)) {
        }
    ::close(up);
    return answer.isEmpty() ? badGateway : answer;
}

// Handles the requests of one connection in turn until either side ends it. It returns without
// closing anything; the thread in acceptLoop() that called it cleans up.
void FakeServer::State::serve(int fd, SSL *ssl)
{
    // Outlives each request on purpose: a read may bring the start of the next request along with
    // the current one, and those bytes must stay for the next round.
    QByteArray buffer;
    for (int served = 0; !stopping; ++served) {
        qsizetype headEnd;
        while ((headEnd = buffer.indexOf("\r\n\r\n")) < 0) {
            if (!readMore(fd, ssl, buffer))
                return;
        }
        const QByteArray head = buffer.left(headEnd);
        buffer.remove(0, headEnd + 4);

        // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes
        // off. value() gives an empty array for a missing part, so a malformed request line yields
        // empty fields and no out-of-range access.
        const QList<QByteArray> lines = head.split('\n');
        SeenRequest request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        request.version = requestLine.value(2);
        const qsizetype q = request.target.indexOf('?');
        request.path = q < 0 ? request.target : request.target.left(q);
        request.query = q < 0 ? QByteArray() : request.target.mid(q + 1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            // Skips lines with no colon or with nothing before it.
            if (colon <= 0)
                continue;
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }

        // A request body, if any, is read and kept with the request.
        bool ok = false;
        // A missing or non-numeric length leaves ok false, and the request then counts as having
        // no body. Chunked request bodies are not decoded.
        const qsizetype bodyLength = request.header("Content-Length").toLongLong(&ok);
        if (ok && bodyLength > 0) {
            while (buffer.size() < bodyLength) {
                if (!readMore(fd, ssl, buffer))
                    return;
            }
            request.body = buffer.left(bodyLength);
            buffer.remove(0, bodyLength);
        }

        // The app data points at the list of protocols that the ALPN callback filled in during the
        // handshake; it stays empty if the client offered none.
        if (ssl)
            if (const auto *offered = static_cast<const QByteArray *>(SSL_get_app_data(ssl)))
                request.offered = *offered;
        request.receivedMs = SteadyMs();
        qsizetype index;
        int perConnection;
        {
            // The index is taken under the same lock as the append, so no other connection can add
            // its request in between and the later time stamp reaches the right entry.
            std::lock_guard lock(mutex);
            index = seen.size();
            seen.append(request);
            perConnection = requestsPerConnection;
        }
        // The request is already in the list at this point, so a test can still see it. With a
        // limit of 2, served is 0 and 1 for the answered requests; the third finds served at 2 and
        // the connection closes.
        if (perConnection > 0 && served >= perConnection)
            return; // the connection ends with the request unanswered
        // Stamped just before the answer's last bytes go out: the client cannot have
        // read them earlier, while a stamp taken after sending could come late.
        const auto answered = [&] {
            std::lock_guard lock(mutex);
            seen[index].answeredMs = SteadyMs();
        };

        // Only a request sent to a proxy has an absolute target. Such requests go past the
        // responder, the table and the delays.
        if (request.target.startsWith("http://")) {
            const QByteArray answer = forward(request);
            answered();
            if (!sendAll(fd, ssl, answer.constData(), answer.size()))
                return;
            continue;
        }

        const FakeResponse response = answerFor(request);
        if (!pause(response.delayMs))
            return;
        // Raw bytes go out as they are, so the server cannot know whether they form a complete
        // answer. Closing the connection marks the end for the client.
        if (!response.raw.isEmpty()) {
            sendAll(fd, ssl, response.raw.constData(), response.raw.size());
            return;
        }

        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
                         + reasonPhrase(response.status) + "\r\n";
        for (const auto &h : response.headers)
            out += h.first + ": " + h.second + "\r\n";
        // A test may set its own Content-Length, even one that does not match the body. Without
        // either, a client on a kept-open connection could not tell where the body ends.
        if (!hasHeader(response.headers, "Content-Length"))
            out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        out += "\r\n";

        // A HEAD answer keeps the Content-Length that the body would have, but the body itself
        // must not follow, or the client would read it as the start of the next answer.
        const bool head_only = request.method == "HEAD";
        if (response.byteDelayMs <= 0) {
            if (!head_only)
                out += response.body;
            answered();
            if (!sendAll(fd, ssl, out.constData(), out.size()))
                return;
        } else {
            // With no body to come, the head holds the last bytes of the answer, so the stamp
            // belongs here.
            if (head_only || response.body.isEmpty())
                answered();
            if (!sendAll(fd, ssl, out.constData(), out.size()))
                return;
            // The head has gone out at once; each body byte now waits its turn. A body of 3 bytes
            // with a delay of 20 takes about 60 ms, and the stamp is taken at i = 2, after the
            // third pause.
            for (qsizetype i = 0; !head_only && i < response.body.size(); ++i) {
                if (!pause(response.byteDelayMs))
                    return;
                if (i == response.body.size() - 1)
                    answered();
                if (!sendAll(fd, ssl, response.body.constData() + i, 1))
                    return;
            }
        }

        // A Connection header in the response closes the connection whatever its value is. In the
        // request only "close" does.
        if (request.header("Connection").compare("close", Qt::CaseInsensitive) == 0
            || hasHeader(response.headers, "Connection"))
            return;
    }
}

// Joins the threads that have finished, or with all set every thread, waiting for those still at
// work. Dropping an entry without the join would end the program, since destroying a joinable
// std::thread calls std::terminate.
void FakeServer::State::reapFinished(bool all)
{
    for (auto it = connectionThreads.begin(); it != connectionThreads.end();) {
        if (all || it->done->load()) {
            it->thread.join();
            it = connectionThreads.erase(it);
        } else {
            ++it;
        }
    }
}

// Runs on the accept thread until the stop flag is set. Finished threads are collected on each
// round, so a long test does not pile them up, and the last call waits for the rest; no connection
// thread outlives this method.
void FakeServer::State::acceptLoop()
{
    while (!stopping) {
        reapFinished(false);
        pollfd p{listenFd, POLLIN, 0};
        const int r = ::poll(&p, 1, kPollMs);
        if (r <= 0)
            continue;
        const int fd = ::accept(listenFd, nullptr, nullptr);
        if (fd < 0)
            continue;
        // Without TCP_NODELAY the kernel may hold back small writes and join them together, which
        // would spoil the byte-by-byte timing of serve().
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        {
            // Counted before any TLS handshake, so a connection whose handshake fails is included.
            std::lock_guard lock(mutex);
            ++connections;
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The thread owns fd and the SSL object and releases both, whichever way serve() ends.
        // Capturing this is sound because acceptLoop() joins these threads before it returns and
        // the destructor waits for acceptLoop().
        connectionThreads.push_back({std::thread([this, fd, done] {
                                         SSL *ssl = nullptr;
                                         if (tls) {
                                             QByteArray offered; // filled in by the ALPN callback
                                             ssl = SSL_new(tls);
                                             // The context is shared by all connections, so the
                                             // callback finds its own connection's list through
                                             // the SSL object. It must be set before SSL_accept,
                                             // which runs the callback.
                                             SSL_set_app_data(ssl, &offered);
                                             SSL_set_fd(ssl, fd);
                                             if (SSL_accept(ssl) == 1)
                                                 serve(fd, ssl);
                                             else
                                                 ERR_clear_error();
                                             SSL_shutdown(ssl);
                                             SSL_free(ssl);
                                         } else {
                                             serve(fd, nullptr);
                                         }
                                         ::shutdown(fd, SHUT_RDWR);
                                         ::close(fd);
                                         done->store(true);
                                     }),
                                     done});
    }
    reapFinished(true);
}

FakeServer::FakeServer()
    : d(std::make_unique<State>())
{
    d->start();
}

FakeServer::FakeServer(const TlsIdentity &identity) : FakeServer(identity, 0) {}

// Port 0 lets the kernel choose. The signal setting applies to the whole process; it is needed
// here because OpenSSL writes to the socket itself, where sendAll() cannot pass MSG_NOSIGNAL.
FakeServer::FakeServer(const TlsIdentity &identity, quint16 port)
    : d(std::make_unique<State>())
{
    // A client that hangs up mid-answer must not end the test with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    d->tls = SSL_CTX_new(TLS_server_method());
    if (!d->tls || SSL_CTX_use_certificate_chain_file(d->tls, QFile::encodeName(identity.certificateFile).constData()) != 1
        || SSL_CTX_use_PrivateKey_file(d->tls, QFile::encodeName(identity.keyFile).constData(), SSL_FILETYPE_PEM) != 1) {
        // The destructor does not run for an object whose constructor throws, so the context is
        // freed here.
        if (d->tls)
            SSL_CTX_free(d->tls);
        throw std::runtime_error("fake server: cannot load the TLS identity");
    }
    // The protocols a client offers are noted; none is taken up, so that the client
    // goes on in HTTP/1.1.
    SSL_CTX_set_alpn_select_cb(
        d->tls,
        [](SSL *ssl, const unsigned char **, unsigned char *, const unsigned char *in, unsigned int inlen, void *) {
            if (auto *offered = static_cast<QByteArray *>(SSL_get_app_data(ssl))) {
                offered->clear();
                // ALPN sends each name after a length byte. For 2 "h2" 8 "http/1.1", inlen is 12:
                // at goes from 0 to 3 to 12 and the list becomes "h2,http/1.1". The second
                // condition stops at an entry that would run past the end.
                for (unsigned int at = 0; at < inlen && at + 1 + in[at] <= inlen; at += 1 + in[at]) {
                    if (!offered->isEmpty())
                        *offered += ',';
                    offered->append(reinterpret_cast<const char *>(in + at + 1), in[at]);
                }
            }
            return SSL_TLSEXT_ERR_NOACK;
        },
        nullptr);
    d->start(port);
}

// Opens the listening socket and starts the accept thread. The thread comes last because it uses
// listenFd and tls at once.
void FakeServer::State::start(quint16 wantedPort)
{
    State *d = this;
    // Until the test calls setDefault(), targets without an answer get a 404.
    d->fallback.status = 404;

    d->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (d->listenFd < 0)
        throw std::runtime_error("fake server: socket() failed");
    // Lets a server take a fixed port again while old connections on it are still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(d->listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(wantedPort);
    if (::bind(d->listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
        || ::listen(d->listenFd, 64) != 0) {
        ::close(d->listenFd);
        throw std::runtime_error(std::string("fake server: cannot listen: ") + std::strerror(errno));
    }
    // With a wanted port of 0 the number is known only after bind, so it is read back from the
    // socket.
    socklen_t len = sizeof addr;
    ::getsockname(d->listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
    d->port = ntohs(addr.sin_port);
    d->acceptThread = std::thread([state = d] { state->acceptLoop(); });
}

// The order matters: raise the flag, wake the waiters, join, and only then close the socket and
// free the context, which the threads use up to their end.
FakeServer::~FakeServer()
{
    {
        // The flag is set under waitMutex so that it cannot change between a waiter's check of the
        // predicate and its going to sleep; the notification would otherwise be lost and the full
        // delay waited out.
        std::lock_guard lock(d->waitMutex);
        d->stopping = true;
    }
    d->waitCv.notify_all();
    ::shutdown(d->listenFd, SHUT_RDWR);
    d->acceptThread.join();
    ::close(d->listenFd);
    if (d->tls)
        SSL_CTX_free(d->tls);
}

quint16 FakeServer::port() const
{
    return d->port;
}

QString FakeServer::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(d->port);
}

// The target is appended as it is, so it needs its own leading slash.
QString FakeServer::url(const QString &target) const
{
    return (d->tls ? QStringLiteral("https://") : QStringLiteral("http://")) + host() + target;
}

// The key is compared with the raw bytes of the request, with no percent-decoding. A second call
// for the same target replaces the first.
void FakeServer::setResponse(const QByteArray &target, const FakeResponse &r)
{
    std::lock_guard lock(d->mutex);
    d->table.insert(target, r);
}

void FakeServer::setDefault(const FakeResponse &r)
{
    std::lock_guard lock(d->mutex);
    d->fallback = r;
}

void FakeServer::setResponder(Responder responder)
{
    std::lock_guard lock(d->mutex);
    d->responder = std::move(responder);
}

// Returns a snapshot; requests that arrive later do not appear in it.
QList<SeenRequest> FakeServer::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->seen;
}

void FakeServer::clearRequests()
{
    std::lock_guard lock(d->mutex);
    d->seen.clear();
}

int FakeServer::connectionCount() const
{
    std::lock_guard lock(d->mutex);
    return d->connections;
}

// Read afresh for each request, so a change also reaches open connections, whose count runs from
// their first request.
void FakeServer::setRequestsPerConnection(int requests)
{
    std::lock_guard lock(d->mutex);
    d->requestsPerConnection = requests;
}

// Gives a port at which connections are refused, for as long as nothing else binds it. Port 0 in
// the zeroed address makes the kernel pick a free one, which has to be read before the socket
// closes.
quint16 RefusingPort()
{
    // Bind a port, then close it without listening.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Owns the folder with the keys and certificates. QTemporaryDir deletes it on destruction, so
// paths handed out are good only while the TestCa lives. A FakeServer reads its files in the
// constructor and does not need them afterwards.
struct TestCa::State {
    QTemporaryDir dir;
    // Both identities are made on first use and then kept, since each costs one or two runs of
    // openssl.
    std::optional<TlsIdentity> server;
    std::optional<TlsIdentity> untrusted;

    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Runs openssl with `arguments` in the CA's folder; throws on failure.
    void openssl(const QStringList &arguments) const
    {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral("openssl"), arguments);
        // waitForFinished also returns false when the program could not be started, for instance
        // because openssl is not installed. The exit status is checked apart from the exit code to
        // catch a crash.
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            throw std::runtime_error("test CA: openssl " + arguments.join(u' ').toStdString() + " failed: "
                                     + p.readAllStandardError().toStdString());
    }

    // A key and a certificate for 127.0.0.1 and localhost, signed by the CA or by itself.
    TlsIdentity makeServer(const QString &name, bool signedByCa) const
    {
        const QString key = dir.filePath(name + QStringLiteral(".key"));
        const QString cert = dir.filePath(name + QStringLiteral(".pem"));
        const QString ext = dir.filePath(name + QStringLiteral(".ext"));
        QFile extFile(ext);
        if (!extFile.open(QIODevice::WriteOnly)
            || extFile.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                             "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n") < 0)
            throw std::runtime_error("test CA: cannot write the extension file");
        // Closing writes out the buffered text; openssl, a separate process, could otherwise read
        // an empty file.
        extFile.close();
        if (signedByCa) {
            const QString request = dir.filePath(name + QStringLiteral(".csr"));
            openssl({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                     QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
                     QStringLiteral("-keyout"), key, QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                     QStringLiteral("-out"), request});
            openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request,
                     QStringLiteral("-CA"), path("ca.pem"), QStringLiteral("-CAkey"), path("ca.key"),
                     QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                     QStringLiteral("-extfile"), ext, QStringLiteral("-out"), cert});
        } else {
            // One step makes a certificate signed with its own key. A client that trusts only
            // caFile() has no chain for it and must refuse it. With -nodes the key is not
            // encrypted, so nothing asks for a passphrase.
            openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                     QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
                     QStringLiteral("-keyout"), key, QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                     QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-addext"),
                     QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"), QStringLiteral("-out"), cert});
        }
        return {cert, key};
    }
};

// Makes the CA's key and certificate at once, since makeServer() needs both files to sign. CA:TRUE
// and keyCertSign are what allow clients to accept it as an issuer.
TestCa::TestCa()
    : d(std::make_unique<State>())
{
    if (!d->dir.isValid())
        throw std::runtime_error("test CA: no temporary folder");
    d->openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
                QStringLiteral("-keyout"), d->path("ca.key"), QStringLiteral("-subj"),
                QStringLiteral("/CN=Quorin WEB test CA"), QStringLiteral("-days"), QStringLiteral("2"),
                QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                QStringLiteral("keyUsage=critical,keyCertSign,cRLSign"), QStringLiteral("-out"), d->path("ca.pem")});
}

TestCa::~TestCa() = default;

QString TestCa::caFile() const
{
    return d->path("ca.pem");
}

// Repeated calls return the same files, so several servers can share one identity.
TlsIdentity TestCa::serverIdentity()
{
    if (!d->server)
        d->server = d->makeServer(QStringLiteral("server"), true);
    return *d->server;
}

TlsIdentity TestCa::untrustedIdentity()
{
    if (!d->untrusted)
        d->untrusted = d->makeServer(QStringLiteral("untrusted"), false);
    return *d->untrusted;
}

} // namespace quorin::test
