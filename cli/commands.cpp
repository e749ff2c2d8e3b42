#include "commands.h"
#include "printing.h"

#include "accountcommands.h"
#include "chartimage.h"
#include "consolecommands.h"
#include "fieldtext.h"
#include "interrupt.h"

#include "backlinks/backlinkexport.h"
#include "backlinks/linksearch.h"
#include "backlinks/webmasterimport.h"
#include "common/curlhttpclient.h"
#include "common/searchkeys.h"
#include "common/siteaddress.h"
#include "common/textfile.h"
#include "crawl/audit.h"
#include "crawl/auditexport.h"
#include "crawl/compareexport.h"
#include "crawl/csvexport.h"
#include "crawl/pageexport.h"
#include "crawl/sitecrawler.h"
#include "positions/competitors.h"
#include "positions/history.h"
#include "positions/positions.h"
#include "positions/searchapi.h"
#include "positions/ui/historychart.h"
#include "store/answers.h"
#include "store/audit.h"
#include "store/claims.h"
#include "store/copydatabase.h"
#include "store/database.h"
#include "store/views.h"

#include <QDate>
#include <QProcessEnvironment>
#include <QSettings>

#include <cstdio>

namespace quorin::cli {
namespace {

constexpr int kColumnLength = 255;
// What the record of answers holds, as a missing date names it.
const QString kAnswersWhat = QStringLiteral("об ответах при сканировании");
// What the site audit holds.
const QString kAuditWhat = QStringLiteral("аудита");
const QString kConnection = QStringLiteral("cli");

// A failure of the work: the message goes to standard error and the status is 1.
struct Failure {
    QString message;
};

void Out(const QString &line) { PrintLine(stdout, line); }
// A closing message, which may quote what a server sent (a redirect's target).
void OutMessage(const QString &message) { Out(EscapeMessage(message)); }

// One line of a listing of stored text: each field escaped (see EscapeField), then
// joined by TABs. Every listing the commands print goes through here.
void OutRow(const QStringList &fields) { Out(EscapedRow(fields)); }

Collection TableOf(const QString &name)
{
    if (name == QLatin1String("links"))
        return Collection::Links;
    if (name == QLatin1String("webmaster"))
        return Collection::Webmaster;
    return Collection::Pages;
}

// What a table holds, as the desktop program's deletion questions name it.
QString WhatOf(Collection table)
{
    switch (table) {
    case Collection::Pages: return QStringLiteral("о страницах");
    case Collection::Links: return QStringLiteral("о ссылках из поиска");
    case Collection::Webmaster: return QStringLiteral("о ссылках из WebMaster.Yandex");
    }
    return {};
}

} // namespace

RunSettings ReadRunSettings(const QList<QPair<QString, QString>> &overrides)
{
    const QSettings stored{QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication)};
    RunSettings s;
    s.services = ReadServiceSettings(stored);
    s.depth = ReadIntSetting(stored, QLatin1String(keys::tops), 50);
    s.excludeSubdomains = ReadIntSetting(stored, QLatin1String(keys::explink), 0) != 0;
    s.audit = ReadAuditThresholds(stored);
    for (const auto &[key, value] : overrides) {
        if (key == QLatin1String(keys::yandexHost))
            s.services.yandexHost = value;
        else if (key == QLatin1String(keys::qipHost))
            s.services.qipHost = value;
        else if (key == QLatin1String(keys::yahooHost))
            s.services.yahooHost = value;
        else if (key == QLatin1String(keys::barHost))
            s.services.barHost = value;
        else if (key == QLatin1String(keys::httpTimeout))
            s.services.httpTimeoutSeconds = value.toInt();
        else if (key == QLatin1String(keys::tops))
            s.depth = value.toInt();
        else if (key == QLatin1String(keys::explink))
            s.excludeSubdomains = value.toInt() != 0;
        else if (key == QLatin1String(keys::maxPages))
            s.services.maxPages = value.toInt();
        else if (key == QLatin1String(keys::maxDepth))
            s.services.maxDepth = value.toInt();
        else if (key == QLatin1String(keys::caFile))
            s.services.caFile = value;
        else if (key == QLatin1String(keys::linkRules))
            s.services.standardLinkRules = value == QLatin1String("standard");
        else if (key == QLatin1String(keys::robots))
            s.services.robots = value == u'1';
        else if (key == QLatin1String(keys::crawlDelay))
            s.services.crawlDelayMs = value.toInt();
        else if (key == QLatin1String(keys::userAgent))
            s.services.userAgent = value;
        else if (key == QLatin1String(keys::proxy))
            s.services.proxy = value.trimmed();
        else if (key == QLatin1String(keys::connections))
            s.services.connections = value.toInt();
        else if (key == QLatin1String(keys::readThreads))
            s.services.readThreads = value.toInt() > 0 ? value.toInt() : DefaultReadThreads();
        else if (key == QLatin1String(keys::sitemaps))
            s.services.readSitemaps = value == u'1';
        else if (!SetAuditThreshold(s.audit, key, value))
            OverrideAccountSetting(key, value, &s.services);
    }
    // As the settings dialog's slider holds it.
    s.depth = qBound(1, s.depth, kMaxDepth);
    return s;
}

