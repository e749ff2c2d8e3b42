#pragma once

#include "common/runcontext.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdio>

namespace quorin::cli {

// Shows a collection's progress on standard error: on a terminal, one line with a bar,
// the percentage and the status text, redrawn in place; otherwise a plain line at most
// once a second. Quiet shows nothing, and neither does any mode once a write has failed.
// Called on the thread that runs the collection.
class ConsoleProgress : public RunContext
{
public:
    enum class Mode { Quiet, Terminal, Lines };
    // Terminal when standard error is one, Lines otherwise, Quiet when asked.
    static Mode ModeFor(bool quiet);

    explicit ConsoleProgress(Mode mode, std::FILE *out = stderr);
    ~ConsoleProgress() override;

    void status(const QString &text) override;
    void progress(const Progress &p) override;
    void rowsStored(int count, const QString &gridTitle) override;

    // Takes the progress line away (terminal) before the closing message is printed.
    void finish();

private:
    void show(bool force);
    void stopShowing();
    QString line(int width) const;

    Mode m_mode;
    std::FILE *m_out;
    QString m_status;
    Progress m_progress;
    int m_rows = 0;
    QString m_lastShown;
    QElapsedTimer m_sinceShown;
    bool m_drawn = false;
};

// The width of the terminal on standard error, 80 when it cannot be told.
int TerminalWidth();

} // namespace quorin::cli
