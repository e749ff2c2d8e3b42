#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>

namespace quorin {

// The crawl queue: absolute page addresses, first in, first out, never holding the
// same address twice. Entry 0 is the page being processed. The duplicate test is an
// exact, case-sensitive comparison and takes constant time.
class CrawlQueue
{
public:
    bool isEmpty() const { return m_items.empty(); }
    qsizetype size() const { return qsizetype(m_items.size()); }
    const QString &front() const { return m_items.front(); }
    const QString &at(qsizetype i) const { return m_items[size_t(i)]; }
    bool contains(const QString &address) const { return m_set.contains(address); }

    // Appends `address` unless the queue already holds it; returns whether it did.
    bool append(const QString &address);
    void popFront();
    void clear();
    QStringList toList() const;

private:
    std::deque<QString> m_items;
    QSet<QString> m_set;
};

} // namespace quorin