Runner::Runner(Invocation invocation)
    : m_inv(std::move(invocation))
    , m_settings(ReadRunSettings(m_inv.settings))
    , m_progress(ConsoleProgress::ModeFor(m_inv.quiet))
{
}

int Runner::run()
{
    // Signing in needs no working database.
    if (IsAccountCommand(m_inv.command))
        return RunAccountCommand(m_inv, m_settings.services);
    if (m_inv.command == QLatin1String("copy-database"))
        return copyDatabase();
    QString path = m_inv.databasePath;
    if (path.isEmpty()) {
        QString error;
        path = DefaultDatabasePath(&error);
        if (path.isEmpty())
            return Fail(error);
    }
    const DbResult made = EnsureDatabaseFile(path);
    if (!made.ok)
        return Fail(made.error);
    const DbResult opened = OpenDatabase(path, kConnection);
    if (!opened.ok)
        return Fail(opened.error);

    int status = ExitFailed;
    {
        const Store store(QSqlDatabase::database(kConnection));
        try {
            status = dispatch(store);
        } catch (const Failure &f) {
            status = Fail(f.message);
        } catch (const RunRefused &e) {
            status = Fail(e.message());
        } catch (const StoreError &e) {
            // The message names the file: a damaged or locked database is found by its path.
            status = Fail(DatabaseErrorText(e.message(), path));
        }
    }
    CloseDatabase(kConnection);
    return status;
}

qint64 Runner::siteId(const Store &store, const QString &site) const
{
    const std::optional<qint64> id = store.siteId(site);
    if (!id)
        throw Failure{QStringLiteral("Сайт ") + site + QStringLiteral(" не найден в базе данных.")};
    return *id;
}

qint64 Runner::phraseOfSite(const Store &store, const QString &site, const QString &idText) const
{
    const qint64 web = siteId(store, site);
    const qint64 id = idText.toLongLong();
    for (const PhraseItem &p : LoadPhrases(store, web))
        if (p.id == id)
            return id;
    throw Failure{QStringLiteral("У сайта ") + site + QStringLiteral(" нет запроса с номером ") + idText + u'.'};
}

QString Runner::dateFor(const Store &store, Collection table, qint64 site, const QString &siteText) const
{
    return chooseDate(store.collectionDates(table, site), WhatOf(table), siteText);
}

QString Runner::chooseDate(const QStringList &dates, const QString &what, const QString &siteText) const
{
    if (!m_inv.date)
        return dates.value(0); // the newest; none: every row, which is none
    const QString &text = *m_inv.date;
    const QString iso = DateTextToIso(text);
    if (iso.isEmpty() || !QDate::fromString(iso, Qt::ISODate).isValid())
        throw Failure{QStringLiteral("Неверная дата \"") + text + QStringLiteral("\": нужна дата в виде ДД.ММ.ГГГГ.")};
    if (!dates.contains(text))
        throw Failure{QStringLiteral("Нет данных ") + what + QStringLiteral(" сайта ") + siteText
                      + QStringLiteral(" за ") + text + QStringLiteral(" г.")};
    return text;
}

