#pragma once

#include <QString>

namespace quorin {

struct HttpResult {
    bool ok = false;      // false on any failure; body is then empty
    int status = 0;       // HTTP status when an answer arrived, else 0
    QString body;         // decoded text
    QString error;        // why it failed, for logs and tests
};

// GET only, one request at a time. A request fails on an error status, a redirect
// answer, a refused or broken connection, a protocol error, the time-out or an
// oversized body.
class HttpClient
{
public:
    virtual ~HttpClient() = default;
    virtual HttpResult get(const QString &url) = 0;
    // Closes the client's connections; the next request opens a new one.
    virtual void disconnect() = 0;
};

} // namespace quorin
