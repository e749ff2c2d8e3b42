// The anchor loop worked out on a list of segments.
//
// Every span holds exactly one "</a>", at its end, so a copy of it in the text ends at
// the end of some "</a>" and holds no other. Cut the text after every "</a>" into
// segments (the text after the last one is the tail piece): a copy of a span is then
// either the span's length of the end of one segment, or, for a span that starts with
// the end of a "</a>" (">", "a>", "/a>", its tail), that end of one segment's "</a>"
// together with the whole next segment (the span's body). Deleting a span therefore
// cuts the ends of some segments and removes some whole ones; what is left of a cut
// segment joins the segment after it, and where the two meet a new "</a>" may form
// (ending a new segment there) or a new "<a".
//
// To find the segments whose end is a given span without reading them all, the
// segments are filed in a tree of their endings, read backwards: a node stands for the
// last `depth` characters of a text. A segment is filed only as deep as the spans so
// far needed to tell it from the others (at first everything waits at the root), in
// the node of the ending it is known to have, in the bucket of the character before
// that ending, or, when its whole text is that ending, in the node itself. A span walks
// down the tree along its own ending; the segments waiting in the buckets on its way
// are compared with it, by hashes, as far as they agree, and filed again where they
// part from it; every segment under the node of the whole span ends with the span. A
// segment is thus compared with a span only where the two have the same ending so far,
// and goes deeper each time. Segments that part from a span at the same place, by the
// same character, wait there as a group that knows how far their endings agree with
// one another: the next span is compared with one of them, and the group is only
// broken up where the span reaches past what they share, so that many segments that
// end alike cost one comparison per span, not one each. The spans' characters are
// kept in one store, and a node's ending is named by where it ends in the store.
//
// Hashes are polynomial, modulo the prime 2^61 - 1, with a base drawn at random once
// per process, so that no page can be built to make two endings collide. A copy found
// by hashes is checked character by character before it is deleted.

#include "anchorloop.h"

#include "common/runcontext.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cstring>
#include <utility>

namespace quorin {

namespace {

using u64 = quint64;

constexpr u64 kPrime = (u64(1) << 61) - 1;

inline u64 MulMod(u64 a, u64 b)
{
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    const u64 r = (u64(p) & kPrime) + u64(p >> 61);
    return r >= kPrime ? r - kPrime : r;
}

inline u64 AddMod(u64 a, u64 b)
{
    const u64 r = a + b;
    return r >= kPrime ? r - kPrime : r;
}

inline u64 SubMod(u64 a, u64 b)
{
    return a >= b ? a - b : a + kPrime - b;
}

u64 PowMod(u64 base, u64 exponent)
{
    u64 result = 1;
    for (; exponent > 0; exponent >>= 1) {
        if (exponent & 1)
            result = MulMod(result, base);
        base = MulMod(base, base);
    }
    return result;
}

struct HashBase {
    u64 base = 0;
    u64 inverse = 0;
};

// The base, drawn once per process.
const HashBase kHash = [] {
    HashBase h;
    h.base = QRandomGenerator::system()->generate64() % (kPrime - 2048) + 1024;
    h.inverse = PowMod(h.base, kPrime - 2);
    return h;
}();

// Powers of the base up to a bound, from two tables of 1,024 steps and of 1,024-step
// strides.
class Powers
{
public:
    explicit Powers(qsizetype bound)
    {
        const u64 b = kHash.base;
        m_low.resize(1024);
        m_low[0] = 1;
        for (size_t k = 1; k < m_low.size(); ++k)
            m_low[k] = MulMod(m_low[k - 1], b);
        const u64 stride = MulMod(m_low[1023], b);
        m_high.resize(size_t(bound >> 10) + 2);
        m_high[0] = 1;
        for (size_t k = 1; k < m_high.size(); ++k)
            m_high[k] = MulMod(m_high[k - 1], stride);
    }
    u64 operator()(qsizetype k) const { return MulMod(m_high[size_t(k >> 10)], m_low[size_t(k & 1023)]); }

private:
    std::vector<u64> m_low;
    std::vector<u64> m_high;
};

// Characters at positions [lo, hi), with the prefix hash P(x) (P(x + 1) = P(x) * base +
// the character at x) kept at every multiple of eight and at both ends: a hash costs at
// most seven steps and a byte a character. Either a view of characters kept elsewhere
// (the page), or characters of its own that grow and shrink at both ends; positions may
// go below zero.
class Run
{
public:
    Run() = default;
    Run(Run &&) noexcept = default;
    Run &operator=(Run &&) noexcept = default;
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    void attach(const char16_t *chars, qsizetype size)
    {
        *this = Run();
        m_data = chars;
        m_hi = size;
        m_cps.assign(size_t(size >> 3) + 1, 0);
        u64 h = 0;
        const u64 b = kHash.base;
        for (qsizetype x = 0; x < size; ++x) {
            if ((x & 7) == 0)
                m_cps[size_t(x >> 3)] = h;
            h = AddMod(MulMod(h, b), chars[x]);
        }
        if ((size & 7) == 0)
            m_cps[size_t(size >> 3)] = h;
        m_phi = h;
    }

    qsizetype lo() const { return m_lo; }
    qsizetype hi() const { return m_hi; }
    char16_t at(qsizetype x) const { return m_data[x - m_origin]; }
    const char16_t *ptr(qsizetype x) const { return m_data + (x - m_origin); }

    u64 prefix(qsizetype x) const
    {
        const qsizetype c = x & ~qsizetype(7);
        u64 h;
        qsizetype q;
        if (c >= m_lo) {
            h = m_cps[size_t((c >> 3) - m_cpOrigin)];
            q = c;
        } else {
            h = m_plo;
            q = m_lo;
        }
        const u64 b = kHash.base;
        for (; q < x; ++q)
            h = AddMod(MulMod(h, b), at(q));
        return h;
    }

