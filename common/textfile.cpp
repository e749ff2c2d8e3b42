#include "textfile.h"

#include "cp1251.h"
#include "filename.h"

#include <QDir>
#include <QList>
#include <QMutex>
#include <QRandomGenerator>

#include <vector>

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

bool IsProtectedFile(const QString &path)
{
    return isProtected(FileNameBytes(QDir::cleanPath(path)));
}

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

namespace {

// A file made ready to replace its target: everything done but the rename (or, for a
// device or a pipe, the writing itself).
struct Staged {
    QString shown;
    QByteArray name;   // as given
    QByteArray target; // the file replaced (a link followed)
    QByteArray folder;
    QByteArray temp;   // a named new file, or empty
    int fd = -1;       // an unnamed new file (O_TMPFILE): nothing is left if the process dies
    bool inPlace = false;
    bool fifo = false;
};

QByteArray tempName(const QByteArray &folder)
{
    return folder + "/.quorin-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
}

WriteResult failure(const QString &shown, const QString &reason)
{
    return {false, QStringLiteral("Не удалось записать файл %1: %2").arg(shown, reason)};
}

WriteResult stage(const QString &path, const QByteArray &data, Staged *out)
{
    Staged &st = *out;
    st.shown = QDir::toNativeSeparators(path);
    const auto fail = [&](const QString &reason) { return failure(st.shown, reason); };
    st.name = FileNameBytes(path);
    if (st.name.isEmpty())
        return fail(QStringLiteral("не указано имя файла."));
    if (isProtected(st.name))
        return fail(QStringLiteral("это рабочая база программы или её служебный файл; файл не изменён."));

    struct stat old {};
    bool exists = false;
    if (::stat(st.name.constData(), &old) == 0) {
        if (S_ISCHR(old.st_mode) || S_ISFIFO(old.st_mode)) {
            st.inPlace = true;
            st.fifo = S_ISFIFO(old.st_mode);
            return {true, {}};
        }
        if (S_ISDIR(old.st_mode))
            return fail(QStringLiteral("это папка, а не файл."));
        if (!S_ISREG(old.st_mode))
            return fail(QStringLiteral("это не обычный файл; он не заменяется."));
        exists = true;
    } else if (errno != ENOENT) {
        return fail(systemReason(errno));
    } else if (struct stat link {}; ::lstat(st.name.constData(), &link) == 0) {
        return fail(QStringLiteral("ссылка указывает на файл, которого нет."));
    }

    // A link stays a link: the file it points to is the one replaced.
    st.target = exists ? resolved(st.name) : st.name;
    const QByteArray folder = folderOf(st.target);
    const QString shownFolder = QDir::toNativeSeparators(FileNameFromBytes(folder));

    const mode_t mode = exists ? 0600 : 0666;
    int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    const bool unnamed = fd >= 0;
    if (!unnamed && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT)) {
        // A file system without unnamed files: a named one, removed on failure.
        for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
            st.temp = tempName(folder);
            fd = ::open(st.temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd < 0 && errno != EEXIST && errno != EINTR)
                break;
        }
    }
    if (fd < 0) {
        const int error = errno;
        st.temp.clear();
        if (error == EACCES || error == EPERM || error == EROFS)
            return fail(QStringLiteral("в папке %1 нельзя создать новый файл (%2). Файл заменяется только "
                                       "готовым новым, поэтому ничего не записано.")
                            .arg(shownFolder, systemReason(error)));
        if (error == ENOENT || error == ENOTDIR)
            return fail(QStringLiteral("папки %1 нет.").arg(shownFolder));
        return fail(systemReason(error));
    }
    st.folder = folder;
    const auto discard = [&](int error, const QString &reason) {
        ::close(fd);
        if (!st.temp.isEmpty())
            ::unlink(st.temp.constData());
        st.temp.clear();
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
    if (unnamed) {
        st.fd = fd; // named and closed when it replaces the old file
        return {true, {}};
    }
    if (::close(fd) != 0) {
        error = errno;
        ::unlink(st.temp.constData());
        st.temp.clear();
        return fail(systemReason(error));
    }
    return {true, {}};
}

WriteResult commit(Staged &st, const QByteArray &data)
{
    if (st.inPlace)
        return writeInPlace(st.name, data, st.shown, st.fifo);
    if (st.fd >= 0) {
        // An unnamed file gets a name of its own beside the target, then replaces it.
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(st.fd);
        int error = EEXIST;
        for (int attempt = 0; error == EEXIST && attempt < 100; ++attempt) {
            st.temp = tempName(st.folder);
            error = ::linkat(AT_FDCWD, link.constData(), AT_FDCWD, st.temp.constData(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
        }
        ::close(st.fd);
        st.fd = -1;
        if (error != 0) {
            st.temp.clear();
            return failure(st.shown, systemReason(error));
        }
    }
    if (::rename(st.temp.constData(), st.target.constData()) != 0) {
        const int error = errno;
        ::unlink(st.temp.constData());
        st.temp.clear();
        return failure(st.shown, systemReason(error));
    }
    st.temp.clear();
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(st.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {true, {}};
}

void drop(Staged &st)
{
    if (st.fd >= 0)
        ::close(st.fd);
    st.fd = -1;
    if (!st.temp.isEmpty())
        ::unlink(st.temp.constData());
    st.temp.clear();
}

} // namespace

WriteResult WriteFileBytes(const QString &path, const QByteArray &data)
{
    Staged st;
    const WriteResult staged = stage(path, data, &st);
    return staged.ok ? commit(st, data) : staged;
}

WriteResult WriteFileSet(const QList<FileContent> &files)
{
    std::vector<Staged> staged(size_t(files.size()));
    const auto dropAll = [&] {
        for (Staged &st : staged)
            drop(st);
    };
    for (qsizetype i = 0; i < files.size(); ++i) {
        const WriteResult r = stage(files[i].path, files[i].bytes, &staged[size_t(i)]);
        if (!r.ok) {
            dropAll();
            return r;
        }
    }
    for (qsizetype i = 0; i < files.size(); ++i) {
        const WriteResult r = commit(staged[size_t(i)], files[i].bytes);
        if (!r.ok) {
            dropAll();
            return r;
        }
    }
    return {true, {}};
}

} // namespace quorin
