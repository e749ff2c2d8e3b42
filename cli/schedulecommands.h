#pragma once

#include "arguments.h"

#include "schedule/scheduledrun.h"

#include <QStringList>

#include <optional>

namespace quorin::cli {

// Checks the words after "schedule" for form (the action, a time, a weekday, the
// options); whether the Site and its kinds exist is for the command.
std::optional<UsageError> CheckScheduleArguments(const QStringList &words);

// How a scheduled run or a worker of the queue runs its kinds: the settings of the
// desktop program with --set on top, scheduleWait and scheduleNotify among them.
ScheduledRunOptions ScheduledRunOptionsOf(const Invocation &invocation);

// schedule add|list|remove|run: carries out the command and returns the exit status.
// Needs a QCoreApplication.
int RunScheduleCommand(const Invocation &invocation);

} // namespace quorin::cli
