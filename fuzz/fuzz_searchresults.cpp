// The search APIs' answers: Yandex's XML page and SerpApi's JSON, read into ranks.
#include "fuzzinput.h"

#include "positions/searchapi.h"

using namespace quorin;
using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const ResultPage &page : {ReadYandexXml(bytes, 1), ReadSerpApiJson(bytes)}) {
        // A page is read or refused with a reason, never both; ranks rise strictly.
        QUORIN_FUZZ_CHECK(page.ok == page.error.isEmpty());
        QUORIN_FUZZ_CHECK(page.ok || page.results.isEmpty());
        for (qsizetype i = 1; i < page.results.size(); ++i)
            QUORIN_FUZZ_CHECK(page.results[i - 1].first < page.results[i].first);
        for (const auto &result : page.results)
            QUORIN_FUZZ_CHECK(result.first >= 1);
    }
    const QString text = fuzz::Text(data, size);
    // Matching a host against itself always holds for an address on it.
    const QString host = MatchHost(text);
    if (!host.isEmpty() && HostMatches(u"https://"_s + host + u"/"_s, host))
        QUORIN_FUZZ_CHECK(HostMatches(u"https://www."_s + host + u"/"_s, host));
    return 0;
}
