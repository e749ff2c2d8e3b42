#pragma once

#include "harness.h"

#include <QHash>
#include <QStringList>

namespace quorin::reliability {

// A command-line crawl of a site on HostileServer whose start page links to every
// misbehaving path and to five sound pages, with the page-count service on a port that
// refuses connections.
struct HostileCrawl {
    ChildResult run;
    QStringList stored;                 // paths of today's rows, in order
    QHash<QByteArray, int> requests;    // path: times asked for
    QStringList misbehaving;            // the paths that must not be stored
    QStringList optional;               // answered validly in their odd way; may be stored
    QStringList sound;                  // must be stored
};
// httpTimeoutSeconds <= 0: the program's own setting.
HostileCrawl RunHostileCrawl(const Sandbox &box, int httpTimeoutSeconds);

} // namespace quorin::reliability
