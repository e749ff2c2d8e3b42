#pragma once

#include <QString>
#include <QStringList>

namespace quorin {

// What one HTML page that answered 200 says about itself, as a crawl under the
// standard link rules records it (table `facts`, dated and replaced like `pages`).
struct FactRecord {
    QString url;           // the page's final address, as the record of answers has it
    QString title;         // the first <title>, white space collapsed
    int titleCount = 0;    // <title> elements
    QString description;   // content of the first <meta name="description">
    QString h1;            // text of the first <h1>, white space collapsed
    int h1Count = 0;
    QString canonical;     // <link rel="canonical"> resolved, else the Link header's; empty when none
    QStringList robots;    // directives of the robots meta tags and X-Robots-Tag headers, lower case, each once
    bool indexable = false; // no noindex/none, canonical absent or the page itself
    bool nofollow = false;  // a nofollow or none directive
    QStringList hreflang;  // "LANG=ADDRESS" for every <link rel="alternate" hreflang>, resolved
    QString lang;          // lang of <html>
    int words = 0;         // words of the text a reader sees
    QString hash;          // fingerprint of that text, white space collapsed
    int images = 0;        // <img> elements
    int imagesNoAlt = 0;   // those without an alt attribute
    QStringList jsonldTypes; // @type values of the JSON-LD blocks; kJsonLdInvalid for a block that does not parse
    int depth = 0;         // links from the start page
    // Worked out from the link graph once the crawl has ended:
    int inlinks = 0;       // distinct pages of the Site that link to it
    int linkScore = 0;     // internal PageRank, the best page 100
};

// A page's facts with its answer (status, time to the last byte in ms, body bytes), as
// the audit reads them back.
struct FactRow : FactRecord {
    int status = 0;
    qint64 ms = 0;
    qint64 size = 0;
};

// The name a JSON-LD block that does not parse is listed under in jsonldTypes.
inline constexpr char16_t kJsonLdInvalid[] = u"invalid";

// The thresholds of the audit's issues (settings titleMax, descriptionMax, slowMs,
// deepPages, lowWords).
struct AuditThresholds {
    int titleMax = 70;
    int descriptionMax = 160;
    int slowMs = 1000;
    int deepPages = 5;
    int lowWords = 100;
};

// One problem of a Site that the audit found in a stored crawl.
struct AuditIssue {
    QString kind;     // "client-error", "broken-link", ... (see IssueKinds)
    QString severity; // "error", "warning" or "notice"
    QString url;      // the address it concerns
    QString detail;   // a short detail (a broken link's target, a duplicate's twin, ...)
};

} // namespace quorin
