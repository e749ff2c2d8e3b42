#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace quorin {

enum class TextEncoding { Windows1251, Utf8 };

struct WriteResult {
    bool ok = false;
    QString error; // names the file when ok is false
};

// Writes every line followed by CR LF (the last one too), without a byte-order mark,
// replacing an existing file. In Windows-1251 a character that the code page lacks is
// written as "?". Written as WriteFileBytes writes.
WriteResult WriteTextFile(const QString &path, const QStringList &lines,
                          TextEncoding encoding = TextEncoding::Windows1251);

// Writes `bytes` as the whole file at `path`.
// - A regular file (or none) is replaced only once the new one is complete on disk:
//   the content goes to a new file in the same folder, which is then renamed over the
//   old one. The new file keeps the replaced file's owner, group and mode. When the
//   folder does not allow a new file, nothing is written and the message names the
//   folder; a half-written file is never left where the old one was.
// - A character device or a FIFO (/dev/null, /dev/stdout, a named pipe) is written in
//   place; any other kind of file (a folder, a block device, a socket) is refused.
// - A file protected by ProtectFromExports, or a file SQLite keeps next to it, is
//   refused, however the path names it (links, relative paths).
// Failures give the system's reason ("No space left on device"). A new content's
// temporary name in the folder is ".quorin-<random>.tmp"; once a write has replaced its
// file, it removes such names that a killed write left there (a running write holds
// a lock on its own).
WriteResult WriteFileBytes(const QString &path, const QByteArray &bytes);

struct FileContent {
    QString path;
    QByteArray bytes;
};
// Writes several files as one set, each under the rules of WriteFileBytes. Every new
// content is first written complete beside its target under a temporary name; only
// when all of them are on disk does any replace its file, one after another in the
// order given, so that a file naming others goes after them. A failure before that
// replaces nothing. A process killed while the files are replaced leaves each file
// either old or new, never short.
WriteResult WriteFileSet(const QList<FileContent> &files);

// Parts and an index that names them by file name (a sitemap index), written so that
// at any moment, whenever the process is killed, the index names only whole parts of
// one write: the old parts, or the new ones.
struct IndexedFileSet {
    // Files the program names itself: whatever has such a name (a symbolic link, a
    // pipe) is replaced as a name, never written through; an old regular file's owner,
    // group and mode are kept; a folder is refused.
    QList<FileContent> parts;
    // The index, under the rules of WriteFileBytes; its bytes for a list of part names.
    QString index;
    std::function<QByteArray(const QStringList &partNames)> indexFor;
    // Whether a file name is one of this index's parts, of this write or an earlier one.
    std::function<bool(const QString &fileName)> isPartName;
};
// Every content is first written complete beside its file. Then each part gets an
// interim name of this write ("map-2.quorin-<generation>.xml" for "map-2.xml") and an
// index naming these replaces the index; the parts then replace their own names, an
// index naming those replaces that one, and the interim names go. A failure or a kill
// before the first index is replaced leaves the old index and parts; after it, the
// index in place names this write's parts. Interim names that killed writes of this
// index left (isPartName) go once the new index is in place, with the temporary names.
WriteResult WriteIndexedFileSet(const IndexedFileSet &set);

// Removes from `folder` the interim names of parts (isPartName) and the temporary
// names that killed writes left, for a write that replaced the index with a file
// that names no part.
void RemoveInterimParts(const QString &folder, const std::function<bool(const QString &fileName)> &isPartName);

// Keeps every later export of this process away from the file at `path` and from
// SQLite's files beside it (`-wal`, `-shm`, `-journal`): the working database.
void ProtectFromExports(const QString &path);
// Whether `path` names a protected file, however it names it. The program opens no
// such file for reading either: closing any descriptor of the working database drops
// every lock SQLite holds on it in this process.
bool IsProtectedFile(const QString &path);

} // namespace quorin
