#include "textfile.h"

#include "cp1251.h"
#include "filename.h"

#include <QDir>
#include <QList>
#include <QMutex>
#include <QRandomGenerator>

#include <atomic>
#include <functional>
#include <vector>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

// The names this program gives files of its own in a folder: a new content's
// temporary name ".quorin-<random>.tmp", and a part's interim name, "<name>.quorin-<generation>"
// before the part's suffix. The running write holds a lock on each file that has
// such a name, so that a later write removes only the names that a killed write left.
constexpr char kOwnPrefix[] = ".quorin-";
constexpr char kTempSuffix[] = ".tmp";

QByteArray randomWord()
{
    return QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

bool isRandomWord(QByteArrayView word)
{
    if (word.isEmpty() || word.size() > 13)
        return false;
    for (const char c : word)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

QByteArray tempName(const QByteArray &folder)
{
    return folder + '/' + kOwnPrefix + randomWord() + kTempSuffix;
}

bool isTempName(QByteArrayView name)
{
    const qsizetype prefix = qsizetype(sizeof kOwnPrefix) - 1, suffix = qsizetype(sizeof kTempSuffix) - 1;
    return name.size() > prefix + suffix && name.startsWith(kOwnPrefix) && name.endsWith(kTempSuffix)
           && isRandomWord(name.sliced(prefix, name.size() - prefix - suffix));
}

// "map-2.xml" with generation "k3x" gives "map-2.quorin-k3x.xml".
QByteArray interimName(const QByteArray &name, const QByteArray &generation)
{
    const qsizetype dot = name.lastIndexOf('.');
    const qsizetype at = dot > 0 ? dot : name.size();
    return name.left(at) + kOwnPrefix + generation + name.mid(at);
}

// The part's own name of an interim name, or an empty name.
QByteArray partOfInterimName(const QByteArray &name)
{
    const qsizetype at = name.lastIndexOf(kOwnPrefix);
    if (at <= 0)
        return {};
    const qsizetype from = at + qsizetype(sizeof kOwnPrefix) - 1;
    qsizetype to = name.indexOf('.', from);
    if (to < 0)
        to = name.size();
    if (!isRandomWord(QByteArrayView(name).sliced(from, to - from)) || name.indexOf('.', to + 1) >= 0)
        return {};
    return name.left(at) + name.mid(to);
}

void syncFolder(const QByteArray &folder)
{
    // A rename reaches the disk with the folder.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Removes from `folder` the regular files of the names that `leftover` accepts and
// that no write holds; never through a link.
void removeLeftovers(const QByteArray &folder, const std::function<bool(const QByteArray &)> &leftover)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    const int at = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!leftover(name))
            continue;
        const int fd = ::openat(at, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held {}, now {};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::fstatat(at, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == held.st_dev
            && now.st_ino == held.st_ino)
            ::unlinkat(at, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

void removeLeftoverTemps(const QByteArray &folder)
{
    removeLeftovers(folder, [](const QByteArray &name) { return isTempName(name); });
}

// Who may replace what: a file the user chose, or one the program names itself.
enum class Naming {
    Chosen, // a link is followed, a device or a pipe written to (WriteFileBytes)
    Own,    // whatever has the name (a link, a pipe) is replaced as a name; a folder is refused
};

// A file made ready to replace its target: everything done but the naming (or, for a
// device or a pipe, the writing itself).
struct Staged {
    QString shown;
    QByteArray name;    // as given
    QByteArray target;  // the name replaced (a chosen link followed)
    QByteArray folder;  // the target's folder
    QByteArray temp;    // the new file's temporary name, while it has one
    QByteArray current; // a name it was given, for a further name (a link to it)
    QByteArray interim; // its interim name (a part of an indexed set)
    QByteArray ready;   // the temporary name that is renamed over the target
    int fd = -1;        // the new file, open and locked until the write is done
    int copy = -1;      // a copy of it under `ready`, where the file system has no links
    int old = -1;       // the replaced file, held open so that its blocks are freed after the renames
    bool unnamed = false; // fd is a file without a name (O_TMPFILE)
    bool replaces = false; // a regular file has the target's name
    bool inPlace = false;
    bool fifo = false;
    mode_t mode = 0666; // the new file's mode, owner and group, for a copy of it
    bool owner = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

WriteResult failure(const QString &shown, const QString &reason)
{
    return {false, QStringLiteral("Не удалось записать файл %1: %2").arg(shown, reason)};
}

// A new file in `folder`, locked: one without a name where the file system has them
// (nothing is left if the process dies) when `unnamedFirst`, else a named one. -1 and
// errno on failure.
int openNew(const QByteArray &folder, mode_t mode, bool unnamedFirst, QByteArray *temp, bool *unnamed)
{
    temp->clear();
    *unnamed = false;
    if (unnamedFirst) {
        const int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX);
            *unnamed = true;
            return fd;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
            return -1;
    }
    // A file system without unnamed files: a named one, removed on failure.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = tempName(folder);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno != EEXIST && errno != EINTR)
                return -1;
            continue;
        }
        // Taken for a leftover before its lock? Then another name.
        struct stat held {}, now {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0
            && ::lstat(name.constData(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino) {
            *temp = name;
            return fd;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

WriteResult stage(const QString &path, const QByteArray &data, Staged *out, Naming naming = Naming::Chosen)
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
    if (naming == Naming::Own) {
        if (::lstat(st.name.constData(), &old) == 0) {
            if (S_ISDIR(old.st_mode))
                return fail(QStringLiteral("это папка, а не файл."));
            exists = S_ISREG(old.st_mode);
        } else if (errno != ENOENT) {
            return fail(systemReason(errno));
        }
    } else if (::stat(st.name.constData(), &old) == 0) {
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

    // A chosen link stays a link: the file it points to is the one replaced. A name of
    // the program's own is replaced itself.
    st.target = exists && naming == Naming::Chosen ? resolved(st.name) : st.name;
    const QByteArray folder = folderOf(st.target);
    const QString shownFolder = QDir::toNativeSeparators(FileNameFromBytes(folder));

    const mode_t mode = exists ? 0600 : 0666;
    int fd = openNew(folder, mode, true, &st.temp, &st.unnamed);
    if (fd < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM || error == EROFS)
            return fail(QStringLiteral("в папке %1 нельзя создать новый файл (%2). Файл заменяется только "
                                       "готовым новым, поэтому ничего не записано.")
                            .arg(shownFolder, systemReason(error)));
        if (error == ENOENT || error == ENOTDIR)
            return fail(QStringLiteral("папки %1 нет.").arg(shownFolder));
        return fail(systemReason(error));
    }
    st.folder = folder;
    st.fd = fd;
    const auto discard = [&](int error, const QString &reason) {
        ::close(st.fd);
        st.fd = -1;
        if (!st.temp.isEmpty())
            ::unlink(st.temp.constData());
        st.temp.clear();
        return fail(reason.isEmpty() ? systemReason(error) : reason);
    };

    if (exists) {
        // The replaced file's readers (a web server's user, a group) keep their access.
        st.owner = old.st_uid != ::geteuid() || old.st_gid != ::getegid();
        st.uid = old.st_uid;
        st.gid = old.st_gid;
        st.mode = old.st_mode & 07777;
        if (st.owner && ::fchown(fd, old.st_uid, old.st_gid) != 0)
            return discard(errno, QStringLiteral("владельца и группу заменяемого файла сохранить нельзя (%1); "
                                                 "файл не изменён.")
                                      .arg(systemReason(errno)));
        if (::fchmod(fd, st.mode) != 0)
            return discard(errno, {});
    } else if (struct stat made {}; ::fstat(fd, &made) == 0) {
        st.mode = made.st_mode & 07777; // as the umask left it
    }
    st.replaces = exists;
    int error = 0;
    if (!writeAll(fd, data, &error))
        return discard(error, {});
    // Some file systems report a lack of room only when the blocks are allocated.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        return discard(errno, {});
    return {true, {}};
}

// Gives the new file one more name, `dest`, which must be free: 0, or errno.
int linkNew(const Staged &st, const QByteArray &dest)
{
    if (!st.unnamed)
        return ::link((st.temp.isEmpty() ? st.current : st.temp).constData(), dest.constData()) == 0 ? 0 : errno;
    // The file itself where the system lets this process name it so, else its entry
    // under /proc.
    static std::atomic_bool direct{true};
    if (direct.load(std::memory_order_relaxed)) {
        if (::linkat(st.fd, "", AT_FDCWD, dest.constData(), AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != ENOENT && errno != EPERM && errno != EACCES && errno != EINVAL)
            return errno;
        direct.store(false, std::memory_order_relaxed);
    }
    const QByteArray entry = "/proc/self/fd/" + QByteArray::number(st.fd);
    return ::linkat(AT_FDCWD, entry.constData(), AT_FDCWD, dest.constData(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Makes a name ready in the target's folder that, renamed over the target, gives it
// the new content: the temporary name itself when `last` (nothing else needs that),
// else one more name of the same file (a hard link), or of a copy of it where the
// file system has no links.
WriteResult prepare(Staged &st, const QByteArray &data, bool last)
{
    const auto fail = [&](int error) { return failure(st.shown, systemReason(error)); };
    if (last && !st.temp.isEmpty()) {
        st.ready = st.temp;
        st.temp.clear();
        return {true, {}};
    }
    int error = EEXIST;
    for (int attempt = 0; error == EEXIST && attempt < 100; ++attempt) {
        st.ready = tempName(st.folder);
        error = linkNew(st, st.ready);
    }
    if (error == 0)
        return {true, {}};
    bool unnamed = false;
    st.copy = openNew(st.folder, st.mode, false, &st.ready, &unnamed);
    if (st.copy < 0) {
        error = errno;
        st.ready.clear();
        return fail(error);
    }
    error = 0;
    if ((st.owner && ::fchown(st.copy, st.uid, st.gid) != 0) || ::fchmod(st.copy, st.mode) != 0
        || !writeAll(st.copy, data, &error) || (::fsync(st.copy) != 0 && errno != EINVAL && errno != ENOTSUP)) {
        if (error == 0)
            error = errno;
        ::unlink(st.ready.constData());
        st.ready.clear();
        return fail(error);
    }
    return {true, {}};
}

// Renames the ready name over the target: the one step that replaces it.
WriteResult place(Staged &st)
{
    if (::rename(st.ready.constData(), st.target.constData()) != 0) {
        const int error = errno;
        ::unlink(st.ready.constData());
        st.ready.clear();
        return failure(st.shown, systemReason(error));
    }
    st.ready.clear();
    return {true, {}};
}

void drop(Staged &st)
{
    for (QByteArray *name : {&st.temp, &st.ready})
        if (!name->isEmpty())
            ::unlink(name->constData());
    st.temp.clear();
    st.ready.clear();
    for (int *fd : {&st.fd, &st.copy, &st.old})
        if (*fd >= 0)
            ::close(*fd);
    st.fd = st.copy = st.old = -1;
}

// Replaces the target with the new content.
WriteResult commit(Staged &st, const QByteArray &data)
{
    if (st.inPlace)
        return writeInPlace(st.name, data, st.shown, st.fifo);
    WriteResult r = prepare(st, data, true);
    if (r.ok)
        r = place(st);
    if (r.ok)
        syncFolder(st.folder);
    return r;
}

} // namespace

WriteResult WriteFileBytes(const QString &path, const QByteArray &data)
{
    Staged st;
    WriteResult r = stage(path, data, &st);
    if (r.ok)
        r = commit(st, data);
    drop(st);
    if (r.ok && !st.inPlace)
        removeLeftoverTemps(st.folder);
    return r;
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
    dropAll();
    for (const Staged &st : staged)
        if (!st.inPlace)
            removeLeftoverTemps(st.folder);
    return {true, {}};
}

WriteResult WriteIndexedFileSet(const IndexedFileSet &set)
{
    const qsizetype count = set.parts.size();
    std::vector<Staged> parts(static_cast<size_t>(count));
    Staged interimIndex, index;
    const auto dropAll = [&] {
        for (Staged &st : parts)
            drop(st);
        drop(interimIndex);
        drop(index);
    };
    // Before the first index is replaced: nothing of this write stays.
    const auto fail = [&](const WriteResult &r) {
        for (Staged &st : parts)
            if (!st.interim.isEmpty())
                ::unlink(st.interim.constData());
        dropAll();
        return r;
    };
    // After it: the index in place names the interim names, which stay for a later
    // write to remove.
    const auto failKeepingInterim = [&](const WriteResult &r) {
        dropAll();
        return r;
    };

    const QByteArray generation = randomWord();
    QStringList names, interimNames;
    for (qsizetype i = 0; i < count; ++i) {
        Staged &st = parts[size_t(i)];
        const WriteResult r = stage(set.parts[i].path, set.parts[i].bytes, &st, Naming::Own);
        if (!r.ok)
            return fail(r);
        const QByteArray base = baseOf(st.target);
        names << FileNameFromBytes(base);
        interimNames << FileNameFromBytes(interimName(base, generation));
    }
    const QByteArray finalBytes = set.indexFor(names);
    WriteResult r = stage(set.index, finalBytes, &index);
    if (!r.ok)
        return fail(r);
    // A device or a pipe has no old index to keep: it gets the final one only.
    const bool interim = !index.inPlace;
    const QByteArray interimBytes = interim ? set.indexFor(interimNames) : QByteArray();
    if (interim && !(r = stage(set.index, interimBytes, &interimIndex)).ok)
        return fail(r);

    QList<QByteArray> folders;
    for (const Staged &st : parts)
        if (!folders.contains(st.folder))
            folders << st.folder;
    if (!index.inPlace && !folders.contains(index.folder))
        folders << index.folder;
    const auto syncFolders = [&] {
        for (const QByteArray &folder : std::as_const(folders))
            syncFolder(folder);
    };
    // The replaced files' blocks are freed once the renames are done, not during them.
    const auto holdOld = [](Staged &st) {
        if (st.replaces)
            st.old = ::open(st.target.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    };
    for (Staged &st : parts)
        holdOld(st);
    if (interim)
        holdOld(index);

    // Every name made ready beside the old files: the parts under this write's interim
    // names, and the names that are renamed over the index and the parts below.
    for (qsizetype i = 0; interim && i < count; ++i) {
        Staged &st = parts[size_t(i)];
        st.interim = st.folder + '/' + FileNameBytes(interimNames[i]);
        const int error = st.unnamed ? linkNew(st, st.interim)
                                     : (::rename(st.temp.constData(), st.interim.constData()) == 0 ? 0 : errno);
        if (error != 0) {
            st.interim.clear();
            return fail(failure(st.shown, systemReason(error)));
        }
        if (!st.unnamed) {
            st.temp.clear();
            st.current = st.interim;
        }
    }
    for (qsizetype i = 0; i < count; ++i)
        if (!(r = prepare(parts[size_t(i)], set.parts[i].bytes, !interim)).ok)
            return fail(r);
    if (interim && !(r = prepare(interimIndex, interimBytes, true)).ok)
        return fail(r);
    if (!index.inPlace && !(r = prepare(index, finalBytes, true)).ok)
        return fail(r);
    // Renames only, in the order that keeps the index naming whole parts of one
    // write: the index naming the interim names, the parts, the index naming them. A
    // journalling file system keeps the order of these changes of the folder without a
    // sync between them; the interim names exist only for these few steps.
    if (interim && !(r = place(interimIndex)).ok)
        return fail(r);
    for (Staged &st : parts)
        if (!(r = place(st)).ok)
            return failKeepingInterim(r);
    if (!(r = index.inPlace ? writeInPlace(index.name, finalBytes, index.shown, index.fifo) : place(index)).ok)
        return failKeepingInterim(r);
    for (const Staged &st : parts)
        if (!st.interim.isEmpty())
            ::unlink(st.interim.constData());
    syncFolders();
    dropAll();
    // The interim names that killed writes of this index left.
    for (const QByteArray &folder : std::as_const(folders))
        RemoveInterimParts(FileNameFromBytes(folder), set.isPartName);
    return {true, {}};
}

void RemoveInterimParts(const QString &folder, const std::function<bool(const QString &fileName)> &isPartName)
{
    const QByteArray name = FileNameBytes(folder.isEmpty() ? u"."_qs : folder);
    removeLeftovers(name, [&](const QByteArray &file) {
        if (isTempName(file))
            return true;
        const QByteArray part = partOfInterimName(file);
        return !part.isEmpty() && isPartName && isPartName(FileNameFromBytes(part));
    });
}

} // namespace quorin
