#include "filename.h"

namespace quorin {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at data[i] (shortest form, no surrogate, at
// most U+10FFFF), or 0 when the bytes there are not one.
qsizetype validSequence(const unsigned char *data, qsizetype size, qsizetype i, char32_t *code)
{
    const unsigned char b = data[i];
    qsizetype n;
    char32_t c;
    char32_t least;
    if (b < 0x80) {
        *code = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        n = 2, c = b & 0x1F, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3, c = b & 0x0F, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4, c = b & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (i + n > size)
        return 0;
    for (qsizetype k = 1; k < n; ++k) {
        if (!isContinuation(data[i + k]))
            return 0;
        c = (c << 6) | (data[i + k] & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    *code = c;
    return n;
}

} // namespace

QString FileNameFromBytes(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    QString name;
    name.reserve(size);
    for (qsizetype i = 0; i < size;) {
        char32_t code = 0;
        const qsizetype n = validSequence(data, size, i, &code);
        if (n == 0) {
            name += QChar(char16_t(kEscapeBase + data[i]));
            ++i;
            continue;
        }
        if (QChar::requiresSurrogates(code)) {
            name += QChar(QChar::highSurrogate(code));
            name += QChar(QChar::lowSurrogate(code));
        } else {
            name += QChar(char16_t(code));
        }
        i += n;
    }
    return name;
}

QByteArray FileNameBytes(const QString &name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype plainFrom = 0;
    const auto flushPlain = [&](qsizetype end) {
        if (end > plainFrom)
            bytes += QStringView(name).sliced(plainFrom, end - plainFrom).toUtf8();
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t u = name[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF) {
            flushPlain(i);
            bytes += char(u - kEscapeBase);
            plainFrom = i + 1;
        }
    }
    flushPlain(name.size());
    return bytes;
}

} // namespace quorin
