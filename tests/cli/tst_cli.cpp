// The command-line program driven as a user drives it: a process with arguments, files
// and an exit status, each case with a home folder and working database of its own,
// against a fake web site and fake services on 127.0.0.1.
#include "console/consoleanswers.h"
#include "support/fakeserver.h"
#include "support/testdatabase.h"

#include "backlinks/backlinkexport.h"
#include "cli/fieldtext.h"
#include "common/cp1251.h"
#include "common/textfile.h"
#include "crawl/audit.h"
#include "crawl/csvexport.h"
#include "crawl/pageexport.h"
#include "crawl/sitecrawler.h"
#include "positions/history.h"
#include "positions/positions.h"
#include "store/compare.h"
#include "store/database.h"
#include "store/store.h"
#include "store/views.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <csignal>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <unistd.h>

using namespace quorin;
using namespace quorin::test;
using namespace Qt::StringLiterals;

namespace {

// Tests compare the program's standard output with these three texts letter for letter, usually as
// the whole output with one line feed added. The wording is therefore part of what is tested: if
// the program's closing message changes by a single letter, the constant has to change with it.
const QString kCrawlDone = u"Сканирование сайта завершенно!"_s;
const QString kPositionsDone = u"Сбор информации, о позициях в поиске, выполнен!"_s;
const QString kLinksDone = u"Поиск ссылок выполнен!"_s;

// What one run of the program left behind, filled in by Sandbox::finish. The two streams are kept
// apart because many cases demand that one of them is empty. A process ended by a signal gives -1,
// so a case that expects 130 after SIGINT also shows that the program caught the signal and exited
// by itself.
struct Outcome {
    int status = -1; // -1: the program did not end normally
    QString out;
    QString err;
    // Read from the clock that the caller hands to finish(), which the callers start before the
    // process. Time that a test spends between start() and finish() is included:
    // waitsForAnotherWriter counts on this for the 800 ms during which it holds the lock.
    qint64 ms = 0;
};

// Gives an empty array both for an empty file and for one that cannot be opened. Comparing two
// files that are both missing therefore succeeds. oldFileOnReadOnlyMediumReadsAsUpgraded makes use
// of it: its `show` commands write no file, and both sides then compare as empty. Where a file has
// to exist, check its content or its existence too.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A home folder, settings folder and working database of one case, and the program
// run inside them.
class Sandbox
{
public:
    // Both initialisers depend on the order of declaration: path() reads `dir`, so `dir` must stay
    // declared above m_connection and m_database. The connection name carries a UUID because Qt
    // keeps connections by name for the whole process, and the long-lived m_collected exists
    // beside the sandbox of the running case; equal names would make one replace the other.
    Sandbox()
        : m_connection(u"cli-test-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces))
        , m_database(NewDatabaseLocation(path(u"work.web"_s)))
    {
    }
    ~Sandbox()
    {
        // The Store was built on the connection and has to be gone before the connection is
        // closed. The folder with the database file goes last, when the member `dir` is destroyed
        // after this body has run.
        m_store.reset();
        if (m_open)
            CloseDatabase(m_connection);
    }

    // Joins the name to the folder and creates nothing. The name may contain folders, such as
    // ".config/Veltrun"; a test that needs them on disk makes them itself with mkpath().
    QString path(const QString &name) const { return dir.filePath(name); }
    // The case's working database: a file in its folder, or a database of the test
    // server when the tests run on one.
    QString database() const { return m_database; }

    QProcessEnvironment environment() const
    {
        // Starts from the environment of the test run and moves the home folder and both XDG
        // folders into the case's folder, so that the settings file and the default database of
        // the user who runs the tests are not touched. HOME alone would not do: where the caller
        // has set the XDG variables, they take precedence over the folders below HOME.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, dir.path());
        env.insert(u"XDG_CONFIG_HOME"_s, path(u".config"_s));
        env.insert(u"XDG_DATA_HOME"_s, path(u".local/share"_s));
        // The program must find its own way to draw without a display.
        env.remove(u"DISPLAY"_s);
        env.remove(u"WAYLAND_DISPLAY"_s);
        env.remove(u"QT_QPA_PLATFORM"_s);
        // Applied after the fixed changes above, so a case can override those too. An empty value
        // means removal, so a variable cannot be set to an empty text this way. Pairs are applied
        // in their order: a later pair for the same name wins, as when a token is added behind the
        // pair that removes it.
        for (const auto &[name, value] : extraEnv) {
            if (value.isEmpty())
                env.remove(name);
            else
                env.insert(name, value);
        }
        return env;
    }

    // Variables set, or with an empty value removed, in the program's environment.
    QList<QPair<QString, QString>> extraEnv;

    // Starts the program with --database of this case in front of `args`.
    std::unique_ptr<QProcess> start(const QStringList &args, bool withDatabase = true) const
    {
        // The process is handed back while it runs, so that a test can send it signals or hold a
        // lock beside it; finish() then collects it. waitForStarted() makes processId() usable for
        // kill(), but says nothing about how far the program has come, so tests watch the fake
        // server's requests for that. If a check fails before finish(), the QProcess destructor
        // kills the child.
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(environment());
        p->setProgram(QStringLiteral(QUORIN_CLI_PATH));
        // --database is a global option and must stand before the command, and `args` may itself
        // begin with further global options such as --set or --quiet. With withDatabase false the
        // case either gives its own --database or tries the default location.
        p->setArguments(withDatabase ? QStringList{u"--database"_s, database()} + args : args);
        p->start();
        p->waitForStarted();
        return p;
    }

    // Waits for the end, at most timeoutMs, and then kills the program, so that a program that
    // hangs fails its case with status -1 instead of holding up the whole run. The limit must stay
    // above the longest wait a test provokes on purpose, such as SQLite's busy time-out in
    // failsWhenTheLockIsNotReleased.
    static Outcome finish(QProcess &p, const QElapsedTimer &clock, int timeoutMs = 30000)
    {
        Outcome o;
        if (!p.waitForFinished(timeoutMs))
            p.kill();
        // After a kill the child still has to be waited for; before that, its exit status and the
        // rest of its output are not final. When the program has ended already, this returns at
        // once.
        p.waitForFinished();
        o.ms = clock.elapsed();
        o.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        o.out = QString::fromUtf8(p.readAllStandardOutput());
        o.err = QString::fromUtf8(p.readAllStandardError());
        return o;
    }

    // For cases that need nothing from the program while it runs. The clock is started before the
    // process, so Outcome::ms includes the time it takes to start. The calling thread is blocked
    // until the program has ended or finish() has killed it.
    Outcome run(const QStringList &args, bool withDatabase = true) const
    {
        QElapsedTimer clock;
        clock.start();
        auto p = start(args, withDatabase);
        return finish(*p, clock);
    }

    // The test's own connection to the database, made from the template when the
    // program has not made it yet.
    const Store &store()
    {
        // Opened on first use and then kept, so the same connection reads the rows that later runs
        // of the program commit. A case that checks whether the program makes the database itself,
        // such as helpAndVersion, must not call this before its check, because the call makes the
        // file. A failure ends the whole test program, as there is no result through which to
        // report it.
        if (!m_store) {
            const DbResult made = EnsureDatabaseFile(database());
            if (!made.ok)
                qFatal("%s", qPrintable(made.error));
            const DbResult opened = OpenDatabase(database(), m_connection);
            if (!opened.ok)
                qFatal("%s", qPrintable(opened.error));
            m_open = true;
            m_store = std::make_unique<Store>(QSqlDatabase::database(m_connection));
        }
        return *m_store;
    }

    // Gives -1 for an address that the store does not know, so a mistyped Site shows up as missing
    // rows in the checks that follow and not as an error at this point. It goes through store()
    // and so makes the database if there is none yet.
    qint64 siteId(const QString &site) { return store().siteId(site).value_or(-1); }

    // Public because some cases change the rights of the folder itself or list its entries. It is
    // declared before the private members since they are initialised from it, and members are
    // destroyed in reverse order, so the folder is removed after them.
    QTemporaryDir dir;

private:
    QString m_connection;
    QString m_database;
    // Set once OpenDatabase has succeeded, so that the destructor closes a connection only when
    // there is one. Many cases never call store(), and for them there is nothing to close.
    bool m_open = false;
    std::unique_ptr<Store> m_store;
};

} // namespace

// Qt Test runs initTestCase first and then the other private slots in the order of their
// declaration. A slot ending in _data fills a table for the slot of the same name, which then runs
// once for each row of it. The cases share m_server, and those that check listings and exports
// also share m_collected, so what one case changes in these two is seen by the cases after it.
class CliTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void helpAndVersion();
    void usageErrors_data();
    void usageErrors();
    void failures_data();
    void failures();
    void databaseCannotBeOpened_data();
    void databaseCannotBeOpened();
    void readOnlyMediumIsShownAndExported();
    void oldFileOnReadOnlyMediumReadsAsUpgraded_data();
    void oldFileOnReadOnlyMediumReadsAsUpgraded();
    void fileNamesKeepTheirBytes();

    void collectionsStoreRows();
    void consoleCollectsListsAndExports();
    void consoleSignInIsTheAccounts_data();
    void consoleSignInIsTheAccounts();
    void exportMatchesDesktop_data();
    void exportMatchesDesktop();
    void exportNeverReplacesTheWorkingDatabase_data();
    void exportNeverReplacesTheWorkingDatabase();
    void showAndDates();
    void compareTwoDates();
    void answersAndCsvExports();
    void robotsTxtMissingIsNoProblem();
    void auditListingsAndExports();
    void escapeField_data();
    void escapeField();
    void listingsEscapeStoredText_data();
    void listingsEscapeStoredText();
    void messagesEscapeOutsideText_data();
    void messagesEscapeOutsideText();
    void chartImage_data();
    void chartImage();

    void sitesAddAndDelete_data();
    void sitesAddAndDelete();
    void phrasesAndHistory();
    void settingsAndDefaultDatabase();
    void userAgentAndProxyOnEveryRequest();
    void refusedCaFile_data();
    void refusedCaFile();
    void crawlUserAgent_data();
    void crawlUserAgent();
    void keepRefusesToReplaceAFinishedCrawl_data();
    void keepRefusesToReplaceAFinishedCrawl();
    void crawlWhoseStartPageIsNotFetchedFails_data();
    void crawlWhoseStartPageIsNotFetchedFails();

    void stopEndsCrawlKeepingRows_data();
    void stopEndsCrawlKeepingRows();
    void progressBarOnATerminal();
    void secondInterruptEndsAtOnce();
    void interruptDuringASilentAnswer();
    void progressToAClosedPipe();
    void waitsForAnotherWriter();
    void oneCrawlOfASiteAtATime();
    void failsWhenTheLockIsNotReleased();

private:
    QString site() const { return m_server.url(u"/"_s); }
    QStringList services() const;
    void writeWebmasterFile(const QString &path, const QString &siteKey) const;

    // One server for the whole run, so its record still holds the requests of earlier cases: a
    // case that counts or lists requests calls clearRequests() first. A response that was set
    // stays set, which is why cases that need answers of their own use paths of their own, such as
    // /esc-r/ or /start-404/.
    FakeServer m_server;
    std::unique_ptr<Sandbox> m_collected; // every collection run once, for the exports
};

// Global options that point the hosts of the four services at the fake server, so that a
// collection asks it and not the real services. They must come before the command, so callers
// write services() first, then further settings, then the command with its arguments.
QStringList CliTest::services() const
{
    QStringList args;
    for (const char *key : {"yandexHost", "qipHost", "yahooHost", "barHost"})
        args << u"--set"_s << QString::fromLatin1(key) + u'=' + m_server.host();
    return args;
}

void CliTest::writeWebmasterFile(const QString &path, const QString &siteKey) const
{
    // Line 1 names the Site; "www.first.ru" repeats "first.ru" and is passed over.
    const QStringList lines = {
        siteKey + u"\tfirst.ru/page.html"_s,
        u"2020-01-01\twww.blog.example.com/x.html"_s,
        u"2020-01-02\tshop.ru/a"_s,
        u"2020-01-03\twww.first.ru/b"_s,
    };
    // A failure here is recorded for the running case, but the macro returns from this helper
    // alone; the caller goes on and then fails at the import.
    QVERIFY(WriteTextFile(path, lines).ok);
}

// Sets up the fake site and services and fills m_collected by running the program itself, so the
// later cases read rows that real runs have written. The checks in between matter to them as well:
// when initTestCase fails, Qt Test runs none of the test functions, and no case works on a
// database that is half filled.
void CliTest::initTestCase()
{
    // The fixture site: four pages reachable from the start page, one of them through
    // a query with "&"; c.html fails and is not stored.
    m_server.setResponse("/", HtmlPage(u"<html><body><a href=\"a.html\">A</a> <a href=\"/b.html?x=1&amp;y=2\">B</a> "
                                   "<a href=\"http://example.org/\">Out</a> <a href=\"c.html\">C</a></body></html>"_s));
    // The links are chosen so that counts and order can be told apart. a.html leads back to the
    // start page, which must not be fetched again, and is the only page that links to d.html, so
    // d.html lies one level deeper than the others and has to come last in a breadth-first crawl.
    m_server.setResponse("/a.html", HtmlPage(u"<a href=\"/\">Home</a> <a href=\"d.html\">D</a>"_s));
    m_server.setResponse("/b.html", HtmlPage(u"<p>B</p> <a href=\"a.html\">A</a>"_s));
    m_server.setResponse("/d.html", HtmlPage(u"<p>Страница D</p>"_s));

    // The search portal: "alpha" finds the site second on page 1, "beta" nowhere.
    const QString found = u"<li><a href=\"http://other.org/\">x</a> <span onclick=\"log(this,1)\">c</span></li>"
                          "<li><a href=\"%1d.html\">y</a> <span onclick=\"log(this,2)\">c</span></li>"_s.arg(site());
    // This answer is tied to the path together with its query. Any other phrase gets the plain
    // /search1 set below, whose single result is a foreign site, and so ends as not found.
    m_server.setResponse("/search1?query=alpha", HtmlPage(found));
    const QString others = u"<li><a href=\"http://other.org/\">x</a> <span onclick=\"log(this,1)\">c</span></li>"_s;
    // Five pages are enough for the deepest check made in these tests: --depth 3 asks pages 1 to
    // 4, always one more than the depth.
    for (int p = 1; p <= 5; ++p)
        m_server.setResponse("/search" + QByteArray::number(p), HtmlPage(others));

    // The backlink search and the citation index.
    m_server.setResponse("/search", HtmlPage(u"<span class=url><b>www.friend.ru</b></span> "
                                         "<span class=url><b>sub.friend.ru</b></span> "
                                         "<span class=url><b>other.com</b></span>"_s));
    FakeResponse tic;
    tic.body = "<tcy rang=\"0\" value=\"7\"/>";
    // The same index is answered whatever domain is asked about, which is why each collected link
    // shows a 7 in its second column in showAndDates and collectionsStoreRows.
    m_server.setResponse("/u", tic);

    // A slow site for stopping a crawl: 30 pages of 250 ms each; and a slower one.
    QString slowRoot;
    // The delay belongs to the answer of each page; the root, set after the loop, answers at once.
    // Fetched one after another the 30 pages take 7.5 seconds, which leaves room to send a signal
    // or start a second crawl in the middle. With the root a complete crawl has 31 pages, the
    // number that oneCrawlOfASiteAtATime looks for.
    for (int i = 1; i <= 30; ++i) {
        slowRoot += u"<a href=\"p%1.html\">%1</a> "_s.arg(i);
        m_server.setResponse("/slow/p" + QByteArray::number(i) + ".html", HtmlPage(u"<p>page</p>"_s, 250));
    }
    m_server.setResponse("/slow/", HtmlPage(slowRoot));
    m_server.setResponse("/slower/", HtmlPage(u"<a href=\"q1.html\">1</a> <a href=\"q2.html\">2</a>"_s));
    m_server.setResponse("/slower/q1.html", HtmlPage(u"<p>q1</p>"_s, 4000));
    m_server.setResponse("/slower/q2.html", HtmlPage(u"<p>q2</p>"_s, 4000));

    // One working database with every collection, for the exports.
    m_collected = std::make_unique<Sandbox>();
    Sandbox &s = *m_collected;
    // The Site has to be added before anything is collected for it, since a collection refuses an
    // address that is not in the database. In the same way the phrases are added before
    // `positions` and the links file is written before its import.
    QCOMPARE(s.run({u"add-site"_s, site()}).status, 0);
    Outcome o = s.run(services() + QStringList{u"--quiet"_s, u"crawl"_s, site()});
    QCOMPARE(o.status, 0);
    QCOMPARE(o.out, kCrawlDone + u'\n');
    QCOMPARE(o.err, QString());
    // The third phrase contains the semicolon that also separates the fields of the phrase export.
    // exportMatchesDesktop looks for it written as it stands, as "купить слона; дёшево;-", without
    // quotes around it.
    for (const QString &phrase : {u"alpha"_s, u"beta"_s, u"купить слона; дёшево"_s})
        QCOMPARE(s.run({u"add-phrase"_s, site(), phrase}).status, 0);
    o = s.run(services() + QStringList{u"--quiet"_s, u"positions"_s, site(), u"--depth"_s, u"1"_s});
    QCOMPARE(o.status, 0);
    QCOMPARE(o.out, kPositionsDone + u'\n');
    o = s.run(services() + QStringList{u"--quiet"_s, u"backlinks"_s, site()});
    QCOMPARE(o.status, 0);
    QCOMPARE(o.out, kLinksDone + u'\n');
    const QString file = s.path(u"links.txt"_s);
    writeWebmasterFile(file, m_server.host());
    o = s.run({u"--quiet"_s, u"import-webmaster"_s, site(), file});
    QCOMPARE(o.status, 0);
    QCOMPARE(o.out, u"Обработка ссылок завершена, всего ссылаются на "_s + site() + u" 3 сайтов!\n"_s);

    // Rows of an earlier day, which the exports pick with --date.
    const qint64 id = s.siteId(site());
    // Inserted directly, since the program stores its rows under the current day. The tables hold
    // the date as 2020-01-15, while the command line takes and prints it as 15.01.2020. The link
    // counts 3 and 4 differ from those of the crawled pages, so a listing that mixes up the two
    // days is noticed; compareTwoDates shows them as "3 / 4".
    for (const QString &page : {u"old1.html"_s, u"old2.html"_s})
        s.store().exec(u"INSERT INTO pages (web, url, link0, link1, dates) VALUES (?, ?, 3, 4, '2020-01-15')"_s,
                       {id, QString(site() + page)});
    // One domain with a subdomain and one without: an export of this day with --no-subdomains must
    // drop old.friend.ru and keep old.ru.
    for (const QString &domain : {u"old.friend.ru"_s, u"old.ru"_s}) {
        s.store().exec(u"INSERT INTO links (web, link, tic, dates) VALUES (?, ?, 20, '2020-01-15')"_s, {id, domain});
        s.store().exec(u"INSERT INTO webmaster (web, link, dates) VALUES (?, ?, '2020-01-15')"_s, {id, domain});
    }
}

