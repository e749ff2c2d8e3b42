#pragma once

#include "robots.h"

#include "common/httpclient.h"

#include <QElapsedTimer>
#include <QString>

#include <optional>

namespace quorin {

class RunContext;

// How a crawl treats the site it visits: the pause between the end of one request and
// the start of the next, and, when asked, the site's robots.txt (read before the first
// page; its Crawl-delay raises the pause).
class CrawlManners
{
public:
    // `robots`: read and obey the site's robots.txt. `delayMs`: the least pause between
    // two requests to the site (0: none).
    CrawlManners(bool robots, int delayMs);

    // Reads the robots.txt of the site at `rootAddress` (up to its first
    // kRobotsMaxBytes, whatever its length) when robots.txt is obeyed and the run has
    // not been stopped. `started`: asked for through HttpClient::startFirstBytes() and
    // collect(), as a crawl of several requests at once asks for its pages (on the
    // same connections, over the same protocol: HTTP/2 where the server offers it);
    // else through getFirstBytes(), as a crawl of one request at a time does.
    void start(HttpClient &http, RunContext &ctx, const QString &rootAddress, bool started = false);
    // The answer to the robots.txt request, its body left out; null when none was sent.
    const HttpResult *robotsAnswer() const { return m_robotsAnswer ? &*m_robotsAnswer : nullptr; }
    const QString &robotsUrl() const { return m_robotsUrl; }
    // The sitemaps the robots.txt read names.
    QStringList sitemaps() const { return m_rules.sitemaps(); }
    // Whether `url` may be fetched.
    bool allows(const QString &url) const;
    // The pause in force, robots.txt's Crawl-delay included.
    int delayMs() const { return m_delayMs; }
    // Waits until the pause since the end of the last request has passed. Returns false
    // when the run was stopped meanwhile.
    bool waitTurn(RunContext &ctx);
    // To be called when a request to the site has ended, whatever its outcome.
    void requestEnded() { m_sinceRequest.start(); }
    // Several requests at once: the pause runs from the latest start or end of any of
    // them, so that requests start no closer together than the pause. To be called
    // when a request is sent.
    void requestStarted() { m_sinceRequest.start(); }
    // Milliseconds before the next request may start (0: now).
    qint64 msToTurn() const;

private:
    bool m_robots;
    int m_delayMs;
    RobotsRules m_rules;
    std::optional<HttpResult> m_robotsAnswer;
    QString m_robotsUrl;
    QElapsedTimer m_sinceRequest; // invalid before the first request
};

} // namespace quorin