    u64 window(qsizetype x, qsizetype y, const Powers &pw) const
    {
        return SubMod(prefix(y), MulMod(prefix(x), pw(y - x)));
    }

    // Appends `n` characters.
    void append(const char16_t *c, qsizetype n)
    {
        if (m_hi + n - m_origin > qsizetype(m_own.size()))
            grow(0, qMax(n, qMax<qsizetype>(16, qsizetype(m_own.size()))));
        std::memcpy(m_own.data() + (m_hi - m_origin), c, size_t(n) * sizeof(char16_t));
        reserveCheckpoints(m_hi, m_hi + n);
        u64 h = m_phi;
        qsizetype x = m_hi;
        for (qsizetype i = 0; i < n; ++i) {
            h = AddMod(MulMod(h, kHash.base), c[i]);
            if ((++x & 7) == 0)
                m_cps[size_t((x >> 3) - m_cpOrigin)] = h;
        }
        m_hi = x;
        m_phi = h;
    }
    // Puts `n` characters in front.
    void prepend(const char16_t *c, qsizetype n)
    {
        if (m_lo - n - m_origin < 0)
            grow(qMax(n, qMax<qsizetype>(16, qsizetype(m_own.size()))), 0);
        std::memcpy(m_own.data() + (m_lo - n - m_origin), c, size_t(n) * sizeof(char16_t));
        reserveCheckpoints(m_lo - n, m_lo);
        u64 h = m_plo;
        qsizetype x = m_lo;
        for (qsizetype i = n - 1; i >= 0; --i) {
            h = MulMod(SubMod(h, c[i]), kHash.inverse);
            if ((--x & 7) == 0)
                m_cps[size_t((x >> 3) - m_cpOrigin)] = h;
        }
        m_lo = x;
        m_plo = h;
    }
    void popBack(qsizetype k)
    {
        m_phi = prefix(m_hi - k);
        m_hi -= k;
    }
    void popFront(qsizetype k)
    {
        m_plo = prefix(m_lo + k);
        m_lo += k;
    }
    // Empty again, at position 0, keeping a small room.
    void reset()
    {
        if (m_own.size() > 4096)
            std::vector<char16_t>().swap(m_own);
        if (m_cps.size() > 512)
            std::vector<u64>().swap(m_cps);
        if (m_cps.empty())
            m_cps.push_back(0);
        m_data = m_own.data();
        m_origin = 0;
        m_lo = m_hi = 0;
        m_cpOrigin = 0;
        m_cps[0] = 0;
        m_plo = m_phi = 0;
    }

private:
    void grow(qsizetype front, qsizetype back)
    {
        std::vector<char16_t> bigger(m_own.size() + size_t(front + back));
        std::copy(m_own.begin(), m_own.end(), bigger.begin() + front);
        m_own.swap(bigger);
        m_origin -= front;
        m_data = m_own.data();
    }
    // Room for the checkpoints of the positions [from, to].
    void reserveCheckpoints(qsizetype from, qsizetype to)
    {
        const qsizetype first = (from >> 3) - m_cpOrigin;
        if (first < 0) {
            const qsizetype add = qMax<qsizetype>(-first, qsizetype(m_cps.size()));
            m_cps.insert(m_cps.begin(), size_t(add), 0);
            m_cpOrigin -= add;
        }
        const qsizetype last = (to >> 3) - m_cpOrigin;
        if (last >= qsizetype(m_cps.size()))
            m_cps.resize(qMax<size_t>(size_t(last) + 1, m_cps.size() * 2));
    }

