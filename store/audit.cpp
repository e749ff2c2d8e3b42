#include "audit.h"

#include "store.h"

#include <QSet>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

using namespace Qt::StringLiterals;

namespace quorin {

namespace {

constexpr int kFactColumns = 21;
// Rows of facts that one statement of the link metrics changes.
constexpr int kUpdatesAtOnce = 50;
constexpr double kDamping = 0.85;
constexpr double kConvergence = 1e-10;
constexpr int kMaxRounds = 100;
// A redirect chain is followed this far at most.
constexpr int kMaxHops = 64;

QString Rows(const QString &row, int count)
{
    QString sql;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            sql += u", "_s;
        sql += row;
    }
    return sql;
}

// The separator of a graph row's targets.
constexpr QChar kTargetSeparator = u'\n';

// A 64-bit hash of an address in UTF-8, the same for every run of the program: the
// rounds of xxHash64 for short input, eight bytes at a time.
quint64 AddressHash(QByteArrayView address)
{
    constexpr quint64 k1 = 0x9e3779b185ebca87ULL, k2 = 0xc2b2ae3d27d4eb4fULL, k3 = 0x165667b19e3779f9ULL,
                      k4 = 0x85ebca77c2b2ae63ULL, k5 = 0x27d4eb2f165667c5ULL;
    const auto rotl = [](quint64 x, int r) { return (x << r) | (x >> (64 - r)); };
    const auto *p = reinterpret_cast<const uchar *>(address.data());
    const qsizetype size = address.size();
    quint64 h = k5 + quint64(size);
    qsizetype at = 0;
    for (; size - at >= 8; at += 8) {
        quint64 word;
        std::memcpy(&word, p + at, 8);
        h ^= rotl(word * k2, 31) * k1;
        h = rotl(h, 27) * k1 + k4;
    }
    if (size - at >= 4) {
        quint32 word;
        std::memcpy(&word, p + at, 4);
        h ^= quint64(word) * k1;
        h = rotl(h, 23) * k2 + k3;
        at += 4;
    }
    for (; at < size; ++at) {
        h ^= p[at] * k5;
        h = rotl(h, 11) * k1;
    }
    h ^= h >> 33;
    h *= k2;
    h ^= h >> 29;
    h *= k3;
    h ^= h >> 32;
    return h;
}

// A query read through SQLite's own interface, its texts as the file keeps them (UTF-8):
// reading a long text through QSqlQuery converts it twice.
class Utf8Rows
{
public:
    Utf8Rows(const Store &store, const char *sql)
    {
        // A server's rows come through the store, converted once more.
        if (store.isServer()) {
            m_store.emplace(store);
            m_sql = QString::fromUtf8(sql);
            return;
        }
        const QSqlDatabase db = store.db();
        const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
        if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0
            || !*static_cast<sqlite3 *const *>(handle.data()))
            throw StoreError(u"нет соединения с базой SQLite"_s);
        m_db = *static_cast<sqlite3 *const *>(handle.data());
        if (sqlite3_prepare_v2(m_db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
            const StoreError error = errorOf();
            sqlite3_finalize(m_stmt);
            throw error;
        }
    }
    ~Utf8Rows() { sqlite3_finalize(m_stmt); }
    Utf8Rows(const Utf8Rows &) = delete;
    Utf8Rows &operator=(const Utf8Rows &) = delete;

    // Places count from 0.
    void bind(int place, qint64 value)
    {
        if (m_store)
            return bound(place, value);
        if (sqlite3_bind_int64(m_stmt, place + 1, value) != SQLITE_OK)
            throw errorOf();
    }
    void bindText(int place, const QString &text)
    {
        if (m_store)
            return bound(place, text);
        if (sqlite3_bind_text16(m_stmt, place + 1, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT) != SQLITE_OK)
            throw errorOf();
    }
    // The next row; false after the last one. A row that cannot be read throws.
    bool next()
    {
        if (m_store) {
            if (!m_query)
                m_query = m_store->exec(m_sql, m_values);
            m_cells.clear();
            return NextRow(*m_query);
        }
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            throw errorOf();
        return false;
    }
    qint64 integer(int column) const
    {
        if (m_store)
            return m_query->value(column).toLongLong();
        return sqlite3_column_int64(m_stmt, column);
    }
    // Valid until the next row.
    QByteArrayView text(int column) const
    {
        if (m_store) {
            if (m_cells.size() <= column)
                m_cells.resize(column + 1);
            m_cells[column] = m_query->value(column).toString().toUtf8();
            return m_cells[column];
        }
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return QByteArrayView(data, data ? sqlite3_column_bytes(m_stmt, column) : 0);
    }

private:
    StoreError errorOf() const
    {
        return StoreError(QString::fromUtf16(static_cast<const char16_t *>(sqlite3_errmsg16(m_db))),
                          sqlite3_errcode(m_db) & 0xFF);
    }
    void bound(int place, const QVariant &value)
    {
        while (m_values.size() <= place)
            m_values.append(QVariant());
        m_values[place] = value;
    }
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    std::optional<Store> m_store;
    QString m_sql;
    QVariantList m_values;
    std::optional<QSqlQuery> m_query;
    mutable QList<QByteArray> m_cells;
};

// The columns of a facts row as AuditWriter binds them.
constexpr char16_t kFactsColumnList[] = u"web, url, title, title_count, description, h1, h1_count, canonical, robots, "
                                        u"indexable, nofollow, hreflang, lang, words, hash, images, images_no_alt, "
                                        u"jsonld_types, depth, inlinks, link_score";

// Facts rows many to a statement; a page of the date written before gets these facts.
QString FactsInsert(int rows)
{
    const QStringList columns = QString::fromUtf16(kFactsColumnList).split(u", "_s);
    QStringList set;
    for (const QString &column : columns)
        if (column != u"web"_s && column != u"url"_s)
            set << column + u" = excluded."_s + column;
    QStringList places;
    for (qsizetype i = 0; i < columns.size(); ++i)
        places << u"?"_s;
    return u"INSERT INTO facts ("_s + QString::fromUtf16(kFactsColumnList) + u") VALUES "_s
           + Rows(u"("_s + places.join(u", "_s) + u')', rows) + u" ON CONFLICT (web, dates, url) DO UPDATE SET "_s
           + set.join(u", "_s);
}

QString EdgesInsert(int rows)
{
    return u"INSERT INTO graph (web, source, targets) VALUES "_s + Rows(u"(?, ?, ?)"_s, rows)
           + u" ON CONFLICT (web, dates, source) DO UPDATE SET targets = excluded.targets"_s;
}

QString SitemapUrlInsert(int rows)
{
    return u"INSERT OR IGNORE INTO sitemap_urls (web, url) VALUES "_s + Rows(u"(?, ?)"_s, rows);
}

QString Joined(const QStringList &list)
{
    return list.join(u' ');
}

QStringList Split(const QString &text)
{
    return text.split(u' ', Qt::SkipEmptyParts);
}

QString Today(const Store &store)
{
    return DateTextToIso(store.today());
}

} // namespace

