// What the site audit keeps of a crawl: its rows, written and deleted with the crawl's,
// the link metrics worked out from the link graph, and the issues found in them.

#include "support/testdatabase.h"

#include "store/answers.h"
#include "store/audit.h"
#include "store/crawljournal.h"
#include "store/database.h"
#include "store/store.h"

#include <QDir>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <sys/mount.h>
#include <unistd.h>

using namespace quorin;
using namespace Qt::StringLiterals;

namespace {

// Builds small crawls by hand in a test database, runs the audit's functions over them and
// compares the results with rows written out in the tests. The helpers below make one address,
// page, answer or crawl each; a test changes the few fields it is about and writes the records
// through AnswerWriter and AuditWriter. The results are then read back with ComputeIssues,
// LoadFacts, LoadInlinks or plain SQL. Most tests keep a second Site in the same database, so that
// a query that forgets the web column shows up. The last two build a file of schema version 4
// themselves and open it through OpenDatabase.
const QString kSite = u"https://a.ru/"_s;

QString At(const QString &path)
{
    return path.startsWith(u"http"_s) ? path : u"https://a.ru"_s + path;
}

// A page with nothing wrong about it: its own title, description, heading and text.
FactRecord GoodPage(const QString &path)
{
    // The texts and the hash all carry the path, so two good pages never count as duplicates of
    // each other. Fields not set here, such as canonical, robots and hreflang, keep the defaults
    // of FactRecord.
    FactRecord f;
    f.url = At(path);
    f.title = u"Заголовок "_s + path;
    f.titleCount = 1;
    f.description = u"Описание "_s + path;
    f.h1 = u"Раздел "_s + path;
    f.h1Count = 1;
    f.indexable = true;
    f.lang = u"ru"_s;
    // Well above the default low-words limit: a page of 100 words is still no issue, one of 99 is.
    f.words = 200;
    f.hash = u"hash "_s + path;
    f.depth = 1;
    return f;
}

// A failed request is written as status 0 with a failure text, a redirect as a 3xx status with a
// target. The default of 100 ms is far from slow, so a test that doesn't care about time gets no
// slow issue.
AnswerRecord Answer(const QString &path, int status, const QString &failure = {}, const QString &target = {},
                    qint64 ms = 100)
{
    AnswerRecord a;
    a.url = At(path);
    a.status = status;
    a.failure = failure;
    a.target = target.isEmpty() ? QString() : At(target);
    a.contentType = u"text/html"_s;
    a.size = 1000;
    a.ms = ms;
    a.foundOn = kSite;
    a.depth = 1;
    return a;
}

// Gives the first column of the first row, or -1 when the query returns no row, which keeps "no
// row" apart from a count of 0.
int Count(const Store &s, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q = s.exec(sql, values);
    return q.next() ? q.value(0).toInt() : -1;
}

// Rows of the Site in each of the tables the audit adds, as "table:count" texts.
QStringList AuditRowCounts(const Store &s, qint64 site)
{
    // The counts are kept as texts with the table's name, so a failed comparison shows which table
    // is off. The order of the tables is fixed, and the lists the tests compare with rely on it.
    QStringList counts;
    // A table's name can't be bound as a value in SQL, so it is put into the text; the Site's id
    // is bound.
    for (const QString &table : {u"facts"_s, u"graph"_s, u"sitemap_urls"_s, u"sitemap_files"_s})
        counts << table + u':'
                      + QString::number(Count(s, u"SELECT count(*) FROM %1 WHERE web = ?"_s.arg(table), {site}));
    return counts;
}

// One crawl's worth of rows of every table the audit reads.
void WriteSmallCrawl(const Store &s, qint64 site)
{
    // Leaves one row in each of the four audit tables and two answers. The 404 of /gone, linked
    // from the start page, makes exactly two issues, a client-error and a broken-link, and the
    // deletion test counts on that number.
    s.transaction([&] {
        AnswerWriter(s, site).insert(Answer(u"/"_s, 200));
        AnswerWriter(s, site).insert(Answer(u"/gone"_s, 404));
        AuditWriter writer(s, site);
        writer.insertFacts(GoodPage(u"/"_s));
        writer.insertEdges(kSite, {At(u"/gone"_s)});
        writer.insertSitemapUrls({kSite});
        writer.insertSitemapFile(At(u"/sitemap.xml"_s), 200, 1, {});
    });
}

} // namespace

