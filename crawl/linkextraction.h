#pragma once

#include "anchorloop.h"
#include "crawlqueue.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace quorin {

class RunContext;

// The two numbers stored for a page: links to the site's own pages (link0) and the
// external link count (link1), which is one more than the number of double-quoted
// values that begin with "http://".
struct LinkCounts {
    int internal = 0;
    int external = 1;
};

// Whether a page with this address is already stored for the site today.
using StoredPageLookup = std::function<bool(const QString &candidate)>;

// Link texts with these endings (letter case included) are neither followed nor
// counted.
const QStringList &SkippedSuffixes();
// Whether `link` ends with one of them.
bool EndsWithSkippedSuffix(QStringView link);

// The page text as the extraction reads it, after nine replacements in this order:
// the all-capital forms "<A", "</A", "NOINDEX", "A>", "HTTP" and "HREF" lowered, the
// backslash scheme "http:\\" turned into "http://", "<a/>" into "</a>", and single
// quotes into double quotes.
QString NormaliseMarkup(QString text);

// Removes every "<noindex>" block, from its opening tag through the end of the first
// "</noindex>" after it, or only the tag when no end follows; always the first
// "<noindex>" of the text as the previous removals left it. Linear.
QString RemoveNoindexBlocks(QString text);

// The external link count of a text as noindex removal left it: CountPieces of
// "\"http://" (one more than the number of times it can be removed, joined occurrences
// included), computed without storing a state per character.
int ExternalLinkCount(QStringView text);

// The anchor spans that the extraction examines, in order: the text from the first "<a"
// (or from the start of the text when there is none) through the end of the first
// "</a>", after which every occurrence of that span is deleted from the text, until no
// "</a>" is left or the first "<a" stands after the first "</a>". Usually computed in
// one pass that skips later copies of consumed spans; a page on which a deletion could
// join text into new markers, or cut into a later anchor, is worked out by the anchor
// loop on segments (`walkGaveUp`, see anchorloop.h). The stop flag of `ctx` (may be
// null) cuts that second way short.
struct AnchorSpans {
    QString text;                   // the text the one-pass walk's spans point into
    LoopSpans loopSpans;            // spans of the other way
    std::vector<QStringView> spans; // the spans, in order
    bool walkGaveUp = false;
};
AnchorSpans FindAnchorSpans(const QString &text, const RunContext *ctx = nullptr);

// The spans of the anchor loop worked out on segments for the whole text, whatever the
// one-pass walk would do. For the identity test.
std::vector<QString> SegmentedAnchorSpans(const QString &text);

// The links of one fetched page of the site at `rootAddress` (which ends in "/"):
// returns the internal and external link counts and appends to `queue` every page of
// the site linked through a relative link that passes the skip tests, is not queued
// and is not found by `isStored` (an empty lookup finds nothing). The stop flag of
// `ctx` (may be null) is tested before every anchor span; a stop returns the counts
// gathered so far.
LinkCounts ExtractLinks(const QString &page, const QString &rootAddress, CrawlQueue &queue,
                        const StoredPageLookup &isStored, const QStringList &exclusions,
                        const RunContext *ctx);

// ExtractLinks in two halves: what depends on the page alone (the external count and
// the candidate addresses that pass the skip tests, in order), and what depends on the
// queue and the stored pages (the duplicate test, the count, the queueing). A stop
// inside ReadPageLinks cuts its list short.
struct PageLinks {
    int external = 1;
    std::vector<std::pair<QString, std::uint64_t>> candidates; // address, queue fingerprint
    qsizetype chars = 0;                                        // of all the addresses
};
PageLinks ReadPageLinks(const QString &page, const QString &rootAddress, const QStringList &exclusions,
                        const RunContext *ctx);
LinkCounts QueueLinks(const PageLinks &links, CrawlQueue &queue, const StoredPageLookup &isStored,
                      const RunContext *ctx);
// The same with the stored-page lookup asked by the candidate's place in the list.
LinkCounts QueueLinks(const PageLinks &links, CrawlQueue &queue, const std::function<bool(size_t)> &isStoredAt,
                      const RunContext *ctx);

// The same rules done step by step as written: every replacement and deletion applied
// to the whole text, the queue searched entry by entry. Quadratic; kept as the
// reference that the fast extraction is checked against.
LinkCounts ExtractLinksLiteral(const QString &page, const QString &rootAddress, QStringList &queue,
                               const StoredPageLookup &isStored, const QStringList &exclusions,
                               const RunContext *ctx);

} // namespace quorin
