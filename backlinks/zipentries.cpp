/*
 * Unpacks a zip archive held wholly in memory. The reader finds the end record near the tail,
 * takes the directory's place and entry count from it, then walks the directory and fetches each
 * file's data through its local header. Sizes and checksums come from the directory, not from the
 * local headers. The first refusal ends the reading and drops the entries gathered so far, so a
 * caller gets the complete list or none.
 */
#include "zipentries.h"

#include <zlib.h>

namespace quorin {

using namespace Qt::StringLiterals;

namespace {

constexpr quint32 kEndOfDirectory = 0x06054b50;
constexpr quint32 kDirectoryEntry = 0x02014b50;
constexpr quint32 kLocalHeader = 0x04034b50;

// Little-endian numbers at `at`, 0 when the bytes run out (the caller checks the bounds).
quint32 U32(const QByteArray &b, qsizetype at)
{
    // The signature tests rely on this 0: it matches none of the three signatures, so a position
    // past the end is refused like a wrong record.
    if (at < 0 || at + 4 > b.size())
        return 0;
    const auto *p = reinterpret_cast<const unsigned char *>(b.constData() + at);
    // The bytes 50 4B 03 04 give 0x04034b50, which is kLocalHeader.
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 U16(const QByteArray &b, qsizetype at)
{
    if (at < 0 || at + 2 > b.size())
        return 0;
    const auto *p = reinterpret_cast<const unsigned char *>(b.constData() + at);
    return quint16(p[0] | p[1] << 8);
}

// Unpacks one deflated entry in a single call into a buffer of exactly `size` bytes. A stream that
// ends short of that or needs more room gives no value.
std::optional<QByteArray> Inflate(const QByteArray &packed, qint64 size)
{
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    z_stream s{};
    // Negative window bits select raw deflate, as zip entries carry no zlib header or trailing
    // checksum; the caller's CRC-32 test covers the contents.
    if (inflateInit2(&s, -MAX_WBITS) != Z_OK)
        return std::nullopt;
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.constData()));
    s.avail_in = uInt(packed.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    const int result = inflate(&s, Z_FINISH);
    const bool whole = result == Z_STREAM_END && s.total_out == uLong(size);
    inflateEnd(&s);
    if (!whole)
        return std::nullopt;
    return out;
}

} // namespace

bool LooksLikeZip(const QByteArray &bytes)
{
    return bytes.startsWith(QByteArrayView("PK\x03\x04", 4));
}

std::optional<QList<ZipEntry>> ReadZipEntries(const QByteArray &zip, QString *error)
{
    // `error` is written without a null test, so it must point to a string; it stays untouched on
    // success.
    const auto refuse = [&](const QString &why) -> std::optional<QList<ZipEntry>> {
        *error = why;
        return std::nullopt;
    };
    // The end record is within the last 22 + 65535 bytes (its comment).
    qsizetype end = -1;
    // Searches backwards, so the signature nearest the end wins. With fewer than 22 bytes the loop
    // does not run and `end` stays -1.
    for (qsizetype at = zip.size() - 22; at >= 0 && at >= zip.size() - 22 - 65535; --at)
        if (U32(zip, at) == kEndOfDirectory) {
            end = at;
            break;
        }
    if (end < 0)
        return refuse(u"архив zip повреждён: нет его оглавления."_s);
    if (U16(zip, end + 4) != 0 || U16(zip, end + 6) != 0)
        return refuse(u"архив zip из нескольких частей не читается."_s);
    const int count = U16(zip, end + 10);
    const quint32 directorySize = U32(zip, end + 12);
    const quint32 directoryAt = U32(zip, end + 16);
    // These all-ones values mark ZIP64. Tested before the entry limit, which 65535 would also
    // exceed, so the message names the real reason.
    if (count == 0xFFFF || directoryAt == 0xFFFFFFFF)
        return refuse(u"архив zip в форме ZIP64 не читается."_s);
    // The count includes folders, although they are left out of the result.
    if (count > kMaxZipEntries)
        return refuse(u"в архиве zip больше "_s + QString::number(kMaxZipEntries) + u" файлов."_s);
    // Widened first: in 32 bits 0xFFFFFFF0 + 0x20 would wrap to 0x10 and pass.
    if (qint64(directoryAt) + directorySize > end)
        return refuse(u"архив zip повреждён: оглавление за его пределами."_s);

    QList<ZipEntry> entries;
    qint64 total = 0;
    qsizetype at = qsizetype(directoryAt);
    for (int i = 0; i < count; ++i) {
        if (U32(zip, at) != kDirectoryEntry || at + 46 > end)
            return refuse(u"архив zip повреждён: запись оглавления не читается."_s);
        const quint16 flags = U16(zip, at + 8);
        const quint16 method = U16(zip, at + 10);
        const quint32 crc = U32(zip, at + 16);
        const quint32 packedSize = U32(zip, at + 20);
        const quint32 size = U32(zip, at + 24);
        const quint16 nameLength = U16(zip, at + 28);
        const quint16 extraLength = U16(zip, at + 30);
        const quint16 commentLength = U16(zip, at + 32);
        const quint32 localAt = U32(zip, at + 42);
        if (at + 46 + nameLength > end)
            return refuse(u"архив zip повреждён: запись оглавления не читается."_s);
        const QByteArray rawName = zip.mid(at + 46, nameLength);
        // Moves on before the folder test, so that `continue` already stands at the next record.
        at += 46 + nameLength + extraLength + commentLength;
        if (rawName.endsWith('/'))
            continue; // a folder
        if (flags & 0x1)
            return refuse(u"архив zip зашифрован."_s);
        if (packedSize == 0xFFFFFFFF || size == 0xFFFFFFFF || localAt == 0xFFFFFFFF)
            return refuse(u"архив zip в форме ZIP64 не читается."_s);
        // Added up before unpacking, so the limit also bounds the buffer that Inflate allocates
        // from the declared size.
        total += size;
        if (total > kMaxZipBytes)
            return refuse(u"архив zip распаковывается больше чем в "_s + QString::number(kMaxZipBytes / (1024 * 1024))
                          + u" МБ."_s);
        if (U32(zip, localAt) != kLocalHeader)
            return refuse(u"архив zip повреждён: файл не найден на своём месте."_s);
        // The local header has its own name and extra lengths, which may differ from the
        // directory's. With lengths 5 and 0 the data starts 35 bytes after `localAt`.
        const qint64 dataAt = qint64(localAt) + 30 + U16(zip, localAt + 26) + U16(zip, localAt + 28);
        if (dataAt + packedSize > directoryAt)
            return refuse(u"архив zip повреждён: файл обрезан."_s);
        const QByteArray packed = zip.mid(qsizetype(dataAt), qsizetype(packedSize));
        std::optional<QByteArray> bytes;
        if (method == 0 && packedSize == size)
            bytes = packed;
        else if (method == 8)
            bytes = Inflate(packed, size);
        else
            return refuse(u"в архиве zip файл сжат неизвестным способом ("_s + QString::number(method) + u")."_s);
        // A failed unpacking is tested first, because the checksum reads through `bytes`.
        if (!bytes || crc32(0L, reinterpret_cast<const Bytef *>(bytes->constData()), uInt(bytes->size())) != crc)
            return refuse(u"архив zip повреждён: файл "_s + QString::fromUtf8(rawName) + u" не распаковывается."_s);
        // Names are UTF-8 when flag 11 says so; the consoles write ASCII names.
        entries.append({(flags & 0x800) ? QString::fromUtf8(rawName) : QString::fromLatin1(rawName), *bytes});
    }
    return entries;
}

} // namespace quorin
