#include "linkextraction.h"

#include "common/runcontext.h"
#include "common/textutil.h"

#include <unordered_map>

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

// Polynomial hash modulo 2^61 - 1. Spans are compared in full whenever hashes agree,
// so a collision costs time, never a wrong answer.
constexpr quint64 kMod = (quint64(1) << 61) - 1;
constexpr quint64 kBase = 0x1F3D5B79A2C4E6Full % kMod;

quint64 MulMod(quint64 a, quint64 b)
{
    const unsigned __int128 p = (unsigned __int128)a * b;
    quint64 r = quint64(p & kMod) + quint64(p >> 61);
    while (r >= kMod)
        r -= kMod;
    return r;
}

quint64 AddMod(quint64 a, quint64 b)
{
    quint64 r = a + b;
    if (r >= kMod)
        r -= kMod;
    return r;
}

// Spans consumed so far, found by hash and length.
class ConsumedSpans
{
public:
    bool contains(QStringView text, quint64 hash) const
    {
        auto it = m_head.find(hash ^ (quint64(text.size()) * 0x9E3779B97F4A7C15ull));
        if (it == m_head.end())
            return false;
        for (int i = it->second; i >= 0; i = m_next[size_t(i)])
            if (m_spans[size_t(i)] == text)
                return true;
        return false;
    }
    void insert(QStringView text, quint64 hash)
    {
        const quint64 key = hash ^ (quint64(text.size()) * 0x9E3779B97F4A7C15ull);
        auto [it, fresh] = m_head.try_emplace(key, -1);
        m_next.push_back(it->second);
        it->second = int(m_spans.size());
        m_spans.push_back(text);
    }

private:
    std::unordered_map<quint64, int> m_head;
    std::vector<int> m_next;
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

// The anchor loop done literally: the span is cut, then every copy of it is deleted
// from the whole text.
void LiteralSpans(QString text, std::vector<QString> &out, const RunContext *ctx)
{
    while (!Stopped(ctx)) {
        const qsizetype close = text.indexOf(kCloseAnchor);
        if (close < 0)
            return;
        const qsizetype end = close + kCloseAnchor.size() - 1;
        const qsizetype open = text.indexOf(kOpenAnchor);
        qsizetype start = 0;
        if (open >= 0) {
            if (open > end)
                return;
            start = open;
        }
        QString span = text.mid(start, end + 1 - start);
        text = ReplaceAll(text, span, QString());
        out.push_back(std::move(span));
    }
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
        hash = AddMod(hash, MulMod(t[p].unicode(), power));
        power = MulMod(power, kBase);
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
    QString kept;
    ConsumedSpans consumed;
    quint64 hash = 0;
    // Appends t[from, to) to the kept text; false when a marker forms at the joint.
    auto keep = [&](qsizetype from, qsizetype to) {
        const qsizetype joint = kept.size();
        kept += t.sliced(from, to - from);
        return !MarkerStartsIn(kept, joint - 3, joint);
    };
    qsizetype c = 0;
    for (;;) {
        const qsizetype close = t.indexOf(kCloseAnchor, c);
        if (close < 0) {
            // The loop ends here, unless a marker forms where the kept text meets the rest.
            return keep(c, qMin<qsizetype>(c + 3, t.size()));
        }
        const qsizetype open = t.indexOf(kOpenAnchor, c);
        if (open < 0) {
            // No "<a" is left: every further span starts at the first character of the
            // text, kept text included. Rare; finish literally.
            kept += t.sliced(c);
            LiteralSpans(kept, tailSpans, ctx);
            return true;
        }
        if (!keep(c, open))
            return false;

        if (open > close) {
            // A "</a>" before the first "<a": the loop ends here if any "<a" of the rest
            // outlives the deletions of consumed spans. If none does, the loop goes on
            // with spans from the start of the text: finish literally on the kept text.
            for (qsizetype p = open;;) {
                const qsizetype nextClose = t.indexOf(kCloseAnchor, p);
                if (nextClose < 0)
                    return true;
                const qsizetype end = nextClose + kCloseAnchor.size() - 1;
                if (!HashSpan(t, p, end, consumed, hash))
                    return false;
                if (!consumed.contains(t.sliced(p, end + 1 - p), hash))
                    return true;
                const qsizetype next = t.indexOf(kOpenAnchor, end + 1);
                if (!keep(end + 1, next < 0 ? t.size() : next))
                    return false;
                if (next < 0)
                    break;
                p = next;
            }
            LiteralSpans(kept, tailSpans, ctx);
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

bool EndsWithSkippedSuffix(const QString &link)
{
    for (const QString &suffix : SkippedSuffixes())
        if (link.endsWith(suffix))
            return true;
    return false;
}

bool ContainsExclusion(const QString &link, const QStringList &exclusions)
{
    for (const QString &fragment : exclusions)
        if (!fragment.isEmpty() && link.contains(fragment))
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
    static const std::pair<QString, QString> pairs[] = {
        {u"<A"_qs, u"<a"_qs},
        {u"</A"_qs, u"</a"_qs},
        {u"NOINDEX"_qs, u"noindex"_qs},
        {u"A>"_qs, u"a>"_qs},
        {u"HTTP"_qs, u"http"_qs},
        {u"HREF"_qs, u"href"_qs},
        {u"http:\\\\"_qs, u"http://"_qs},
        {u"<a/>"_qs, u"</a>"_qs},
        {u"'"_qs, u"\""_qs},
    };
    for (const auto &[from, to] : pairs)
        text = ReplaceAll(text, from, to);
    return text;
}

QString RemoveNoindexBlocks(const QString &text)
{
    qsizetype found = text.indexOf(kNoindex);
    if (found < 0)
        return text;
    const QStringView t = text;
    const qsizetype lastEnd = t.lastIndexOf(kNoindexEnd);

    // `out` holds the text before the first "<noindex>" as earlier removals left it
    // (it contains none); `i` is where the untouched rest of the page begins.
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    for (;;) {
        // A removal may have joined the end of `out` and the rest into a "<noindex>".
        qsizetype start = -1;
        qsizetype afterTag = -1;
        for (qsizetype k = qMax<qsizetype>(0, out.size() - (kNoindex.size() - 1)); k < out.size(); ++k) {
            const qsizetype have = out.size() - k;
            const qsizetype need = kNoindex.size() - have;
            if (QStringView(out).sliced(k) == kNoindex.first(have) && i + need <= t.size()
                && t.sliced(i, need) == kNoindex.sliced(have)) {
                start = k;
                afterTag = i + need;
                break;
            }
        }
        if (start < 0) {
            found = t.indexOf(kNoindex, i);
            if (found < 0) {
                out += t.sliced(i);
                return out;
            }
            out += t.sliced(i, found - i);
            start = out.size();
            afterTag = found + kNoindex.size();
        }
        out.truncate(start);
        // A "</noindex>" cannot begin inside the "<noindex>", so the first one after
        // the tag is the first one in the rest.
        const qsizetype end = afterTag <= lastEnd ? t.indexOf(kNoindexEnd, afterTag) : -1;
        i = end >= 0 ? end + kNoindexEnd.size() : afterTag;
    }
}

AnchorSpans FindAnchorSpans(const QString &text, const RunContext *ctx)
{
    AnchorSpans result;
    result.text = text;
    std::vector<QString> tail;
    if (!WalkSpans(result.text, result.spans, tail, ctx)) {
        result.spans.clear();
        tail.clear();
        result.usedLiteral = true;
        LiteralSpans(result.text, result.literalSpans, ctx);
    } else if (!tail.empty()) {
        result.literalSpans = std::move(tail);
    }
    for (const QString &span : result.literalSpans)
        result.spans.push_back(span);
    return result;
}

LinkCounts ExtractLinks(const QString &page, const QString &rootAddress, CrawlQueue &queue,
                        const StoredPageLookup &isStored, const QStringList &exclusions,
                        const RunContext *ctx)
{
    const QString text = RemoveNoindexBlocks(NormaliseMarkup(page));
    LinkCounts counts;
    counts.external = CountPieces(text, u"\"http://"_qs);

    const AnchorSpans found = FindAnchorSpans(text, ctx);
    QString link;
    for (const QStringView span : found.spans) {
        if (Stopped(ctx))
            break;
        if (span.contains(u"\"http://") || !span.contains(u"href=\""))
            continue;

        // The link text: after the first href=" of the span without its spaces, up to
        // the next double quote.
        link.clear();
        {
            QString squeezed;
            squeezed.reserve(span.size());
            for (const QChar ch : span)
                if (ch != u' ')
                    squeezed += ch;
            const qsizetype href = squeezed.indexOf(u"href=\"");
            const qsizetype from = href + 6;
            const qsizetype quote = squeezed.indexOf(u'"', from);
            if (quote >= 0)
                link = squeezed.mid(from, quote - from);
        }
        if (link.endsWith(u'/'))
            link.chop(1);
        link = ReplaceAll(link, u"../"_qs, QString());
        link = ReplaceAll(link, u"&amp;"_qs, u"&"_qs);
        if (link.startsWith(u'/'))
            link.remove(0, 1);
        const QString candidate = rootAddress + link;

        if (queue.contains(candidate) || link == u"#" || EndsWithSkippedSuffix(link)
            || link.contains(u"?url=") || link.startsWith(u"mailto:", Qt::CaseInsensitive)
            || ContainsExclusion(link, exclusions))
            continue;
        ++counts.internal;
        if (!(isStored && isStored(candidate)))
            queue.append(candidate);
    }
    return counts;
}

} // namespace quorin