int Runner::collect(const Store &store, const QString &site, const Job &job)
{
    siteId(store, site);
    // As the start button: a collection needs a Site address of 12 characters or more.
    if (site.size() < 12)
        throw Failure{QStringLiteral("Не указан URL сайта для обработки!")};

    CurlHttpClient http(m_settings.services.httpTimeoutSeconds);
    if (const QString refusal = http.setCaFile(m_settings.services.caFile); !refusal.isEmpty())
        throw Failure{refusal};
    http.setUserAgent(m_settings.services.userAgent);
    http.setProxy(m_settings.services.proxy);
    m_progress.clearStop();
    WatchForInterrupt(&m_progress);
    QString message;
    try {
        message = job(store, http, m_progress);
    } catch (...) {
        WatchForInterrupt(nullptr);
        m_progress.finish();
        throw;
    }
    WatchForInterrupt(nullptr);
    m_progress.finish();
    if (!message.isEmpty())
        OutMessage(message);
    return m_progress.stopRequested() ? ExitStopped : ExitOk;
}

int Runner::dispatch(const Store &store)
{
    const QString &command = m_inv.command;
    const QStringList &args = m_inv.arguments;
    const ServiceSettings &services = m_settings.services;

    if (command == QLatin1String("sites")) {
        for (const QString &url : store.siteUrls())
            OutRow({url});
        return ExitOk;
    }
    if (command == QLatin1String("add-site"))
        return addSite(store);
    if (command == QLatin1String("delete-site")) {
        siteId(store, args[0]);
        store.deleteSite(args[0]);
        return ExitOk;
    }
    if (command == QLatin1String("dates")) {
        for (const QString &date : store.collectionDates(TableOf(args[1]), siteId(store, args[0])))
            OutRow({date});
        return ExitOk;
    }
    if (command == QLatin1String("crawl")) {
        const QStringList exclusions = m_inv.excludes;
        const CrawlStart start = m_inv.resume ? CrawlStart::Resume : CrawlStart::New;
        if (m_inv.resume) {
            siteId(store, args[0]);
            if (!HasUnfinishedCrawl(store, args[0]))
                throw Failure{QStringLiteral("no crawl of ") + args[0] + QStringLiteral(" from today is unfinished: "
                                                                                        "nothing to resume")};
        }
        if (m_inv.keep) {
            siteId(store, args[0]);
            if (const QString date = FinishedCrawlDate(store, args[0]); !date.isEmpty())
                throw Failure{QStringLiteral("Сайт ") + args[0] + QStringLiteral(" уже просканирован сегодня (") + date
                              + QStringLiteral("); результаты оставлены (--keep).")};
        }
        // The Site's own link rules (chosen in the window), unless --set gives the rules.
        bool rulesGiven = false;
        for (const auto &setting : m_inv.settings)
            rulesGiven = rulesGiven || setting.first == QLatin1String(keys::linkRules);
        if (!rulesGiven)
            ApplySiteLinkRules(QSettings(QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication)), args[0],
                               m_settings.services);
        // A crawl under the standard rules names the program unless a user agent is set.
        m_settings.services.userAgent = CrawlUserAgent(services, UsesStandardLinkRules(args[0], services));
        CrawlReport report;
        const int status = collect(store, args[0], [&](const Store &s, HttpClient &http, RunContext &ctx) {
            return CrawlSite(s, http, ctx, args[0], services, exclusions, start, &report);
        });
        // A crawl that could not fetch its start page got nothing: a script must see it
        // fail. The closing message has gone to standard output as always.
        if (status == ExitOk && !report.startFailure.isEmpty())
            return Fail(report.startFailure);
        return status;
    }
    if (command == QLatin1String("phrases")) {
        const PhraseListView list = LoadPhraseList(store, siteId(store, args[0]), sourceName());
        for (const PhraseView &row : list.rows)
            OutRow({QString::number(row.id), row.name, row.positionText});
        return ExitOk;
    }
    if (command == QLatin1String("add-phrase"))
        return addPhrase(store);
    if (command == QLatin1String("delete-phrase")) {
        store.deletePhrase(phraseOfSite(store, args[0], args[1]));
        return ExitOk;
    }
    if (command == QLatin1String("positions"))
        return checkPositions(store);
    if (command == QLatin1String("history")) {
        const QString source = sourceName();
        const qint64 phrase = phraseOfSite(store, args[0], args[1]);
        if (m_inv.competitors) {
            for (const QStringList &row : CompetitorHistoryRows(store, siteId(store, args[0]), phrase, source))
                OutRow(row);
            return ExitOk;
        }
        for (const Check &c : FoundChecks(store, phrase, true, source))
            OutRow({c.dateText, QString::number(c.position)});
        return ExitOk;
    }
    if (command == QLatin1String("competitors")) {
        for (const QString &host : store.competitors(siteId(store, args[0])))
            OutRow({host});
        return ExitOk;
    }
    if (command == QLatin1String("add-competitor") || command == QLatin1String("delete-competitor")) {
        const qint64 web = siteId(store, args[0]);
        const QString host = CompetitorHost(args[1]);
        if (host.isEmpty())
            throw Failure{QStringLiteral("\"") + args[1] + QStringLiteral("\" не похоже на имя хоста сайта.")};
        if (command == QLatin1String("add-competitor")) {
            if (host == MatchHost(args[0]))
                throw Failure{QStringLiteral("Сайт не может быть своим конкурентом.")};
            if (!store.addCompetitor(web, host))
                throw Failure{QStringLiteral("Конкурент ") + host + QStringLiteral(" уже в списке сайта ") + args[0] + u'.'};
        } else if (!store.deleteCompetitor(web, host)) {
            throw Failure{QStringLiteral("Конкурента ") + host + QStringLiteral(" нет в списке сайта ") + args[0] + u'.'};
        }
        return ExitOk;
    }
    if (command == QLatin1String("backlinks")) {
        return collect(store, args[0], [&](const Store &s, HttpClient &http, RunContext &ctx) {
            return SearchLinks(s, http, ctx, args[0], services);
        });
    }
    if (command == QLatin1String("import-webmaster"))
        return importWebmaster(store);
    if (command == QLatin1String("console"))
        return collectConsole(store);
    if (command == QLatin1String("show"))
        return show(store);
    if (command == QLatin1String("export"))
        return exportFile(store);
    if (command == QLatin1String("compare"))
        return compare(store);
    throw Failure{QStringLiteral("unknown command ") + command};
}

