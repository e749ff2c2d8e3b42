#include "textfile.h"

#include "cp1251.h"

#include <QSaveFile>

namespace quorin {

WriteResult WriteTextFile(const QString &path, const QStringList &lines, TextEncoding encoding)
{
    QByteArray data;
    for (const QString &line : lines) {
        data += encoding == TextEncoding::Utf8 ? line.toUtf8() : toCp1251(line);
        data += "\r\n";
    }

    QSaveFile file(path);
    // Directories that forbid creating the temporary file still allow writing in place
    // when the target exists and is writable.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return {false, QStringLiteral("Не удалось создать файл %1: %2").arg(path, file.errorString())};
    if (file.write(data) != data.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return {false, QStringLiteral("Не удалось записать файл %1: %2").arg(path, reason)};
    }
    if (!file.commit())
        return {false, QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString())};
    return {true, {}};
}

} // namespace quorin