// Both questions must be answered without a database, so the program runs without --database. The
// two checks at the end then cover the case's own location as well as the default one in the
// documents folder. store() must not be called in this case, since it would make the file itself.
void CliTest::helpAndVersion()
{
    Sandbox s;
    Outcome o = s.run({u"--help"_s}, false);
    QCOMPARE(o.status, 0);
    // A sample of what the help must mention: commands with their arguments, some options, the
    // default chart size 640x300 and the 130 with which a stopped collection exits. If a command
    // or option is renamed, the failure prints the word that is no longer found.
    for (const QString &word : {u"--database FILE"_s, u"--set KEY=VALUE"_s, u"--quiet"_s, u"--version"_s, u"sites"_s,
                                u"add-site SITE"_s, u"delete-site SITE"_s, u"dates SITE"_s, u"crawl SITE [--exclude FRAGMENT]"_s,
                                u"phrases SITE"_s, u"add-phrase SITE PHRASE"_s, u"delete-phrase SITE ID"_s,
                                u"positions SITE [--depth N]"_s, u"history SITE ID"_s, u"backlinks SITE"_s,
                                u"import-webmaster SITE FILE"_s, u"show pages|links|webmaster SITE [--date DATE]"_s,
                                u"export KIND SITE --output FILE"_s, u"html-sitemap"_s, u"xml-sitemap"_s, u"chart"_s,
                                u"640x300"_s, u"--no-subdomains"_s, u"130"_s, u"Ctrl-C"_s})
        QVERIFY2(o.out.contains(word), qPrintable(word));
    QVERIFY(o.err.isEmpty());
    // Asking for help after a command gives the same text.
    QCOMPARE(s.run({u"crawl"_s, u"--help"_s}, false).out, o.out);

    o = s.run({u"--version"_s}, false);
    QCOMPARE(o.status, 0);
    // The expected text takes its number from the same build setting, so a new version needs no
    // change here. Comparing the whole output also rules out any further line.
    QCOMPARE(o.out, u"quorin-web-cli " QUORIN_VERSION "\n"_s);
    // Neither made a database.
    QVERIFY(!QFile::exists(s.database()));
    QVERIFY(!QFile::exists(s.path(u"Documents/quorin.web"_s)));
}

// Each row is a command line that must be refused before any work begins, and a part of the
// message it must give. The message is looked for with contains(), so a row may stop before the
// end of the sentence, as "'maxPages' wants a whole number, 0 for no limit" does.
void CliTest::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    // This Site is in no database. An unknown Site would end the program with status 1, so the
    // status 2 that usageErrors demands also shows that the arguments are judged before the Site
    // is looked up.
    const QString x = u"http://example.ru/"_s;
    QTest::newRow("no command") << QStringList{} << u"no command given"_s;
    QTest::newRow("only options") << QStringList{u"--quiet"_s} << u"no command given"_s;
    QTest::newRow("unknown command") << QStringList{u"crawlsite"_s, x} << u"unknown command 'crawlsite'"_s;
    QTest::newRow("unknown option") << QStringList{u"--verbose"_s, u"sites"_s} << u"unknown option '--verbose'"_s;
    QTest::newRow("unknown short option") << QStringList{u"-v"_s, u"sites"_s} << u"unknown option '-v'"_s;
    // Options have a fixed place: global ones stand before the command, those of a command behind
    // it. This row and the next exchange the two places, and each mistake gets a message of its
    // own that says where the option belongs, not "unknown option".
    QTest::newRow("global option after the command") << QStringList{u"sites"_s, u"--quiet"_s} << u"--quiet belongs before the command"_s;
    QTest::newRow("command option before the command") << QStringList{u"--date"_s, u"01.01.2020"_s, u"show"_s, u"pages"_s, x}
                                                       << u"--date belongs after its command"_s;
    QTest::newRow("database without a file") << QStringList{u"--database"_s} << u"option --database needs a value"_s;
    QTest::newRow("set without =") << QStringList{u"--set"_s, u"tops"_s, u"sites"_s} << u"--set wants KEY=VALUE"_s;
    QTest::newRow("unknown setting") << QStringList{u"--set"_s, u"productHost=a"_s, u"sites"_s} << u"unknown setting 'productHost'"_s;
    QTest::newRow("timeout not a number") << QStringList{u"--set"_s, u"httpTimeout=soon"_s, u"sites"_s} << u"'httpTimeout' wants a whole number"_s;
    // 601 is the first value above the permitted 1 to 600. This row states the message in full,
    // including the refused value in quotes, while the row above is content with its beginning.
    QTest::newRow("timeout over ten minutes") << QStringList{u"--set"_s, u"httpTimeout=601"_s, u"sites"_s}
                                              << u"'httpTimeout' wants a whole number from 1 to 600, not '601'"_s;
    QTest::newRow("page limit negative") << QStringList{u"--set"_s, u"maxPages=-1"_s, u"sites"_s} << u"'maxPages' wants a whole number, 0 for no limit"_s;
    QTest::newRow("depth limit not a number") << QStringList{u"--set"_s, u"maxDepth=deep"_s, u"sites"_s} << u"'maxDepth' wants a whole number, 0 for no limit"_s;
    // The option and its value are joined by "=", and the value contains one too. Only the first
    // "=" ends the option's name: "--set=explink=yes" is --set with "explink=yes", which is then
    // split into key and value.
    QTest::newRow("explink not 0 or 1") << QStringList{u"--set=explink=yes"_s, u"sites"_s} << u"'explink' wants 0 or 1"_s;
    QTest::newRow("missing site") << QStringList{u"crawl"_s} << u"wrong number of arguments for 'crawl'"_s;
    QTest::newRow("extra word") << QStringList{u"sites"_s, x} << u"wrong number of arguments for 'sites'"_s;
    QTest::newRow("unknown table") << QStringList{u"dates"_s, x, u"keys"_s} << u"the table is pages, links or webmaster, not 'keys'"_s;
    QTest::newRow("show unknown table") << QStringList{u"show"_s, u"phrases"_s, x} << u"the table is pages, links or webmaster"_s;
    QTest::newRow("--all of another table") << QStringList{u"show"_s, u"pages"_s, x, u"--all"_s} << u"--all applies to 'show answers' only"_s;
    QTest::newRow("unknown link rules") << QStringList{u"--set"_s, u"linkRules=html5"_s, u"sites"_s} << u"'linkRules' wants classic or standard"_s;
    QTest::newRow("depth zero") << QStringList{u"positions"_s, x, u"--depth"_s, u"0"_s} << u"--depth wants a whole number"_s;
    QTest::newRow("depth without value") << QStringList{u"positions"_s, x, u"--depth"_s} << u"option --depth needs a value"_s;
    QTest::newRow("option of another command") << QStringList{u"crawl"_s, x, u"--date"_s, u"01.01.2020"_s} << u"--date does not apply to 'crawl'"_s;
    // Options that are valid alone but not together are also a matter of the command line, as in
    // this row and the next one, and end with status 2 before the database is opened.
    QTest::newRow("resume with exclusions") << QStringList{u"crawl"_s, x, u"--resume"_s, u"--exclude"_s, u"print"_s}
                                            << u"option --exclude does not go with --resume"_s;
    QTest::newRow("keep with resume") << QStringList{u"crawl"_s, x, u"--resume"_s, u"--keep"_s}
                                      << u"option --keep does not go with --resume"_s;
    QTest::newRow("keep of another command") << QStringList{u"backlinks"_s, x, u"--keep"_s}
                                             << u"--keep does not apply to 'backlinks'"_s;
    QTest::newRow("resume of another command") << QStringList{u"positions"_s, x, u"--resume"_s}
                                               << u"--resume does not apply to 'positions'"_s;
    QTest::newRow("phrase id not a number") << QStringList{u"history"_s, x, u"first"_s} << u"ID is a phrase's number"_s;
    QTest::newRow("export without output") << QStringList{u"export"_s, u"pages"_s, x} << u"export needs --output FILE"_s;
    QTest::newRow("unknown export") << QStringList{u"export"_s, u"sitemap"_s, x, u"--output"_s, u"a"_s} << u"unknown export 'sitemap'"_s;
    QTest::newRow("chart without phrase") << QStringList{u"export"_s, u"chart"_s, x, u"--output"_s, u"a.png"_s} << u"needs --phrase ID"_s;
    // The image format follows from the ending of the file name, so a wrong ending can be refused
    // from the arguments alone, before the phrase is looked up.
    QTest::newRow("chart of another format") << QStringList{u"export"_s, u"chart"_s, x, u"--output"_s, u"a.gif"_s, u"--phrase"_s, u"1"_s}
                                             << u"must end in .png or .bmp"_s;
    QTest::newRow("chart size malformed") << QStringList{u"export"_s, u"chart"_s, x, u"--output=a.png"_s, u"--phrase=1"_s, u"--size=640"_s}
                                          << u"--size wants WIDTHxHEIGHT"_s;
    QTest::newRow("phrase on a page export") << QStringList{u"export"_s, u"pages"_s, x, u"--output"_s, u"a"_s, u"--phrase"_s, u"1"_s}
                                             << u"apply to the chart export only"_s;
    QTest::newRow("date on the phrase export") << QStringList{u"export"_s, u"phrases"_s, x, u"--output"_s, u"a"_s, u"--date"_s, u"01.01.2020"_s}
                                               << u"--date does not apply to the phrases export"_s;
    QTest::newRow("no-subdomains on a sitemap") << QStringList{u"export"_s, u"xml-sitemap"_s, x, u"--output"_s, u"a"_s, u"--no-subdomains"_s}
                                                << u"--no-subdomains applies to the links and webmaster exports only"_s;
    QTest::newRow("robots not 0 or 1") << QStringList{u"--set"_s, u"robots=yes"_s, u"sites"_s}
                                       << u"the setting 'robots' wants 0 or 1, not 'yes'"_s;
    QTest::newRow("crawlDelay not a number") << QStringList{u"--set"_s, u"crawlDelay=1s"_s, u"sites"_s}
                                             << u"the setting 'crawlDelay' wants a whole number of milliseconds"_s;
    QTest::newRow("crawlDelay negative") << QStringList{u"--set"_s, u"crawlDelay=-1"_s, u"sites"_s}
                                         << u"the setting 'crawlDelay' wants a whole number of milliseconds"_s;
    // The value has to be a bare host with an optional port. A whole address with scheme and path
    // is turned down, as is the empty value in the next row.
    QTest::newRow("console host with a scheme")
        << QStringList{u"--set"_s, u"yandexApiHost=https://api.example/"_s, u"sites"_s}
        << u"the setting 'yandexApiHost' wants a host, optionally with a port"_s;
    QTest::newRow("console host empty") << QStringList{u"--set"_s, u"bingApiHost="_s, u"sites"_s}
                                        << u"the setting 'bingApiHost' wants a host"_s;
    QTest::newRow("console without a source")
        << QStringList{u"console"_s, x} << u"--source yandex|google|bing is needed"_s;
    QTest::newRow("unknown source") << QStringList{u"console"_s, x, u"--source"_s, u"altavista"_s}
                                    << u"--source is yandex, google or bing, not 'altavista'"_s;
    QTest::newRow("source of a table") << QStringList{u"show"_s, u"pages"_s, x, u"--source"_s, u"yandex"_s}
                                       << u"options --source, --from and --to apply to the console data only"_s;
    QTest::newRow("period of the index") << QStringList{u"show"_s, u"sqi"_s, x, u"--from"_s, u"01.12.2026"_s}
                                         << u"options --from and --to apply to 'console' and the queries only"_s;
    // The query is an argument of its own behind the Site, not an option. Leaving it out is
    // therefore reported as a wrong number of arguments, although the Site and --source are given.
    QTest::newRow("query history without its query")
        << QStringList{u"show"_s, u"query-history"_s, x, u"--source"_s, u"google"_s}
        << u"wrong number of arguments for 'show'"_s;
    // 0 and 17 are the nearest values outside the range 1 to 16. readThreads, in the rows that
    // follow, admits 0, so its lower row has to use -1.
    QTest::newRow("connections 0") << QStringList{u"--set"_s, u"connections=0"_s, u"sites"_s}
                                   << u"the setting 'connections' wants a whole number from 1 to 16, not '0'"_s;
    QTest::newRow("connections over 16") << QStringList{u"--set"_s, u"connections=17"_s, u"sites"_s}
                                         << u"the setting 'connections' wants a whole number from 1 to 16, not '17'"_s;
    QTest::newRow("readThreads below 0") << QStringList{u"--set"_s, u"readThreads=-1"_s, u"sites"_s}
                                         << u"the setting 'readThreads' wants a whole number from 0 to 16, not '-1'"_s;
    QTest::newRow("readThreads over 16") << QStringList{u"--set"_s, u"readThreads=17"_s, u"sites"_s}
                                         << u"the setting 'readThreads' wants a whole number from 0 to 16, not '17'"_s;
    QTest::newRow("readThreads not a number") << QStringList{u"--set"_s, u"readThreads=all"_s, u"sites"_s}
                                              << u"the setting 'readThreads' wants a whole number from 0 to 16, not 'all'"_s;
    // The limits are tried from both sides again: -1 lies just below 0, and 86401 is one second
    // more than the 86400 seconds of a day.
    QTest::newRow("scheduleWait below 0")
        << QStringList{u"--set"_s, u"scheduleWait=-1"_s, u"sites"_s}
        << u"the setting 'scheduleWait' wants a whole number of seconds from 0 to 86400, not '-1'"_s;
    QTest::newRow("scheduleWait over a day")
        << QStringList{u"--set"_s, u"scheduleWait=86401"_s, u"sites"_s}
        << u"the setting 'scheduleWait' wants a whole number of seconds from 0 to 86400, not '86401'"_s;
    QTest::newRow("scheduleNotify not 0 or 1") << QStringList{u"--set"_s, u"scheduleNotify=yes"_s, u"sites"_s}
                                               << u"the setting 'scheduleNotify' wants 0 or 1, not 'yes'"_s;
    QTest::newRow("empty userAgent") << QStringList{u"--set"_s, u"userAgent="_s, u"sites"_s}
                                     << u"the setting 'userAgent' wants a text"_s;
    QTest::newRow("date on a comparison export")
        << QStringList{u"export"_s, u"compare-csv"_s, x, u"--output"_s, u"a"_s, u"--date"_s, u"01.01.2020"_s}
        << u"--date does not apply to the compare-csv export: the dates are --from and --to"_s;
    QTest::newRow("from on another export")
        << QStringList{u"export"_s, u"pages"_s, x, u"--output"_s, u"a"_s, u"--from"_s, u"01.01.2020"_s}
        << u"options --from and --to apply to the compare-csv and compare-html exports only"_s;
    QTest::newRow("change of another command") << QStringList{u"show"_s, u"pages"_s, x, u"--change"_s, u"added"_s}
                                               << u"--change does not apply to 'show'"_s;
    // The second value does not silently win over the first; a repeated --date is refused even
    // though both dates are well formed.
    QTest::newRow("date given twice") << QStringList{u"show"_s, u"pages"_s, x, u"--date"_s, u"01.01.2020"_s, u"--date"_s, u"02.01.2020"_s}
                                      << u"--date given twice"_s;
    QTest::newRow("copy without TO") << QStringList{u"copy-database"_s, u"a.web"_s}
                                     << u"wrong number of arguments for 'copy-database'"_s;
    // copy-database takes both files as its own arguments, so a --database in front of it would
    // have nothing to apply to. It is refused even when it names the same file as the source.
    QTest::newRow("copy with a database") << QStringList{u"--database"_s, u"a.web"_s, u"copy-database"_s, u"a.web"_s, u"b.web"_s}
                                          << u"option --database does not apply to 'copy-database'"_s;
}

void CliTest::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    Sandbox s;
    // Run without --database, so that a database made too early would turn up in the default
    // place, which the last check looks at. Status 2 is kept for command lines that make no sense,
    // together with the usage text; work that was understood but failed ends with status 1, as in
    // failures().
    const Outcome o = s.run(args, false);
    QCOMPARE(o.status, 2);
    QVERIFY2(o.err.startsWith(u"quorin-web-cli: "_s), qPrintable(o.err));
    QVERIFY2(o.err.contains(message), qPrintable(o.err));
    QVERIFY2(o.err.contains(u"Usage: quorin-web-cli"_s) && o.err.contains(u"Try 'quorin-web-cli --help'"_s), qPrintable(o.err));
    QCOMPARE(o.out, QString());
    // A usage error touches nothing: not even the default database is made.
    QVERIFY(!QFile::exists(s.path(u"Documents/quorin.web"_s)));
}

// The command lines of these rows are well formed, and it is the work that fails. `known` must be
// exactly the address that failures() puts into the database and `unknown` must not be in it. Each
// row gives the part of the message that has to be in the last line of standard error.
void CliTest::failures_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    const QString known = u"http://known-site.ru/"_s;
    const QString unknown = u"http://unknown-site.ru/"_s;
    const QString missing = u"/nonexistent-folder/links.txt"_s;

    QTest::newRow("unknown site") << QStringList{u"show"_s, u"pages"_s, unknown} << u"Сайт http://unknown-site.ru/ не найден в базе данных."_s;
    QTest::newRow("unknown site to crawl") << QStringList{u"crawl"_s, unknown} << u"Сайт http://unknown-site.ru/ не найден в базе данных."_s;
    QTest::newRow("unknown site to delete") << QStringList{u"delete-site"_s, unknown} << u"не найден в базе данных"_s;
    // Only one letter differs in case from the Site that exists. Addresses are looked up as exact
    // text, so this counts as another Site; sitesAddAndDelete accepts two such addresses side by
    // side for the same reason.
    QTest::newRow("site differing in letter case") << QStringList{u"dates"_s, u"http://Known-site.ru/"_s, u"pages"_s} << u"не найден в базе данных"_s;
    QTest::newRow("date of another form") << QStringList{u"show"_s, u"pages"_s, known, u"--date"_s, u"2020-01-15"_s}
                                          << u"Неверная дата \"2020-01-15\": нужна дата в виде ДД.ММ.ГГГГ."_s;
    // The text has the right form, but February has no 31st day: the date is checked against the
    // calendar and not just against its pattern.
    QTest::newRow("date that does not exist") << QStringList{u"export"_s, u"pages"_s, known, u"--output"_s, u"x.txt"_s, u"--date"_s, u"31.02.2020"_s}
                                              << u"Неверная дата \"31.02.2020\""_s;
    // The date itself is valid. An explicit date without a collection is a failure, whereas a Site
    // without any collection simply gives an empty listing when no date is asked for, as
    // showAndDates checks.
    QTest::newRow("date without a collection") << QStringList{u"show"_s, u"links"_s, known, u"--date"_s, u"01.01.1999"_s}
                                               << u"Нет данных о ссылках из поиска сайта http://known-site.ru/ за 01.01.1999 г."_s;
    QTest::newRow("unreadable links file") << QStringList{u"import-webmaster"_s, known, missing}
                                           << u"Не удалось прочитать файл /nonexistent-folder/links.txt: файл не найден."_s;
    QTest::newRow("export into a missing folder") << QStringList{u"export"_s, u"pages"_s, known, u"--output"_s, u"/nonexistent-folder/p.txt"_s}
                                                  << u"/nonexistent-folder/p.txt"_s;
    QTest::newRow("compare without two crawls") << QStringList{u"compare"_s, known}
                                                << u"Для сравнения нужны два обхода сайта http://known-site.ru/, а нет ни одного."_s;
    QTest::newRow("compare a date without a crawl") << QStringList{u"compare"_s, known, u"--from"_s, u"01.01.1999"_s}
                                                    << u"Нет обхода сайта http://known-site.ru/ за 01.01.1999 г."_s;
    QTest::newRow("export a comparison of a date without a crawl")
        << QStringList{u"export"_s, u"compare-html"_s, known, u"--output"_s, u"c.html"_s, u"--to"_s, u"01.01.1999"_s}
        << u"Нет обхода сайта http://known-site.ru/ за 01.01.1999 г."_s;
    QTest::newRow("unknown change kind") << QStringList{u"compare"_s, known, u"--change"_s, u"moved"_s}
                                         << u"Нет такого вида изменений: moved."_s;
    QTest::newRow("unknown phrase") << QStringList{u"history"_s, known, u"999"_s} << u"У сайта http://known-site.ru/ нет запроса с номером 999."_s;
    // This address has 11 characters, one fewer than add-site accepts. The program could not add
    // it, so failures() writes it through the Store, and the collection has to turn it down by
    // itself.
    QTest::newRow("short site collected") << QStringList{u"crawl"_s, u"http://a.b/"_s} << u"Не указан URL сайта для обработки!"_s;
    QTest::newRow("empty phrase") << QStringList{u"add-phrase"_s, known, u""_s} << u"Пустой запрос не добавляется."_s;
    // One character more than the limit of 255, which holds for the address of a Site as well.
    QTest::newRow("phrase too long") << QStringList{u"add-phrase"_s, known, QString(256, u'я')} << u"Запрос длиннее 255 символов."_s;
}

