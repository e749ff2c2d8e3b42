// The Webmaster links file: decoding of the file's bytes, the domain of each line and
// the list of distinct domains.
#include "fuzzinput.h"

#include "backlinks/webmasterimport.h"

#include <QSet>

using namespace quorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList lines = DecodeWebmasterFile(bytes);
    // No line holds a line break, and there are never more lines than bytes.
    for (const QString &line : lines)
        QUORIN_FUZZ_CHECK(!line.contains(u'\n') && !line.contains(u'\r'));
    QUORIN_FUZZ_CHECK(lines.size() <= qsizetype(size));

    const QString site = QStringLiteral("http://www.site.ru/");
    const QStringList domains = ListWebmasterDomains(lines, site);
    QSet<QString> seen;
    for (const QString &domain : domains) {
        QUORIN_FUZZ_CHECK(!domain.isEmpty());
        QUORIN_FUZZ_CHECK(!seen.contains(domain));
        QUORIN_FUZZ_CHECK(!IsOwnWebmasterDomain(domain, site));
        seen.insert(domain);
        // A domain and its "www." form are never both listed.
        QUORIN_FUZZ_CHECK(!seen.contains(QStringLiteral("www.") + domain));
        if (domain.startsWith(QStringLiteral("www.")))
            QUORIN_FUZZ_CHECK(!seen.contains(domain.mid(4)));
    }
    for (const QString &line : lines)
        WebmasterDomain(line);
    return 0;
}