QString Runner::sourceName() const
{
    const QString name = m_inv.source.isEmpty() ? m_settings.services.positionSource : m_inv.source;
    if (!PositionSourceNamed(name))
        throw Failure{QStringLiteral("Неизвестный источник позиций \"") + name
                      + QStringLiteral("\" (настройка positionSource): portal, yandex-api или serpapi.")};
    return name;
}

int Runner::checkPositions(const Store &store)
{
    const QString &site = m_inv.arguments[0];
    const ServiceSettings &services = m_settings.services;
    const int depth = m_inv.depth ? qMin(*m_inv.depth, kMaxDepth) : m_settings.depth;
    const PositionSource source = *PositionSourceNamed(sourceName());
    if (m_inv.dryRun) {
        Out(CostText(source, int(LoadPhrases(store, siteId(store, site)).size()), depth));
        return ExitOk;
    }
    if (source == PositionSource::Portal) {
        return collect(store, site, [&](const Store &s, HttpClient &http, RunContext &ctx) {
            return CheckPositions(s, http, ctx, site, services, depth);
        });
    }
    siteId(store, site);
    SearchApiOptions options;
    {
        KeychainSecretStore keyring;
        const QString refusal =
            PrepareApiCheck(services, source, keyring, QProcessEnvironment::systemEnvironment(), &options);
        if (!refusal.isEmpty())
            throw Failure{refusal};
    }
    ApiCheckReport report;
    const int status = collect(store, site, [&](const Store &s, HttpClient &http, RunContext &ctx) {
        return CheckPositionsThroughApi(s, http, ctx, site, services, depth, source, options, &report);
    });
    if (const QString failure = ApiCheckFailure(report); status == ExitOk && !failure.isEmpty())
        return Fail(failure);
    return status;
}

