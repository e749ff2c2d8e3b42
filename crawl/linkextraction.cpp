#include "linkextraction.h"

#include "common/runcontext.h"
#include "common/textutil.h"

#include <algorithm>
#include <climits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorin {

namespace {

constexpr QStringView kOpenAnchor = u"<a";
constexpr QStringView kCloseAnchor = u"</a>";
constexpr QStringView kNoindex = u"<noindex>";
constexpr QStringView kNoindexEnd = u"</noindex>";

bool Stopped(const RunContext *ctx)
{
    return ctx && ctx->stopRequested();
}

// The first `ch` in `t` at or after `from`, or -1. Inline, eight characters at a time
// where SSE2 is there: characters such as "<" and "\"" stand every few characters in
// a page, and the search runs once for each of them.
inline qsizetype IndexOf(QStringView t, char16_t ch, qsizetype from)
{
    const char16_t *s = t.utf16();
    const qsizetype n = t.size();
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi16(short(ch));
    for (; i + 8 <= n; i += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(chunk, needle));
        if (mask != 0)
            return i + __builtin_ctz(unsigned(mask)) / 2;
    }
#endif
    for (; i < n; ++i)
        if (s[i] == ch)
            return i;
    return -1;
}

// Whether `pattern` stands in `t` at `at` (which leaves room for it).
inline bool MatchesAt(QStringView t, qsizetype at, QStringView pattern)
{
    const char16_t *s = t.utf16() + at;
    const char16_t *p = pattern.utf16();
    for (qsizetype k = 1; k < pattern.size(); ++k)
        if (s[k] != p[k])
            return false;
    return true;
}

// The first occurrence of `pattern` in `t` at or after `from`, or -1: a vectorised
// search for its first character, then a comparison of the rest.
qsizetype Find(QStringView t, QStringView pattern, qsizetype from = 0)
{
    if (pattern.isEmpty())
        return -1;
    const QChar first = pattern.front();
    const qsizetype last = t.size() - pattern.size();
    while (from <= last) {
        const qsizetype p = IndexOf(t, first.unicode(), from);
        if (p < 0 || p > last)
            return -1;
        if (MatchesAt(t, p, pattern))
            return p;
        from = p + 1;
    }
    return -1;
}

// The first place at or after `from` where `a` stands followed by `b` or by `c`, or -1.
inline qsizetype IndexOfEither(QStringView t, char16_t a, char16_t b, char16_t c, qsizetype from)
{
    const char16_t *s = t.utf16();
    const qsizetype n = t.size();
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi16(short(a));
    const __m128i second = _mm_set1_epi16(short(b));
    const __m128i third = _mm_set1_epi16(short(c));
    for (; i + 9 <= n; i += 8) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 1));
        const __m128i follows = _mm_or_si128(_mm_cmpeq_epi16(next, second), _mm_cmpeq_epi16(next, third));
        const int mask = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(here, first), follows));
        if (mask != 0)
            return i + __builtin_ctz(unsigned(mask)) / 2;
    }
#endif
    for (; i + 1 < n; ++i)
        if (s[i] == a && (s[i + 1] == b || s[i + 1] == c))
            return i;
    return -1;
}

// The first place at or after `from` where `a` stands with `b` right after it, or -1:
// two characters compared at once, so that a frequent first character (a "<", a
// quote) does not stop the search at every occurrence.
inline qsizetype IndexOfPair(QStringView t, char16_t a, char16_t b, qsizetype from)
{
    return IndexOfEither(t, a, b, b, from);
}

// Find with the search led by the two characters of the pattern from `anchor` on (the
// last two when `anchor` is its last; a pattern whose first characters are frequent
// in pages and a later pair is rare): occurrences still come in order of their start.
qsizetype FindBy(QStringView t, QStringView pattern, qsizetype anchor, qsizetype from = 0)
{
    const qsizetype m = pattern.size();
    if (m < 2)
        return Find(t, pattern, from);
    const qsizetype lead = anchor + 1 < m ? anchor : anchor - 1;
    const char16_t a = pattern[lead].unicode();
    const char16_t b = pattern[lead + 1].unicode();
    const qsizetype last = t.size() - m;
    for (qsizetype q = from + lead; q - lead <= last;) {
        const qsizetype hit = IndexOfPair(t, a, b, q);
        if (hit < 0 || hit - lead > last)
            return -1;
        if (MatchesAt(t, hit - lead, pattern) && t[hit - lead] == pattern[0])
            return hit - lead;
        q = hit + 1;
    }
    return -1;
}

