// The subdomain test of the backlink exports.
#include "fuzzinput.h"

#include "backlinks/backlinkexport.h"

using namespace quorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString entry = fuzz::Text(data, size);
    const bool sub = LiesOnSubdomain(entry);
    // Fewer than two dots (after "www." is dropped) is never a subdomain.
    if (QString(entry).remove(QStringLiteral("www.")).count(u'.') < 2)
        QUORIN_FUZZ_CHECK(!sub);
    const QStringList kept = BacklinkExportLines({entry, entry}, true);
    QUORIN_FUZZ_CHECK(kept.size() == (sub ? 0 : 2));
    QUORIN_FUZZ_CHECK(BacklinkExportLines({entry}, false) == QStringList{entry});
    return 0;
}