int Runner::addSite(const Store &store)
{
    const QString &text = m_inv.arguments[0];
    // The add-site dialog's rule for its OK button.
    if (!IsSiteAddressAcceptable(text))
        throw Failure{SiteAddressRefusal(text)};
    if (store.siteUrls().contains(text))
        throw Failure{QStringLiteral("Данный сайт уже добавлен в программу!")};
    if (text.size() > kColumnLength)
        throw Failure{QStringLiteral("Адрес сайта длиннее %1 символов.").arg(kColumnLength)};
    store.addSite(text);
    return ExitOk;
}

int Runner::addPhrase(const Store &store)
{
    const qint64 web = siteId(store, m_inv.arguments[0]);
    const QString &phrase = m_inv.arguments[1];
    // The add-phrase dialog takes any text of at least one character, blanks too.
    if (phrase.isEmpty())
        throw Failure{QStringLiteral("Пустой запрос не добавляется.")};
    if (phrase.size() > kColumnLength)
        throw Failure{QStringLiteral("Запрос длиннее %1 символов.").arg(kColumnLength)};
    Out(QString::number(store.addPhrase(web, phrase)));
    return ExitOk;
}

int Runner::importWebmaster(const Store &store)
{
    const QString &site = m_inv.arguments[0];
    const QString &file = m_inv.arguments[1];
    siteId(store, site);
    // The import does not look at the stop flag: it replaces today's rows in one
    // transaction, so Ctrl-C ends the program at once and nothing half-done stays.
    const WebmasterImport result = ImportWebmasterFile(store, m_progress, site, file);
    m_progress.finish();
    if (result.outcome != WebmasterImport::Imported)
        throw Failure{result.message};
    OutMessage(result.message);
    return ExitOk;
}

