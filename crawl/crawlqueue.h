#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <deque>
#include <unordered_set>

namespace quorin {

// A set of texts that keeps each text's hash, so that a lookup compares whole texts
// only when the hashes agree (page addresses share long beginnings).
struct TextHash {
    size_t operator()(const QString &text) const noexcept { return qHash(text); }
};
using TextSet = std::unordered_set<QString, TextHash>;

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
    bool contains(const QString &address) const { return m_set.count(address) != 0; }

    // Appends `address` unless the queue already holds it; returns whether it did.
    bool append(const QString &address);
    void popFront();
    void clear();
    QStringList toList() const;

private:
    std::deque<QString> m_items;
    TextSet m_set;
};

} // namespace quorin
