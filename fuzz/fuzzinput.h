#pragma once

// Ways of reading a fuzzer's bytes as the program's inputs.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace quorin::fuzz {

// The bytes as text: UTF-8 when the first byte is even, otherwise each byte a Latin-1
// character (so every byte value, NUL included, reaches the code as a character).
inline QString Text(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    if (size == 0)
        return QString();
    if (data[0] % 2 == 0)
        return QString::fromUtf8(bytes + 1, qsizetype(size - 1));
    return QString::fromLatin1(bytes + 1, qsizetype(size - 1));
}

// Splits the text at its first NUL-free "\x01" separator into two parts.
inline std::pair<QString, QString> TwoTexts(const uint8_t *data, size_t size)
{
    const QString all = Text(data, size);
    const qsizetype cut = all.indexOf(QChar(1));
    if (cut < 0)
        return {all, QString()};
    return {all.left(cut), all.mid(cut + 1)};
}

// Aborts (a finding for the fuzzer) when a property does not hold.
#define QUORIN_FUZZ_CHECK(condition)                                                          \
    do {                                                                                      \
        if (!(condition)) {                                                                   \
            __builtin_trap();                                                                 \
        }                                                                                     \
    } while (false)

} // namespace quorin::fuzz
