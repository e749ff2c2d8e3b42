#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <deque>
#include <vector>

namespace quorin {

// A set of texts that keeps each text's hash, so that a lookup compares whole texts
// only when the hashes agree (page addresses share long beginnings). Open addressing
// over compact slots; the characters of the texts lie one after another in one buffer,
// so that a lookup in a set of many thousand addresses touches two places in memory.
// A lookup by a text view copies nothing.
class TextSet
{
public:
    static size_t hashOf(QStringView text) { return qHash(text); }

    bool contains(QStringView text) const { return contains(text, hashOf(text)); }
    bool contains(QStringView text, size_t hash) const { return find(text, hash) >= 0; }
    // Inserts `text` unless the set holds it; returns whether it did.
    bool insert(QStringView text) { return insert(text, hashOf(text)); }
    bool insert(QStringView text, size_t hash);
    void erase(QStringView text);
    void clear();
    size_t size() const { return m_used; }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
    static constexpr std::uint32_t kErased = 0xFFFFFFFE;
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t offset = 0;
        std::uint32_t length = kEmpty; // or kErased
    };
    qsizetype find(QStringView text, size_t hash) const;
    void rebuild(size_t capacity);

    std::vector<Slot> m_slots;
    std::vector<char16_t> m_chars;
    size_t m_used = 0;
    size_t m_erased = 0;
};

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
    bool contains(QStringView address) const { return m_set.contains(address); }
    bool contains(QStringView address, size_t hash) const { return m_set.contains(address, hash); }

    // Appends `address` unless the queue already holds it; returns whether it did.
    bool append(const QString &address) { return append(address, TextSet::hashOf(address)); }
    bool append(const QString &address, size_t hash);
    void popFront();
    void clear();
    QStringList toList() const;

private:
    std::deque<QString> m_items;
    TextSet m_set;
};

} // namespace quorin