void CliTest::failures()
{
    // Both Sites are written through the test's own connection before the program starts. That
    // makes the database too, so a failing run cannot be blamed on a missing file.
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    Sandbox s;
    s.store().addSite(u"http://known-site.ru/"_s);
    // A Site too short for a collection, as an older database may hold.
    s.store().addSite(u"http://a.b/"_s);

    const Outcome o = s.run(args);
    QCOMPARE(o.status, 1);
    QCOMPARE(o.out, QString());
    // One line tells why, after any progress lines of the work that was tried.
    const QStringList lines = o.err.split(u'\n', Qt::SkipEmptyParts);
    // A collection may print progress before it fails, so only the last line is examined. The
    // count of the program's name then shows that the reason is printed once, and that neither
    // progress lines nor a usage text carry it.
    QVERIFY(!lines.isEmpty());
    QVERIFY2(lines.last().startsWith(u"quorin-web-cli: "_s) && lines.last().contains(message), qPrintable(o.err));
    QCOMPARE(o.err.count(u"quorin-web-cli"_s), 1);
    QVERIFY(o.err.endsWith(u'\n'));
    // Nothing was added or removed.
    QCOMPARE(s.store().siteUrls(), (QStringList{u"http://a.b/"_s, u"http://known-site.ru/"_s}));
}

// The number chooses the branch of the switch in databaseCannotBeOpened that prepares the
// obstacle, so the two must be kept in step. The messages of rows 2 and 8 are the names of the
// file or folder in the way, because the error must point to it.
void CliTest::databaseCannotBeOpened_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("not a working database") << 0 << u"повреждён или не является базой данных программы"_s;
    QTest::newRow("a folder") << 1 << u"это папка, а не файл рабочей базы"_s;
    QTest::newRow("cannot be made") << 2 << u"plain.txt"_s;
    QTest::newRow("a named pipe") << 3 << u"это не обычный файл"_s;
    QTest::newRow("a file the user cannot read") << 4 << u"Нет права на чтение файла рабочей базы"_s;
    QTest::newRow("a file the user cannot write") << 5 << u"Нет права на запись в файл рабочей базы"_s;
    QTest::newRow("a folder the user cannot write") << 6 << u"Нет права на запись в папку"_s;
    QTest::newRow("an immutable folder") << 7 << u"Нет права на запись в папку"_s;
    QTest::newRow("a log that is a folder") << 8 << u"notes.web-wal"_s;
}

// A file that cannot be worked on is named with the reason; only a file that is not a
// working database is called damaged.
void CliTest::databaseCannotBeOpened()
{
    QFETCH(int, kind);
    QFETCH(QString, message);
    Sandbox s;
    QString path = s.path(u"notes.web"_s);
    const QByteArray notes = "These are notes, not a database.\n";
    const bool root = ::geteuid() == 0;
    // Permission bits do not stop root, so under root the rows about missing rights would open the
    // file without trouble. For those rows the program is then started as the unprivileged user
    // 65534. Otherwise it runs as the user of the tests, whom the bits do bind.
    bool asNobody = false;
    // QTemporaryDir makes its folder accessible to its owner alone. With 0755 another user can
    // enter it, so that the rights of the file are what decides and not those of the way to it. A
    // QVERIFY in this lambda leaves only the lambda, but still marks the case as failed.
    const auto makeDatabase = [&] {
        QVERIFY(EnsureDatabaseFile(path).ok);
        QVERIFY(::chmod(QFile::encodeName(s.dir.path()).constData(), 0755) == 0);
    };
    const QByteArray folder = QFile::encodeName(s.dir.path());
    switch (kind) {
    case 0: {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(notes);
        break;
    }
    case 1: QVERIFY(QDir().mkpath(path)); break;
    // An ordinary file stands where the path needs a folder, so neither the folder "sub" nor the
    // database in it can be made. Opening the file for writing is enough to create it; it stays
    // empty.
    case 2: {
        QFile f(s.path(u"plain.txt"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        path = s.path(u"plain.txt/sub/work.web"_s);
        break;
    }
    // Opening a named pipe for reading blocks until someone opens the other end. The program
    // therefore has to look at the kind of file first; if it hung here, finish() would kill it and
    // the status would be -1.
    case 3: QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0); break;
    case 4:
    case 5:
        makeDatabase();
        // For the owner, 0200 leaves writing without reading and 0444 reading without writing.
        // When the program runs as the other user, the last octal digit counts instead: 0662
        // grants others writing alone and 0644 reading alone, so kinds 4 and 5 mean the same in
        // both ways of running.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), kind == 4 ? 0200 : 0444) == 0);
        asNobody = root;
        if (root)
            QVERIFY(::chmod(QFile::encodeName(path).constData(), kind == 4 ? 0662 : 0644) == 0);
        break;
    case 6:
        makeDatabase();
        // The file itself may be written by anyone, but its folder may not. SQLite makes its
        // journal beside the database, so a file that is writable in such a folder still cannot be
        // changed, and the message has to name the folder.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0666) == 0);
        QVERIFY(::chmod(folder.constData(), 0555) == 0);
        asNobody = root;
        break;
    case 7:
        if (!root)
            QSKIP("only root may make a folder immutable");
        // The immutable flag binds root as well, so this branch needs no change of user. chattr
        // can fail because the tool is absent or the file system has no such flag; nothing has
        // been changed at that point, so skipping leaves nothing to undo.
        makeDatabase();
        if (QProcess::execute(u"chattr"_s, {u"+i"_s, s.dir.path()}) != 0)
            QSKIP("the file system does not take the immutable flag");
        break;
    case 8:
        // SQLite uses the name of the database with "-wal" added for its write-ahead log. A folder
        // of that name blocks it although the database file itself is in order, so the message
        // must not call the file damaged.
        makeDatabase();
        QVERIFY(QDir().mkpath(path + u"-wal"_s));
        break;
    }
    Outcome o;
    if (asNobody) {
        // A copy of the program that the other user can reach: the build folder may lie
        // in a home folder closed to others.
        QTemporaryDir bin;
        const QString program = bin.filePath(u"quorin-web-cli"_s);
        QVERIFY(QFile::copy(QStringLiteral(QUORIN_CLI_PATH), program));
        QVERIFY(::chmod(QFile::encodeName(bin.path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(program).constData(), 0755) == 0);
        QProcess p;
        p.setProcessEnvironment(s.environment());
        // Runs in the child between fork and exec. The group is changed first, because after
        // setuid() the process no longer has the right to do so. If either call fails, the child
        // ends with 99 and the check for status 1 fails, so the program is never run with root's
        // rights by mistake.
        p.setChildProcessModifier([] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(99);
        });
        p.start(program, {u"--database"_s, path, u"sites"_s});
        QElapsedTimer clock;
        clock.start();
        // Collected inside the block, because the copy of the program lies in `bin`, which is
        // removed when the block ends.
        o = Sandbox::finish(p, clock);
    } else {
        o = s.run({u"--database"_s, path, u"sites"_s}, false);
    }
    // The flag and then the rights are taken back before the first check. A failing QCOMPARE
    // leaves the function at once, and the temporary folder could then not be removed.
    if (kind == 7)
        QProcess::execute(u"chattr"_s, {u"-i"_s, s.dir.path()});
    ::chmod(folder.constData(), 0700);
    QCOMPARE(o.status, 1);
    QCOMPARE(o.out, QString());
    QVERIFY2(o.err.startsWith(u"quorin-web-cli: "_s) && o.err.contains(message), qPrintable(o.err));
    // Exactly one line: the command line was correct, so no usage text follows the reason.
    QCOMPARE(o.err.count(u'\n'), 1);
    // Only a file that is not a working database is called damaged.
    QCOMPARE(o.err.contains(u"повреждён"_s), kind == 0);
    QVERIFY2(!o.err.contains(u"не найден"_s), qPrintable(o.err));
    // A file that is not a working database is left as it was.
    if (kind == 0)
        QCOMPARE(ReadAll(path), notes);
}

// A working database on a medium mounted read-only is opened read-only: its data is
// shown and exported, and a change is refused without calling the file damaged.
void CliTest::readOnlyMediumIsShownAndExported()
{
    if (::geteuid() != 0)
        QSKIP("mounting a file system needs root");
    Sandbox s;
    // The file system is mounted on a folder of its own inside the sandbox, so that it can be made
    // read-only while the home folder of the program and the exported file stay writable.
    const QString medium = s.path(u"medium"_s);
    QVERIFY(QDir().mkpath(medium));
    // A small file system in memory that can be remounted without affecting any other. A container
    // can refuse the mount even to root, hence the skip. At this point nothing is mounted, so
    // there is nothing to take down.
    if (::mount("none", QFile::encodeName(medium).constData(), "tmpfs", 0, "size=4m") != 0)
        QSKIP("no tmpfs can be mounted here");
    const QString db = medium + u"/work.web"_s;
    const QString site = u"http://www.example.ru/"_s;
    const QString other = u"http://www.example.com/"_s;
    // From here to the unmount the results are only stored. A check that failed in between would
    // return from the function and leave the file system mounted, so all the comparisons stand
    // after umount2().
    const Outcome added = s.run({u"--database"_s, db, u"add-site"_s, site}, false);
    const Outcome addedOther = s.run({u"--database"_s, db, u"add-site"_s, other}, false);
    // The same mount is switched to read-only with its content kept. That is refused while a file
    // on it is open for writing, so both programs have to be finished first, which run() ensures.
    const bool readOnly = ::mount(nullptr, QFile::encodeName(medium).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    const Outcome listed = s.run({u"--database"_s, db, u"sites"_s}, false);
    const Outcome exported = s.run({u"--database"_s, db, u"export"_s, u"phrases"_s, site, u"--output"_s, s.path(u"out.txt"_s)}, false);
    const Outcome changed = s.run({u"--database"_s, db, u"add-site"_s, u"http://www.example.org/"_s}, false);
    // Has to be read before the unmount, after which the path shows the empty folder underneath.
    // Just the database may be there: a journal or log left beside it would have needed a medium
    // that can be written.
    const QStringList left = QDir(medium).entryList(QDir::Files | QDir::Hidden | QDir::System);
    ::umount2(QFile::encodeName(medium).constData(), MNT_DETACH);
    QVERIFY(readOnly);
    QCOMPARE(added.status, 0);
    QCOMPARE(addedOther.status, 0);
    QVERIFY2(listed.status == 0, qPrintable(listed.err));
    // The listing is sorted, so example.com stands before example.ru although it was added second.
    // That the third address is missing from it says nothing, as the listing was made before that
    // attempt; its refusal is checked by status.
    QCOMPARE(listed.out, other + u'\n' + site + u'\n');
    QVERIFY2(exported.status == 0, qPrintable(exported.err));
    QVERIFY(QFileInfo::exists(s.path(u"out.txt"_s)));
    QCOMPARE(changed.status, 1);
    QVERIFY2(!changed.err.contains(u"повреждён"_s), qPrintable(changed.err));
    QCOMPARE(left, QStringList{u"work.web"_s});
}

// A file of an older version on a medium mounted read-only cannot be upgraded: the
// tables and columns that later versions added read as empty, so that it is shown and
// exported as the same file upgraded is.
void CliTest::oldFileOnReadOnlyMediumReadsAsUpgraded_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("version 1: no record of answers") << 1;
    QTest::newRow("version 2: answers without lastmod") << 2;
    QTest::newRow("version 3: answers with lastmod") << 3;
}

void CliTest::oldFileOnReadOnlyMediumReadsAsUpgraded()
{
    QFETCH(int, version);
    if (::geteuid() != 0)
        QSKIP("mounting a file system needs root");
    Sandbox s;
    const QString medium = s.path(u"medium"_s);
    QVERIFY(QDir().mkpath(medium));
    if (::mount("none", QFile::encodeName(medium).constData(), "tmpfs", 0, "size=4m") != 0)
        QSKIP("no tmpfs can be mounted here");
    const QString old = medium + u"/work.web"_s;
    const QString site = u"http://www.example.ru/"_s;
    // The list of schema statements ends with the steps that later versions added, in their order.
    // Cutting off as many as an upgrade from this version needs leaves the tables as that version
    // had them: of 20 statements, 5 of them for the upgrade, the first 15 would remain. The test
    // depends on new steps being added at the end.
    const QStringList all = SchemaStatements();
    QStringList statements = all.mid(0, all.size() - UpgradeStatements(version).size());
    // The first Site inserted into an empty file gets the number 1, which the rows below use as
    // their `web`. Inserting another Site before it would detach them.
    statements << u"INSERT INTO web (url) VALUES ('%1')"_s.arg(site)
               << u"INSERT INTO pages (web, dates, url, link0, link1) VALUES (1, '2020-01-15', '%1', 2, 0), "
                  "(1, '2020-01-15', '%1a.html', 1, 1)"_s.arg(site);
    // Version 1 has no table of answers and version 2 has it without the column lastmod, so these
    // statements are added only where the version has a place for them; otherwise ExecOnFile would
    // be given a statement that cannot run.
    if (version >= 2)
        statements << u"INSERT INTO answers (web, dates, url, status, foundon) VALUES (1, '2020-01-15', '%1', 200, ''), "
                      "(1, '2020-01-15', '%1gone.html', 404, '%1')"_s.arg(site);
    if (version >= 3)
        statements << u"UPDATE answers SET lastmod = '2020-01-10T08:00:00Z' WHERE status = 200"_s;
    bool made = ExecOnFile(old, statements);
    // The same file where it can be upgraded, for what is expected.
    const QString upgraded = s.path(u"upgraded.web"_s);
    // The copy is made while its source still holds the old version, and it lies outside the
    // medium in the writable folder. There the program can upgrade it, and what it then prints is
    // the measure for the read-only file. `made` collects failures until the medium is unmounted.
    made = made && QFile::copy(old, upgraded);
    const bool readOnly = ::mount(nullptr, QFile::encodeName(medium).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;

    // The order counts: the checks at the end pick the sitemap as number 0, the full list of
    // answers as 3 and the pages as 4. A command that ends in --output gets its file name from
    // runOn.
    const QList<QStringList> commands = {
        {u"export"_s, u"xml-sitemap"_s, site, u"--output"_s},
        {u"export"_s, u"answers-csv"_s, site, u"--output"_s},
        {u"show"_s, u"answers"_s, site},
        {u"show"_s, u"answers"_s, site, u"--all"_s},
        {u"show"_s, u"pages"_s, site},
    };
    // Each command's outcome and the file it wrote, on the old file and on the upgraded one.
    const auto runOn = [&](const QString &db, const QString &tag) {
        // The file for the first command on the old database is "old-0.out", in the case's own
        // folder and not on the medium. Commands without --output leave no such file, and
        // ReadAll() then gives an empty array on both sides, so one comparison serves both sorts
        // of command.
        QList<std::pair<Outcome, QByteArray>> results;
        for (const QStringList &command : commands) {
            const QString output = s.path(u"%1-%2.out"_s.arg(tag).arg(results.size()));
            const QStringList args = command.last() == u"--output"_s ? command + QStringList{output} : command;
            const Outcome o = s.run(QStringList{u"--database"_s, db} + args, false);
            results.append({o, ReadAll(output)});
        }
        return results;
    };
    const QList<std::pair<Outcome, QByteArray>> seen = runOn(old, u"old"_s);
    const QList<std::pair<Outcome, QByteArray>> expected = runOn(upgraded, u"upgraded"_s);
    const QStringList left = QDir(medium).entryList(QDir::Files | QDir::Hidden | QDir::System);
    ::umount2(QFile::encodeName(medium).constData(), MNT_DETACH);
    QVERIFY(made);
    QVERIFY(readOnly);
    for (qsizetype i = 0; i < commands.size(); ++i) {
        const QString command = commands[i].join(u' ');
        const auto &[o, written] = seen[i];
        const auto &[want, wantWritten] = expected[i];
        // The upgraded side is checked first: if the command fails there, the expected result
        // itself is missing, and the message should say so before the old file is blamed.
        QVERIFY2(want.status == 0, qPrintable(command + u": "_s + want.err));
        QVERIFY2(o.status == 0, qPrintable(command + u": "_s + o.err));
        QCOMPARE(o.out, want.out);
        QCOMPARE(written, wantWritten);
    }
    // What the upgraded file shows is what the old one holds.
    QCOMPARE(expected[4].first.out.count(u'\n'), 2);
    // Two equal but empty results would pass the loop above, so the amounts are fixed here too.
    // Both files hold two pages; answers exist from version 2 on, again two. The sitemap has a
    // lastmod from version 3 on, cut to its day: 2020-01-10T08:00:00Z becomes 2020-01-10.
    QCOMPARE(expected[3].first.out.count(u'\n'), version >= 2 ? 2 : 0);
    QCOMPARE(expected[0].second.contains("<lastmod>2020-01-10</lastmod>"), version >= 3);
    QCOMPARE(left, QStringList{u"work.web"_s});
}

// A file name that is not valid UTF-8 is used byte for byte: the working database,
// the file imported and the file exported.
void CliTest::fileNamesKeepTheirBytes()
{
    Sandbox s;
    const QByteArray folder = QFile::encodeName(s.dir.path());
    {
        const QByteArray links = folder + "/links\xff.txt";
        // The file is made with the system call because the byte 0xFF cannot occur in UTF-8, and a
        // name that passes through a QString decoded from UTF-8 would not come back unchanged.
        const int fd = ::open(links.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        // The first line names the Site and the second holds one link behind the TAB. The export
        // at the end of the script must therefore consist of friend.ru alone.
        const QByteArray text = "www.example.ru\nk\tfriend.ru/x\n";
        QCOMPARE(::write(fd, text.constData(), size_t(text.size())), ssize_t(text.size()));
        ::close(fd);
    }
    // The names are produced by the shell, since QProcess takes its arguments as QString and could
    // not pass these bytes. printf turns \377 and \376 into the bytes 0xFF and 0xFE. With `sh -c`,
    // the arguments behind the script become $0, here the program, and $1, the folder. The &&
    // stops at the first failing step and hands its status to the test.
    const QString script = u"cd \"$1\" && \"$0\" --database \"$(printf 'db\\377\\376.web')\" add-site http://www.example.ru/ && "
                           "\"$0\" --database \"$(printf 'db\\377\\376.web')\" import-webmaster http://www.example.ru/ \"$(printf 'links\\377.txt')\" && "
                           "\"$0\" --database \"$(printf 'db\\377\\376.web')\" export webmaster http://www.example.ru/ "
                           "--output \"$(printf 'bad\\377\\376.txt')\""_s;
    QProcess p;
    p.setProcessEnvironment(s.environment());
    p.start(u"sh"_s, {u"-c"_s, script, QStringLiteral(QUORIN_CLI_PATH), s.dir.path()});
    QElapsedTimer clock;
    clock.start();
    const Outcome o = Sandbox::finish(p, clock);
    QVERIFY2(o.status == 0, qPrintable(o.err));
    struct stat st {};
    // The files are looked up by their exact bytes with the system calls, for the same reason for
    // which the links file was made with them.
    QVERIFY(::stat(QByteArray(folder + "/db\xff\xfe.web").constData(), &st) == 0);
    QVERIFY(::stat(QByteArray(folder + "/bad\xff\xfe.txt").constData(), &st) == 0);
    const int fd = ::open(QByteArray(folder + "/bad\xff\xfe.txt").constData(), O_RDONLY);
    char buf[64] = {};
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    // The export ends its lines with CR LF, although the imported file had a bare LF.
    QCOMPARE(QByteArray(buf, int(n)), QByteArray("friend.ru\r\n"));
    // Nothing was made under a changed name.
    DIR *dir = ::opendir(folder.constData());
    QVERIFY(dir);
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(dir))
        names << QByteArray(entry->d_name);
    ::closedir(dir);
    // EF BF BD is U+FFFD in UTF-8, the character that a decoder puts in place of invalid bytes. A
    // name containing it would show that some step sent the path through text and made a second
    // file.
    for (const QByteArray &name : std::as_const(names))
        QVERIFY2(!name.contains("\xEF\xBF\xBD"), name.constData());
}

// An export whose target is the working database, or a file SQLite keeps beside it,
// is refused, whatever name leads there; the database stays as it was.
void CliTest::exportNeverReplacesTheWorkingDatabase_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("target"); // in the case's folder
    // The same target is tried with several kinds, because the kinds write their files through
    // functions of their own and the refusal must hold for each of those tried.
    for (const QString &kind : {u"pages"_s, u"xml-sitemap"_s, u"links"_s})
        QTest::newRow(qPrintable(kind + u", the database itself"_s)) << kind << u"work.web"_s;
    QTest::newRow("through the folder's parts") << u"html-sitemap"_s << u"sub/../work.web"_s;
    QTest::newRow("a symbolic link") << u"phrases"_s << u"link.web"_s;
    QTest::newRow("the write-ahead log") << u"pages"_s << u"work.web-wal"_s;
    QTest::newRow("the rollback journal") << u"pages"_s << u"work.web-journal"_s;
}

void CliTest::exportNeverReplacesTheWorkingDatabase()
{
    QFETCH(QString, kind);
    QFETCH(QString, target);
    QUORIN_FILE_ONLY("exports that would overwrite the working file");
    Sandbox s;
    const QString site = u"http://www.example.ru/"_s;
    QCOMPARE(s.run({u"add-site"_s, site}).status, 0);
    // The folder has to exist: the system resolves "sub/../work.web" by going through "sub", and
    // without it the path would lead nowhere.
    QVERIFY(QDir(s.dir.path()).mkdir(u"sub"_s));
    // The link bears another name but leads to the same file, so comparing path texts would not be
    // enough to recognise the database behind it.
    QVERIFY(QFile::link(s.database(), s.path(u"link.web"_s)));
    const QByteArray before = ReadAll(s.database());
    QVERIFY(!before.isEmpty());

    const Outcome o = s.run({u"export"_s, kind, site, u"--output"_s, s.path(target)});
    QCOMPARE(o.status, 1);
    // The message names the target as the user wrote it, including "sub/.." or the name of the
    // link, so that it can be recognised in the command line.
    QVERIFY2(o.err.contains(s.path(target)), qPrintable(o.err));
    QCOMPARE(o.out, QString());
    QCOMPARE(ReadAll(s.database()), before);
    QVERIFY(!QFileInfo::exists(s.path(u"work.web-journal"_s)));
    // An unchanged main file is not the whole proof: a foreign file left under the name of the log
    // or journal could spoil the next opening. Listing the Sites shows that the database still
    // opens and still holds its row.
    const Outcome listed = s.run({u"sites"_s});
    QCOMPARE(listed.status, 0);
    QCOMPARE(listed.out, site + u'\n');
}

void CliTest::collectionsStoreRows()
{
    Sandbox &s = *m_collected;
    const qint64 id = s.siteId(site());
    const QString today = s.store().today();

    QStringList pages;
    QSqlQuery q = PagesView(s.store(), id, today);
    // Each entry is the address without the site's prefix, followed by the two stored link counts.
    // The start page has three links within the site, c.html among them, and one to another host,
    // and is stored as 3 and 2. d.html has no link at all and is stored as 0 and 1. In these four
    // pages the second number is one more than the links to other hosts written in the page.
    while (q.next())
        pages << q.value(0).toString().mid(site().size()) + u' ' + q.value(1).toString() + u' ' + q.value(2).toString();
    // Breadth-first from the start page; c.html failed and has no row.
    QCOMPARE(pages, (QStringList{u" 3 2"_s, u"a.html 2 1"_s, u"b.html?x=1&y=2 1 1"_s, u"d.html 0 1"_s}));

    const PhraseListView phrases = LoadPhraseList(s.store(), id);
    QCOMPARE(phrases.rows.size(), 3);
    // "alpha" was found as the second result of the first page, hence "2". "beta" was checked and
    // not found, which reads "-", the same text that a phrase without any check gets in
    // phrasesAndHistory.
    QCOMPARE(phrases.rows[0].positionText, u"2"_s);
    QCOMPARE(phrases.rows[1].positionText, u"-"_s);

    QSqlQuery links = LinksView(s.store(), id, today);
    QStringList found;
    while (links.next())
        found << links.value(0).toString() + u' ' + links.value(1).toString();
    // The domains keep the order of the search result, and subdomains are stored as well; leaving
    // them out is a matter of the export. The 7 is the index that the fake service gives for any
    // domain.
    QCOMPARE(found, (QStringList{u"www.friend.ru 7"_s, u"sub.friend.ru 7"_s, u"other.com 7"_s}));

    QCOMPARE(FirstColumn(WebmasterView(s.store(), id, today)),
             (QStringList{u"first.ru"_s, u"www.blog.example.com"_s, u"shop.ru"_s}));
}

namespace {

// The program's environment without a keyring (no session bus), as under cron, and
// without the consoles' variables of the environment the tests run in.
QList<QPair<QString, QString>> WithoutKeyring(const Sandbox &s)
{
    // The address points to a socket that does not exist. Removing the variable would not be
    // enough, because D-Bus libraries can fall back on the user's bus at its usual place, and the
    // program would then reach the real keyring.
    QList<QPair<QString, QString>> env{{u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + s.path(u"no-bus"_s)}};
    // Listed with empty values, which Sandbox::environment() takes as removal. A sign-in set in
    // the developer's own shell therefore cannot make the cases without a sign-in succeed.
    for (const QString &name :
         {u"QUORIN_YANDEX_TOKEN"_s, u"QUORIN_GOOGLE_TOKEN"_s, u"QUORIN_GOOGLE_KEY_FILE"_s, u"QUORIN_BING_KEY"_s})
        env.append({name, QString()});
    return env;
}

} // namespace

void CliTest::consoleCollectsListsAndExports()
{
    TestCa ca;
    // The server speaks TLS with a certificate issued by a CA made for this test. The program
    // accepts it because the CA is named in the caFile setting, which is why `hosts` carries both
    // the host and that file.
    FakeServer server(ca.serverIdentity());
    Consoles consoles;
    server.setResponder([&consoles](const SeenRequest &r) { return consoles.answer(r); });
    Sandbox s;
    s.extraEnv = WithoutKeyring(s);
    QCOMPARE(s.run({u"add-site"_s, kSite}).status, 0);
    const QStringList hosts{u"--set"_s, u"yandexApiHost="_s + server.host(), u"--set"_s, u"caFile="_s + ca.caFile()};
    // The two ends of the period are written in different forms, the first as day.month.year and
    // the second as year-month-day; `console` takes both.
    const QStringList collect{u"console"_s, kSite,           u"--source"_s, u"yandex"_s,
                              u"--from"_s,  u"01.12.2026"_s, u"--to"_s,     u"2026-12-05"_s};

    // No sign-in: nothing is asked.
    Outcome o = s.run(hosts + collect);
    QCOMPARE(o.status, 1);
    QVERIFY2(o.err.contains(u"Нет входа в Яндекс.Вебмастер"_s), qPrintable(o.err));
    // The sign-in is looked for before any connection is made, so the server must not have seen a
    // single request.
    QVERIFY(server.requests().isEmpty());

    // The list is built anew, and the token stands behind the pair that removes the same variable.
    // environment() applies the pairs in order, so the token wins.
    s.extraEnv = WithoutKeyring(s)
                 + QList<QPair<QString, QString>>{{u"QUORIN_YANDEX_TOKEN"_s, QString::fromLatin1(kToken)}};
    o = s.run(hosts + collect);
    QVERIFY2(o.status == 0, qPrintable(o.err));
    QVERIFY(o.out.endsWith(u"Сбор из Яндекс.Вебмастер для сайта https://example.com/ завершён: запросов 2, страниц со "
                           "ссылками 3, сайтов 2, точек ИКС 2.\n"_s));
    // The token must not turn up in messages, neither on success here nor after a refusal in
    // consoleSignInIsTheAccounts.
    QVERIFY(!o.out.contains(QString::fromLatin1(kToken)) && !o.err.contains(QString::fromLatin1(kToken)));

    o = s.run({u"show"_s, u"queries"_s, kSite, u"--source"_s, u"yandex"_s});
    // The two days are combined by weight, not by a plain average. "купить слона" had 10 shows at
    // position 2.00 and 30 at 4.00, as the query history below lists: (10 * 2 + 30 * 4) / 40 =
    // 3.50, while the plain mean would be 3.00. A query without clicks has no click position, so
    // its last field is empty but its TAB stays.
    QCOMPARE(o.out, u"query\tshows\tclicks\tposition\tclick_position\n"
                    "купить слона\t40\t6\t3.50\t2.50\n"
                    "слон\t10\t0\t7.00\t\n"_s);
    o = s.run({u"show"_s, u"queries"_s, kSite, u"--source"_s, u"yandex"_s, u"--from"_s, u"02.12.2026"_s});
    // Starting at the second day leaves that day's figures alone, 30 shows at 4.00. "слон" is the
    // same as before, so all its 10 shows fall on this day or later.
    QCOMPARE(o.out, u"query\tshows\tclicks\tposition\tclick_position\n"
                    "купить слона\t30\t5\t4.00\t3.00\n"
                    "слон\t10\t0\t7.00\t\n"_s);
    o = s.run({u"show"_s, u"query-history"_s, kSite, u"--source"_s, u"yandex"_s, u"купить слона"_s});
    QCOMPARE(o.out, u"date\tshows\tclicks\tposition\n01.12.2026\t10\t1\t2.00\n02.12.2026\t30\t5\t4.00\n"_s);
    o = s.run({u"show"_s, u"sqi"_s, kSite});
    QCOMPARE(o.out, u"date\tvalue\n01.11.2026\t120\n01.12.2026\t130\n"_s);
    o = s.run({u"show"_s, u"backlink-pages"_s, kSite});
    QCOMPARE(o.out, u"source\ttarget\tdiscovered\n"
                    "http://other.example/page1\thttps://example.com/\t20.11.2026\n"
                    "https://www.other.example/page2\thttps://example.com/a\t21.11.2026\n"
                    "http://third.example/\thttps://example.com/b\t22.11.2026\n"_s);
    // The domains go to today's webmaster rows, as the file import writes them.
    QCOMPARE(s.run({u"show"_s, u"webmaster"_s, kSite}).out, u"other.example\nthird.example\n"_s);

    const QString csv = s.path(u"queries.csv"_s);
    o = s.run({u"export"_s, u"queries-csv"_s, kSite, u"--source"_s, u"yandex"_s, u"--output"_s, csv});
    QVERIFY2(o.status == 0, qPrintable(o.err));
    // The same figures as in the listing, but separated by commas, with CR LF at the line ends and
    // in UTF-8. The missing click position is an empty last field, so the row ends in a comma.
    QCOMPARE(ReadAll(csv), QByteArray("query,shows,clicks,position,click_position\r\n") + u"купить слона"_s.toUtf8()
                               + ",40,6,3.50,2.50\r\n" + u"слон"_s.toUtf8() + ",10,0,7.00,\r\n");

    QCOMPARE(s.run({u"console"_s, kSite}).status, 2); // --source is needed
    QCOMPARE(s.run({u"show"_s, u"sqi"_s, kSite, u"--source"_s, u"yandex"_s}).status, 2);
}

// The sign-in of `console` is the accounts': without one (and without a keyring, as
// under cron) the message says how to sign in and nothing is asked; a token that the
// console refuses asks for a new sign-in.
void CliTest::consoleSignInIsTheAccounts_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("variable"); // the token's variable; empty: none set
    QTest::addColumn<QStringList>("expected");
    // The parts are looked for one by one in standard error: what is missing, the command that
    // signs in, and the variable that can be set instead. Google has two such variables and its
    // message has to name both.
    QTest::newRow("yandex not signed in")
        << u"yandex"_s << QString()
        << QStringList{u"quorin-web-cli: Нет входа в Яндекс.Вебмастер"_s, u"Войдите: «quorin-web-cli login yandex»"_s,
                       u"задайте переменную QUORIN_YANDEX_TOKEN."_s};
    QTest::newRow("google not signed in")
        << u"google"_s << QString()
        << QStringList{u"quorin-web-cli: Нет входа в Google Search Console"_s,
                       u"Войдите: «quorin-web-cli login google»"_s,
                       u"задайте переменную QUORIN_GOOGLE_KEY_FILE или QUORIN_GOOGLE_TOKEN."_s};
    QTest::newRow("bing not signed in") << u"bing"_s << QString()
                                        << QStringList{u"quorin-web-cli: Нет входа в Bing Webmaster Tools"_s,
                                                       u"Войдите: «quorin-web-cli login bing»"_s,
                                                       u"задайте переменную QUORIN_BING_KEY."_s};
    QTest::newRow("yandex token refused")
        << u"yandex"_s << u"QUORIN_YANDEX_TOKEN"_s
        << QStringList{u"quorin-web-cli: Вход в Яндекс.Вебмастер истёк или отозван: войдите снова "
                       "(«quorin-web-cli login yandex» или «Кабинеты вебмастера» в настройках программы).\n"_s};
}

