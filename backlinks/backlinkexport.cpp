#include "backlinkexport.h"

#include "common/textutil.h"

namespace quorin {

bool LiesOnSubdomain(const QString &entry)
{
    const QString bare = ReplaceAll(entry, QStringLiteral("www."), QString());
    const qsizetype dot = bare.indexOf(u'.');
    const qsizetype from = dot < 0 ? 0 : dot + 1;
    const qsizetype end = bare.size() - 1; // the last character is not looked at
    if (end <= from)
        return false;
    return QStringView(bare).sliced(from, end - from).contains(u'.');
}

QStringList BacklinkExportLines(const QStringList &entries, bool excludeSubdomains)
{
    if (!excludeSubdomains)
        return entries;
    QStringList kept;
    kept.reserve(entries.size());
    for (const QString &entry : entries)
        if (!LiesOnSubdomain(entry))
            kept << entry;
    return kept;
}

WriteResult WriteBacklinkExport(const QString &path, const QStringList &entries, bool excludeSubdomains)
{
    return WriteTextFile(path, BacklinkExportLines(entries, excludeSubdomains), TextEncoding::Windows1251);
}

QString BacklinkExportMessage(const QString &siteText)
{
    return QStringLiteral("Экспорт ссылок успешно выполнен для сайта ") + siteText;
}

} // namespace quorin
