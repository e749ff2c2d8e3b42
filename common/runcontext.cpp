#include "runcontext.h"

#include <chrono>
#include <thread>

namespace quorin {

bool PauseWithStop(RunContext &ctx, int passes)
{
    for (int i = 0; i < passes; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (ctx.stopRequested())
            return false;
    }
    return true;
}

} // namespace quorin
