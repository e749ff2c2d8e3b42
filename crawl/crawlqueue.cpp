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
// of its address, its depth, then the length and code units of the page it was found
// on, or kSame where that is the page of the entry before. New entries gather in a
// buffer that is written when it grows large or when entries are read back; reading
// starts where the last read stopped.
struct EntryQueue::Spill {
    QTemporaryFile file;
    bool usable = false;
    qint64 readPos = 0;
    qsizetype count = 0;
    QByteArray pending;
    QString lastWritten; // the found-on page of the last entry written
    QString lastRead;    // the found-on page of the last entry read back

    static constexpr qsizetype kWriteBytes = 1 << 20;
    static constexpr std::uint32_t kSame = 0xFFFFFFFF;

    void putNumber(std::uint32_t n) { pending.append(reinterpret_cast<const char *>(&n), sizeof n); }
    void putText(const QString &text)
    {
        putNumber(std::uint32_t(text.size()));
        pending.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    }
    // False when the file could not take the entries; they then stay in `pending`.
    bool push(const QueueEntry &entry)
    {
        putText(entry.address);
        putNumber(std::uint32_t(entry.depth));
        if (entry.foundOn == lastWritten) {
            putNumber(kSame);
        } else {
            putText(entry.foundOn);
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

    // Reads numbers and texts from the file, or from the bytes of `pending`.
    struct Reader {
        QFile *file = nullptr;
        const QByteArray *bytes = nullptr;
        qsizetype at = 0;
        bool number(std::uint32_t &n)
        {
            if (file)
                return file->read(reinterpret_cast<char *>(&n), sizeof n) == qint64(sizeof n);
            if (at + qsizetype(sizeof n) > bytes->size())
                return false;
            std::memcpy(&n, bytes->constData() + at, sizeof n);
            at += sizeof n;
            return true;
        }
        bool text(std::uint32_t length, QString &out)
        {
            out = QString(qsizetype(length), Qt::Uninitialized);
            const qint64 size = qint64(length) * 2;
            if (file)
                return file->read(reinterpret_cast<char *>(out.data()), size) == size;
            if (at + size > bytes->size())
                return false;
            std::memcpy(out.data(), bytes->constData() + at, size_t(size));
            at += size;
            return true;
        }
        // The next entry; `foundOn` is the found-on page of the entry before.
        bool entry(QueueEntry &e, QString &foundOn)
        {
            std::uint32_t length = 0;
            std::uint32_t depth = 0;
            std::uint32_t pageLength = 0;
            if (!number(length) || !text(length, e.address) || !number(depth) || !number(pageLength))
                return false;
            if (pageLength != kSame && !text(pageLength, foundOn))
                return false;
            e.depth = int(depth);
            e.foundOn = foundOn;
            return true;
        }
    };

    // Hands on up to `max` entries from `from` on, first those in the file, then those
    // still in `pending`, `foundOn` being the found-on page of the entry before `from`
    // (and of the last one handed on, when it returns); returns the file position after
    // the last one read from it.
    qint64 readFrom(qint64 from, qsizetype max, QString &foundOn, const std::function<void(QueueEntry &&)> &take)
    {
        qsizetype k = 0;
        qint64 at = from;
        if (file.seek(from)) {
            Reader r{&file};
            for (QueueEntry e; k < max; ++k) {
                QString page = foundOn;
                if (!r.entry(e, page))
                    break;
                foundOn = std::move(page);
                take(std::move(e));
                at = file.pos();
            }
        }
        Reader r{nullptr, &pending};
        for (QueueEntry e; k < max && r.entry(e, foundOn); ++k)
            take(std::move(e));
        return at;
    }
};

EntryQueue::EntryQueue() = default;
EntryQueue::~EntryQueue() = default;

void EntryQueue::push_back(QueueEntry entry)
{
    ++m_size;
    if (qsizetype(m_head.size()) < kInMemory && (!m_spill || m_spill->count == 0)) {
        m_head.push_back(std::move(entry));
        return;
    }
    if (!m_spill) {
        m_spill = std::make_unique<Spill>();
        m_spill->usable = m_spill->file.open();
    }
    if (!m_spill->usable) {
        m_head.push_back(std::move(entry)); // no temporary file: memory it is
        return;
    }
    if (!m_spill->push(entry))
        keepInMemory();
}

void EntryQueue::keepInMemory()
{
    m_spill->readFrom(m_spill->readPos, m_spill->count, m_spill->lastRead,
                      [&](QueueEntry &&entry) { m_head.push_back(std::move(entry)); });
    m_spill = std::make_unique<Spill>(); // not usable: the file is gone for good
}

void EntryQueue::pop_front()
{
    if (m_head.empty())
        return;
    m_head.pop_front();
    --m_size;
    if (m_head.empty())
        refill();
}

void EntryQueue::refill()
{
    if (!m_spill || m_spill->count == 0)
        return;
    if (!m_spill->flush()) {
        keepInMemory();
        return;
    }
    qsizetype taken = 0;
    m_spill->readPos = m_spill->readFrom(m_spill->readPos, kInMemory, m_spill->lastRead, [&](QueueEntry &&entry) {
        m_head.push_back(std::move(entry));
        ++taken;
    });
    m_spill->count = taken == 0 ? 0 : m_spill->count - taken; // nothing read: the file failed
    if (m_spill->count == 0) {
        // Everything read back: the file starts over.
        m_spill->file.resize(0);
        m_spill->readPos = 0;
        m_size = qsizetype(m_head.size()); // so, too, where a failed read lost entries
    }
}

void EntryQueue::clear()
{
    m_head.clear();
    m_spill.reset();
    m_size = 0;
}

QStringList EntryQueue::addresses() const
{
    QStringList list;
    list.reserve(size());
    for (const QueueEntry &entry : m_head)
        list << entry.address;
    if (m_spill && m_spill->count > 0) {
        QString foundOn = m_spill->lastRead;
        m_spill->readFrom(m_spill->readPos, m_spill->count, foundOn,
                          [&](QueueEntry &&entry) { list << std::move(entry.address); });
    }
    return list;
}

QString EntryQueue::addressAt(qsizetype i) const
{
    if (i < qsizetype(m_head.size()))
        return m_head[size_t(i)].address;
    return addresses().value(i);
}

// ---------------------------------------------------------------------------

bool CrawlQueue::append(const QString &address, std::uint64_t fingerprint)
{
    const bool empty = m_entries.empty();
    const int depth = empty ? 0 : frontDepth() + 1;
    if (!add(address, fingerprint, depth, empty ? QString() : m_entries.front().address))
        return false;
    if (m_watcher)
        m_watcher(address, depth);
    return true;
}

bool CrawlQueue::restore(const QString &address, int depth, const QString &foundOn)
{
    if (!m_entries.empty())
        depth = qMax(depth, m_lastDepth);
    return add(address, fingerprintOf(address), depth, foundOn);
}

bool CrawlQueue::add(const QString &address, std::uint64_t fingerprint, int depth, const QString &foundOn)
{
    if (!m_set.insert(fingerprint))
        return false;
    m_entries.push_back({address, foundOn, depth});
    m_lastDepth = depth;
    return true;
}

void CrawlQueue::popFront()
{
    if (m_entries.empty())
        return;
    m_set.erase(fingerprintOf(m_entries.front().address));
    m_entries.pop_front();
}

void CrawlQueue::clear()
{
    m_entries.clear();
    m_set.clear();
}

} // namespace quorin