// From `from` on: the first "</a>" (-1 when none) and the first "<a" before it (-1
// when none), in one pass over the "<a" and "</" of the text.
struct NextMarkers {
    qsizetype open = -1;
    qsizetype close = -1;
};
NextMarkers FindMarkers(QStringView t, qsizetype from)
{
    NextMarkers m;
    const char16_t *s = t.utf16();
    const qsizetype n = t.size();
    for (qsizetype p = from; p + 1 < n; ++p) {
        p = IndexOfEither(t, u'<', u'a', u'/', p);
        if (p < 0 || p + 1 >= n)
            break;
        if (s[p + 1] == u'a') {
            if (m.open < 0)
                m.open = p;
        } else if (s[p + 1] == u'/' && p + 3 < n && s[p + 2] == u'a' && s[p + 3] == u'>') {
            m.close = p;
            return m;
        }
    }
    return m;
}

// CountPieces, faster for a pattern whose first character occurs nowhere else in it
// (such as "\"http://"). The removals work as a stack of matcher states, one per
// character of the text that removals left (see CountPieces). With that pattern the
// matcher never falls back to a shorter partial match, the characters of an occurrence
// have the non-zero states 1 to m-1, and a removal pops exactly those; a run of state 0
// is therefore never popped into and is kept as one entry, and the text between a
// state 0 and the next first character is skipped at once. So is a first character
// after a state 0 that is followed by neither the second one nor another first one:
// it leaves state 1 under a state 0, which no removal uncovers.
int CountOccurrencePieces(QStringView text, QStringView pattern)
{
    const qsizetype m = pattern.size();
    if (m == 0)
        return 1;
    const QChar first = pattern.front();
    if (pattern.sliced(1).contains(first))
        return CountPieces(text.toString(), pattern.toString());
    if (m == 1)
        return int(qMin<qsizetype>(text.count(first) + 1, INT_MAX));
    const char16_t a = first.unicode();
    const char16_t b = pattern[1].unicode();
    std::vector<qsizetype> stack{0};
    int count = 1;
    for (qsizetype i = 0; i < text.size();) {
        if (stack.back() == 0) {
            i = IndexOfEither(text, a, b, a, i);
            if (i < 0)
                break;
        }
        const QChar c = text[i++];
        qsizetype k = stack.back();
        k = pattern[k] == c ? k + 1 : (c == first ? 1 : 0);
        if (k == m) {
            ++count;
            stack.resize(stack.size() - size_t(m - 1));
        } else if (k != 0 || stack.back() != 0) {
            stack.push_back(k);
        }
    }
    return count;
}

// Polynomial hash of a text (wrapping 64-bit arithmetic). Spans are compared in full
// whenever hashes agree, so a collision costs time, never a wrong answer.
constexpr quint64 kBase = 0x9E3779B97F4A7C15ull;

// The key of a span in the tables below: its hash mixed with its length.
quint64 SpanKey(quint64 hash, qsizetype length)
{
    const quint64 k = (hash ^ (quint64(length) * 0xD6E8FEB86659FD93ull)) * 0x9E3779B97F4A7C15ull;
    return k ^ (k >> 29);
}

// Numbers (of spans) by 64-bit key, in one flat table (open addressing; a key may
// stand more than once). Tables of spans are looked up for every text that may be
// one, so one probe into one array is what a lookup costs.
class KeyedNumbers
{
public:
    void insert(quint64 key, int number)
    {
        if ((m_count + 1) * 2 > m_slots.size()) {
            std::vector<Slot> old;
            old.swap(m_slots);
            m_slots.resize(old.empty() ? 64 : old.size() * 2);
            for (const Slot &slot : old)
                if (slot.number >= 0)
                    place(slot);
        }
        place({key, number});
        ++m_count;
    }
    // Calls f with every number inserted under `key`.
    template<typename F>
    void forEach(quint64 key, F &&f) const
    {
        if (m_slots.empty())
            return;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = key & mask; m_slots[i].number >= 0; i = (i + 1) & mask)
            if (m_slots[i].key == key)
                f(m_slots[i].number);
    }

