#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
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

// A set of texts held as 64-bit fingerprints of them (a hash with a seed drawn at
// start-up): 8 bytes a slot, whatever the length of the texts, at most three slots in
// four in use. Two different texts share a fingerprint with a chance of about one in
// 10^19 per pair (one in 10^7 for a crawl of a million addresses).
class FingerprintSet
{
public:
    static std::uint64_t fingerprintOf(QStringView text);

    bool contains(std::uint64_t fingerprint) const;
    // Inserts the fingerprint unless the set holds it; returns whether it did.
    bool insert(std::uint64_t fingerprint);
    void erase(std::uint64_t fingerprint);
    void clear();
    size_t size() const { return m_used; }
    size_t bytes() const { return m_slots.capacity() * sizeof(std::uint64_t); }

private:
    // 0 marks an empty slot and 1 an erased one; fingerprints are kept off both.
    static std::uint64_t stored(std::uint64_t fingerprint) { return fingerprint < 2 ? fingerprint + 2 : fingerprint; }
    qsizetype find(std::uint64_t key) const;
    void rebuild(size_t capacity);

    std::vector<std::uint64_t> m_slots;
    size_t m_used = 0;
    size_t m_erased = 0;
};

// A set of addresses kept as their fingerprints (see FingerprintSet): a lookup reads one
// slot of 8 bytes instead of comparing texts, whatever the length of the addresses.
// As in CrawlQueue, two different addresses are taken for one with a chance of about
// one in 10^7 for a crawl of a million addresses.
class AddressSet
{
public:
    bool contains(QStringView address) const { return m_set.contains(FingerprintSet::fingerprintOf(address)); }
    // Inserts `address` unless the set holds it; returns whether it did.
    bool insert(QStringView address) { return m_set.insert(FingerprintSet::fingerprintOf(address)); }
    size_t size() const { return m_set.size(); }

private:
    FingerprintSet m_set;
};

// An entry of a crawl queue: an address, the page it was found on (none for the
// root) and its depth.
struct QueueEntry {
    QString address;
    QString foundOn;
    int depth = 0;
};

// Queue entries, first in, first out. The first kInMemory of them are held in memory;
// the rest wait in a temporary file, so that a queue of millions of entries keeps a few
// thousand in memory (where no temporary file can be written, they stay in memory). In
// the file an entry names the page it was found on only where it differs from the
// entry's before, so that the links of one page cost it once.
class EntryQueue
{
public:
    static constexpr qsizetype kInMemory = 4096;

    EntryQueue();
    ~EntryQueue();
    EntryQueue(const EntryQueue &) = delete;
    EntryQueue &operator=(const EntryQueue &) = delete;

    bool empty() const { return m_size == 0; }
    qsizetype size() const { return m_size; }
    QueueEntry &front() { return m_head.front(); }
    const QueueEntry &front() const { return m_head.front(); }
    void push_back(QueueEntry entry);
    void pop_front();
    void clear();
    // The addresses of all entries, in order, and that of entry i (read from the file
    // where they wait there).
    QStringList addresses() const;
    QString addressAt(qsizetype i) const;

private:
    struct Spill;
    void refill();
    void keepInMemory();

    std::deque<QueueEntry> m_head;  // entries 0 .. m_head.size() - 1
    std::unique_ptr<Spill> m_spill; // the entries after them, in order
    qsizetype m_size = 0;
};

// The crawl queue: absolute page addresses, first in, first out, never holding the
// same address twice. Entry 0 is the page being processed. The duplicate test is an
// exact, case-sensitive comparison of fingerprints and takes constant time, and the
// entries beyond the first few thousand wait in a temporary file (EntryQueue), so that
// a crawl of millions of pages keeps little more than their fingerprints in memory.
// Each entry knows its depth: the root address (the first entry of an empty queue) is
// at depth 0, and an address appended while entry 0 is at depth d is at depth d + 1.
// It also knows the page it was found on: entry 0 when it was appended (none for an
// address appended to an empty queue).
class CrawlQueue
{
public:
    static constexpr qsizetype kInMemory = EntryQueue::kInMemory;

    static std::uint64_t fingerprintOf(QStringView address) { return FingerprintSet::fingerprintOf(address); }

    bool isEmpty() const { return m_entries.empty(); }
    qsizetype size() const { return m_entries.size(); }
    const QString &front() const { return m_entries.front().address; }
    int frontDepth() const { return m_entries.empty() ? 0 : m_entries.front().depth; }
    // The page on which entry 0 was found.
    const QString &frontFoundOn() const { return m_entries.front().foundOn; }
    // Entry i (read from the file when it waits there).
    QString at(qsizetype i) const { return m_entries.addressAt(i); }
    bool contains(QStringView address) const { return m_set.contains(fingerprintOf(address)); }
    bool contains(QStringView address, std::uint64_t fingerprint) const
    {
        (void)address;
        return m_set.contains(fingerprint);
    }

    // Appends `address` unless the queue already holds it; returns whether it did.
    bool append(const QString &address) { return append(address, fingerprintOf(address)); }
    bool append(const QString &address, std::uint64_t fingerprint);
    // Appends an entry of a queue taken up again at its known depth (no less than the
    // depth of the entry before it) and the page it was found on; returns whether it
    // did, as append().
    bool restore(const QString &address, int depth, const QString &foundOn);
    // Told of every address that append() adds, with its depth.
    void setAppendWatcher(std::function<void(const QString &address, int depth)> watcher)
    {
        m_watcher = std::move(watcher);
    }
    void popFront();
    void clear();
    QStringList toList() const { return m_entries.addresses(); }

    // Memory held for the duplicate test, in bytes.
    size_t fingerprintBytes() const { return m_set.bytes(); }

private:
    bool add(const QString &address, std::uint64_t fingerprint, int depth, const QString &foundOn);

    EntryQueue m_entries;
    int m_lastDepth = 0; // of the last entry appended
    FingerprintSet m_set;
    std::function<void(const QString &, int)> m_watcher;
};

} // namespace quorin
