#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quorin::test {

// One canned answer of the fake server.
struct FakeResponse {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // extra headers: Content-Type, Set-Cookie, Location ...
    int delayMs = 0;          // wait before answering
    // When set, the body is sent one byte at a time with this pause between
    // bytes (a server that trickles its answer).
    int byteDelayMs = 0;
    // When not empty, these bytes are sent instead of a built answer and the
    // connection is closed afterwards (malformed or cut-off answers).
    QByteArray raw;
};

// An HTML page in UTF-8, answered after `delayMs`.
inline FakeResponse HtmlPage(const QString &html, int delayMs = 0)
{
    FakeResponse r;
    r.body = html.toUtf8();
    r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    r.delayMs = delayMs;
    return r;
}

// One request as the fake server received it.
struct SeenRequest {
    QByteArray method, target /* path+query exactly as sent */, path, query;
    QByteArray version; // "HTTP/1.1"
    // Over TLS, the protocols the client offered for its connection (ALPN), as
    // "h2,http/1.1"; the server always goes on in HTTP/1.1.
    QByteArray offered;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body; // the request's body (Content-Length), as sent
    QByteArray header(const QByteArray &name) const; // case-insensitive, empty if absent
    // Milliseconds on a steady clock: when the request had arrived, and when the last
    // bytes of its answer were handed to the connection (0 before), which is no later
    // than the client can have read them.
    qint64 receivedMs = 0;
    qint64 answeredMs = 0;
};

// The certificate (PEM, with its chain) and private key an https fake server shows.
struct TlsIdentity {
    QString certificateFile;
    QString keyFile;
};

// An HTTP/1.1 server on 127.0.0.1 that answers from a fixture table on a thread
// of its own, so a blocking client can talk to it from the test's thread.
// Connections are kept alive; each one is served on its own thread.
//
// It is also a forwarding proxy: a request whose target is an absolute address
// ("GET http://127.0.0.1:PORT/path HTTP/1.1") is logged as it came and passed on to
// that address, and the answer is passed back. Only addresses on 127.0.0.1 are
// reached; any other gets 502.
class FakeServer {
public:
    FakeServer();                 // listens on 127.0.0.1, free port, serves on its own thread
    // The same over TLS (https), showing `identity`; throws when it cannot be loaded.
    explicit FakeServer(const TlsIdentity &identity);
    // The same on a given port (one that a server just gone listened on: a server that
    // comes back); throws when it cannot listen there.
    FakeServer(const TlsIdentity &identity, quint16 port);
    ~FakeServer();                // stops
    FakeServer(const FakeServer &) = delete;
    FakeServer &operator=(const FakeServer &) = delete;

    quint16 port() const;
    QString host() const;         // "127.0.0.1:<port>", usable as a service host setting
    QString url(const QString &target) const; // "http[s]://127.0.0.1:<port>" + target
    void setResponse(const QByteArray &target, const FakeResponse &r); // exact path+query match first, then path-only match
    void setDefault(const FakeResponse &r); // when nothing matches (initially 404, empty body)
    // Asked first for every request (on the server's threads): an answer of its own, or
    // none to go on to the table. Empty: the table alone.
    using Responder = std::function<std::optional<FakeResponse>(const SeenRequest &)>;
    void setResponder(Responder responder);
    QList<SeenRequest> requests() const;    // in arrival order
    void clearRequests();
    // Connections accepted so far (to see whether a client reused one).
    int connectionCount() const;
    // Closes a connection once it has answered `requests` requests, without a byte of
    // answer to the next one that came on it, as a server that ends its connections
    // after so many requests does (0, as it starts: never).
    void setRequestsPerConnection(int requests);

private:
    struct State;
    std::unique_ptr<State> d;
};

// A port on 127.0.0.1 where nothing listens: connections to it are refused.
quint16 RefusingPort();

// A certificate authority made for one test run with the openssl command in a
// temporary folder, and server identities for 127.0.0.1 and "localhost" that it
// signs. Nothing of it is ever added to the system's store.
class TestCa {
public:
    TestCa();  // makes the CA; throws when openssl fails
    ~TestCa();
    TestCa(const TestCa &) = delete;
    TestCa &operator=(const TestCa &) = delete;

    QString caFile() const;         // the CA certificate, PEM: what a client is told to trust
    TlsIdentity serverIdentity();   // a server certificate signed by the CA (made once)
    // A self-signed server certificate that no client trusts (made once).
    TlsIdentity untrustedIdentity();

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace quorin::test