private:
    struct Slot {
        quint64 key = 0;
        int number = -1;
    };
    void place(const Slot &slot)
    {
        const size_t mask = m_slots.size() - 1;
        size_t i = slot.key & mask;
        while (m_slots[i].number >= 0)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
    std::vector<Slot> m_slots;
    size_t m_count = 0;
};

// Spans consumed so far, found by hash and length.
class ConsumedSpans
{
public:
    bool contains(QStringView text, quint64 hash) const
    {
        bool found = false;
        m_keys.forEach(SpanKey(hash, text.size()), [&](int i) { found = found || m_spans[size_t(i)] == text; });
        return found;
    }
    void insert(QStringView text, quint64 hash)
    {
        m_keys.insert(SpanKey(hash, text.size()), int(m_spans.size()));
        m_spans.push_back(text);
    }

private:
    KeyedNumbers m_keys;
    std::vector<QStringView> m_spans;
};

// True when an "<a" or "</a>" starts at one of the positions [from, to) of `text`.
bool MarkerStartsIn(QStringView text, qsizetype from, qsizetype to)
{
    for (qsizetype s = qMax<qsizetype>(0, from); s < to; ++s) {
        const QStringView rest = text.sliced(s);
        if (rest.startsWith(kOpenAnchor) || rest.startsWith(kCloseAnchor))
            return true;
    }
    return false;
}

// The text that the literal loop keeps between spans, as a list of pieces of the page,
// with its last three characters at hand: a marker that forms where two pieces meet
// starts in them.
class KeptText
{
public:
    explicit KeptText(QStringView t) : m_t(t) {}

    // Appends t[from, to); false when an "<a" or "</a>" now starts in the three
    // characters before the joint. A marker is at most four characters long, so one
    // that a later, longer piece completes is found by that piece's test.
    bool append(qsizetype from, qsizetype to)
    {
        if (to > from)
            m_pieces.push_back({from, to});
        char16_t joined[6];
        int size = 0;
        for (int k = 0; k < m_tailSize; ++k)
            joined[size++] = m_tail[k];
        const qsizetype take = qMin<qsizetype>(3, to - from);
        for (qsizetype k = 0; k < take; ++k)
            joined[size++] = m_t[from + k].unicode();
        const bool clean = !MarkerStartsIn(QStringView(joined, size), 0, m_tailSize);
        const char16_t *last = to - from >= 3 ? m_t.utf16() + to - 3 : joined + qMax(0, size - 3);
        m_tailSize = to - from >= 3 ? 3 : qMin(3, size);
        std::copy(last, last + m_tailSize, m_tail);
        return clean;
    }
    QString text() const
    {
        QString out;
        for (const auto &[from, to] : m_pieces)
            out += m_t.sliced(from, to - from);
        return out;
    }

private:
    QStringView m_t;
    std::vector<std::pair<qsizetype, qsizetype>> m_pieces;
    char16_t m_tail[3] = {};
    int m_tailSize = 0;
};

// Hashes t[open..end] from its end backwards. Returns false when the tail of the span
// from an inner "<a" is a consumed span: the literal deletion of that span would cut
// this one apart.
bool HashSpan(QStringView t, qsizetype open, qsizetype end, const ConsumedSpans &consumed, quint64 &hash)
{
    const qsizetype close = end - (kCloseAnchor.size() - 1);
    hash = 0;
    quint64 power = 1;
    for (qsizetype p = end; p >= open; --p) {
        hash += t[p].unicode() * power;
        power *= kBase;
        if (p > open && p < close && t[p] == u'<' && t[p + 1] == u'a'
            && consumed.contains(t.sliced(p, end + 1 - p), hash))
            return false;
    }
    return true;
}