// Each test opens a database of its own, so the slots don't depend on the order they run in. A
// slot whose name ends in _data fills the table of rows that the slot of the same name is run
// with, once for each row. m_dir holds what the two version 4 tests put on disk, under different
// names, and lasts as long as the test object.
class TestAudit : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // A crawl with one page or answer for each kind of issue, and a few that must not
    // be one (the thresholds' own values, robots.txt's 404, a link to a disallowed
    // address, a noindex page sharing a title, a page of another host in hreflang).
    static void WriteEveryIssue(const Store &s, qint64 site)
    {
        // Both lists are filled first and written in one transaction at the end. The expected list
        // in computesEachKindOfIssue() is the counterpart of this crawl: a page added or changed
        // here may need a row there.
        std::vector<AnswerRecord> answers;
        std::vector<FactRecord> pages;
        // Gives a page its 200 answer along with its facts. The time goes to the answer alone, and
        // the answer's depth stays 1 whatever the facts say, so the depth of 6 expected for /deep
        // can only come from the facts.
        const auto page = [&](const FactRecord &f, qint64 ms = 100) {
            AnswerRecord a = Answer(f.url, 200, {}, {}, ms);
            answers.push_back(a);
            pages.push_back(f);
        };
        FactRecord start = GoodPage(u"/"_s);
        start.depth = 0;
        page(start);
        // Seventy characters are no title too long, and 100 ms... 1000 ms no slow answer.
        FactRecord ok = GoodPage(u"/ok"_s);
        // Cyrillic letters take two bytes each in UTF-8, so 70 of them are 140 bytes. That /ok
        // gets no title-too-long shows the limit is counted in characters.
        ok.title = QString(70, u'ю');
        ok.description = QString(160, u'я');
        ok.words = 100;
        // With the title, description, words and time, this puts /ok exactly on five default
        // limits. The stricter thresholds at the end of computesEachKindOfIssue() move each limit
        // by one and expect five issues of it.
        ok.depth = 5;
        page(ok, 1000);
        // This one 404 serves several kinds: it is a client-error itself, and also the target of
        // links, of a redirect, of a canonical and of a sitemap entry.
        answers.push_back(Answer(u"/p404"_s, 404));
        answers.push_back(Answer(u"/p500"_s, 500));
        // The 30000 ms are far over the slow limit, yet the address is expected as failed and not
        // as slow: a request that got no status isn't judged by its time.
        answers.push_back(Answer(u"/timeout"_s, 0, u"timeout"_s, {}, 30000));
        AnswerRecord robotsTxt = Answer(u"/robots.txt"_s, 404);
        // With no page it was found on, this 404 is one the crawl asked for by itself, and no
        // client-error is expected for it.
        robotsTxt.foundOn.clear();
        answers.push_back(robotsTxt);
        // So does the 404 of the /sitemap.xml the crawl asked for unbidden.
        AnswerRecord sitemapXml = Answer(u"/sitemap.xml"_s, 404);
        sitemapXml.foundOn.clear();
        answers.push_back(sitemapXml);
        // An address robots.txt disallows has status 0 and a failure like the timeout has, but is
        // expected as robots-blocked, a notice, and not as failed.
        answers.push_back(Answer(u"/blocked"_s, 0, u"robots"_s, {}, 0));
        // Two addresses that redirect to each other. Each is expected as a loop with itself as the
        // detail, since following its targets comes back to where it began.
        answers.push_back(Answer(u"/loop-a"_s, 301, {}, u"/loop-b"_s));
        answers.push_back(Answer(u"/loop-b"_s, 301, {}, u"/loop-a"_s));
        // One redirect that ends in a 404: expected as redirect-broken and not as a chain, because
        // there is a single hop.
        answers.push_back(Answer(u"/r-gone"_s, 301, {}, u"/p404"_s));
        // /r1 goes to /r2 and from there to /ok, two hops, so the detail of its redirect-chain is
        // "2". /r2 alone has one hop to a good page and is no issue.
        answers.push_back(Answer(u"/r1"_s, 301, {}, u"/r2"_s));
        answers.push_back(Answer(u"/r2"_s, 302, {}, u"/ok"_s));

        FactRecord noTitle = GoodPage(u"/no-title"_s);
        noTitle.title.clear();
        noTitle.titleCount = 0;
        page(noTitle);
        // Three pages share a title, and each is expected once, naming one other page: 1 names 2,
        // while 2 and 3 both name 1. The /noindex page below has the same title and must appear in
        // none of these rows.
        for (const QString &path : {u"/dup-title-1"_s, u"/dup-title-2"_s, u"/dup-title-3"_s}) {
            FactRecord f = GoodPage(path);
            f.title = u"Один заголовок"_s;
            page(f);
        }
        for (const QString &path : {u"/copy-1"_s, u"/copy-2"_s}) {
            FactRecord f = GoodPage(path);
            // Only the hash is shared. The titles and descriptions still differ, so the pair is a
            // content duplicate and nothing else.
            f.hash = u"same text"_s;
            page(f);
        }
        // A canonical that leads to another address gives two issues at once here:
        // canonical-broken for the 404 behind it, and canonical-elsewhere for pointing away.
        // indexable is set by hand because these records are written directly, with no page parsed
        // to work it out.
        FactRecord canonBad = GoodPage(u"/canon-bad"_s);
        canonBad.canonical = At(u"/p404"_s);
        canonBad.indexable = false;
        page(canonBad);
        FactRecord canonMissing = GoodPage(u"/canon-missing"_s);
        // No answer is written for /never. On the Site's own host a canonical that was never
        // answered counts as broken, unlike the one on another host below.
        canonMissing.canonical = At(u"/never"_s);
        canonMissing.indexable = false;
        page(canonMissing);
        // A canonical address on another host is never requested: nothing says it is broken.
        FactRecord canonAway = GoodPage(u"/canon-away"_s);
        canonAway.canonical = u"https://other.example/page"_s;
        canonAway.indexable = false;
        page(canonAway);
        FactRecord canonSelf = GoodPage(u"/canon-self"_s);
        // A page that names itself is the ordinary case: it stays indexable and must give neither
        // canonical issue.
        canonSelf.canonical = canonSelf.url;
        page(canonSelf);

        FactRecord noDescription = GoodPage(u"/no-desc"_s);
        noDescription.description.clear();
        page(noDescription);
        for (const QString &path : {u"/desc-1"_s, u"/desc-2"_s}) {
            FactRecord f = GoodPage(path);
            f.description = u"Одно описание"_s;
            page(f);
        }
        FactRecord noH1 = GoodPage(u"/no-h1"_s);
        noH1.h1.clear();
        noH1.h1Count = 0;
        page(noH1);
        // The heading's text is left in place and only the count changes; the detail expected is
        // that count, "2".
        FactRecord twoH1 = GoodPage(u"/two-h1"_s);
        twoH1.h1Count = 2;
        page(twoH1);
        FactRecord longTitle = GoodPage(u"/long-title"_s);
        // One over the limit /ok sits on. The descriptions, the slow answer, the deep page and the
        // thin page below are likewise one step past theirs.
        longTitle.title = QString(71, u'ж');
        page(longTitle);
        FactRecord longDescription = GoodPage(u"/long-desc"_s);
        longDescription.description = QString(161, u'д');
        page(longDescription);
        page(GoodPage(u"/slow"_s), 1001);
        FactRecord noAlt = GoodPage(u"/no-alt"_s);
        // The two numbers differ so that the detail shows which one is reported: "2", the images
        // without an alt text, not the 3 images in all.
        noAlt.images = 3;
        noAlt.imagesNoAlt = 2;
        page(noAlt);
        FactRecord hreflang = GoodPage(u"/hreflang"_s);
        hreflang.hreflang = {u"ru=https://a.ru/ok"_s, u"en=https://a.ru/en/missing"_s, u"de=https://www.a.ru/p404"_s,
                             u"fr=https://other.ru/x"_s};
        page(hreflang);
        FactRecord badJson = GoodPage(u"/bad-json"_s);
        // The marker for unreadable JSON-LD stands in the same list as the types, here beside a
        // real one. A page is reported for the marker, so /good-json below, which has a type but
        // no marker, must give no issue.
        badJson.jsonldTypes = {u"Article"_s, QString::fromUtf16(kJsonLdInvalid)};
        page(badJson);
        FactRecord goodJson = GoodPage(u"/good-json"_s);
        goodJson.jsonldTypes = {u"invalidity"_s};
        page(goodJson);

        FactRecord noindex = GoodPage(u"/noindex"_s);
        // The detail of the noindex issue is this list joined with a space, "noindex follow".
        noindex.robots = {u"noindex"_s, u"follow"_s};
        noindex.indexable = false;
        noindex.title = u"Один заголовок"_s;
        page(noindex);
        FactRecord none = GoodPage(u"/none"_s);
        none.robots = {u"none"_s};
        none.indexable = false;
        none.nofollow = true;
        page(none);
        // Still indexable, and with no row in the expected list: nofollow by itself is no issue.
        FactRecord nofollow = GoodPage(u"/nofollow"_s);
        nofollow.robots = {u"nofollow"_s};
        nofollow.nofollow = true;
        page(nofollow);
        FactRecord deep = GoodPage(u"/deep"_s);
        deep.depth = 6;
        page(deep);
        FactRecord thin = GoodPage(u"/thin"_s);
        thin.words = 99;
        page(thin);

        s.transaction([&] {
            AnswerWriter(s, site).insertAll(answers);
            AuditWriter writer(s, site);
            for (const FactRecord &f : pages)
                writer.insertFacts(f);
            // Of these seven links only those to /p404, /p500 and /timeout are expected as broken.
            // The disallowed address, the redirect and robots.txt must not be, though robots.txt
            // was answered with 404.
            writer.insertEdges(kSite, {At(u"/p404"_s), At(u"/p500"_s), At(u"/timeout"_s), At(u"/blocked"_s),
                                       At(u"/ok"_s), At(u"/r1"_s), At(u"/robots.txt"_s)});
            // The link into the loop gives no broken-link row; the loop is reported for its own
            // two addresses.
            writer.insertEdges(At(u"/ok"_s), {At(u"/p404"_s), At(u"/loop-a"_s)});
            writer.insertSitemapFile(At(u"/sitemap.xml"_s), 200, 6, {});
            // The file was answered with 200 but couldn't be read, so the issue comes from the
            // error text, which is also its detail.
            writer.insertSitemapFile(At(u"/broken.xml"_s), 200, 0, u"not XML"_s);
            // Four of the six are expected as not indexable, in the order of their addresses and
            // not in this one: /blocked, /noindex, /p404, /r1. /orphan has neither an answer nor a
            // link to it and is the only orphan. /noindex has no link in the graph either, but it
            // was answered and isn't counted as one.
            writer.insertSitemapUrls(
                {kSite, At(u"/noindex"_s), At(u"/p404"_s), At(u"/r1"_s), At(u"/orphan"_s), At(u"/blocked"_s)});
        });
    }

