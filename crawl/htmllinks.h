#pragma once

#include <QByteArrayView>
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

// Reads `utf8`, a page's text in UTF-8 (the page's own charset hints are ignored).
HtmlLinks ReadHtmlLinks(QByteArrayView utf8);

} // namespace quorin
