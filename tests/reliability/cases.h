#pragma once

#include <QTextStream>

namespace quorin::reliability {

// Each long case prints one line "name: figures" to `out` and returns whether every
// figure met its target. `count` overrides the case's number of trials (0: default).
bool DamagedFilesCase(QTextStream &out, int count);
bool KillCrawlCase(QTextStream &out, int count);
bool LockCase(QTextStream &out, int count);
bool DiskFullCase(QTextStream &out, int count);
bool KillExportCase(QTextStream &out, int count);
bool HostileServersCase(QTextStream &out, int count);
bool HostilePagesCase(QTextStream &out, int count);

} // namespace quorin::reliability
