#pragma once

#include <QString>

namespace quorin::cli {

// True for what `show` lists of the webmaster consoles' data: queries, query-history,
// sqi, backlink-pages (and `export` as KIND-csv).
bool IsConsoleListing(const QString &kind);

} // namespace quorin::cli
