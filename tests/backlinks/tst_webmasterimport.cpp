// The Webmaster links file: decoding, the domain of a line, the distinct-domain list
// and the import into a working database of its own.
#include "backlinkstest.h"

#include "backlinks/webmasterimport.h"
#include "common/siteaddress.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTest>

#include <zlib.h>

using namespace quorin;

namespace {

const QString kSite = QStringLiteral("http://example.com/");

// The encoder is created without the flag that writes a byte order mark, so the two mark bytes are
// put in front by hand: FF FE for little endian, FE FF for big endian.
QByteArray utf16(const QString &text, bool littleEndian)
{
    QStringEncoder encoder(littleEndian ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE);
    return QByteArray(littleEndian ? "\xFF\xFE" : "\xFE\xFF") + QByteArray(encoder.encode(text));
}

// The duplicate rule taken literally: each domain compared with every listed one.
QStringList pairwiseDomains(const QStringList &lines, const QString &site)
{
    // Serves as the slow reference for ListWebmasterDomains. An own domain is never added to the
    // list, so it cannot make a later line a duplicate.
    QStringList listed;
    for (const QString &line : lines) {
        // The second argument follows the scheme of the Site: for an https Site a line holding a
        // full address yields its host, for an http Site it yields "http:".
        const QString d = WebmasterDomain(line, IsSecureSiteAddress(site));
        bool duplicate = false;
        for (const QString &l : listed)
            if (l == d || QStringLiteral("www.") + l == d || l == QStringLiteral("www.") + d)
                duplicate = true;
        if (!duplicate && !d.isEmpty() && !IsOwnWebmasterDomain(d, site))
            listed << d;
    }
    return listed;
}

// Stops the whole run on failure, because QVERIFY expands to a plain return and cannot be used in
// a function that returns a value. The file is closed when `f` goes out of scope, before the
// importer gets the path.
QString writeFile(const QTemporaryDir &dir, const QByteArray &bytes, const QString &name = QStringLiteral("links.txt"))
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The word after the number has one form for every count, so zero and two domains read alike.
QString imported(const QString &site, int domains)
{
    return QStringLiteral("Обработка ссылок завершена, всего ссылаются на ") + site + u' '
        + QString::number(domains) + QStringLiteral(" сайтов!");
}

// A zip archive of `files` as a console's download makes one: each file deflated (or
// stored), described in local headers and a central directory.
QByteArray makeZip(const QList<QPair<QString, QByteArray>> &files, bool deflated = true, bool badCrc = false)
{
    // Zip numbers are little endian, so the low byte goes first: 0x0800 is written as 00 08.
    const auto u16 = [](QByteArray &b, quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
    const auto u32 = [&](QByteArray &b, quint32 v) {
        u16(b, quint16(v & 0xFFFF));
        u16(b, quint16(v >> 16));
    };
    QByteArray zip, directory;
    for (const auto &[name, bytes] : files) {
        QByteArray packed = bytes;
        if (deflated) {
            z_stream s{};
            // Negative window bits make zlib write a raw deflate stream without its own header and
            // checksum, which is the form a zip entry holds.
            deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
            // deflateBound gives the largest size the output can take, so the one deflate call
            // with Z_FINISH has room to finish. The buffer is cut to the bytes really written
            // afterwards.
            packed.resize(qsizetype(deflateBound(&s, uLong(bytes.size()))));
            // The cast is there because next_in is by default a pointer to non-const data. deflate
            // does not write through it.
            s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
            s.avail_in = uInt(bytes.size());
            s.next_out = reinterpret_cast<Bytef *>(packed.data());
            s.avail_out = uInt(packed.size());
            deflate(&s, Z_FINISH);
            packed.resize(qsizetype(s.total_out));
            deflateEnd(&s);
        }
        // The checksum covers the unpacked bytes, so it is the same for a deflated and a stored
        // entry.
        quint32 crc = quint32(crc32(0L, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
        // Flipping one bit leaves the archive well formed but gives a checksum that cannot match
        // the content. Both headers carry the same wrong value, so comparing them with each other
        // reveals nothing.
        if (badCrc)
            crc ^= 1;
        const QByteArray n = name.toUtf8();
        // Taken before the local header is appended, because the directory must point at the
        // header's first byte. The first entry gets 0.
        const quint32 offset = quint32(zip.size());
        // These 26 bytes stand in the same order in the local header and in the directory entry,
        // so they are built once and appended to both. Adding, dropping or moving a field here
        // breaks both records.
        QByteArray common;
        u16(common, 20);               // version needed
        u16(common, 0x800);            // flags: UTF-8 name
        u16(common, deflated ? 8 : 0); // method
        // One 32-bit zero fills two neighbouring 16-bit fields.
        u32(common, 0);                // time, date
        u32(common, crc);
        u32(common, quint32(packed.size()));
        u32(common, quint32(bytes.size()));
        u16(common, quint16(n.size()));
        u16(common, 0); // extra
        // Signature (4 bytes) and common fields (26) make the 30-byte local header; the name and
        // the data follow directly, as the extra field is empty.
        zip.append("PK\x03\x04", 4).append(common).append(n).append(packed);
        directory.append("PK\x01\x02", 4);
        u16(directory, 20); // version made by
        directory.append(common);
        u16(directory, 0); // comment
        u16(directory, 0); // disk
        u16(directory, 0); // internal attributes
        u32(directory, 0); // external attributes
        u32(directory, offset);
        directory.append(n);
    }
    // Must be read before the directory is appended, since the end record stores where the
    // directory starts.
    const quint32 directoryAt = quint32(zip.size());
    zip.append(directory);
    zip.append("PK\x05\x06", 4);
    // Two 16-bit disk numbers, both 0 for an archive in one piece.
    u32(zip, 0);
    // The count is written twice: entries on this disk and entries in total.
    u16(zip, quint16(files.size()));
    u16(zip, quint16(files.size()));
    u32(zip, quint32(directory.size()));
    u32(zip, directoryAt);
    // Length of the archive comment. With 0 the end record is exactly the last 22 bytes.
    u16(zip, 0);
    return zip;
}

QString refusal(const QString &site)
{
    return QStringLiteral("Загружаемый файл не является файлом со списком внешних ссылок или не для сайта: ") + site;
}

} // namespace

// Qt Test calls a slot named with _data first and then runs its partner once per row. The first
// tests check the decoding, site key and domain functions alone; the later ones run
// ImportWebmasterFile on a written file and look at the result, the stored rows and what the
// context recorded. Each import test makes its own database, temporary directory and context, so
// no row depends on what another left behind.
class TestWebmasterImport : public QObject
{
    Q_OBJECT

private slots:
    void decode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty file: no line") << QByteArray() << QStringList();
        // A break ends a line and does not start one, so a lone break makes one empty line, while
        // an empty file has none.
        QTest::newRow("one line break: one empty line") << QByteArray("\r\n") << QStringList{""};
        QTest::newRow("CR LF, final break starts no line") << QByteArray("a\r\nb\r\n") << QStringList({"a", "b"});
        QTest::newRow("no final break") << QByteArray("a\r\nb") << QStringList({"a", "b"});
        QTest::newRow("LF and empty lines") << QByteArray("a\n\nb\n") << QStringList({"a", "", "b"});
        QTest::newRow("CR alone") << QByteArray("a\rb\r") << QStringList({"a", "b"});
        // CR LF in that order counts as a single break. Reversed, LF ends "a" and CR ends an empty
        // line.
        QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << QStringList({"a", "", "b"});
        QTest::newRow("Windows-1251 without mark") << QByteArray("\xD1\xE0\xE9\xF2\t1") << QStringList{"Сайт\t1"};
        // Without a mark each byte is one character: D0 A1, the UTF-8 form of "С", becomes the two
        // letters "Р" and "Ў".
        QTest::newRow("UTF-8 without mark read as Windows-1251") << QByteArray("\xD0\xA1") << QStringList{"РЎ"};
        QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF") + QStringLiteral("Сайт\r\nё").toUtf8()
                                   << QStringList({"Сайт", "ё"});
        QTest::newRow("UTF-16 LE mark") << utf16(QStringLiteral("Сайт\r\nё\r\n"), true) << QStringList({"Сайт", "ё"});
        QTest::newRow("UTF-16 BE mark") << utf16(QStringLiteral("Сайт\nё"), false) << QStringList({"Сайт", "ё"});
        // The literal is split before "a" because a hex escape takes every hex digit after it, and
        // "\xBFa" would be read as one number.
        QTest::newRow("only the first mark is dropped")
            << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF" "a") << QStringList{QStringLiteral("\uFEFFa")};
    }
    void decode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QCOMPARE(DecodeWebmasterFile(bytes), lines);
    }

    void siteKey_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("key");
        QTest::newRow("bare host in lower case") << "http://Example.COM/" << "example.com";
        QTest::newRow("www. stays") << "http://www.example.com/" << "www.example.com";
        QTest::newRow("scheme in capitals removed after lowering") << "HTTP://A.ru/" << "a.ru";
        // Separators are removed everywhere, not just at the ends, so host and directory run
        // together: "a.ru" and "dir" give "a.rudir".
        QTest::newRow("backslashes removed") << "http:\\\\a.ru\\dir\\" << "a.rudir";
        QTest::newRow("https: removed like http:") << "https://a.ru/" << "a.ru";
        QTest::newRow("other scheme keeps its colon") << "ftp://a.ru/" << "ftp:a.ru";
        // Lowering applies to Latin letters; the Cyrillic capitals in the same host come through
        // unchanged.
        QTest::newRow("Cyrillic capitals stay") << "http://САЙТ.рф/" << "САЙТ.рф";
    }
    void siteKey()
    {
        QFETCH(QString, site);
        QFETCH(QString, key);
        QCOMPARE(WebmasterSiteKey(site), key);
    }