// One left-to-right walk over the text. The text that the literal loop would hold is
// the kept text between spans (every span, examined or a copy of an examined one, is
// deleted) followed by the rest of the page. The walk stays identical to the literal
// loop while
//  - no "<a" or "</a>" forms where two kept pieces meet, and
//  - no consumed span is also the tail of a later span, from an inner "<a" to its end
//    (the literal deletion would cut that later span apart).
// It returns false as soon as either is seen.
bool WalkSpans(QStringView t, std::vector<QStringView> &spans, LoopSpans &tailSpans,
               const RunContext *ctx)
{
    KeptText kept(t);
    ConsumedSpans consumed;
    quint64 hash = 0;
    auto keep = [&](qsizetype from, qsizetype to) { return kept.append(from, to); };
    qsizetype c = 0;
    for (;;) {
        const NextMarkers markers = FindMarkers(t, c);
        const qsizetype close = markers.close;
        if (close < 0) {
            // The loop ends here, unless a marker forms where the kept text meets the rest.
            return keep(c, qMin<qsizetype>(c + 3, t.size()));
        }
        const qsizetype open = markers.open >= 0 ? markers.open : Find(t, kOpenAnchor, close);
        if (open < 0) {
            // No "<a" is left: every further span starts at the first character of the
            // text, kept text included. Rare; the anchor loop finishes on the kept text.
            kept.append(c, t.size());
            tailSpans = AnchorLoopSpans(kept.text(), ctx);
            return true;
        }
        if (!keep(c, open))
            return false;

        if (open > close) {
            // A "</a>" before the first "<a": the loop ends here if any "<a" of the rest
            // outlives the deletions of consumed spans. If none does, the loop goes on
            // with spans from the start of the text: the anchor loop finishes on the
            // kept text.
            for (qsizetype p = open;;) {
                const qsizetype nextClose = Find(t, kCloseAnchor, p);
                if (nextClose < 0)
                    return true;
                const qsizetype end = nextClose + kCloseAnchor.size() - 1;
                if (!HashSpan(t, p, end, consumed, hash))
                    return false;
                if (!consumed.contains(t.sliced(p, end + 1 - p), hash))
                    return true;
                const qsizetype next = Find(t, kOpenAnchor, end + 1);
                if (!keep(end + 1, next < 0 ? t.size() : next))
                    return false;
                if (next < 0)
                    break;
                p = next;
            }
            tailSpans = AnchorLoopSpans(kept.text(), ctx);
            return true;
        }

        const qsizetype end = close + kCloseAnchor.size() - 1;
        if (!HashSpan(t, open, end, consumed, hash))
            return false;
        const QStringView span = t.sliced(open, end + 1 - open);
        if (!consumed.contains(span, hash)) {
            consumed.insert(span, hash);
            spans.push_back(span);
        }
        c = end + 1;
    }
}

// "mailto:" at the start, ASCII letters in any case.
bool StartsWithMailto(QStringView link)
{
    static constexpr char16_t lower[] = u"mailto:";
    if (link.size() < 7)
        return false;
    for (int k = 0; k < 7; ++k) {
        char16_t c = link[k].unicode();
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
        if (c != lower[k])
            return false;
    }
    return true;
}

// The candidate address of a span: the root address followed by the link text (in
// the span without its spaces, the text after the first href=" up to the next double
// quote, or nothing when no quote follows; "href=\"" starts with the only "h" it holds,
// so a mismatch restarts the match at that character), cleaned up in place: one final
// "/" dropped, every "../" removed, every "&amp;" made "&", one leading "/" dropped.
// The two replacements work left to right without overlap and never look at what they
// wrote, as ReplaceAll does.
QString CandidateAddress(QStringView span, const QString &root)
{
    static constexpr char16_t key[] = u"href=\"";
    constexpr int keySize = 6;
    int matched = 0;
    qsizetype i = 0;
    while (i < span.size() && matched < keySize) {
        const char16_t c = span[i++].unicode();
        if (c == u' ')
            continue;
        matched = c == key[matched] ? matched + 1 : (c == key[0] ? 1 : 0);
    }

    QString candidate;
    candidate.reserve(root.size() + span.size() - i);
    candidate.append(root);
    const qsizetype r = root.size();
    qsizetype quote = -1;
    for (qsizetype k = i; k < span.size(); ++k) {
        if (span[k] == u'"') {
            quote = k;
            break;
        }
    }
    if (matched < keySize || quote < 0)
        return candidate;
    for (qsizetype k = i; k < quote; ++k)
        if (span[k] != u' ')
            candidate.append(span[k]);

    qsizetype end = candidate.size();
    QChar *c = candidate.data();
    if (end > r && c[end - 1] == u'/')
        --end;
    auto removeAll = [&](QStringView pattern, QStringView replacement) {
        qsizetype w = r;
        for (qsizetype k = r; k < end;) {
            if (end - k >= pattern.size() && QStringView(c + k, pattern.size()) == pattern) {
                for (const QChar ch : replacement)
                    c[w++] = ch;
                k += pattern.size();
            } else {
                c[w++] = c[k++];
            }
        }
        end = w;
    };
    removeAll(u"../", {});
    removeAll(u"&amp;", u"&");
    candidate.truncate(end);
    if (end > r && candidate[r] == u'/')
        candidate.remove(r, 1);
    return candidate;
}

