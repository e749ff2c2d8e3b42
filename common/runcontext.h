#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace quorin {

// Progress bar state as a collector sets it.
struct Progress {
    int minimum = 0;
    int maximum = 100;
    int position = 0;
    bool shown = false;
};

// The one seam between a collector and whoever watches it. The collector runs on one
// thread (a worker in the desktop program, the main thread in the command-line program
// and in tests) and calls these in order; an observer that lives on another thread
// must pass them on by queued signals. The stop flag may be set from any thread.
class RunContext
{
public:
    virtual ~RunContext() = default;

    // True once a stop was asked for. While the run is held (the user is being asked
    // whether to stop), the calling thread waits here until the hold ends, so that the
    // collector takes no further step meanwhile. Only the collector's thread may call it.
    bool stopRequested() const;
    // The flag as it stands, never waiting: for checks inside a transfer, which finishes
    // its request while a hold lasts.
    bool stopFlagSet() const { return m_stop.load(std::memory_order_acquire); }
    // Sets the flag; also ends a hold.
    void requestStop();
    void clearStop() { m_stop.store(false, std::memory_order_release); }

    // Holds the collector at its next test of the flag until release() or requestStop().
    // Any thread.
    void hold();
    void release();
    bool isHeld() const;

    // A status bar text (every text of a run begins with one space).
    virtual void status(const QString &text) { (void)text; }
    virtual void progress(const Progress &p) { (void)p; }
    // Rows of the collected table stored so far in this run; the window refreshes its
    // grid from the database (at most a few times a second) and shows `gridTitle` as
    // the first column's title when it is not empty.
    virtual void rowsStored(int count, const QString &gridTitle) { (void)count; (void)gridTitle; }
    // Position check: the phrase row `row` becomes current (its history is loaded) and
    // its position cell shows `text`.
    virtual void phraseRowCurrent(int row) { (void)row; }
    virtual void phraseCell(int row, const QString &text) { (void)text; (void)row; }
    virtual void positionColumnTitle(const QString &title) { (void)title; }
    // One pass of a pause between requests: 1 ms asleep. A context that drives a
    // collector with a stand-in client (fuzzing) may skip the sleep.
    virtual void pausePass();

private:
    std::atomic_bool m_stop{false};
    mutable std::mutex m_holdMutex;
    mutable std::condition_variable m_holdEnded;
    std::atomic_bool m_held{false}; // changed under m_holdMutex
};

// Sleeps `passes` times 1 ms, testing the stop flag after each pass. Returns false when
// the flag was found set. Only for collector threads, never the UI thread.
bool PauseWithStop(RunContext &ctx, int passes);

} // namespace quorin