void CliTest::consoleSignInIsTheAccounts()
{
    QFETCH(QString, source);
    QFETCH(QString, variable);
    QFETCH(QStringList, expected);
    TestCa ca;
    FakeServer server(ca.serverIdentity());
    Consoles consoles;
    // The server would refuse any token at this path with status 401. Rows without a variable must
    // not get that far, so the same setup serves both sorts of row.
    consoles.faultPath = "/v4/user";
    consoles.fault = Json(R"({"error_code": "INVALID_OAUTH_TOKEN", "error_message": "token expired"})", 401);
    server.setResponder([&consoles](const SeenRequest &r) { return consoles.answer(r); });
    Sandbox s;
    s.extraEnv = WithoutKeyring(s);
    if (!variable.isEmpty())
        s.extraEnv.append({variable, QString::fromLatin1(kToken)});
    QCOMPARE(s.run({u"add-site"_s, kSite}).status, 0);
    // The name of the setting is put together from the source: "yandex" gives yandexApiHost. A
    // name the program did not know would end with status 2, not with the 1 expected below.
    const Outcome o = s.run({u"--set"_s, source + u"ApiHost="_s + server.host(), u"--set"_s, u"caFile="_s + ca.caFile(),
                             u"console"_s, kSite, u"--source"_s, source});
    QCOMPARE(o.status, 1);
    for (const QString &part : expected)
        QVERIFY2(o.err.contains(part), qPrintable(o.err));
    QVERIFY(!o.err.contains(QString::fromLatin1(kToken)) && !o.out.contains(QString::fromLatin1(kToken)));
    // One comparison for both directions: without a token there must be no request at all, and
    // with one the server must have been asked, since only its answer can tell that the token is
    // refused.
    QCOMPARE(server.requests().isEmpty(), variable.isEmpty());
}

void CliTest::exportMatchesDesktop_data()
{
    // A row describes one export twice: as options for the program and, in `date` and
    // `noSubdomains`, as what the same choice means for the functions called directly. The two
    // descriptions must agree, or the comparison of the files fails.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("before");   // options before the command
    QTest::addColumn<QStringList>("after");    // options after it
    QTest::addColumn<QString>("date");         // the rows' date; empty: the newest
    QTest::addColumn<bool>("noSubdomains");
    QTest::addColumn<QByteArray>("present");   // bytes the file must hold
    QTest::addColumn<QByteArray>("absent");    // bytes it must not hold

    const QStringList none;
    const QString old = u"15.01.2020"_s;
    QTest::newRow("page list") << u"pages"_s << none << none << QString() << false << QByteArray("b.html?x=1&y=2\r\n") << QByteArray("old1");
    QTest::newRow("page list of an earlier day") << u"pages"_s << none << QStringList{u"--date"_s, old} << old << false
                                                 << QByteArray("old2.html\r\n") << QByteArray("d.html");
    QTest::newRow("HTML sitemap") << u"html-sitemap"_s << none << none << QString() << false
                                  << toCp1251(u"<title>Карта сайта: "_s) << QByteArray("old1");
    // Written as one word, "--date=15.01.2020", while the neighbouring rows give the date as a
    // word of its own; both forms are valid.
    QTest::newRow("HTML sitemap of an earlier day") << u"html-sitemap"_s << none << QStringList{u"--date="_s + old} << old << false
                                                    << QByteArray(">old1.html</a><br>") << QByteArray("a.html");
    QTest::newRow("XML sitemap") << u"xml-sitemap"_s << none << none << QString() << false
                                 << QByteArray("b.html?x=1&amp;y=2</loc>") << QByteArray("old1");
    // The phrase list is written in the Windows-1251 encoding, so the expected bytes are
    // converted. The bytes that must be absent are the UTF-8 byte order mark, which would not
    // belong in such a file.
    QTest::newRow("phrase list") << u"phrases"_s << none << none << QString() << false
                                 << toCp1251(u"alpha;2\r\nbeta;-\r\nкупить слона; дёшево;-\r\n"_s) << QByteArray("\xef\xbb\xbf");
    QTest::newRow("search backlinks") << u"links"_s << none << none << QString() << false
                                      << QByteArray("www.friend.ru\r\nsub.friend.ru\r\nother.com\r\n") << QByteArray("old");
    QTest::newRow("search backlinks without subdomains") << u"links"_s << none << QStringList{u"--no-subdomains"_s} << QString() << true
                                                         << QByteArray("www.friend.ru\r\nother.com\r\n") << QByteArray("sub.");
    // The setting explink=1 given for this run has the same effect as --no-subdomains, but it is a
    // global option and therefore stands in the column for options before the command.
    QTest::newRow("explink set for the run") << u"links"_s << QStringList{u"--set"_s, u"explink=1"_s} << none << QString() << true
                                             << QByteArray("www.friend.ru\r\nother.com\r\n") << QByteArray("sub.");
    QTest::newRow("search backlinks of an earlier day") << u"links"_s << none << QStringList{u"--date"_s, old} << old << false
                                                        << QByteArray("old.friend.ru\r\nold.ru\r\n") << QByteArray("other");
    QTest::newRow("Webmaster backlinks") << u"webmaster"_s << none << none << QString() << false
                                         << QByteArray("first.ru\r\nwww.blog.example.com\r\nshop.ru\r\n") << QByteArray("old");
    QTest::newRow("Webmaster backlinks without subdomains") << u"webmaster"_s << none << QStringList{u"--no-subdomains"_s} << QString() << true
                                                           << QByteArray("first.ru\r\nshop.ru\r\n") << QByteArray("blog");
    // Of old.friend.ru and old.ru only the second remains, so neither half of the options may be
    // lost: without the date, today's domains would appear, and without --no-subdomains the word
    // "friend" would.
    QTest::newRow("Webmaster backlinks of an earlier day, no subdomains") << u"webmaster"_s << none
                                                                          << QStringList{u"--date"_s, old, u"--no-subdomains"_s} << old << true
                                                                          << QByteArray("old.ru\r\n") << QByteArray("friend");
}