bool ContainsExclusion(QStringView link, const QStringList &exclusions)
{
    for (const QString &fragment : exclusions)
        if (!fragment.isEmpty() && Find(link, fragment) >= 0)
            return true;
    return false;
}

} // namespace

const QStringList &SkippedSuffixes()
{
    static const QStringList suffixes{
        u".jpg"_qs,  u".JPG"_qs, u".jpeg"_qs, u".gif"_qs, u".GIF"_qs, u".txt"_qs, u".TXT"_qs,
        u".zip"_qs,  u".ZIP"_qs, u".rar"_qs,  u".RAR"_qs, u".exe"_qs, u".EXE"_qs, u".pdf"_qs,
        u".PDF"_qs,  u".psd"_qs, u".png"_qs,  u".avi"_qs, u".mp4"_qs, u".mpeg"_qs, u".doc"_qs,
        u".DOC"_qs,  u".rtf"_qs, u".RTF"_qs,  u".xml"_qs, u".xlc"_qs, u".css"_qs, u".gz"_qs,
    };
    return suffixes;
}

// Every listed ending starts with "." and holds no other ".", so a link ends with one
// exactly when its text from the last "." is one.
bool EndsWithSkippedSuffix(QStringView link)
{
    const qsizetype dot = link.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QStringView tail = link.sliced(dot);
    for (const QString &suffix : SkippedSuffixes())
        if (tail.size() == suffix.size() && tail == suffix)
            return true;
    return false;
}

QString NormaliseMarkup(QString text)
{
    // Pattern, replacement, and the first of the two characters of the pattern that
    // lead the search (a rare pair: pages are full of "<" and "h").
    struct Pair {
        QStringView from;
        QStringView to;
        qsizetype lead;
    };
    static constexpr Pair pairs[] = {
        {u"<A", u"<a", 0},
        {u"</A", u"</a", 1},
        {u"NOINDEX", u"noindex", 0},
        {u"A>", u"a>", 0},
        {u"HTTP", u"http", 0},
        {u"HREF", u"href", 0},
        {u"http:\\\\", u"http://", 4},
        {u"<a/>", u"</a>", 1},
        {u"'", u"\"", 0},
    };
    // Every replacement has the length of its pattern, so the text is rewritten in
    // place; the search goes on after each replaced occurrence, as ReplaceAll's does.
    for (const Pair &pair : pairs) {
        for (qsizetype p = FindBy(text, pair.from, pair.lead); p >= 0;
             p = FindBy(text, pair.from, pair.lead, p + pair.from.size()))
            std::copy(pair.to.begin(), pair.to.end(), text.begin() + p);
    }
    return text;
}

QString RemoveNoindexBlocks(QString text)
{
    // Both tags are searched by their "x>", the rarest of their characters.
    constexpr qsizetype kLead = 7;
    constexpr qsizetype kEndLead = 8;
    qsizetype found = FindBy(text, kNoindex, kLead);
    if (found < 0)
        return text;
    // Once a search for "</noindex>" from some place fails, every later one fails too.
    qsizetype noEndFrom = text.size();
    QChar *buf = text.data();
    const QStringView t(buf, text.size());

    // The text is compacted in place: buf[0, w) is the text before the first
    // "<noindex>" as earlier removals left it (it contains none), and t[i, ...) is the
    // untouched rest of the page (w <= i, so writing never overtakes reading).
    qsizetype w = 0;
    qsizetype i = 0;
    for (;;) {
        // A removal may have joined the end of buf[0, w) and the rest into a "<noindex>".
        qsizetype start = -1;
        qsizetype afterTag = -1;
        for (qsizetype k = qMax<qsizetype>(0, w - (kNoindex.size() - 1)); k < w; ++k) {
            const qsizetype have = w - k;
            const qsizetype need = kNoindex.size() - have;
            if (QStringView(buf + k, have) == kNoindex.first(have) && i + need <= t.size()
                && t.sliced(i, need) == kNoindex.sliced(have)) {
                start = k;
                afterTag = i + need;
                break;
            }
        }
        if (start < 0) {
            found = FindBy(t, kNoindex, kLead, i);
            const qsizetype stop = found < 0 ? t.size() : found;
            std::copy(buf + i, buf + stop, buf + w);
            w += stop - i;
            if (found < 0)
                break;
            start = w;
            afterTag = found + kNoindex.size();
        }
        w = start;
        // A "</noindex>" cannot begin inside the "<noindex>", so the first one after
        // the tag is the first one in the rest.
        const qsizetype end = afterTag < noEndFrom ? FindBy(t, kNoindexEnd, kEndLead, afterTag) : -1;
        if (end < 0)
            noEndFrom = qMin(noEndFrom, afterTag);
        i = end >= 0 ? end + kNoindexEnd.size() : afterTag;
    }
    text.truncate(w);
    return text;
}

