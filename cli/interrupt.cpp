#include "interrupt.h"

#include "arguments.h"

#include "common/runcontext.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include <unistd.h>

namespace quorin::cli {
namespace {

std::atomic<RunContext *> g_watched{nullptr};
std::atomic_int g_signals{0};
std::atomic_bool g_quiet{false};
std::atomic<const char *> g_stopping{nullptr};
constexpr char kStoppingCollection[] = "\nОстановка сбора данных... (Ctrl-C ещё раз: выход сразу)\n";

static_assert(std::atomic<RunContext *>::is_always_lock_free);
static_assert(std::atomic_int::is_always_lock_free);
static_assert(std::atomic_bool::is_always_lock_free);

void Say(const char *text)
{
    // write() is safe in a signal handler; a short write is not worth a retry here.
    const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)written;
}

extern "C" void OnInterrupt(int)
{
    const int seen = g_signals.fetch_add(1);
    RunContext *ctx = g_watched.load();
    if (seen > 0 || !ctx) {
        if (!g_quiet.load())
            Say("\n");
        ::_exit(ExitStopped);
    }
    ctx->requestStop();
    if (!g_quiet.load()) {
        const char *stopping = g_stopping.load();
        Say(stopping ? stopping : kStoppingCollection);
    }
}

} // namespace

void InstallInterruptHandlers(bool quiet)
{
    g_quiet.store(quiet);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A reader of the output that goes away (`| head -1`) must not kill a collection
    // before its closing steps: a write to it then just fails.
    std::signal(SIGPIPE, SIG_IGN);
}

void WatchForInterrupt(RunContext *ctx, const char *stopping)
{
    g_stopping.store(stopping);
    g_watched.store(ctx);
}

bool InterruptReceived()
{
    return g_signals.load() > 0;
}

} // namespace quorin::cli