// Every export against what the desktop program's export writes: the same functions
// on the rows that its grids show for the chosen date.
void CliTest::exportMatchesDesktop()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QString, date);
    QFETCH(bool, noSubdomains);
    QFETCH(QByteArray, present);
    QFETCH(QByteArray, absent);

    Sandbox &s = *m_collected;
    const Store &store = s.store();
    const qint64 id = s.siteId(site());
    // The rows share the folder of m_collected, so both names must differ from row to row: a UUID
    // for the expected file, and the row's own name for the program's file, so that "page list"
    // gives "export-page-list.out", which can be recognised.
    const QString expectedPath = s.path(u"expected-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QString output = s.path(u"export-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-') + u".out"_s);

    // The desktop program's rows and file.
    WriteResult written;
    QString message;
    // An empty date stands for the newest one. The dates are listed newest first, so that is the
    // first entry. The program gets no --date in these rows, which means that its own choice of
    // the default day is compared as well.
    const auto dateOf = [&](Collection c) { return date.isEmpty() ? store.collectionDates(c, id).value(0) : date; };
    if (kind == u"pages" || kind == u"html-sitemap" || kind == u"xml-sitemap") {
        const QStringList urls = FirstColumn(PagesView(store, id, dateOf(Collection::Pages)));
        if (kind == u"pages") {
            written = WritePageList(expectedPath, urls);
            message = PageListSavedMessage(site());
        } else if (kind == u"html-sitemap") {
            written = WriteHtmlSitemap(expectedPath, site(), urls);
            message = HtmlSitemapSavedMessage(site());
        } else {
            written = WriteXmlSitemap(expectedPath, urls, QDate::currentDate());
            message = XmlSitemapSavedMessage(site());
        }
    } else if (kind == u"phrases") {
        QList<QPair<QString, QString>> rows;
        for (const PhraseView &p : LoadPhraseList(store, id).rows)
            rows.append({p.name, p.positionText});
        written = WriteTextFile(expectedPath, PhraseExportLines(rows));
        message = PhraseExportMessage(site());
    } else {
        const QString day = dateOf(kind == u"links" ? Collection::Links : Collection::Webmaster);
        // The entries are read with all their subdomains; leaving those out is done by
        // WriteBacklinkExport, as it is when the program writes the file.
        const QStringList entries = FirstColumn(kind == u"links" ? LinksView(store, id, day) : WebmasterView(store, id, day));
        written = WriteBacklinkExport(expectedPath, entries, noSubdomains);
        message = BacklinkExportMessage(site());
    }
    QVERIFY(written.ok);
    const QByteArray expected = ReadAll(expectedPath);

    const Outcome o = s.run(before + QStringList{u"export"_s, kind, site(), u"--output"_s, output} + after);
    QCOMPARE(o.err, QString());
    QCOMPARE(o.status, 0);
    // The closing message comes from the same function as the desktop program's and is the whole
    // of standard output.
    QCOMPARE(o.out, message + u'\n');
    const QByteArray actual = ReadAll(output);
    QCOMPARE(actual, expected);
    // Two equal files could still both be wrong, for instance if the rows of the other day were
    // used on both sides. The bytes that must be there and those that must not are stated
    // independently of the program's functions.
    QVERIFY2(actual.contains(present), actual.constData());
    QVERIFY2(!actual.contains(absent), actual.constData());

    // A second export to the same name replaces the file.
    QCOMPARE(s.run(before + QStringList{u"export"_s, kind, site(), u"--output"_s, output} + after).status, 0);
    QCOMPARE(ReadAll(output), expected);
}

void CliTest::showAndDates()
{
    // Reads from the shared sandbox and adds nothing to it, as the exports and the comparison of
    // dates depend on the same rows.
    Sandbox &s = *m_collected;
    const QString today = s.store().today();

    Outcome o = s.run({u"dates"_s, site(), u"pages"_s});
    QCOMPARE(o.status, 0);
    // The newest date comes first, and each date is listed once although several rows bear it:
    // four pages today and two on the earlier day.
    QCOMPARE(o.out, today + u"\n15.01.2020\n"_s);
    QCOMPARE(s.run({u"dates"_s, site(), u"webmaster"_s}).out, today + u"\n15.01.2020\n"_s);

    // The newest date by default, tab-separated as the grids' columns.
    o = s.run({u"show"_s, u"pages"_s, site()});
    QCOMPARE(o.status, 0);
    // The columns are the address and the two link counts, in the order in which the pages were
    // crawled. No header is printed, unlike in the listings of facts and issues.
    QCOMPARE(o.out, u"%1\t3\t2\n%1a.html\t2\t1\n%1b.html?x=1&y=2\t1\t1\n%1d.html\t0\t1\n"_s.arg(site()));
    o = s.run({u"show"_s, u"pages"_s, site(), u"--date"_s, u"15.01.2020"_s});
    QCOMPARE(o.out, u"%1old1.html\t3\t4\n%1old2.html\t3\t4\n"_s.arg(site()));
    QCOMPARE(s.run({u"show"_s, u"links"_s, site()}).out, u"www.friend.ru\t7\nsub.friend.ru\t7\nother.com\t7\n"_s);
    QCOMPARE(s.run({u"show"_s, u"webmaster"_s, site(), u"--date"_s, u"15.01.2020"_s}).out, u"old.friend.ru\nold.ru\n"_s);

    // A Site with nothing collected: no dates and no rows.
    Sandbox empty;
    empty.store().addSite(site());
    o = empty.run({u"dates"_s, site(), u"links"_s});
    QCOMPARE(o.status, 0);
    QCOMPARE(o.out, QString());
    o = empty.run({u"show"_s, u"pages"_s, site()});
    QCOMPARE(o.status, 0);
    QCOMPARE(o.out, QString());
}

// Two crawls of a classic Site compared: the rows under a header, the counts on standard
// error; the kinds asked for alone; a date with itself, no row; the exports.
void CliTest::compareTwoDates()
{
    Sandbox &s = *m_collected;
    const QString today = s.store().today();
    const QString header = u"change\turl\tbefore\tafter\n"_s;
    // Without --from and --to the two latest crawls are compared, today's with that of 15.01.2020.
    // They have no address in common, so the four pages of today are all added and the two old
    // ones removed.
    Outcome o = s.run({u"compare"_s, site()});
    QCOMPARE(o.status, 0);
    QCOMPARE(o.out, header
                        + u"added\t%1\t\t3 / 2\nadded\t%1a.html\t\t2 / 1\nadded\t%1b.html?x=1&y=2\t\t1 / 1\n"
                          "added\t%1d.html\t\t0 / 1\nremoved\t%1old1.html\t3 / 4\t\nremoved\t%1old2.html\t3 / 4\t\n"_s
                              .arg(site()));
    QStringList summary;
    // The summary has a line for every kind of change, also for those that did not occur, in the
    // order of ChangeKinds(). Since the list is taken from the program's own function, a new kind
    // appears here by itself and is expected with 0.
    for (const ChangeKind &kind : ChangeKinds())
        summary << kind.code + u'\t'
                       + (kind.code == u"added"_s ? u"4"_s : kind.code == u"removed"_s ? u"2"_s : u"0"_s);
    QCOMPARE(o.err, summary.join(u'\n') + u'\n');

    o = s.run({u"compare"_s, site(), u"--change"_s, u"removed"_s, u"--from"_s, u"15.01.2020"_s, u"--to"_s, today});
    QCOMPARE(o.status, 0);
    QCOMPARE(o.out, header + u"removed\t%1old1.html\t3 / 4\t\nremoved\t%1old2.html\t3 / 4\t\n"_s.arg(site()));
    // With --change the summary is cut down as well: it has the line of the chosen kind and no
    // zeros for the others.
    QCOMPARE(o.err, u"removed\t2\n"_s);

    o = s.run({u"compare"_s, site(), u"--from"_s, today, u"--to"_s, today});
    QCOMPARE(o.status, 0);
    // The header is printed even when no row follows, so that a script reading the output always
    // finds the same first line.
    QCOMPARE(o.out, header);

    const QString csv = s.path(u"compare.csv"_s);
    o = s.run({u"export"_s, u"compare-csv"_s, site(), u"--output"_s, csv});
    QCOMPARE(o.status, 0);
    QCOMPARE(o.out, u"Сравнение обходов сайта, для: "_s + site() + u", успешно сохранено!\n"_s);
    const QByteArray bytes = ReadAll(csv);
    // A page that was added has nothing in the column "before", hence the two commas in a row. The
    // two link counts share one field as "3 / 2".
    const QByteArray first = "change,url,before,after\r\nadded," + site().toUtf8() + ",,3 / 2\r\n";
    QVERIFY2(bytes.startsWith(first), bytes.constData());
    // The header, four added pages and two removed ones, each line closed with CR LF.
    QCOMPARE(bytes.count("\r\n"), 7);
    const QString html = s.path(u"compare.html"_s);
    QCOMPARE(s.run({u"export"_s, u"compare-html"_s, site(), u"--output"_s, html}).status, 0);
    const QString page = QString::fromUtf8(ReadAll(html));
    QVERIFY(page.contains(u"<html lang=\"ru\">"_s));
    QVERIFY(page.contains(u"Обход от "_s + today + u" в сравнении с обходом от 15.01.2020"_s));
    QVERIFY(page.contains(u"<h3>Адрес пропал <span class=\"count\">2</span></h3>"_s));
}

// A site without robots.txt allows everything: its 404 is kept in the record of answers
// but is not listed among the answers that were not 200; the 404 of a linked page still
// is.
void CliTest::robotsTxtMissingIsNoProblem()
{
    // A sandbox of its own, because a crawl replaces the Site's crawl of the same day. Run in
    // m_collected, this one would put a row for robots.txt into the answers that other cases list.
    Sandbox s;
    const QString r = site();
    QCOMPARE(s.run({u"add-site"_s, r}).status, 0);
    // robots=1 makes the crawl ask for robots.txt. The fake server has no answer set for that path
    // and gives a 404, which is the situation needed here.
    QCOMPARE(s.run(services() + QStringList{u"--quiet"_s, u"--set"_s, u"robots=1"_s, u"crawl"_s, r}).status, 0);
    Outcome o = s.run({u"show"_s, u"answers"_s, r});
    QCOMPARE(o.status, 0);
    QCOMPARE(o.out, u"404\t%1c.html\t%1\t\n"_s.arg(r));
    o = s.run({u"show"_s, u"answers"_s, r, u"--all"_s});
    // robots.txt is asked before the start page and so leads the full list. No page links to it,
    // so the column with the page on which it was found is empty.
    QVERIFY2(o.out.startsWith(u"404\t%1robots.txt\t\t\n"_s.arg(r)), qPrintable(o.out));
    const QString csv = s.path(u"answers.csv"_s);
    QCOMPARE(s.run({u"export"_s, u"answers-csv"_s, r, u"--output"_s, csv}).status, 0);
    QVERIFY(ReadAll(csv).contains((r + u"robots.txt,404,"_s).toUtf8()));
}

// The audit of a crawl under the standard rules: the facts and issues under their
// header rows, one kind alone, the pages linking to an address, and the exports.
void CliTest::auditListingsAndExports()
{
    // Kept apart from m_collected for the same reason as above: a crawl under the standard rules
    // would take the place of today's classic crawl, whose counts the exports and listings expect.
    Sandbox s;
    const QString r = site();
    QCOMPARE(s.run({u"add-site"_s, r}).status, 0);
    QCOMPARE(s.run(services() + QStringList{u"--quiet"_s, u"--set"_s, u"linkRules=standard"_s, u"crawl"_s, r}).status, 0);

    Outcome o = s.run({u"show"_s, u"facts"_s, r});
    QCOMPARE(o.status, 0);
    const QStringList facts = o.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(facts.value(0), u"url\tstatus\ttitle\ttitle_count\tdescription\th1\th1_count\tcanonical\trobots\t"
                             "indexable\tnofollow\threflang\tlang\twords\thash\timages\timages_no_alt\tjsonld_types\t"
                             "inlinks\tdepth\tlink_score\tms\tsize"_s);
    QCOMPARE(facts.size(), 5); // the header and the four pages that answered 200
    QCOMPARE(facts[4].section(u'\t', 0, 1), r + u"d.html\t200"_s);
    // section() counts fields from 0, so 13 is the fourteenth column, "words". The page's text
    // "Страница D" has two of them. If a column is inserted before it in the header, this number
    // has to move too.
    QCOMPARE(facts[4].section(u'\t', 13, 13), u"2"_s); // "Страница D"

    o = s.run({u"show"_s, u"issues"_s, r, u"--kind"_s, u"client-error"_s});
    QCOMPARE(o.status, 0);
    // robots.txt's and /sitemap.xml's 404s say only that the site has none.
    QCOMPARE(o.out, u"kind\tseverity\turl\tdetail\nclient-error\terror\t%1c.html\t404\n"_s.arg(r));
    // The two kinds look at the same event from both ends. "client-error" is listed under the
    // address that failed, with its status as the detail; "broken-link" is listed under the page
    // that holds the link, with the failed address as the detail.
    o = s.run({u"show"_s, u"issues"_s, r, u"--kind"_s, u"broken-link"_s});
    QCOMPARE(o.out, u"kind\tseverity\turl\tdetail\nbroken-link\terror\t%1\t%1c.html\n"_s.arg(r));
    o = s.run({u"show"_s, u"issues"_s, r, u"--kind"_s, u"nonsense"_s});
    QCOMPARE(o.status, 1);
    QVERIFY2(o.err.contains(u"Нет такого вида проблем: nonsense."_s), qPrintable(o.err));
    // a.html is the only page of the fixture with a link to d.html, so its address is the whole
    // output.
    QCOMPARE(s.run({u"show"_s, u"inlinks"_s, r, r + u"d.html"_s}).out, r + u"a.html\n"_s);
    o = s.run({u"show"_s, u"facts"_s, r, u"--date"_s, u"15.01.2020"_s});
    QCOMPARE(o.status, 1);
    QVERIFY2(o.err.contains(u"Нет данных аудита сайта "_s + r), qPrintable(o.err));

    const QString csv = s.path(u"facts.csv"_s), xlsx = s.path(u"issues.xlsx"_s), html = s.path(u"audit.html"_s);
    o = s.run({u"export"_s, u"facts-csv"_s, r, u"--output"_s, csv});
    QCOMPARE(o.status, 0);
    QCOMPARE(o.out, FactsSavedMessage(r) + u'\n');
    QVERIFY(ReadAll(csv).startsWith("url,status,title,"));
    QCOMPARE(s.run({u"export"_s, u"issues-xlsx"_s, r, u"--output"_s, xlsx}).status, 0);
    // An .xlsx file is a ZIP archive, and these begin with the letters PK. That tells it from a
    // text file that merely got the ending.
    QVERIFY(ReadAll(xlsx).startsWith("PK"));
    o = s.run({u"export"_s, u"audit-html"_s, r, u"--output"_s, html});
    QCOMPARE(o.status, 0);
    QCOMPARE(o.out, AuditReportSavedMessage(r) + u'\n');
    QVERIFY(ReadAll(html).contains((r + u"c.html"_s).toUtf8()));
}

void CliTest::answersAndCsvExports()
{
    Sandbox &s = *m_collected;
    const QString r = site();
    // The crawl recorded every request; the one that was not 200 is shown by default.
    Outcome o = s.run({u"show"_s, u"answers"_s, r});
    QCOMPARE(o.status, 0);
    // The columns are the status, the address, the page where the link was found and the target of
    // a redirect. c.html was no redirect, so its line ends with an empty field behind the last
    // TAB.
    QCOMPARE(o.out, u"404\t%1c.html\t%1\t\n"_s.arg(r));
    o = s.run({u"show"_s, u"answers"_s, r, u"--all"_s, u"--date"_s, s.store().today()});
    // In the order of the requests: c.html was found on the start page and comes before d.html,
    // which was first seen on a.html. The start page was found nowhere, so its third column is
    // empty.
    QCOMPARE(o.out, u"200\t%1\t\t\n200\t%1a.html\t%1\t\n200\t%1b.html?x=1&y=2\t%1\t\n404\t%1c.html\t%1\t\n"
                    "200\t%1d.html\t%1a.html\t\n"_s.arg(r));
    // The earlier day has rows of pages, inserted by initTestCase, but none of answers. The date
    // is thus checked against the table being listed; the export of the pages for the same date,
    // just below, succeeds.
    o = s.run({u"show"_s, u"answers"_s, r, u"--date"_s, u"15.01.2020"_s});
    QCOMPARE(o.status, 1);
    QVERIFY2(o.err.contains(u"Нет данных об ответах при сканировании сайта "_s + r), qPrintable(o.err));

    const QString pages = s.path(u"pages.csv"_s);
    o = s.run({u"export"_s, u"pages-csv"_s, r, u"--output"_s, pages, u"--date"_s, u"15.01.2020"_s});
    QCOMPARE(o.status, 0);
    QCOMPARE(o.out, PagesCsvSavedMessage(r) + u'\n');
    QCOMPARE(ReadAll(pages), (u"address,internal links,external links\r\n%1old1.html,3,4\r\n%1old2.html,3,4\r\n"_s.arg(r)).toUtf8());

    const QString answers = s.path(u"answers.csv"_s);
    o = s.run({u"export"_s, u"answers-csv"_s, r, u"--output"_s, answers});
    QCOMPARE(o.status, 0);
    const QList<QByteArray> lines = ReadAll(answers).split('\n');
    QCOMPARE(lines.size(), 7); // header, five answers, nothing after the last CR LF
    QCOMPARE(lines[0], QByteArray("address,status,failure,redirect target,content type,size,time ms,found on,depth\r"));
    QVERIFY2(lines[4].startsWith((r + u"c.html,404,,,"_s).toUtf8()), lines[4].constData());
    QVERIFY2(lines[4].endsWith((u","_s + r + u",1\r"_s).toUtf8()), lines[4].constData());
    QCOMPARE(lines[6], QByteArray());
}