int ExternalLinkCount(QStringView text)
{
    return CountOccurrencePieces(text, u"\"http://");
}

AnchorSpans FindAnchorSpans(const QString &text, const RunContext *ctx)
{
    AnchorSpans result;
    result.text = text;
    if (!WalkSpans(result.text, result.spans, result.loopSpans, ctx)) {
        result.spans.clear();
        result.walkGaveUp = true;
        result.loopSpans = AnchorLoopSpans(result.text, ctx);
    }
    for (size_t i = 0; i < result.loopSpans.size(); ++i)
        result.spans.push_back(result.loopSpans[i]);
    return result;
}

std::vector<QString> SegmentedAnchorSpans(const QString &text)
{
    const LoopSpans loop = AnchorLoopSpans(text, nullptr);
    std::vector<QString> spans;
    for (size_t i = 0; i < loop.size(); ++i)
        spans.push_back(loop[i].toString());
    return spans;
}

PageLinks ReadPageLinks(const QString &page, const QString &rootAddress, const QStringList &exclusions,
                        const RunContext *ctx)
{
    const QString text = RemoveNoindexBlocks(NormaliseMarkup(page));
    PageLinks links;
    links.external = ExternalLinkCount(text);

    const AnchorSpans found = FindAnchorSpans(text, ctx);
    for (const QStringView span : found.spans) {
        if (Stopped(ctx))
            break;
        if (Find(span, u"\"http://") >= 0 || Find(span, u"href=\"") < 0)
            continue;
        QString candidate = CandidateAddress(span, rootAddress);
        const QStringView link = QStringView(candidate).sliced(rootAddress.size());
        if (link == u"#" || EndsWithSkippedSuffix(link) || Find(link, u"?url=") >= 0 || StartsWithMailto(link)
            || ContainsExclusion(link, exclusions))
            continue;
        const std::uint64_t fingerprint = CrawlQueue::fingerprintOf(candidate);
        links.chars += candidate.size();
        links.candidates.push_back({std::move(candidate), fingerprint});
    }
    return links;
}

LinkCounts QueueLinks(const PageLinks &links, CrawlQueue &queue, const std::function<bool(size_t)> &isStoredAt,
                      const RunContext *ctx)
{
    LinkCounts counts;
    counts.external = links.external;
    for (size_t i = 0; i < links.candidates.size(); ++i) {
        if (Stopped(ctx))
            break;
        const auto &[candidate, fingerprint] = links.candidates[i];
        if (queue.contains(candidate, fingerprint))
            continue;
        ++counts.internal;
        if (!isStoredAt(i))
            queue.append(candidate, fingerprint);
    }
    return counts;
}

LinkCounts QueueLinks(const PageLinks &links, CrawlQueue &queue, const StoredPageLookup &isStored,
                      const RunContext *ctx)
{
    return QueueLinks(links, queue, [&](size_t i) { return isStored && isStored(links.candidates[i].first); },
                      ctx);
}

LinkCounts ExtractLinks(const QString &page, const QString &rootAddress, CrawlQueue &queue,
                        const StoredPageLookup &isStored, const QStringList &exclusions,
                        const RunContext *ctx)
{
    return QueueLinks(ReadPageLinks(page, rootAddress, exclusions, ctx), queue, isStored, ctx);
}

} // namespace quorin