    std::vector<char16_t> m_own;
    const char16_t *m_data = nullptr;
    qsizetype m_origin = 0;
    qsizetype m_lo = 0;
    qsizetype m_hi = 0;
    std::vector<u64> m_cps{0};
    qsizetype m_cpOrigin = 0;
    u64 m_plo = 0;
    u64 m_phi = 0;
};

constexpr int kPage = -1;

// A text: characters [lo, hi) of the page or of a run of its own (which no other text
// shares).
struct Text {
    int run = kPage;
    qsizetype lo = 0;
    qsizetype hi = 0;
    qsizetype size() const { return hi - lo; }
    bool empty() const { return hi == lo; }
};

// Nodes by parent and character, in one flat table (open addressing).
class ChildTable
{
public:
    static u64 key(int parent, char16_t c) { return (u64(unsigned(parent)) << 16) | c; }
    int find(u64 k) const
    {
        if (m_slots.empty())
            return -1;
        for (size_t i = slot(k);; i = (i + 1) & (m_slots.size() - 1)) {
            if (m_slots[i].value < 0)
                return -1;
            if (m_slots[i].key == k)
                return m_slots[i].value;
        }
    }
    void insert(u64 k, int value)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            rehash(m_slots.empty() ? 256 : m_slots.size() * 2);
        size_t i = slot(k);
        while (m_slots[i].value >= 0)
            i = (i + 1) & (m_slots.size() - 1);
        m_slots[i] = {k, value};
        ++m_count;
    }
    void assign(u64 k, int value)
    {
        for (size_t i = slot(k);; i = (i + 1) & (m_slots.size() - 1))
            if (m_slots[i].key == k && m_slots[i].value >= 0) {
                m_slots[i].value = value;
                return;
            }
    }
    // Removes `k` (which is there), moving back the entries after it that its slot
    // kept from their own.
    void erase(u64 k)
    {
        const size_t mask = m_slots.size() - 1;
        size_t i = slot(k);
        while (!(m_slots[i].key == k && m_slots[i].value >= 0))
            i = (i + 1) & mask;
        for (size_t j = (i + 1) & mask; m_slots[j].value >= 0; j = (j + 1) & mask) {
            const size_t home = slot(m_slots[j].key);
            if (((j - home) & mask) >= ((j - i) & mask)) {
                m_slots[i] = m_slots[j];
                i = j;
            }
        }
        m_slots[i].value = -1;
        --m_count;
    }

private:
    struct Slot {
        u64 key = 0;
        int value = -1;
    };
    size_t slot(u64 k) const
    {
        k *= 0x9E3779B97F4A7C15ull;
        return size_t(k ^ (k >> 31)) & (m_slots.size() - 1);
    }
    void rehash(size_t size)
    {
        std::vector<Slot> old(size);
        old.swap(m_slots);
        m_count = 0;
        for (const Slot &s : old)
            if (s.value >= 0)
                insert(s.key, s.value);
    }
    std::vector<Slot> m_slots;
    size_t m_count = 0;
};

// A slot of `pool`, one of the `freed` ones where there are any, reset to a new
// element.
template <typename T>
int TakeSlot(std::vector<T> &pool, std::vector<int> &freed)
{
    int id;
    if (!freed.empty()) {
        id = freed.back();
        freed.pop_back();
    } else {
        id = int(pool.size());
        pool.emplace_back();
    }
    pool[size_t(id)] = T();
    return id;
}

class AnchorLoop
{
public:
    AnchorLoop(QStringView text, const RunContext *ctx) : m_pw(text.size() + 16), m_ctx(ctx)
    {
        m_page.attach(text.utf16(), text.size());
        m_store.attach(nullptr, 0);
        m_root = newNode();
        // The segments, and the tail piece after the last "</a>".
        const char16_t *s = text.utf16();
        const qsizetype n = text.size();
        qsizetype start = 0;
        int last = -1;
        for (qsizetype p = 0; p + 1 < n; ++p) {
            if (s[p] != u'<')
                continue;
            if (s[p + 1] == u'a') {
                ++m_opens;
            } else if (s[p + 1] == u'/' && p + 3 < n && s[p + 2] == u'a' && s[p + 3] == u'>') {
                last = appendSegment(last, {kPage, start, p + 4}, true);
                fileFrontier(last, m_root);
                start = p + 4;
                p += 3;
            }
        }
        appendSegment(last, {kPage, start, n}, false);
    }

    LoopSpans run()
    {
        LoopSpans spans;
        qsizetype headScan = 0; // the head segment's first characters, which start no "<a"
        for (;;) {
            if (m_ctx && m_ctx->stopRequested())
                break;
            const Seg &head = m_segs[size_t(m_first)];
            if (!head.close)
                break;
            const char16_t *hc = chars(head.text);
            const qsizetype size = head.text.size();
            qsizetype open = -1;
            for (qsizetype i = headScan; i + 1 < size; ++i)
                if (hc[i] == u'<' && hc[i + 1] == u'a') {
                    open = i;
                    break;
                }
            if (open < 0 && m_opens > 0)
                break; // the first "<a" stands after the first "</a>"
            const qsizetype from = open < 0 ? 0 : open;
            m_store.append(hc + from, size - from);
            spans.ends.push_back(m_store.hi());
            step(size - from);
            headScan = m_headKept > 0 ? m_headKept - 1 : 0;
        }
        spans.text = QString(reinterpret_cast<const QChar *>(m_store.ptr(0)), m_store.hi());
        return spans;
    }

private:
    struct Seg {
        int prev = -1;
        int next = -1;
        Text text;
        int reg = -1; // the group it waits in, or the node whose ending it is (-1: none)
        int regPrev = -1;
        int regNext = -1;
        quint8 mark = 0;
        bool pending = false; // waits in a group (else its whole text is a node's ending)
        bool close = false;   // ends with "</a>" (every segment but the tail piece)
        bool body = false;    // a copy of the span's body, this step
        bool alive = false;
    };
    enum Mark : quint8 { kNone, kCut, kTaken, kTailLost };

    // A node of the tree. Under its parent it is found by the character before the
    // parent's ending (`edge`); its own ending may be longer still, so that a node
    // stands only where endings part or a segment is filed. Segments that agree with
    // the parent's ending and this first character, but have not been compared
    // further, wait there in groups; where no node stands yet for such a character, a
    // placeholder holds them.
    struct Node {
        int parent = -1;
        int depth = 0;
        int repEnd = 0; // its ending is the store's characters [repEnd - depth, repEnd)
        int firstChild = -1;
        int nextSibling = -1;
        int prevSibling = -1;
        int children = 0;
        int segs = -1;    // the segments whose whole text is its ending
        int pending = -1; // the groups waiting to be compared past the parent's ending
        char16_t edge = 0;
        bool placeholder = false;
        bool alive = false;
    };

    // Segments that wait together: all of them end with the same `depth` characters
    // (and are at least that long), so that a span is compared with one of them until
    // it reaches past what they share.
    struct Group {
        int node = -1;
        int prev = -1;
        int next = -1;
        int first = -1; // its segments
        int depth = 0;
    };

    // An ending: the characters before `hi` in `run`.
    struct End {
        const Run *run;
        qsizetype hi;
        char16_t at(qsizetype k) const { return run->at(hi - k); } // k places from the end
    };

    // --- texts ---

    const Run &runOf(const Text &t) const { return t.run == kPage ? m_page : m_runs[size_t(t.run)]; }
    const char16_t *chars(const Text &t) const { return runOf(t).ptr(t.lo); }
    // The character `k` places from the end (1: the last).
    char16_t fromEnd(const Text &t, qsizetype k) const { return runOf(t).at(t.hi - k); }