const QList<IssueKind> &IssueKinds()
{
    static const QList<IssueKind> kinds{
        {u"client-error"_s, u"error"_s, u"Ошибка клиента (4xx)"_s},
        {u"server-error"_s, u"error"_s, u"Ошибка сервера (5xx)"_s},
        {u"failed"_s, u"error"_s, u"Нет ответа"_s},
        {u"broken-link"_s, u"error"_s, u"Битая ссылка"_s},
        {u"redirect-loop"_s, u"error"_s, u"Зацикленное перенаправление"_s},
        {u"redirect-broken"_s, u"error"_s, u"Перенаправление на ошибку"_s},
        {u"title-missing"_s, u"error"_s, u"Нет title"_s},
        {u"title-duplicate"_s, u"error"_s, u"Повторяющийся title"_s},
        {u"content-duplicate"_s, u"error"_s, u"Повторяющийся текст"_s},
        {u"canonical-broken"_s, u"error"_s, u"Canonical ведёт на ошибку"_s},
        {u"redirect-chain"_s, u"warning"_s, u"Цепочка перенаправлений"_s},
        {u"description-missing"_s, u"warning"_s, u"Нет description"_s},
        {u"description-duplicate"_s, u"warning"_s, u"Повторяющийся description"_s},
        {u"h1-missing"_s, u"warning"_s, u"Нет H1"_s},
        {u"h1-multiple"_s, u"warning"_s, u"Несколько H1"_s},
        {u"title-too-long"_s, u"warning"_s, u"Длинный title"_s},
        {u"description-too-long"_s, u"warning"_s, u"Длинный description"_s},
        {u"slow"_s, u"warning"_s, u"Медленный ответ"_s},
        {u"image-no-alt"_s, u"warning"_s, u"Изображения без alt"_s},
        {u"hreflang-broken"_s, u"warning"_s, u"Hreflang ведёт на ошибку"_s},
        {u"sitemap-unreadable"_s, u"warning"_s, u"Карта сайта не читается"_s},
        {u"sitemap-not-indexable"_s, u"warning"_s, u"Неиндексируемый адрес в карте сайта"_s},
        {u"jsonld-invalid"_s, u"warning"_s, u"Ошибка в JSON-LD"_s},
        {u"noindex"_s, u"notice"_s, u"Закрыта от индексации"_s},
        {u"canonical-elsewhere"_s, u"notice"_s, u"Canonical на другую страницу"_s},
        {u"orphan"_s, u"notice"_s, u"Только в карте сайта"_s},
        {u"deep"_s, u"notice"_s, u"Глубоко от главной"_s},
        {u"low-words"_s, u"notice"_s, u"Мало текста"_s},
        {u"robots-blocked"_s, u"notice"_s, u"Запрещена в robots.txt"_s},
    };
    return kinds;
}

AuditWriter::AuditWriter(const Store &store, qint64 siteId)
    : m_siteId(siteId)
    , m_insertFacts(store,
                    u"INSERT OR REPLACE INTO facts (web, url, title, title_count, description, h1, h1_count, "
                    "canonical, robots, indexable, nofollow, hreflang, lang, words, hash, images, images_no_alt, "
                    "jsonld_types, depth, inlinks, link_score) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                    "?, ?, ?, ?, ?, ?, ?)"_s)
    , m_insertManyFacts(store, FactsInsert(kRowsAtOnce))
    , m_insertEdges(store, u"INSERT OR REPLACE INTO graph (web, source, targets) VALUES (?, ?, ?)"_s)
    , m_insertManyEdges(store, EdgesInsert(kRowsAtOnce))
    , m_insertSitemapUrl(store, SitemapUrlInsert(1))
    , m_insertSitemapUrls(store, SitemapUrlInsert(kRowsAtOnce))
    , m_insertSitemapFile(store, u"INSERT OR REPLACE INTO sitemap_files (web, url, status, urls, problem) "
                                 "VALUES (?, ?, ?, ?, ?)"_s)
{
}

// Binds the values of one facts row from `at` on; the joined lists go to `joined`, to be
// kept until the statement has run.
void AuditWriter::bindFacts(BoundStatement &statement, int &at, const FactRecord &f, std::vector<QString> &joined)
{
    joined.push_back(Joined(f.robots));
    joined.push_back(Joined(f.hreflang));
    joined.push_back(Joined(f.jsonldTypes));
    const QString &robots = joined[joined.size() - 3];
    const QString &hreflang = joined[joined.size() - 2];
    const QString &jsonld = joined[joined.size() - 1];
    const int first = at;
    statement.bind(at++, m_siteId);
    statement.bindText(at++, f.url);
    statement.bindText(at++, f.title);
    statement.bind(at++, f.titleCount);
    statement.bindText(at++, f.description);
    statement.bindText(at++, f.h1);
    statement.bind(at++, f.h1Count);
    statement.bindText(at++, f.canonical);
    statement.bindText(at++, robots);
    statement.bind(at++, f.indexable ? 1 : 0);
    statement.bind(at++, f.nofollow ? 1 : 0);
    statement.bindText(at++, hreflang);
    statement.bindText(at++, f.lang);
    statement.bind(at++, f.words);
    statement.bindText(at++, f.hash);
    statement.bind(at++, f.images);
    statement.bind(at++, f.imagesNoAlt);
    statement.bindText(at++, jsonld);
    statement.bind(at++, f.depth);
    statement.bind(at++, f.inlinks);
    statement.bind(at++, f.linkScore);
    Q_ASSERT(at - first == kFactColumns);
}

void AuditWriter::insertFacts(const FactRecord &f)
{
    // The joined lists are read when the statement runs.
    std::vector<QString> joined;
    joined.reserve(3);
    int at = 0;
    bindFacts(m_insertFacts, at, f, joined);
    m_insertFacts.run();
}