    // The domain is the text between the first tab and the next "/", with Latin letters lowered
    // and a port beginning with :80 or :81 cut off. An empty result means that the line names no
    // domain.
    void domainOfLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("domain");
        QTest::newRow("after the tab, before the first /") << "01.02.2010\tsite.ru/page.html" << "site.ru";
        QTest::newRow("lower-cased") << "X\tWWW.Site.RU/Page" << "www.site.ru";
        QTest::newRow("Cyrillic capitals stay") << "x\tСАЙТ.рф/x" << "САЙТ.рф";
        // A "/" as the last character does not count as the end of a domain, so this line gives
        // the same empty result as one without any "/".
        QTest::newRow("final / is never read") << "x\tsite.ru/" << "";
        QTest::newRow("no /") << "x\tsite.ru" << "";
        // Without the second argument a scheme is not recognised: the first "/" is the one after
        // "http:", and what stands before it is returned.
        QTest::newRow("scheme gives http:") << "x\thttp://site.ru/a" << "http:";
        QTest::newRow("no tab: whole line") << "site.ru/a" << "site.ru";
        // The first tab alone separates the columns; a later one remains part of the domain.
        QTest::newRow("second tab stays") << "a\tb\tc.ru/x" << "b\tc.ru";
        QTest::newRow("port 80 cut") << "x\tsite.ru:80/a" << "site.ru";
        QTest::newRow("port 81 cut") << "x\tsite.ru:81/a" << "site.ru";
        QTest::newRow("port 8080 cut") << "x\tsite.ru:8080/a" << "site.ru";
        // The cut looks for the text ":81" and does not parse a number, so 8123 loses its port as
        // 81 does, while 1808 keeps it because no ":80" or ":81" occurs in ":1808".
        QTest::newRow("port 8123 cut at :81") << "x\tsite.ru:8123/a" << "site.ru";
        QTest::newRow("port 443 stays") << "x\tsite.ru:443/a" << "site.ru:443";
        QTest::newRow("port 1808 stays") << "x\tsite.ru:1808/a" << "site.ru:1808";
        QTest::newRow("both ports: cut at the earlier") << "x\ta.ru:80x:81/a" << "a.ru";
        QTest::newRow("empty line") << "" << "";
        QTest::newRow("tab last") << "x\t" << "";
    }
    void domainOfLine()
    {
        QFETCH(QString, line);
        QFETCH(QString, domain);
        // Called without the second argument, so these rows fix the default behaviour. The https
        // form is covered by the domain list rows.
        QCOMPARE(WebmasterDomain(line), domain);
    }

    void domainList_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("domains");
        QTest::newRow("www. after the host: first form kept")
            << kSite << QStringList({"k\tb.ru/1", "k\twww.b.ru/2", "k\tB.ru/3"}) << QStringList{"b.ru"};
        QTest::newRow("host after www.: first form kept")
            << kSite << QStringList({"k\twww.b.ru/1", "k\tb.ru/2", "k\tc.ru/3"}) << QStringList({"www.b.ru", "c.ru"});
        QTest::newRow("www.www. is not the host's duplicate")
            << kSite << QStringList({"k\tb.ru/1", "k\twww.www.b.ru/2"}) << QStringList({"b.ru", "www.www.b.ru"});
        // An own domain is one found as text inside the Site's address, so "com" and even "ple.c",
        // both parts of "example.com", are dropped along with the host itself.
        QTest::newRow("own host and parts of the url left out")
            << kSite << QStringList({"k\texample.com/1", "k\tcom/1", "k\tple.c/1", "k\ta.ru/1"}) << QStringList{"a.ru"};
        QTest::newRow("www. + own host listed when the Site has none")
            << kSite << QStringList{"k\twww.example.com/1"} << QStringList{"www.example.com"};
        QTest::newRow("own host without www. left out for a www. Site")
            << "http://www.example.com/" << QStringList({"k\texample.com/1", "k\twww.example.com/1"}) << QStringList();
        QTest::newRow("http: is an own domain of an http:// Site")
            << kSite << QStringList({"k\thttp://a.ru/1", "k\thttp://b.ru/1"}) << QStringList();
        QTest::newRow("empty domains left out")
            << kSite << QStringList({"", "k\tno-slash", "k\ta.ru/"}) << QStringList();
        QTest::newRow("full addresses give their domains for an https Site")
            << "https://www.example.com/"
            << QStringList({"https://www.example.com/", "k\thttps://a.ru/1", "k\tHTTP://www.a.ru/2", "k\tb.ru/3",
                            "k\thttps://example.com/4", "k\thttps://c.ru:8080/5", "k\thttps:/d.ru/6"})
            << QStringList({"a.ru", "b.ru", "c.ru"});
    }
    void domainList()
    {
        QFETCH(QString, site);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, domains);
        QCOMPARE(ListWebmasterDomains(lines, site), domains);
        // Checking the reference against the same written results ties it to known answers before
        // the random comparison below relies on it.
        QCOMPARE(pairwiseDomains(lines, site), domains);
    }

    // The hash-set list gives what comparing with every listed domain gives.
    void domainListMatchesPairwiseRule()
    {
        // The seed is fixed, so a failing round comes back with the same lines on the next run.
        QRandomGenerator rng(20240611);
        const QStringList prefixes{"", "www.", "www.www.", "WWW.", "m."};
        const QStringList hosts{"a.ru", "b.ru", "ab.ru", "example.com", "com", "ru", "www.ru", "b.ru:8080", "a.ru:443"};
        for (int round = 0; round < 200; ++round) {
            QStringList lines;
            const int n = int(rng.bounded(1, 30));
            for (int i = 0; i < n; ++i) {
                // The "/p" is needed: without a "/" followed by more text the line would give no
                // domain and test nothing.
                lines << QStringLiteral("k\t") + prefixes[int(rng.bounded(qsizetype(prefixes.size())))]
                        + hosts[int(rng.bounded(qsizetype(hosts.size())))] + QStringLiteral("/p");
            }
            QCOMPARE(ListWebmasterDomains(lines, kSite), pairwiseDomains(lines, kSite));
        }
    }

    void importsAndReplacesToday()
    {
        BacklinkDatabase db;
        const qint64 site = db.store->addSite(kSite);
        const qint64 other = db.store->addSite(QStringLiteral("http://other.org/"));
        db.store->insertWebmaster(site, QStringLiteral("old-today.ru"));
        // A row of another date and, below, a row of another site must both survive; the import
        // may replace nothing but today's rows of its own site.
        db.insertDated(QStringLiteral("webmaster"), site, QStringLiteral("old.ru"), QStringLiteral("2001-02-03"));
        db.store->insertWebmaster(other, QStringLiteral("kept.ru"));
        QTemporaryDir dir;
        const QString path = writeFile(dir,
            "Links to EXAMPLE.COM\r\n"
            "1\twww.b.ru/x\r\n"
            "\r\n"
            "2\tc.ru:8080/y\r\n"
            "3\tb.ru/z\r\n"
            "4\texample.com/self\r\n"
            "5\tc.ru/again\r\n");
        RecordingContext ctx;

        const WebmasterImport r = ImportWebmasterFile(*db.store, ctx, kSite, path);
        QCOMPARE(r.outcome, WebmasterImport::Imported);
        QCOMPARE(r.message, imported(kSite, 2));
        QCOMPARE(r.lines, 7);
        QCOMPARE(r.domains, 2);
        QCOMPARE(db.links(QStringLiteral("webmaster"), site), QStringList({"www.b.ru", "c.ru"}));
        QCOMPARE(db.links(QStringLiteral("webmaster"), site, QStringLiteral("2001-02-03")), QStringList{"old.ru"});
        QCOMPARE(db.links(QStringLiteral("webmaster"), other), QStringList{"kept.ru"});

        // The final empty text clears the status line, so the order of all four matters.
        const QStringList statuses{" Подождите, производиться загрузка файла...", " Обработка и проверка ссылок...",
                                   " Сохранение информации и загрузка данных...", ""};
        QCOMPARE(ctx.statuses, statuses);
        const QString counted = QStringLiteral(" Домен/сайт, где расположена внешняя ссылка (всего ссылок: 7)");
        const QString both = QStringLiteral(" Домен/сайт, где расположена внешняя ссылка (всего ссылок: 7, сайтов: 2)");
        // The heading is stored first with the line count alone and again with the site count,
        // which is known only after the domains have been listed.
        QCOMPARE(ctx.stored, (QList<QPair<int, QString>>{{0, counted}, {0, both}, {2, both}}));
        QVERIFY(!ctx.progresses.isEmpty());
        QVERIFY(!ctx.progresses.last().shown);
    }

    void importsEachEncoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QString text = QStringLiteral("сайт example.com\r\nk\tпример.рф/страница\r\nk\tB.ru/x\r\n");
        // The same host names as in `text`, written as single bytes; the page path differs, which
        // the result does not show because it is cut off at the "/".
        QTest::newRow("Windows-1251") << QByteArray("\xF1\xE0\xE9\xF2 example.com\r\nk\t\xEF\xF0\xE8\xEC\xE5\xF0.\xF0\xF4/x\r\nk\tB.ru/x\r\n");
        QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
        QTest::newRow("UTF-16 LE mark") << utf16(text, true);
        QTest::newRow("UTF-16 BE mark") << utf16(text, false);
    }
    void importsEachEncoding()
    {
        QFETCH(QByteArray, bytes);
        BacklinkDatabase db;
        const qint64 site = db.store->addSite(kSite);
        QTemporaryDir dir;
        RecordingContext ctx;
        const WebmasterImport r = ImportWebmasterFile(*db.store, ctx, kSite, writeFile(dir, bytes));
        QCOMPARE(r.outcome, WebmasterImport::Imported);
        QCOMPARE(r.lines, 3);
        QCOMPARE(db.links(QStringLiteral("webmaster"), site), QStringList({"пример.рф", "b.ru"}));
    }

    void noDomainStillReplacesToday()
    {
        BacklinkDatabase db;
        const qint64 site = db.store->addSite(kSite);
        db.store->insertWebmaster(site, QStringLiteral("old-today.ru"));
        QTemporaryDir dir;
        RecordingContext ctx;
        const WebmasterImport r = ImportWebmasterFile(*db.store, ctx, kSite,
            writeFile(dir, "example.com\nk\thttp://a.ru/x\nk\thttp://b.ru/y\n"));
        QCOMPARE(r.outcome, WebmasterImport::Imported);
        QCOMPARE(r.message, imported(kSite, 0));
        QCOMPARE(r.lines, 3);
        QCOMPARE(db.links(QStringLiteral("webmaster"), site), QStringList());
    }

    void refused_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("www. Site, file without www.") << "http://www.example.com/" << QByteArray("example.com\r\nk\ta.ru/x\r\n");
        QTest::newRow("empty file") << kSite << QByteArray();
        QTest::newRow("key only in line 2") << kSite << QByteArray("links\r\nexample.com\tb.ru/x\r\n");
        QTest::newRow("key only in line 2 of a UTF-16 file") << kSite << utf16(QStringLiteral("links\r\nexample.com\tb.ru/x\r\n"), true);
        QTest::newRow("line 1 ends at a lone CR") << kSite << QByteArray("links\rexample.com\tb.ru/x\r\n");
        QTest::newRow("other site") << kSite << QByteArray("example.org\r\nk\ta.ru/x\r\n");
    }
    void refused()
    {
        QFETCH(QString, site);
        QFETCH(QByteArray, bytes);
        BacklinkDatabase db;
        const qint64 id = db.store->addSite(site);
        db.store->insertWebmaster(id, QStringLiteral("old-today.ru"));
        QTemporaryDir dir;
        RecordingContext ctx;
        const WebmasterImport r = ImportWebmasterFile(*db.store, ctx, site, writeFile(dir, bytes));
        QCOMPARE(r.outcome, WebmasterImport::Refused);
        QCOMPARE(r.message, refusal(site));
        QCOMPARE(db.links(QStringLiteral("webmaster"), id), QStringList{"old-today.ru"});
        QCOMPARE(ctx.statuses.last(), QString());
        // A refused file stores no heading either, while the status line is still cleared.
        QVERIFY(ctx.stored.isEmpty());
    }

    void unreadable_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason"); // empty: the system's words
        QTest::newRow("missing") << "missing" << QString();
        QTest::newRow("directory") << "directory" << QString();
        QTest::newRow("binary") << "binary" << QString();
        QTest::newRow("NUL in a UTF-16 file") << "utf16-nul" << QString();
        QTest::newRow("no permission") << "permission" << QString();
        // Not even opened: closing it would drop SQLite's locks on the working file.
        const QString own = QStringLiteral("это рабочая база данных программы.");
        QTest::newRow("the working database") << "database" << own;
        QTest::newRow("its log, through a link") << "database-wal-link" << own;
    }
    void unreadable()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        BacklinkDatabase db;
        const qint64 site = db.store->addSite(kSite);
        db.store->insertWebmaster(site, QStringLiteral("old-today.ru"));
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("links.txt"));
        if (kind == QLatin1String("directory")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("links.txt")));
        } else if (kind == QLatin1String("binary")) {
            // The length is given because the constructor would otherwise stop at the first zero
            // byte: 23 bytes of text and 3 binary ones make 26.
            path = writeFile(dir, QByteArray("example.com\r\nk\ta.ru/x\r\n\x00\x01\x02", 26));
        } else if (kind == QLatin1String("utf16-nul")) {
            // Plain Latin text in UTF-16 is full of zero bytes, so a NUL has to be looked for
            // among the decoded characters. The length 23 keeps the NUL and the "y" after it.
            path = writeFile(dir, utf16(QStringView(u"example.com\r\nk\ta.ru/x\0y", 23).toString(), true));
        } else if (kind == QLatin1String("permission")) {
            path = writeFile(dir, "example.com\r\nk\ta.ru/x\r\n");
            QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
            // An account with full rights can read the file despite the removed permissions. The
            // trial opening finds this out and skips the row instead of failing it.
            QFile probe(path);
            if (probe.open(QIODevice::ReadOnly))
                QSKIP("running with rights that read any file");
        } else if (kind == QLatin1String("database")) {
            QUORIN_FILE_ONLY("the working file is not read as a list");
            path = db.dir.filePath(QStringLiteral("quorin.web"));
        } else if (kind == QLatin1String("database-wal-link")) {
            QUORIN_FILE_ONLY("the working file's log is not read as a list");
            // If the log did not exist, the link would lead nowhere and the row would merely
            // repeat the case of a missing file.
            QVERIFY(QFile::exists(db.dir.filePath(QStringLiteral("quorin.web-wal"))));
            // The name "links.txt" in another directory gives no hint of the database, so it is
            // recognised only if the link is followed to its target.
            QVERIFY(QFile::link(db.dir.filePath(QStringLiteral("quorin.web-wal")), path));
        }
        RecordingContext ctx;
        const WebmasterImport r = ImportWebmasterFile(*db.store, ctx, kSite, path);
        QCOMPARE(r.outcome, WebmasterImport::Unreadable);
        // The words after the colon come from the system and vary, so the fixed beginning with the
        // path is compared; the full text is compared where `reason` is given.
        QVERIFY2(r.message.startsWith(QStringLiteral("Не удалось прочитать файл ") + path + QStringLiteral(": ")),
                 qPrintable(r.message));
        if (!reason.isEmpty())
            QCOMPARE(r.message, QStringLiteral("Не удалось прочитать файл ") + path + QStringLiteral(": ") + reason);
        QCOMPARE(db.links(QStringLiteral("webmaster"), site), QStringList{"old-today.ru"});
        QCOMPARE(ctx.statuses.last(), QString());
    }

    void refusedRowKeepsTheOldRows()
    {
        BacklinkDatabase db;
        const qint64 site = db.store->addSite(kSite);
        db.store->insertWebmaster(site, QStringLiteral("old-today.ru"));
        QTemporaryDir dir;
        // One character above the limit of 255.
        const QByteArray longHost(256, 'x');
        RecordingContext ctx;
        // "a.ru" comes first and is valid, so the failure strikes in the middle of the saving
        // pass. The old row must be back and "a.ru" absent afterwards, which needs the removal and
        // the inserts to succeed or fail together.
        QVERIFY_THROWS_EXCEPTION(StoreError,
            ImportWebmasterFile(*db.store, ctx, kSite, writeFile(dir, "example.com\nk\ta.ru/x\nk\t" + longHost + "/x\n")));
        QCOMPARE(db.links(QStringLiteral("webmaster"), site), QStringList{"old-today.ru"});
        // The status line has to be cleared on the way out through an exception as well.
        QCOMPARE(ctx.statuses.last(), QString());
    }

    // An unpaired surrogate in a UTF-16 file does not take the next character with it.
    void unpairedSurrogateKeepsTheNextCharacter_data()
    {
        QTest::addColumn<bool>("littleEndian");
        QTest::newRow("UTF-16 LE") << true;
        QTest::newRow("UTF-16 BE") << false;
    }
    void unpairedSurrogateKeepsTheNextCharacter()
    {
        QFETCH(bool, littleEndian);
        BacklinkDatabase db;
        const qint64 site = db.store->addSite(kSite);
        QTemporaryDir dir;
        // D800 is the first half of a surrogate pair and must be followed by a second half. Here
        // "r" follows, so a decoder that blindly takes two units would swallow it.
        const QString text = QStringLiteral("example.com\r\nk\tsur") + QChar(0xD800) + QStringLiteral("rogate.example/x\r\n");
        RecordingContext ctx;
        const WebmasterImport r = ImportWebmasterFile(*db.store, ctx, kSite, writeFile(dir, utf16(text, littleEndian)));
        QCOMPARE(r.outcome, WebmasterImport::Imported);
        // The lone half becomes one replacement character, and the "r" after it is still there.
        QCOMPARE(db.links(QStringLiteral("webmaster"), site),
                 QStringList{QStringLiteral("sur") + QChar(QChar::ReplacementCharacter) + QStringLiteral("rogate.example")});
    }

    // The 255 limit counts 16-bit characters: a domain of 255 code points that takes
    // 256 of them is refused as a longer one is.
    void domainOf256SixteenBitCharactersIsRefused()
    {
        BacklinkDatabase db;
        const qint64 site = db.store->addSite(kSite);
        db.store->insertWebmaster(site, QStringLiteral("old-today.ru"));
        QTemporaryDir dir;
        // 251 letters, one emoji and ".ru" are 255 code points, but the emoji takes two 16-bit
        // units: 251 + 2 + 3 = 256.
        const QString domain = QString(251, u'x') + QString::fromUcs4(U"\U0001F600") + QStringLiteral(".ru");
        QCOMPARE(domain.size(), 256);
        RecordingContext ctx;
        // The mark makes the file decode as UTF-8, so the emoji arrives as one surrogate pair and
        // not as four separate characters.
        const QByteArray bytes = "\xEF\xBB\xBF" + (QStringLiteral("example.com\nk\ta.ru/x\nk\t") + domain + QStringLiteral("/x\n")).toUtf8();
        QVERIFY_THROWS_EXCEPTION(StoreError, ImportWebmasterFile(*db.store, ctx, kSite, writeFile(dir, bytes)));
        QCOMPARE(db.links(QStringLiteral("webmaster"), site), QStringList{"old-today.ru"});
    }

    void progressIsNotReportedPerLine()
    {
        BacklinkDatabase db;
        const qint64 site = db.store->addSite(kSite);
        QByteArray bytes("example.com\r\n");
        // The names run from d0 to d2999 and then repeat, so 20000 lines hold 3000 distinct
        // domains. With the first line the file has 20001.
        for (int i = 0; i < 20000; ++i)
            bytes += "k\td" + QByteArray::number(i % 3000) + ".ru/p\r\n";
        QTemporaryDir dir;
        RecordingContext ctx;
        const WebmasterImport r = ImportWebmasterFile(*db.store, ctx, kSite, writeFile(dir, bytes));
        QCOMPARE(r.lines, 20001);
        QCOMPARE(r.domains, 3000);
        QCOMPARE(db.links(QStringLiteral("webmaster"), site).size(), 3000);
        // 20001 lines and 3000 rows may cause fewer than 60 reports in all, so the import has to
        // report in steps.
        QVERIFY2(ctx.progresses.size() < 60, qPrintable(QString::number(ctx.progresses.size())));
        // The line pass ends at its last index, the saving pass at its last row.
        bool lineEnd = false;
        // Positions count from 0, so the last of 20001 lines is 20000. Stepped reporting must
        // still include this end, or the bar would stop short.
        for (const Progress &p : std::as_const(ctx.progresses))
            lineEnd = lineEnd || (p.maximum == 20000 && p.position == 20000);
        QVERIFY(lineEnd);
        // The very last report hides the progress, so the one before it is the end of saving:
        // index 2999 of 3000 rows.
        QCOMPARE(ctx.progresses.at(ctx.progresses.size() - 2).position, 2999);
    }

    // A console's table export: the column of linking pages or sites found by its header
    // (English or Russian) or else as the first whose values are addresses; the
    // delimiter, the encoding and the quotes as the export has them.
    void importsConsoleTables_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("domains");
        QTest::addColumn<int>("lines");
        QTest::newRow("Search Console, Latest links")
            << QByteArray("Linking page,Last crawled\r\nhttps://a.example/x,2026-11-01\r\n"
                          "http://www.b.example/y,\"Sep 15, 2026\"\r\nhttps://a.example/z,2026-11-02\r\n")
            << QStringList{"a.example", "www.b.example"} << 4;
        // The quoted "1,240" holds the delimiter and must stay one value. The hosts stand here
        // without a "/", which in a plain list would give no domain at all.
        QTest::newRow("Search Console, Top linking sites, own site left out")
            << QByteArray("Site,Linking pages,Target pages\r\nc.example,\"1,240\",3\r\nexample.com,2,1\r\n"
                          "www.c.example,1,1\r\n")
            << QStringList{"c.example"} << 4;
        // The target column comes first and also holds addresses, so taking the first column of
        // addresses would find nothing but the own site; the header has to decide. Its Cyrillic
        // words must be read as UTF-8 although there is no mark.
        QTest::newRow("Russian headers, tabs, UTF-8 without a mark")
            << (QStringLiteral("URL назначения\tURL источника\tДата обнаружения\r\n"
                               "http://example.com/\thttps://d.example/p\t01.11.2026\r\n")
                    .toUtf8())
            << QStringList{"d.example"} << 2;
        // The address ends right after the host with "/", and a table value of this kind still
        // gives its domain.
        QTest::newRow("UTF-8 mark, quoted headers") << QByteArray(
            "\xEF\xBB\xBF\"Source URL\",\"Target URL\"\r\n\"https://e.example/\",\"http://example.com/\"\r\n")
                                                    << QStringList{"e.example"} << 2;
        // "Count" is passed over because its values are numbers, and "Page" is the first column
        // with addresses. The delimiter is a semicolon, and port 8080 is cut as in a plain list.
        QTest::newRow("unknown headers: the first column of addresses")
            << QByteArray("Count;Page;Anchor\r\n12;https://f.example/a;x\r\n13;http://g.example:8080/;y\r\n")
            << QStringList{"f.example", "g.example"} << 3;
    }
    void importsConsoleTables()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, domains);
        QFETCH(int, lines);
        BacklinkDatabase db;
        const qint64 site = db.store->addSite(kSite);
        db.store->insertWebmaster(site, QStringLiteral("old-today.ru"));
        QTemporaryDir dir;
        RecordingContext ctx;
        const WebmasterImport r = ImportWebmasterFile(*db.store, ctx, kSite,
                                                      writeFile(dir, bytes, QStringLiteral("links.csv")));
        QCOMPARE(r.outcome, WebmasterImport::Imported);
        QCOMPARE(r.message, imported(kSite, int(domains.size())));
        QCOMPARE(r.lines, lines);
        QCOMPARE(db.links(QStringLiteral("webmaster"), site), domains);
    }

    void importsSearchConsoleZip_data()
    {
        QTest::addColumn<bool>("deflated");
        QTest::newRow("deflated") << true;
        QTest::newRow("stored") << false;
    }
    void importsSearchConsoleZip()
    {
        QFETCH(bool, deflated);
        // The Links report as Search Console downloads it: four tables, two of them with
        // linking sites or pages.
        const QByteArray zip = makeZip(
            {{QStringLiteral("Top linking sites.csv"),
              QByteArray("Site,Linking pages,Target pages\r\nh.example,\"1,240\",3\r\n")},
             {QStringLiteral("Top linked pages - externally.csv"),
              QByteArray("Target page,Incoming links,Linking sites\r\nhttp://example.com/a,5,2\r\n")},
             {QStringLiteral("Latest links.csv"),
              QByteArray("Linking page,Last "
                         "crawled\r\nhttps://i.example/p,2026-11-01\r\nhttps://www.h.example/q,2026-11-02\r\n")},
             {QStringLiteral("Top linking text.csv"), QByteArray("Linking text,Links\r\nслон,4\r\n")}},
            deflated);
        BacklinkDatabase db;
        const qint64 site = db.store->addSite(kSite);
        QTemporaryDir dir;
        RecordingContext ctx;
        const WebmasterImport r = ImportWebmasterFile(*db.store, ctx, kSite,
                                                      writeFile(dir, zip, QStringLiteral("links.zip")));
        QCOMPARE(r.outcome, WebmasterImport::Imported);
        QCOMPARE(db.links(QStringLiteral("webmaster"), site), (QStringList{"h.example", "i.example"}));
    }

    void damagedOrUselessZipChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The outcome travels as an int, so the enum does not have to be declared to Qt's
        // meta-type system.
        QTest::addColumn<int>("outcome");
        const QList<QPair<QString, QByteArray>> links{
            {QStringLiteral("Latest links.csv"),
             QByteArray("Linking page,Last crawled\r\nhttps://i.example/p,2026-11-01\r\n")}};
        QTest::newRow("wrong CRC") << makeZip(links, true, true) << int(WebmasterImport::Unreadable);
        // 40 bytes are the 30-byte local header and 10 of the 16 bytes of the name; data,
        // directory and end record are gone.
        QTest::newRow("cut short") << makeZip(links).left(40) << int(WebmasterImport::Unreadable);
        // This archive is intact and readable but has no column of linking pages or sites, so the
        // outcome is a refusal and not a read error.
        QTest::newRow("no table of links")
            << makeZip({{QStringLiteral("Top linking text.csv"), QByteArray("Linking text,Links\r\nслон,4\r\n")}})
            << int(WebmasterImport::Refused);
    }
    void damagedOrUselessZipChangesNothing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, outcome);
        BacklinkDatabase db;
        const qint64 site = db.store->addSite(kSite);
        db.store->insertWebmaster(site, QStringLiteral("old-today.ru"));
        QTemporaryDir dir;
        RecordingContext ctx;
        const WebmasterImport r = ImportWebmasterFile(*db.store, ctx, kSite,
                                                      writeFile(dir, bytes, QStringLiteral("links.zip")));
        QCOMPARE(int(r.outcome), outcome);
        // Whichever way the archive fails, today's rows stay, so the old ones may be removed only
        // after the whole archive has been read.
        QCOMPARE(db.links(QStringLiteral("webmaster"), site), QStringList{"old-today.ru"});
    }
};

// Starts with a core application alone, so the tests run without a display.
QTEST_GUILESS_MAIN(TestWebmasterImport)
#include "tst_webmasterimport.moc"