    int newRun()
    {
        int id;
        if (!m_freeRuns.empty()) {
            id = m_freeRuns.back();
            m_freeRuns.pop_back();
        } else {
            id = int(m_runs.size());
            m_runs.emplace_back();
        }
        m_runs[size_t(id)].reset();
        return id;
    }
    void release(Text &t)
    {
        if (t.run != kPage)
            m_freeRuns.push_back(t.run);
        t = Text();
    }
    void popBack(Text &t, qsizetype k)
    {
        if (t.run != kPage)
            m_runs[size_t(t.run)].popBack(k);
        t.hi -= k;
        if (t.empty())
            release(t);
    }
    void popFront(Text &t, qsizetype k)
    {
        if (t.run != kPage)
            m_runs[size_t(t.run)].popFront(k);
        t.lo += k;
        if (t.empty())
            release(t);
    }
    // `a` followed by `b`, in the run of one of them (the longer one's, so that a
    // character is copied a logarithmic number of times at most) or, when both are
    // views of the page, in a new run.
    Text concat(Text a, Text b)
    {
        if (a.empty())
            return b;
        if (b.empty())
            return a;
        if (a.run != kPage && (b.run == kPage || a.size() >= b.size())) {
            m_runs[size_t(a.run)].append(chars(b), b.size());
            a.hi += b.size();
            release(b);
            return a;
        }
        if (b.run != kPage) {
            m_runs[size_t(b.run)].prepend(chars(a), a.size());
            b.lo -= a.size();
            release(a);
            return b;
        }
        const int id = newRun();
        m_runs[size_t(id)].append(chars(a), a.size());
        m_runs[size_t(id)].append(chars(b), b.size());
        return {id, 0, a.size() + b.size()};
    }
    // A copy of the first `k` characters of `t`, as a text of its own.
    Text copyFront(const Text &t, qsizetype k)
    {
        const int id = newRun();
        m_runs[size_t(id)].append(chars(t), k);
        return {id, 0, k};
    }

    // --- segments ---

    int newSeg()
    {
        const int id = TakeSlot(m_segs, m_freeSegs);
        m_segs[size_t(id)].alive = true;
        return id;
    }
    int appendSegment(int after, Text text, bool close)
    {
        const int id = newSeg();
        Seg &s = m_segs[size_t(id)];
        s.text = text;
        s.close = close;
        s.prev = after;
        if (after >= 0)
            m_segs[size_t(after)].next = id;
        else
            m_first = id;
        return id;
    }
    // A new segment placed before `before` in the text, filed at the root.
    void insertSegment(int before, Text text)
    {
        const int id = newSeg();
        Seg &s = m_segs[size_t(id)];
        Seg &b = m_segs[size_t(before)];
        s.text = text;
        s.close = true;
        s.next = before;
        s.prev = b.prev;
        if (b.prev >= 0)
            m_segs[size_t(b.prev)].next = id;
        else
            m_first = id;
        b.prev = id;
        fileFrontier(id, m_root);
    }
    void removeSegment(int id)
    {
        Seg &s = m_segs[size_t(id)];
        if (s.prev >= 0)
            m_segs[size_t(s.prev)].next = s.next;
        else
            m_first = s.next;
        if (s.next >= 0)
            m_segs[size_t(s.next)].prev = s.prev;
        s.alive = false;
        m_freeSegs.push_back(id);
    }

    // --- the tree ---

    int newNode()
    {
        const int id = TakeSlot(m_nodes, m_freeNodes);
        m_nodes[size_t(id)].alive = true;
        return id;
    }
    void attachChild(int parent, int n)
    {
        Node &c = m_nodes[size_t(n)];
        Node &p = m_nodes[size_t(parent)];
        c.parent = parent;
        c.prevSibling = -1;
        c.nextSibling = p.firstChild;
        if (p.firstChild >= 0)
            m_nodes[size_t(p.firstChild)].prevSibling = n;
        p.firstChild = n;
        ++p.children;
        m_children.insert(ChildTable::key(parent, c.edge), n);
    }
    void detachChild(int n)
    {
        Node &c = m_nodes[size_t(n)];
        Node &p = m_nodes[size_t(c.parent)];
        if (c.prevSibling >= 0)
            m_nodes[size_t(c.prevSibling)].nextSibling = c.nextSibling;
        else
            p.firstChild = c.nextSibling;
        if (c.nextSibling >= 0)
            m_nodes[size_t(c.nextSibling)].prevSibling = c.prevSibling;
        --p.children;
        m_children.erase(ChildTable::key(c.parent, c.edge));
        c.parent = -1;
    }
    void freeNode(int n)
    {
        m_nodes[size_t(n)].alive = false;
        m_freeNodes.push_back(n);
    }
    int child(int parent, char16_t c) const { return m_children.find(ChildTable::key(parent, c)); }
    // The character `k` places from the end of the node's ending.
    char16_t nodeChar(int n, qsizetype k) const { return m_store.at(m_nodes[size_t(n)].repEnd - k); }

    // Makes `n` (a placeholder, or new) a node at depth `depth` whose ending is that of
    // the span ending at `repEnd`.
    void settle(int n, qsizetype depth, qsizetype repEnd)
    {
        Node &x = m_nodes[size_t(n)];
        x.placeholder = false;
        x.depth = int(depth);
        x.repEnd = int(repEnd);
    }
    // A node at depth `d` on the edge above `y`, which takes y's place under its parent
    // together with the segments pending there.
    int split(int y, qsizetype d)
    {
        const int parent = m_nodes[size_t(y)].parent;
        detachChild(y);
        const int m = newNode();
        Node &mid = m_nodes[size_t(m)];
        Node &low = m_nodes[size_t(y)];
        mid.edge = low.edge;
        mid.pending = low.pending;
        low.pending = -1;
        for (int g = mid.pending; g >= 0; g = m_groups[size_t(g)].next)
            m_groups[size_t(g)].node = m;
        settle(m, d, low.repEnd);
        attachChild(parent, m);
        m_nodes[size_t(y)].edge = nodeChar(y, d + 1);
        attachChild(m, y);
        return m;
    }