void AuditWriter::insertFacts(const std::vector<FactRecord> &pages)
{
    // A page given twice goes in as one row after the other would have it: the later
    // facts, in a row of their own.
    QSet<QStringView> urls;
    urls.reserve(qsizetype(pages.size()));
    for (const FactRecord &f : pages) {
        if (urls.contains(f.url)) {
            for (const FactRecord &each : pages)
                insertFacts(each);
            return;
        }
        urls.insert(f.url);
    }
    std::vector<QString> joined;
    joined.reserve(size_t(kRowsAtOnce) * 3);
    size_t i = 0;
    for (; pages.size() - i >= size_t(kRowsAtOnce); i += kRowsAtOnce) {
        joined.clear();
        int at = 0;
        for (int row = 0; row < kRowsAtOnce; ++row)
            bindFacts(m_insertManyFacts, at, pages[i + row], joined);
        m_insertManyFacts.run();
    }
    for (; i < pages.size(); ++i)
        insertFacts(pages[i]);
}

// Rows of (web, text) for every text, many to a statement.
void AuditWriter::insertPairs(BoundStatement &one, BoundStatement &many, const QStringList &texts)
{
    const auto bindRow = [&](BoundStatement &statement, int row, const QString &text) {
        statement.bind(row * 2, m_siteId);
        statement.bindText(row * 2 + 1, text);
    };
    qsizetype i = 0;
    for (; texts.size() - i >= kRowsAtOnce; i += kRowsAtOnce) {
        for (int row = 0; row < kRowsAtOnce; ++row)
            bindRow(many, row, texts[i + row]);
        many.run();
    }
    for (; i < texts.size(); ++i) {
        bindRow(one, 0, texts[i]);
        one.run();
    }
}

void AuditWriter::insertEdges(const QString &source, const QStringList &targets)
{
    // Each target once, in the order given.
    QSet<QString> seen;
    QString packed;
    for (const QString &target : targets) {
        if (seen.contains(target))
            continue;
        seen.insert(target);
        if (!packed.isEmpty())
            packed += kTargetSeparator;
        packed += target;
    }
    m_insertEdges.bind(0, m_siteId);
    m_insertEdges.bindText(1, source);
    m_insertEdges.bindText(2, packed);
    m_insertEdges.run();
}

void AuditWriter::insertPackedEdges(const QString &source, QByteArrayView targets)
{
    if (targets.endsWith('\n'))
        targets.chop(1);
    m_insertEdges.bind(0, m_siteId);
    m_insertEdges.bindText(1, source);
    m_insertEdges.bindUtf8(2, targets);
    m_insertEdges.run();
}

void AuditWriter::insertPackedEdges(std::vector<PackedEdges> &pages)
{
    // In the key's order the rows fill the table's pages one after the other, instead of
    // touching a page of the table for nearly every row (the sources are addresses, in
    // ASCII as a crawl keeps them, whose 16-bit order is that of their UTF-8 bytes).
    std::stable_sort(pages.begin(), pages.end(),
                     [](const PackedEdges &a, const PackedEdges &b) { return a.source < b.source; });
    // A source given again: its last links, as one row after the other would leave them.
    std::vector<const PackedEdges *> rows;
    rows.reserve(pages.size());
    for (size_t i = 0; i < pages.size(); ++i)
        if (i + 1 == pages.size() || pages[i + 1].source != pages[i].source)
            rows.push_back(&pages[i]);
    const auto targetsOf = [](const PackedEdges &page) {
        QByteArrayView targets(page.targets);
        if (targets.endsWith('\n'))
            targets.chop(1);
        return targets;
    };
    size_t i = 0;
    for (; rows.size() - i >= size_t(kRowsAtOnce); i += kRowsAtOnce) {
        int at = 0;
        for (int row = 0; row < kRowsAtOnce; ++row) {
            m_insertManyEdges.bind(at++, m_siteId);
            m_insertManyEdges.bindText(at++, rows[i + row]->source);
            m_insertManyEdges.bindUtf8(at++, targetsOf(*rows[i + row]));
        }
        m_insertManyEdges.run();
    }
    for (; i < rows.size(); ++i)
        insertPackedEdges(rows[i]->source, rows[i]->targets);
}

void AuditWriter::insertSitemapUrls(const QStringList &urls)
{
    insertPairs(m_insertSitemapUrl, m_insertSitemapUrls, urls);
}

void AuditWriter::insertSitemapFile(const QString &url, int status, int urls, const QString &problem)
{
    m_insertSitemapFile.bind(0, m_siteId);
    m_insertSitemapFile.bindText(1, url);
    m_insertSitemapFile.bind(2, status);
    m_insertSitemapFile.bind(3, urls);
    m_insertSitemapFile.bindText(4, problem);
    m_insertSitemapFile.run();
}

