#pragma once

#include <QByteArray>
#include <QString>

namespace quorin::reliability {

// A working database with one Site ("http://damaged-site.ru/"), 2,000 page rows, 200
// link rows, phrases and checks, written to `path` and closed cleanly (no -wal left).
bool MakeFilledDatabase(const QString &path);

// The `index`-th damaged copy of `base` (0 <= index, any number): emptied, a text
// file, truncated, bits flipped, bytes overwritten, a page zeroed, header fields
// changed, pages swapped. The same index and base always give the same bytes.
struct Damaged {
    QString kind;
    QByteArray bytes;
};
Damaged DamagedCopy(const QByteArray &base, int index);

} // namespace quorin::reliability
