// robots.txt: the examples and rules of the Robots Exclusion Protocol (RFC 9309), as a
// table of files, crawlers, paths and verdicts.

#include "common/httpclient.h"
#include "crawl/robots.h"

#include <QTest>

using namespace quorin;

namespace {

// The example file of the protocol's section 5.1.
const QString kSimpleExample = u"User-Agent: *\n"
                               "Disallow: *.gif$\n"
                               "Disallow: /example/\n"
                               "Allow: /publications/\n"
                               "\n"
                               "User-Agent: foobot\n"
                               "Disallow:/\n"
                               "Allow:/example/page.html\n"
                               "Allow:/example/allowed.gif\n"
                               "\n"
                               "User-Agent: barbot\n"
                               "User-Agent: bazbot\n"
                               "Disallow: /example/page.html\n"
                               "\n"
                               "User-Agent: quxbot\n"
                               "\n"
                               "EOF\n"_qs;

} // namespace

class TestRobots : public QObject
{
    Q_OBJECT

private slots:
    void verdicts_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("allowed");

        // Section 5.1: groups, several agents per group, an empty group, "*".
        QTest::newRow("5.1 foobot: page allowed") << kSimpleExample << u"foobot"_qs << u"/example/page.html"_qs << true;
        QTest::newRow("5.1 foobot: gif allowed") << kSimpleExample << u"foobot"_qs << u"/example/allowed.gif"_qs << true;
        QTest::newRow("5.1 foobot: rest disallowed") << kSimpleExample << u"foobot"_qs << u"/publications/a"_qs << false;
        QTest::newRow("5.1 foobot: root disallowed") << kSimpleExample << u"foobot"_qs << u"/"_qs << false;
        QTest::newRow("5.1 barbot: page disallowed") << kSimpleExample << u"barbot"_qs << u"/example/page.html"_qs << false;
        QTest::newRow("5.1 bazbot: page disallowed") << kSimpleExample << u"bazbot"_qs << u"/example/page.html"_qs << false;
        QTest::newRow("5.1 barbot: not the * group") << kSimpleExample << u"barbot"_qs << u"/example/other.gif"_qs << true;
        QTest::newRow("5.1 quxbot: empty group allows all") << kSimpleExample << u"quxbot"_qs << u"/example/x.gif"_qs << true;
        QTest::newRow("5.1 other: *.gif$ disallowed") << kSimpleExample << u"QuorinWEB"_qs << u"/a/b.gif"_qs << false;
        QTest::newRow("5.1 other: .gif not at the end") << kSimpleExample << u"QuorinWEB"_qs << u"/a/b.gif?x=1"_qs << true;
        QTest::newRow("5.1 other: /example/ disallowed") << kSimpleExample << u"QuorinWEB"_qs << u"/example/page.html"_qs << false;
        QTest::newRow("5.1 other: publications allowed") << kSimpleExample << u"QuorinWEB"_qs << u"/publications/"_qs << true;
        QTest::newRow("5.1 other: unlisted allowed") << kSimpleExample << u"QuorinWEB"_qs << u"/about"_qs << true;

        // Section 5.2: the longest match wins.
        const QString longest = u"User-Agent: foobot\nAllow: /example/page/\nDisallow: /example/page/disallowed.gif\n"_qs;
        QTest::newRow("5.2 shorter allow") << longest << u"foobot"_qs << u"/example/page/"_qs << true;
        QTest::newRow("5.2 longer disallow") << longest << u"foobot"_qs << u"/example/page/disallowed.gif"_qs << false;
        QTest::newRow("5.2 other agent, no group") << longest << u"QuorinWEB"_qs << u"/example/page/disallowed.gif"_qs << true;
        // Equal length: allow wins, in either order.
        QTest::newRow("tie: allow first") << u"User-agent: *\nAllow: /p\nDisallow: /p\n"_qs << u"x"_qs << u"/page"_qs << true;
        QTest::newRow("tie: disallow first") << u"User-agent: *\nDisallow: /p\nAllow: /p\n"_qs << u"x"_qs << u"/page"_qs << true;
        QTest::newRow("longer disallow after a wildcard allow")
            << u"User-agent: *\nAllow: /*\nDisallow: /private/\n"_qs << u"x"_qs << u"/private/a"_qs << false;

