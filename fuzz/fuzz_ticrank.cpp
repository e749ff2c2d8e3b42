// Citation index answers and the position check's rank on a result page, without the
// database and pauses of a whole backlink search (fuzz_resultpage runs that).
#include "fuzzinput.h"

#include "backlinks/linksearch.h"
#include "common/httpclient.h"
#include "positions/positions.h"

#include <cstring>

using namespace quorin;

namespace {

class OneAnswer : public HttpClient
{
public:
    QString body;
    bool ok = true;
    HttpResult get(const QString &) override
    {
        HttpResult answer;
        answer.ok = ok;
        answer.status = ok ? 200 : 0;
        answer.body = body;
        return answer;
    }
    void disconnect() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto [answer, site] = fuzz::TwoTexts(data, size);
    OneAnswer http;
    http.body = answer;
    const QString tic = LookupTic(http, QStringLiteral("bar.example"), site);
    // The value is a piece of the answer ("0" for an empty one), never a null text.
    QUORIN_FUZZ_CHECK(!tic.isNull());
    QUORIN_FUZZ_CHECK(answer.isEmpty() ? tic == QStringLiteral("0") : answer.contains(tic));
    QUORIN_FUZZ_CHECK(!tic.contains(u'"'));

    const QString pattern = SitePattern(site);
    const int rank = RankOnPage(answer, pattern);
    QUORIN_FUZZ_CHECK(rank >= 0);
    // The rank is one more than the passes that delete a marker before the site
    // (deleting one can join another, so there may be more passes than markers); each
    // pass takes a marker's length of the page as it is searched.
    const QString searched = QString(answer).replace(QStringLiteral("www."), QString()).toLower();
    QUORIN_FUZZ_CHECK(rank <= searched.size() / qsizetype(std::strlen(kRankMarker)) + 1);
    const QString query = EncodeQuery(answer);
    for (const QChar ch : query)
        QUORIN_FUZZ_CHECK(ch.unicode() < 0x80 && ch != u' ' && ch != u'#' && ch != u'?');
    return 0;
}
