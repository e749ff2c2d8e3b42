#include "crawlmanners.h"

#include "common/runcontext.h"

#include <algorithm>
#include <limits>

namespace quorin {

CrawlManners::CrawlManners(bool robots, int delayMs)
    : m_robots(robots)
    , m_delayMs(std::max(0, delayMs))
{
}

void CrawlManners::start(HttpClient &http, RunContext &ctx, const QString &rootAddress, bool started)
{
    if (!m_robots || ctx.stopRequested())
        return;
    m_robotsUrl = RobotsTxtUrl(rootAddress);
    // Only the first part of the file counts: a longer one is not read to its end.
    HttpResult answer;
    if (started) {
        // A tag that no page of the crawl has.
        constexpr quint64 kRobotsTag = std::numeric_limits<quint64>::max();
        http.startFirstBytes(kRobotsTag, m_robotsUrl, kRobotsReadBytes);
        for (;;) {
            if (std::optional<HttpTransfer> done = http.collect(100)) {
                answer = std::move(done->result);
                break;
            }
            if (http.inFlight() == 0) { // never collected: no answer
                answer.error = QStringLiteral("request lost");
                answer.failure = HttpFailure::Protocol;
                break;
            }
        }
    } else {
        answer = http.getFirstBytes(m_robotsUrl, kRobotsReadBytes);
    }
    requestEnded();
    m_rules = RobotsRules::fromAnswer(answer);
    answer.body.clear();
    m_robotsAnswer = std::move(answer);
    m_delayMs = std::max(m_delayMs, m_rules.crawlDelayMs());
}

bool CrawlManners::allows(const QString &url) const
{
    return !m_robots || m_rules.allowsUrl(url);
}

qint64 CrawlManners::msToTurn() const
{
    if (m_delayMs <= 0 || !m_sinceRequest.isValid())
        return 0;
    return std::max<qint64>(0, m_delayMs - m_sinceRequest.elapsed());
}

bool CrawlManners::waitTurn(RunContext &ctx)
{
    if (m_delayMs <= 0 || !m_sinceRequest.isValid())
        return !ctx.stopRequested();
    while (m_sinceRequest.elapsed() < m_delayMs)
        if (!PauseWithStop(ctx, 1))
            return false;
    return true;
}

} // namespace quorin