void ComputeLinkMetrics(const Store &store, qint64 siteId)
{
    store.transaction([&] {
        const QString day = Today(store);
        // The pages get dense numbers from 0, in the order of their rows; in memory only
        // their rows' ids and a 64-bit hash of each address, found by its hash in an open
        // table of numbers. (Two of a million addresses share a hash once in about ten
        // million crawls.) The addresses are hashed as the file keeps them, in UTF-8.
        std::vector<qint64> factIds;
        std::vector<quint64> hashes;
        {
            // Counted first, so that the lists take only what they hold.
            Utf8Rows count(store, "SELECT count(*) FROM facts WHERE web = ? AND dates = ?");
            count.bind(0, siteId);
            count.bindText(1, day);
            if (count.next()) {
                factIds.reserve(size_t(count.integer(0)));
                hashes.reserve(size_t(count.integer(0)));
            }
        }
        {
            Utf8Rows pages(store, "SELECT id, url FROM facts WHERE web = ? AND dates = ?");
            pages.bind(0, siteId);
            pages.bindText(1, day);
            while (pages.next()) {
                factIds.push_back(pages.integer(0));
                hashes.push_back(AddressHash(pages.text(1)));
            }
        }
        const auto n = std::uint32_t(factIds.size());
        // At most three slots in four taken.
        int bits = 1;
        while ((size_t(1) << bits) * 3 < size_t(n) * 4)
            ++bits;
        const size_t mask = (size_t(1) << bits) - 1;
        const auto slotOf = [&](quint64 hash) { return size_t((hash * 0x9e3779b97f4a7c15ULL) >> (64 - bits)); };
        std::vector<std::uint32_t> table(mask + 1, 0); // a page's number + 1; 0: free
        for (std::uint32_t u = 0; u < n; ++u) {
            for (size_t slot = slotOf(hashes[u]);; slot = (slot + 1) & mask) {
                if (table[slot] == 0) {
                    table[slot] = u + 1;
                    break;
                }
                if (hashes[table[slot] - 1] == hashes[u])
                    break; // the first page of a hash keeps it
            }
        }
        const auto numberOf = [&](QByteArrayView address) -> std::optional<std::uint32_t> {
            const quint64 hash = AddressHash(address);
            for (size_t slot = slotOf(hash);; slot = (slot + 1) & mask) {
                const std::uint32_t entry = table[slot];
                if (entry == 0)
                    return std::nullopt;
                if (hashes[entry - 1] == hash)
                    return entry - 1;
            }
        };

        // The links between pages, a page's link to itself left out, as the graph's rows
        // give them (each row's page, marked by kRowMark, then the pages it links to),
        // then as compressed rows in the pages' order: the links of page u are
        // targets[offsets[u] .. offsets[u + 1]). (A page's own links come in the order its
        // row lists them: each adds to a different page, so the sums are the same in any
        // order.)
        constexpr std::uint32_t kRowMark = 0x80000000u; // above every page's number
        Q_ASSERT(n < kRowMark);
        std::vector<std::uint32_t> linked;
        std::vector<std::uint32_t> offsets(size_t(n) + 1, 0);
        {
            Utf8Rows rows(store, "SELECT source, targets FROM graph WHERE web = ? AND dates = ?");
            rows.bind(0, siteId);
            rows.bindText(1, day);
            while (rows.next()) {
                const std::optional<std::uint32_t> from = numberOf(rows.text(0));
                if (!from)
                    continue;
                linked.push_back(*from | kRowMark);
                const QByteArrayView targets = rows.text(1);
                for (qsizetype at = 0; at < targets.size();) {
                    qsizetype end = targets.indexOf(char(kTargetSeparator.unicode()), at);
                    if (end < 0)
                        end = targets.size();
                    if (end > at)
                        if (const std::optional<std::uint32_t> to = numberOf(targets.sliced(at, end - at));
                            to && *to != *from) {
                            linked.push_back(*to);
                            ++offsets[*from + 1];
                        }
                    at = end + 1;
                }
            }
        }
        table = {};
        hashes = {};
        for (std::uint32_t u = 0; u < n; ++u)
            offsets[u + 1] += offsets[u];
        std::vector<std::uint32_t> targets(offsets[n]);
        std::vector<std::uint32_t> inlinks(n, 0);
        {
            std::vector<std::uint32_t> placed(offsets.begin(), offsets.end() - 1);
            std::uint32_t from = 0;
            for (const std::uint32_t entry : linked) {
                if (entry & kRowMark) {
                    from = entry & ~kRowMark;
                    continue;
                }
                targets[placed[from]++] = entry;
                ++inlinks[entry];
            }
        }
        linked = {};

        std::vector<double> rank(n, n ? 1.0 / n : 0.0);
        std::vector<double> next(n, 0.0);
        for (int round = 0; round < kMaxRounds && n > 0; ++round) {
            double dangling = 0;
            for (std::uint32_t u = 0; u < n; ++u)
                if (offsets[u + 1] == offsets[u])
                    dangling += rank[u];
            std::fill(next.begin(), next.end(), (1.0 - kDamping) / n + kDamping * dangling / n);
            for (std::uint32_t u = 0; u < n; ++u) {
                const std::uint32_t from = offsets[u], to = offsets[u + 1];
                if (from == to)
                    continue;
                const double share = kDamping * rank[u] / (to - from);
                for (std::uint32_t k = from; k < to; ++k)
                    next[targets[k]] += share;
            }
            double change = 0;
            for (std::uint32_t u = 0; u < n; ++u)
                change = std::max(change, std::abs(next[u] - rank[u]));
            rank.swap(next);
            if (change < kConvergence)
                break;
        }
        const double best = n ? *std::max_element(rank.begin(), rank.end()) : 0.0;

        // Fifty rows to a statement, the rest one by one.
        BoundStatement update(store, u"UPDATE facts SET inlinks = ?, link_score = ? WHERE id = ?"_s);
        BoundStatement updateMany(
            store, u"UPDATE facts SET inlinks = v.column2, link_score = v.column3 FROM (VALUES "_s
                       + Rows(u"(CAST(? AS INTEGER), CAST(? AS INTEGER), CAST(? AS INTEGER))"_s, kUpdatesAtOnce)
                       + u") AS v WHERE facts.id = v.column1"_s);
        const auto scoreOf = [&](std::uint32_t u) {
            return best > 0 ? qint64(std::lround(100.0 * rank[u] / best)) : qint64(0);
        };
        std::uint32_t u = 0;
        for (; n - u >= std::uint32_t(kUpdatesAtOnce); u += kUpdatesAtOnce) {
            int at = 0;
            for (std::uint32_t row = u; row < u + kUpdatesAtOnce; ++row) {
                updateMany.bind(at++, factIds[row]);
                updateMany.bind(at++, qint64(inlinks[row]));
                updateMany.bind(at++, scoreOf(row));
            }
            updateMany.run();
        }
        for (; u < n; ++u) {
            update.bind(0, qint64(inlinks[u]));
            update.bind(1, scoreOf(u));
            update.bind(2, factIds[u]);
            update.run();
        }
    });
}

QStringList AuditDates(const Store &store, qint64 siteId)
{
    QSqlQuery q = ExecNumbered(store,
                               u"SELECT dates FROM facts WHERE web = ?1 UNION SELECT dates FROM answers WHERE web = ?1 "
                               "UNION SELECT dates FROM sitemap_files WHERE web = ?1 ORDER BY 1 DESC"_s,
                               {siteId});
    QStringList dates;
    while (NextRow(q))
        dates << IsoToDateText(q.value(0).toString());
    return dates;
}

std::vector<FactRow> LoadFacts(const Store &store, qint64 siteId, const QString &dateText)
{
    QSqlQuery q = store.exec(
        u"SELECT f.url, f.title, f.title_count, f.description, f.h1, f.h1_count, f.canonical, f.robots, f.indexable, "
        "f.nofollow, f.hreflang, f.lang, f.words, f.hash, f.images, f.images_no_alt, f.jsonld_types, f.depth, "
        "f.inlinks, f.link_score, a.status, a.ms, a.size FROM facts AS f LEFT JOIN answers AS a ON a.id = "
        "(SELECT min(id) FROM answers WHERE web = f.web AND dates = f.dates AND url = f.url) "
        "WHERE f.web = ? AND f.dates = ? ORDER BY a.id IS NULL, a.id, f.id"_s,
        {siteId, DateTextToIso(dateText)});
    std::vector<FactRow> rows;
    while (NextRow(q)) {
        FactRow r;
        int at = 0;
        r.url = q.value(at++).toString();
        r.title = q.value(at++).toString();
        r.titleCount = q.value(at++).toInt();
        r.description = q.value(at++).toString();
        r.h1 = q.value(at++).toString();
        r.h1Count = q.value(at++).toInt();
        r.canonical = q.value(at++).toString();
        r.robots = Split(q.value(at++).toString());
        r.indexable = q.value(at++).toInt() != 0;
        r.nofollow = q.value(at++).toInt() != 0;
        r.hreflang = Split(q.value(at++).toString());
        r.lang = q.value(at++).toString();
        r.words = q.value(at++).toInt();
        r.hash = q.value(at++).toString();
        r.images = q.value(at++).toInt();
        r.imagesNoAlt = q.value(at++).toInt();
        r.jsonldTypes = Split(q.value(at++).toString());
        r.depth = q.value(at++).toInt();
        r.inlinks = q.value(at++).toInt();
        r.linkScore = q.value(at++).toInt();
        r.status = q.value(at++).toInt();
        r.ms = q.value(at++).toLongLong();
        r.size = q.value(at++).toLongLong();
        rows.push_back(std::move(r));
    }
    return rows;
}

