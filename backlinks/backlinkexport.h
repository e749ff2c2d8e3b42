#pragma once

#include "common/textfile.h"

#include <QString>
#include <QStringList>

namespace quorin {

// True when a linking domain lies on a subdomain: with every "www." removed (anywhere),
// the text after the first "." up to but not including the last character (the whole
// text less its last character when it has no ".") still holds a ".". So "a.ru",
// "www.a.ru", "a.ru." and "localhost" pass, and "b.a.ru" and "a.co.uk" do not.
bool LiesOnSubdomain(const QString &entry);

// The lines of a backlink export: every entry as it stands, or, when
// `excludeSubdomains`, those that do not lie on a subdomain, in their order.
QStringList BacklinkExportLines(const QStringList &entries, bool excludeSubdomains);

// Writes the export in Windows-1251, CR LF after every line.
WriteResult WriteBacklinkExport(const QString &path, const QStringList &entries, bool excludeSubdomains);

// The message after a written export.
QString BacklinkExportMessage(const QString &siteText);

} // namespace quorin