int Runner::show(const Store &store)
{
    if (IsConsoleListing(m_inv.arguments[0]))
        return showConsole(store);
    const QString &site = m_inv.arguments[1];
    if (m_inv.arguments[0] == QLatin1String("answers")) {
        const qint64 web = siteId(store, site);
        const QString date = chooseDate(AnswerDates(store, web), kAnswersWhat, site);
        for (const AnswerRecord &r : LoadAnswers(store, web, date, m_inv.all))
            OutRow({AnswerOutcome(r), r.url, r.foundOn, r.target});
        return ExitOk;
    }
    const QString &view = m_inv.arguments[0];
    if (view == QLatin1String("facts") || view == QLatin1String("issues") || view == QLatin1String("inlinks")) {
        const qint64 web = siteId(store, site);
        const QString date = chooseDate(AuditDates(store, web), kAuditWhat, site);
        if (view == QLatin1String("facts")) {
            OutRow(FactHeader());
            for (const FactRow &row : LoadFacts(store, web, date))
                OutRow(FactFields(row));
        } else if (view == QLatin1String("issues")) {
            if (m_inv.kind && !IsIssueKind(*m_inv.kind))
                throw Failure{QStringLiteral("Нет такого вида проблем: ") + *m_inv.kind + u'.'};
            OutRow(IssueHeader());
            for (const AuditIssue &issue : ComputeIssues(store, web, date, m_settings.audit))
                if (!m_inv.kind || issue.kind == *m_inv.kind)
                    OutRow(IssueFields(issue));
        } else {
            for (const QString &page : LoadInlinks(store, web, m_inv.arguments[2], date))
                OutRow({page});
        }
        return ExitOk;
    }
    const Collection table = TableOf(view);
    const qint64 web = siteId(store, site);
    const QString date = dateFor(store, table, web, site);
    switch (table) {
    case Collection::Pages: {
        QSqlQuery q = PagesView(store, web, date);
        while (NextRow(q))
            OutRow({q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
        break;
    }
    case Collection::Links: {
        QSqlQuery q = LinksView(store, web, date);
        while (NextRow(q))
            OutRow({q.value(0).toString(), q.value(1).toString()});
        break;
    }
    case Collection::Webmaster:
        for (const QString &link : FirstColumn(WebmasterView(store, web, date)))
            OutRow({link});
        break;
    }
    return ExitOk;
}

int Runner::exportFile(const Store &store)
{
    const QString &kind = m_inv.arguments[0];
    if (kind.endsWith(QLatin1String("-csv")) && IsConsoleListing(kind.chopped(4)))
        return exportConsole(store);
    const QString &site = m_inv.arguments[1];
    const QString &path = m_inv.output;
    const qint64 web = siteId(store, site);

    WriteResult written;
    QString message;
    if (kind == QLatin1String("pages") || kind == QLatin1String("html-sitemap") || kind == QLatin1String("xml-sitemap")) {
        const QStringList urls = FirstColumn(PagesView(store, web, dateFor(store, Collection::Pages, web, site)));
        if (kind == QLatin1String("pages")) {
            written = WritePageList(path, urls);
            message = PageListSavedMessage(site);
        } else if (kind == QLatin1String("html-sitemap")) {
            written = WriteHtmlSitemap(path, site, urls);
            message = HtmlSitemapSavedMessage(site);
        } else {
            const QString date = dateFor(store, Collection::Pages, web, site);
            written = WriteXmlSitemap(path, site, FirstColumn(SitemapPagesView(store, web, date)), QDate::currentDate(),
                                      LastModifiedDays(store, web, date));
            message = XmlSitemapSavedMessage(site);
        }
    } else if (kind == QLatin1String("pages-csv")) {
        written = WritePagesCsv(path, LoadPageGridRows(store, web, dateFor(store, Collection::Pages, web, site)));
        message = PagesCsvSavedMessage(site);
    } else if (kind == QLatin1String("answers-csv")) {
        const QString date = chooseDate(AnswerDates(store, web), kAnswersWhat, site);
        written = WriteAnswersCsv(path, LoadAnswers(store, web, date, true));
        message = AnswersCsvSavedMessage(site);
    } else if (kind.startsWith(QLatin1String("facts-")) || kind.startsWith(QLatin1String("issues-"))
               || kind == QLatin1String("audit-html")) {
        const QString date = chooseDate(AuditDates(store, web), kAuditWhat, site);
        const bool xlsx = kind.endsWith(QLatin1String("-xlsx"));
        if (kind.startsWith(QLatin1String("facts-"))) {
            const std::vector<FactRow> rows = LoadFacts(store, web, date);
            written = xlsx ? WriteFactsXlsx(path, rows) : WriteFactsCsv(path, rows);
            message = FactsSavedMessage(site);
        } else if (kind.startsWith(QLatin1String("issues-"))) {
            const std::vector<AuditIssue> issues = ComputeIssues(store, web, date, m_settings.audit);
            written = xlsx ? WriteIssuesXlsx(path, issues) : WriteIssuesCsv(path, issues);
            message = IssuesSavedMessage(site);
        } else {
            written = WriteAuditHtml(path, LoadAuditReport(store, web, site, date, m_settings.audit));
            message = AuditReportSavedMessage(site);
        }
    } else if (kind.startsWith(QLatin1String("compare-"))) {
        ComparisonText text;
        text.site = site;
        text.counts = runComparison(store, web, site, &text.olderDate, &text.newerDate);
        written = kind == QLatin1String("compare-csv") ? WriteChangesCsv(path, store)
                                                       : WriteComparisonHtml(path, text, store);
        message = ComparisonSavedMessage(site);
    } else if (kind == QLatin1String("phrases-csv")) {
        written = WriteTextFile(path, PhraseCsvLines(store, web, sourceName()), TextEncoding::Utf8);
        message = PhraseExportMessage(site);
    } else if (kind == QLatin1String("phrases")) {
        QList<QPair<QString, QString>> rows;
        for (const PhraseView &row : LoadPhraseList(store, web, sourceName()).rows)
            rows.append({row.name, row.positionText});
        written = WriteTextFile(path, PhraseExportLines(rows));
        message = PhraseExportMessage(site);
    } else if (kind == QLatin1String("links") || kind == QLatin1String("webmaster")) {
        const bool links = kind == QLatin1String("links");
        const Collection table = links ? Collection::Links : Collection::Webmaster;
        const QString date = dateFor(store, table, web, site);
        const QStringList entries = FirstColumn(links ? LinksView(store, web, date) : WebmasterView(store, web, date));
        written = WriteBacklinkExport(path, entries, m_settings.excludeSubdomains || m_inv.noSubdomains);
        message = BacklinkExportMessage(site);
    } else {
        // The chart: no message follows, as in the desktop program.
        const qint64 phrase = phraseOfSite(store, site, QString::number(*m_inv.phraseId));
        const QString source = sourceName();
        const QSize size = m_inv.size.value_or(QSize(kChartWidth, kChartHeight));
        const QImage image = m_inv.competitors
                                 ? RenderCompetitorChart(LoadSourceChecks(store, phrase, source, true),
                                                         store.competitors(web),
                                                         PositionSourceTitle(*PositionSourceNamed(source)), size)
                                 : RenderHistoryChart(FoundChecks(store, phrase, true, source), size);
        const QByteArray format = path.section(u'.', -1).toLower() == QLatin1String("png") ? "PNG" : "BMP";
        const WriteResult saved = WriteChartImage(path, image, format.constData());
        if (!saved.ok)
            throw Failure{saved.error};
        return ExitOk;
    }
    if (!written.ok)
        throw Failure{written.error};
    OutMessage(message);
    return ExitOk;
}

QList<ChangeCount> Runner::runComparison(const Store &store, qint64 siteId, const QString &siteText, QString *olderDate,
                                         QString *newerDate) const
{
    const CompareRules rules = UsesStandardLinkRules(siteText, m_settings.services) ? CompareRules::Standard
                                                                                    : CompareRules::Classic;
    const QStringList dates = CompareDates(store, siteId, rules);
    const auto given = [&](const QString &text) -> QString {
        const QString iso = DateTextToIso(text);
        if (iso.isEmpty() || !QDate::fromString(iso, Qt::ISODate).isValid())
            throw Failure{QStringLiteral("Неверная дата \"") + text
                          + QStringLiteral("\": нужна дата в виде ДД.ММ.ГГГГ.")};
        if (!dates.contains(text))
            throw Failure{QStringLiteral("Нет обхода сайта ") + siteText + QStringLiteral(" за ") + text
                          + QStringLiteral(" г.")};
        return text;
    };
    // The newer crawl: --to or the newest; the older: --from or the newest before the newer.
    const QString newer = m_inv.to ? given(*m_inv.to) : dates.value(0);
    QString older;
    if (m_inv.from) {
        older = given(*m_inv.from);
    } else {
        const qsizetype at = dates.indexOf(newer);
        older = at >= 0 ? dates.value(at + 1) : QString();
    }
    if (newer.isEmpty() || older.isEmpty())
        throw Failure{QStringLiteral("Для сравнения нужны два обхода сайта ") + siteText
                      + (dates.isEmpty()
                             ? QStringLiteral(", а нет ни одного.")
                             : QStringLiteral(", а более раннего, чем ") + newer + QStringLiteral(" г., нет."))};
    *olderDate = older;
    *newerDate = newer;
    return CompareCrawls(store, siteId, older, newer, rules, m_settings.audit);
}

int Runner::copyDatabase()
{
    m_progress.clearStop();
    WatchForInterrupt(&m_progress, "\nОстановка копирования: ничего не будет записано... (Ctrl-C ещё раз: выход сразу)\n");
    const CopyResult result = CopyDatabase(m_inv.arguments[0], m_inv.arguments[1], m_progress);
    WatchForInterrupt(nullptr);
    m_progress.finish();
    if (!result.ok) {
        Fail(result.message);
        return result.stopped ? ExitStopped : ExitFailed;
    }
    OutMessage(result.message);
    return ExitOk;
}

int Runner::compare(const Store &store)
{
    const QString &site = m_inv.arguments[0];
    const qint64 web = siteId(store, site);
    for (const QString &kind : m_inv.changes)
        if (!IsChangeKind(kind))
            throw Failure{QStringLiteral("Нет такого вида изменений: ") + kind + u'.'};
    QString older, newer;
    const QList<ChangeCount> counts = runComparison(store, web, site, &older, &newer);
    OutRow(ChangeHeader());
    ForEachChange(store, m_inv.changes, [](const SiteChange &change) { OutRow(ChangeFields(change)); });
    for (const ChangeCount &count : counts)
        if (m_inv.changes.isEmpty() || m_inv.changes.contains(count.kind))
            PrintLine(stderr, count.kind + u'\t' + QString::number(count.count));
    return ExitOk;
}

} // namespace quorin::cli
