#pragma once

#include "support/fakeserver.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>

namespace quorin::reliability {

// A web server on 127.0.0.1 that misbehaves on purpose, one behaviour per path:
//   /silent        reads the request and never answers
//   /trickle       headers, then one byte of the body every 2 s
//   /reset         half of the promised body, then a connection reset
//   /chunked       an endless chunked body
//   /gzip-bomb     gzip of 1 GB of zeros, sent as a gzip-encoded page
//   /headers       10,000 header lines
//   /cookies       5,000 Set-Cookie lines
//   /loop          a redirect to itself
//   /huge          a Content-Length of 100 MB and the bytes to go with it
// Any other path is an ordinary page from setPage (404 without one). Each
// connection answers one request and is closed.
class HostileServer
{
public:
    HostileServer();
    ~HostileServer();
    HostileServer(const HostileServer &) = delete;
    HostileServer &operator=(const HostileServer &) = delete;

    QString url(const QString &path) const;
    QString host() const;
    void setPage(const QByteArray &path, const QByteArray &body);
    // How many times each path was asked for.
    QHash<QByteArray, int> requests() const;

private:
    struct State;
    std::shared_ptr<State> d;
};

// A port on 127.0.0.1 where nobody listens (connections are refused).
using quorin::test::RefusingPort;

} // namespace quorin::reliability