    // Puts a segment at the head of the list `head` of the node or group `reg`.
    void pushSeg(int seg, int &head, int reg, bool pending)
    {
        Seg &s = m_segs[size_t(seg)];
        s.reg = reg;
        s.pending = pending;
        s.regPrev = -1;
        s.regNext = head;
        if (head >= 0)
            m_segs[size_t(head)].regPrev = seg;
        head = seg;
    }
    // Files a segment as the ending of `node`.
    void linkWhole(int seg, int node) { pushSeg(seg, m_nodes[size_t(node)].segs, node, false); }
    void addMember(int seg, int group) { pushSeg(seg, m_groups[size_t(group)].first, group, true); }
    int newGroup(int depth)
    {
        const int id = TakeSlot(m_groups, m_freeGroups);
        m_groups[size_t(id)].depth = depth;
        return id;
    }
    void freeGroup(int g) { m_freeGroups.push_back(g); }
    // Puts a group among those pending under `node` for the character `c`.
    void placeGroup(int group, int node, char16_t c)
    {
        int y = child(node, c);
        if (y < 0) {
            y = newNode();
            Node &p = m_nodes[size_t(y)];
            p.placeholder = true;
            p.edge = c;
            attachChild(node, y);
        }
        Group &g = m_groups[size_t(group)];
        Node &b = m_nodes[size_t(y)];
        g.node = y;
        g.prev = -1;
        g.next = b.pending;
        if (b.pending >= 0)
            m_groups[size_t(b.pending)].prev = group;
        b.pending = group;
    }
    void removeGroup(int group)
    {
        Group &g = m_groups[size_t(group)];
        Node &b = m_nodes[size_t(g.node)];
        if (g.prev >= 0)
            m_groups[size_t(g.prev)].next = g.next;
        else
            b.pending = g.next;
        if (g.next >= 0)
            m_groups[size_t(g.next)].prev = g.prev;
        m_touched.push_back(g.node);
        freeGroup(group);
    }
    void unlink(int seg)
    {
        Seg &s = m_segs[size_t(seg)];
        if (s.reg < 0)
            return;
        int &head = s.pending ? m_groups[size_t(s.reg)].first : m_nodes[size_t(s.reg)].segs;
        if (s.regPrev >= 0)
            m_segs[size_t(s.regPrev)].regNext = s.regNext;
        else
            head = s.regNext;
        if (s.regNext >= 0)
            m_segs[size_t(s.regNext)].regPrev = s.regPrev;
        if (!s.pending)
            m_touched.push_back(s.reg);
        else if (head < 0)
            removeGroup(s.reg);
        s.reg = -1;
    }
    // Takes a list of segments out of the tree, into `out`.
    void takeList(int head, std::vector<int> &out)
    {
        for (int s = head; s >= 0; s = m_segs[size_t(s)].regNext) {
            m_segs[size_t(s)].reg = -1;
            out.push_back(s);
        }
    }
    // Takes the groups pending at `node` out of the tree: their segments into `out`.
    void takeGroups(int node, std::vector<int> &out)
    {
        for (int g = m_nodes[size_t(node)].pending; g >= 0; g = m_groups[size_t(g)].next) {
            takeList(m_groups[size_t(g)].first, out);
            freeGroup(g);
        }
        m_nodes[size_t(node)].pending = -1;
    }
    // Files a segment whose ending is known to be that of `node`, and longer, in a group
    // of its own under the node for its next character.
    void fileFrontier(int seg, int node)
    {
        const Text &t = m_segs[size_t(seg)].text;
        const int g = newGroup(int(t.size()));
        addMember(seg, g);
        placeGroup(g, node, fromEnd(t, m_nodes[size_t(node)].depth + 1));
    }
    // Files a segment whose ending is known to be the last `length` characters of the
    // ending of `node` (which is as long or longer).
    void fileAt(int seg, int node, qsizetype length)
    {
        int n = node;
        int below = -1;
        while (m_nodes[size_t(n)].depth > length) {
            below = n;
            n = m_nodes[size_t(n)].parent;
        }
        if (m_nodes[size_t(n)].depth < length && below >= 0)
            n = split(below, length);
        if (m_nodes[size_t(n)].depth == m_segs[size_t(seg)].text.size())
            linkWhole(seg, n);
        else
            fileFrontier(seg, n);
    }