QStringList LoadInlinks(const Store &store, qint64 siteId, const QString &url, const QString &dateText)
{
    // A row names the address when its targets, between separators, hold it whole.
    QSqlQuery q = ExecNumbered(store,
                               u"SELECT g.source FROM graph AS g WHERE g.web = ?1 AND g.dates = ?2 AND g.source <> ?3 "
                               "AND instr(char(10) || g.targets || char(10), char(10) || ?3 || char(10)) > 0 "
                               "AND EXISTS (SELECT 1 FROM facts WHERE web = ?1 AND dates = ?2 AND url = g.source) "
                               "ORDER BY g.source"_s,
                               {siteId, DateTextToIso(dateText), url});
    QStringList sources;
    while (NextRow(q))
        sources << q.value(0).toString();
    return sources;
}

namespace {

// An answer that means no page: an error status (but robots.txt's own 404, which says
// only that the site has none) or no answer at all ("robots" was never requested).
// robots.txt's own 404, and the 404 or 410 of the /sitemap.xml a crawl asks for unbidden,
// say only that the site has none.
// `$.` stands for the answer's alias.
constexpr char16_t kBadAnswer[] =
    u"(($.failure = '' AND $.status BETWEEN 400 AND 599 "
    u"AND NOT ($.status = 404 AND $.foundon = '' AND $.url LIKE '%/robots.txt') "
    u"AND NOT ($.status IN (404, 410) AND $.foundon = '' AND $.url LIKE '%/sitemap.xml')) "
    u"OR ($.failure <> '' AND $.failure <> 'robots'))";

// SQL text with `$.` (a row's alias) written as `alias.`, or left out when `alias` is empty.
QString WithAlias(const QString &sql, const QString &alias)
{
    return QString(sql).replace(u"$."_s, alias.isEmpty() ? QString() : alias + u'.');
}

QString BadAnswer(const QString &alias)
{
    return WithAlias(QString::fromUtf16(kBadAnswer), alias);
}

// The thresholds' places in the issues' statements: ?3 to ?7, after the Site and the date.
QVariantList ThresholdValues(const AuditThresholds &t)
{
    return {t.titleMax, t.descriptionMax, t.slowMs, t.deepPages, t.lowWords};
}

// A kind of issue that one row decides alone: the page's facts row, or an answer of the
// address (the address has it when any of its answers has). Its condition and detail are
// SQL over the row's columns, `$.` standing for the row's alias; its threshold is one of
// ?3 to ?7 (ThresholdValues).
struct RowIssue {
    QString kind;
    IssueBasis basis;
    QString condition;
    QString detail;
};

// "' ' || list || ' '" holds `word` between spaces.
QString ListHolds(const QString &column, const QString &word)
{
    const QString spaced = u"' ' || "_s + column + u" || ' '"_s;
    return u"("_s + column + u" <> '' AND replace("_s + spaced + u", ' "_s + word + u" ', '') <> "_s + spaced + u')';
}

const QList<RowIssue> &RowIssues()
{
    static const QList<RowIssue> issues{
        {u"client-error"_s, IssueBasis::AnswerRow,
         u"$.failure = '' AND $.status BETWEEN 400 AND 499 AND "_s + QString::fromUtf16(kBadAnswer),
         u"CAST($.status AS TEXT)"_s},
        {u"server-error"_s, IssueBasis::AnswerRow, u"$.failure = '' AND $.status BETWEEN 500 AND 599"_s,
         u"CAST($.status AS TEXT)"_s},
        {u"failed"_s, IssueBasis::AnswerRow, u"$.failure <> '' AND $.failure <> 'robots'"_s, u"$.failure"_s},
        {u"title-missing"_s, IssueBasis::FactsRow, u"$.title = ''"_s, u"''"_s},
        {u"description-missing"_s, IssueBasis::FactsRow, u"$.description = ''"_s, u"''"_s},
        {u"h1-missing"_s, IssueBasis::FactsRow, u"$.h1 = ''"_s, u"''"_s},
        {u"h1-multiple"_s, IssueBasis::FactsRow, u"$.h1_count > 1"_s, u"CAST($.h1_count AS TEXT)"_s},
        {u"title-too-long"_s, IssueBasis::FactsRow, u"length($.title) > ?3"_s, u"CAST(length($.title) AS TEXT)"_s},
        {u"description-too-long"_s, IssueBasis::FactsRow, u"length($.description) > ?4"_s,
         u"CAST(length($.description) AS TEXT)"_s},
        {u"slow"_s, IssueBasis::AnswerRow, u"$.failure = '' AND $.ms > ?5"_s, u"CAST($.ms AS TEXT)"_s},
        {u"image-no-alt"_s, IssueBasis::FactsRow, u"$.images_no_alt > 0"_s, u"CAST($.images_no_alt AS TEXT)"_s},
        {u"jsonld-invalid"_s, IssueBasis::FactsRow, ListHolds(u"$.jsonld_types"_s, QString::fromUtf16(kJsonLdInvalid)),
         u"''"_s},
        {u"noindex"_s, IssueBasis::FactsRow,
         ListHolds(u"$.robots"_s, u"noindex"_s) + u" OR "_s + ListHolds(u"$.robots"_s, u"none"_s), u"$.robots"_s},
        {u"canonical-elsewhere"_s, IssueBasis::FactsRow, u"$.canonical <> '' AND $.canonical <> $.url"_s,
         u"$.canonical"_s},
        {u"deep"_s, IssueBasis::FactsRow, u"$.depth > ?6"_s, u"CAST($.depth AS TEXT)"_s},
        {u"low-words"_s, IssueBasis::FactsRow, u"$.words < ?7"_s, u"CAST($.words AS TEXT)"_s},
        {u"robots-blocked"_s, IssueBasis::AnswerRow, u"$.failure = 'robots'"_s, u"''"_s},
    };
    return issues;
}

const RowIssue *RowIssueOf(const QString &kind)
{
    for (const RowIssue &issue : RowIssues())
        if (issue.kind == kind)
            return &issue;
    return nullptr;
}

// The duplicate kinds and the column whose value the pages share.
const QList<std::pair<QString, QString>> &DuplicateIssues()
{
    static const QList<std::pair<QString, QString>> issues{
        {u"title-duplicate"_s, u"title"_s},
        {u"content-duplicate"_s, u"hash"_s},
        {u"description-duplicate"_s, u"description"_s},
    };
    return issues;
}

// The bits of the row kinds of `basis` that `alias`'s row has (IssueBit), one CASE a
// kind, each put through `wrap` ("%1" alone for a row, "max(%1)" over a group).
QString RowIssueBits(IssueBasis basis, const QString &alias, const QString &wrap)
{
    QString sum;
    for (const RowIssue &issue : RowIssues()) {
        if (issue.basis != basis)
            continue;
        const QString one = u"CASE WHEN "_s + WithAlias(issue.condition, alias) + u" THEN "_s
                            + QString::number(IssueBit(issue.kind)) + u" ELSE 0 END"_s;
        sum += (sum.isEmpty() ? QString() : u" + "_s) + QString(wrap).replace(u"%1"_s, one);
    }
    return sum.isEmpty() ? u"0"_s : u'(' + sum + u')';
}

// The first answer of an address (SQL text `address`) in the crawl of ?1, ?2.
QString FirstAnswer(const QString &address)
{
    return u"(SELECT min(id) FROM answers WHERE web = ?1 AND dates = ?2 AND url = "_s + address + u')';
}

// 1 when the first answer of the address was a 200, 0 when it was not, NULL when the
// address was not requested.
QString AnsweredOk(const QString &address)
{
    return u"(SELECT CASE WHEN status = 200 AND failure = '' THEN 1 ELSE 0 END FROM answers WHERE web = ?1 AND dates = ?2 "
           "AND url = "_s
           + address + u" ORDER BY id LIMIT 1)"_s;
}

// Every redirect of the crawl followed through the answers of its targets: for each
// redirect `start`, where the chain stops (`at`: an address that is no redirect, was
// not requested, or was met before on the chain), the addresses it went through
// (`path`, each between line breaks) and how many redirects it took (`hops`).
QString RedirectEnds(const Store &store)
{
    const QString redirect = u"%1.failure = '' AND %1.status BETWEEN 300 AND 399 AND %1.target <> ''"_s;
    return u"WITH RECURSIVE walk(start, at, path, hops) AS ("
           "SELECT a.url, a.target, char(10) || a.url || char(10), 1 FROM answers AS a "
           "WHERE a.web = ?1 AND a.dates = ?2 AND "_s
           + redirect.arg(u"a"_s)
           + u" UNION ALL SELECT w.start, n.target, w.path || w.at || char(10), w.hops + 1 FROM walk AS w "
             "JOIN answers AS n ON n.id = "_s
           + FirstAnswer(u"w.at"_s) + u" WHERE "_s + redirect.arg(u"n"_s)
           + u" AND instr(w.path, char(10) || w.at || char(10)) = 0 AND w.hops < %1), "
             "ends AS (%2) "_s.arg(kMaxHops)
               // Each chain's last step: a server takes no other column beside an aggregate.
               .arg(store.isServer() ? u"SELECT DISTINCT ON (start) start, at, path, hops FROM walk ORDER BY start, hops DESC"_s
                                     : u"SELECT start, at, path, max(hops) AS hops FROM walk GROUP BY start"_s);
}

// Pages of the same non-empty `column` among the indexable pages, each with the first
// other page, in address order, that shares it.
QString Duplicates(const QString &column)
{
    return u"SELECT url, CASE WHEN url = first THEN second ELSE first END FROM (SELECT url, count(*) OVER w AS n, "
           "first_value(url) OVER w AS first, nth_value(url, 2) OVER w AS second FROM facts "
           "WHERE web = ?1 AND dates = ?2 AND indexable = 1 AND %1 <> '' "
           "WINDOW w AS (PARTITION BY %1 ORDER BY url ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING)) AS d "
           "WHERE n > 1 ORDER BY 1, 2"_s.arg(column);
}

// Pages whose facts meet `condition`, with `detail`.
QString FactsWhere(const QString &condition, const QString &detail = u"''"_s)
{
    return u"SELECT url, "_s + detail + u" FROM facts WHERE web = ?1 AND dates = ?2 AND ("_s + condition
           + u") ORDER BY 1, 2"_s;
}

// Requested addresses whose answer meets `condition`, with `detail`.
QString AnswersWhere(const QString &condition, const QString &detail = u"''"_s)
{
    return u"SELECT DISTINCT a.url, "_s + detail + u" FROM answers AS a WHERE a.web = ?1 AND a.dates = ?2 AND ("_s
           + condition + u") ORDER BY 1, 2"_s;
}

// The host (and port) the crawl counts as the Site's: lower case, one leading "www."
// dropped (not before an IPv4 address), a port other than the scheme's default.
QString SiteKeyOf(const QUrl &url)
{
    QString key = url.host().toLower();
    if (key.startsWith(u"www."_s)) {
        const QStringView rest = QStringView(key).sliced(4);
        const bool address = !rest.isEmpty() && std::all_of(rest.begin(), rest.end(), [](QChar c) {
            return c == u'.' || (c >= u'0' && c <= u'9');
        });
        if (!address)
            key.remove(0, 4);
    }
    const int port = url.port();
    const bool defaultPort = (url.scheme() == u"http"_s && port == 80) || (url.scheme() == u"https"_s && port == 443);
    if (port >= 0 && !defaultPort)
        key += u':' + QString::number(port);
    return key;
}

bool OnSite(const QString &address, const QString &siteKey)
{
    const QUrl url(address);
    return (url.scheme() == u"http"_s || url.scheme() == u"https"_s) && SiteKeyOf(url) == siteKey;
}

} // namespace

