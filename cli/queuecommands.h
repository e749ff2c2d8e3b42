#pragma once

#include "arguments.h"

#include <QStringList>

#include <optional>

namespace quorin::cli {

// True for the commands of the queue of jobs: queue (add, list) and worker.
bool IsQueueCommand(const QString &command);

// Checks the words after "queue" or "worker" for form (the action, the options, the
// kinds' names); whether the Site exists is for the command.
std::optional<UsageError> CheckQueueArguments(const QString &command, const QStringList &words);

// queue add|list and worker: carries out the command on the server database and returns
// the exit status. Needs a QCoreApplication.
int RunQueueCommand(const Invocation &invocation);

} // namespace quorin::cli
