#include "runcontext.h"

#include <chrono>
#include <thread>

namespace quorin {

bool RunContext::stopRequested() const
{
    if (m_held.load(std::memory_order_acquire)) {
        std::unique_lock lock(m_holdMutex);
        m_holdEnded.wait(lock, [this] { return !m_held.load(std::memory_order_relaxed); });
    }
    return m_stop.load(std::memory_order_acquire);
}

void RunContext::requestStop()
{
    std::lock_guard lock(m_holdMutex);
    m_stop.store(true, std::memory_order_release);
    m_held = false;
    m_holdEnded.notify_all();
}

void RunContext::hold()
{
    std::lock_guard lock(m_holdMutex);
    m_held = true;
}

void RunContext::release()
{
    std::lock_guard lock(m_holdMutex);
    m_held = false;
    m_holdEnded.notify_all();
}

bool RunContext::isHeld() const
{
    return m_held.load(std::memory_order_acquire);
}

void RunContext::pausePass()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool PauseWithStop(RunContext &ctx, int passes)
{
    for (int i = 0; i < passes; ++i) {
        ctx.pausePass();
        if (ctx.stopRequested())
            return false;
    }
    return true;
}

} // namespace quorin
