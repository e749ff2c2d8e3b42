#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace quorin {

// A file inside a zip archive.
struct ZipEntry {
    QString name; // its path in the archive
    QByteArray bytes;
};

// Limits of what ReadZipEntries unpacks.
inline constexpr int kMaxZipEntries = 64;
inline constexpr qint64 kMaxZipBytes = 64 * 1024 * 1024; // all entries together, unpacked

// True when the bytes begin as a zip archive does ("PK\3\4").
bool LooksLikeZip(const QByteArray &bytes);

// The files of a zip archive (as a console's export downloads it), read through its
// central directory: stored or deflated entries, each checked against its CRC-32;
// folders left out. None, with the reason in `error`, for an archive that is damaged,
// encrypted, split, in ZIP64 form, or unpacks to more than the limits above.
std::optional<QList<ZipEntry>> ReadZipEntries(const QByteArray &zip, QString *error);

} // namespace quorin
