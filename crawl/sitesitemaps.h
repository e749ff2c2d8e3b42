#pragma once

// A site's own XML sitemaps (the Sitemaps protocol 0.9), read for the site audit at the
// start of a crawl under the standard rules.

#include "store/answers.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace quorin {

class HttpClient;
class RunContext;

// One sitemap file or sitemap index as it was read.
struct SitemapFile {
    QString url;     // the file's address (AddressText form, or as named when it is none)
    int status = 0;  // the HTTP status of its answer, 0 when none came or none was asked
    int urls = 0;    // the addresses it lists (<loc> of <url>, or of <sitemap> in an index)
    QString problem; // empty when it was read; else why not, or what was wrong with it
};

struct SiteSitemaps {
    std::vector<SitemapFile> files; // in the order they were read
    // The addresses listed that are on the Site (KindOfLink internal), AddressText
    // form, each once, in the order they come.
    QStringList urls;
    // Every request made, as the record of answers keeps it, in order.
    std::vector<AnswerRecord> answers;
};

// The protocol's limits (a test may lower them).
struct SitemapLimits {
    qint64 maxBytes = 52'428'800; // one file, as downloaded and once unpacked
    int maxEntries = 50'000;      // the addresses of one file
    int maxFiles = 1'000;         // files read in all
};

// Reads the sitemaps that robots.txt names (`robotsSitemaps`, resolved against the
// robots.txt of `startAddress`'s origin) and then /sitemap.xml of that origin, each
// address once, with the sitemap indexes they lead to: the files an index lists are
// read right after it, those on the Site or on the index's own site only, and an address
// met again (an index that lists itself, a loop of indexes) is not read again.
//
// A file is asked for through HttpClient::getBytes (no request of the caller may be in
// flight) and refused over maxBytes; gzip (told by its first bytes, not by its name) is
// unpacked up to maxBytes. It is read as XML with no DTD loaded and no entity expanded
// (an address written with an entity is left out), names compared without their
// namespace: <urlset><url><loc> and <sitemapindex><sitemap><loc>, each loc trimmed and
// resolved against the file's address, http and https only. A file that lists more than
// maxEntries keeps the first maxEntries, with a problem; a file that is not well-formed
// XML gives none, with the line of its fault (so does a document whose entities nest
// into a bomb: the parser takes that for a fault). Every file asked for has its row in `files`, but for
// /sitemap.xml when robots.txt does not name it and it answers 404 or 410: a site need
// have none. Past maxFiles the next file gets a row with its problem and reading ends.
//
// Never throws for what a site sends. A stop (ctx.stopRequested, tested between files
// and every few thousand addresses) ends it with what was read. The caller ties the
// client to the run (StopAbandonsRequests) so that a stop also ends a request in flight.
SiteSitemaps ReadSiteSitemaps(HttpClient &http, RunContext &ctx, const QString &startAddress, const QString &siteKey,
                              const QStringList &robotsSitemaps, const SitemapLimits &limits = {});

} // namespace quorin
