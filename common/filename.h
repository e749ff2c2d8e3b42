#pragma once

#include <QByteArray>
#include <QString>

namespace quorin {

// File names as the system holds them are bytes; the program holds them as text.
// A name that is valid UTF-8 becomes that text. A byte that is not part of a valid
// UTF-8 sequence becomes the unpaired 16-bit character U+DC00 + byte (U+DC80..U+DCFF),
// which no valid name decodes to, so that FileNameBytes gives back exactly the bytes
// that FileNameFromBytes was given: a name is never changed on its way through.
QString FileNameFromBytes(const QByteArray &bytes);
QByteArray FileNameBytes(const QString &name);

} // namespace quorin
