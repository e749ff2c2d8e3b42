// The command line's position check through a search API, run as a user runs it:
// competitors, the dry run's count, a check against a fake SerpApi over https, the
// history with competitors, the phrase CSV and a refusal of the service.
#include "support/fakeserver.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace quorin::test;
using namespace Qt::StringLiterals;

namespace {

const QString kKey = u"serp-secret-0815"_s;
const QString kSite = u"http://www.mysite.ru/"_s;

// A status of -1 marks a command that crashed, so it can't be mistaken for the codes the tests
// expect: 0 for success, 1 for a failed command and 2 for wrong usage.
struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

// Keeps the results in the order given and copies each position as it stands, so a test decides
// both. The status says Success for an empty list too: a page without results is an ordinary
// answer here, not an error.
QByteArray SerpJson(const QList<QPair<int, QString>> &results)
{
    QJsonArray organic;
    for (const auto &[position, link] : results)
        organic.append(QJsonObject{{u"position"_s, position}, {u"link"_s, link}});
    return QJsonDocument(QJsonObject{{u"search_metadata"_s, QJsonObject{{u"status"_s, u"Success"_s}}},
                                     {u"organic_results"_s, organic}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

// Every command runs as a process of its own, so what one leaves for the next goes through the
// database file under m_home. init() gives each test a new server and a new home, which lets
// phrase ids start at 1 again and keeps requests() to the running test; the certificate authority
// is made once and serves them all.
class CliPositionsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestCa> m_ca;
    std::unique_ptr<FakeServer> m_server;
    std::unique_ptr<QTemporaryDir> m_home;
    QMap<QString, FakeResponse> m_answers; // phrase -> answer of its first page

    // Returns the outcome without judging it, since many tests expect a failure. The database,
    // server and CA options go first, then the caller's arguments, so a --set among those comes
    // after the ones set here.
    Outcome run(const QStringList &args, const QString &key = kKey)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both variables point into the temporary directory, which keeps settings from the home of
        // whoever runs the tests out of the result.
        env.insert(u"HOME"_s, m_home->path());
        env.insert(u"XDG_CONFIG_HOME"_s, m_home->filePath(u".config"_s));
        env.remove(u"DISPLAY"_s);
        // A Yandex key exported in the developer's shell would otherwise reach the command through
        // the copied environment.
        env.remove(u"QUORIN_YANDEX_SEARCH_KEY"_s);
        env.insert(u"QUORIN_SERPAPI_KEY"_s, key);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QUORIN_CLI_PATH),
                QStringList{u"--database"_s, m_home->filePath(u"work.web"_s), u"--set"_s,
                            u"serpapiHost="_s + m_server->host(), u"--set"_s, u"caFile="_s + m_ca->caFile()}
                    + args);
        if (!p.waitForFinished(60000))
            p.kill();
        Outcome o;
        // The exit code means something only after a normal exit, hence the check before it is
        // read.
        o.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        o.out = QString::fromUtf8(p.readAllStandardOutput());
        o.err = QString::fromUtf8(p.readAllStandardError());
        return o;
    }
    void seed()
    {
        QCOMPARE(run({u"add-site"_s, kSite}).status, 0);
        QCOMPARE(run({u"add-phrase"_s, kSite, u"окна"_s}).out, u"1\n"_s);
        QCOMPARE(run({u"add-phrase"_s, kSite, u"двери"_s}).out, u"2\n"_s);
        QCOMPARE(run({u"add-competitor"_s, kSite, u"https://www.Rival.ru/page"_s}).status, 0);
        QCOMPARE(run({u"add-competitor"_s, kSite, u"shop.example.com"_s}).status, 0);
    }

private slots:
    void initTestCase() { m_ca = std::make_unique<TestCa>(); }
    void init()
    {
        // The identity comes from m_ca, whose certificate file run() names in caFile; that is how
        // the command can accept this server over https.
        m_server = std::make_unique<FakeServer>(m_ca->serverIdentity());
        m_home = std::make_unique<QTemporaryDir>();
        // The answer depends on the phrase and the start offset alone, so repeated requests get
        // the same reply. The first page of двери is refused, the first page of окна has results,
        // and any other page is empty.
        m_server->setResponder([](const SeenRequest &r) -> std::optional<FakeResponse> {
            const QUrlQuery query(QString::fromUtf8(r.query));
            // The phrase arrives percent-encoded; full decoding turns it back into text that can
            // be compared with the Cyrillic literals.
            const QString phrase = query.queryItemValue(u"q"_s, QUrl::FullyDecoded);
            FakeResponse a;
            a.headers = {{"Content-Type", "application/json"}};
            if (phrase == u"двери"_s && query.queryItemValue(u"start"_s) == u"0"_s) {
                a.status = 429;
                a.body = "{\"error\":\"Your account has run out of searches.\"}";
                return a;
            }
            // The site itself stands third, under its m. host, while the two competitors hold
            // places 1 and 2. These three numbers come back in the history and the CSV.
            if (phrase == u"окна"_s && query.queryItemValue(u"start"_s) == u"0"_s)
                a.body = SerpJson(
                    {{1, u"https://shop.example.com/"_s}, {2, u"https://rival.ru/"_s}, {3, u"https://m.mysite.ru/"_s}});
            else
                a.body = SerpJson({});
            return a;
        });
    }