        // Section 2.2.1: product tokens, case, combined groups, "*" only as a fallback.
        const QString merged = u"user-agent: ExampleBot\ndisallow: /foo\ndisallow: /bar\n\n"
                               "user-agent: ExampleBot\ndisallow: /baz\n\nuser-agent: *\ndisallow: /qux\n"_qs;
        QTest::newRow("2.2.1 combined: first group") << merged << u"ExampleBot"_qs << u"/foo"_qs << false;
        QTest::newRow("2.2.1 combined: second group") << merged << u"ExampleBot"_qs << u"/baz"_qs << false;
        QTest::newRow("2.2.1 named group replaces *") << merged << u"ExampleBot"_qs << u"/qux"_qs << true;
        QTest::newRow("2.2.1 case-insensitive token") << merged << u"examplebot"_qs << u"/bar"_qs << false;
        QTest::newRow("2.2.1 * for others") << merged << u"OtherBot"_qs << u"/qux"_qs << false;
        QTest::newRow("2.2.1 * only its rules") << merged << u"OtherBot"_qs << u"/foo"_qs << true;
        QTest::newRow("token before a version")
            << u"User-agent: QuorinWEB/1.0\nDisallow: /x\n"_qs << u"QuorinWEB"_qs << u"/x"_qs << false;
        QTest::newRow("token is not a prefix match")
            << u"User-agent: Quorin\nDisallow: /x\n"_qs << u"QuorinWEB"_qs << u"/x"_qs << true;
        QTest::newRow("no group: nothing disallowed") << u"Disallow: /\n"_qs << u"x"_qs << u"/a"_qs << true;
        QTest::newRow("empty file") << QString() << u"x"_qs << u"/a"_qs << true;
        QTest::newRow("agents after rules begin a new group")
            << u"User-agent: a\nDisallow: /a\nUser-agent: b\nDisallow: /b\n"_qs << u"a"_qs << u"/b"_qs << true;
        QTest::newRow("blank lines do not end a group")
            << u"User-agent: a\n\nDisallow: /a\n"_qs << u"a"_qs << u"/a"_qs << false;
        QTest::newRow("field names in any case, comments, no colon")
            << u"USER-AGENT: *\nDISALLOW: /u # comment\nDisallow /nocolon\n# Disallow: /c\n"_qs << u"x"_qs << u"/u"_qs << false;
        QTest::newRow("comment is not part of the pattern")
            << u"User-agent: *\nDisallow: /u # comment\n"_qs << u"x"_qs << u"/u%20"_qs << false;
        QTest::newRow("line without colon ignored")
            << u"User-agent: *\nDisallow /nocolon\n"_qs << u"x"_qs << u"/nocolon"_qs << true;
        QTest::newRow("empty disallow allows all") << u"User-agent: *\nDisallow:\n"_qs << u"x"_qs << u"/a"_qs << true;
        QTest::newRow("CR line ends") << u"User-agent: *\rDisallow: /a\r"_qs << u"x"_qs << u"/a"_qs << false;
        QTest::newRow("byte-order mark") << u"\uFEFFUser-agent: *\nDisallow: /a\n"_qs << u"x"_qs << u"/a"_qs << false;

        // Section 2.2.2: /robots.txt is allowed; prefix matching; path and query.
        QTest::newRow("2.2.2 robots.txt always allowed") << u"User-agent: *\nDisallow: /\n"_qs << u"x"_qs << u"/robots.txt"_qs << true;
        QTest::newRow("prefix") << u"User-agent: *\nDisallow: /search\n"_qs << u"x"_qs << u"/searchresults"_qs << false;
        QTest::newRow("query is matched") << u"User-agent: *\nDisallow: /*?\n"_qs << u"x"_qs << u"/p?x=1"_qs << false;
        QTest::newRow("no query") << u"User-agent: *\nDisallow: /*?\n"_qs << u"x"_qs << u"/p"_qs << true;
        QTest::newRow("case-sensitive path") << u"User-agent: *\nDisallow: /Private\n"_qs << u"x"_qs << u"/private"_qs << true;

