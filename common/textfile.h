#pragma once

#include <QString>
#include <QStringList>

namespace quorin {

enum class TextEncoding { Windows1251, Utf8 };

struct WriteResult {
    bool ok = false;
    QString error; // names the file when ok is false
};

// Writes every line followed by CR LF (the last one too), without a byte-order mark,
// replacing an existing file. The file is written whole or not at all: the new
// content only replaces the old one once it is complete on disk. In Windows-1251 a
// character that the code page lacks is written as "?".
WriteResult WriteTextFile(const QString &path, const QStringList &lines,
                          TextEncoding encoding = TextEncoding::Windows1251);

// Writes `bytes` as the whole file at `path` in the same way: complete or not at all.
WriteResult WriteFileBytes(const QString &path, const QByteArray &bytes);

struct FileContent {
    QString path;
    QByteArray bytes;
};
// Writes several files as one set. Every new content is first written complete beside
// its target under a temporary name; only when all of them are on disk does any
// replace its file, one after another in the order given, so that a file naming others
// goes after them. A failure before that replaces nothing. A process killed while the
// files are replaced leaves each file either old or new, never short.
WriteResult WriteFileSet(const QList<FileContent> &files);

} // namespace quorin
