/*
 * Fills the database file at a given path with fixed rows for a program that shows the window. The
 * file is made and opened under the connection name "sample", a Store on that connection adds the
 * Sites and writes the rest in one transaction, and the connection is closed before the function
 * returns true. The rows hang together through the first Site's id, the page addresses and the two
 * crawl dates, so a change to one of these has to be made wherever it is repeated. No value
 * depends on the clock or on chance.
 */
#pragma once

#include "store/database.h"
#include "store/store.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>

// A working database as a user has it after some weeks: two Sites; pages, search
// backlinks and Webmaster domains on two days, the last crawl's record of answers; phrases with a month of checks, one of
// them a long phrase, one found only far down (positions 82 to 95).
inline bool WriteSampleDatabase(const QString &path)
{
    using namespace quorin;
    // The file has to exist before it is opened, and the name given here is the one the block
    // below looks the connection up by. If either step fails, no rows are written and the caller
    // gets false.
    if (!EnsureDatabaseFile(path).ok || !OpenDatabase(path, QStringLiteral("sample")).ok)
        return false;
    {
        const Store s(QSqlDatabase::database(QStringLiteral("sample")));
        const qint64 site = s.addSite(QStringLiteral("http://www.example-site.ru/"));
        // Its id is dropped and no row below refers to it, so this Site has no data of its own.
        s.addSite(QStringLiteral("http://www.example-site.ru/shop/")); // listed after the first
        const QDate last(2026, 11, 16);
        s.transaction([&] {
            // The rounds are 2026-11-02 and 2026-11-16. Both write the same 80 pages, 40 links and
            // 40 domains, so the two dates differ in the tables filled once, further down, for the
            // later day.
            for (const QDate day : {last.addDays(-14), last}) {
                const QString iso = day.toString(Qt::ISODate);
                s.exec(QStringLiteral("INSERT INTO pages (web, url, link0, link1, dates) VALUES (?, ?, 42, 3, ?)"),
                       {site, QStringLiteral("http://www.example-site.ru/"), iso});
                // Starts at 1 because the home page has its own row above. Item 10, for example,
                // lands in section-3 with link0 = 30 and link1 = 0.
                for (int i = 1; i < 80; ++i)
                    s.exec(QStringLiteral("INSERT INTO pages (web, url, link0, link1, dates) VALUES (?, ?, ?, ?, ?)"),
                           {site, QStringLiteral("http://www.example-site.ru/catalog/section-%1/item-%2.html").arg(i % 7).arg(i),
                            20 + i % 31, i % 5, iso});
                // The tic values climb by 37 and wrap at 900: row 24 gets 888 and row 25 gets 25,
                // so they don't simply follow the order of the rows.
                for (int i = 0; i < 40; ++i)
                    s.exec(QStringLiteral("INSERT INTO links (web, link, tic, dates) VALUES (?, ?, ?, ?)"),
                           {site, QStringLiteral("partner-%1.example.org").arg(i), (i * 37) % 900, iso});
                for (int i = 0; i < 40; ++i)
                    s.exec(QStringLiteral("INSERT INTO webmaster (web, link, dates) VALUES (?, ?, ?)"),
                           {site, QStringLiteral("blog-%1.example.net").arg(i), iso});
            }
            // The last crawl's answers that were not 200, and one that was.
            const struct {
                // 0 where there is no HTTP status to store; the failure word then says why.
                int status;
                const char *failure, *url, *target, *foundOn;
            } answers[] = {
                {200, "", "http://www.example-site.ru/", "", ""},
                {301, "", "http://www.example-site.ru/catalog", "http://www.example-site.ru/catalog/", "http://www.example-site.ru/"},
                {404, "", "http://www.example-site.ru/catalog/section-2/old-item.html", "", "http://www.example-site.ru/catalog/section-2/item-9.html"},
                {0, "timeout", "http://www.example-site.ru/search?q=окна", "", "http://www.example-site.ru/"},
                {0, "robots", "http://www.example-site.ru/admin/", "", "http://www.example-site.ru/"},
                {500, "", "http://www.example-site.ru/catalog/section-5/item-12.html", "", "http://www.example-site.ru/catalog/"},
            };
            // One address holds Cyrillic letters, so url is read as UTF-8. The other texts are
            // plain ASCII, for which Latin-1 is enough; a Cyrillic target or foundOn would come
            // out garbled.
            for (const auto &a : answers)
                s.exec(QStringLiteral("INSERT INTO answers (web, url, status, failure, target, foundon, dates) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                       {site, QString::fromUtf8(a.url), a.status, QString::fromLatin1(a.failure), QString::fromLatin1(a.target),
                        QString::fromLatin1(a.foundOn), last.toString(Qt::ISODate)});
            // What the last crawl's pages said about themselves, as the audit reads them:
            // some without a description, a pair with one title, a few short ones.
            for (int i = 0; i < 80; ++i) {
                // Must build the same addresses as the pages rows above, or the facts would
                // describe pages that the crawl doesn't list.
                const QString url = i == 0 ? QStringLiteral("http://www.example-site.ru/")
                                           : QStringLiteral("http://www.example-site.ru/catalog/section-%1/item-%2.html")
                                                 .arg(i % 7)
                                                 .arg(i);
                // Of the 80 pages, items 3, 23, 43 and 63 share a title, nine have an empty
                // description (4, 13, 22 and so on), seven have 40 words and six have an image
                // without alt text. The hash is the item's number, so no two pages count as the
                // same text.
                s.exec(QStringLiteral("INSERT INTO facts (web, dates, url, title, title_count, description, h1, h1_count, "
                                      "indexable, words, hash, images, images_no_alt, depth) VALUES (?, ?, ?, ?, 1, ?, ?, 1, "
                                      "1, ?, ?, 3, ?, ?)"),
                       {site, last.toString(Qt::ISODate), url,
                        i % 20 == 3 ? QStringLiteral("Пластиковые окна в Москве") : QStringLiteral("Товар %1").arg(i),
                        i % 9 == 4 ? QStringLiteral("") : QStringLiteral("Описание товара %1").arg(i),
                        QStringLiteral("Товар %1").arg(i), i % 11 == 5 ? 40 : 250 + i, QString::number(i), i % 13 == 2 ? 1 : 0,
                        i == 0 ? 0 : 1 + i % 4});
            }
            const QStringList phrases = {
                QStringLiteral("пластиковые окна"),
                QStringLiteral("пластиковые окна недорого с установкой в москве и области под ключ, рассрочка без переплаты, "
                               "замер бесплатно в день обращения"),
                QStringLiteral("окна пвх"),
                QStringLiteral("остекление балконов"),
                QStringLiteral("москитные сетки"),
            };
            for (int p = 0; p < phrases.size(); ++p) {
                const qint64 id = s.addPhrase(site, phrases[p]);
                // Day 0 is 2026-10-18 and day 29 is the last crawl's date. The first phrase runs
                // 1, 8, 5, 2 and on through all ten places; the second and fourth climb 11, 14, 17
                // up to 50 on day 13, then go on from 13.
                for (int d = 0; d < 30; ++d) {
                    // The first phrase in the top ten, the third far down, the last never found.
                    const int pos = p == 0 ? 1 + (d * 7) % 10 : p == 2 ? 82 + (d * 5) % 14 : p == 4 ? 0 : 11 + (d * 3) % 40;
                    s.exec(QStringLiteral("INSERT INTO keys (nk, pos, dates) VALUES (?, ?, ?)"),
                           {id, pos, last.addDays(d - 29).toString(Qt::ISODate)});
                }
            }
        });
    }
    // The block above has ended by now, and with it the Store and the handle it was given. Qt
    // expects no handle to be in use when a connection is removed.
    quorin::CloseDatabase(QStringLiteral("sample"));
    return true;
}