        // Section 2.2.2's table of percent-encoding.
        const auto encoding = [](const QString &rule, const QString &path, bool allowed) {
            QTest::addRow("2.2.2 Disallow: %s on %s", qPrintable(rule), qPrintable(path))
                << (u"User-agent: *\nDisallow: "_qs + rule + u'\n') << u"x"_qs << path << allowed;
        };
        encoding(u"/foo/bar?baz=quz"_qs, u"/foo/bar?baz=quz"_qs, false);
        encoding(u"/foo/bar?baz=https://foo.bar"_qs, u"/foo/bar?baz=https%3A%2F%2Ffoo.bar"_qs, false);
        encoding(u"/foo/bar?baz=https%3A%2F%2Ffoo.bar"_qs, u"/foo/bar?baz=https://foo.bar"_qs, false);
        encoding(u"/foo/bar/ツ"_qs, u"/foo/bar/%E3%83%84"_qs, false);
        encoding(u"/foo/bar/%E3%83%84"_qs, u"/foo/bar/%E3%83%84"_qs, false);
        encoding(u"/foo/bar/%E3%83%84"_qs, u"/foo/bar/ツ"_qs, false);
        encoding(u"/foo/bar/%62%61%7A"_qs, u"/foo/bar/baz"_qs, false);
        encoding(u"/foo/bar/baz"_qs, u"/foo/bar/%62%61%7A"_qs, false);
        encoding(u"/foo/%e3%83%84"_qs, u"/foo/%E3%83%84"_qs, false);
        encoding(u"/каталог/"_qs, u"/%D0%BA%D0%B0%D1%82%D0%B0%D0%BB%D0%BE%D0%B3/x"_qs, false);
        // An escaped reserved character in the path is not the character itself.
        encoding(u"/a%2Fb"_qs, u"/a/b"_qs, true);
        encoding(u"/a/b"_qs, u"/a%2Fb"_qs, true);
        encoding(u"/a%3Fb"_qs, u"/a?b"_qs, true);

