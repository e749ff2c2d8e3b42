#include "schedulekinds.h"

#include "consolerun.h"
#include "backlinks/linksearch.h"
#include "common/accounts.h"
#include "common/curlhttpclient.h"
#include "common/secrets.h"
#include "crawl/audit.h"
#include "crawl/auditexport.h"
#include "crawl/sitecrawler.h"
#include "positions/positions.h"
#include "positions/searchapi.h"
#include "store/store.h"
#include "store/views.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QSettings>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

// "WHAT: N", N the Site's rows of today in `table`.
QString TodaysRows(const KindJob &job, Collection table, const QString &what)
{
    const std::optional<qint64> web = job.store.siteId(job.site);
    return web ? what + u": "_s + QString::number(ViewRowCount(job.store, table, *web, job.store.today())) : QString();
}

KindResult RunCrawl(const KindJob &job)
{
    CrawlReport report;
    KindResult r;
    r.message = CrawlSite(job.store, job.http, job.ctx, job.site, job.services, {}, CrawlStart::New, &report);
    // A crawl that could not fetch its start page got nothing.
    if (!report.startFailure.isEmpty()) {
        r.ok = false;
        r.message = report.startFailure;
    } else {
        r.collected = TodaysRows(job, Collection::Pages, u"страниц"_s);
    }
    return r;
}

// The check from the source that positionSource names, as the command line's
// `positions` makes it: the portal's result pages, or a search API signed in through the
// environment's variable or the keyring.
KindResult RunPositions(const KindJob &job)
{
    KindResult r;
    const std::optional<PositionSource> source = PositionSourceNamed(job.services.positionSource);
    if (!source) {
        r.ok = false;
        r.message = u"Неизвестный источник позиций \""_s + job.services.positionSource
            + u"\" (настройка positionSource): portal, yandex-api или serpapi."_s;
        return r;
    }
    if (*source == PositionSource::Portal) {
        r.message = CheckPositions(job.store, job.http, job.ctx, job.site, job.services, job.depth);
    } else {
        SearchApiOptions options;
        KeychainSecretStore secrets;
        const QString refusal =
            PrepareApiCheck(job.services, *source, secrets, QProcessEnvironment::systemEnvironment(), &options);
        if (!refusal.isEmpty()) {
            r.ok = false;
            r.message = refusal;
            return r;
        }
        ApiCheckReport report;
        r.message = CheckPositionsThroughApi(job.store, job.http, job.ctx, job.site, job.services, job.depth, *source,
                                             options, &report);
        if (const QString failure = ApiCheckFailure(report); !failure.isEmpty()) {
            r.ok = false;
            r.message = r.message + u' ' + failure;
        }
    }
    if (const std::optional<qint64> web = job.store.siteId(job.site))
        r.collected = u"запросов: "_s + QString::number(LoadPhrases(job.store, *web).size());
    return r;
}

KindResult RunBacklinks(const KindJob &job)
{
    KindResult r;
    r.message = SearchLinks(job.store, job.http, job.ctx, job.site, job.services);
    r.collected = TodaysRows(job, Collection::Links, u"доменов"_s);
    return r;
}

// The HTML report of the Site's newest crawl, written to the schedule's folder as
// "audit-HOST-YYYY-MM-DD.html".
KindResult RunAuditReport(const KindJob &job)
{
    KindResult r;
    const std::optional<qint64> web = job.store.siteId(job.site);
    const QString date = web ? AuditDates(job.store, *web).value(0) : QString();
    if (date.isEmpty()) {
        r.ok = false;
        r.message = u"Нет просканированных дат сайта "_s + job.site + u" для отчёта аудита."_s;
        return r;
    }
    const QSettings settings{QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication)};
    const AuditReport report = LoadAuditReport(job.store, *web, job.site, date, ReadAuditThresholds(settings));
    if (!QDir().mkpath(job.reports)) {
        r.ok = false;
        r.message = u"Не удалось создать папку отчётов "_s + job.reports + u'.';
        return r;
    }
    // The Site's host, and its port when it names one: two Sites never share a name.
    const QUrl address(job.site);
    QString host = address.host();
    host.replace(u':', u'_'); // an IPv6 address
    if (address.port() > 0)
        host += u'_' + QString::number(address.port());
    const QString path = QDir(job.reports).filePath(u"audit-"_s + host + u'-' + DateTextToIso(date) + u".html"_s);
    const WriteResult written = WriteAuditHtml(path, report);
    if (!written.ok) {
        r.ok = false;
        r.message = written.error;
        return r;
    }
    r.message = AuditReportSavedMessage(job.site);
    r.collected = u"файл: "_s + path;
    r.problems = int(report.issues.size());
    return r;
}

