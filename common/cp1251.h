#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace quorin {

// Windows-1251 text. A character that the code page lacks is written as "?"
// (a surrogate pair counts as one character).
QByteArray toCp1251(QStringView text);
// Every byte maps to one character; the unassigned byte 0x98 becomes U+FFFD.
QString fromCp1251(QByteArrayView bytes);

} // namespace quorin
