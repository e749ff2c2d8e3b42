#include "textfile.h"

#include "cp1251.h"

#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <unistd.h>
#endif

namespace quorin {

WriteResult WriteTextFile(const QString &path, const QStringList &lines, TextEncoding encoding)
{
    QByteArray data;
    for (const QString &line : lines) {
        data += encoding == TextEncoding::Utf8 ? line.toUtf8() : toCp1251(line);
        data += "\r\n";
    }
    return WriteFileBytes(path, data);
}

WriteResult WriteFileBytes(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    // Directories that forbid creating the temporary file still allow writing in place
    // when the target exists and is writable.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return {false, QStringLiteral("Не удалось создать файл %1: %2").arg(path, file.errorString())};
    const auto fail = [&](const QString &reason) {
        file.cancelWriting();
        return WriteResult{false, QStringLiteral("Не удалось записать файл %1: %2").arg(path, reason)};
    };
    if (file.write(data) != data.size())
        return fail(file.errorString());
    // A small content waits in the device's buffer and reaches the file only now; a
    // failure here (no room left) must not let the short file replace the old one,
    // and the commit below does not look at it.
    if (!file.flush())
        return fail(file.errorString());
#ifdef Q_OS_UNIX
    // Some file systems report a lack of room only when the blocks are allocated.
    if (::fsync(file.handle()) != 0 && errno != EINVAL && errno != ENOTSUP)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
#endif
    if (!file.commit())
        return {false, QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString())};
    return {true, {}};
}

} // namespace quorin
