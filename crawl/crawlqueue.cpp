#include "crawlqueue.h"

#include <QHash>
#include <QTemporaryFile>

#include <algorithm>
#include <cstring>
#include <functional>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quorin {

namespace {

// Big tables go on huge pages where the system offers them: lookups jump all over
// them, and a miss in the address translation costs more than one in the cache.
template<typename T> void PreferHugePages(std::vector<T> &v)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr size_t kHuge = size_t(2) << 20;
    const size_t bytes = v.capacity() * sizeof(T);
    if (bytes < kHuge)
        return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(v.data()) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(v.data()) + bytes) & ~(kHuge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)v;
#endif
}

} // namespace

qsizetype TextSet::find(QStringView text, size_t hash) const
{
    if (m_slots.empty())
        return -1;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &slot = m_slots[i];
        if (slot.length == kEmpty)
            return -1;
        if (slot.hash == hash && slot.length == std::uint32_t(text.size())
            && std::equal(text.utf16(), text.utf16() + text.size(), m_chars.data() + slot.offset))
            return qsizetype(i);
    }
}

bool TextSet::insert(QStringView text, size_t hash)
{
    if (find(text, hash) >= 0)
        return false;
    // At most half the slots in use or erased, so probes stay short and end.
    if ((m_used + m_erased + 1) * 2 > m_slots.size())
        rebuild(m_used * 4 > m_slots.size() ? m_slots.size() * 2 : m_slots.size());
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    while (m_slots[i].length < kErased)
        i = (i + 1) & mask;
    if (m_slots[i].length == kErased)
        --m_erased;
    if (m_chars.size() + size_t(text.size()) > m_chars.capacity()) {
        m_chars.reserve(std::max(m_chars.capacity() * 2, m_chars.size() + size_t(text.size()) + 4096));
        PreferHugePages(m_chars);
    }
    m_slots[i] = {hash, std::uint32_t(m_chars.size()), std::uint32_t(text.size())};
    m_chars.insert(m_chars.end(), text.utf16(), text.utf16() + text.size());
    ++m_used;
    return true;
}

void TextSet::erase(QStringView text)
{
    const qsizetype i = find(text, hashOf(text));
    if (i < 0)
        return;
    m_slots[size_t(i)].length = kErased;
    --m_used;
    ++m_erased;
}

void TextSet::clear()
{
    m_slots.clear();
    m_chars.clear();
    m_used = 0;
    m_erased = 0;
}

