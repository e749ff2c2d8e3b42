#pragma once

namespace quorin {
class RunContext;
}

namespace quorin::cli {

// Ctrl-C (SIGINT) and SIGTERM. While a collection is being watched, the first signal
// sets its stop flag, so that it ends as after the stop button; any further signal,
// or a signal while no collection is watched, ends the program at once with status
// 130. Committed rows are safe: the database keeps every finished transaction.
// SIGPIPE is ignored: output to a reader that has gone fails instead of ending the run.
void InstallInterruptHandlers(bool quiet);

// The collection whose stop flag the next signal sets; nullptr for none. `stopping` is
// the line the first signal prints (a collection's by default).
void WatchForInterrupt(RunContext *ctx, const char *stopping = nullptr);

// True once a signal has asked the watched collection to stop.
bool InterruptReceived();

} // namespace quorin::cli