// Everything the console has for the Site, signed in as the command line is: the
// environment's variables first (a run from cron or a timer without a desktop), else the
// keyring.
KindResult RunConsole(const KindJob &job, Service source)
{
    KindResult r;
    KeychainSecretStore secrets;
    Accounts accounts(secrets, job.http, AccountSettingsOf(job.services), QProcessEnvironment::systemEnvironment());
    QString whyNone;
    const ConsoleCredentials credentials = ConsoleCredentialsOf(accounts, source, &whyNone);
    if (credentials.isEmpty()) {
        r.ok = false;
        r.message = whyNone;
        return r;
    }
    const QList<ConsoleCollection> done =
        CollectFromConsole(job.store, job.http, job.ctx, job.site, job.services, source, credentials, ConsoleOptions());
    r.ok = !done.isEmpty() && done.last().ok;
    r.message = ConsoleRunMessage(source, job.site, done);
    return r;
}

// A console the Site cannot be collected from: no sign-in in the environment or the
// keyring.
QString ConsoleRefusal(Service source)
{
    KeychainSecretStore secrets;
    CurlHttpClient http(30); // asked nothing: the state is read from the keyring alone
    Accounts accounts(secrets, http, AccountSettings(), QProcessEnvironment::systemEnvironment());
    const AccountState state = accounts.state(source);
    return state.signedIn ? QString() : NotSignedInMessage(source, state.problem);
}

const QString kConsoleNotInWindow = u"Сбор из кабинета по расписанию добавляется командой «quorin-web-cli schedule add»."_s;

} // namespace

const QList<ScheduleKind> &ScheduleKinds()
{
    // The consoles (their collections and sign-in) and the audit report plug in here:
    // a `run` function, and for a console a `refusal` that names a missing sign-in.
    static const QList<ScheduleKind> kinds = {
        {u"crawl"_s, u"Сканирование сайта"_s, RunCrawl, {}, {}},
        {u"positions"_s, u"Проверка позиций"_s, RunPositions, {}, {}},
        {u"backlinks"_s, u"Поиск внешних ссылок"_s, RunBacklinks, {}, {}},
        {u"console:yandex"_s, u"Яндекс.Вебмастер"_s, [](const KindJob &job) { return RunConsole(job, Service::Yandex); },
         [](const Store &, const QString &) { return ConsoleRefusal(Service::Yandex); }, kConsoleNotInWindow},
        {u"console:google"_s, u"Google Search Console"_s, [](const KindJob &job) { return RunConsole(job, Service::Google); },
         [](const Store &, const QString &) { return ConsoleRefusal(Service::Google); }, kConsoleNotInWindow},
        {u"console:bing"_s, u"Bing Webmaster Tools"_s, [](const KindJob &job) { return RunConsole(job, Service::Bing); },
         [](const Store &, const QString &) { return ConsoleRefusal(Service::Bing); }, kConsoleNotInWindow},
        {u"audit-report"_s, u"Отчёт аудита"_s, RunAuditReport, {}, {}},
    };
    return kinds;
}

QStringList ScheduleKindNames()
{
    QStringList names;
    for (const ScheduleKind &k : ScheduleKinds())
        names << k.name;
    return names;
}

const ScheduleKind *FindScheduleKind(const QString &name)
{
    for (const ScheduleKind &k : ScheduleKinds())
        if (k.name == name)
            return &k;
    return nullptr;
}

QString KindNotAvailableMessage(const QString &name)
{
    return u"Сбор "_s + name + u" по расписанию пока недоступен."_s;
}

namespace {

QString KindsRefusalOf(const Store &store, const QString &site, const QStringList &kinds, bool signIns)
{
    if (kinds.isEmpty())
        return u"Не указано, что собирать: "_s + ScheduleKindNames().join(u", "_s) + u'.';
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        const ScheduleKind *kind = FindScheduleKind(kinds[i]);
        if (!kind)
            return u"Неизвестный вид сбора \""_s + kinds[i] + u"\" (известны: "_s + ScheduleKindNames().join(u", "_s)
                   + u")."_s;
        if (kinds.indexOf(kinds[i]) != i)
            return u"Вид сбора "_s + kinds[i] + u" указан дважды."_s;
        if (!kind->run)
            return KindNotAvailableMessage(kind->name);
        if (signIns && kind->refusal)
            if (const QString refusal = kind->refusal(store, site); !refusal.isEmpty())
                return refusal;
    }
    return {};
}

QString SiteRefusal(const Store &store, const QString &site)
{
    if (!store.siteId(site))
        return u"Сайт "_s + site + u" не найден в базе данных."_s;
    // As the start button: a collection needs a Site address of 12 characters or more.
    if (site.size() < 12)
        return u"Не указан URL сайта для обработки!"_s;
    return {};
}

} // namespace

QString KindsRefusal(const Store &store, const QString &site, const QStringList &kinds)
{
    return KindsRefusalOf(store, site, kinds, true);
}

QString ScheduleRefusal(const Store &store, const QString &site, const QStringList &kinds)
{
    if (const QString refusal = SiteRefusal(store, site); !refusal.isEmpty())
        return refusal;
    return KindsRefusal(store, site, kinds);
}

QString JobRefusal(const Store &store, const QString &site, const QStringList &kinds)
{
    if (const QString refusal = SiteRefusal(store, site); !refusal.isEmpty())
        return refusal;
    return KindsRefusalOf(store, site, kinds, false);
}

} // namespace quorin
