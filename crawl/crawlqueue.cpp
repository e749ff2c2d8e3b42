#include "crawlqueue.h"

namespace quorin {

bool CrawlQueue::append(const QString &address)
{
    if (!m_set.insert(address).second)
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
