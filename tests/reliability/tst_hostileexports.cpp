// Exports of stored values that a hostile site or service could have planted: markup,
// entities, CDATA ends, control characters, NUL, quotes, 255-character values,
// characters outside Windows-1251, lone surrogates. Every XML sitemap passes xmllint
// (and the Sitemaps 0.9 schema when it is at hand), and every text export holds
// exactly the stored rows, no more and no fewer.
#include "harness.h"

#include "common/cp1251.h"
#include "store/database.h"
#include "store/store.h"
#include "store/views.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QXmlStreamReader>

using namespace quorin;
using namespace quorin::reliability;
using namespace Qt::StringLiterals;

namespace {

const QString kSite = u"http://hostile-site.ru/"_s;

QStringList HostileValues()
{
    QStringList v = {
        u"http://hostile-site.ru/<script>alert(1)</script>"_s,
        u"http://hostile-site.ru/a&b&amp;c&#0;&bogus;"_s,
        u"http://hostile-site.ru/]]><![CDATA[x]]>"_s,
        u"http://hostile-site.ru/c\x01\x02\x1b\x7f\x1f"_s,
        u"http://hostile-site.ru/tab\there"_s,
        u"http://hostile-site.ru/cr\rlf\nend"_s,
        u"http://hostile-site.ru/\"q'a`"_s,
        u"http://hostile-site.ru/%zz%4#a#b[c]?x=[y]"_s,
        u"http://hostile-site.ru/\uFFFE\uFFFF\uFEFF\u2028\u0085"_s,
        u"http://hostile-site.ru/\U0001F600\U00010000"_s,
        u"<urlset><url><loc>http://evil/</loc></url>"_s,
        QString(),
    };
    v << u"http://hostile-site.ru/nul"_s + QChar(0) + u"byte"_s;
    v << u"http://hostile-site.ru/lone"_s + QChar(0xD800) + u"x"_s + QChar(0xDC00);
    v << u"http://hostile-site.ru/"_s + QString(255 - 23, u'a');
    v << u"http://hostile-site.ru/"_s + QString(255 - 23, u'я');
    v << u"http://hostile-site.ru/"_s + QString(255 - 23 - 5, u'&') + u"]]>&<"_s;
    return v;
}

QByteArray TextFileOf(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += toCp1251(line) + "\r\n";
    return bytes;
}

// xmllint's verdict; with the schema when it is at hand.
QString XmlLint(const QString &path)
{
    QStringList args{u"--noout"_s};
    const QString schema = qEnvironmentVariable("QUORIN_SOURCE_DIR") + u"/tests/crawl/data/sitemap-0.9.xsd"_s;
    if (!qEnvironmentVariableIsEmpty("QUORIN_SOURCE_DIR") && QFile::exists(schema))
        args << u"--schema"_s << schema;
    QProcess p;
    p.start(u"xmllint"_s, args << path);
    if (!p.waitForFinished(60000))
        return u"xmllint did not end"_s;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString::fromUtf8(p.readAllStandardError());
    return {};
}

int LocCount(const QByteArray &xml)
{
    QXmlStreamReader r(xml);
    int locs = 0;
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == u"loc"_s)
            ++locs;
    return r.hasError() ? -1 : locs;
}

} // namespace

class HostileExportsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exportsHoldTheStoredRows_data();
    void exportsHoldTheStoredRows();
};

void HostileExportsTest::initTestCase()
{
    if (QStandardPaths::findExecutable(u"xmllint"_s).isEmpty())
        QSKIP("xmllint is not installed");
}

void HostileExportsTest::exportsHoldTheStoredRows_data()
{
    QTest::addColumn<QStringList>("values");
    const QStringList all = HostileValues();
    for (qsizetype i = 0; i < all.size(); ++i)
        QTest::addRow("value %d", int(i)) << QStringList{all[i]};
    // All of them, then enough rows for the three priorities of the sitemap.
    QStringList many = all;
    for (int i = 0; many.size() < 130; ++i)
        many << all[i % all.size()] + QString::number(i).left(255 - all[i % all.size()].size());
    QTest::newRow("all values, 130 rows") << many;
}

void HostileExportsTest::exportsHoldTheStoredRows()
{
    QFETCH(QStringList, values);
    Sandbox box;
    QVERIFY(EnsureDatabaseFile(box.database()).ok);
    QVERIFY(OpenDatabase(box.database(), u"hostile"_s).ok);
    QStringList pages, links, webmaster, phrases;
    {
        const Store store(QSqlDatabase::database(u"hostile"_s));
        const qint64 site = store.addSite(kSite);
        for (const QString &v : values) {
            // A page's address always begins with the root address of its Site.
            store.insertPage(site, (v.startsWith(u"http://"_s) ? v : kSite + v).left(255), 1, 1);
            store.insertLink(site, v, u"5"_s);
            store.insertWebmaster(site, v);
            store.addPhrase(site, v.isEmpty() ? u" "_s : v);
        }
        // What is stored is what the grids read back.
        pages = FirstColumn(PagesView(store, site, store.today()));
        links = FirstColumn(LinksView(store, site, store.today()));
        webmaster = FirstColumn(WebmasterView(store, site, store.today()));
        QSqlQuery q = store.exec(u"SELECT name FROM nkey ORDER BY id"_s);
        while (q.next())
            phrases << q.value(0).toString() + u";-"_s;
    }
    CloseDatabase(u"hostile"_s);
    QCOMPARE(pages.size(), values.size());

    const auto exportFile = [&](const QString &kind) {
        const QString path = box.path(kind + u".out"_s);
        const ChildResult r = box.cli({u"export"_s, kind, kSite, u"--output"_s, path});
        return r.exited && r.status == 0 ? ReadFile(path) : QByteArray("failed: " + r.err);
    };
    QCOMPARE(exportFile(u"pages"_s), TextFileOf(pages));
    QCOMPARE(exportFile(u"links"_s), TextFileOf(links));
    QCOMPARE(exportFile(u"webmaster"_s), TextFileOf(webmaster));
    QCOMPARE(exportFile(u"phrases"_s), TextFileOf(phrases));

    const QByteArray xml = exportFile(u"xml-sitemap"_s);
    const QString lint = XmlLint(box.path(u"xml-sitemap.out"_s));
    QVERIFY2(lint.isEmpty(), qPrintable(lint));
    QCOMPARE(LocCount(xml), pages.size());

    // The HTML sitemap: one link per row and no markup from a stored value: every "<"
    // of the file is one of the page's own (two header lines' worth, three per row).
    const QByteArray html = exportFile(u"html-sitemap"_s);
    QCOMPARE(html.count("<a href=\""), pages.size());
    const QByteArray head = html.left(html.indexOf("<a href=\""));
    QCOMPARE(html.count('<'), head.count('<') + 3 * pages.size() + QByteArray("</body></html>").count('<'));
}

QTEST_GUILESS_MAIN(HostileExportsTest)
#include "tst_hostileexports.moc"
