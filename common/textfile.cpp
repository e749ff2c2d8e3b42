#include "textfile.h"

#include "cp1251.h"

#include <QSaveFile>

#include <memory>
#include <vector>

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

namespace {

// Opens `file` and writes `data` to it up to the point where only the commit is left.
WriteResult Stage(QSaveFile &file, const QByteArray &data)
{
    const QString path = file.fileName();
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
    // and the commit does not look at it.
    if (!file.flush())
        return fail(file.errorString());
#ifdef Q_OS_UNIX
    // Some file systems report a lack of room only when the blocks are allocated.
    if (::fsync(file.handle()) != 0 && errno != EINVAL && errno != ENOTSUP)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
#endif
    return {true, {}};
}

WriteResult Commit(QSaveFile &file)
{
    if (!file.commit())
        return {false, QStringLiteral("Не удалось записать файл %1: %2").arg(file.fileName(), file.errorString())};
    return {true, {}};
}

} // namespace

WriteResult WriteFileBytes(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    // Directories that forbid creating the temporary file still allow writing in place
    // when the target exists and is writable.
    file.setDirectWriteFallback(true);
    const WriteResult staged = Stage(file, data);
    return staged.ok ? Commit(file) : staged;
}

WriteResult WriteFileSet(const QList<FileContent> &files)
{
    // No writing in place here: a file written in place could not wait for the others.
    std::vector<std::unique_ptr<QSaveFile>> staged;
    staged.reserve(files.size());
    for (const FileContent &content : files) {
        staged.push_back(std::make_unique<QSaveFile>(content.path));
        const WriteResult r = Stage(*staged.back(), content.bytes);
        if (!r.ok)
            return r; // the staged files are dropped unwritten with their owners
    }
    for (const auto &file : staged) {
        const WriteResult r = Commit(*file);
        if (!r.ok)
            return r;
    }
    return {true, {}};
}

} // namespace quorin
