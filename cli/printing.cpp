/*
 * Writes single UTF-8 lines to a C stream and flushes each one; PrintLine takes text as given, so
 * callers escape it, while Fail escapes its own message.
 */
#include "printing.h"

#include "arguments.h"
#include "fieldtext.h"

using namespace Qt::StringLiterals;

namespace quorin::cli {

void PrintLine(std::FILE *out, const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
    std::fflush(out);
}

int Fail(const QString &message)
{
    PrintLine(stderr, u"quorin-web-cli: "_s + EscapeMessage(message));
    return ExitFailed;
}

} // namespace quorin::cli
