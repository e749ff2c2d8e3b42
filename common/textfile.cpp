#include "textfile.h"

#include "cp1251.h"
#include "filename.h"

#include <QDir>
#include <QList>
#include <QMutex>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorin {
namespace {

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QMutex protectedMutex;
QList<QByteArray> &protectedFiles()
{
    static QList<QByteArray> files;
    return files;
}

QByteArray folderOf(const QByteArray &name)
{
    const qsizetype slash = name.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : name.left(slash);
}

QByteArray baseOf(const QByteArray &name) { return name.mid(name.lastIndexOf('/') + 1); }

// Which file a name stands for: an existing file by its device and inode, a missing
// one by its folder's device and inode and its own name.
struct FileIdentity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    QByteArray name; // empty for an existing file

    bool operator==(const FileIdentity &o) const
    {
        return known && o.known && device == o.device && inode == o.inode && name == o.name;
    }
};

FileIdentity identityOf(const QByteArray &name)
{
    struct stat st {};
    if (::stat(name.constData(), &st) == 0)
        return {true, st.st_dev, st.st_ino, {}};
    if (::stat(folderOf(name).constData(), &st) == 0)
        return {true, st.st_dev, st.st_ino, baseOf(name)};
    return {};
}

QByteArray resolved(const QByteArray &name)
{
    char *real = ::realpath(name.constData(), nullptr);
    if (!real)
        return name;
    QByteArray out(real);
    std::free(real);
    return out;
}

bool isProtected(const QByteArray &target)
{
    const FileIdentity wanted = identityOf(target);
    if (!wanted.known)
        return false;
    QMutexLocker lock(&protectedMutex);
    for (const QByteArray &file : std::as_const(protectedFiles())) {
        // SQLite keeps its files beside the file that a link points to.
        for (const QByteArray &base : {file, resolved(file)}) {
            for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
                if (identityOf(base + suffix) == wanted)
                    return true;
            }
        }
    }
    return false;
}

bool writeAll(int fd, const QByteArray &data, int *error)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = errno;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// A device or a pipe takes the bytes as they come: there is nothing to replace.
WriteResult writeInPlace(const QByteArray &name, const QByteArray &data, const QString &shown, bool fifo)
{
    const auto fail = [&](const QString &reason) {
        return WriteResult{false, QStringLiteral("Не удалось записать файл %1: %2").arg(shown, reason)};
    };
    // A FIFO that nobody reads would hold the program for ever.
    const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (fifo ? O_NONBLOCK : 0));
    if (fd < 0) {
        if (fifo && errno == ENXIO)
            return fail(QStringLiteral("из этого канала никто не читает."));
        return fail(systemReason(errno));
    }
    if (fifo)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    int error = 0;
    const bool written = writeAll(fd, data, &error);
    if (::close(fd) != 0 && written)
        error = errno;
    if (!written || error != 0)
        return fail(systemReason(error));
    return {true, {}};
}

} // namespace

void ProtectFromExports(const QString &path)
{
    const QByteArray name = FileNameBytes(QDir::cleanPath(path));
    QMutexLocker lock(&protectedMutex);
    if (!protectedFiles().contains(name))
        protectedFiles().append(name);
}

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
    const QString shown = QDir::toNativeSeparators(path);
    const auto fail = [&](const QString &reason) {
        return WriteResult{false, QStringLiteral("Не удалось записать файл %1: %2").arg(shown, reason)};
    };
    const QByteArray name = FileNameBytes(path);
    if (name.isEmpty())
        return fail(QStringLiteral("не указано имя файла."));
    if (isProtected(name))
        return fail(QStringLiteral("это рабочая база программы или её служебный файл; файл не изменён."));

    struct stat old {};
    bool exists = false;
    if (::stat(name.constData(), &old) == 0) {
        if (S_ISCHR(old.st_mode) || S_ISFIFO(old.st_mode))
            return writeInPlace(name, data, shown, S_ISFIFO(old.st_mode));
        if (S_ISDIR(old.st_mode))
            return fail(QStringLiteral("это папка, а не файл."));
        if (!S_ISREG(old.st_mode))
            return fail(QStringLiteral("это не обычный файл; он не заменяется."));
        exists = true;
    } else if (errno != ENOENT) {
        return fail(systemReason(errno));
    } else if (struct stat link {}; ::lstat(name.constData(), &link) == 0) {
        return fail(QStringLiteral("ссылка указывает на файл, которого нет."));
    }

    // A link stays a link: the file it points to is the one replaced.
    const QByteArray target = exists ? resolved(name) : name;
    const QByteArray folder = folderOf(target);
    const QString shownFolder = QDir::toNativeSeparators(FileNameFromBytes(folder));

    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = folder + "/.quorin-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST && errno != EINTR)
            break;
    }
    if (fd < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM || error == EROFS)
            return fail(QStringLiteral("в папке %1 нельзя создать новый файл (%2). Файл заменяется только "
                                       "готовым новым, поэтому ничего не записано.")
                            .arg(shownFolder, systemReason(error)));
        if (error == ENOENT)
            return fail(QStringLiteral("папки %1 нет.").arg(shownFolder));
        return fail(systemReason(error));
    }
    const auto discard = [&](int error, const QString &reason) {
        ::close(fd);
        ::unlink(temp.constData());
        return fail(reason.isEmpty() ? systemReason(error) : reason);
    };

    if (exists) {
        // The replaced file's readers (a web server's user, a group) keep their access.
        if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
            return discard(errno, QStringLiteral("владельца и группу заменяемого файла сохранить нельзя (%1); "
                                                 "файл не изменён.")
                                      .arg(systemReason(errno)));
        if (::fchmod(fd, old.st_mode & 07777) != 0)
            return discard(errno, {});
    }
    int error = 0;
    if (!writeAll(fd, data, &error))
        return discard(error, {});
    // Some file systems report a lack of room only when the blocks are allocated.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        return discard(errno, {});
    if (::close(fd) != 0) {
        error = errno;
        ::unlink(temp.constData());
        return fail(systemReason(error));
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        error = errno;
        ::unlink(temp.constData());
        return fail(systemReason(error));
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {true, {}};
}

} // namespace quorin