// Stored text that a terminal would take as commands or as a column or line of its own,
// and how each listing prints it. Each is shorter than a date, so that a date column
// holding it is printed as it is stored.
static void AddControlRows()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ESC clear screen") << u"\x1b[2J\x1b[H"_s << u"\\x1B[2J\\x1B[H"_s;
    QTest::newRow("ESC window title") << u"\x1b]0;pw\x07"_s << u"\\x1B]0;pw\\x07"_s;
    // TAB, CR and LF have short forms with a letter; other control characters are printed as \x
    // with two capital hexadecimal digits.
    QTest::newRow("TAB") << u"a\tb"_s << u"a\\tb"_s;
    QTest::newRow("CR") << u"a\rb"_s << u"a\\rb"_s;
    QTest::newRow("LF") << u"a\nb"_s << u"a\\nb"_s;
    QTest::newRow("CR LF") << u"a\r\nb"_s << u"a\\r\\nb"_s;
    // The backslash itself is doubled, so the output cannot be misread. A stored text of the four
    // characters \x1B is printed as \\x1B, while a real ESC is printed as \x1B with one backslash.
    QTest::newRow("backslash") << u"a\\b\\x1B"_s << u"a\\\\b\\\\x1B"_s;
    QTest::newRow("C1 CSI") << u"a\u009b2J"_s << u"a\\x9B2J"_s;
    QTest::newRow("DEL") << u"a\x7f"_s << u"a\\x7F"_s;
    // The _s suffix takes the length from the literal, so the NUL and the "b" behind it belong to
    // the string. A conversion that stops at the first NUL would lose the "b" and fail here.
    QTest::newRow("NUL") << u"a\0b"_s << u"a\\x00b"_s;
    QTest::newRow("Cyrillic unchanged") << u"Сайт ё"_s << u"Сайт ё"_s;
}

void CliTest::escapeField_data()
{
    AddControlRows();
    // The edges of the ranges, which stay as they are.
    QTest::newRow("space and tilde") << u" ~"_s << u" ~"_s;
    // U+00A0 comes directly after U+009F, the last of the C1 control characters, which a row below
    // covers. The range that is escaped ends between the two.
    QTest::newRow("no-break space") << u"a\u00a0b"_s << u"a\u00a0b"_s;
    QTest::newRow("unit separator") << u"\x1f"_s << u"\\x1F"_s;
    QTest::newRow("last C1") << u"\u009f"_s << u"\\x9F"_s;
    // The character takes two units in a QString, a surrogate pair. Both halves have to pass
    // through unchanged and together.
    QTest::newRow("beyond the BMP") << u"\U0001F600"_s << u"\U0001F600"_s;
    QTest::newRow("empty") << QString() << QString();
}

void CliTest::escapeField()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QCOMPARE(cli::EscapeField(stored), shown);
    // In a row the TABs between the fields are the only ones.
    QCOMPARE(cli::EscapedRow({stored, stored}), shown + u'\t' + shown);
}

void CliTest::listingsEscapeStoredText_data()
{
    AddControlRows();
}

// Every listing prints a stored field escaped, whichever table it came from: the line
// and its columns stay those of the rows.
void CliTest::listingsEscapeStoredText()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    if (OnServer() && stored.contains(QChar(u'\0'))) {
        // A server's text holds no NUL character: U+FFFD stands for it, shown as it is.
        stored.replace(QChar(u'\0'), QChar::ReplacementCharacter);
        shown.replace(u"\\x00"_s, QString(QChar::ReplacementCharacter));
    }
    Sandbox s;
    // Two Sites with separate roles: `plain` holds the text in its rows under an ordinary date,
    // and `dated` holds it as the date itself. In one Site the strange date could take the place
    // of the newest one, by which `show` chooses its rows.
    const QString plain = u"http://plain.example/"_s;
    const QString dated = u"http://dates.example/"_s;
    s.store().addSite(plain);
    s.store().addSite(dated);
    // A third Site carries the text in its own address, which is what the listing of the Sites
    // prints. It is written through the Store, without a run of add-site.
    s.store().addSite(u"http://x.example/"_s + stored);
    const qint64 web = s.siteId(plain);
    const QString day = u"2021-02-03"_s;
    s.store().exec(u"INSERT INTO pages (web, url, link0, link1, dates) VALUES (?, ?, 1, 2, ?)"_s, {web, QString(plain + stored), day});
    s.store().exec(u"INSERT INTO links (web, link, tic, dates) VALUES (?, ?, 5, ?)"_s, {web, stored, day});
    s.store().exec(u"INSERT INTO webmaster (web, link, dates) VALUES (?, ?, ?)"_s, {web, stored, day});
    s.store().exec(u"INSERT INTO answers (web, dates, url, status, target, foundon) VALUES (?, ?, ?, 301, ?, ?)"_s,
                   {web, day, QString(plain + stored), stored, plain});
    // An answer without a status, only with a failure. In the listing the failure text takes the
    // place of the status in the first column, so the text appears there and again as the page on
    // which the address was found.
    s.store().exec(u"INSERT INTO answers (web, dates, url, failure, foundon) VALUES (?, ?, ?, ?, ?)"_s,
                   {web, day, plain, stored, stored});
    const qint64 phrase = s.store().addPhrase(web, stored);
    // A date column of a foreign database holding the text.
    const qint64 other = s.siteId(dated);
    s.store().exec(u"INSERT INTO links (web, link, tic, dates) VALUES (?, 'a.ru', 1, ?)"_s, {other, stored});
    // The phrase's own name is harmless, because the history prints the date and the position. The
    // text must therefore come from the date column of its check, which is added next.
    const qint64 checked = s.store().addPhrase(other, u"checked"_s);
    s.store().exec(u"INSERT INTO keys (nk, pos, dates) VALUES (?, 4, ?)"_s, {checked, stored});

    // Each entry is a command and its whole expected output. A line break that slipped through
    // unescaped would add a line, and a TAB a column, so comparing the complete text catches both.
    const QList<QPair<QStringList, QString>> listings = {
        {{u"sites"_s}, dated + u'\n' + plain + u"\nhttp://x.example/"_s + shown + u'\n'},
        {{u"show"_s, u"pages"_s, plain}, plain + shown + u"\t1\t2\n"_s},
        {{u"show"_s, u"links"_s, plain}, shown + u"\t5\n"_s},
        {{u"show"_s, u"webmaster"_s, plain}, shown + u'\n'},
        {{u"show"_s, u"answers"_s, plain},
         u"301\t"_s + plain + shown + u'\t' + plain + u'\t' + shown + u'\n' + shown + u'\t' + plain + u'\t' + shown + u"\t\n"_s},
        {{u"phrases"_s, plain}, QString::number(phrase) + u'\t' + shown + u"\t-\n"_s},
        {{u"dates"_s, dated, u"links"_s}, shown + u'\n'},
        {{u"history"_s, dated, QString::number(checked)}, shown + u"\t4\n"_s},
    };
    for (const auto &[args, expected] : listings) {
        const Outcome o = s.run(args);
        QVERIFY2(o.status == 0, qPrintable(args.join(u' ') + u": "_s + o.err));
        QCOMPARE(o.out, expected);
    }
}

void CliTest::messagesEscapeOutsideText_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("shown"); // the escaped text, on the stream it goes to
    // The closing message names the target of a start page's redirect, as the server
    // sent it.
    QTest::newRow("a redirect's target, in the closing message") << u"redirect"_s << u"/esc-r/\\x1B]0;owned\\x07"_s;
    // The progress line names the Site's own address.
    QTest::newRow("the Site's address, in the progress line") << u"site"_s << u"/esc-\\x1B[2J/"_s;
}

// Text from outside in a message moves no cursor and sets no title: its control
// characters are written out as in the listings, its line breaks kept.
void CliTest::messagesEscapeOutsideText()
{
    QFETCH(QString, kind);
    QFETCH(QString, shown);
    // The answer holds a raw ESC and BEL in its Location header, as a terminal would take them to
    // set the window's title. It is set for both rows, though only the redirect row asks for it.
    FakeResponse moved;
    moved.status = 302;
    moved.headers = {{"Location", "/esc-r/\x1b]0;owned\x07"}};
    m_server.setResponse("/esc-r/", moved);
    const QString target = kind == u"redirect"_s ? site() + u"esc-r/"_s : site() + u"esc-\x1b[2J/"_s;
    Sandbox s;
    QCOMPARE(s.run({u"add-site"_s, target}).status, 0);
    // Run without --quiet, unlike most crawls in these tests, because the second row examines the
    // progress line on standard error.
    const Outcome o = s.run(services() + QStringList{u"crawl"_s, target});
    QVERIFY2(!o.out.contains(u'\x1b') && !o.err.contains(u'\x1b'), qPrintable(o.out + o.err));
    if (kind == u"redirect"_s) {
        QCOMPARE(o.status, 0);
        QCOMPARE(o.out, StartRedirectNote(target, shown) + u'\n' + kCrawlDone + u'\n');
    } else {
        QVERIFY2(o.err.contains(u"Сканирование сайта: "_s + site().chopped(1) + shown), qPrintable(o.err));
    }
}

void CliTest::chartImage_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QByteArray>("magic");
    // `magic` holds the first bytes of the format: a PNG file begins with 0x89 and the letters
    // PNG, a BMP file with BM. The second row has its ending in capitals, which must choose the
    // format just the same.
    QTest::newRow("PNG at the default size") << u"chart.png"_s << QStringList{} << QSize(640, 300) << QByteArray("\x89PNG");
    QTest::newRow("BMP of a given size") << u"chart.BMP"_s << QStringList{u"--size"_s, u"400x240"_s} << QSize(400, 240) << QByteArray("BM");
}

void CliTest::chartImage()
{
    QFETCH(QString, file);
    QFETCH(QStringList, options);
    QFETCH(QSize, size);
    QFETCH(QByteArray, magic);

    Sandbox s;
    const qint64 web = s.store().addSite(site());
    const qint64 rising = s.store().addPhrase(web, u"rising"_s);
    const qint64 never = s.store().addPhrase(web, u"never"_s);
    // Position 1 first, then 40: the line falls from the top left to the bottom right
    // (the position axis is reversed); the check of position 0 is left out.
    int day = 1;
    // The positions fall on the first four days of March 2021, as arg() pads the day to two
    // digits: 1 on the 1st, 0 on the 2nd, 10 on the 3rd and 40 on the 4th. A position of 0 means
    // that the site was not found; drawn as a number it would pull the line to the very top.
    for (int pos : {1, 0, 10, 40})
        s.store().exec(u"INSERT INTO keys (nk, pos, dates) VALUES (?, ?, ?)"_s,
                       {rising, pos, u"2021-03-%1"_s.arg(day++, 2, 10, QChar(u'0'))});

    const QString path = s.path(file);
    Outcome o = s.run(QStringList{u"export"_s, u"chart"_s, site(), u"--output"_s, path, u"--phrase"_s, QString::number(rising)} + options);
    QCOMPARE(o.status, 0);
    QCOMPARE(o.out, QString());
    QVERIFY(ReadAll(path).startsWith(magic));
    const QImage image(path);
    QCOMPARE(image.size(), size);
    QCOMPARE(image.pixelColor(2, size.height() / 2), QColor(Qt::white));

    // The line's pixels: blue with a little white showing through.
    const auto isLine = [](QColor c) { return c.blue() > 220 && c.red() < 120 && c.green() > 100 && c.green() < 190; };
    int left = -1, leftY = 0, right = -1, rightY = 0;
    // Goes through the image column by column from the left. The first hit is therefore the top
    // pixel of the line in its leftmost column, and the last hit the bottom pixel in its rightmost
    // one.
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (isLine(image.pixelColor(x, y))) {
                if (left < 0) {
                    left = x;
                    leftY = y;
                }
                right = x;
                rightY = y;
            }
    QVERIFY2(left >= 0, "no line drawn");
    // Pixel rows count downwards, so a line that falls has the smaller y at its left end. In the
    // 640 by 300 image it must span more than 320 columns and end more than 100 rows lower than it
    // began.
    QVERIFY(right - left > size.width() / 2);
    QVERIFY2(leftY < rightY - size.height() / 3, qPrintable(u"%1 %2"_s.arg(leftY).arg(rightY)));

    // A phrase without found checks gives an empty chart, as the desktop program saves it.
    const QString emptyPath = s.path(u"empty-"_s + file);
    o = s.run(QStringList{u"export"_s, u"chart"_s, site(), u"--output"_s, emptyPath, u"--phrase"_s, QString::number(never)} + options);
    QCOMPARE(o.status, 0);
    const QImage empty(emptyPath);
    QCOMPARE(empty.size(), size);
    for (int x = 0; x < empty.width(); x += 3)
        for (int y = 0; y < empty.height(); y += 3)
            QVERIFY(!isLine(empty.pixelColor(x, y)));

    // A phrase found in one check only shows that one point.
    const qint64 once = s.store().addPhrase(web, u"once"_s);
    s.store().exec(u"INSERT INTO keys (nk, pos, dates) VALUES (?, 5, '2021-03-01')"_s, {once});
    const QString onePath = s.path(u"one-"_s + file);
    o = s.run(QStringList{u"export"_s, u"chart"_s, site(), u"--output"_s, onePath, u"--phrase"_s, QString::number(once)} + options);
    QCOMPARE(o.status, 0);
    const QImage one(onePath);
    int marked = 0;
    for (int x = 0; x < one.width(); ++x)
        for (int y = 0; y < one.height(); ++y)
            marked += isLine(one.pixelColor(x, y));
    // A line needs two points, so a lone check would be invisible unless it is drawn as a mark.
    // Nine pixels are asked for, so that a stray one or two do not count as such a mark.
    QVERIFY2(marked >= 9, qPrintable(QString::number(marked)));

    // A phrase of another Site is not this Site's.
    s.store().addSite(u"http://second-site.ru/"_s);
    // The phrase exists, but belongs to the first Site. The number alone is not enough: the Site
    // in the command has to own it, as with `history` and `delete-phrase`.
    o = s.run({u"export"_s, u"chart"_s, u"http://second-site.ru/"_s, u"--output"_s, path, u"--phrase"_s, QString::number(rising)});
    QCOMPARE(o.status, 1);
    QVERIFY(o.err.contains(u"нет запроса с номером"_s));
}

void CliTest::sitesAddAndDelete_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    const QString rule = u"Адрес сайта должен содержать \"http://\" и быть не короче 12 символов."_s;
    QTest::newRow("12 characters") << u"http://ab.ru"_s << 0 << QString();
    QTest::newRow("11 characters") << u"http://a.ru"_s << 1 << rule;
    QTest::newRow("http:// further on") << u"x http://a.ru"_s << 0 << QString();
    QTest::newRow("https://") << u"https://abcdef.ru/"_s << 0 << QString();
    QTest::newRow("https:// too short") << u"https://a.r"_s << 1 << u"Адрес сайта должен быть не короче 12 символов."_s;
    QTest::newRow("no scheme") << u"ftp://abcdef.ru/"_s << 1 << rule;
    QTest::newRow("capital HTTP://") << u"HTTP://ABCDEF.RU/"_s << 1 << rule;
    QTest::newRow("already added") << u"http://first-site.ru/"_s << 1 << u"Данный сайт уже добавлен в программу!"_s;
    // Addresses are compared as plain text. A missing final slash, or one capital letter as in the
    // next row, makes another Site and not a duplicate.
    QTest::newRow("differs by a final slash") << u"http://first-site.ru"_s << 0 << QString();
    QTest::newRow("differs by letter case") << u"http://First-site.ru/"_s << 0 << QString();
    // Seven characters and 249 more give 256, one above the limit.
    QTest::newRow("too long") << u"http://"_s + QString(249, u'a') << 1 << u"Адрес сайта длиннее 255 символов."_s;
    QTest::newRow("quotes kept") << u"http://o'neil.ru/\"x\""_s << 0 << QString();
}

void CliTest::sitesAddAndDelete()
{
    QFETCH(QString, text);
    QFETCH(int, status);
    QFETCH(QString, message);

    Sandbox s;
    const QString first = u"http://first-site.ru/"_s;
    const QString last = u"http://zeta.ru/"_s;
    // Added in reverse order, so that a listing which merely kept the order of insertion would
    // fail.
    s.store().addSite(last);
    s.store().addSite(first);

    const Outcome o = s.run({u"add-site"_s, text});
    QCOMPARE(o.status, status);
    QCOMPARE(o.out, QString());
    if (status != 0) {
        QCOMPARE(o.err, u"quorin-web-cli: "_s + message + u'\n');
        QCOMPARE(s.run({u"sites"_s}).out, first + u'\n' + last + u'\n');
        // A refused address has nothing to delete, so the rest is for accepted ones only.
        return;
    }
    // Listed alphabetically, letter case aside.
    QStringList expected{first, last, text};
    // The expected order comes from the program's own sorting function, since the new address
    // differs from row to row and may land at any place between the two others.
    SortSiteUrls(expected);
    QCOMPARE(s.run({u"sites"_s}).out, expected.join(u'\n') + u'\n');

    // Deleting a Site takes everything collected for it, and nothing of the others.
    const qint64 phrase = s.run({u"add-phrase"_s, text, u"phrase"_s}).out.trimmed().toLongLong();
    QVERIFY(phrase > 0);
    // One page for the Site that is deleted and one for a Site that stays. The counts afterwards,
    // no phrase and one page, show both that nothing of the first is left behind and that the
    // other was not touched.
    s.store().insertPage(s.siteId(text), u"http://page"_s, 1, 1);
    s.store().insertPage(s.siteId(first), u"http://other-page"_s, 1, 1);
    QCOMPARE(s.run({u"delete-site"_s, text}).status, 0);
    QCOMPARE(s.run({u"sites"_s}).out, first + u'\n' + last + u'\n');
    QSqlQuery q = s.store().exec(u"SELECT (SELECT count(*) FROM nkey), (SELECT count(*) FROM pages)"_s);
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 0);
    QCOMPARE(q.value(1).toInt(), 1);
}

