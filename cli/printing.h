#pragma once

#include <QString>

#include <cstdio>

namespace quorin::cli {

// One line to `out`, its line feed added, written through at once.
void PrintLine(std::FILE *out, const QString &text);

// The one line on standard error that says why the work failed, escaped as every
// message is (EscapeMessage); returns ExitFailed.
int Fail(const QString &message);

} // namespace quorin::cli
