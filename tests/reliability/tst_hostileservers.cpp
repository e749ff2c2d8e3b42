// A crawl of a site whose server misbehaves in every way at once: silence, a trickle,
// a reset, an endless body, a gzip bomb, 10,000 headers, 5,000 cookies, a redirect
// loop, a 100 MB body, and a refusing page-count service. Every bad page is dropped at
// its deadline or size cap, the crawl goes on to the sound pages, asks for each
// address once, and its memory stays bounded.
#include "hostilecrawl.h"

#include <QTest>

using namespace quorin::reliability;
using namespace Qt::StringLiterals;

class HostileServersTest : public QObject
{
    Q_OBJECT

private slots:
    void crawlGoesOn();
};

void HostileServersTest::crawlGoesOn()
{
    Sandbox box;
    const int timeout = 2;
    const HostileCrawl c = RunHostileCrawl(box, timeout);
    QVERIFY2(c.run.exited && c.run.status == 0, c.run.err.constData());
    QVERIFY(c.run.out.contains("Сканирование сайта завершенно!"));

    QCOMPARE(c.stored.value(0), u"/"_s);
    for (const QString &path : c.sound)
        QVERIFY2(c.stored.contains(path), qPrintable(path));
    for (const QString &path : c.misbehaving)
        QVERIFY2(!c.stored.contains(path), qPrintable(path));
    for (const QString &path : c.stored)
        QVERIFY2(path == u"/"_s || c.sound.contains(path) || c.optional.contains(path), qPrintable(path));
    for (auto it = c.requests.begin(); it != c.requests.end(); ++it)
        QVERIFY2(it.value() == 1, it.key().constData());
    QCOMPARE(c.requests.size(), 1 + c.misbehaving.size() + c.optional.size() + c.sound.size());

    // The two slow pages cost a deadline each; nothing else waits.
    QVERIFY2(c.run.ms < 2 * timeout * 1000 + 8000, qPrintable(QString::number(c.run.ms)));
    // The 32 MiB body cap and one page in memory at a time.
    QVERIFY2(c.run.peakRssKb < 400 * 1024, qPrintable(QString::number(c.run.peakRssKb)));
    qInfo("peak RSS %ld kB, %lld ms, stored %s", c.run.peakRssKb, c.run.ms, qPrintable(c.stored.join(u' ')));
}

QTEST_GUILESS_MAIN(HostileServersTest)
#include "tst_hostileservers.moc"
