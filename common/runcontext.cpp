#include "runcontext.h"

#include <chrono>
#include <thread>

namespace quorin {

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
