#include "crawlqueue.h"

namespace quorin {

qsizetype TextSet::find(QStringView text, size_t hash) const
{
    if (m_slots.empty())
        return -1;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &slot = m_slots[i];
        if (slot.state == Empty)
            return -1;
        if (slot.state == Full && slot.hash == hash && slot.text == text)
            return qsizetype(i);
    }
}

bool TextSet::insert(const QString &text, size_t hash)
{
    if (find(text, hash) >= 0)
        return false;
    // At most half the slots in use or erased, so probes stay short and end.
    if ((m_used + m_erased + 1) * 2 > m_slots.size())
        rebuild(m_used * 4 > m_slots.size() ? m_slots.size() * 2 : m_slots.size());
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    while (m_slots[i].state == Full)
        i = (i + 1) & mask;
    if (m_slots[i].state == Erased)
        --m_erased;
    m_slots[i] = {hash, text, Full};
    ++m_used;
    return true;
}

void TextSet::erase(QStringView text)
{
    const qsizetype i = find(text, hashOf(text));
    if (i < 0)
        return;
    m_slots[size_t(i)].state = Erased;
    m_slots[size_t(i)].text = QString();
    --m_used;
    ++m_erased;
}

void TextSet::clear()
{
    m_slots.clear();
    m_used = 0;
    m_erased = 0;
}

void TextSet::rebuild(size_t capacity)
{
    capacity = capacity < 16 ? 16 : capacity;
    std::vector<Slot> old;
    old.swap(m_slots);
    m_slots.resize(capacity);
    m_erased = 0;
    const size_t mask = capacity - 1;
    for (Slot &slot : old) {
        if (slot.state != Full)
            continue;
        size_t i = slot.hash & mask;
        while (m_slots[i].state == Full)
            i = (i + 1) & mask;
        m_slots[i] = std::move(slot);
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
