// The page-count estimate read from a search answer, and the request for it.
#include "fuzzinput.h"

#include "crawl/estimate.h"

using namespace quorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto [answer, host] = fuzz::TwoTexts(data, size);
    const int estimate = EstimateFromAnswer(answer);
    // No "Нашлось " means no estimate; with it there is always one.
    QUORIN_FUZZ_CHECK((estimate == 0) == !answer.contains(QStringLiteral("Нашлось ")));
    const QString url = EstimateRequestUrl(QStringLiteral("yandex.ru"), host);
    // The host text cannot end the value or start another parameter.
    const QString value = url.mid(url.indexOf(u'=') + 1);
    QUORIN_FUZZ_CHECK(value.endsWith(QStringLiteral("&lr=40")));
    QUORIN_FUZZ_CHECK(value.count(u'&') == 1 && !value.contains(u'#') && value.count(u'?') == 0);
    return 0;
}