    // Takes the segments whose whole text is the ending of `node` out of the tree.
    void takeWhole(int node, std::vector<int> &out)
    {
        takeList(m_nodes[size_t(node)].segs, out);
        m_nodes[size_t(node)].segs = -1;
    }
    // Every segment filed under `n` (its own pending ones aside) into `out`.
    void collect(int n, std::vector<int> &out)
    {
        std::vector<int> &stack = m_stack;
        stack.assign(1, n);
        takeWhole(n, out);
        while (!stack.empty()) {
            const int x = stack.back();
            stack.pop_back();
            for (int c = m_nodes[size_t(x)].firstChild; c >= 0; c = m_nodes[size_t(c)].nextSibling) {
                takeWhole(c, out);
                takeGroups(c, out);
                stack.push_back(c);
            }
        }
    }
    // Drops `n` and everything under it, which holds no segment any more.
    void dropSubtree(int n)
    {
        const int parent = m_nodes[size_t(n)].parent;
        std::vector<int> &stack = m_stack;
        stack.assign(1, n);
        while (!stack.empty()) {
            const int x = stack.back();
            stack.pop_back();
            while (m_nodes[size_t(x)].firstChild >= 0) {
                const int c = m_nodes[size_t(x)].firstChild;
                detachChild(c);
                stack.push_back(c);
            }
            freeNode(x);
        }
        detachChild(n);
        m_touched.push_back(parent);
    }
    // Takes away nodes that hold nothing, and nodes that hold nothing but one node.
    void prune(int n)
    {
        while (n != m_root && n >= 0 && m_nodes[size_t(n)].alive) {
            Node &x = m_nodes[size_t(n)];
            if (x.segs >= 0)
                return;
            const int parent = x.parent;
            if (x.children == 0 && x.pending < 0) {
                detachChild(n);
                freeNode(n);
                n = parent;
                continue;
            }
            // Its one child takes its place, with the segments pending at it, unless
            // segments wait at the child: they would lose what is known of their ending.
            if (x.children == 1 && !x.placeholder && m_nodes[size_t(x.firstChild)].pending < 0) {
                const int c = x.firstChild;
                m_nodes[size_t(c)].pending = x.pending;
                for (int g = x.pending; g >= 0; g = m_groups[size_t(g)].next)
                    m_groups[size_t(g)].node = c;
                x.pending = -1;
                const char16_t edge = x.edge;
                detachChild(c);
                detachChild(n);
                freeNode(n);
                m_nodes[size_t(c)].edge = edge;
                attachChild(parent, c);
            }
            return;
        }
    }

    // --- comparisons ---

    End endOf(const Text &t) const { return {&runOf(t), t.hi}; }
    // The store's characters before `end` (a span's, or a node's ending).
    End spanEnd(qsizetype end) const { return {&m_store, end}; }
    u64 endHash(const End &e, qsizetype length) const { return e.run->window(e.hi - length, e.hi, m_pw); }

    // How many characters two endings have in common, from `known` (known to agree) up
    // to `cap`.
    qsizetype common(const End &a, const End &b, qsizetype known, qsizetype cap) const
    {
        qsizetype good = known;
        // Most endings part within a few characters: those are compared one by one.
        for (const qsizetype direct = qMin(cap, known + 16); good < direct; ++good)
            if (a.at(good + 1) != b.at(good + 1))
                return good;
        for (qsizetype step = 16; good < cap; step *= 2) {
            const qsizetype probe = qMin(cap, good + step);
            if (endHash(a, probe) == endHash(b, probe)) {
                good = probe;
                continue;
            }
            qsizetype lo = good;
            qsizetype hi = probe - 1;
            while (lo < hi) {
                const qsizetype mid = (lo + hi + 1) / 2;
                if (endHash(a, mid) == endHash(b, mid))
                    lo = mid;
                else
                    hi = mid - 1;
            }
            return lo;
        }
        return good;
    }

    // --- one step ---

