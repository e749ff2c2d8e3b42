/*
 * Collects link attributes from a page as libxml2's push parser reports each start tag, with no
 * document tree kept. ReadHtmlLinks owns the result and lends its address to the parser through
 * _private, where StartElement picks it up, so both context pointers must be set before the first
 * chunk is parsed.
 */
#include "htmllinks.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <cstring>
#include <limits>
#include <mutex>

namespace quorin {
namespace {

void InitParserOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

const char *Attribute(const xmlChar **atts, const char *name)
{
    if (!atts)
        return nullptr;
    // The array alternates names and values and ends at a null name. An attribute without a value
    // yields "", while null means it is absent, so <a href> still adds an empty anchor.
    for (int i = 0; atts[i]; i += 2)
        if (std::strcmp(reinterpret_cast<const char *>(atts[i]), name) == 0)
            return atts[i + 1] ? reinterpret_cast<const char *>(atts[i + 1]) : "";
    return nullptr;
}

// Element and attribute names reach here lower-cased by the parser.
void StartElement(void *context, const xmlChar *nameText, const xmlChar **atts)
{
    auto *parser = static_cast<htmlParserCtxtPtr>(context);
    auto *links = static_cast<HtmlLinks *>(parser->_private);
    const char *name = reinterpret_cast<const char *>(nameText);
    if (std::strcmp(name, "a") == 0 || std::strcmp(name, "area") == 0) {
        if (const char *href = Attribute(atts, "href"))
            links->anchors << QString::fromUtf8(href);
    } else if (std::strcmp(name, "frame") == 0 || std::strcmp(name, "iframe") == 0) {
        if (const char *src = Attribute(atts, "src"))
            links->frames << QString::fromUtf8(src);
    } else if (std::strcmp(name, "base") == 0 && links->base.isNull()) {
        // A <base> without href leaves base null, so a later one can still fill it.
        if (const char *href = Attribute(atts, "href"))
            links->base = QString::fromUtf8(href);
    }
}

void Quiet(void *, const char *, ...) {}

} // namespace

HtmlLinks ReadHtmlLinks(QByteArrayView utf8)
{
    InitParserOnce();
    HtmlLinks links;
    htmlSAXHandler sax;
    // Callbacks left null are skipped by the parser; unzeroed ones would be stray pointers.
    std::memset(&sax, 0, sizeof sax);
    sax.startElement = &StartElement;
    sax.warning = &Quiet;
    sax.error = &Quiet;
    htmlParserCtxtPtr parser = htmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
    if (!parser)
        return links;
    parser->_private = &links;
    // The SAX callbacks get the parser as their context.
    parser->userData = parser;
    htmlCtxtUseOptions(parser, HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET
                                   | HTML_PARSE_IGNORE_ENC);
    // htmlParseChunk takes an int length, so larger pages go in parts: 3,000,000,000 bytes make
    // two chunks of 1,073,741,823 and a last one of 852,516,354.
    constexpr qsizetype kChunk = std::numeric_limits<int>::max() / 2;
    qsizetype at = 0;
    // The body runs once even for empty input, so the parser still gets its terminating call.
    do {
        const qsizetype n = qMin(kChunk, utf8.size() - at);
        const bool last = at + n >= utf8.size();
        htmlParseChunk(parser, utf8.data() + at, int(n), last ? 1 : 0);
        at += n;
    } while (at < utf8.size());
    htmlFreeParserCtxt(parser);
    return links;
}

} // namespace quorin
