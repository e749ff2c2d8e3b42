// Link extraction: the one-pass extraction against the literal one on any page text,
// with a few exclusions and a lookup of stored pages: the same counts and the same
// queue, entry for entry; and the anchor loop on segments, run on the whole text
// whatever the one-pass walk does, against literal deletion: the same spans.
#include "fuzzinput.h"

#include "common/textutil.h"
#include "crawl/crawlqueue.h"
#include "crawl/linkextraction.h"

#include <QStringList>

using namespace quorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto [page, extra] = fuzz::TwoTexts(data, size);
    const QString root = QStringLiteral("http://site.ru/");
    // The second part: exclusions, one per line; the first line also names pages
    // stored today.
    QStringList exclusions = extra.split(u'\n');
    const QString stored = exclusions.isEmpty() ? QString() : exclusions.takeFirst();
    exclusions.removeAll(QString());
    const StoredPageLookup isStored = [&](const QString &candidate) {
        return !stored.isEmpty() && candidate.endsWith(stored);
    };

    CrawlQueue fast;
    fast.append(root);
    QStringList literal{root};
    const LinkCounts a = ExtractLinks(page, root, fast, isStored, exclusions, nullptr);
    const LinkCounts b = ExtractLinksLiteral(page, root, literal, isStored, exclusions, nullptr);
    QUORIN_FUZZ_CHECK(a.internal == b.internal);
    QUORIN_FUZZ_CHECK(a.external == b.external);
    QUORIN_FUZZ_CHECK(fast.toList() == literal);

    QString text = RemoveNoindexBlocks(NormaliseMarkup(page));
    const std::vector<QString> spans = SegmentedAnchorSpans(text);
    size_t k = 0;
    while (text.contains(u"</a>")) {
        const qsizetype end = text.indexOf(u"</a>") + 4;
        const qsizetype open = text.indexOf(u"<a");
        if (open >= end)
            break;
        const QString span = text.mid(qMax<qsizetype>(open, 0), end - qMax<qsizetype>(open, 0));
        QUORIN_FUZZ_CHECK(k < spans.size() && spans[k] == span);
        ++k;
        text = ReplaceAll(text, span, QString());
    }
    QUORIN_FUZZ_CHECK(k == spans.size());
    return 0;
}