    // The segments that end with the span (its end in the store `end`, `size`
    // characters) into `m_ends`, taken out of the tree, and into `m_bodies` those whose
    // whole text is the span's last `bodySize` characters (-1: none), which stay filed.
    void find(qsizetype end, qsizetype size, qsizetype bodySize)
    {
        const End span = spanEnd(end);
        std::vector<int> &path = m_path; // the span's way down, node by node
        path.assign(1, m_root);
        int edgeChild = -1; // past the last node of the way: the node whose edge it follows part of
        qsizetype edgeMatch = 0;
        m_compared.clear();
        int collected = -1;
        for (;;) {
            const int x = path.back();
            const qsizetype depth = m_nodes[size_t(x)].depth;
            if (depth == size) {
                collected = x;
                break;
            }
            if (depth == bodySize)
                for (int s = m_nodes[size_t(x)].segs; s >= 0; s = m_segs[size_t(s)].regNext)
                    m_bodies.push_back(s);
            const int y = child(x, span.at(depth + 1));
            if (y < 0)
                break;
            for (int g = m_nodes[size_t(y)].pending; g >= 0;) {
                const Group &group = m_groups[size_t(g)];
                const int next = group.next;
                const Text &first = m_segs[size_t(group.first)].text;
                const qsizetype cap = qMin<qsizetype>(group.depth, size);
                const qsizetype agree = common(endOf(first), span, depth + 1, cap);
                if (agree < cap) {
                    // The whole group parts from the span here.
                    m_compared.push_back({agree, fromEnd(first, agree + 1), g});
                } else {
                    // Its segments agree with the span as far as with one another: past
                    // that, each on its own.
                    m_taken.clear();
                    takeList(group.first, m_taken);
                    freeGroup(g);
                    for (const int s : m_taken) {
                        const Text &t = m_segs[size_t(s)].text;
                        const qsizetype mine = cap == size ? size : common(endOf(t), span, cap, qMin(t.size(), size));
                        if (mine == size)
                            m_ends.push_back(s);
                        else
                            m_compared.push_back({mine, mine == t.size() ? kWhole : int(fromEnd(t, mine + 1)), -1 - s});
                    }
                }
                g = next;
            }
            m_nodes[size_t(y)].pending = -1;
            m_touched.push_back(y);
            if (m_nodes[size_t(y)].placeholder)
                break;
            const qsizetype reach = qMin<qsizetype>(m_nodes[size_t(y)].depth, size);
            const qsizetype agree = common(spanEnd(m_nodes[size_t(y)].repEnd), span, depth + 1, reach);
            if (agree < reach) {
                edgeChild = y;
                edgeMatch = agree;
                break;
            }
            if (m_nodes[size_t(y)].depth > size) {
                collected = y;
                edgeChild = y;
                edgeMatch = size;
                break;
            }
            path.push_back(y);
        }
        if (collected >= 0)
            collect(collected, m_ends);

        // What was compared on the way is filed where it parts from the span; segments
        // that part at the same place, by the same character, wait there as a group.
        std::sort(m_compared.begin(), m_compared.end());
        size_t i = 0;
        for (size_t k = 0; k < m_compared.size();) {
            const Compared &c = m_compared[k];
            const qsizetype d = c.depth;
            while (i + 1 < path.size() && m_nodes[size_t(path[i + 1])].depth <= d)
                ++i;
            int n;
            if (m_nodes[size_t(path[i])].depth == d) {
                n = path[i];
            } else if (i + 1 < path.size()) {
                n = split(path[i + 1], d);
                path.insert(path.begin() + qsizetype(i) + 1, n);
                ++i;
            } else if (edgeChild >= 0 && d <= edgeMatch) {
                n = split(edgeChild, d);
                path.push_back(n);
                ++i;
            } else {
                // Past where the span leaves the tree: a new node on its way.
                if (edgeChild >= 0) {
                    if (m_nodes[size_t(path[i])].depth < edgeMatch) {
                        path.push_back(split(edgeChild, edgeMatch));
                        ++i;
                    }
                    edgeChild = -1;
                }
                const char16_t ch = span.at(m_nodes[size_t(path[i])].depth + 1);
                n = child(path[i], ch);
                if (n < 0) {
                    n = newNode();
                    m_nodes[size_t(n)].edge = ch;
                    attachChild(path[i], n);
                }
                settle(n, d, end);
                path.push_back(n);
                ++i;
            }
            if (c.id >= 0) {
                placeGroup(c.id, n, char16_t(c.next));
                ++k;
                continue;
            }
            if (c.next == kWhole) {
                const int s = -1 - c.id;
                linkWhole(s, n);
                if (d == bodySize)
                    m_bodies.push_back(s);
                ++k;
                continue;
            }
            // Segments on their own that part here by the same character.
            size_t last = k + 1;
            while (last < m_compared.size() && m_compared[last].depth == d && m_compared[last].next == c.next
                   && m_compared[last].id < 0)
                ++last;
            const int firstSeg = -1 - c.id;
            const Text &lead = m_segs[size_t(firstSeg)].text;
            qsizetype shared = lead.size();
            for (size_t j = k + 1; j < last; ++j) {
                const Text &t = m_segs[size_t(-1 - m_compared[j].id)].text;
                shared = common(endOf(t), endOf(lead), d + 1, qMin(shared, t.size()));
            }
            const int g = newGroup(int(shared));
            for (size_t j = k; j < last; ++j)
                addMember(-1 - m_compared[j].id, g);
            placeGroup(g, n, char16_t(c.next));
            k = last;
        }
        if (collected >= 0)
            dropSubtree(collected);
    }

    bool endsWithSpan(const Text &t, QStringView span) const
    {
        return t.size() >= span.size()
            && std::memcmp(chars(t) + t.size() - span.size(), span.utf16(), size_t(span.size()) * 2) == 0;
    }

    // Deletes every copy of the span, the last `size` characters of the store, from the
    // text.
    void step(qsizetype size)
    {
        const qsizetype end = m_store.hi();
        const QStringView span(m_store.ptr(end - size), size);
        const qsizetype tail = span.startsWith(u'>') ? 1 : span.startsWith(u"a>") ? 2 : span.startsWith(u"/a>") ? 3 : 0;

        m_ends.clear();
        m_bodies.clear();
        find(end, size, tail > 0 ? size - tail : -1);

        std::vector<int> &marked = m_marked;
        marked.clear();
        for (const int s : m_ends) {
            if (endsWithSpan(m_segs[size_t(s)].text, span)) {
                m_segs[size_t(s)].mark = kCut;
                marked.push_back(s);
            } else {
                fileFrontier(s, m_root); // hashes that collided: not a copy
            }
        }
        // The head segment ends with the span whatever the hashes say.
        if (m_segs[size_t(m_first)].mark != kCut) {
            unlink(m_first);
            m_segs[size_t(m_first)].mark = kCut;
            marked.push_back(m_first);
        }
        const QStringView body = QStringView(span).sliced(tail);
        for (const int s : m_bodies) {
            const Text &t = m_segs[size_t(s)].text;
            m_segs[size_t(s)].body = t.size() == body.size()
                && std::memcmp(chars(t), body.utf16(), size_t(body.size()) * 2) == 0;
        }
        // A copy that takes the tail of the "</a>" before a body is deleted unless the
        // copy before it, which it would overlap, was: along a run of bodies, every
        // other one.
        qint64 copies = qint64(marked.size());
        for (const int s : m_bodies) {
            const Seg &first = m_segs[size_t(s)];
            if (!first.body || (first.prev >= 0 && m_segs[size_t(first.prev)].body))
                continue;
            bool before = first.prev < 0 || m_segs[size_t(first.prev)].mark == kCut;
            for (int x = s; x >= 0 && m_segs[size_t(x)].body; x = m_segs[size_t(x)].next) {
                if (before) {
                    before = false;
                    continue;
                }
                const int prev = m_segs[size_t(x)].prev;
                m_segs[size_t(x)].mark = kTaken;
                unlink(x);
                marked.push_back(x);
                m_segs[size_t(prev)].mark = kTailLost;
                unlink(prev);
                marked.push_back(prev);
                ++copies;
                before = true;
            }
        }
        for (const int s : m_bodies)
            m_segs[size_t(s)].body = false;

        qint64 opens = 0;
        for (qsizetype i = 0; i + 1 < size; ++i)
            if (span[i] == u'<' && span[i + 1] == u'a')
                ++opens;
        m_opens -= opens * copies;

        const Seg &head = m_segs[size_t(m_first)];
        m_headKept = head.text.size() - size;
        for (const int s : marked) {
            const Seg &g = m_segs[size_t(s)];
            if (g.alive && g.mark != kNone && (g.prev < 0 || m_segs[size_t(g.prev)].mark == kNone))
                applyRun(s, size, tail);
        }
        for (const int n : m_touched)
            prune(n);
        m_touched.clear();
    }

