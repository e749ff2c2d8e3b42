#include "linkextraction.h"

#include "common/runcontext.h"
#include "common/textutil.h"

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <unordered_map>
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

// ReplaceAll with the faster search: left to right, without overlap, the replacement
// never searched again.
QString Replace(const QString &text, QStringView pattern, QStringView replacement)
{
    qsizetype hit = Find(text, pattern);
    if (hit < 0)
        return text;
    QString out;
    out.reserve(text.size() + qMax<qsizetype>(0, replacement.size() - pattern.size()) * 16);
    qsizetype from = 0;
    while (hit >= 0) {
        out.append(QStringView(text).sliced(from, hit - from));
        out.append(replacement);
        from = hit + pattern.size();
        hit = Find(text, pattern, from);
    }
    out.append(QStringView(text).sliced(from));
    return out;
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

// The anchor loop done literally: the span is cut, then every copy of it is deleted
// from the whole text.
void LiteralSpans(QString text, std::vector<QString> &out, const RunContext *ctx)
{
    while (!Stopped(ctx)) {
        const qsizetype close = Find(text, kCloseAnchor);
        if (close < 0)
            return;
        const qsizetype end = close + kCloseAnchor.size() - 1;
        const qsizetype open = Find(text, kOpenAnchor);
        qsizetype start = 0;
        if (open >= 0) {
            if (open > end)
                return;
            start = open;
        }
        QString span = text.mid(start, end + 1 - start);
        text = Replace(text, span, {});
        out.push_back(std::move(span));
    }
}

// The anchor loop as a pipeline of deletions, for pages that the one-pass walk does
// not take. Every span ends with the first "</a>" after its start and holds no other,
// so the text splits into segments, each running to the end of a "</a>"; a span found
// in the text is then a suffix of one segment (a span that starts with "<a" cannot
// begin inside the "</a>" before it; for the others see below). Deleting every copy of span j, left to
// right, takes that suffix off each segment of the text after the span, and each piece
// left over joins the next segment. Text passes through deletion j once it has passed
// deletions 0 .. j-1 ("level" j); a segment at level a goes through the deletions from
// a on until one of them cuts it, so each segment is looked at once per change instead
// of once per span. The text before the current span (`kept`) holds no marker.
//
// When no "<a" stands before the first "</a>", the loop takes the text from its start
// if no "<a" is left anywhere after, and ends otherwise. The pipeline cannot tell
// before it has read the rest, so it goes on as if none were left, notes the levels at
// which an "<a" was seen, and cuts the list of spans back at the first such level.
//
// A span that begins with no "<a" and starts with the end of a "</a>" (its tail:
// ">", "a>" or "/a>") may also match across two segments: that end of one segment and
// the whole next one (the span's body), where that "</a>" stands whole at the level
// (its segment passes the deletion uncut). So a segment lifted through deletions with
// a tail waits for the segment after it (see `produce`). Where the wait does not tell
// such a match, because the segment after is changed on its way by copies that the
// wait does not look that far for, the pipeline still tells it when it meets the
// body: it keeps, level by level, whether the last "</a>" before the text being
// lifted stands whole there. The page then goes back to literal deletion, unless a
// wrong guess (above) ends the loop before that level.
class DeletionPipeline
{
public:
    DeletionPipeline(QStringView text, const RunContext *ctx) : m_t(text), m_ctx(ctx) {}

    // False when the page is one that the pipeline leaves to literal deletion.
    bool run(std::vector<QString> &out)
    {
        loop();
        // Past a match across two segments the pipeline's text is not the loop's; the
        // spans before it stand, and so does the end of the loop where a guess before
        // it was wrong.
        if (m_crossAt < m_wrongFrom && m_crossAt < qsizetype(m_spans.size()))
            return false;
        if (qsizetype(m_spans.size()) > m_wrongFrom)
            m_spans.resize(size_t(m_wrongFrom));
        for (QString &span : m_spans)
            out.push_back(std::move(span));
        return true;
    }

private:
    struct Item {
        QString text;
        int level = 0;
        qsizetype open = -1; // where its first "<a" starts (-1: none)
    };
    // Where the first "<a" of a text starts once it is cut to `size` characters, given
    // where it started before.
    static qsizetype OpenWithin(qsizetype open, qsizetype size) { return open >= 0 && open + 1 < size ? open : -1; }
    // Where the first "<a" of text[from, ...) starts, counted from `from`.
    static qsizetype OpenFrom(QStringView text, qsizetype from)
    {
        const qsizetype open = Find(text, kOpenAnchor, from);
        return open < 0 ? -1 : open - from;
    }
    void loop()
    {
        QString kept;
        // Goes on to the end of the text even once a guess is known wrong: an earlier
        // guess may be wrong too, which only the rest of the text can tell.
        for (int k = 0;; ++k) {
            if (Stopped(m_ctx)) {
                // Spans taken on the guess that no "<a" was left are not vouched for.
                if (!m_guessed.empty())
                    m_wrongFrom = qMin(m_wrongFrom, m_guessed.front());
                return;
            }
            std::optional<QString> segment = produce(k);
            if (!segment)
                return;
            const qsizetype keep = qMin<qsizetype>(3, kept.size());
            const QString x = kept.right(keep) + *segment;
            const qsizetype close = Find(x, kCloseAnchor);
            if (close < 0)
                return;
            const qsizetype end = close + kCloseAnchor.size();
            const qsizetype open = Find(x, kOpenAnchor);
            QString span;
            if (open >= 0 && open < close) {
                span = x.sliced(open, end - open);
                if (open >= keep)
                    kept += QStringView(x).sliced(keep, open - keep);
                else
                    kept.chop(keep - open);
            } else {
                span = kept.first(kept.size() - keep) + x.first(end);
                m_guessed.push_back(k);
                kept.clear();
            }
            if (end < x.size())
                m_items.push_back({x.sliced(end), k, OpenFrom(x, end)});
            // The span's own deletion takes its "</a>".
            noteEnd(k, k, false);
            addSpan(std::move(span));
        }
    }

    // A segment on its way from level `from` up to `want`; `cut` is the first of the
    // deletions from .. want-1 that changes it (-1 when none does).
    struct Lift {
        QString segment;
        int from = 0;
        int want = 0;
        int cut = -1;
        qsizetype taken = 0; // the characters that deletion `cut` takes off its end
        qsizetype open = -1; // where the segment's first "<a" starts (-1: none)
        int noted = 0; // its "</a>" has been noted whole at the levels before this one
        // The level past the deletions that it passes whole: the next segment matters
        // for those of them that have a tail.
        int whole() const { return cut >= 0 ? cut : want; }
    };

    // The next segment of the text at `level`: up to the end of its first "</a>", or
    // the rest when there is none; nothing at the end of the text. A segment at one
    // level is made of pieces of lower levels lifted through the deletions between;
    // the requests for them nest as deep as the levels do (as many as there are
    // spans), so they are kept on a stack of their own rather than the call stack.
    //
    // A segment lifted through deletions with a tail waits (`held`) for the segment
    // after it, asked for at its level: where that one is the body of one of those
    // deletions, the segment loses its tail there. Whether the one after is still
    // itself at that deletion depends in turn on the segment after it, so it is first
    // lifted that far itself, while the held one waits (`awaiting`).
    std::optional<QString> produce(int level)
    {
        struct Request {
            int level = 0;
            QString acc;
            bool any = false;
            std::optional<Lift> held;
            int awaiting = -1;
            qsizetype accOpen = -1; // where the first "<a" of `acc` starts
        };
        std::vector<Request> requests;
        requests.push_back({level, {}, false, {}, -1});
        // How many of the requests hold a lift. While one does, the segments lifted
        // for it wait in turn only where the segment after them is at hand
        // (`nextAtHand`): else text left over at many levels would be lifted again,
        // level after level, for every segment asked for. A copy across two segments
        // that this misses sends the page back to literal deletion.
        int holding = 0;
        auto hold = [&](int at, Lift &&lift, int awaiting) {
            requests.push_back({at, {}, false, std::move(lift), awaiting});
            ++holding;
        };
        // The answer of the request last finished, for the one below it, and where its
        // first "<a" starts.
        std::optional<QString> answer;
        qsizetype answerOpen = -1;
        bool answered = false;
        int answerLevel = 0;
        int changedAt = -1; // the deletion that changed the lift finished last, or -1
        // Hands a finished lift to the request below, or leaves what a cut left over
        // waiting at its level.
        auto deliver = [&](Lift &&lift) {
            changedAt = lift.cut;
            const int at = lift.want;
            std::optional<QString> piece = finish(lift);
            if (piece) {
                answer = std::move(piece);
                answerOpen = lift.open;
                answerLevel = at;
                answered = true;
            }
        };
        // Notes the lift's "</a>" whole at the levels up to `to` not noted yet.
        auto noteWhole = [&](Lift &lift, int to) {
            if (to >= lift.noted) {
                noteEnd(lift.noted, to, true);
                lift.noted = to + 1;
            }
        };
        // The lift's segment passes its deletions with its "</a>" whole.
        auto pass = [&](Lift &&lift) {
            noteWhole(lift, lift.whole() - 1);
            if (lift.cut >= 0)
                noteEnd(lift.cut, lift.cut, false);
            deliver(std::move(lift));
        };
        // Deletion `body` takes the tail of the lift's "</a>" and the whole segment
        // after it: both "</a>" go there.
        auto cross = [&](Lift &&lift, int body) {
            noteWhole(lift, body - 1);
            noteEnd(body, body, false);
            lift.cut = body;
            lift.taken = m_tails[size_t(body)];
            deliver(std::move(lift));
        };
        // The held lift has passed the deletions before `at`; `next` is the segment
        // after it at `at` (none at the end of the text). Up to the deletions that
        // change one of them, both pass alike.
        auto follow = [&](Lift &&lift, int at, std::optional<QString> next, qsizetype nextOpen) {
            const int stop = lift.whole();
            if (next && next->endsWith(kCloseAnchor)) {
                const int nextCut = firstDeletion(*next, at, stop - 1);
                const int body = firstBody(*next, at, (nextCut >= 0 ? nextCut : stop) - 1);
                if (body >= 0) {
                    if (body > at && hasTails(at, body - 1)) {
                        noteWhole(lift, body - 1);
                        Lift nextLift{std::move(*next), at, body};
                        nextLift.open = nextOpen;
                        nextLift.noted = at;
                        hold(body, std::move(lift), body);
                        hold(at, std::move(nextLift), -1);
                        return;
                    }
                    if (nextOpen >= 0)
                        noteOpen(at, body);
                    cross(std::move(lift), body);
                    return;
                }
                m_items.push_back({std::move(*next), at, nextOpen});
                if (nextCut >= 0 && hasTails(nextCut + 1, stop - 1)) {
                    // The held segment has passed the deletions up to the one that cut
                    // the segment after it; what follows it from there is made anew.
                    noteWhole(lift, nextCut);
                    hold(nextCut + 1, std::move(lift), -1);
                    return;
                }
            } else if (next) {
                m_items.push_back({std::move(*next), at, nextOpen});
            }
            pass(std::move(lift));
        };
        for (;;) {
            if (requests.back().awaiting >= 0) {
                // The segment after the held one has been lifted as far as the
                // deletion whose body it was, and has come up unchanged or not.
                const int body = requests.back().awaiting;
                Lift lift = std::move(*requests.back().held);
                requests.pop_back();
                --holding;
                std::optional<QString> next;
                if (answered)
                    next = std::move(answer);
                answered = false;
                if (changedAt < 0) {
                    cross(std::move(lift), body);
                } else {
                    if (next)
                        m_items.push_back({std::move(*next), body, answerOpen});
                    const int at = changedAt + 1;
                    if (hasTails(at, lift.whole() - 1))
                        hold(at, std::move(lift), -1);
                    else
                        pass(std::move(lift));
                }
                continue;
            }
            const size_t top = requests.size() - 1;
            const int want = requests[top].level;
            std::optional<QString> piece;
            qsizetype pieceOpen = -1;
            if (answered) {
                // A segment of a lower level came up: lift it to `want`.
                answered = false;
                if (answer && answerLevel < want && answer->endsWith(kCloseAnchor)) {
                    Lift lift{std::move(*answer), answerLevel, want};
                    lift.open = answerOpen;
                    lift.noted = lift.from;
                    lift.cut = firstDeletion(lift.segment, lift.from, want - 1);
                    if (lift.cut >= 0)
                        lift.taken = m_spans[size_t(lift.cut)].size();
                    m_crossAt = qMin(m_crossAt, firstCrossing(lift.segment, lift.from, lift.whole() - 1));
                    if (hasTails(lift.from, lift.whole() - 1) && (holding == 0 || nextAtHand(lift.from))) {
                        hold(lift.from, std::move(lift), -1);
                        continue;
                    }
                    noteWhole(lift, lift.whole() - 1);
                    if (lift.cut >= 0)
                        noteEnd(lift.cut, lift.cut, false);
                    piece = finish(lift);
                    if (!piece)
                        continue;
                    pieceOpen = lift.open;
                } else if (answer) {
                    // The end of the text, or a segment already at `want`.
                    if (answerOpen >= 0)
                        noteOpen(answerLevel, want);
                    piece = std::move(answer);
                    pieceOpen = answerOpen;
                }
            } else if (!m_items.empty() && m_items.back().level == want) {
                piece = std::move(m_items.back().text);
                pieceOpen = m_items.back().open;
                m_items.pop_back();
            } else if (want == 0) {
                piece = originalSegment();
                if (piece)
                    pieceOpen = OpenFrom(*piece, 0);
            } else {
                // Waiting pieces have lower levels the further back they stand.
                requests.push_back({m_items.empty() ? 0 : m_items.back().level, {}, false, {}, -1});
                continue;
            }

            Request &r = requests[top];
            bool done = !piece;
            if (piece) {
                QString &acc = r.acc;
                const qsizetype joint = acc.size();
                // A segment left over at many levels takes a short piece in front at
                // each of them: the shorter part is the one copied.
                if (joint < piece->size()) {
                    piece->prepend(acc);
                    acc = std::move(*piece);
                } else {
                    acc += *piece;
                }
                r.any = true;
                const bool joined = joint > 0 && joint < acc.size() && acc[joint - 1] == u'<' && acc[joint] == u'a';
                if (joined)
                    noteOpen(want, want);
                if (r.accOpen < 0)
                    r.accOpen = joined ? joint - 1 : pieceOpen >= 0 ? joint + pieceOpen : -1;
                // Every piece holds at most one "</a>", at its end; so the first one is
                // either one that the joint formed or the end of the piece.
                qsizetype close = -1;
                for (qsizetype p = qMax<qsizetype>(0, joint - 3); p < joint && p + 4 <= acc.size(); ++p)
                    if (MatchesAt(acc, p, kCloseAnchor) && acc[p] == u'<') {
                        close = p;
                        break;
                    }
                if (close < 0 && acc.endsWith(kCloseAnchor))
                    close = acc.size() - kCloseAnchor.size();
                if (close >= 0) {
                    const qsizetype end = close + kCloseAnchor.size();
                    if (end < acc.size())
                        m_items.push_back({acc.sliced(end), want, OpenFrom(acc, end)});
                    acc.truncate(end);
                    r.accOpen = OpenWithin(r.accOpen, end);
                    done = true;
                }
            }
            if (!done)
                continue;
            std::optional<QString> result = r.any ? std::optional<QString>(std::move(r.acc)) : std::nullopt;
            const qsizetype resultOpen = r.accOpen;
            std::optional<Lift> held = std::move(r.held);
            requests.pop_back();
            if (held) {
                --holding;
                follow(std::move(*held), want, std::move(result), resultOpen);
                continue;
            }
            if (requests.empty())
                return result;
            answer = std::move(result);
            answerOpen = resultOpen;
            answerLevel = want;
            answered = true;
        }
    }

    // Whether the text after the current piece waits at `level`, to be asked for there
    // without lifting.
    bool nextAtHand(int level) const
    {
        return m_items.empty() ? level == 0 : m_items.back().level >= level;
    }

    // The segment of a lift at its level, or nothing when a cut leaves what is left of
    // it waiting at a lower level.
    std::optional<QString> finish(Lift &lift)
    {
        if (lift.open >= 0)
            noteOpen(lift.from, lift.whole());
        if (lift.cut >= 0) {
            lift.segment.chop(lift.taken);
            lift.open = OpenWithin(lift.open, lift.segment.size());
            if (lift.cut + 1 != lift.want) {
                m_items.push_back({std::move(lift.segment), lift.cut + 1, lift.open});
                return std::nullopt;
            }
        }
        return std::move(lift.segment);
    }

    std::optional<QString> originalSegment()
    {
        if (m_next >= m_t.size())
            return std::nullopt;
        const qsizetype close = Find(m_t, kCloseAnchor, m_next);
        const qsizetype end = close < 0 ? m_t.size() : close + kCloseAnchor.size();
        QString segment = m_t.sliced(m_next, end - m_next).toString();
        m_next = end;
        return segment;
    }

    // The polynomial hash of a whole text, as the suffix hashes are built: from its end.
    static quint64 HashOf(QStringView text)
    {
        quint64 hash = 0;
        quint64 power = 1;
        for (qsizetype p = text.size() - 1; p >= 0; --p) {
            hash += text[p].unicode() * power;
            power *= kBase;
        }
        return hash;
    }

    void addSpan(QString span)
    {
        const quint64 hash = HashOf(span);
        const qsizetype length = span.size();
        if (!span.startsWith(kOpenAnchor)) {
            if (qsizetype(m_guessLengths.size()) <= length)
                m_guessLengths.resize(size_t(length) + 1, false);
            m_guessLengths[size_t(length)] = true;
        }
        m_lengths.append(length);
        m_byKey.insert(SpanKey(hash, length), int(m_spans.size()));
        const qsizetype tail = span.startsWith(u'>') ? 1 : span.startsWith(u"a>") ? 2 : span.startsWith(u"/a>") ? 3 : 0;
        m_tails.push_back(quint8(tail));
        m_tailCounts.push_back(m_tailCounts.back() + (tail > 0 ? 1 : 0));
        if (tail > 0) {
            const qsizetype bodyLength = length - tail;
            if (qsizetype(m_bodyLengths.size()) <= bodyLength)
                m_bodyLengths.resize(size_t(bodyLength) + 1, false);
            m_bodyLengths[size_t(bodyLength)] = true;
            m_bodies.insert(SpanKey(HashOf(QStringView(span).sliced(tail)), bodyLength), int(m_spans.size()));
            if (m_firstTail < 0)
                m_firstTail = int(m_spans.size());
        }
        m_spans.push_back(std::move(span));
    }

    // Whether one of the spans from .. to has a tail.
    bool hasTails(int from, int to) const
    {
        return from <= to && m_tailCounts[size_t(to) + 1] > m_tailCounts[size_t(from)];
    }

    // Calls f with every deletion from .. to whose body `segment` is.
    template<typename F>
    void forEachBody(const QString &segment, int from, int to, F &&f) const
    {
        const qsizetype n = segment.size();
        if (!hasTails(from, to) || n >= qsizetype(m_bodyLengths.size()) || !m_bodyLengths[size_t(n)])
            return;
        m_bodies.forEach(SpanKey(HashOf(segment), n), [&](int i) {
            if (i >= from && i <= to && QStringView(m_spans[size_t(i)]).sliced(m_tails[size_t(i)]) == segment)
                f(i);
        });
    }

    // The first of the deletions `from` to `to` whose body `segment` is, or -1.
    int firstBody(const QString &segment, int from, int to) const
    {
        int first = -1;
        forEachBody(segment, from, to, [&](int i) { first = first < 0 ? i : qMin(first, i); });
        return first;
    }

    // The first of the deletions `from` to `to` whose body `segment` is while the
    // "</a>" before it stands whole (INT_MAX when none): that deletion takes the end
    // of the segment before too, which has been lifted on already.
    int firstCrossing(const QString &segment, int from, int to) const
    {
        int first = INT_MAX;
        forEachBody(segment, from, to, [&](int i) {
            if (i < first && m_ends.at(i))
                first = i;
        });
        return first;
    }

    // The last "</a>" so far stands whole (or is taken) at the levels from .. to. Only
    // levels of spans with a tail are ever asked about, so nothing is kept before the
    // first of them.
    void noteEnd(int from, int to, bool whole)
    {
        if (m_firstTail >= 0)
            m_ends.set(qMax(from, m_firstTail), to, whole);
    }

    // A state for every level, kept as the levels where a run of equal states starts.
    class LevelStates
    {
    public:
        void set(int from, int to, bool state)
        {
            if (from > to)
                return;
            const bool after = at(to + 1);
            m_starts.erase(m_starts.lower_bound(from), m_starts.lower_bound(to + 1));
            m_starts[from] = state;
            m_starts.emplace(to + 1, after);
        }
        bool at(int level) const
        {
            const auto next = m_starts.upper_bound(level);
            return next != m_starts.begin() && std::prev(next)->second;
        }

    private:
        std::map<int, bool> m_starts;
    };

    // The longest of a run of spans, in logarithmic time: a tree of maxima over the
    // span lengths, grown by doubling.
    class LengthMaxima
    {
    public:
        void append(qsizetype length)
        {
            if (m_count == m_width) {
                m_width = m_width == 0 ? 64 : m_width * 2;
                std::vector<qsizetype> tree(size_t(2 * m_width), 0);
                for (qsizetype i = 0; i < m_count; ++i)
                    tree[size_t(m_width + i)] = m_tree[size_t(m_width / 2 + i)];
                m_tree.swap(tree);
                for (qsizetype i = m_width - 1; i > 0; --i)
                    m_tree[size_t(i)] = qMax(m_tree[size_t(2 * i)], m_tree[size_t(2 * i + 1)]);
            }
            qsizetype i = m_width + m_count++;
            m_tree[size_t(i)] = length;
            for (i /= 2; i > 0; i /= 2)
                m_tree[size_t(i)] = qMax(m_tree[size_t(2 * i)], m_tree[size_t(2 * i + 1)]);
        }
        // The longest of spans from .. to (within those appended).
        qsizetype longest(int from, int to) const
        {
            qsizetype best = 0;
            qsizetype lo = m_width + from;
            qsizetype hi = m_width + qMin<qsizetype>(to, m_count - 1) + 1;
            for (; lo < hi; lo /= 2, hi /= 2) {
                if (lo & 1)
                    best = qMax(best, m_tree[size_t(lo++)]);
                if (hi & 1)
                    best = qMax(best, m_tree[size_t(--hi)]);
            }
            return best;
        }

    private:
        std::vector<qsizetype> m_tree;
        qsizetype m_width = 0;
        qsizetype m_count = 0;
    };

    // The first of the deletions `from` to `to` whose span ends `segment`, or -1.
    int firstDeletion(const QString &segment, int from, int to) const
    {
        int best = -1;
        const qsizetype n = segment.size();
        // Only suffixes as long as one of the spans asked about can be one of them.
        const qsizetype limit = from <= to ? qMin(n, m_lengths.longest(from, to)) : 0;
        quint64 hash = 0;
        quint64 power = 1;
        for (qsizetype length = 1; length <= limit; ++length) {
            const qsizetype p = n - length;
            hash += segment[p].unicode() * power;
            power *= kBase;
            const bool opens = segment[p] == u'<' && p + 1 < n && segment[p + 1] == u'a';
            const bool guessed = length < qsizetype(m_guessLengths.size()) && m_guessLengths[size_t(length)];
            if (!opens && !guessed)
                continue;
            m_byKey.forEach(SpanKey(hash, length), [&](int i) {
                if (i >= from && i <= to && (best < 0 || i < best)
                    && QStringView(segment).sliced(p) == m_spans[size_t(i)])
                    best = i;
            });
        }
        return best;
    }

    // An "<a" stands in the text at the levels `from` to `to`: a span taken at one of
    // them on the guess that none was left is wrong, and so is every span after it.
    void noteOpen(int from, int to)
    {
        const auto i = std::lower_bound(m_guessed.begin(), m_guessed.end(), from);
        if (i != m_guessed.end() && *i <= to)
            m_wrongFrom = qMin(m_wrongFrom, *i);
    }

    QStringView m_t;
    const RunContext *m_ctx;
    qsizetype m_next = 0;
    std::vector<Item> m_items; // the text after the current span, its start last
    std::vector<QString> m_spans;
    KeyedNumbers m_byKey;
    std::vector<bool> m_guessLengths; // lengths of spans that begin with no "<a"
    KeyedNumbers m_bodies; // spans that start with the end of a "</a>", by their body
    std::vector<bool> m_bodyLengths;
    std::vector<quint8> m_tails; // the length of each span's tail (0: none)
    std::vector<int> m_tailCounts{0}; // how many of the spans before each have a tail
    int m_firstTail = -1; // the first span that starts with the end of a "</a>"
    LevelStates m_ends; // whether the last "</a>" so far stands whole at a level
    LengthMaxima m_lengths;
    std::vector<int> m_guessed; // spans taken on the guess that no "<a" was left
    int m_wrongFrom = INT_MAX;
    int m_crossAt = INT_MAX; // the first level with a match across two segments
};

// The anchor spans of `text` by the deletion pipeline, or literally where it does not
// take the page.
void PipelineSpans(const QString &text, std::vector<QString> &out, const RunContext *ctx)
{
    std::vector<QString> spans;
    if (DeletionPipeline(text, ctx).run(spans)) {
        for (QString &span : spans)
            out.push_back(std::move(span));
        return;
    }
    LiteralSpans(text, out, ctx);
}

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
bool WalkSpans(QStringView t, std::vector<QStringView> &spans, std::vector<QString> &tailSpans,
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
            // text, kept text included. Rare; finish literally.
            kept.append(c, t.size());
            PipelineSpans(kept.text(), tailSpans, ctx);
            return true;
        }
        if (!keep(c, open))
            return false;

        if (open > close) {
            // A "</a>" before the first "<a": the loop ends here if any "<a" of the rest
            // outlives the deletions of consumed spans. If none does, the loop goes on
            // with spans from the start of the text: finish literally on the kept text.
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
            PipelineSpans(kept.text(), tailSpans, ctx);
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
    std::vector<QString> tail;
    if (!WalkSpans(result.text, result.spans, tail, ctx)) {
        result.spans.clear();
        tail.clear();
        result.walkGaveUp = true;
        PipelineSpans(result.text, result.literalSpans, ctx);
    } else if (!tail.empty()) {
        result.literalSpans = std::move(tail);
    }
    for (const QString &span : result.literalSpans)
        result.spans.push_back(span);
    return result;
}

std::vector<QString> SegmentedAnchorSpans(const QString &text, bool *literal)
{
    std::vector<QString> spans;
    const bool taken = DeletionPipeline(text, nullptr).run(spans);
    if (!taken) {
        spans.clear();
        LiteralSpans(text, spans, nullptr);
    }
    if (literal)
        *literal = !taken;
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
