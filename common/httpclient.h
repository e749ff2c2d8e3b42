#pragma once

#include <QString>

#include <functional>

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

    // Called on the requesting thread now and then (at least about once a second) while
    // a request waits for its answer, so that the caller can finish work it put off,
    // such as rows not yet written. An empty hook is never called.
    void setWaitHook(std::function<void()> hook) { m_waitHook = std::move(hook); }

protected:
    void waiting() const
    {
        if (m_waitHook)
            m_waitHook();
    }

private:
    std::function<void()> m_waitHook;
};

} // namespace quorin
