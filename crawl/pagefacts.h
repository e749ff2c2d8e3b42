#pragma once

// The facts of a page as the audit keeps them: what its markup says (HtmlFacts) with
// its links resolved and its answer's headers taken in.

#include "crawl/htmllinks.h"
#include "store/audit.h"

#include <QStringList>
#include <QUrl>

namespace quorin {

// `pageUrl`: the page's final address; `base`: the address its links resolve against
// (the page's address, or its <base href> resolved against that). `robotsHeaders`: the
// values of its X-Robots-Tag headers; `linkHeaders`: the values of its Link headers,
// each as it came (one value may hold several links).
//
// - canonical: the first <link rel="canonical"> resolved against `base`; when there is
//   none, or it is blank or not an http or https address, the first Link header link
//   with rel="canonical", resolved against `pageUrl`; empty when neither gives one.
// - hreflang: "LANG=ADDRESS" for each alternate whose address resolves to http or https.
// - robots: the meta directives, then those of the headers that are for every crawler
//   or for googlebot, yandex or quorinweb ("googlebot: noindex"; a name before a colon
//   holds for the directives after it in the same value), each once.
// - indexable: no noindex or none, and no canonical or one naming the page itself.
// url is the page's address; depth, inlinks and linkScore are left 0 for the crawl.
FactRecord ResolvePageFacts(const HtmlFacts &facts, const QUrl &pageUrl, const QUrl &base,
                            const QStringList &robotsHeaders, const QStringList &linkHeaders);

// The target of the first link with rel "canonical" in Link header values (RFC 8288),
// as written; null when there is none.
QString CanonicalOfLinkHeaders(const QStringList &linkHeaders);

} // namespace quorin