private slots:
    void computesEachKindOfIssue()
    {
        test::TestDatabase db(u"every-issue"_s);
        const Store &s = *db.store;
        const qint64 site = s.addSite(kSite);
        const qint64 other = s.addSite(u"https://b.ru/"_s);
        WriteEveryIssue(s, site);
        // Another Site's rows are none of this one's issues.
        AnswerWriter(s, other).insert(Answer(u"https://b.ru/x"_s, 404));

        // kind, severity, address, detail; addresses and targets on the Site by their paths.
        const QList<QStringList> expected{
            {u"client-error"_s, u"error"_s, u"/p404"_s, u"404"_s},
            {u"server-error"_s, u"error"_s, u"/p500"_s, u"500"_s},
            {u"failed"_s, u"error"_s, u"/timeout"_s, u"timeout"_s},
            {u"broken-link"_s, u"error"_s, u"/"_s, u"/p404"_s},
            {u"broken-link"_s, u"error"_s, u"/"_s, u"/p500"_s},
            {u"broken-link"_s, u"error"_s, u"/"_s, u"/timeout"_s},
            {u"broken-link"_s, u"error"_s, u"/ok"_s, u"/p404"_s},
            {u"redirect-loop"_s, u"error"_s, u"/loop-a"_s, u"/loop-a"_s},
            {u"redirect-loop"_s, u"error"_s, u"/loop-b"_s, u"/loop-b"_s},
            {u"redirect-broken"_s, u"error"_s, u"/r-gone"_s, u"/p404"_s},
            {u"title-missing"_s, u"error"_s, u"/no-title"_s, u""_s},
            {u"title-duplicate"_s, u"error"_s, u"/dup-title-1"_s, u"/dup-title-2"_s},
            {u"title-duplicate"_s, u"error"_s, u"/dup-title-2"_s, u"/dup-title-1"_s},
            {u"title-duplicate"_s, u"error"_s, u"/dup-title-3"_s, u"/dup-title-1"_s},
            {u"content-duplicate"_s, u"error"_s, u"/copy-1"_s, u"/copy-2"_s},
            {u"content-duplicate"_s, u"error"_s, u"/copy-2"_s, u"/copy-1"_s},
            {u"canonical-broken"_s, u"error"_s, u"/canon-bad"_s, u"/p404"_s},
            {u"canonical-broken"_s, u"error"_s, u"/canon-missing"_s, u"/never"_s},
            {u"redirect-chain"_s, u"warning"_s, u"/r1"_s, u"2"_s},
            {u"description-missing"_s, u"warning"_s, u"/no-desc"_s, u""_s},
            {u"description-duplicate"_s, u"warning"_s, u"/desc-1"_s, u"/desc-2"_s},
            {u"description-duplicate"_s, u"warning"_s, u"/desc-2"_s, u"/desc-1"_s},
            {u"h1-missing"_s, u"warning"_s, u"/no-h1"_s, u""_s},
            {u"h1-multiple"_s, u"warning"_s, u"/two-h1"_s, u"2"_s},
            {u"title-too-long"_s, u"warning"_s, u"/long-title"_s, u"71"_s},
            {u"description-too-long"_s, u"warning"_s, u"/long-desc"_s, u"161"_s},
            {u"slow"_s, u"warning"_s, u"/slow"_s, u"1001"_s},
            {u"image-no-alt"_s, u"warning"_s, u"/no-alt"_s, u"2"_s},
            {u"hreflang-broken"_s, u"warning"_s, u"/hreflang"_s, u"/en/missing"_s},
            {u"hreflang-broken"_s, u"warning"_s, u"/hreflang"_s, u"https://www.a.ru/p404"_s},
            {u"sitemap-unreadable"_s, u"warning"_s, u"/broken.xml"_s, u"not XML"_s},
            {u"sitemap-not-indexable"_s, u"warning"_s, u"/blocked"_s, u"robots"_s},
            {u"sitemap-not-indexable"_s, u"warning"_s, u"/noindex"_s, u"200"_s},
            {u"sitemap-not-indexable"_s, u"warning"_s, u"/p404"_s, u"404"_s},
            {u"sitemap-not-indexable"_s, u"warning"_s, u"/r1"_s, u"301"_s},
            {u"jsonld-invalid"_s, u"warning"_s, u"/bad-json"_s, u""_s},
            {u"noindex"_s, u"notice"_s, u"/noindex"_s, u"noindex follow"_s},
            {u"noindex"_s, u"notice"_s, u"/none"_s, u"none"_s},
            {u"canonical-elsewhere"_s, u"notice"_s, u"/canon-away"_s, u"https://other.example/page"_s},
            {u"canonical-elsewhere"_s, u"notice"_s, u"/canon-bad"_s, u"/p404"_s},
            {u"canonical-elsewhere"_s, u"notice"_s, u"/canon-missing"_s, u"/never"_s},
            {u"orphan"_s, u"notice"_s, u"/orphan"_s, u""_s},
            {u"deep"_s, u"notice"_s, u"/deep"_s, u"6"_s},
            {u"low-words"_s, u"notice"_s, u"/thin"_s, u"99"_s},
            {u"robots-blocked"_s, u"notice"_s, u"/blocked"_s, u""_s},
        };
        // The rows are compared as joined texts, so a difference is readable in the test's output.
        // The order counts as well as the content: kinds from error to notice, then the rows
        // within each kind.
        QStringList want;
        for (const QStringList &row : expected) {
            // A detail that is a path is an address on the Site.
            const QString detail = row[3].startsWith(u'/') ? At(row[3]) : row[3];
            want << (QStringList{row[0], row[1], At(row[2]), detail}).join(u" | "_s);
        }
        QStringList got;
        for (const AuditIssue &issue : ComputeIssues(s, site, s.today(), AuditThresholds{}))
            got << (QStringList{issue.kind, issue.severity, issue.url, issue.detail}).join(u" | "_s);
        QCOMPARE(got, want);

        // Every kind the audit lists has one of these issues, in the same order.
        QStringList kinds, listed;
        // Collects the kinds in the order they first appear above. A kind added to IssueKinds()
        // fails here until the crawl has a case for it and the list a row at the right place.
        for (const QStringList &row : expected)
            if (!kinds.contains(row[0]))
                kinds << row[0];
        for (const IssueKind &kind : IssueKinds()) {
            listed << kind.code;
            QVERIFY2(!kind.name.isEmpty(), qPrintable(kind.code));
        }
        QCOMPARE(listed, kinds);

        // Another day's crawl has none of them; the thresholds move with the settings.
        QVERIFY(ComputeIssues(s, site, u"01.01.2001"_s, AuditThresholds{}).empty());
        // Each limit is moved just past the value /ok has: 69 against a title of 70, 999 against
        // 1000 ms, 4 against depth 5, 101 against 100 words, 159 against a description of 160.
        AuditThresholds strict;
        strict.titleMax = 69;
        strict.slowMs = 999;
        strict.deepPages = 4;
        strict.lowWords = 101;
        strict.descriptionMax = 159;
        QStringList moved;
        // The broken link of /ok is left out because it doesn't depend on the thresholds.
        for (const AuditIssue &issue : ComputeIssues(s, site, s.today(), strict))
            if (issue.url == At(u"/ok"_s) && issue.kind != u"broken-link"_s)
                moved << issue.kind + u' ' + issue.detail;
        QCOMPARE(moved, (QStringList{u"title-too-long 70"_s, u"description-too-long 160"_s, u"slow 1000"_s, u"deep 5"_s,
                                     u"low-words 100"_s}));
    }

    // Link graph of five pages (and links that are no links between two pages):
    //   A → B, A → C, B → C, B → E, C → A, D → C; E links nowhere.
    // With N = 5, d = 0.85 and E's rank spread over all pages, the ranks solve
    //   PR(v) = (1 - d)/N + d·(Σ PR(u)/out(u) over u → v) + d·PR(E)/N,
    // a linear system solved exactly by elimination:
    //   A = 1877600/5921921 ≈ 0.31706, B = 1108520/5921921 ≈ 0.18719,
    //   C = 1843600/5921921 ≈ 0.31132, D = 310540/5921921 ≈ 0.05244,
    //   E = 781661/5921921 ≈ 0.13199;
    // scaled by 100/A: A 100, B 59.04, C 98.19, D 16.54, E 41.63. (Spreading E's rank
    // evenly multiplies every rank by the same factor, so the scaled scores are those
    // without it; a damping of 0.8 instead gives other scores.)
    void computesInlinksAndLinkScores()
    {
        test::TestDatabase db(u"link-metrics"_s);
        const Store &s = *db.store;
        const qint64 site = s.addSite(kSite);
        const qint64 other = s.addSite(u"https://b.ru/"_s);
        const auto page = [](const QString &name) { return At(u"/"_s + name); };
        s.transaction([&] {
            AuditWriter writer(s, site);
            for (const QString &name : {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s})
                writer.insertFacts(GoodPage(u"/"_s + name));
            // A's link to itself, to an address that is no page and B twice; a link from
            // an address that is no page.
            writer.insertEdges(page(u"a"_s), {page(u"b"_s), page(u"c"_s), page(u"a"_s), page(u"x"_s), page(u"b"_s)});
            writer.insertEdges(page(u"b"_s), {page(u"c"_s), page(u"e"_s)});
            writer.insertEdges(page(u"c"_s), {page(u"a"_s)});
            writer.insertEdges(page(u"d"_s), {page(u"c"_s)});
            writer.insertEdges(page(u"y"_s), {page(u"a"_s), page(u"d"_s)});
            // Another Site's pages with the same addresses and links of their own.
            AuditWriter another(s, other);
            another.insertFacts(GoodPage(u"/a"_s));
            another.insertFacts(GoodPage(u"/d"_s));
            another.insertEdges(page(u"a"_s), {page(u"d"_s)});
        });
        // One row a page, each address it links to once, in the order given.
        QSqlQuery a = s.exec(u"SELECT targets FROM graph WHERE web = ? AND source = ?"_s, {site, page(u"a"_s)});
        QVERIFY(a.next());
        QCOMPARE(a.value(0).toString().split(u'\n'), (QStringList{page(u"b"_s), page(u"c"_s), page(u"a"_s), page(u"x"_s)}));
        a.finish();

        // B's rank shows the parts of the formula: 0.15/5 + 0.85·0.31706/2 from A + 0.85·0.13199/5
        // from E = 0.03 + 0.13475 + 0.02244 ≈ 0.18719. Were A's links to itself and to /x counted,
        // A would pass on a quarter of its rank and not a half.
        ComputeLinkMetrics(s, site);
        QStringList got;
        for (const FactRow &row : LoadFacts(s, site, s.today()))
            got << row.url.mid(13) + u' ' + QString::number(row.inlinks) + u' ' + QString::number(row.linkScore);
        // The scores are the ones above rounded to whole numbers: 59.04 to 59, 98.19 to 98, 16.54
        // to 17, 41.63 to 42. A has one inlink, from C: its own link and the one from /y don't
        // count.
        QCOMPARE(got, (QStringList{u"a 1 100"_s, u"b 1 59"_s, u"c 3 98"_s, u"d 0 17"_s, u"e 1 42"_s}));
        // The other Site's pages are left as they were.
        QCOMPARE(Count(s, u"SELECT sum(inlinks) + sum(link_score) FROM facts WHERE web = ?"_s, {other}), 0);

        QCOMPARE(LoadInlinks(s, site, page(u"c"_s), s.today()),
                 (QStringList{page(u"a"_s), page(u"b"_s), page(u"d"_s)}));
        QCOMPARE(LoadInlinks(s, site, page(u"a"_s), s.today()), QStringList{page(u"c"_s)});
        // Only /y links to D, and /y has no facts of its own, so the list is empty, in agreement
        // with D's count of 0.
        QCOMPARE(LoadInlinks(s, site, page(u"d"_s), s.today()), QStringList{});

        // Two pages, a → d and d links nowhere: a = 0.15/2 + 0.85·d/2, d = 0.15/2 + 0.85·a + 0.85·d/2,
        // so a = 20/57 and d = 37/57: scores 100·20/37 ≈ 54.05 and 100.
        ComputeLinkMetrics(s, other);
        // A has no inlink here although C links to the same address on the first Site: the graph
        // is read for one Site at a time.
        QSqlQuery scores = s.exec(u"SELECT url, inlinks, link_score FROM facts WHERE web = ? ORDER BY url"_s, {other});
        QStringList scored;
        while (scores.next())
            scored << scores.value(0).toString() + u' ' + scores.value(1).toString() + u' ' + scores.value(2).toString();
        QCOMPARE(scored.join(u", "_s), u"https://a.ru/a 0 54, https://a.ru/d 1 100"_s);
    }

    // A crawl writes its pages' facts and links many rows to a statement: the rows are
    // those of the pages written one at a time, in the same order.
    void writesManyPagesAsOneAtATime_data()
    {
        // The counts lie around fifty pages to a statement, as the rows' names put it: none, one,
        // just under, exactly, just over, and 130, which is two full statements and one of 30.
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("twice"); // a page given again at that place; -1: none
        QTest::newRow("none") << 0 << -1;
        QTest::newRow("one") << 1 << -1;
        QTest::newRow("less than a statement") << 49 << -1;
        QTest::newRow("one statement") << 50 << -1;
        QTest::newRow("one statement and one") << 51 << -1;
        QTest::newRow("several statements") << 130 << -1;
        // Place 77 takes the address of place 10. With fifty rows to a statement the two fall into
        // different statements, so the later one has to replace a row that is already in the
        // table.
        QTest::newRow("a page twice") << 130 << 77;
    }
    void writesManyPagesAsOneAtATime()
    {
        QFETCH(int, pages);
        QFETCH(int, twice);
        test::TestDatabase db(u"many-rows"_s);
        const Store &s = *db.store;
        // The same pages go to two Sites of one database, in batches to one and singly to the
        // other, and the rows are compared without the Site's id.
        const qint64 many = s.addSite(kSite);
        const qint64 single = s.addSite(u"https://b.ru/"_s);
        std::vector<FactRecord> facts;
        std::vector<AuditWriter::PackedEdges> edges;
        for (int i = 0; i < pages; ++i) {
            // Pages in another order than their addresses', each with facts of its own.
            const int n = (i * 37) % qMax(pages, 1);
            FactRecord f = GoodPage(u"/p%1"_s.arg(n));
            // The fields below change with different periods, so neighbouring rows differ in many
            // columns, and a value bound to the wrong row or column shows up. The null texts check
            // that both ways store a missing value alike.
            f.title = i % 3 ? u"Заголовок «%1»"_s.arg(n) : QString();
            f.titleCount = i % 4;
            f.description = i % 5 ? u"Описание %1"_s.arg(i) : QString();
            f.h1Count = i % 3;
            f.canonical = i % 7 ? QString() : At(u"/c%1"_s.arg(n));
            if (i % 2)
                f.robots << u"noindex"_s << u"nofollow"_s;
            f.indexable = i % 2 == 0;
            f.nofollow = i % 2 == 1;
            if (i % 6 == 0)
                f.hreflang << u"en="_s + At(u"/en"_s) << u"de="_s + At(u"/de"_s);
            f.lang = i % 2 ? u"ru"_s : u"ru-RU"_s;
            f.words = 1000 + i;
            // A number padded with zeros to 32 hexadecimal digits: for n = 1 it is 7919, which
            // ends in 1eef.
            f.hash = u"%1"_s.arg(n * 7919, 32, 16, QChar(u'0'));
            f.images = i % 9;
            f.imagesNoAlt = i % 4;
            f.jsonldTypes << (i % 5 ? u"Product"_s : u"WebSite"_s);
            if (i % 5 == 0)
                f.jsonldTypes << QString::fromUtf16(kJsonLdInvalid);
            f.depth = i % 6;
            QByteArray targets;
            // Gives 0 to 3 links, so every fourth page has an empty list, a case the batch must
            // keep in step with the others. The targets are packed as UTF-8 with a line break
            // after each one, and the letter ы makes bytes and characters differ in number.
            for (int k = 0; k < i % 4; ++k)
                targets += At(u"/p%1?q=ы"_s.arg((n + k + 1) % pages)).toUtf8() + '\n';
            if (i == twice) {
                f.title = u"Тот же адрес ещё раз"_s;
                // Place 10 must already be filled, so a repeated place has to be later than that.
                // With 130 pages it holds /p110, and the /p119 this place would have had is never
                // written, which leaves 129 addresses.
                f.url = facts[10].url;
                targets = At(u"/again"_s).toUtf8() + '\n';
            }
            // Has to come before the facts are moved into their list, since the address is still
            // read from f here.
            edges.push_back({f.url, targets});
            facts.push_back(std::move(f));
        }
        s.transaction([&] {
            AuditWriter(s, many).insertFacts(facts);
            AuditWriter writer(s, single);
            for (const FactRecord &f : facts)
                writer.insertFacts(f);
            for (const AuditWriter::PackedEdges &page : edges)
                writer.insertPackedEdges(page.source, page.targets);
            std::vector<AuditWriter::PackedEdges> batch = edges;
            AuditWriter(s, many).insertPackedEdges(batch);
        });
        const auto rowsOf = [&](const QString &sql, qint64 site) {
            QStringList rows;
            QSqlQuery q = s.exec(sql, {site});
            while (q.next()) {
                QStringList values;
                // A NULL is spelled out, so it can't pass for an empty text when the two ways of
                // writing are compared.
                for (int i = 0; i < q.record().count(); ++i)
                    values << (q.value(i).isNull() ? u"NULL"_s : q.value(i).toString());
                rows << values.join(u'|');
            }
            return rows;
        };
        // Sorted by id but without showing it: the two Sites' ids differ, while the order the rows
        // were written in must be the same. The graph's rows are sorted by source, so their order
        // of writing isn't compared.
        const QString factsSql =
            u"SELECT dates, url, title, title_count, description, h1, h1_count, canonical, robots, "
            "indexable, nofollow, hreflang, lang, words, hash, images, images_no_alt, jsonld_types, "
            "depth, inlinks, link_score FROM facts WHERE web = ? ORDER BY id"_s;
        const QString graphSql = u"SELECT dates, source, targets FROM graph WHERE web = ? ORDER BY source"_s;
        const QStringList factRows = rowsOf(factsSql, single);
        QCOMPARE(factRows.size(), qsizetype(twice >= 0 ? pages - 1 : pages));
        QCOMPARE(rowsOf(factsSql, many), factRows);
        const QStringList graphRows = rowsOf(graphSql, single);
        // A page without links has a row in the graph too, so both tables have the same number of
        // rows.
        QCOMPARE(graphRows.size(), factRows.size());
        QCOMPARE(rowsOf(graphSql, many), graphRows);
        if (twice >= 0) {
            // The later facts, in the place of the later row.
            QVERIFY(factRows[twice - 1].contains(u"Тот же адрес ещё раз"_s));
            // The table keeps dates in ISO form, so the Site's text for today is converted first.
            // The target was given with a line break after it and is stored without one.
            const QStringList again{DateTextToIso(s.today()), facts[10].url, At(u"/again"_s)};
            QVERIFY(graphRows.contains(again.join(u'|')));
        }
    }

    void loadsFactsWithTheirAnswersInRequestOrder()
    {
        test::TestDatabase db(u"load-facts"_s);
        const Store &s = *db.store;
        const qint64 site = s.addSite(kSite);
        // Most fields are given a value other than GoodPage's, and the numbers near each other
        // differ, so a column read into the wrong field is noticed.
        FactRecord second = GoodPage(u"/second"_s);
        second.robots = {u"noindex"_s, u"nofollow"_s};
        second.hreflang = {u"en=https://a.ru/en/"_s, u"de=https://a.ru/de/"_s};
        second.jsonldTypes = {u"Article"_s, u"BreadcrumbList"_s};
        second.canonical = At(u"/first"_s);
        second.nofollow = true;
        second.indexable = false;
        second.images = 4;
        second.imagesNoAlt = 1;
        second.titleCount = 2;
        second.h1Count = 3;
        second.depth = 2;
        s.transaction([&] {
            AuditWriter writer(s, site);
            // Written in another order than requested; the first page written twice.
            writer.insertFacts(second);
            writer.insertFacts(GoodPage(u"/first"_s));
            // The same address with 321 words in place of 200: four facts are written and three
            // rows are expected, the first page with the later number.
            FactRecord again = GoodPage(u"/first"_s);
            again.words = 321;
            writer.insertFacts(again);
            writer.insertFacts(GoodPage(u"/unanswered"_s));
            AnswerWriter answers(s, site);
            AnswerRecord first = Answer(u"/first"_s, 200, {}, {}, 15);
            first.size = 1500;
            answers.insert(first);
            answers.insert(Answer(u"/second"_s, 200, {}, {}, 25));
        });
        // The order follows the answers: /first was answered before /second although its facts
        // were written after them. Status, time and size are taken from the answer, so /unanswered
        // comes last and has status 0.
        const std::vector<FactRow> rows = LoadFacts(s, site, s.today());
        QCOMPARE(rows.size(), size_t(3));
        QCOMPARE(rows[0].url, At(u"/first"_s));
        QCOMPARE(rows[0].words, 321);
        QCOMPARE(rows[0].ms, qint64(15));
        QCOMPARE(rows[0].size, qint64(1500));
        QCOMPARE(rows[0].status, 200);
        const FactRow &r = rows[1];
        QCOMPARE(r.url, second.url);
        QCOMPARE(r.title, second.title);
        QCOMPARE(r.titleCount, 2);
        QCOMPARE(r.description, second.description);
        QCOMPARE(r.h1, second.h1);
        QCOMPARE(r.h1Count, 3);
        QCOMPARE(r.canonical, second.canonical);
        QCOMPARE(r.robots, second.robots);
        QCOMPARE(r.indexable, false);
        QCOMPARE(r.nofollow, true);
        QCOMPARE(r.hreflang, second.hreflang);
        QCOMPARE(r.lang, u"ru"_s);
        QCOMPARE(r.words, 200);
        QCOMPARE(r.hash, second.hash);
        QCOMPARE(r.images, 4);
        QCOMPARE(r.imagesNoAlt, 1);
        QCOMPARE(r.jsonldTypes, second.jsonldTypes);
        QCOMPARE(r.depth, 2);
        QCOMPARE(r.ms, qint64(25));
        QCOMPARE(rows[2].url, At(u"/unanswered"_s));
        QCOMPARE(rows[2].status, 0);
        QCOMPARE(AuditDates(s, site), QStringList{s.today()});
    }

    // Deleting a crawl's pages (a date, or today's before a new crawl), its answers or
    // its Site deletes what the audit keeps of it, and nothing of another date or Site.
    void deletionTakesTheAuditRows_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the pages of a date") << u"date"_s;
        QTest::newRow("today's pages") << u"today"_s;
        QTest::newRow("today's answers") << u"answers"_s;
        QTest::newRow("the Site") << u"site"_s;
    }
    void deletionTakesTheAuditRows()
    {
        QFETCH(QString, how);
        test::TestDatabase db(u"deletion"_s);
        const Store &s = *db.store;
        const qint64 site = s.addSite(kSite);
        const qint64 other = s.addSite(u"https://b.ru/"_s);
        // The Site's crawl of an earlier date, and of today.
        WriteSmallCrawl(s, site);
        // Moves the first crawl to the past. This must be done before the second crawl is written,
        // because the update takes every row of the Site, whatever its date. The answers are moved
        // too, since the issues of that date are worked out from them.
        for (const QString &table : {u"facts"_s, u"graph"_s, u"sitemap_urls"_s, u"sitemap_files"_s, u"answers"_s})
            s.exec(u"UPDATE %1 SET dates = '2020-02-03' WHERE web = ?"_s.arg(table), {site});
        WriteSmallCrawl(s, site);
        WriteSmallCrawl(s, other);
        const QStringList full{u"facts:2"_s, u"graph:2"_s, u"sitemap_urls:2"_s, u"sitemap_files:2"_s};
        QCOMPARE(AuditRowCounts(s, site), full);
        // The dates are listed from the newest, in the form day.month.year, while the tables hold
        // them as year-month-day.
        QCOMPARE(AuditDates(s, site), (QStringList{s.today(), u"03.02.2020"_s}));

        // The first three ways must all leave the same state: today's audit rows gone and the
        // earlier crawl whole. Deleting the answers alone has to take the audit's rows along as
        // well.
        if (how == u"date"_s)
            s.deleteCollection(Collection::Pages, site, s.today());
        else if (how == u"today"_s)
            s.deleteToday(Collection::Pages, site);
        else if (how == u"answers"_s)
            DeleteTodayAnswers(s, site);
        else
            s.deleteSite(kSite);
        const QStringList earlier{u"facts:1"_s, u"graph:1"_s, u"sitemap_urls:1"_s, u"sitemap_files:1"_s};
        const QStringList none{u"facts:0"_s, u"graph:0"_s, u"sitemap_urls:0"_s, u"sitemap_files:0"_s};
        QCOMPARE(AuditRowCounts(s, site), how == u"site"_s ? none : earlier);
        if (how != u"site"_s) {
            QCOMPARE(Count(s, u"SELECT count(*) FROM facts WHERE web = ? AND dates = '2020-02-03'"_s, {site}), 1);
            // Both issues of the small crawl, the 404 and the link to it, are still found for the
            // earlier date, so its answers and its graph were left along with its facts.
            QCOMPARE(ComputeIssues(s, site, u"03.02.2020"_s, AuditThresholds{}).size(), size_t(2));
        }
        QCOMPARE(AuditRowCounts(s, other),
                 (QStringList{u"facts:1"_s, u"graph:1"_s, u"sitemap_urls:1"_s, u"sitemap_files:1"_s}));

        // Deleting the earlier date's pages takes its audit rows too.
        if (how != u"site"_s) {
            s.deleteCollection(Collection::Pages, site, u"03.02.2020"_s);
            QCOMPARE(AuditRowCounts(s, site), none);
        }
    }

    // A crawl that goes on after a stop reads the page it was cut short at again: its
    // facts and links go with its row and answer, and nothing of the other pages.
    void resumedCrawlDropsTheCutPagesAuditRows()
    {
        test::TestDatabase db(u"resume"_s);
        const Store &s = *db.store;
        const qint64 site = s.addSite(kSite);
        s.transaction([&] {
            // Sets up what a stopped crawl leaves behind: facts and links of both pages, and a
            // journal that names /cut as the page it was cut short at. All of it is written in one
            // transaction, so the journal and the rows agree.
            CrawlJournal journal = CrawlJournal::begin(s, site, true, {}, kSite);
            AuditWriter writer(s, site);
            writer.insertFacts(GoodPage(u"/"_s));
            writer.insertEdges(kSite, {At(u"/cut"_s)});
            writer.insertFacts(GoodPage(u"/cut"_s));
            writer.insertEdges(At(u"/cut"_s), {kSite, At(u"/x"_s)});
            journal.queued(At(u"/cut"_s), kSite, 1);
            journal.settle(1, 1);
            journal.cutShort(At(u"/cut"_s), 2);
            journal.writeInTransaction();
        });
        // The unfinished crawl has to be looked up before resuming, because resume() is told by it
        // which page to drop.
        const std::optional<UnfinishedCrawl> crawl = FindUnfinishedCrawl(s, site);
        QVERIFY(crawl);
        QCOMPARE(crawl->cutPage, At(u"/cut"_s));
        s.transaction([&] { CrawlJournal::resume(s, site, *crawl); });
        QCOMPARE(AuditRowCounts(s, site),
                 (QStringList{u"facts:1"_s, u"graph:1"_s, u"sitemap_urls:0"_s, u"sitemap_files:0"_s}));
        // The start page's link to /cut stays, and the inlinks are still found though /cut has no
        // facts any more: only the rows that /cut itself was the source of were removed.
        QCOMPARE(LoadInlinks(s, site, At(u"/cut"_s), s.today()), QStringList{kSite});
    }

    // A file of version 4 is upgraded in place: every row kept, the audit's tables added
    // as a new file has them.
    void upgradesAVersion4FileKeepingEveryRow()
    {
        QUORIN_FILE_ONLY("a file's upgrade in place");
        const QString path = m_dir.filePath(u"version-4.web"_s);
        const QStringList all = SchemaStatements();
        // Makes the old schema from the new one by cutting off the statements that upgrade from
        // version 4. This works only while they stand at the end of the list, in the same number;
        // the next check catches a cut at the wrong place.
        QStringList statements = all.mid(0, all.size() - UpgradeStatements(4).size());
        QCOMPARE(statements.last(), u"PRAGMA user_version = 4;"_s);
        statements
            << u"INSERT INTO web (url) VALUES ('https://a.ru/')"_s
            << u"INSERT INTO pages (web, dates, url, link0, link1) VALUES (1, '2020-01-02', 'https://a.ru/', 3, 4)"_s
            << u"INSERT INTO answers (web, dates, url, status, lastmod) VALUES (1, '2020-01-02', 'https://a.ru/', "
               "200, '2020-01-01T00:00:00Z'), (1, '2020-01-02', 'https://a.ru/x', 404, '')"_s
            << u"INSERT INTO crawl_runs (web, rules) VALUES (1, 'standard')"_s
            << u"INSERT INTO crawl_queue (web, seq, url) VALUES (1, 0, 'https://a.ru/')"_s;
        // One query over the five old tables. The parts of a UNION need the same number of
        // columns, so the shorter ones are filled up with empty texts. Sorting by the table's
        // label and the first id makes the result the same before and after.
        const QString every = u"SELECT 'web', id, url, '', '' FROM web UNION ALL "
                              "SELECT 'pages', id, web, dates, url FROM pages UNION ALL "
                              "SELECT 'answers', id, url, status, lastmod FROM answers UNION ALL "
                              "SELECT 'runs', web, rules, '', '' FROM crawl_runs UNION ALL "
                              "SELECT 'queue', web, seq, url, '' FROM crawl_queue ORDER BY 1, 2"_s;
        const auto rowsOf = [&](const QString &connection) {
            QStringList rows;
            QSqlQuery q(QSqlDatabase::database(connection));
            if (!q.exec(every))
                return QStringList{q.lastError().text()};
            while (q.next()) {
                QStringList cells;
                for (int i = 0; i < q.record().count(); ++i)
                    cells << q.value(i).toString();
                rows << cells.join(u'|');
            }
            return rows;
        };
        QStringList before;
        {
            // The connection and its query live in a block of their own: Qt wants no copy of them
            // left when removeDatabase() is called, or it warns that the connection is still in
            // use.
            QSqlDatabase raw = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"raw-4"_s);
            raw.setDatabaseName(path);
            QVERIFY(raw.open());
            QSqlQuery q(raw);
            for (const QString &sql : std::as_const(statements))
                QVERIFY2(q.exec(sql), qPrintable(sql + u": "_s + q.lastError().text()));
            before = rowsOf(u"raw-4"_s);
            raw.close();
        }
        QSqlDatabase::removeDatabase(u"raw-4"_s);
        // One row each of web, pages, crawl_runs and crawl_queue, and two of answers. Without this
        // check, two equally empty results would pass the comparison after the upgrade.
        QCOMPARE(before.size(), 6);

        QVERIFY(OpenDatabase(path, u"upgraded-4"_s).ok);
        // Declared before the Store, so it runs after the Store is destroyed, and also when a
        // check ends the test early.
        const auto close = qScopeGuard([] { CloseDatabase(u"upgraded-4"_s); });
        const Store s(QSqlDatabase::database(u"upgraded-4"_s));
        QCOMPARE(Count(s, u"PRAGMA user_version"_s), kSchemaVersion);
        QCOMPARE(rowsOf(u"upgraded-4"_s), before);
        QCOMPARE(Count(s, u"SELECT count(*) FROM sqlite_master WHERE name IN ('facts', 'graph', 'sitemap_urls', "
                          "'sitemap_files', 'answers_web_dates_url')"_s),
                 5);
        // The one issue is the 404 of /x, found in an answer written before the upgrade. There is
        // no graph for that date, so no broken link joins it.
        QCOMPARE(ComputeIssues(s, 1, u"02.01.2020"_s, AuditThresholds{}).size(), size_t(1));
        // The Site's id is 1 because it was the first row put into the new file.
        WriteSmallCrawl(s, 1);
        QCOMPARE(AuditRowCounts(s, 1),
                 (QStringList{u"facts:1"_s, u"graph:1"_s, u"sitemap_urls:1"_s, u"sitemap_files:1"_s}));
        // Deleting the Site takes them with it.
        s.deleteSite(kSite);
        QCOMPARE(AuditRowCounts(s, 1),
                 (QStringList{u"facts:0"_s, u"graph:0"_s, u"sitemap_urls:0"_s, u"sitemap_files:0"_s}));
    }

    // A file of version 4 on a medium mounted read-only: the audit's tables read as
    // empty, and writing them is refused.
    void readOnlyVersion4FileHasEmptyAuditTables()
    {
        QUORIN_FILE_ONLY("a file on a medium mounted read-only");
        if (::geteuid() != 0)
            QSKIP("mounting a file system needs root");
        const QString medium = m_dir.filePath(u"medium"_s);
        // The directory must exist before a file system can be mounted on it.
        QVERIFY(QDir().mkpath(medium));
        const QByteArray mountPoint = QFile::encodeName(medium);
        if (::mount("none", mountPoint.constData(), "tmpfs", 0, "size=4m") != 0)
            QSKIP("no tmpfs can be mounted here");
        const QString connection = u"read-only-4"_s;
        // The connection is closed before the unmounting, and MNT_DETACH takes the mount away even
        // if something still uses it. Being declared after the mount succeeded and before the
        // Store, the guard runs on each way out from here, after the Store is gone.
        const auto unmount = qScopeGuard([&] {
            CloseDatabase(connection);
            ::umount2(mountPoint.constData(), MNT_DETACH);
        });
        const QString path = medium + u"/old.web"_s;
        const QStringList all = SchemaStatements();
        QStringList statements = all.mid(0, all.size() - UpgradeStatements(4).size());
        statements
            << u"INSERT INTO web (url) VALUES ('https://a.ru/')"_s
            << u"INSERT INTO answers (web, dates, url, status) VALUES (1, '2020-01-15', 'https://a.ru/gone', 404)"_s;
        {
            // The file has to be filled and this connection closed while the medium can still be
            // written: Linux refuses to remount a file system read-only while a file on it is open
            // for writing.
            QSqlDatabase raw = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"raw-ro"_s);
            raw.setDatabaseName(path);
            QVERIFY(raw.open());
            QSqlQuery q(raw);
            for (const QString &sql : std::as_const(statements))
                QVERIFY2(q.exec(sql), qPrintable(sql + u": "_s + q.lastError().text()));
            raw.close();
        }
        QSqlDatabase::removeDatabase(u"raw-ro"_s);
        QVERIFY(::mount(nullptr, mountPoint.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0);

        const DbResult opened = OpenDatabase(path, connection);
        QVERIFY2(opened.ok, qPrintable(opened.error));
        const Store s(QSqlDatabase::database(connection));
        // An error thrown by the store is turned into a failure with its message; otherwise the
        // exception would leave the test function.
        try {
            // The audit has no rows in this file, so the date is one it takes from the answers.
            QCOMPARE(AuditDates(s, 1), QStringList{u"15.01.2020"_s});
            QVERIFY(LoadFacts(s, 1, u"15.01.2020"_s).empty());
            QCOMPARE(LoadInlinks(s, 1, u"https://a.ru/gone"_s, u"15.01.2020"_s), QStringList{});
            const std::vector<AuditIssue> issues = ComputeIssues(s, 1, u"15.01.2020"_s, AuditThresholds{});
            // Only the 404 is found: the kinds that need facts, links or sitemaps have nothing to
            // read and must stay silent without an error.
            QCOMPARE(issues.size(), size_t(1));
            QCOMPARE(issues[0].kind, u"client-error"_s);
        } catch (const StoreError &e) {
            QFAIL(qPrintable(e.message()));
        }
        // The reads above succeed on empty tables, but a write must not seem to succeed: it has to
        // throw a StoreError.
        QVERIFY_THROWS_EXCEPTION(StoreError, AuditWriter(s, 1).insertFacts(GoodPage(u"/"_s)));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestAudit)
#include "tst_audit.moc"
