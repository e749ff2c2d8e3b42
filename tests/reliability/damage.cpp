/*
 * Fills a database through the program's own Store, and turns the bytes of a database file into
 * damaged variants. MakeFilledDatabase works on a path, while DamagedCopy takes and returns bytes
 * in memory, so reading the good file and writing the bad one is up to the caller. The index picks
 * the kind of damage and seeds the random choices, so a failing trial can be repeated from its
 * number alone.
 */
#include "damage.h"

#include "store/database.h"
#include "store/store.h"

#include <QRandomGenerator>

namespace quorin::reliability {

bool MakeFilledDatabase(const QString &path)
{
    if (!EnsureDatabaseFile(path).ok)
        return false;
    // The path is part of the connection name, so databases at different paths do not share a
    // connection.
    const QString name = QStringLiteral("filled-") + path;
    if (!OpenDatabase(path, name).ok)
        return false;
    bool ok = true;
    try {
        const Store store(QSqlDatabase::database(name));
        const qint64 site = store.addSite(QStringLiteral("http://damaged-site.ru/"));
        // One transaction around the 2,220 inserts spares a commit to disk for each row.
        store.transaction([&] {
            for (int i = 0; i < 2000; ++i)
                store.insertPage(site, QStringLiteral("http://damaged-site.ru/page%1.html").arg(i), i % 7, 1 + i % 3);
            for (int i = 0; i < 200; ++i)
                store.insertLink(site, QStringLiteral("friend%1.ru").arg(i), QString::number(i * 10));
            for (int i = 0; i < 20; ++i)
                store.insertWebmaster(site, QStringLiteral("webmaster%1.ru").arg(i));
        });
        for (int i = 0; i < 5; ++i)
            store.replaceTodayCheck(store.addPhrase(site, QStringLiteral("запрос %1").arg(i)), i);
    } catch (const StoreError &) {
        // A failed write only clears the flag, so the connection below is still closed. The Store
        // is gone by then, as it lives inside the try block.
        ok = false;
    }
    CloseDatabase(name);
    return ok;
}

Damaged DamagedCopy(const QByteArray &base, int index)
{
    // Seeding from the index makes the choices repeatable. Adding or moving a draw within a case
    // changes the bytes that case gives.
    QRandomGenerator rng(quint32(0x5eed0000u + quint32(index)));
    QByteArray b = base;
    const int pageSize = 4096;
    const int pages = int(b.size() / pageSize);
    // The upper bound is exclusive and must lie above the lower one, so the cases that call at(1,
    // pages) need a base of at least two whole pages.
    const auto at = [&](qsizetype from, qsizetype to) { return qsizetype(rng.bounded(quint64(from), quint64(to))); };
    switch (index % 12) {
    case 0:
        // Index 0 gives the empty file, 12 the text (13 copies), 24 the header and 36 the first
        // page; 48 starts again with the empty file.
        switch ((index / 12) % 4) {
        case 0: return {QStringLiteral("empty file"), QByteArray()};
        case 1: return {QStringLiteral("text file"), QByteArray("These are notes, not a database.\r\nСтрока два.\r\n").repeated(1 + index)};
        case 2: return {QStringLiteral("header only"), b.left(100)};
        default: return {QStringLiteral("first page only"), b.left(pageSize)};
        }
    case 1:
        return {QStringLiteral("truncated"), b.left(at(1, b.size()))};
    case 2:
        return {QStringLiteral("truncated at a page boundary"), b.left(qsizetype(pageSize) * at(1, pages))};
    case 3: {
        const qsizetype p = at(0, b.size());
        // XOR with a single set bit always changes the byte, which writing a random value would
        // not guarantee.
        b[p] = char(b[p] ^ char(1 << rng.bounded(8)));
        return {QStringLiteral("one bit flipped"), b};
    }
    case 4:
        for (int i = 0; i < 16; ++i) {
            const qsizetype p = at(0, b.size());
            b[p] = char(b[p] ^ char(1 << rng.bounded(8)));
        }
        return {QStringLiteral("16 bits flipped"), b};
    case 5: {
        const qsizetype p = qsizetype(pageSize) * at(0, pages);
        b.replace(p, pageSize, QByteArray(pageSize, '\0'));
        return {QStringLiteral("a page zeroed"), b};
    }
    case 6: {
        // Starting at 1 spares the first page, so the file header and the root of the schema
        // survive and the noise lands deeper in the file.
        const qsizetype p = qsizetype(pageSize) * at(1, pages);
        for (int i = 0; i < pageSize; ++i)
            b[p + i] = char(rng.bounded(256));
        return {QStringLiteral("a page of noise"), b};
    }
    case 7: {
        // Header fields: page size, format versions, reserved space, sizes, schema.
        static const int fields[] = {16, 17, 18, 19, 20, 21, 24, 28, 29, 30, 31, 32, 36, 40, 44, 48, 52, 56, 60, 64, 92, 96};
        const int f = fields[rng.bounded(int(std::size(fields)))];
        b[f] = char(rng.bounded(256));
        return {QStringLiteral("header byte %1 changed").arg(f), b};
    }
    // Offsets start at 100, just past the SQLite file header, which case 7 covers.
    case 8: {
        // The schema page: the text of the table definitions.
        const qsizetype p = at(100, pageSize);
        b[p] = char(rng.bounded(256));
        return {QStringLiteral("schema page byte changed"), b};
    }
    case 9: {
        // The bound keeps all 64 bytes inside the array: p is at most size - 65, so the last write
        // goes to size - 2.
        const qsizetype p = at(0, b.size() - 64);
        for (int i = 0; i < 64; ++i)
            b[p + i] = char(rng.bounded(256));
        return {QStringLiteral("64 bytes overwritten"), b};
    }
    case 10: {
        const qsizetype x = qsizetype(pageSize) * at(1, pages), y = qsizetype(pageSize) * at(1, pages);
        // The first page is saved before it is overwritten, as the second replace needs its old
        // content.
        const QByteArray px = b.mid(x, pageSize);
        b.replace(x, pageSize, b.mid(y, pageSize));
        b.replace(y, pageSize, px);
        return {QStringLiteral("two pages swapped"), b};
    }
    default:
        b.append(QByteArray(pageSize * int(1 + rng.bounded(3)), char(rng.bounded(256))));
        return {QStringLiteral("pages appended"), b};
    }
}

} // namespace quorin::reliability