void CliTest::phrasesAndHistory()
{
    Sandbox s;
    const QString other = u"http://other-site.ru/"_s;
    s.store().addSite(site());
    s.store().addSite(other);

    // Added as typed, blanks and quotes included; a word after "--" is never an option.
    const QString tricky = u" \"quoted\"; it's "_s;
    Outcome o = s.run({u"add-phrase"_s, site(), tricky});
    QCOMPARE(o.status, 0);
    // add-phrase prints the number of the new phrase, which other commands take as ID. trimmed()
    // removes the line feed; a text that is not a number would become 0 and fail the next check.
    const qint64 first = o.out.trimmed().toLongLong();
    QVERIFY(first > 0);
    // Without the "--" the word "-minus" would be read as an unknown option and end with status 2.
    o = s.run({u"add-phrase"_s, site(), u"--"_s, u"-minus"_s});
    QCOMPARE(o.status, 0);
    const qint64 second = o.out.trimmed().toLongLong();
    const qint64 elsewhere = s.run({u"add-phrase"_s, other, u"other"_s}).out.trimmed().toLongLong();
    QVERIFY(second > first && elsewhere > second);

    // Never checked: "-" for both.
    o = s.run({u"phrases"_s, site()});
    QCOMPARE(o.status, 0);
    // The chained arg() calls fill the markers one after another, and a marker inside `tricky`
    // would be replaced too. The phrase must therefore hold no percent sign followed by a digit.
    QCOMPARE(o.out, u"%1\t%2\t-\n%3\t-minus\t-\n"_s.arg(first).arg(tricky).arg(second));

    // Checks: positions on the latest check date of all Sites; found checks newest first.
    const auto check = [&](qint64 phrase, int pos, const QString &iso) {
        s.store().exec(u"INSERT INTO keys (nk, pos, dates) VALUES (?, ?, ?)"_s, {phrase, pos, iso});
    };
    check(first, 12, u"2021-05-01"_s);
    check(first, 0, u"2021-05-02"_s);
    check(first, 7, u"2021-05-03"_s);
    check(second, 3, u"2021-05-02"_s);
    o = s.run({u"phrases"_s, site()});
    // The latest check date is 03.05.2021. The first phrase was at position 7 on that day. The
    // second was last checked on the 2nd, so it shows "-" although it was found at 3 then.
    QCOMPARE(o.out, u"%1\t%2\t7\n%3\t-minus\t-\n"_s.arg(first).arg(tricky).arg(second));
    o = s.run({u"history"_s, site(), QString::number(first)});
    QCOMPARE(o.status, 0);
    // The check of 02.05.2021 has position 0, not found, and is left out of the history.
    QCOMPARE(o.out, u"03.05.2021\t7\n01.05.2021\t12\n"_s);
    QCOMPARE(s.run({u"history"_s, site(), QString::number(elsewhere)}).out, QString());

    // A phrase of the other Site is neither shown nor deleted through this one.
    o = s.run({u"delete-phrase"_s, site(), QString::number(elsewhere)});
    QCOMPARE(o.status, 1);
    QCOMPARE(o.err, u"quorin-web-cli: У сайта %1 нет запроса с номером %2.\n"_s.arg(site()).arg(elsewhere));
    // For a phrase of another Site the history fails. It does not answer with an empty list, which
    // would look like a phrase that was never found, as in the check for the right Site above.
    QCOMPARE(s.run({u"history"_s, site(), QString::number(elsewhere)}).status, 1);

    // Deleting a phrase takes its history with it.
    QCOMPARE(s.run({u"delete-phrase"_s, site(), QString::number(first)}).status, 0);
    // The latest check date is now that of the remaining phrase's check.
    QCOMPARE(s.run({u"phrases"_s, site()}).out, u"%1\t-minus\t3\n"_s.arg(second));
    // Looks into the table itself, because the program could no longer show checks whose phrase is
    // gone.
    QSqlQuery q = s.store().exec(u"SELECT count(*) FROM keys WHERE nk = ?"_s, {first});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 0);
    QCOMPARE(s.run({u"phrases"_s, other}).out, u"%1\tother\t-\n"_s.arg(elsewhere));
}

void CliTest::settingsAndDefaultDatabase()
{
    Sandbox s;
    // The desktop program's settings: the portal's host and a depth of one page.
    const QString conf = s.path(u".config/Veltrun/QuorinWEB.conf"_s);
    QVERIFY(QDir().mkpath(s.path(u".config/Veltrun"_s)));
    // Written before the program first runs. The host of the search portal comes from this file
    // alone in this case, as services() is not used; requests reaching the fake server thus show
    // that the file was read.
    const QByteArray stored = "[General]\nqipHost=" + m_server.host().toLatin1() + "\ntops=1\n";
    {
        QFile f(conf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(stored);
    }

    // Without --database: the desktop program's file in the documents folder, made
    // from the template.
    const QString defaultDb = s.path(u"Documents/quorin.web"_s);
    QVERIFY(!QFile::exists(defaultDb));
    QCOMPARE(s.run({u"add-site"_s, site()}, false).status, 0);
    QVERIFY(QFile::exists(defaultDb));
    QCOMPARE(s.run({u"sites"_s}, false).out, site() + u'\n');
    QCOMPARE(s.run({u"--quiet"_s, u"add-phrase"_s, site(), u"beta"_s}, false).status, 0);

    // The requests of a check of a phrase that is never found: pages 1 to depth + 1.
    const auto pagesAsked = [&](const QStringList &args) {
        // The record is cleared first, so that the list holds the requests of this one run. The
        // paths are compared without their query, as the page number is part of the path.
        m_server.clearRequests();
        const Outcome o = s.run(QStringList{u"--quiet"_s} + args, false);
        QStringList paths;
        for (const SeenRequest &r : m_server.requests())
            paths << QString::fromLatin1(r.path);
        return std::make_pair(o, paths);
    };
    auto [o, asked] = pagesAsked({u"positions"_s, site()});
    QCOMPARE(o.status, 0);
    QCOMPARE(o.out, kPositionsDone + u'\n');
    // "beta" is on no page, so the check goes on to its limit: tops=1 from the settings file gives
    // pages 1 and 2.
    QCOMPARE(asked, (QStringList{u"/search1"_s, u"/search2"_s}));
    std::tie(o, asked) = pagesAsked({u"--set"_s, u"tops=2"_s, u"positions"_s, site()});
    // --set takes precedence over the file, so a depth of 2 gives three pages. In the next run
    // --depth 3 takes precedence over both and gives four.
    QCOMPARE(asked, (QStringList{u"/search1"_s, u"/search2"_s, u"/search3"_s}));
    std::tie(o, asked) = pagesAsked({u"--set"_s, u"tops=2"_s, u"positions"_s, site(), u"--depth"_s, u"3"_s});
    QCOMPARE(asked, (QStringList{u"/search1"_s, u"/search2"_s, u"/search3"_s, u"/search4"_s}));
    // A host for this run only.
    std::tie(o, asked) = pagesAsked({u"--set"_s, u"qipHost=127.0.0.1:1"_s, u"--set"_s, u"httpTimeout=2"_s, u"positions"_s, site()});
    QCOMPARE(o.status, 0);
    // The fake server saw nothing, so the host given for this run did replace the one in the file.
    // That the portal could not be reached does not make the position check fail; it still ends
    // with status 0.
    QCOMPARE(asked, QStringList());

    // --set never writes.
    QCOMPARE(ReadAll(conf), stored);
}

void CliTest::refusedCaFile_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("stored"); // in the settings file, else with --set
    QTest::newRow("crawl, a FIFO") << u"crawl"_s << u"fifo"_s << false;
    QTest::newRow("crawl, a folder") << u"crawl"_s << u"folder"_s << false;
    QTest::newRow("crawl, a FIFO in the settings file") << u"crawl"_s << u"fifo"_s << true;
    QTest::newRow("positions, a FIFO") << u"positions"_s << u"fifo"_s << false;
    QTest::newRow("backlinks, a FIFO") << u"backlinks"_s << u"fifo"_s << false;
}

// A CA file that is not a regular file fails the collection before its first request,
// with one line that says why.
void CliTest::refusedCaFile()
{
    QFETCH(QString, command);
    QFETCH(QString, kind);
    QFETCH(bool, stored);
    Sandbox s;
    QCOMPARE(s.run({u"add-site"_s, site()}).status, 0);
    QCOMPARE(s.run({u"add-phrase"_s, site(), u"alpha"_s}).status, 0);
    const QString path = s.path(u"ca.pem"_s);
    // Opening a named pipe would block until someone writes to it, so a program that did not look
    // at the kind of file would hang here until finish() kills it.
    if (kind == u"fifo")
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QDir().mkpath(path));
    QStringList args = services();
    if (stored) {
        QVERIFY(QDir().mkpath(s.path(u".config/Veltrun"_s)));
        // The file object lives only in this block, so it is closed and its content written out
        // before the program starts.
        QFile conf(s.path(u".config/Veltrun/QuorinWEB.conf"_s));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[General]\ncaFile=" + path.toUtf8() + '\n');
    } else {
        args << u"--set"_s << u"caFile="_s + path;
    }
    m_server.clearRequests();
    const Outcome o = s.run(args + QStringList{u"--quiet"_s, command, site()});
    QCOMPARE(o.status, 1);
    QCOMPARE(o.out, QString());
    // The whole of standard error is compared: the same line for a pipe and a folder, whichever
    // command was given, and whether the path came from --set or from the settings file.
    QCOMPARE(o.err, u"quorin-web-cli: Файл сертификатов (caFile) "_s + path + u" не принят: это не обычный файл.\n"_s);
    QVERIFY(m_server.requests().isEmpty());
}

// A crawl under the standard link rules names the program in its User-Agent unless one
// is set; a classic crawl keeps the classic default.
void CliTest::crawlUserAgent_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("classic, default") << QStringList() << QByteArray("Mozilla/3.0 (compatible; Indy Library)");
    QTest::newRow("standard, default") << QStringList{u"--set"_s, u"linkRules=standard"_s}
                                       << QByteArray("QuorinWEB/1.0 (+http://quorinweb.example.org/)");
    QTest::newRow("standard, set") << QStringList{u"--set"_s, u"linkRules=standard"_s, u"--set"_s, u"userAgent=Bot/2"_s}
                                   << QByteArray("Bot/2");
}

void CliTest::crawlUserAgent()
{
    QFETCH(QStringList, settings);
    QFETCH(QByteArray, sent);
    Sandbox s;
    QCOMPARE(s.run({u"add-site"_s, site()}).status, 0);
    m_server.clearRequests();
    QCOMPARE(s.run(services() + settings + QStringList{u"--quiet"_s, u"crawl"_s, site()}).status, 0);
    // The comparison below stands in a loop and would be skipped if no request for the start page
    // had come. This flag makes such a run fail.
    bool home = false;
    for (const SeenRequest &r : m_server.requests())
        if (r.path == "/") {
            home = true;
            QCOMPARE(r.header("User-Agent"), sent);
        }
    QVERIFY(home);
}

// A crawl replaces the Site's crawl of today; with --keep it refuses when that crawl
// was finished, sending no request and keeping every row.
void CliTest::keepRefusesToReplaceAFinishedCrawl_data()
{
    QTest::addColumn<bool>("crawledToday");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<int>("status");
    QTest::newRow("replaced without --keep") << true << false << 0;
    QTest::newRow("kept with --keep") << true << true << 1;
    QTest::newRow("--keep without a crawl of today") << false << true << 0;
}

void CliTest::keepRefusesToReplaceAFinishedCrawl()
{
    QFETCH(bool, crawledToday);
    QFETCH(bool, keep);
    QFETCH(int, status);
    Sandbox s;
    QCOMPARE(s.run({u"add-site"_s, site()}).status, 0);
    const qint64 id = s.siteId(site());
    const QString today = s.store().today();
    // A row of an earlier day always stays; one of today marks the crawl kept.
    s.store().exec(u"INSERT INTO pages (web, url, link0, link1, dates) VALUES (?, ?, 1, 1, '2020-01-15')"_s,
                   {id, QString(site() + u"old.html"_s)});
    if (crawledToday) {
        // The first crawl is a real one, so that the day is recorded as finished in the way the
        // program does it; inserted rows alone would not show what --keep looks for.
        QCOMPARE(s.run(services() + QStringList{u"--quiet"_s, u"crawl"_s, site()}).status, 0);
        // No page of the fake site is called marker.html, so a crawl cannot bring this row back.
        // If it is still there, the rows were kept; if it is gone, they were replaced. today()
        // gives the date as it is displayed, and the table needs the other form.
        s.store().exec(u"INSERT INTO pages (web, url, link0, link1, dates) VALUES (?, ?, 1, 1, ?)"_s,
                       {id, QString(site() + u"marker.html"_s), DateTextToIso(today)});
    }

    // Cleared after the first crawl, so that the requests examined below are those of the second
    // alone.
    m_server.clearRequests();
    QStringList args = services() + QStringList{u"--quiet"_s, u"crawl"_s, site()};
    if (keep)
        args << u"--keep"_s;
    const Outcome o = s.run(args);
    QCOMPARE(o.status, status);
    const QStringList pages = FirstColumn(PagesView(s.store(), id, today));
    if (status == 1) {
        QCOMPARE(o.err, u"quorin-web-cli: Сайт "_s + site() + u" уже просканирован сегодня ("_s + today
                            + u"); результаты оставлены (--keep).\n"_s);
        QCOMPARE(o.out, QString());
        QVERIFY(m_server.requests().isEmpty());
        // The four pages of the first crawl and the marker. After a replacement, in the other
        // branch, the four new pages are all there is.
        QCOMPARE(pages.size(), 5);
        QVERIFY(pages.contains(site() + u"marker.html"_s));
    } else {
        QCOMPARE(o.out, kCrawlDone + u'\n');
        QVERIFY(!m_server.requests().isEmpty());
        QCOMPARE(pages.size(), 4);
        QVERIFY(!pages.contains(site() + u"marker.html"_s));
    }
    // Holds for all three rows: whatever happens to today's crawl, the row of 2020 keeps its date
    // in the list, behind today's because the newest comes first.
    QCOMPARE(s.store().collectionDates(Collection::Pages, id), (QStringList{today, u"15.01.2020"_s}));
}

void CliTest::crawlWhoseStartPageIsNotFetchedFails_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<int>("status");
    const QStringList standard{u"--set"_s, u"linkRules=standard"_s};
    QTest::newRow("nothing listening") << u"refused"_s << QStringList() << 1;
    QTest::newRow("nothing listening, standard rules") << u"refused"_s << standard << 1;
    // With robots=1 the first request is the one for robots.txt, and it gets no answer either. The
    // crawl must still report its start page as not fetched.
    QTest::newRow("robots.txt unanswered") << u"refused"_s << QStringList{u"--set"_s, u"robots=1"_s} << 1;
    QTest::newRow("proxy refused") << u"proxy"_s << QStringList() << 1;
    QTest::newRow("certificate refused") << u"untrusted"_s << QStringList() << 1;
    QTest::newRow("redirect loop, standard rules") << u"loop"_s << standard << 1;
    // A start page that answered was fetched, whatever its answer.
    QTest::newRow("404") << u"404"_s << QStringList() << 0;
    QTest::newRow("500") << u"500"_s << QStringList() << 0;
    QTest::newRow("500, standard rules") << u"500"_s << standard << 0;
    QTest::newRow("redirect, classic rules") << u"moved"_s << QStringList() << 0;
}

// A crawl that gets nothing because its start page could not be fetched fails (status
// 1, the reason on standard error), so that "crawl && export" stops there.
void CliTest::crawlWhoseStartPageIsNotFetchedFails()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, settings);
    QFETCH(int, status);
    // Pointers, because only the row with the refused certificate needs a second server. They are
    // declared at this level so that the server lives until the program has ended, and the CA is
    // declared first so that it is destroyed after the server that uses its identity.
    std::unique_ptr<TestCa> ca;
    std::unique_ptr<FakeServer> untrusted;
    QString target = site() + u"start-"_s + kind + u'/';
    QStringList args = services() + settings;
    FakeResponse answer;
    if (kind == u"refused") {
        target = u"http://127.0.0.1:%1/"_s.arg(RefusingPort());
    } else if (kind == u"proxy") {
        args << u"--set"_s << u"proxy=127.0.0.1:%1"_s.arg(RefusingPort());
    } else if (kind == u"untrusted") {
        ca = std::make_unique<TestCa>();
        untrusted = std::make_unique<FakeServer>(ca->untrustedIdentity());
        target = untrusted->url(u"/"_s);
    } else if (kind == u"loop") {
        answer.status = 302;
        // The path redirects to itself. Under the standard rules redirects are followed, so the
        // start page is never reached; under the classic ones a redirect counts as an answer, as
        // the row "moved" shows.
        answer.headers = {{"Location", "/start-loop/"}};
    } else if (kind == u"moved") {
        answer.status = 301;
        answer.headers = {{"Location", site().toUtf8() + "elsewhere/"}};
    } else {
        // The remaining kinds are statuses written as text: "404" becomes 404 and "500" becomes
        // 500.
        answer.status = kind.toInt();
        answer.body = "no page";
    }
    m_server.setResponse("/start-" + kind.toUtf8() + '/', answer);
    Sandbox s;
    QCOMPARE(s.run({u"add-site"_s, target}).status, 0);
    const Outcome o = s.run(args + QStringList{u"--quiet"_s, u"crawl"_s, target});
    // The end of the output is compared, not the whole, because a redirected start page puts a
    // note before the closing message.
    QCOMPARE(o.status, status);
    // The closing message is the window's, as always.
    QVERIFY2(o.out.endsWith(kCrawlDone + u'\n'), qPrintable(o.out));
    if (kind == u"moved")
        QCOMPARE(o.out, StartRedirectNote(target, site() + u"elsewhere/"_s) + u'\n' + kCrawlDone + u'\n');
    if (status == 0) {
        QCOMPARE(o.err, QString());
        return;
    }
    // One line names the start page and ends with the cause in brackets. The cause itself differs
    // from row to row and is left open.
    QVERIFY2(o.err.startsWith(u"quorin-web-cli: Стартовая страница "_s + target + u" не получена: "_s), qPrintable(o.err));
    QCOMPARE(o.err.count(u'\n'), 1);
    QVERIFY(o.err.endsWith(u").\n"_s));
}

// The crawl, the position check and the backlink search send the set user agent, and
// with proxy=env every request of theirs goes through the proxy that http_proxy names.
void CliTest::userAgentAndProxyOnEveryRequest()
{
    FakeServer proxy;
    Sandbox s;
    s.extraEnv = {{u"http_proxy"_s, u"http://"_s + proxy.host()}, {u"no_proxy"_s, QString()}, {u"NO_PROXY"_s, QString()},
                  {u"ALL_PROXY"_s, QString()}, {u"all_proxy"_s, QString()}};
    QCOMPARE(s.run({u"add-site"_s, site()}).status, 0);
    QCOMPARE(s.run({u"add-phrase"_s, site(), u"alpha"_s}).status, 0);
    const QStringList set = services() + QStringList{u"--set"_s, u"proxy=env"_s, u"--set"_s, u"userAgent=TestAgent/2.0"_s,
                                                     u"--set"_s, u"robots=1"_s, u"--quiet"_s};
    m_server.clearRequests();
    QCOMPARE(s.run(set + QStringList{u"crawl"_s, site()}).status, 0);
    QCOMPARE(s.run(set + QStringList{u"positions"_s, site(), u"--depth"_s, u"1"_s}).status, 0);
    QCOMPARE(s.run(set + QStringList{u"backlinks"_s, site()}).status, 0);

    const QList<SeenRequest> atServer = m_server.requests();
    QStringList paths, expected;
    for (const SeenRequest &r : atServer) {
        paths << QString::fromUtf8(r.path);
        // Rebuilds the absolute address that a client sends to a proxy from the path and query
        // that reached the server.
        expected << m_server.url(QString::fromUtf8(r.target));
        QCOMPARE(r.header("User-Agent"), QByteArray("TestAgent/2.0"));
    }
    // The estimate, robots.txt, the pages, the result page, the backlink search and the
    // citation index.
    for (const QString &path : {u"/yandsearch"_s, u"/robots.txt"_s, u"/a.html"_s, u"/search1"_s, u"/search"_s, u"/u"_s})
        QVERIFY2(paths.contains(path), qPrintable(path));
    QStringList proxied;
    for (const SeenRequest &r : proxy.requests())
        proxied << QString::fromUtf8(r.target);
    // Equal lists in equal order: no request of the three collections went past the proxy, and the
    // proxy was asked for nothing besides.
    QCOMPARE(proxied, expected);

    // Without the setting the variables are ignored.
    proxy.clearRequests();
    QCOMPARE(s.run(services() + QStringList{u"--quiet"_s, u"crawl"_s, site()}).status, 0);
    // The variables are still in extraEnv for this run. Only proxy=env makes the program look at
    // them.
    QCOMPARE(proxy.requests().size(), 0);
}