        // Section 2.2.3: "*", "$", and their escapes matching the characters.
        QTest::newRow("2.2.3 $ ends the pattern") << u"User-agent: *\nAllow: /\nDisallow: /this/path/exactly$\n"_qs << u"x"_qs
                                                  << u"/this/path/exactly"_qs << false;
        QTest::newRow("2.2.3 $ nothing after it") << u"User-agent: *\nDisallow: /this/path/exactly$\n"_qs << u"x"_qs
                                                  << u"/this/path/exactly/more"_qs << true;
        QTest::newRow("2.2.3 * any run") << u"User-agent: *\nDisallow: /this/*/exactly\n"_qs << u"x"_qs
                                         << u"/this/a/b/exactly"_qs << false;
        QTest::newRow("2.2.3 * empty run") << u"User-agent: *\nDisallow: /this/*/exactly\n"_qs << u"x"_qs
                                           << u"/this//exactly"_qs << false;
        QTest::newRow("2.2.3 * needs the rest") << u"User-agent: *\nDisallow: /this/*/exactly\n"_qs << u"x"_qs
                                                << u"/this/a/exact"_qs << true;
        QTest::newRow("2.2.3 %2A is a star") << u"User-agent: *\nDisallow: /path/file-with-a-%2A.html\n"_qs << u"x"_qs
                                             << u"/path/file-with-a-*.html"_qs << false;
        QTest::newRow("2.2.3 %2A is no wildcard") << u"User-agent: *\nDisallow: /path/file-with-a-%2A.html\n"_qs << u"x"_qs
                                                  << u"/path/file-with-a-name.html"_qs << true;
        QTest::newRow("2.2.3 %24 is a dollar") << u"User-agent: *\nDisallow: /path/foo-%24\n"_qs << u"x"_qs
                                               << u"/path/foo-$"_qs << false;
        QTest::newRow("2.2.3 %24 is no end") << u"User-agent: *\nDisallow: /path/foo-%24\n"_qs << u"x"_qs
                                             << u"/path/foo-"_qs << true;
        QTest::newRow("$ inside is a character") << u"User-agent: *\nDisallow: /a$b\n"_qs << u"x"_qs << u"/a$bc"_qs << false;
        QTest::newRow("several stars, no runaway") << (u"User-agent: *\nDisallow: /"_qs + u"*a"_qs.repeated(30) + u"b\n"_qs)
                                                   << u"x"_qs << (u'/' + QString(5000, u'a')) << true;
        QTest::newRow("star then $") << u"User-agent: *\nDisallow: /*.php$\n"_qs << u"x"_qs << u"/a.php5"_qs << true;
        QTest::newRow("star then $ matching") << u"User-agent: *\nDisallow: /*.php$\n"_qs << u"x"_qs << u"/a/b.php"_qs << false;
    }
    void verdicts()
    {
        QFETCH(QString, file);
        QFETCH(QString, agent);
        QFETCH(QString, path);
        QFETCH(bool, allowed);
        QCOMPARE(RobotsRules::parse(file, agent).allows(path), allowed);
    }

    // Section 2.3.1: what an answer to the robots.txt request gives.
    void answers_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("pageAllowed");
        QTest::newRow("200 with rules") << true << 200 << u"User-agent: *\nDisallow: /page\n"_qs << false;
        QTest::newRow("200 empty") << true << 200 << QString() << true;
        QTest::newRow("404: unavailable, all allowed") << false << 404 << QString() << true;
        QTest::newRow("403: unavailable, all allowed") << false << 403 << QString() << true;
        QTest::newRow("401: unavailable, all allowed") << false << 401 << QString() << true;
        QTest::newRow("redirect not followed: unavailable") << false << 301 << QString() << true;
        QTest::newRow("500: unreachable, all disallowed") << false << 500 << QString() << false;
        QTest::newRow("503: unreachable, all disallowed") << false << 503 << QString() << false;
        QTest::newRow("no answer: unreachable, all disallowed") << false << 0 << QString() << false;
    }
    void answers()
    {
        QFETCH(bool, ok);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, pageAllowed);
        HttpResult answer;
        answer.ok = ok;
        answer.status = status;
        answer.body = body;
        const RobotsRules rules = RobotsRules::fromAnswer(answer);
        QCOMPARE(rules.allowsUrl(u"http://site.ru/page"_qs), pageAllowed);
        QCOMPARE(rules.disallowsAll(), !pageAllowed && !ok);
        QVERIFY(rules.allowsUrl(u"http://site.ru/robots.txt"_qs));
    }

    // Section 2.5: the first 500 KiB are read; a line cut by the limit is dropped.
    void sizeLimit()
    {
        // All ASCII: characters are bytes. "/cut" begins 2 bytes before the limit.
        QString file = u"User-agent: *\nDisallow: /early\n"_qs;
        const QString cutLine = u"\nDisallow: /cut\nDisallow: /late\n"_qs;
        file += QString(kRobotsMaxBytes - 2 - cutLine.indexOf(u"/cut") - file.size(), u'#');
        file += cutLine;
        QCOMPARE(file.toUtf8().indexOf("/cut"), kRobotsMaxBytes - 2);
        const RobotsRules rules = RobotsRules::parse(file, u"x"_qs);
        QVERIFY(!rules.allows(u"/early"_qs));
        QVERIFY(rules.allows(u"/late"_qs));
        QVERIFY(rules.allows(u"/cu"_qs));
        QVERIFY(rules.allows(u"/cut"_qs));

        // Up to the limit the file counts whole.
        QString whole = u"User-agent: *\n"_qs;
        whole += QString(kRobotsMaxBytes - 100, u'#') + u'\n';
        whole += u"Disallow: /last\n"_qs;
        QVERIFY(whole.toUtf8().size() <= kRobotsMaxBytes);
        QVERIFY(!RobotsRules::parse(whole, u"x"_qs).allows(u"/last"_qs));
    }

    void crawlDelay_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("ms");
        QTest::newRow("whole seconds") << u"User-agent: *\nCrawl-delay: 2\n"_qs << 2000;
        QTest::newRow("fraction") << u"User-agent: *\ncrawl-delay: 0.25\n"_qs << 250;
        QTest::newRow("largest of the obeyed groups")
            << u"User-agent: QuorinWEB\nCrawl-delay: 1\n\nUser-agent: quorinweb\nCrawl-delay: 3\n"_qs << 3000;
        QTest::newRow("other agent's delay ignored")
            << u"User-agent: other\nCrawl-delay: 9\n\nUser-agent: *\nCrawl-delay: 1\n"_qs << 1000;
        QTest::newRow("named group wins over *")
            << u"User-agent: *\nCrawl-delay: 9\n\nUser-agent: QuorinWEB\nDisallow: /x\n"_qs << 0;
        QTest::newRow("none") << u"User-agent: *\nDisallow: /x\n"_qs << 0;
        QTest::newRow("not a number") << u"User-agent: *\nCrawl-delay: soon\n"_qs << 0;
        QTest::newRow("negative") << u"User-agent: *\nCrawl-delay: -5\n"_qs << 0;
        QTest::newRow("at most a day") << u"User-agent: *\nCrawl-delay: 1e12\n"_qs << 86400000;
    }
    void crawlDelay()
    {
        QFETCH(QString, file);
        QFETCH(int, ms);
        QCOMPARE(RobotsRules::parse(file).crawlDelayMs(), ms);
    }

    // Sitemap lines belong to no group: all of them, wherever they stand, each once,
    // and they neither end a group's agents nor begin its rules.
    void sitemaps_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("sitemaps");
        QTest::addColumn<bool>("xAllowed");
        QTest::newRow("before, inside and after groups, any case")
            << u"Sitemap: http://site.ru/a.xml\nUser-agent: *\nsitemap:http://site.ru/b.xml.gz \nUser-agent: other\n"
               u"Disallow: /x\nSITEMAP:  https://site.ru/c.xml\t# the last\n"_qs
            << QStringList{u"http://site.ru/a.xml"_qs, u"http://site.ru/b.xml.gz"_qs, u"https://site.ru/c.xml"_qs}
            << false;
        QTest::newRow("repeated once, empty left out, CR line ends")
            << u"Sitemap: /s.xml\rSitemap:\rsitemap: /t.xml\r\nSitemap: /s.xml\n"_qs
            << QStringList{u"/s.xml"_qs, u"/t.xml"_qs} << true;
        QTest::newRow("none") << u"User-agent: *\nDisallow: /sitemap.xml\n"_qs << QStringList{} << true;
    }
    void sitemaps()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, sitemaps);
        QFETCH(bool, xAllowed);
        const RobotsRules rules = RobotsRules::parse(file);
        QCOMPARE(rules.sitemaps(), sitemaps);
        QCOMPARE(rules.allows(u"/x"_qs), xAllowed);
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("pathAndQuery");
        QTest::addColumn<QString>("robotsUrl");
        QTest::newRow("root") << u"http://site.ru/"_qs << u"/"_qs << u"http://site.ru/robots.txt"_qs;
        QTest::newRow("no path") << u"http://site.ru"_qs << u"/"_qs << u"http://site.ru/robots.txt"_qs;
        QTest::newRow("query without path") << u"http://site.ru?a=1"_qs << u"/?a=1"_qs << u"http://site.ru/robots.txt"_qs;
        QTest::newRow("fragment dropped") << u"http://site.ru/a/b?x=1#top"_qs << u"/a/b?x=1"_qs << u"http://site.ru/robots.txt"_qs;
        QTest::newRow("port") << u"http://127.0.0.1:8080/dir/p.html"_qs << u"/dir/p.html"_qs
                              << u"http://127.0.0.1:8080/robots.txt"_qs;
    }
    void addresses()
    {
        QFETCH(QString, url);
        QFETCH(QString, pathAndQuery);
        QFETCH(QString, robotsUrl);
        QCOMPARE(PathAndQuery(url), pathAndQuery);
        QCOMPARE(RobotsTxtUrl(url), robotsUrl);
    }
};

QTEST_GUILESS_MAIN(TestRobots)
#include "tst_robots.moc"
