// The fake server itself, spoken to over a plain socket: fixture matching,
// keep-alive, request recording.
#include "support/fakeserver.h"

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quorin::test;

namespace {

// A blocking client whose buffer outlives a single answer, so bytes received past the end of one
// answer are kept for the next readAnswer() on the same connection.
class RawConnection
{
public:
    explicit RawConnection(quint16 port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        // A refused connection only leaves connected false; the test has to check it before
        // relying on an answer.
        connected = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }
    ~RawConnection() { ::close(fd); }

    // MSG_NOSIGNAL matters when the server has already closed the connection: without it the write
    // would raise SIGPIPE and end the whole test process.
    void send(const QByteArray &bytes) { ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL); }

    // Reads one answer with a Content-Length body; empty on time-out or close.
    QByteArray readAnswer(int timeoutMs = 3000)
    {
        QElapsedTimer timer;
        timer.start();
        // The limit covers the whole answer, not a single read. Each poll waits at most 50 ms, so
        // the deadline is looked at again even when nothing arrives.
        while (timer.elapsed() < timeoutMs) {
            // The buffer is examined before the socket, so an answer that is already complete in
            // it is returned without waiting for new bytes.
            const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd >= 0) {
                const QByteArray head = buffer.left(headEnd);
                qsizetype length = 0;
                // Splitting at '\n' can leave a '\r' at the end of a line, which trimmed()
                // removes: "Content-Length: 9\r" gives " 9\r" after the 15 characters of the name
                // and colon, then 9. Without such a header the length stays 0 and the answer ends
                // at the blank line.
                for (const QByteArray &line : head.split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                // The 4 is the blank-line separator. With a head of 60 bytes and a length of 9,
                // the answer is complete at 73 bytes; until then the loop reads on.
                if (buffer.size() >= headEnd + 4 + length) {
                    const QByteArray answer = buffer.left(headEnd + 4 + length);
                    buffer.remove(0, answer.size());
                    return answer;
                }
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            // Zero means that the peer closed, a negative value that the read failed. A partly
            // received answer is not returned.
            if (n <= 0)
                return {};
            buffer.append(chunk, n);
        }
        return {};
    }

    int fd = -1;
    bool connected = false;
    QByteArray buffer;
};

// Each header line in `extra` must bring its own CR LF, because the last "\r\n" here is the blank
// line that ends the request head.
QByteArray get(const QByteArray &target, const QByteArray &extra = {})
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

} // namespace

// Each test builds its own FakeServer, so fixtures, the request log and the connection count start
// fresh.
class TestFakeServer : public QObject
{
    Q_OBJECT

private slots:
    void addresses()
    {
        FakeServer server;
        QVERIFY(server.port() != 0);
        QCOMPARE(server.host(), QStringLiteral("127.0.0.1:%1").arg(server.port()));
        QCOMPARE(server.url("/a?b=1"), QStringLiteral("http://127.0.0.1:%1/a?b=1").arg(server.port()));
    }

    void servesFixturesOnOneConnection()
    {
        FakeServer server;
        FakeResponse page;
        page.body = "page body";
        page.headers = {{"Content-Type", "text/html; charset=windows-1251"}, {"Set-Cookie", "a=1"}};
        server.setResponse("/page", page);
        FakeResponse exact;
        exact.status = 302;
        exact.headers = {{"Location", "/elsewhere"}};
        server.setResponse("/page?x=1", exact);

        RawConnection c(server.port());
        QVERIFY(c.connected);
        // No fixture has this exact query, so the one for the bare path "/page" answers.
        c.send(get("/page?x=2", "Cookie: k=v\r\n"));
        const QByteArray first = c.readAnswer();
        QVERIFY2(first.startsWith("HTTP/1.1 200 OK\r\n"), first.constData());
        QVERIFY(first.contains("\r\nContent-Type: text/html; charset=windows-1251\r\n"));
        QVERIFY(first.contains("\r\nSet-Cookie: a=1\r\n"));
        QVERIFY(first.contains("\r\nContent-Length: 9\r\n"));
        QVERIFY(first.endsWith("\r\n\r\npage body"));

        // The same connection goes on serving: exact match wins over the path.
        c.send(get("/page?x=1"));
        const QByteArray second = c.readAnswer();
        QVERIFY2(second.startsWith("HTTP/1.1 302 Found\r\n"), second.constData());
        QVERIFY(second.contains("\r\nLocation: /elsewhere\r\n"));

        c.send(get("/missing"));
        QVERIFY(c.readAnswer().startsWith("HTTP/1.1 404 Not Found\r\n"));

        FakeResponse fallback;
        fallback.body = "fallback";
        // The default is replaced while the connection is open, and the next request on it must
        // already get the new one.
        server.setDefault(fallback);
        c.send(get("/missing"));
        QVERIFY(c.readAnswer().endsWith("\r\n\r\nfallback"));

        // Four requests over one accepted connection show that the server kept it alive after each
        // answer, the 404 included.
        QCOMPARE(server.connectionCount(), 1);
        const QList<SeenRequest> seen = server.requests();
        QCOMPARE(seen.size(), 4);
        QCOMPARE(seen[0].method, QByteArray("GET"));
        QCOMPARE(seen[0].version, QByteArray("HTTP/1.1"));
        QCOMPARE(seen[0].target, QByteArray("/page?x=2"));
        QCOMPARE(seen[0].path, QByteArray("/page"));
        QCOMPARE(seen[0].query, QByteArray("x=2"));
        QCOMPARE(seen[0].header("cookie"), QByteArray("k=v"));
        QCOMPARE(seen[0].header("HOST"), QByteArray("127.0.0.1"));
        QVERIFY(seen[0].header("Accept").isEmpty());
        QCOMPARE(seen[1].target, QByteArray("/page?x=1"));
        QCOMPARE(seen[1].query, QByteArray("x=1"));

        server.clearRequests();
        QVERIFY(server.requests().isEmpty());
    }

    // A long delay must not keep the destructor waiting.
    void stopsWhileDelaying()
    {
        QElapsedTimer timer;
        timer.start();
        {
            // The inner block makes the server's destructor run before the time is checked. The
            // client, declared later, is closed first.
            FakeServer server;
            FakeResponse slow;
            slow.delayMs = 60000;
            server.setDefault(slow);
            RawConnection c(server.port());
            c.send(get("/"));
            // The wait of 300 ms ends long before the 60000 ms delay. The request must be logged
            // by then, although it has no answer yet.
            QVERIFY(c.readAnswer(300).isEmpty());
            QCOMPARE(server.requests().size(), 1);
        }
        QVERIFY(timer.elapsed() < 5000);
    }
};

QTEST_GUILESS_MAIN(TestFakeServer)
#include "tst_fakeserver.moc"