void CliTest::stopEndsCrawlKeepingRows_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl-C") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void CliTest::stopEndsCrawlKeepingRows()
{
    QFETCH(int, signal);
    Sandbox s;
    const QString slow = m_server.url(u"/slow/"_s);
    QCOMPARE(s.run({u"add-site"_s, slow}).status, 0);
    m_server.clearRequests();
    // Counts the requests for the linked pages, not the one for the root. A request is in the
    // record while its answer is still being delayed, so the count can be one ahead of the pages
    // that the crawl has received.
    const auto slowPages = [&] {
        int n = 0;
        for (const SeenRequest &r : m_server.requests())
            n += r.path.startsWith("/slow/p");
        return n;
    };

    QElapsedTimer clock;
    clock.start();
    auto p = s.start(services() + QStringList{u"crawl"_s, slow});
    // Past the first second, so that more than one progress line was due.
    while (slowPages() < 6 && clock.elapsed() < 15000)
        QThread::msleep(20);
    // The waiting loop also ends after 15 seconds, so this tells a crawl that came too slowly from
    // one that is ready to be stopped. Fetched one after another, the sixth page is asked for
    // after five delays, 1.25 seconds.
    QVERIFY(slowPages() >= 6);
    QCOMPARE(::kill(pid_t(p->processId()), signal), 0);
    const Outcome o = Sandbox::finish(*p, clock);

    // 128 + 2, the status by which shells report an end through SIGINT. The program exits with it
    // for SIGTERM as well. It is a normal exit; a program killed by the signal itself would give
    // -1.
    QCOMPARE(o.status, 130);
    // The closing steps ran, and every page whose answer came is kept; the page under
    // way when the signal came is abandoned, as a failed page.
    QCOMPARE(o.out, kCrawlDone + u'\n');
    // The root and the linked pages asked for. Fewer than 31 shows that the signal came in the
    // middle of the crawl and not after its end.
    const int asked = 1 + slowPages();
    QVERIFY(asked < 31);
    const QStringList kept = FirstColumn(PagesView(s.store(), s.siteId(slow), s.store().today()));
    QVERIFY2(kept.size() == asked || kept.size() == asked - 1, qPrintable(kept.join(u' ')));
    QCOMPARE(kept.value(0), slow);

    // Progress went to standard error as plain lines, at most one a second.
    QVERIFY2(o.err.contains(u"Сканирование страницы: "_s), qPrintable(o.err));
    // Standard error is a pipe in this case, so the progress must not redraw a line with CR as it
    // does on a terminal.
    QVERIFY(!o.err.contains(u'\r'));
    const int progressLines = int(o.err.count(u"Сканирование"_s));
    // One line per full second and one at the beginning: a run of 2600 ms may have 2 + 1 = 3 lines
    // at most. The six pages asked for before the signal would give more if each page printed its
    // line.
    QVERIFY2(progressLines <= o.ms / 1000 + 1, qPrintable(o.err));
    QVERIFY(o.err.contains(u"Остановка сбора данных"_s));

    // With --quiet nothing at all goes to standard error.
    m_server.clearRequests();
    clock.restart();
    p = s.start(services() + QStringList{u"--quiet"_s, u"crawl"_s, slow});
    // One page is enough for this run, as it only has to be under way; nothing is said about the
    // number of progress lines.
    while (slowPages() < 1 && clock.elapsed() < 15000)
        QThread::msleep(20);
    QCOMPARE(::kill(pid_t(p->processId()), signal), 0);
    const Outcome quiet = Sandbox::finish(*p, clock);
    QCOMPARE(quiet.status, 130);
    QCOMPARE(quiet.err, QString());
    QCOMPARE(quiet.out, kCrawlDone + u'\n');
}

// Standard error on a terminal 60 columns wide: one line redrawn in place.
void CliTest::progressBarOnATerminal()
{
    Sandbox s;
    const QString slow = m_server.url(u"/slow/"_s);
    s.store().addSite(slow);

    // A pseudo-terminal: the program writes to its slave side as to a real terminal, and the test
    // reads from the master side what would be on the screen. O_NOCTTY keeps it from becoming the
    // controlling terminal of the test.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
    const QByteArray slaveName = ptsname(master);
    const int slave = ::open(slaveName.constData(), O_RDWR | O_NOCTTY);
    QVERIFY(slave >= 0);
    // The width is set before the program starts, so that it already applies to the first drawing.
    winsize size{};
    size.ws_col = 60;
    size.ws_row = 20;
    QVERIFY(ioctl(slave, TIOCSWINSZ, &size) == 0);
    // Without this the reading loop in drain() would block as soon as the terminal has nothing
    // more to give.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    QByteArray screen;
    // Takes everything that has been written so far and returns when read() finds nothing. It is
    // called during the crawl too, since a terminal's buffer is limited and a program that filled
    // it would stand still.
    const auto drain = [&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
            screen.append(buffer, n);
    };

    QProcess p;
    p.setProcessEnvironment(s.environment());
    p.setProgram(QStringLiteral(QUORIN_CLI_PATH));
    p.setArguments(QStringList{u"--database"_s, s.database()} + services() + QStringList{u"crawl"_s, slow});
    // Runs in the child after QProcess has connected its own pipes, so the terminal takes the
    // place of the pipe for standard error alone. Standard output still goes to the pipe and is
    // read by finish().
    p.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
    m_server.clearRequests();
    QElapsedTimer clock;
    clock.start();
    p.start();
    QVERIFY(p.waitForStarted());
    int pages = 0;
    while (pages < 5 && clock.elapsed() < 15000) {
        QThread::msleep(20);
        drain();
        // Counted anew in every round, as the loop goes through the whole record each time; adding
        // to the old number would count pages twice.
        pages = 0;
        for (const SeenRequest &r : m_server.requests())
            pages += r.path.startsWith("/slow/p");
    }
    QCOMPARE(::kill(pid_t(p.processId()), SIGINT), 0);
    const Outcome o = Sandbox::finish(p, clock);
    drain();
    ::close(slave);
    ::close(master);

    QCOMPARE(o.status, 130);
    QCOMPARE(o.out, kCrawlDone + u'\n');
    QCOMPARE(o.err, QString()); // nothing went to the pipe
    // The pattern below describes one drawing: a CR, a bar of 20 characters # or - in brackets,
    // the percentage, the beginning of the status text and, at its end, two page counts such as
    // (5/31).
    const QString text = QString::fromUtf8(screen);
    // A long status loses its middle; the page counts at its end stay.
    QVERIFY2(text.contains(QRegularExpression(u"\\r\\[[#-]{20}\\] +[0-9]+% Сканиров[^\\r]*\\([0-9]+/[0-9]+\\)"_s)), qPrintable(text));
    // Each drawing starts at the line's beginning, clears what was there, and fits the
    // terminal; the line is cleared at the end.
    const QStringList drawings = text.split(u'\r', Qt::SkipEmptyParts);
    QVERIFY(drawings.size() >= 3);
    // ESC [ K erases the rest of the line and takes no column, so it is removed before the length
    // is measured. A drawing must stay below 60 characters, because a line that wraps could not be
    // redrawn by going back with CR. The notice about the stop is a line of its own and may be
    // longer.
    for (QString d : drawings) {
        d.remove(u"\x1b[K"_s);
        for (const QString &line : d.split(u'\n'))
            QVERIFY2(line.size() < 60 || line.startsWith(u"Остановка"_s), qPrintable(line));
    }
    QVERIFY(text.endsWith(u"\r\x1b[K"_s));
}

void CliTest::secondInterruptEndsAtOnce()
{
    QUORIN_FILE_ONLY("another program's write lock on the file, which a crawl waits for");
    Sandbox s;
    const QString slower = m_server.url(u"/slower/"_s);
    QCOMPARE(s.run({u"add-site"_s, slower}).status, 0);

    // Another program holds the write lock: the crawl waits for it before its first
    // request, and a stop cannot end that wait.
    s.store().exec(u"BEGIN IMMEDIATE"_s);
    // The open transaction holds the lock until the COMMIT at the end of the case. This connection
    // is the one that the sandbox keeps for the test, so store() must stay in use for nothing else
    // in between.
    s.store().exec(u"INSERT INTO web (url) VALUES ('http://held-site.ru/')"_s);
    QElapsedTimer clock;
    clock.start();
    auto p = s.start(services() + QStringList{u"crawl"_s, slower});
    // Until SQLite's busy wait, in which the program sleeps between tries.
    const QString syscall = u"/proc/%1/syscall"_s.arg(p->processId());
    // The file begins with the number of the system call in which the process is blocked, or with
    // the word "running". The two numbers are those of the x86-64 table. Waiting for this state,
    // and not for a fixed time, makes sure that the signal meets the wait for the lock.
    const auto asleep = [&] {
        const QByteArray call = ReadAll(syscall).split(' ').value(0);
        return call == "35" || call == "230"; // nanosleep, clock_nanosleep
    };
    // The condition also becomes true when the program has ended early, so the loop does not run
    // to its time-out in that case; the next check then tells the two apart.
    QTRY_VERIFY_WITH_TIMEOUT(asleep() || p->state() != QProcess::Running, 10000);
    QCOMPARE(p->state(), QProcess::Running);
    // The first Ctrl-C asks the crawl to stop, which still waits; the second does not wait.
    QCOMPARE(::kill(pid_t(p->processId()), SIGINT), 0);
    // Signals of the same kind are not queued: a second SIGINT sent while the first is still
    // pending would merge with it. The pause gives the program time to take the first one.
    QThread::msleep(300);
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    QCOMPARE(::kill(pid_t(p->processId()), SIGINT), 0);
    const Outcome o = Sandbox::finish(*p, clock);
    // The lock is released only after the program has ended. Earlier, the crawl could get it and
    // end by itself, and the time measured would prove nothing about the second signal.
    s.store().exec(u"COMMIT"_s);
    QCOMPARE(o.status, 130);
    QVERIFY2(sinceSecond.elapsed() < 2000, qPrintable(QString::number(sinceSecond.elapsed())));
    QVERIFY2(o.err.contains(u"Остановка сбора данных"_s), qPrintable(o.err));
    // The closing message is missing here, unlike after a single Ctrl-C: the program left at once
    // and did not go through its closing steps.
    QCOMPARE(o.out, QString());
    QVERIFY(FirstColumn(PagesView(s.store(), s.siteId(slower), s.store().today())).isEmpty());
}

// A Ctrl-C while the server has taken the request and says nothing ends the crawl
// without waiting for the answer or the time-out: the page is abandoned, the closing
// steps run.
void CliTest::interruptDuringASilentAnswer()
{
    FakeServer silent;
    // The answer would come after 600000 ms, ten minutes, and the run below sets httpTimeout to
    // the same ten minutes. finish() waits 30 seconds, so neither the answer nor the time-out can
    // be what ends the program in time.
    FakeResponse never = HtmlPage(u"<p>too late</p>"_s, 600000);
    silent.setDefault(never);
    silent.setResponse("/", HtmlPage(u"<a href=\"quiet.html\">q</a>"_s));
    Sandbox s;
    const QString site = silent.url(u"/"_s);
    QCOMPARE(s.run({u"add-site"_s, site}).status, 0);

    QElapsedTimer clock;
    clock.start();
    auto p = s.start(services() + QStringList{u"--set"_s, u"httpTimeout=600"_s, u"crawl"_s, site});
    // Waits until the server has the request for the second page in its record. A signal sent
    // before that would stop the crawl between two pages, which is a different situation.
    const auto asked = [&] {
        for (const SeenRequest &r : silent.requests())
            if (r.path == "/quiet.html")
                return true;
        return false;
    };
    while (!asked() && clock.elapsed() < 15000)
        QThread::msleep(20);
    QVERIFY(asked());
    QCOMPARE(::kill(pid_t(p->processId()), SIGINT), 0);
    const Outcome o = Sandbox::finish(*p, clock);
    QCOMPARE(o.status, 130);
    QCOMPARE(o.out, kCrawlDone + u'\n');
    // The start page was answered and keeps its row; the abandoned page has none.
    QCOMPARE(FirstColumn(PagesView(s.store(), s.siteId(site), s.store().today())), QStringList{site});
}

// Standard error is a pipe whose reader has gone: the crawl runs to its end without
// progress output and with its closing message.
void CliTest::progressToAClosedPipe()
{
    Sandbox s;
    QCOMPARE(s.run({u"add-site"_s, site()}).status, 0);
    // Both ends of the pipe belong to the test at first. With its reading end closed before the
    // start, any write by the program meets a broken pipe, which means SIGPIPE or the error EPIPE.
    // If the signal ended the program, the status would be -1.
    int fds[2];
    QCOMPARE(::pipe(fds), 0);
    ::close(fds[0]);
    QProcess p;
    p.setProcessEnvironment(s.environment());
    p.setProgram(QStringLiteral(QUORIN_CLI_PATH));
    p.setArguments(QStringList{u"--database"_s, s.database()} + services() + QStringList{u"crawl"_s, site()});
    // The number is copied so that the lambda holds its own value; it is used in the child, where
    // it takes the place of the pipe that QProcess made for standard error.
    const int writeEnd = fds[1];
    p.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDERR_FILENO); });
    QElapsedTimer clock;
    clock.start();
    p.start();
    QVERIFY(p.waitForStarted());
    ::close(fds[1]);
    const Outcome o = Sandbox::finish(p, clock);
    QCOMPARE(o.status, 0);
    QCOMPARE(o.out, kCrawlDone + u'\n');
    // The crawl that initTestCase made of the same site is the measure: the lost progress output
    // must not cost a single page or change their order.
    QCOMPARE(FirstColumn(PagesView(s.store(), s.siteId(site()), s.store().today())),
             FirstColumn(PagesView(m_collected->store(), m_collected->siteId(site()), m_collected->store().today())));
}

void CliTest::waitsForAnotherWriter()
{
    Sandbox s;
    s.store().addSite(u"http://first-site.ru/"_s);

    // Another program holds the write lock for a moment.
    s.store().exec(u"BEGIN IMMEDIATE"_s);
    // The row is not yet visible to others. It is also the proof at the end that the waiting
    // program did not overwrite or undo this transaction.
    s.store().exec(u"INSERT INTO web (url) VALUES ('http://held-site.ru/')"_s);
    QElapsedTimer clock;
    clock.start();
    auto p = s.start({u"add-site"_s, u"http://second-site.ru/"_s});
    QThread::msleep(800);
    // After 800 ms the program is still there, so it waits for the lock and does not give up at
    // the first refusal. The COMMIT then lets it go on.
    QCOMPARE(p->state(), QProcess::Running);
    s.store().exec(u"COMMIT"_s);
    const Outcome o = Sandbox::finish(*p, clock);
    QCOMPARE(o.err, QString());
    QCOMPARE(o.status, 0);
    // The clock was started before the program, so the pause above is included; a program that
    // finished sooner cannot have waited for the COMMIT.
    QVERIFY(o.ms >= 800);
    // Neither lost its row.
    QCOMPARE(s.run({u"sites"_s}).out, u"http://first-site.ru/\nhttp://held-site.ru/\nhttp://second-site.ru/\n"_s);
}

// Two crawls of the same Site at once: the second is refused while the first runs,
// and a claim left by a killed crawl does not keep the next one out. No page is
// stored twice.
void CliTest::oneCrawlOfASiteAtATime()
{
    Sandbox s;
    const QString slow = m_server.url(u"/slow/"_s);
    QCOMPARE(s.run({u"add-site"_s, slow}).status, 0);
    QCOMPARE(s.run({u"add-site"_s, site()}).status, 0);
    m_server.clearRequests();
    const auto slowPages = [&] {
        int n = 0;
        for (const SeenRequest &r : m_server.requests())
            n += r.path.startsWith("/slow/p");
        return n;
    };
    QElapsedTimer clock;
    clock.start();
    auto first = s.start(services() + QStringList{u"crawl"_s, slow});
    while (slowPages() < 2 && clock.elapsed() < 15000)
        QThread::msleep(20);
    // Two linked pages asked for means that the first crawl has made its claim and is well under
    // way, with most of its 30 delayed pages still to come.
    QVERIFY(slowPages() >= 2);

    const Outcome second = s.run(services() + QStringList{u"crawl"_s, slow});
    // The refusal names the Site and the number of the running process, so that the user can find
    // it.
    QCOMPARE(second.status, 1);
    QVERIFY2(second.err.contains(u"уже идёт"_s) && second.err.contains(slow)
                 && second.err.contains(QString::number(first->processId())), qPrintable(second.err));
    // Another Site is crawled meanwhile.
    QCOMPARE(s.run(services() + QStringList{u"crawl"_s, site()}).status, 0);
    // The first crawl must have outlasted both runs before it. Otherwise the success of the other
    // Site's crawl would not show that two Sites can be crawled at the same time.
    QCOMPARE(first->state(), QProcess::Running);

    // Killed: its claim stays in the file, and the next crawl takes it over.
    QCOMPARE(::kill(pid_t(first->processId()), SIGKILL), 0);
    // SIGKILL cannot be caught, so the program had no chance to withdraw its claim. Waiting here
    // makes sure that the process is gone before the next crawl looks whether the owner of the
    // claim still runs.
    first->waitForFinished();
    const Outcome third = s.run(services() + QStringList{u"crawl"_s, slow});
    QVERIFY2(third.status == 0, qPrintable(third.err));
    const QStringList pages = FirstColumn(PagesView(s.store(), s.siteId(slow), s.store().today()));
    // The root and its 30 pages. The rows that the killed crawl had already stored for today must
    // not be added to them, and the set in the next check, which drops repeats, has to keep the
    // same size.
    QCOMPARE(pages.size(), 31);
    QCOMPARE(QSet<QString>(pages.begin(), pages.end()).size(), 31);
}

void CliTest::failsWhenTheLockIsNotReleased()
{
    QUORIN_FILE_ONLY("another program's write lock on the file, which a write waits for");
    Sandbox s;
    s.store().addSite(u"http://first-site.ru/"_s);
    s.store().exec(u"BEGIN IMMEDIATE"_s);
    s.store().exec(u"INSERT INTO web (url) VALUES ('http://held-site.ru/')"_s);
    // The lock stays held for the whole run, as the COMMIT comes after it. The program has to wait
    // for its full busy time-out, then give up and say why.
    const Outcome o = s.run({u"add-site"_s, u"http://second-site.ru/"_s});
    s.store().exec(u"COMMIT"_s);
    QCOMPARE(o.status, 1);
    QVERIFY2(o.err.startsWith(u"quorin-web-cli: Ошибка базы данных: "_s), qPrintable(o.err));
    QVERIFY2(o.err.contains(u"locked"_s), qPrintable(o.err));
    QCOMPARE(o.err.count(u'\n'), 1);
    // Shows that the program waited and did not fail at the first attempt. Half a second is
    // allowed for, because the waits between SQLite's tries need not add up to the exact limit.
    QVERIFY(o.ms >= kBusyTimeoutMs - 500);
    // The transaction of the test went through, and the address of the failed run is not there, so
    // the failure left nothing half written.
    QCOMPARE(s.run({u"sites"_s}).out, u"http://first-site.ru/\nhttp://held-site.ru/\n"_s);
}

// Runs the cases with a QCoreApplication, so the tests need no display; reading the chart with
// QImage works without one too. The class with Q_OBJECT is defined in this source file and not in
// a header, so the generated meta-object code has to be included behind it.
QTEST_GUILESS_MAIN(CliTest)
#include "tst_cli.moc"
