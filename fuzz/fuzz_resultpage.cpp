// Result pages: the backlink search reading domains and citation indexes from the
// search's and the bar service's answers (through a stand-in HTTP client and a
// working database of its own), and the position check's rank on a result page.
#include "fuzzinput.h"

#include "backlinks/linksearch.h"
#include "common/httpclient.h"
#include "common/runcontext.h"
#include "common/settings.h"
#include "positions/positions.h"
#include "store/database.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace quorin;

namespace {

// Answers the first result page with `page`, every citation index request with `tic`
// and anything else with a failure.
class ScriptedHttp : public HttpClient
{
public:
    QString page, tic;
    int resultPages = 0;
    HttpResult get(const QString &url) override
    {
        HttpResult r;
        if (url.contains(QStringLiteral("/u?ver=2"))) {
            r.ok = true;
            r.body = tic;
        } else if (url.contains(QStringLiteral("/search?")) && resultPages++ == 0) {
            r.ok = true;
            r.body = page;
        }
        return r;
    }
    void disconnect() override {}
};

// Pauses between requests cost nothing here: the answers are already in memory.
class NoPauseContext : public RunContext
{
public:
    void pausePass() override {}
};

struct Database {
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    Database()
    {
        const QString path = dir.filePath(QStringLiteral("fuzz.web"));
        if (!EnsureDatabaseFile(path).ok || !OpenDatabase(path, QStringLiteral("fuzz")).ok)
            __builtin_trap();
        store = std::make_unique<Store>(QSqlDatabase::database(QStringLiteral("fuzz")));
        store->addSite(QStringLiteral("http://site.ru/"));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Database db;

    const auto [page, tic] = fuzz::TwoTexts(data, size);
    ScriptedHttp http;
    http.page = page;
    http.tic = tic;
    NoPauseContext ctx;
    ServiceSettings services;
    services.yahooHost = QStringLiteral("search.example");
    services.barHost = QStringLiteral("bar.example");
    QUORIN_FUZZ_CHECK(SearchLinks(*db.store, http, ctx, QStringLiteral("http://site.ru/"), services)
                      == QString::fromUtf16(kSearchLinksDone));
    // Every stored citation index is the whole number that the answer gave.
    QSqlQuery q = db.store->exec(QStringLiteral("SELECT count(*) FROM links WHERE typeof(tic) <> 'integer'"));
    QUORIN_FUZZ_CHECK(q.next() && q.value(0).toInt() == 0);
    q.finish();

    const int rank = RankOnPage(page, SitePattern(tic));
    QUORIN_FUZZ_CHECK(rank >= 0);
    QUORIN_FUZZ_CHECK(rank == 0 || page.size() > 0);
    return 0;
}
