// Standard link rules: any bytes as a page. The counts never exceed the anchors read,
// every address to follow is an internal http(s) address without a fragment, listed
// once, reading the page twice gives the same result, and every link read resolves
// through LinkResolver exactly as through ResolveLink.
#include "fuzzinput.h"

#include "crawl/htmllinks.h"
#include "crawl/urlresolve.h"

#include <QSet>
#include <QUrl>

using namespace quorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView page(reinterpret_cast<const char *>(data), qsizetype(size));
    const QUrl base(QStringLiteral("https://www.site.ru/dir/page.html"));
    const HtmlLinks read = ReadHtmlLinks(page);
    const StandardLinks links = ExtractStandardLinks(page, base, QStringLiteral("site.ru"), {QStringLiteral("skip")});
    QUORIN_FUZZ_CHECK(links.internal >= 0 && links.external >= 0);
    QUORIN_FUZZ_CHECK(links.internal + links.external <= read.anchors.size());
    QSet<QString> seen;
    for (const QString &address : links.follow) {
        const QUrl url(address);
        QUORIN_FUZZ_CHECK(KindOfLink(url, QStringLiteral("site.ru")) == LinkKind::Internal);
        QUORIN_FUZZ_CHECK(!url.hasFragment());
        QUORIN_FUZZ_CHECK(!address.contains(QStringLiteral("skip")));
        QUORIN_FUZZ_CHECK(!seen.contains(address));
        seen.insert(address);
    }
    const LinkResolver resolver(base, QStringLiteral("site.ru"));
    for (const QString &href : read.anchors + read.frames) {
        const QUrl url = ResolveLink(base, href);
        const LinkKind kind = KindOfLink(url, QStringLiteral("site.ru"));
        QString address;
        QUORIN_FUZZ_CHECK(resolver.resolve(href, address) == kind);
        QUORIN_FUZZ_CHECK(kind != LinkKind::Internal || address == url.toString(QUrl::FullyEncoded));
    }
    const StandardLinks again = ExtractStandardLinks(page, base, QStringLiteral("site.ru"), {QStringLiteral("skip")});
    QUORIN_FUZZ_CHECK(again.follow == links.follow && again.internal == links.internal);
    return 0;
}
