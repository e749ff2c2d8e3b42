#include "hostileserver.h"

#include <QMutex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <list>
#include <thread>

namespace quorin::reliability {

namespace {

bool SendAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished
        // client into an error return instead of a SIGPIPE that would end the test process.
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}
bool SendAll(int fd, const QByteArray &bytes)
{
    return SendAll(fd, bytes.constData(), bytes.size());
}

// gzip of `zeros` zero bytes, made once.
const QByteArray &GzipBomb()
{
    // Initialising a static local is thread-safe and happens once, so the workers share one
    // read-only copy.
    static const QByteArray bomb = [] {
        z_stream z{};
        // Adding 16 to the window size of 15 bits makes zlib write a gzip header and trailer
        // instead of its own format.
        deflateInit2(&z, 9, Z_DEFLATED, 16 + 15, 9, Z_DEFAULT_STRATEGY);
        // Deflate shrinks zeros by about 1000 to 1, so 1 GiB becomes roughly 1 MB and fits this
        // buffer in one go.
        QByteArray out(2 * 1024 * 1024, '\0');
        const QByteArray zeros(1024 * 1024, '\0');
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(out.size());
        // The same 1 MiB block is fed 1024 times, so the full gigabyte is never in memory. Only
        // the last round asks for Z_FINISH, which writes the end of the stream.
        for (int i = 0; i < 1024; ++i) {
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
            z.avail_in = uInt(zeros.size());
            deflate(&z, i == 1023 ? Z_FINISH : Z_NO_FLUSH);
        }
        out.truncate(qsizetype(z.total_out));
        deflateEnd(&z);
        return out;
    }();
    return bomb;
}

} // namespace

struct HostileServer::State {
    int listenFd = -1;
    quint16 port = 0;
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    QMutex mutex;
    std::list<std::thread> workers;
    QHash<QByteArray, QByteArray> pages;
    QHash<QByteArray, int> seen;

    // Sleeps up to ms, false when the server stops or the client has gone.
    bool pause(int fd, int ms)
    {
        // Waiting in slices of at most 50 ms lets a pause of an hour end soon after the server is
        // told to stop.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (stopping)
                return false;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char c;
                // MSG_PEEK leaves any data in place; the call is only there to notice a closed or
                // reset connection, which gives 0 or -1.
                if (::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0)
                    return false;
            }
        }
        return true;
    }

    void serve(int fd)
    {
        QByteArray request;
        char buffer[65536];
        while (!request.contains("\r\n\r\n") && request.size() < 16 * 1024 * 1024 && !stopping) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, n);
        }
        const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
        const QByteArray path = line.value(1);
        QByteArray page;
        {
            QMutexLocker lock(&mutex);
            ++seen[path];
            page = pages.value(path);
        }
        const QByteArray html = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n";
        if (path == "/silent") {
            pause(fd, 3600 * 1000);
        } else if (path == "/trickle") {
            SendAll(fd, html + "Content-Length: 1000\r\n\r\n");
            for (int i = 0; i < 1000 && pause(fd, 2000); ++i)
                if (!SendAll(fd, "<", 1))
                    break;
        } else if (path == "/reset") {
            SendAll(fd, html + "Content-Length: 100000\r\n\r\n" + QByteArray(50000, 'r'));
            linger l{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        } else if (path == "/chunked") {
            SendAll(fd, html + "Transfer-Encoding: chunked\r\n\r\n");
            const QByteArray chunk = "10000\r\n" + QByteArray(0x10000, 'c') + "\r\n";
            while (!stopping && SendAll(fd, chunk)) {
            }
        } else if (path == "/gzip-bomb") {
            const QByteArray &bomb = GzipBomb();
            SendAll(fd, html + "Content-Encoding: gzip\r\nContent-Length: " + QByteArray::number(bomb.size()) + "\r\n\r\n" + bomb);
        } else if (path == "/headers" || path == "/cookies") {
            QByteArray head = html;
            for (int i = 0; i < (path == "/headers" ? 10000 : 5000); ++i)
                head += path == "/headers" ? QByteArray("X-Header-" + QByteArray::number(i) + ": value " + QByteArray::number(i) + "\r\n")
                                           : QByteArray("Set-Cookie: c" + QByteArray::number(i) + "=v" + QByteArray::number(i) + "; Path=/\r\n");
            SendAll(fd, head + "Content-Length: 11\r\n\r\n<p>page</p>");
        } else if (path == "/loop") {
            SendAll(fd, "HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        } else if (path == "/huge") {
            constexpr qint64 kHuge = 100 * 1024 * 1024;
            SendAll(fd, html + "Content-Length: " + QByteArray::number(kHuge) + "\r\n\r\n");
            const QByteArray block(1 << 20, 'h');
            for (qint64 sent = 0; sent < kHuge && !stopping && SendAll(fd, block); sent += block.size()) {
            }
        } else if (!page.isNull()) {
            SendAll(fd, html + "Content-Length: " + QByteArray::number(page.size()) + "\r\n\r\n" + page);
        } else {
            SendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        }
        ::close(fd);
    }
};

HostileServer::HostileServer() : d(std::make_shared<State>())
{
    GzipBomb(); // made before any client waits for it
    d->listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(d->listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays 0, so the system picks a free one and getsockname reads it back. Several
    // servers can therefore run at once.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(d->listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(d->listenFd, 64);
    socklen_t len = sizeof addr;
    ::getsockname(d->listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
    d->port = ntohs(addr.sin_port);
    // The thread captures its own shared_ptr to the State. Its 100 ms poll keeps it from sitting
    // in accept() when the server stops.
    d->acceptor = std::thread([s = d] {
        while (!s->stopping) {
            pollfd p{s->listenFd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int fd = ::accept(s->listenFd, nullptr, nullptr);
            if (fd < 0)
                continue;
            QMutexLocker lock(&s->mutex);
            // Each connection needs a thread of its own, because paths such as /silent occupy one
            // for as long as the client stays. Finished threads remain in the list until the
            // destructor joins them.
            s->workers.emplace_back([s, fd] { s->serve(fd); });
        }
    });
}

HostileServer::~HostileServer()
{
    d->stopping = true;
    // The acceptor goes first, so no worker can be added after the list is taken.
    d->acceptor.join();
    std::list<std::thread> workers;
    {
        QMutexLocker lock(&d->mutex);
        // The workers are joined outside the lock, because one that has not yet counted its
        // request still needs the mutex, and joining it under the lock would deadlock.
        workers.swap(d->workers);
    }
    for (std::thread &t : workers)
        t.join();
    ::close(d->listenFd);
}

QString HostileServer::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(d->port);
}

QString HostileServer::url(const QString &path) const
{
    return QStringLiteral("http://") + host() + path;
}

void HostileServer::setPage(const QByteArray &path, const QByteArray &body)
{
    // Pages can be added or replaced while the server runs. The misbehaving paths are matched
    // first in serve(), so a page set on one of them is not sent.
    QMutexLocker lock(&d->mutex);
    d->pages.insert(path, body);
}

QHash<QByteArray, int> HostileServer::requests() const
{
    QMutexLocker lock(&d->mutex);
    // Returns a snapshot that also counts paths answered with 404; later requests do not change
    // it.
    return d->seen;
}

} // namespace quorin::reliability
