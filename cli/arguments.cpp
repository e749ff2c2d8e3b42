#include "arguments.h"
#include "queuecommands.h"
#include "schedulecommands.h"

#include "common/oauth.h"
#include "common/searchkeys.h"
#include "common/secrets.h"
#include "common/settings.h"

#include <QRegularExpression>
#include <QSet>

#include <climits>

namespace quorin::cli {
namespace {

struct CommandForm {
    const char *name;
    const char *synopsis;
    int arguments;
    QSet<QString> options; // the command's own options, without "--"
};

const QList<CommandForm> &Commands()
{
    static const QList<CommandForm> commands = {
        {"sites", "sites", 0, {}},
        {"add-site", "add-site SITE", 1, {}},
        {"delete-site", "delete-site SITE", 1, {}},
        {"dates", "dates SITE pages|links|webmaster", 2, {}},
        {"crawl", "crawl SITE [--exclude FRAGMENT]... [--keep] | crawl SITE --resume", 1,
         {QStringLiteral("exclude"), QStringLiteral("resume"), QStringLiteral("keep")}},
        {"phrases", "phrases SITE", 1, {}},
        {"add-phrase", "add-phrase SITE PHRASE", 2, {}},
        {"delete-phrase", "delete-phrase SITE ID", 2, {}},
        {"positions", "positions SITE [--depth N] [--source portal|yandex-api|serpapi] [--dry-run]", 1,
         {QStringLiteral("depth"), QStringLiteral("source"), QStringLiteral("dry-run")}},
        {"history", "history SITE ID [--source S] [--competitors]", 2,
         {QStringLiteral("source"), QStringLiteral("competitors")}},
        {"competitors", "competitors SITE", 1, {}},
        {"add-competitor", "add-competitor SITE HOST", 2, {}},
        {"delete-competitor", "delete-competitor SITE HOST", 2, {}},
        {"backlinks", "backlinks SITE", 1, {}},
        {"import-webmaster", "import-webmaster SITE FILE", 2, {}},
        {"show", "show pages|links|webmaster|answers|facts|issues|backlink-pages|sqi SITE [--date DATE] [--all] "
                 "[--kind KIND] | show inlinks SITE URL [--date DATE] | "
                 "show queries SITE --source S [--from DATE] [--to DATE] | show query-history SITE --source S QUERY",
         2, {QStringLiteral("date"), QStringLiteral("all"), QStringLiteral("kind"), QStringLiteral("source"),
             QStringLiteral("from"), QStringLiteral("to")}},
        {"compare", "compare SITE [--from DATE] [--to DATE] [--change KIND]...", 1,
         {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("change")}},
        {"export", "export KIND SITE [QUERY] --output FILE [--date DATE] [--no-subdomains] [--phrase ID] [--size WxH] "
                   "[--source S] [--competitors] [--from DATE] [--to DATE]", 2,
         {QStringLiteral("output"), QStringLiteral("date"), QStringLiteral("no-subdomains"), QStringLiteral("phrase"),
          QStringLiteral("size"), QStringLiteral("source"), QStringLiteral("competitors"), QStringLiteral("from"),
          QStringLiteral("to")}},
        {"console", "console SITE --source yandex|google|bing [--from DATE] [--to DATE] [--refresh]", 1,
         {QStringLiteral("source"), QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("refresh")}},
        {"login", "login yandex [--token-stdin] | login google [--key-file FILE] | login bing | "
                  "login yandex-search | login serpapi | login database", 1,
         {QStringLiteral("token-stdin"), QStringLiteral("key-file")}},
        {"logout", "logout yandex|google|bing|yandex-search|serpapi|database", 1, {}},
        {"accounts", "accounts", 0, {}},
        {"copy-database", "copy-database FROM TO", 2, {}},
    };
    return commands;
}

const CommandForm *FindCommand(const QString &name)
{
    for (const CommandForm &c : Commands())
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

const QStringList kTables = {QStringLiteral("pages"), QStringLiteral("links"), QStringLiteral("webmaster")};
const QStringList kExportKinds = {QStringLiteral("pages"), QStringLiteral("html-sitemap"), QStringLiteral("xml-sitemap"),
                                  QStringLiteral("phrases"), QStringLiteral("links"), QStringLiteral("webmaster"),
                                  QStringLiteral("chart"), QStringLiteral("pages-csv"), QStringLiteral("answers-csv"),
                                  QStringLiteral("facts-csv"), QStringLiteral("issues-csv"), QStringLiteral("facts-xlsx"),
                                  QStringLiteral("issues-xlsx"), QStringLiteral("audit-html"), QStringLiteral("phrases-csv"),
                                  QStringLiteral("queries-csv"), QStringLiteral("query-history-csv"),
                                  QStringLiteral("sqi-csv"), QStringLiteral("backlink-pages-csv"),
                                  QStringLiteral("compare-csv"), QStringLiteral("compare-html")};
// What `show` lists besides the dated tables.
const QStringList kAuditViews = {QStringLiteral("facts"), QStringLiteral("issues"), QStringLiteral("inlinks")};
// What the webmaster consoles gave, as show lists it.
const QStringList kConsoleListings = {QStringLiteral("queries"), QStringLiteral("query-history"),
                                      QStringLiteral("sqi"), QStringLiteral("backlink-pages")};
const QStringList kConsoleSources = {QStringLiteral("yandex"), QStringLiteral("google"), QStringLiteral("bing")};
const QStringList kGlobalOptions = {QStringLiteral("database"), QStringLiteral("set"), QStringLiteral("quiet"),
                                    QStringLiteral("version")};
const QStringList kValueOptions = {QStringLiteral("database"), QStringLiteral("set"), QStringLiteral("exclude"),
                                   QStringLiteral("depth"), QStringLiteral("date"), QStringLiteral("output"),
                                   QStringLiteral("phrase"), QStringLiteral("size"), QStringLiteral("kind"),
                                   QStringLiteral("key-file"), QStringLiteral("source"), QStringLiteral("from"),
                                   QStringLiteral("to"), QStringLiteral("change")};
const QStringList kCommandOptions = {QStringLiteral("exclude"), QStringLiteral("depth"), QStringLiteral("date"),
                                     QStringLiteral("output"), QStringLiteral("no-subdomains"), QStringLiteral("phrase"),
                                     QStringLiteral("size"), QStringLiteral("all"), QStringLiteral("resume"),
                                     QStringLiteral("kind"), QStringLiteral("token-stdin"), QStringLiteral("key-file"),
                                     QStringLiteral("source"), QStringLiteral("from"), QStringLiteral("to"),
                                     QStringLiteral("refresh"), QStringLiteral("keep"), QStringLiteral("change"), QStringLiteral("dry-run"),
                                     QStringLiteral("competitors")};
const QStringList kPositionSources = {QStringLiteral("portal"), QStringLiteral("yandex-api"), QStringLiteral("serpapi")};

// The settings that name a console's host: https only, so a bare host with an
// optional port.
bool IsConsoleHostSetting(const QString &key)
{
    for (const char *name : {keys::yandexApiHost, keys::yandexOAuthHost, keys::googleApiHost, keys::googleOAuthHost,
                             keys::googleAuthHost, keys::bingApiHost, keys::yandexSearchHost, keys::yandexOperationHost,
                             keys::serpapiHost})
        if (key == QLatin1String(name))
            return true;
    return false;
}

QString Quoted(const QString &text)
{
    return u'\'' + text + u'\'';
}

std::optional<qint64> WholeNumber(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || text.trimmed() != text || text.startsWith(u'+'))
        return std::nullopt;
    return value;
}

// Takes one option token apart: "--name", "--name=value" or "--name value".
struct OptionToken {
    QString name;
    std::optional<QString> value;
};

OptionToken SplitOption(const QString &token)
{
    OptionToken t;
    const qsizetype eq = token.indexOf(u'=');
    if (eq > 2) {
        t.name = token.mid(2, eq - 2);
        t.value = token.mid(eq + 1);
    } else {
        t.name = token.mid(2);
    }
    return t;
}

bool IsOption(const QString &token)
{
    return token.size() > 1 && token.startsWith(u'-');
}

std::optional<UsageError> CheckSetting(const QString &text, QList<QPair<QString, QString>> *settings)
{
    const qsizetype eq = text.indexOf(u'=');
    if (eq <= 0)
        return UsageError{QStringLiteral("--set wants KEY=VALUE, not ") + Quoted(text)};
    const QString key = text.left(eq);
    const QString value = text.mid(eq + 1);
    if (!OverridableSettings().contains(key))
        return UsageError{QStringLiteral("unknown setting ") + Quoted(key) + QStringLiteral(" (known: ")
                          + OverridableSettings().join(QStringLiteral(", ")) + u')'};
    if (key == QLatin1String(keys::httpTimeout)) {
        const auto n = WholeNumber(value);
        if (!n || *n < 1 || *n > kMaxHttpTimeoutSeconds)
            return UsageError{QStringLiteral("the setting 'httpTimeout' wants a whole number from 1 to %1, not ")
                                  .arg(kMaxHttpTimeoutSeconds)
                              + Quoted(value)};
    } else if (key == QLatin1String(keys::tops)) {
        const auto n = WholeNumber(value);
        if (!n || *n < 1 || *n > 1000000)
            return UsageError{QStringLiteral("the setting ") + Quoted(key) + QStringLiteral(" wants a whole number of 1 or more, not ")
                              + Quoted(value)};
    } else if (key == QLatin1String(keys::maxPages) || key == QLatin1String(keys::maxDepth)) {
        const auto n = WholeNumber(value);
        if (!n || *n < 0 || *n > INT_MAX)
            return UsageError{QStringLiteral("the setting ") + Quoted(key)
                              + QStringLiteral(" wants a whole number, 0 for no limit, not ") + Quoted(value)};
    } else if (key == QLatin1String(keys::scheduleWait)) {
        const auto n = WholeNumber(value);
        if (!n || *n < 0 || *n > kMaxScheduleWaitSeconds)
            return UsageError{QStringLiteral("the setting 'scheduleWait' wants a whole number of seconds from 0 to %1, not ")
                                  .arg(kMaxScheduleWaitSeconds)
                              + Quoted(value)};
    } else if (key == QLatin1String(keys::explink) || key == QLatin1String(keys::robots)
               || key == QLatin1String(keys::sitemaps) || key == QLatin1String(keys::scheduleNotify)) {
        if (value != u'0' && value != u'1')
            return UsageError{QStringLiteral("the setting ") + Quoted(key) + QStringLiteral(" wants 0 or 1, not ") + Quoted(value)};
    } else if (key == QLatin1String(keys::crawlDelay)) {
        const auto n = WholeNumber(value);
        if (!n || *n < 0 || *n > kMaxCrawlDelayMs)
            return UsageError{QStringLiteral("the setting 'crawlDelay' wants a whole number of milliseconds, not ")
                              + Quoted(value)};
    } else if (key == QLatin1String(keys::titleMax) || key == QLatin1String(keys::descriptionMax)
               || key == QLatin1String(keys::slowMs) || key == QLatin1String(keys::deepPages)
               || key == QLatin1String(keys::lowWords)) {
        const auto n = WholeNumber(value);
        if (!n || *n < 1 || *n > INT_MAX)
            return UsageError{QStringLiteral("the setting ") + Quoted(key) + QStringLiteral(" wants a whole number of 1 or more, not ")
                              + Quoted(value)};
    } else if (key == QLatin1String(keys::connections)) {
        const auto n = WholeNumber(value);
        if (!n || *n < 1 || *n > kMaxConnections)
            return UsageError{QStringLiteral("the setting 'connections' wants a whole number from 1 to %1, not ")
                                  .arg(kMaxConnections)
                              + Quoted(value)};
    } else if (key == QLatin1String(keys::readThreads)) {
        const auto n = WholeNumber(value);
        if (!n || *n < 0 || *n > kMaxReadThreads)
            return UsageError{QStringLiteral("the setting 'readThreads' wants a whole number from 0 to %1, not ")
                                  .arg(kMaxReadThreads)
                              + Quoted(value)};
    } else if (key == QLatin1String(keys::userAgent)) {
        if (value.trimmed().isEmpty())
            return UsageError{QStringLiteral("the setting 'userAgent' wants a text")};
    } else if (key == QLatin1String(keys::proxy)) {
        // Empty: no proxy.
    } else if (key == QLatin1String(keys::linkRules)) {
        if (value != QLatin1String("classic") && value != QLatin1String("standard"))
            return UsageError{QStringLiteral("the setting 'linkRules' wants classic or standard, not ") + Quoted(value)};
    } else if (key == QLatin1String(keys::caFile)) {
        // Any file name; an empty one means the system's store alone.
    } else if (IsConsoleHostSetting(key)) {
        static const QRegularExpression host(QStringLiteral("^[A-Za-z0-9.-]+(:[0-9]{1,5})?$"));
        if (!host.match(value).hasMatch())
            return UsageError{QStringLiteral("the setting ") + Quoted(key)
                              + QStringLiteral(" wants a host, optionally with a port, reached over https only, not ")
                              + Quoted(value)};
    } else if (key == QLatin1String(keys::positionSource)) {
        if (!kPositionSources.contains(value))
            return UsageError{QStringLiteral("the setting 'positionSource' wants portal, yandex-api or serpapi, not ")
                              + Quoted(value)};
    } else if (key == QLatin1String(keys::searchRegion)) {
        const auto n = WholeNumber(value);
        if (!value.isEmpty() && (!n || *n < 0 || *n > INT_MAX))
            return UsageError{QStringLiteral("the setting 'searchRegion' wants a Yandex region id (a whole number), not ")
                              + Quoted(value)};
    } else if (key == QLatin1String(keys::searchLanguage)) {
        static const QRegularExpression language(QStringLiteral("^([a-z]{2}(-[A-Za-z]{2})?)?$"));
        if (!language.match(value).hasMatch())
            return UsageError{QStringLiteral("the setting 'searchLanguage' wants a language code such as ru or en, not ")
                              + Quoted(value)};
    } else if (key == QLatin1String(keys::yandexFolderId)) {
        static const QRegularExpression folder(QStringLiteral("^[A-Za-z0-9]*$"));
        if (!folder.match(value).hasMatch())
            return UsageError{QStringLiteral("the setting 'yandexFolderId' wants a folder id (letters and digits), not ")
                              + Quoted(value)};
    } else if (key == QLatin1String(keys::searchLocation)) {
        // Any place name the service knows; empty: none.
    } else if (key == QLatin1String(keys::yandexClientId) || key == QLatin1String(keys::googleClientId)) {
        // The application's id as the console gave it; empty: none.
    } else if (value.isEmpty()) {
        return UsageError{QStringLiteral("the setting ") + Quoted(key) + QStringLiteral(" wants a host")};
    }
    settings->append({key, value});
    return std::nullopt;
}

} // namespace

QStringList OverridableSettings()
{
    return {QLatin1String(keys::yandexHost), QLatin1String(keys::qipHost), QLatin1String(keys::yahooHost),
            QLatin1String(keys::barHost), QLatin1String(keys::httpTimeout), QLatin1String(keys::tops),
            QLatin1String(keys::explink), QLatin1String(keys::maxPages), QLatin1String(keys::maxDepth),
            QLatin1String(keys::robots), QLatin1String(keys::crawlDelay), QLatin1String(keys::userAgent),
            QLatin1String(keys::proxy), QLatin1String(keys::linkRules), QLatin1String(keys::caFile),
            QLatin1String(keys::connections), QLatin1String(keys::readThreads), QLatin1String(keys::sitemaps), QLatin1String(keys::titleMax), QLatin1String(keys::descriptionMax),
            QLatin1String(keys::slowMs), QLatin1String(keys::deepPages), QLatin1String(keys::lowWords), QLatin1String(keys::yandexApiHost),
            QLatin1String(keys::yandexOAuthHost), QLatin1String(keys::googleApiHost), QLatin1String(keys::googleOAuthHost),
            QLatin1String(keys::googleAuthHost), QLatin1String(keys::bingApiHost), QLatin1String(keys::yandexClientId),
            QLatin1String(keys::googleClientId), QLatin1String(keys::scheduleWait), QLatin1String(keys::scheduleNotify),
            QLatin1String(keys::positionSource), QLatin1String(keys::searchRegion), QLatin1String(keys::searchLocation),
            QLatin1String(keys::searchLanguage), QLatin1String(keys::yandexFolderId), QLatin1String(keys::yandexSearchHost),
            QLatin1String(keys::yandexOperationHost), QLatin1String(keys::serpapiHost)};
}

std::variant<Invocation, UsageError> ParseArguments(const QStringList &args)
{
    Invocation inv;
    qsizetype i = 0;
    const qsizetype n = args.size();

    // The value of an option: after "=" or the next word.
    const auto takeValue = [&](const OptionToken &t, QString *value) -> std::optional<UsageError> {
        if (t.value) {
            *value = *t.value;
            return std::nullopt;
        }
        if (i + 1 >= n)
            return UsageError{QStringLiteral("option --") + t.name + QStringLiteral(" needs a value")};
        *value = args[++i];
        return std::nullopt;
    };

    // Options before the command.
    for (; i < n; ++i) {
        const QString &token = args[i];
        if (token == QLatin1String("--")) {
            ++i;
            break;
        }
        if (!IsOption(token))
            break;
        if (token == QLatin1String("-h") || token == QLatin1String("--help")) {
            inv.help = true;
            return inv;
        }
        if (!token.startsWith(QLatin1String("--")))
            return UsageError{QStringLiteral("unknown option ") + Quoted(token)};
        const OptionToken t = SplitOption(token);
        if (!kGlobalOptions.contains(t.name)) {
            if (kCommandOptions.contains(t.name))
                return UsageError{QStringLiteral("option --") + t.name + QStringLiteral(" belongs after its command")};
            return UsageError{QStringLiteral("unknown option ") + Quoted(token)};
        }
        if (!kValueOptions.contains(t.name) && t.value)
            return UsageError{QStringLiteral("option --") + t.name + QStringLiteral(" takes no value")};
        QString value;
        if (t.name == QLatin1String("database")) {
            if (auto e = takeValue(t, &value))
                return *e;
            if (value.isEmpty())
                return UsageError{QStringLiteral("option --database needs a file name")};
            inv.databasePath = value;
        } else if (t.name == QLatin1String("set")) {
            if (auto e = takeValue(t, &value))
                return *e;
            if (auto e = CheckSetting(value, &inv.settings))
                return *e;
        } else if (t.name == QLatin1String("quiet")) {
            inv.quiet = true;
        } else if (t.name == QLatin1String("version")) {
            inv.version = true;
        }
    }
    if (inv.version)
        return inv;
    if (i >= n)
        return UsageError{QStringLiteral("no command given")};

    inv.command = args[i++];
    // The schedule and queue commands take their words apart themselves
    // (schedulecommands.cpp, queuecommands.cpp).
    if (inv.command == QLatin1String("schedule") || IsQueueCommand(inv.command)) {
        inv.arguments = args.mid(i);
        const qsizetype words = inv.arguments.indexOf(QLatin1String("--"));
        for (const QString &token : inv.arguments.mid(0, words < 0 ? inv.arguments.size() : words))
            inv.help = inv.help || token == QLatin1String("--help") || token == QLatin1String("-h");
        if (inv.help)
            return inv;
        if (auto e = IsQueueCommand(inv.command) ? CheckQueueArguments(inv.command, inv.arguments)
                                                  : CheckScheduleArguments(inv.arguments))
            return *e;
        return inv;
    }
    const CommandForm *form = FindCommand(inv.command);
    if (!form)
        return UsageError{QStringLiteral("unknown command ") + Quoted(inv.command)};
    const QString synopsis = QStringLiteral("usage: quorin-web-cli [OPTIONS] ") + QLatin1String(form->synopsis);

    // The command's words and options, in any order; after "--" only words.
    QSet<QString> given;
    bool wordsOnly = false;
    for (; i < n; ++i) {
        const QString &token = args[i];
        if (wordsOnly || !IsOption(token)) {
            inv.arguments << token;
            continue;
        }
        if (token == QLatin1String("--")) {
            wordsOnly = true;
            continue;
        }
        if (token == QLatin1String("-h") || token == QLatin1String("--help")) {
            inv.help = true;
            return inv;
        }
        if (!token.startsWith(QLatin1String("--")))
            return UsageError{QStringLiteral("unknown option ") + Quoted(token) + u'\n' + synopsis};
        const OptionToken t = SplitOption(token);
        if (kGlobalOptions.contains(t.name))
            return UsageError{QStringLiteral("option --") + t.name + QStringLiteral(" belongs before the command")};
        if (!kCommandOptions.contains(t.name))
            return UsageError{QStringLiteral("unknown option ") + Quoted(token) + u'\n' + synopsis};
        if (!form->options.contains(t.name))
            return UsageError{QStringLiteral("option --") + t.name + QStringLiteral(" does not apply to ") + Quoted(inv.command)
                              + u'\n' + synopsis};
        if (t.name != QLatin1String("exclude") && t.name != QLatin1String("change") && given.contains(t.name))
            return UsageError{QStringLiteral("option --") + t.name + QStringLiteral(" given twice")};
        given.insert(t.name);
        if (!kValueOptions.contains(t.name)) {
            if (t.value)
                return UsageError{QStringLiteral("option --") + t.name + QStringLiteral(" takes no value")};
            if (t.name == QLatin1String("all"))
                inv.all = true;
            else if (t.name == QLatin1String("resume"))
                inv.resume = true;
            else if (t.name == QLatin1String("refresh"))
                inv.refresh = true;
            else if (t.name == QLatin1String("token-stdin"))
                inv.tokenStdin = true;
            else if (t.name == QLatin1String("keep"))
                inv.keep = true;
            else if (t.name == QLatin1String("dry-run"))
                inv.dryRun = true;
            else if (t.name == QLatin1String("competitors"))
                inv.competitors = true;
            else
                inv.noSubdomains = true;
            continue;
        }
        QString value;
        if (auto e = takeValue(t, &value))
            return *e;
        if (t.name == QLatin1String("exclude")) {
            inv.excludes << value;
        } else if (t.name == QLatin1String("depth")) {
            const auto depth = WholeNumber(value);
            if (!depth || *depth < 1 || *depth > 1000000)
                return UsageError{QStringLiteral("--depth wants a whole number of 1 or more, not ") + Quoted(value)};
            inv.depth = int(*depth);
        } else if (t.name == QLatin1String("date")) {
            inv.date = value;
        } else if (t.name == QLatin1String("source")) {
            inv.source = value; // its values depend on the command's words: checked below
        } else if (t.name == QLatin1String("from")) {
            inv.from = value;
        } else if (t.name == QLatin1String("to")) {
            inv.to = value;
        } else if (t.name == QLatin1String("kind")) {
            inv.kind = value;
        } else if (t.name == QLatin1String("change")) {
            inv.changes << value;
        } else if (t.name == QLatin1String("output")) {
            if (value.isEmpty())
                return UsageError{QStringLiteral("option --output needs a file name")};
            inv.output = value;
        } else if (t.name == QLatin1String("phrase")) {
            const auto id = WholeNumber(value);
            if (!id)
                return UsageError{QStringLiteral("--phrase wants a phrase ID (a whole number), not ") + Quoted(value)};
            inv.phraseId = *id;
        } else if (t.name == QLatin1String("size")) {
            static const QRegularExpression form(QStringLiteral("^([0-9]{1,5})x([0-9]{1,5})$"));
            const QRegularExpressionMatch m = form.match(value);
            const int w = m.hasMatch() ? m.captured(1).toInt() : 0;
            const int h = m.hasMatch() ? m.captured(2).toInt() : 0;
            if (w < 16 || h < 16 || w > 10000 || h > 10000)
                return UsageError{QStringLiteral("--size wants WIDTHxHEIGHT in pixels (16 to 10000 each), not ") + Quoted(value)};
            inv.size = QSize(w, h);
        } else if (t.name == QLatin1String("key-file")) {
            if (value.isEmpty())
                return UsageError{QStringLiteral("option --key-file needs a file name")};
            inv.keyFile = value;
        }
    }

    // "show inlinks" names the page too, and one query's history takes the query as a further word.
    const bool inlinks = inv.command == QLatin1String("show") && inv.arguments.value(0) == QLatin1String("inlinks");
    const bool withQuery = (inv.command == QLatin1String("show") && inv.arguments.value(0) == QLatin1String("query-history"))
        || (inv.command == QLatin1String("export") && inv.arguments.value(0) == QLatin1String("query-history-csv"));
    if (inv.arguments.size() != form->arguments + (inlinks || withQuery ? 1 : 0))
        return UsageError{QStringLiteral("wrong number of arguments for ") + Quoted(inv.command) + u'\n' + synopsis};
    if (inv.command == QLatin1String("copy-database") && !inv.databasePath.isEmpty())
        return UsageError{QStringLiteral("option --database does not apply to 'copy-database': FROM and TO name the "
                                         "databases")
                          + u'\n' + synopsis};
    const QString first = inv.arguments.value(0);
    const QString consoleKind =
        inv.command == QLatin1String("export") && first.endsWith(QLatin1String("-csv")) ? first.chopped(4) : first;
    const bool consoleData = inv.command == QLatin1String("console")
        || ((inv.command == QLatin1String("show") || inv.command == QLatin1String("export"))
            && kConsoleListings.contains(consoleKind));
    const bool bySource = inv.command == QLatin1String("console") || consoleKind == QLatin1String("queries")
        || consoleKind == QLatin1String("query-history");
    // --source names a console for the console data and a source of positions for the
    // phrases' checks.
    const bool positionsData = inv.command == QLatin1String("positions") || inv.command == QLatin1String("history")
        || (inv.command == QLatin1String("export")
            && (first == QLatin1String("phrases") || first == QLatin1String("phrases-csv")
                || first == QLatin1String("chart")));
    if (!inv.source.isEmpty() && !consoleData && !positionsData && inv.command == QLatin1String("export"))
        return UsageError{QStringLiteral("option --source applies to the phrases, phrases-csv and chart exports only "
                                         "(and to the consoles' queries-csv and query-history-csv)")};
    if (!inv.source.isEmpty() && positionsData && !kPositionSources.contains(inv.source))
        return UsageError{QStringLiteral("--source wants portal, yandex-api or serpapi, not ") + Quoted(inv.source)};
    if (!inv.source.isEmpty() && consoleData && !kConsoleSources.contains(inv.source))
        return UsageError{QStringLiteral("--source is yandex, google or bing, not ") + Quoted(inv.source)};
    if (bySource && consoleData && inv.source.isEmpty())
        return UsageError{QStringLiteral("--source yandex|google|bing is needed\n") + synopsis};
    // --from and --to also name the two crawls of a comparison.
    const bool comparison = inv.command == QLatin1String("compare")
        || (inv.command == QLatin1String("export") && first.startsWith(QLatin1String("compare-")));
    if (!consoleData && !comparison && (inv.from || inv.to) && inv.source.isEmpty()
        && inv.command == QLatin1String("export"))
        return UsageError{QStringLiteral("options --from and --to apply to the compare-csv and compare-html "
                                         "exports only, and to queries-csv")};
    if (!consoleData && ((!inv.source.isEmpty() && !positionsData) || (!comparison && (inv.from || inv.to))))
        return UsageError{QStringLiteral("options --source, --from and --to apply to the console data only "
                                         "(--from and --to to a comparison too)")};
    if (consoleData && (inv.from || inv.to) && inv.command != QLatin1String("console")
        && consoleKind != QLatin1String("queries"))
        return UsageError{QStringLiteral("options --from and --to apply to 'console' and the queries only")};
    if (consoleData && !bySource && !inv.source.isEmpty())
        return UsageError{QStringLiteral("option --source does not apply to ") + Quoted(consoleKind)};
    if (consoleData && inv.date && consoleKind != QLatin1String("backlink-pages"))
        return UsageError{QStringLiteral("option --date applies to the backlink pages only")};

    // Words that must have a given form.
    if (inv.command == QLatin1String("dates") && !kTables.contains(inv.arguments[1]))
        return UsageError{QStringLiteral("the table is pages, links or webmaster, not ") + Quoted(inv.arguments[1])};
    if (inv.command == QLatin1String("show") && !kTables.contains(inv.arguments[0])
        && inv.arguments[0] != QLatin1String("answers") && !kAuditViews.contains(inv.arguments[0])
        && !kConsoleListings.contains(inv.arguments[0]))
        return UsageError{QStringLiteral("the table is pages, links or webmaster, or answers, facts, issues or "
                                         "inlinks, not ")
                          + Quoted(inv.arguments[0])};
    if (inv.kind && (inv.command != QLatin1String("show") || inv.arguments[0] != QLatin1String("issues")))
        return UsageError{QStringLiteral("option --kind applies to 'show issues' only")};
    if (inv.resume && !inv.excludes.isEmpty())
        return UsageError{QStringLiteral("option --exclude does not go with --resume: the crawl goes on with the "
                                         "exclusions it began with")};
    if (inv.resume && inv.keep)
        return UsageError{QStringLiteral("option --keep does not go with --resume: going on replaces nothing")};
    if (inv.command == QLatin1String("show") && inv.all && inv.arguments[0] != QLatin1String("answers"))
        return UsageError{QStringLiteral("option --all applies to 'show answers' only")};
    if ((inv.command == QLatin1String("delete-phrase") || inv.command == QLatin1String("history"))
        && !WholeNumber(inv.arguments[1]))
        return UsageError{QStringLiteral("ID is a phrase's number (a whole number), not ") + Quoted(inv.arguments[1])};
    if (inv.command == QLatin1String("login") || inv.command == QLatin1String("logout")) {
        const std::optional<Service> service = ServiceNamed(inv.arguments[0]);
        const bool searchApi = SearchApiNamed(inv.arguments[0]).has_value();
        const bool database = inv.arguments[0] == QLatin1String("database");
        if (!service && !searchApi && !database)
            return UsageError{QStringLiteral("the service is yandex, google or bing, not ") + Quoted(inv.arguments[0])};
        if (inv.tokenStdin && service != Service::Yandex)
            return UsageError{QStringLiteral("option --token-stdin applies to 'login yandex' only")};
        if (!inv.keyFile.isEmpty() && service != Service::Google)
            return UsageError{QStringLiteral("option --key-file applies to 'login google' only")};
    }
    if (inv.command == QLatin1String("export")) {
        const QString &kind = inv.arguments[0];
        if (!kExportKinds.contains(kind))
            return UsageError{QStringLiteral("unknown export ") + Quoted(kind) + QStringLiteral(" (known: ")
                              + kExportKinds.join(QStringLiteral(", ")) + u')'};
        if (inv.output.isEmpty())
            return UsageError{QStringLiteral("export needs --output FILE\n") + synopsis};
        const bool chart = kind == QLatin1String("chart");
        if (comparison && inv.date)
            return UsageError{QStringLiteral("option --date does not apply to the ") + kind
                              + QStringLiteral(" export: the dates are --from and --to")};
        const bool backlinks = kind == QLatin1String("links") || kind == QLatin1String("webmaster");
        if (inv.date && (chart || kind == QLatin1String("phrases") || kind == QLatin1String("phrases-csv")))
            return UsageError{QStringLiteral("option --date does not apply to the ") + kind + QStringLiteral(" export")};
        if (inv.noSubdomains && !backlinks)
            return UsageError{QStringLiteral("option --no-subdomains applies to the links and webmaster exports only")};
        if (!chart && (inv.phraseId || inv.size))
            return UsageError{QStringLiteral("options --phrase and --size apply to the chart export only")};
        if (inv.competitors && !chart)
            return UsageError{QStringLiteral("option --competitors applies to the chart export only")};
        if (chart && !inv.phraseId)
            return UsageError{QStringLiteral("the chart export needs --phrase ID")};
        if (chart) {
            const QString suffix = inv.output.section(u'.', -1).toLower();
            if (!inv.output.contains(u'.') || (suffix != QLatin1String("png") && suffix != QLatin1String("bmp")))
                return UsageError{QStringLiteral("the chart file's name must end in .png or .bmp")};
        }
    }
    return inv;
}

QString UsageText()
{
    return QStringLiteral(
        "Usage: quorin-web-cli [--database FILE] [--set KEY=VALUE]... [--quiet] COMMAND [ARGUMENTS]\n"
        "Commands: sites, add-site, delete-site, dates, crawl, phrases, add-phrase, delete-phrase,\n"
        "          positions, history, competitors, add-competitor, delete-competitor, backlinks,\n"
        "          import-webmaster, console, show, compare, export, login, logout, accounts,\n"
        "          schedule, queue, worker, copy-database\n"
        "Try 'quorin-web-cli --help' for more.\n");
}

QString HelpText()
{
    return QStringLiteral(
        "Usage: quorin-web-cli [OPTIONS] COMMAND [ARGUMENTS]\n"
        "\n"
        "Quorin WEB without a window: every collection and export of the desktop program, on\n"
        "the same working database and settings. The files it writes are those of the\n"
        "desktop program's exports, byte for byte.\n"
        "\n"
        "Options (before the command):\n"
        "  --database FILE     the working database (default: quorin.web in your documents\n"
        "                      folder, the desktop program's file); a missing file is\n"
        "                      created from the template; or a PostgreSQL database as a\n"
        "                      libpq URI, postgresql://USER@HOST:PORT/DBNAME (the password\n"
        "                      from ~/.pgpass, never in the URI)\n"
        "  --set KEY=VALUE     a setting for this run only, never written (repeatable). KEY is\n"
        "                      yandexHost, qipHost, yahooHost, barHost (hosts, optionally with\n"
        "                      a port), httpTimeout (seconds, 1 to 600), tops (check depth),\n"
        "                      explink (0 or 1), maxPages or maxDepth (crawl limits, 0 for\n"
        "                      none), robots (1: obey robots.txt), crawlDelay (ms between\n"
        "                      requests), userAgent (text), proxy (empty, env or an\n"
        "                      address), linkRules (classic or standard), caFile (a file\n"
        "                      of CA certificates trusted besides the system's),\n"
        "                      connections (requests at once under the standard link rules,\n"
        "                      1 to 16), readThreads (threads reading their pages, 0 to\n"
        "                      16; 0: the cores, at most 8); the webmaster consoles' hosts\n"
        "                      yandexApiHost, yandexOAuthHost, googleApiHost, googleOAuthHost,\n"
        "                      googleAuthHost, bingApiHost (https only) and the\n"
        "                      applications' ids yandexClientId, googleClientId,\n"
        "                      scheduleWait (seconds a scheduled run waits for a\n"
        "                      running collection of its Site, 0 to 86400) or\n"
        "                      scheduleNotify (0: no desktop notification when a scheduled\n"
        "                      run ends); the position check's positionSource (portal,\n"
        "                      yandex-api or serpapi), searchRegion (a Yandex region id,\n"
        "                      213 for Moscow), searchLocation (a place for SerpApi),\n"
        "                      searchLanguage (ru, en ...), yandexFolderId (the Yandex\n"
        "                      Cloud folder), yandexSearchHost, yandexOperationHost and\n"
        "                      serpapiHost (https only). Other values come from the\n"
        "                      desktop program's settings.\n"
        "  --quiet             no progress output\n"
        "  --help              this text\n"
        "  --version           the program's version\n"
        "\n"
        "Commands. SITE is a Site's address exactly as stored (see 'sites'); DATE is\n"
        "DD.MM.YYYY and defaults to the newest collection date of the table, as the desktop\n"
        "program selects it; ID is a phrase's number (see 'phrases').\n"
        "  sites                      the Sites' addresses, one a line, alphabetically\n"
        "  add-site SITE              adds a Site: the address must contain \"http://\" or\n"
        "                             \"https://\" and have at least 12 characters, and must not\n"
        "                             be added already\n"
        "  delete-site SITE           deletes a Site and everything collected for it\n"
        "  dates SITE pages|links|webmaster\n"
        "                             that table's collection dates, newest first\n"
        "  crawl SITE [--exclude FRAGMENT]...\n"
        "                             the page analysis; a link whose address contains a\n"
        "                             FRAGMENT is not followed; with --keep it refuses\n"
        "                             (status 1) when the Site has a finished crawl of\n"
        "                             today, whose rows it would replace\n"
        "  crawl SITE --resume        goes on with today's crawl of the Site that was\n"
        "                             stopped or killed, from where it stopped, with the\n"
        "                             exclusions it began with\n"
        "  phrases SITE               id, phrase and position text on the latest check date,\n"
        "                             tab-separated\n"
        "  add-phrase SITE PHRASE     adds a search phrase and prints its ID\n"
        "  delete-phrase SITE ID      deletes a phrase with its whole history\n"
        "  positions SITE [--depth N] [--source portal|yandex-api|serpapi] [--dry-run]\n"
        "                             the position check, N result pages of ten deep (1 to\n"
        "                             100; default: the tops setting), from the source given\n"
        "                             (default: the positionSource setting, portal); through\n"
        "                             an API it stores the competitors' ranks too. --dry-run\n"
        "                             prints the requests the check would make (phrases x\n"
        "                             result pages) and makes none\n"
        "  history SITE ID [--source S] [--competitors]\n"
        "                             the phrase's checks from one source in which the site\n"
        "                             was found, newest first: date and position,\n"
        "                             tab-separated; --competitors: every check, under a\n"
        "                             header row, with a column per competitor\n"
        "  competitors SITE           the Site's competitor hosts, one a line\n"
        "  add-competitor SITE HOST   adds a competitor host (\"www.\" and a path dropped);\n"
        "                             delete-competitor SITE HOST removes one\n"
        "  backlinks SITE             the backlink search with its citation index lookups\n"
        "  import-webmaster SITE FILE the Yandex.Webmaster external links file import\n"
        "  console SITE --source yandex|google|bing [--from DATE] [--to DATE] [--refresh]\n"
        "                             collects from a webmaster console what it has: search\n"
        "                             queries with positions (default: its last 30 days; days\n"
        "                             already stored are asked for again only with --refresh,\n"
        "                             its newest days always), the pages linking to the Site\n"
        "                             (Yandex, Bing) with their domains for today's webmaster\n"
        "                             rows, and the site quality index (Yandex). The sign-in\n"
        "                             is that of 'login' (see below)\n"
        "  show pages|links|webmaster SITE [--date DATE]\n"
        "                             the rows that the desktop program's grid shows,\n"
        "                             tab-separated: url, internal links, external links /\n"
        "                             domain, citation index / domain\n"
        "  show answers SITE [--date DATE] [--all]\n"
        "                             the crawl's answers that were not 200 (every answer\n"
        "                             with --all), tab-separated: status or kind of failure,\n"
        "                             address, page where it was found, redirect target\n"
        "  show facts SITE [--date DATE]\n"
        "                             what each page of a crawl under the standard link\n"
        "                             rules says about itself, under a header row\n"
        "  show issues SITE [--date DATE] [--kind KIND]\n"
        "                             the site audit's issues: kind, severity, address,\n"
        "                             detail, under a header row\n"
        "  show inlinks SITE URL [--date DATE]\n"
        "                             the pages of the crawl that link to URL\n"
        "  show queries SITE --source S [--from DATE] [--to DATE]\n"
        "                             the console's queries over the period: query, shows,\n"
        "                             clicks, position, click_position (a header row first;\n"
        "                             shows and clicks summed, positions weighted by shows)\n"
        "  show query-history SITE --source S QUERY\n"
        "                             one query by day: date, shows, clicks, position\n"
        "  show sqi SITE              the site quality index by day: date, value\n"
        "  show backlink-pages SITE [--date DATE]\n"
        "                             the linking pages: source, target, discovered\n"
        "  compare SITE [--from DATE] [--to DATE] [--change KIND]...\n"
        "                             what changed between two crawls of the Site (--to, the\n"
        "                             newer, against --from; default: the two newest): change,\n"
        "                             address, before, after, under a header row, then the\n"
        "                             count of each kind on standard error. KIND is added,\n"
        "                             removed, status, redirect, title, description, h1,\n"
        "                             canonical, indexable, depth, inlinks, words, content,\n"
        "                             links, issue-new or issue-fixed (--change repeatable);\n"
        "                             classic crawls give added, removed and links only\n"
        "  export KIND SITE --output FILE [--date DATE] [--no-subdomains]\n"
        "                             writes FILE, replacing it. KIND is:\n"
        "      pages         the page list (Windows-1251)\n"
        "      html-sitemap  the HTML sitemap (Windows-1251)\n"
        "      xml-sitemap   the XML sitemap, Sitemaps 0.9, dated today (UTF-8)\n"
        "      phrases       the phrases with their positions (Windows-1251)\n"
        "      phrases-csv   the phrases with their positions and a column per competitor,\n"
        "                    as CSV (UTF-8, header row, CR LF)\n"
        "      links         the domains found through search (Windows-1251)\n"
        "      webmaster     the domains of the Webmaster import (Windows-1251)\n"
        "      chart         the history chart of --phrase ID as an image, PNG or BMP by\n"
        "                    FILE's extension; --size WIDTHxHEIGHT, default 640x300\n"
        "      pages-csv     the page grid as CSV (UTF-8, header row, CR LF)\n"
        "      answers-csv   the crawl's record of answers as CSV (UTF-8, header row, CR LF)\n"
        "      facts-csv     the pages' facts as CSV (UTF-8, header row, CR LF)\n"
        "      facts-xlsx    the pages' facts as an XLSX workbook\n"
        "      issues-csv    the site audit's issues as CSV (UTF-8, header row, CR LF)\n"
        "      issues-xlsx   the site audit's issues as an XLSX workbook\n"
        "      audit-html    the site audit's report: one HTML file in Russian\n"
        "      queries-csv   the console's queries (--source S, --from, --to) as CSV\n"
        "      query-history-csv  one query's days (--source S; SITE QUERY) as CSV\n"
        "      sqi-csv       the site quality index as CSV\n"
        "      backlink-pages-csv  the linking pages of --date as CSV\n"
        "                    (each of the four UTF-8, header row, CR LF)\n"
        "      compare-csv   the changes between two crawls as CSV (UTF-8, header row, CR LF)\n"
        "      compare-html  the changes between two crawls: one HTML file in Russian\n"
        "    --date applies to every export but phrases, phrases-csv, chart, queries-csv,\n"
        "    query-history-csv, sqi-csv and compare-*, whose dates are --from and --to as\n"
        "    for compare; --source (phrases, phrases-csv, chart) names the positions'\n"
        "    source, default the positionSource setting; --competitors (chart) draws the\n"
        "    competitors' lines;\n"
        "    --no-subdomains (links, webmaster) leaves out domains on subdomains, as the\n"
        "    explink setting does.\n"
        "  login yandex [--token-stdin]\n"
        "                             signs in to Yandex.Webmaster: prints an address and a code\n"
        "                             to confirm there, and waits; --token-stdin takes an OAuth\n"
        "                             token from standard input instead\n"
        "  login google [--key-file FILE]\n"
        "                             signs in to Google Search Console in the browser (the\n"
        "                             program prints the address and listens on 127.0.0.1 for\n"
        "                             the answer), or with a service account's key FILE\n"
        "  login bing                 takes Bing Webmaster Tools' API key from standard input\n"
        "  login yandex-search        takes Yandex Search API's key from standard input\n"
        "  login serpapi              takes SerpApi's key from standard input\n"
        "  login database             takes the password of the server database that\n"
        "                             --database names from standard input, checks it with\n"
        "                             the server and keeps it for every run on that database\n"
        "    The tokens and keys go to the desktop's keyring, never to a file; the\n"
        "    applications' secrets (client secret) are asked for on standard input once and\n"
        "    kept there too.\n"
        "  logout yandex|google|bing|yandex-search|serpapi|database\n"
        "                             forgets the service's tokens and keys (database: the\n"
        "                             password of the server database --database names)\n"
        "  accounts                   service, signed-in or signed-out and where the secret is\n"
        "                             (keyring or environment), tab-separated; never a secret\n"
        "    Without a keyring (cron, a server) the collections take QUORIN_YANDEX_TOKEN,\n"
        "    QUORIN_GOOGLE_TOKEN, QUORIN_GOOGLE_KEY_FILE, QUORIN_BING_KEY,\n"
        "    QUORIN_YANDEX_SEARCH_KEY and QUORIN_SERPAPI_KEY.\n"
        "  schedule add SITE KIND... --daily HH:MM | --weekly DAY HH:MM | --calendar SPEC\n"
        "               [--reports FOLDER] [--queue]\n"
        "                             a schedule of the Site's collections, run in the order\n"
        "                             given: KIND is crawl, positions, backlinks,\n"
        "                             audit-report, console:yandex, console:google or\n"
        "                             console:bing (refused without a sign-in), DAY mon to sun,\n"
        "                             SPEC a systemd calendar expression. Written as a systemd\n"
        "                             user timer enabled by systemctl --user, or as a crontab\n"
        "                             line where no user systemd runs; prints the schedule's\n"
        "                             ID. --reports FOLDER names the folder of an\n"
        "                             audit-report's dated files; --queue: the run puts the\n"
        "                             kinds in the server database's queue (see 'queue')\n"
        "                             instead of running them\n"
        "  schedule list              the schedules, tab-separated: ID, Site, kinds, when, next\n"
        "                             run, last result\n"
        "  schedule remove ID         removes a schedule; only the program's own units and\n"
        "                             crontab lines are ever touched\n"
        "  schedule run ID [--log]    runs a schedule now, in the foreground; --log writes to\n"
        "                             its log file beside the database instead, as under cron\n"
        "  queue add SITE KIND...     puts one job a KIND (as for schedule add) in the queue\n"
        "                             of a server database (--database postgresql://...);\n"
        "                             prints each job's ID\n"
        "  queue clear                removes the jobs that have ended (done or failed)\n"
        "  queue list                 the jobs, tab-separated: ID, Site, kind, state\n"
        "                             (waiting, running, done, failed), machine, added,\n"
        "                             started, ended\n"
        "  worker [--once] [--kinds KIND,...] [--reports FOLDER]\n"
        "                             takes the queue's jobs (of those kinds) one at a time\n"
        "                             and runs them as a schedule runs its kinds, then waits\n"
        "                             for new ones; --once: one job, then exit (status 1\n"
        "                             when it failed). Any number of workers on any number of\n"
        "                             machines share a queue; the job of a worker that died\n"
        "                             is taken by the next. Ctrl-C or SIGTERM gives the\n"
        "                             current job back and ends with status 0. --reports:\n"
        "                             the audit reports' folder (default: audit-reports in\n"
        "                             the documents folder)\n"
        "  copy-database FROM TO      copies every row of the working database FROM into TO,\n"
        "                             each a file or a postgresql:// URI (a file into a server\n"
        "                             database and back, or file to file, server to server),\n"
        "                             in one transaction, with every row's number kept. TO is\n"
        "                             a file that does not exist yet or a server database\n"
        "                             without the program's tables or with all of them empty;\n"
        "                             anything else is refused, unchanged. --database does not\n"
        "                             apply\n"
        "  A word after '--' is never an option (a phrase that begins with '-').\n"
        "\n"
        "The listings (sites, dates, phrases, history, show) print one row a line, its fields\n"
        "separated by TABs. Each field is escaped: a TAB, line feed, carriage return and\n"
        "backslash in it are printed as \\t, \\n, \\r and \\\\, any other control character\n"
        "(U+0000 to U+001F, DEL, U+0080 to U+009F) as \\xHH, its code in capital hexadecimal.\n"
        "\n"
        "While a collection runs, its progress goes to standard error: a progress bar with\n"
        "the status text on a terminal, otherwise a line at most once a second. The closing\n"
        "message of a collection or an export goes to standard output.\n"
        "Ctrl-C or SIGTERM during a collection stops it as the stop button does: the rows\n"
        "stored so far are kept and the closing steps run. A second Ctrl-C ends the program\n"
        "at once; nothing already stored is lost. Two programs may work on one database: one\n"
        "waits for the other's write for a few seconds, then fails with a message.\n"
        "\n"
        "Exit status: 0 success; 1 the work failed (the reason on standard error); 2 a usage\n"
        "error; 130 a collection stopped by Ctrl-C or SIGTERM.\n");
}

} // namespace quorin::cli
