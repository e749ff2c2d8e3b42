// Escaping in the exports: the XML sitemap's loc text always makes a well-formed
// element of plain characters, and no stored address adds markup to the HTML sitemap.
#include "fuzzinput.h"

#include "crawl/pageexport.h"

#include <QXmlStreamReader>

using namespace quorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString url = fuzz::Text(data, size);
    const QString loc = SitemapLocText(url);
    for (const QChar ch : loc) {
        QUORIN_FUZZ_CHECK(ch.unicode() >= 0x20 && ch.unicode() != 0x7F && ch.unicode() != 0xFFFE && ch.unicode() != 0xFFFF);
        QUORIN_FUZZ_CHECK(ch != u'<' && ch != u'>' && ch != u'"' && ch != u'\'');
    }
    QXmlStreamReader xml(QStringLiteral("<loc>") + loc + QStringLiteral("</loc>"));
    QString text;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::Characters)
            text += xml.text();
    }
    QUORIN_FUZZ_CHECK(!xml.hasError());
    // The only references are the five entities: reading the element gives back
    // exactly the loc text with them undone.
    QString undone = loc;
    undone.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&apos;"), QStringLiteral("'"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    QUORIN_FUZZ_CHECK(text == undone);

    const QStringList html = HtmlSitemapLines(QStringLiteral("http://site.ru/"), {url});
    QUORIN_FUZZ_CHECK(html.size() == 3);
    QUORIN_FUZZ_CHECK(html[1].count(u'<') == 3 && html[1].count(u'>') == 3);
    return 0;
}