    // How many characters at the start of `b` complete a "</a>" begun at the end of `a`
    // (0: none forms).
    int closeAcross(const Text &a, const Text &b) const
    {
        char16_t w[6];
        const int left = int(qMin<qsizetype>(3, a.size()));
        const int right = int(qMin<qsizetype>(3, b.size()));
        for (int k = 0; k < left; ++k)
            w[k] = fromEnd(a, left - k);
        const char16_t *bc = chars(b);
        for (int k = 0; k < right; ++k)
            w[left + k] = bc[k];
        for (int p = 0; p < left; ++p)
            if (p + 4 <= left + right && p + 4 > left && w[p] == u'<' && w[p + 1] == u'/' && w[p + 2] == u'a'
                && w[p + 3] == u'>')
                return p + 4 - left;
        return 0;
    }
    bool openAcross(const Text &a, const Text &b) const
    {
        return !a.empty() && !b.empty() && fromEnd(a, 1) == u'<' && chars(b)[0] == u'a';
    }

    // The segments from `first` on that this step changes, one after the other, with
    // what is left of them joined up, and to the unchanged segment (or the tail piece)
    // after them. Where a "</a>" forms across a joint, it ends a new segment there.
    void applyRun(int first, qsizetype spanSize, qsizetype tail)
    {
        Text left;
        int cur = first;
        while (m_segs[size_t(cur)].mark != kNone) {
            Seg &s = m_segs[size_t(cur)];
            Text piece = s.text;
            if (s.mark == kCut)
                popBack(piece, spanSize);
            else if (s.mark == kTailLost)
                popBack(piece, tail);
            else
                release(piece);
            const int next = s.next;
            removeSegment(cur);
            cur = next;
            if (piece.empty())
                continue;
            if (left.empty()) {
                left = piece;
                continue;
            }
            const int taken = closeAcross(left, piece);
            if (taken > 0) {
                insertSegment(cur, concat(left, copyFront(piece, taken)));
                popFront(piece, taken);
                left = piece;
                continue;
            }
            if (openAcross(left, piece))
                ++m_opens;
            left = concat(left, piece);
        }
        if (left.empty())
            return;
        const int taken = closeAcross(left, m_segs[size_t(cur)].text);
        if (taken > 0) {
            insertSegment(cur, concat(left, copyFront(m_segs[size_t(cur)].text, taken)));
            Seg &y = m_segs[size_t(cur)];
            popFront(y.text, taken);
            if (y.close && y.reg >= 0) {
                // Filed by an ending it may no longer have whole: filed again, higher
                // up where needed.
                const qsizetype size = y.text.size();
                const bool fits = y.pending && m_groups[size_t(y.reg)].depth <= size;
                if (!fits) {
                    const int node = y.pending ? m_nodes[size_t(m_groups[size_t(y.reg)].node)].parent : y.reg;
                    unlink(cur);
                    fileAt(cur, node, size);
                }
            }
            return;
        }
        Seg &y = m_segs[size_t(cur)];
        if (openAcross(left, y.text))
            ++m_opens;
        y.text = concat(left, y.text);
        if (y.close && y.reg >= 0 && !y.pending) {
            // Its whole text was the ending of its node: now longer, it waits under the
            // node for its next character.
            const int node = y.reg;
            unlink(cur);
            fileFrontier(cur, node);
        }
    }

    Powers m_pw;
    const RunContext *m_ctx;
    Run m_page;
    Run m_store; // the characters of the spans, one after the other
    std::vector<Run> m_runs;
    std::vector<int> m_freeRuns;
    std::vector<Seg> m_segs;
    std::vector<int> m_freeSegs;
    int m_first = -1;
    std::vector<Node> m_nodes;
    std::vector<int> m_freeNodes;
    ChildTable m_children;
    int m_root = -1;
    qint64 m_opens = 0;     // the "<a" of the text
    qsizetype m_headKept = 0; // what the last step left of the head segment, at the front of the new one
    // Working lists of a step, kept for their room.
    std::vector<int> m_touched;
    std::vector<int> m_ends;
    std::vector<int> m_bodies;
    std::vector<int> m_marked;
    std::vector<int> m_taken;
    std::vector<int> m_path;
    std::vector<int> m_stack;
    // A group (id >= 0) or a segment (-1 - id) compared with a span, and where it parts
    // from it: after `depth` characters, by `next` (kWhole: the segment is no longer).
    struct Compared {
        qsizetype depth;
        int next;
        int id;
        bool operator<(const Compared &o) const
        {
            return depth != o.depth ? depth < o.depth : next != o.next ? next < o.next : id < o.id;
        }
    };
    static constexpr int kWhole = -1;
    std::vector<Compared> m_compared;
    std::vector<Group> m_groups;
    std::vector<int> m_freeGroups;
};

} // namespace

LoopSpans AnchorLoopSpans(QStringView text, const RunContext *ctx)
{
    return AnchorLoop(text, ctx).run();
}

} // namespace quorin