IssueBasis IssueBasisOf(const QString &kind)
{
    if (const RowIssue *issue = RowIssueOf(kind))
        return issue->basis;
    for (const auto &[duplicate, column] : DuplicateIssues())
        if (duplicate == kind)
            return IssueBasis::Duplicate;
    return IssueBasis::Wider;
}

qint64 IssueBit(const QString &kind)
{
    const QList<IssueKind> &kinds = IssueKinds();
    for (qsizetype i = 0; i < kinds.size(); ++i)
        if (kinds[i].code == kind)
            return qint64(1) << i;
    return 0;
}

QString FactIssueBits(const QString &alias)
{
    return RowIssueBits(IssueBasis::FactsRow, alias, u"%1"_s);
}

QStringList FactIssueColumns()
{
    QStringList columns;
    for (const RowIssue &issue : RowIssues()) {
        if (issue.basis != IssueBasis::FactsRow)
            continue;
        const QString &condition = issue.condition;
        for (qsizetype at = condition.indexOf(u"$."_s); at >= 0; at = condition.indexOf(u"$."_s, at + 2)) {
            qsizetype end = at + 2;
            while (end < condition.size() && (condition[end].isLetterOrNumber() || condition[end] == u'_'))
                ++end;
            const QString column = condition.mid(at + 2, end - at - 2);
            if (!columns.contains(column))
                columns << column;
        }
    }
    return columns;
}

