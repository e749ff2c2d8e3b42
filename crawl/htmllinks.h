#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace quorin {

// The links of an HTML page as its markup writes them, read with libxml2's HTML parser
// (the same tokenizing of tags, attributes, entities, quoting and letter case that a
// browser applies; script and style text is not read for tags). Nothing is resolved.
struct HtmlLinks {
    QString base;        // href of the first <base> that has one; empty when none
    QStringList anchors; // href of every <a> and <area>, in order, repeats included
    QStringList frames;  // src of every <frame> and <iframe>
};

// One <link rel="alternate" hreflang="..." href="...">, as written.
struct HtmlAlternate {
    QString lang;
    QString href;
    friend bool operator==(const HtmlAlternate &, const HtmlAlternate &) = default;
};

// What the markup of a page says about the page, read in the same pass as its links.
// Nothing is resolved. "Collapsed" text has every run of white space (QChar::isSpace)
// made one space and none at either end.
//
// The visible text is the text outside <script>, <style>, <template> and <title>
// (comments and attribute values are not text). Elements that a browser lays out as
// blocks, and <br>, <img> and the like, part it as a space would; inline elements
// (<b>, <a>, <span>, ...) do not, so that "<b>co</b>de" is the one word "code".
struct HtmlFacts {
    QString title;       // text of the first <title>, collapsed
    int titleCount = 0;  // <title> elements anywhere
    QString description; // content of the first <meta name="description">, as written
    bool hasDescription = false;
    QString h1; // all the text inside the first <h1>, collapsed
    int h1Count = 0;
    QString canonicalHref;         // href of the first <link rel="canonical"> that has one
    QStringList robotsMeta;        // <meta name="robots|yandex|googlebot"> directives, lower case, in order
    QList<HtmlAlternate> hreflang; // every <link rel="alternate"> with hreflang and href
    QString lang;                  // lang of <html>
    // Words of the visible text: maximal runs of letters and digits (combining marks
    // continue a word); one hyphen, apostrophe or soft hyphen between two of them
    // joins them ("кто-то", "don't" are one word each).
    int words = 0;
    // The visible text, collapsed, in UTF-8: the first 16 bytes of its SHA-1, in hex.
    // The same text in other markup or other white space gives the same hash.
    QString hash;
    int images = 0;      // <img> elements
    int imagesNoAlt = 0; // those without an alt attribute (alt="" is one)
    // The "@type" values of the <script type="application/ld+json"> blocks (the top
    // object, each object of a top array, each member of their "@graph"), in order,
    // each once; kJsonLdInvalid (store/audit.h) for a block that does not parse.
    QStringList jsonldTypes;
};

struct HtmlPageRead {
    HtmlLinks links;
    HtmlFacts facts; // left empty when the facts are not read
};

// Reads `utf8`, a page's text in UTF-8 (the page's own charset hints are ignored).
// Without `readFacts` only the links are read, at the cost of reading the links alone.
HtmlPageRead ReadHtmlPage(QByteArrayView utf8, bool readFacts);
HtmlLinks ReadHtmlLinks(QByteArrayView utf8);

// The directives of a robots meta tag's content or of an X-Robots-Tag value: split on
// commas, trimmed, lower-cased, empty ones dropped, in order. A date with a comma
// after "unavailable_after:" ("unavailable_after: Fri, 25 Jun 2027 ...") stays whole.
QStringList SplitRobotsDirectives(QStringView text);

} // namespace quorin
