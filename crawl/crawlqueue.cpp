#include "crawlqueue.h"

#include <algorithm>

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

bool CrawlQueue::append(const QString &address, size_t hash)
{
    if (!m_set.insert(address, hash))
        return false;
    m_items.push_back(address);
    return true;
}

void CrawlQueue::popFront()
{
    if (m_items.empty())
        return;
    m_set.erase(m_items.front());
    m_items.pop_front();
}

void CrawlQueue::clear()
{
    m_items.clear();
    m_set.clear();
}

QStringList CrawlQueue::toList() const
{
    QStringList list;
    list.reserve(size());
    for (const QString &item : m_items)
        list << item;
    return list;
}

} // namespace quorin
