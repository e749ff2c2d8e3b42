#pragma once

#include "arguments.h"

#include <QStringList>

#include <optional>

namespace quorin::cli {

// Checks the words after "schedule" for form (the action, a time, a weekday, the
// options); whether the Site and its kinds exist is for the command.
std::optional<UsageError> CheckScheduleArguments(const QStringList &words);

// schedule add|list|remove|run: carries out the command and returns the exit status.
// Needs a QCoreApplication.
int RunScheduleCommand(const Invocation &invocation);

} // namespace quorin::cli