QString AnswerIssueBits(const QString &alias)
{
    return RowIssueBits(IssueBasis::AnswerRow, alias, u"%1"_s);
}

QString AnswersIssueBits(const QString &alias)
{
    return RowIssueBits(IssueBasis::AnswerRow, alias, u"max(%1)"_s);
}

QVariantList IssueThresholdValues(const AuditThresholds &thresholds)
{
    return ThresholdValues(thresholds);
}

QString DuplicateIssueColumn(const QString &kind)
{
    for (const auto &[duplicate, column] : DuplicateIssues())
        if (duplicate == kind)
            return column;
    return {};
}

std::vector<AuditIssue> ComputeIssues(const Store &store, qint64 siteId, const QString &dateText,
                                      const AuditThresholds &thresholds)
{
    std::vector<AuditIssue> issues;
    ForEachIssue(store, siteId, dateText, thresholds, [&](AuditIssue &&issue) { issues.push_back(std::move(issue)); });
    return issues;
}

void ForEachIssue(const Store &store, qint64 siteId, const QString &dateText, const AuditThresholds &thresholds,
                  const std::function<void(AuditIssue &&)> &each, const std::function<bool(const QString &)> &wanted)
{
    const QString day = DateTextToIso(dateText);
    const QVariantList site{siteId, day};
    const QVariantList siteAndThresholds = site + ThresholdValues(thresholds);
    const auto skipped = [&](const QString &kind) { return wanted && !wanted(kind); };
    const QList<IssueKind> &kinds = IssueKinds();
    const auto severityOf = [&](const QString &kind) -> QString {
        for (const IssueKind &k : kinds)
            if (k.code == kind)
                return k.severity;
        return {};
    };
    // Appends the rows (address, detail) of a statement as issues of `kind`.
    // ?1 and ?2 are the Site and the date, ?3 to ?7 the thresholds.
    const auto collect = [&](const QString &kind, const QString &sql) {
        if (skipped(kind))
            return;
        const QString severity = severityOf(kind);
        QSqlQuery q = ExecNumbered(store, sql, siteAndThresholds);
        while (NextRow(q))
            each({kind, severity, q.value(0).toString(), q.value(1).toString()});
    };
    // The same for a kind that one row decides (RowIssues).
    const auto collectRow = [&](const QString &kind) {
        const RowIssue *issue = RowIssueOf(kind);
        Q_ASSERT(issue);
        if (issue->basis == IssueBasis::FactsRow)
            collect(kind, FactsWhere(WithAlias(issue->condition, {}), WithAlias(issue->detail, {})));
        else
            collect(kind, AnswersWhere(WithAlias(issue->condition, u"a"_s), WithAlias(issue->detail, u"a"_s)));
    };
    const QString bad = BadAnswer(u"a"_s);
    const QString outcome = u"CASE WHEN a.failure <> '' THEN a.failure ELSE CAST(a.status AS TEXT) END"_s;

    collectRow(u"client-error"_s);
    collectRow(u"server-error"_s);
    collectRow(u"failed"_s);
    if (!skipped(u"broken-link"_s)) {
        // The addresses that answered badly, then every page's links to one of them.
        QSet<QString> broken;
        QSqlQuery answered = ExecNumbered(
            store, u"SELECT DISTINCT a.url FROM answers AS a WHERE a.web = ?1 AND a.dates = ?2 AND "_s + bad, site);
        while (NextRow(answered))
            broken.insert(answered.value(0).toString());
        answered.finish();
        std::vector<std::pair<QString, QString>> links;
        if (!broken.isEmpty()) {
            QSqlQuery rows = ExecNumbered(store, u"SELECT source, targets FROM graph WHERE web = ?1 AND dates = ?2"_s, site);
            while (NextRow(rows)) {
                const QString source = rows.value(0).toString();
                const QString targets = rows.value(1).toString();
                for (const QStringView target : QStringView(targets).tokenize(kTargetSeparator, Qt::SkipEmptyParts))
                    if (const auto found = broken.constFind(target.toString()); found != broken.cend())
                        links.emplace_back(source, *found);
            }
        }
        std::sort(links.begin(), links.end());
        const QString severity = severityOf(u"broken-link"_s);
        for (auto &[source, target] : links)
            each({u"broken-link"_s, severity, std::move(source), std::move(target)});
    }
    const QString ends = RedirectEnds(store);
    const QString looped = u"instr(e.path, char(10) || e.at || char(10)) > 0"_s;
    // The walk of the redirects looks at every answer: it is left out where none is one.
    const QStringList redirectKinds{u"redirect-loop"_s, u"redirect-broken"_s, u"redirect-chain"_s};
    bool redirects = false;
    if (!std::all_of(redirectKinds.begin(), redirectKinds.end(), skipped)) {
        QSqlQuery any = ExecNumbered(
            store,
            u"SELECT count(*) FROM (SELECT 1 FROM answers AS a WHERE a.web = ?1 AND a.dates = ?2 "
            "AND a.failure = '' AND a.status BETWEEN 300 AND 399 AND a.target <> '' LIMIT 1) AS r"_s,
            site);
        redirects = NextRow(any) && any.value(0).toLongLong() > 0;
    }
    const auto collectRedirects = [&](const QString &kind, const QString &sql) {
        if (redirects)
            collect(kind, sql);
    };
    collectRedirects(u"redirect-loop"_s,
                     ends + u"SELECT e.start, e.at FROM ends AS e WHERE "_s + looped + u" ORDER BY 1, 2"_s);
    collectRedirects(u"redirect-broken"_s, ends + u"SELECT e.start, e.at FROM ends AS e JOIN answers AS a ON a.id = "_s
                                               + FirstAnswer(u"e.at"_s) + u" WHERE NOT "_s + looped + u" AND "_s + bad
                                               + u" ORDER BY 1, 2"_s);
    collectRow(u"title-missing"_s);
    collect(u"title-duplicate"_s, Duplicates(DuplicateIssueColumn(u"title-duplicate"_s)));
    collect(u"content-duplicate"_s, Duplicates(DuplicateIssueColumn(u"content-duplicate"_s)));
    // Only canonical and hreflang addresses of the Site are requested by the crawl, so
    // only theirs are checked, by the rule the crawl tells its own links by.
    QSqlQuery siteRow = store.exec(u"SELECT url FROM web WHERE id = ?"_s, {siteId});
    const QString siteKey = NextRow(siteRow) ? SiteKeyOf(QUrl(siteRow.value(0).toString())) : QString();
    siteRow.finish();
    if (!skipped(u"canonical-broken"_s)) {
        const QString severity = severityOf(u"canonical-broken"_s);
        QSqlQuery q = ExecNumbered(
            store,
            FactsWhere(u"canonical <> '' AND coalesce("_s + AnsweredOk(u"facts.canonical"_s) + u", 0) = 0"_s,
                       u"canonical"_s),
            site);
        while (NextRow(q))
            if (!siteKey.isEmpty() && OnSite(q.value(1).toString(), siteKey))
                each({u"canonical-broken"_s, severity, q.value(0).toString(), q.value(1).toString()});
    }

    collectRedirects(u"redirect-chain"_s, ends + u"SELECT e.start, CAST(e.hops AS TEXT) FROM ends AS e WHERE NOT "_s
                                              + looped + u" AND e.hops > 1 ORDER BY 1, 2"_s);
    collectRow(u"description-missing"_s);
    collect(u"description-duplicate"_s, Duplicates(DuplicateIssueColumn(u"description-duplicate"_s)));
    collectRow(u"h1-missing"_s);
    collectRow(u"h1-multiple"_s);
    collectRow(u"title-too-long"_s);
    collectRow(u"description-too-long"_s);
    collectRow(u"slow"_s);
    collectRow(u"image-no-alt"_s);
    if (!skipped(u"hreflang-broken"_s)) {
        // hreflang entries are "LANG=ADDRESS".
        // Prepared once on the file; a server takes each as a statement of the store's,
        // which waits for the writes sent ahead on the connection.
        QSqlQuery answered(store.db());
        answered.setForwardOnly(true);
        // Its values come in the order of their numbers, each once.
        const QString answeredSql = u"SELECT "_s + AnsweredOk(u"?3"_s);
        if (!store.isServer()
            && !answered.prepare(
                QString(answeredSql).replace(u"?1"_s, u"?"_s).replace(u"?2"_s, u"?"_s).replace(u"?3"_s, u"?"_s)))
            throw StoreErrorOf(answered.lastError());
        const auto answeredOk = [&](const QString &target) {
            if (store.isServer()) {
                QSqlQuery one = ExecNumbered(store, answeredSql, {siteId, day, target});
                return NextRow(one) && one.value(0).toInt() == 1;
            }
            answered.bindValue(0, siteId);
            answered.bindValue(1, day);
            answered.bindValue(2, target);
            if (!answered.exec())
                throw StoreErrorOf(answered.lastError());
            const bool ok = NextRow(answered) && answered.value(0).toInt() == 1;
            answered.finish();
            return ok;
        };
        const QString severity = severityOf(u"hreflang-broken"_s);
        QSqlQuery q = ExecNumbered(store, FactsWhere(u"hreflang <> ''"_s, u"hreflang"_s), site);
        while (NextRow(q)) {
            const QString page = q.value(0).toString();
            QStringList broken;
            for (const QString &entry : Split(q.value(1).toString())) {
                const QString target = entry.mid(entry.indexOf(u'=') + 1);
                if (siteKey.isEmpty() || !OnSite(target, siteKey) || broken.contains(target))
                    continue;
                if (!answeredOk(target))
                    broken << target;
            }
            broken.sort();
            for (const QString &target : std::as_const(broken))
                each({u"hreflang-broken"_s, severity, page, target});
        }
    }
    collect(u"sitemap-unreadable"_s, u"SELECT url, problem FROM sitemap_files WHERE web = ?1 AND dates = ?2 "
                                     "AND problem <> '' ORDER BY 1, 2"_s);
    collect(u"sitemap-not-indexable"_s,
            u"SELECT s.url, "_s + outcome + u" FROM sitemap_urls AS s JOIN answers AS a ON a.id = "_s
                + FirstAnswer(u"s.url"_s)
                + u" WHERE s.web = ?1 AND s.dates = ?2 AND NOT (a.failure = '' AND a.status = 200 AND EXISTS "
                  "(SELECT 1 FROM facts AS f WHERE f.web = ?1 AND f.dates = ?2 AND f.url = s.url AND f.indexable = 1)) "
                  "ORDER BY 1, 2"_s);
    collectRow(u"jsonld-invalid"_s);

    collectRow(u"noindex"_s);
    collectRow(u"canonical-elsewhere"_s);
    collect(u"orphan"_s, u"SELECT s.url, '' FROM sitemap_urls AS s WHERE s.web = ?1 AND s.dates = ?2 AND NOT EXISTS "
                         "(SELECT 1 FROM answers WHERE web = ?1 AND dates = ?2 AND url = s.url) ORDER BY 1"_s);
    collectRow(u"deep"_s);
    collectRow(u"low-words"_s);
    collectRow(u"robots-blocked"_s);
}

void DeleteAuditRows(const Store &store, qint64 siteId, const QString &dateText)
{
    for (const QString &table : {u"facts"_s, u"graph"_s, u"sitemap_urls"_s, u"sitemap_files"_s})
        store.exec(u"DELETE FROM %1 WHERE web = ? AND dates = ?"_s.arg(table), {siteId, DateTextToIso(dateText)});
}

void DeleteTodayAuditRows(const Store &store, qint64 siteId)
{
    for (const QString &table : {u"facts"_s, u"graph"_s, u"sitemap_urls"_s, u"sitemap_files"_s})
        store.exec(u"DELETE FROM %1 WHERE web = ? AND dates = date('now', 'localtime')"_s.arg(table), {siteId});
}

void DeleteTodayPageAuditRows(const Store &store, qint64 siteId, const QString &url)
{
    store.exec(u"DELETE FROM facts WHERE web = ? AND dates = date('now', 'localtime') AND url = ?"_s, {siteId, url});
    store.exec(u"DELETE FROM graph WHERE web = ? AND dates = date('now', 'localtime') AND source = ?"_s, {siteId, url});
}

} // namespace quorin