void TextSet::rebuild(size_t capacity)
{
    capacity = capacity < 16 ? 16 : capacity;
    std::vector<Slot> old;
    old.swap(m_slots);
    m_slots.resize(capacity);
    PreferHugePages(m_slots);
    m_erased = 0;
    const size_t mask = capacity - 1;
    for (const Slot &slot : old) {
        if (slot.length >= kErased)
            continue;
        size_t i = slot.hash & mask;
        while (m_slots[i].length != kEmpty)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

std::uint64_t FingerprintSet::fingerprintOf(QStringView text)
{
    // The seed differs from one start of the program to the next, so no page can be
    // made to hold addresses that share a fingerprint.
    static const size_t seed = QHashSeed::globalSeed() ^ size_t(0x9E3779B97F4A7C15ull);
    // The length goes into the seed as well: for short texts the string hash pads the
    // last block with zeros, so "x" and "x" followed by NUL characters would share one.
    return std::uint64_t(qHash(text, seed ^ (size_t(text.size()) * size_t(0xFF51AFD7ED558CCDull))));
}

qsizetype FingerprintSet::find(std::uint64_t key) const
{
    if (m_slots.empty())
        return -1;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = size_t(key) & mask;; i = (i + 1) & mask) {
        if (m_slots[i] == key)
            return qsizetype(i);
        if (m_slots[i] == 0)
            return -1;
    }
}

bool FingerprintSet::contains(std::uint64_t fingerprint) const
{
    return find(stored(fingerprint)) >= 0;
}

bool FingerprintSet::insert(std::uint64_t fingerprint)
{
    const std::uint64_t key = stored(fingerprint);
    if (find(key) >= 0)
        return false;
    if ((m_used + m_erased + 1) * 4 > m_slots.size() * 3)
        rebuild((m_used + 1) * 2 > m_slots.size() ? m_slots.size() * 2 : m_slots.size());
    const size_t mask = m_slots.size() - 1;
    size_t i = size_t(key) & mask;
    while (m_slots[i] > 1)
        i = (i + 1) & mask;
    if (m_slots[i] == 1)
        --m_erased;
    m_slots[i] = key;
    ++m_used;
    return true;
}

void FingerprintSet::erase(std::uint64_t fingerprint)
{
    const qsizetype i = find(stored(fingerprint));
    if (i < 0)
        return;
    m_slots[size_t(i)] = 1;
    --m_used;
    ++m_erased;
}

void FingerprintSet::clear()
{
    m_slots = {};
    m_used = 0;
    m_erased = 0;
}

void FingerprintSet::rebuild(size_t capacity)
{
    capacity = capacity < 16 ? 16 : capacity;
    std::vector<std::uint64_t> old;
    old.swap(m_slots);
    m_slots.assign(capacity, 0);
    PreferHugePages(m_slots);
    m_erased = 0;
    const size_t mask = capacity - 1;
    for (const std::uint64_t key : old) {
        if (key <= 1)
            continue;
        size_t i = size_t(key) & mask;
        while (m_slots[i] != 0)
            i = (i + 1) & mask;
        m_slots[i] = key;
    }
}

// ---------------------------------------------------------------------------

// Entries written one after another, each as a 32-bit length and the UTF-16 code units
// of its address, then those of the page it was found on, or kSame where that is the
// page of the entry before. New entries gather in a buffer that is written when it
// grows large or when entries are read back; reading starts where the last read
// stopped.
struct CrawlQueue::Spill {
    QTemporaryFile file;
    bool usable = false;
    qint64 readPos = 0;
    qsizetype count = 0;
    QByteArray pending;
    QString lastWritten; // the found-on page of the last entry written
    QString lastRead;    // the found-on page of the last entry read back

    static constexpr qsizetype kWriteBytes = 1 << 20;
    static constexpr std::uint32_t kSame = 0xFFFFFFFF;

    void put(const QString &text)
    {
        const auto length = std::uint32_t(text.size());
        pending.append(reinterpret_cast<const char *>(&length), sizeof length);
        pending.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    }
    // False when the file could not take the entries; they then stay in `pending`.
    bool push(const Entry &entry)
    {
        put(entry.address);
        if (entry.foundOn == lastWritten) {
            pending.append(reinterpret_cast<const char *>(&kSame), sizeof kSame);
        } else {
            put(entry.foundOn);
            lastWritten = entry.foundOn;
        }
        ++count;
        return pending.size() < kWriteBytes || flush();
    }
    bool flush()
    {
        if (pending.isEmpty())
            return true;
        if (!file.seek(file.size()) || file.write(pending) != pending.size() || !file.flush())
            return false;
        pending.clear();
        return true;
    }
    // Hands on up to `max` entries from `from` on, first those in the file, then those
    // still in `pending`, `foundOn` being the found-on page of the entry before `from`
    // (and of the last one handed on, when it returns); returns the file position after
    // the last one read from it.
    qint64 readFrom(qint64 from, qsizetype max, QString &foundOn, const std::function<void(Entry &&)> &take)
    {
        qsizetype k = 0;
        qint64 at = from;
        // One text of the file; false at its end or where it fails.
        const auto text = [&](QString &out, bool mayBeSame) {
            std::uint32_t length = 0;
            if (file.read(reinterpret_cast<char *>(&length), sizeof length) != qint64(sizeof length))
                return false;
            if (mayBeSame && length == kSame)
                return true;
            out = QString(qsizetype(length), Qt::Uninitialized);
            const qint64 bytes = qint64(length) * 2;
            return file.read(reinterpret_cast<char *>(out.data()), bytes) == bytes;
        };
        if (file.seek(from)) {
            for (; k < max; ++k) {
                Entry entry;
                QString page = foundOn;
                if (!text(entry.address, false) || !text(page, true))
                    break;
                foundOn = page;
                entry.foundOn = std::move(page);
                take(std::move(entry));
                at = file.pos();
            }
        }
        qsizetype p = 0;
        const auto buffered = [&](QString &out, bool mayBeSame) {
            std::uint32_t length = 0;
            std::memcpy(&length, pending.constData() + p, sizeof length);
            p += sizeof length;
            if (mayBeSame && length == kSame)
                return;
            out = QString(reinterpret_cast<const QChar *>(pending.constData() + p), qsizetype(length));
            p += qsizetype(length) * 2;
        };
        for (; k < max && p + qsizetype(sizeof(std::uint32_t)) <= pending.size(); ++k) {
            Entry entry;
            buffered(entry.address, false);
            buffered(foundOn, true);
            entry.foundOn = foundOn;
            take(std::move(entry));
        }
        return at;
    }
};

CrawlQueue::CrawlQueue() = default;
CrawlQueue::~CrawlQueue() = default;

bool CrawlQueue::append(const QString &address, std::uint64_t fingerprint)
{
    const int depth = m_size == 0 ? 0 : frontDepth() + 1;
    if (!add(address, fingerprint, depth, m_head.empty() ? QString() : m_head.front().address))
        return false;
    if (m_watcher)
        m_watcher(address, depth);
    return true;
}

bool CrawlQueue::restore(const QString &address, int depth, const QString &foundOn)
{
    if (!m_depths.empty())
        depth = qMax(depth, m_depths.back().depth);
    return add(address, fingerprintOf(address), depth, foundOn);
}

bool CrawlQueue::add(const QString &address, std::uint64_t fingerprint, int depth, const QString &foundOn)
{
    if (!m_set.insert(fingerprint))
        return false;
    if (m_depths.empty() || m_depths.back().depth != depth)
        m_depths.push_back({depth, 0});
    ++m_depths.back().count;
    ++m_size;

    Entry entry{address, foundOn};
    if (qsizetype(m_head.size()) < kInMemory && (!m_spill || m_spill->count == 0)) {
        m_head.push_back(std::move(entry));
        return true;
    }
    if (!m_spill) {
        m_spill = std::make_unique<Spill>();
        m_spill->usable = m_spill->file.open();
    }
    if (!m_spill->usable) {
        m_head.push_back(std::move(entry)); // no temporary file: memory it is
        return true;
    }
    if (!m_spill->push(entry))
        keepInMemory();
    return true;
}

void CrawlQueue::keepInMemory()
{
    m_spill->readFrom(m_spill->readPos, m_spill->count, m_spill->lastRead,
                      [&](Entry &&entry) { m_head.push_back(std::move(entry)); });
    m_spill = std::make_unique<Spill>(); // not usable: the file is gone for good
}

void CrawlQueue::popFront()
{
    if (m_head.empty())
        return;
    m_set.erase(fingerprintOf(m_head.front().address));
    m_head.pop_front();
    --m_size;
    if (--m_depths.front().count == 0)
        m_depths.pop_front();
    if (m_head.empty())
        refill();
}

void CrawlQueue::refill()
{
    if (!m_spill || m_spill->count == 0)
        return;
    if (!m_spill->flush()) {
        keepInMemory();
        return;
    }
    qsizetype taken = 0;
    m_spill->readPos = m_spill->readFrom(m_spill->readPos, kInMemory, m_spill->lastRead, [&](Entry &&entry) {
        m_head.push_back(std::move(entry));
        ++taken;
    });
    m_spill->count = taken == 0 ? 0 : m_spill->count - taken; // nothing read: the file failed
    if (m_spill->count == 0) {
        // Everything read back: the file starts over.
        m_spill->file.resize(0);
        m_spill->readPos = 0;
    }
}

void CrawlQueue::clear()
{
    m_head.clear();
    m_spill.reset();
    m_depths.clear();
    m_size = 0;
    m_set.clear();
}

QStringList CrawlQueue::toList() const
{
    QStringList list;
    list.reserve(size());
    for (const Entry &entry : m_head)
        list << entry.address;
    if (m_spill && m_spill->count > 0) {
        QString foundOn = m_spill->lastRead;
        m_spill->readFrom(m_spill->readPos, m_spill->count, foundOn,
                          [&](Entry &&entry) { list << std::move(entry.address); });
    }
    return list;
}

QString CrawlQueue::at(qsizetype i) const
{
    if (i < qsizetype(m_head.size()))
        return m_head[size_t(i)].address;
    return toList().value(i);
}

} // namespace quorin