    // Values of the new settings and options are checked before anything runs.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("said");
        QTest::newRow("unknown source") << QStringList{u"positions"_s, kSite, u"--source"_s, u"google"_s}
                                        << u"--source wants portal, yandex-api or serpapi, not 'google'"_s;
        // The same wrong value as a setting: the message has to name the setting, not the option.
        QTest::newRow("unknown source setting")
            << QStringList{u"--set"_s, u"positionSource=bing"_s, u"positions"_s, kSite}
            << u"the setting 'positionSource' wants portal, yandex-api or serpapi, not 'bing'"_s;
        // The command here is sites, which checks no positions: a bad setting is refused whatever
        // command follows it.
        QTest::newRow("region not a number") << QStringList{u"--set"_s, u"searchRegion=moscow"_s, u"sites"_s}
                                             << u"the setting 'searchRegion' wants a Yandex region id"_s;
        QTest::newRow("language") << QStringList{u"--set"_s, u"searchLanguage=russian"_s, u"sites"_s}
                                  << u"the setting 'searchLanguage' wants a language code"_s;
        QTest::newRow("folder") << QStringList{u"--set"_s, u"yandexFolderId=b1g/../x"_s, u"sites"_s}
                                << u"the setting 'yandexFolderId' wants a folder id"_s;
        // run() has already set a valid serpapiHost; this second value is still checked.
        QTest::newRow("host with a scheme") << QStringList{u"--set"_s, u"serpapiHost=http://127.0.0.1:80"_s, u"sites"_s}
                                            << u"the setting 'serpapiHost' wants a host"_s;
        QTest::newRow("dry run of history") << QStringList{u"history"_s, kSite, u"1"_s, u"--dry-run"_s}
                                            << u"option --dry-run does not apply to 'history'"_s;
        // The command is otherwise complete, output file included, so the misplaced option is what
        // gets reported.
        QTest::newRow("competitors of the pages export")
            << QStringList{u"export"_s, u"pages"_s, kSite, u"--output"_s, u"x"_s, u"--competitors"_s}
            << u"option --competitors applies to the chart export only"_s;
        QTest::newRow("source of the pages export")
            << QStringList{u"export"_s, u"pages"_s, kSite, u"--output"_s, u"x"_s, u"--source"_s, u"serpapi"_s}
            << u"option --source applies to the phrases, phrases-csv and chart exports only"_s;
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        // Nothing is seeded, so the rows naming kSite name a site that was not added. Status 2
        // rather than 1 shows that the arguments are judged before the site is looked up.
        const Outcome o = run(args);
        QCOMPARE(o.status, 2);
        QVERIFY2(o.err.contains(said), qPrintable(o.err));
    }

    void competitorsListed()
    {
        seed();
        QCOMPARE(run({u"competitors"_s, kSite}).out, u"rival.ru\nshop.example.com\n"_s);
        const Outcome twice = run({u"add-competitor"_s, kSite, u"rival.ru"_s});
        QCOMPARE(twice.status, 1);
        QVERIFY2(twice.err.contains(u"уже в списке"_s), qPrintable(twice.err));
        QCOMPARE(run({u"add-competitor"_s, kSite, u"not a host"_s}).status, 1);
        QCOMPARE(run({u"add-competitor"_s, kSite, u"mysite.ru"_s}).status, 1);
        QCOMPARE(run({u"delete-competitor"_s, kSite, u"www.rival.ru"_s}).status, 0);
        QCOMPARE(run({u"competitors"_s, kSite}).out, u"shop.example.com\n"_s);
        QCOMPARE(run({u"delete-competitor"_s, kSite, u"rival.ru"_s}).status, 1);
    }

    // The dry run counts phrases × result pages and asks nothing.
    void dryRun_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("count");
        // SerpApi is asked once per result page: 2 phrases × 5 pages = 10.
        QTest::newRow("serpapi, depth 5") << QStringList{u"--source"_s, u"serpapi"_s, u"--depth"_s, u"5"_s}
                                          << u"2 фраз × 5 страниц результатов = 10 запросов"_s;
        // For Yandex a depth of 10 still fits one page, so 2 phrases cost 2 requests.
        QTest::newRow("yandex, depth 10") << QStringList{u"--source"_s, u"yandex-api"_s, u"--depth"_s, u"10"_s}
                                          << u"2 фраз × 1 страниц результатов = 2 запросов"_s;
        // Without --depth the setting tops gives the depth: 2 × 3 = 6.
        QTest::newRow("the setting's source, tops")
            << QStringList{u"--set"_s, u"positionSource=serpapi"_s, u"--set"_s, u"tops=3"_s}
            << u"2 фраз × 3 страниц результатов = 6 запросов"_s;
    }
    void dryRun()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, count);
        seed();
        QStringList args;
        QStringList after;
        // Options come in pairs of name and value, so a row needs an even count. A --set pair goes
        // before the command and the rest after it: --source serpapi --depth 5 lands wholly in
        // after.
        for (qsizetype i = 0; i < options.size(); i += 2)
            (options[i] == u"--set"_s ? args : after) << options[i] << options[i + 1];
        const Outcome o = run(args + QStringList{u"positions"_s, kSite, u"--dry-run"_s} + after);
        QCOMPARE(o.status, 0);
        QVERIFY2(o.out.contains(count), qPrintable(o.out));
        QVERIFY(m_server->requests().isEmpty());
    }

    // A check that the service refuses for its quota stops with status 1 and a clear
    // message, keeping the phrase checked before; the key is never shown.
    void checkHistoryAndExport()
    {
        seed();
        // окна, with id 1, is checked first and stored; двери then meets the 429 that ends the
        // run.
        const Outcome o = run({u"positions"_s, kSite, u"--source"_s, u"serpapi"_s, u"--depth"_s, u"2"_s});
        QCOMPARE(o.status, 1);
        QVERIFY2(o.err.contains(u"квота запросов исчерпана (429)"_s), qPrintable(o.err));
        QVERIFY(!o.out.contains(kKey) && !o.err.contains(kKey));

        const Outcome history = run({u"history"_s, kSite, u"1"_s, u"--source"_s, u"serpapi"_s, u"--competitors"_s});
        QCOMPARE(history.status, 0);
        const QStringList lines = history.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], u"date\tposition\trival.ru\tshop.example.com"_s);
        // The date changes from day to day, so just the end is compared: own position 3, rival.ru
        // 2, shop.example.com 1.
        QVERIFY2(lines[1].endsWith(u"\t3\t2\t1"_s), qPrintable(lines[1]));
        // The refused phrase gives the heading alone: a failed check leaves no row that could be
        // read as "not found".
        QCOMPARE(run({u"history"_s, kSite, u"2"_s, u"--source"_s, u"serpapi"_s, u"--competitors"_s}).out,
                 u"date\tposition\trival.ru\tshop.example.com\n"_s);
        // The portal's history has nothing of it.
        QCOMPARE(run({u"history"_s, kSite, u"1"_s}).out, QString());

        const QString csv = m_home->filePath(u"phrases.csv"_s);
        QCOMPARE(run({u"export"_s, u"phrases-csv"_s, kSite, u"--source"_s, u"serpapi"_s, u"--output"_s, csv}).status,
                 0);
        QFile file(csv);
        // Opened without the Text flag, so the \r\n line ends are compared as written.
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A phrase with no stored check shows a dash for its own position and empty fields for the
        // competitors.
        QCOMPARE(QString::fromUtf8(file.readAll()),
                 u"phrase,position (SerpApi),rival.ru,shop.example.com\r\nокна,3,2,1\r\nдвери,-,,\r\n"_s);
    }
};

QTEST_GUILESS_MAIN(CliPositionsTest)
#include "tst_clipositions.moc"
