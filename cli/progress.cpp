#include "progress.h"

#include "fieldtext.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace quorin::cli {
namespace {

constexpr qint64 kTerminalIntervalMs = 100;
constexpr qint64 kLinesIntervalMs = 1000;
constexpr int kBarWidth = 20;

// False when the text could not be written (a closed pipe, a full disk).
bool Write(std::FILE *out, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    const size_t written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
    return std::fflush(out) == 0 && written == size_t(bytes.size());
}

} // namespace

int TerminalWidth()
{
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

ConsoleProgress::Mode ConsoleProgress::ModeFor(bool quiet)
{
    if (quiet)
        return Mode::Quiet;
    return isatty(STDERR_FILENO) ? Mode::Terminal : Mode::Lines;
}

ConsoleProgress::ConsoleProgress(Mode mode, std::FILE *out) : m_mode(mode), m_out(out) {}

ConsoleProgress::~ConsoleProgress()
{
    finish();
}

void ConsoleProgress::status(const QString &text)
{
    // Status texts begin with one space, for the window's status bar.
    // A page's address may carry control characters from the site's own links.
    m_status = EscapeMessage(text.startsWith(u' ') ? text.mid(1) : text);
    show(false);
}

void ConsoleProgress::progress(const Progress &p)
{
    m_progress = p;
    show(false);
}

void ConsoleProgress::rowsStored(int count, const QString &gridTitle)
{
    (void)gridTitle;
    m_rows = count;
    show(false);
}

QString ConsoleProgress::line(int width) const
{
    QString text;
    const bool bar = m_progress.shown && m_progress.maximum > m_progress.minimum;
    if (bar) {
        const double span = double(m_progress.maximum - m_progress.minimum);
        const double done = qBound(0.0, double(m_progress.position - m_progress.minimum) / span, 1.0);
        const int percent = int(done * 100.0);
        if (m_mode == Mode::Terminal) {
            const int filled = int(done * kBarWidth);
            text = u'[' + QString(filled, u'#') + QString(kBarWidth - filled, u'-') + QStringLiteral("] ");
        }
        text += QStringLiteral("%1% ").arg(percent, 3);
    }
    text += m_status;
    if (m_rows > 0)
        text += QStringLiteral(" [%1]").arg(m_rows);
    if (width > 1 && text.size() > width) {
        // The middle of a long address goes; the counts at the end stay in view.
        const qsizetype tail = qMin<qsizetype>(24, width / 3);
        text = text.left(width - 1 - tail) + u'\u2026' + text.right(tail);
    }
    return text;
}

void ConsoleProgress::show(bool force)
{
    if (m_mode == Mode::Quiet || m_status.isEmpty())
        return;
    const qint64 interval = m_mode == Mode::Terminal ? kTerminalIntervalMs : kLinesIntervalMs;
    if (!force && m_sinceShown.isValid() && m_sinceShown.elapsed() < interval)
        return;
    if (m_mode == Mode::Terminal) {
        const QString text = line(TerminalWidth() - 1);
        if (text == m_lastShown && m_drawn)
            return;
        if (!Write(m_out, u'\r' + text + QStringLiteral("\x1b[K"))) {
            stopShowing();
            return;
        }
        m_drawn = true;
        m_lastShown = text;
    } else {
        const QString text = line(0);
        if (text.isEmpty() || text == m_lastShown)
            return;
        if (!Write(m_out, text + u'\n')) {
            stopShowing();
            return;
        }
        m_lastShown = text;
    }
    m_sinceShown.start();
}

void ConsoleProgress::finish()
{
    if (m_mode == Mode::Terminal && m_drawn) {
        m_drawn = false;
        if (!Write(m_out, QStringLiteral("\r\x1b[K")))
            stopShowing();
    }
}

void ConsoleProgress::stopShowing()
{
    // Progress is a courtesy: where it cannot be written the run goes on without it.
    m_mode = Mode::Quiet;
    m_drawn = false;
    std::clearerr(m_out);
}

} // namespace quorin::cli
