// The commands of the webmaster consoles' data: `console`, and what `show` and
// `export` give of it.
#include "consolecommands.h"
#include "printing.h"
#include "commands.h"
#include "fieldtext.h"
#include "interrupt.h"

#include "backlinks/consolelinks.h"
#include "common/accounts.h"
#include "common/consolecredentials.h"
#include "common/curlhttpclient.h"
#include "common/secrets.h"
#include "common/textfile.h"
#include "crawl/csvexport.h"
#include "positions/consolequeries.h"
#include "schedule/consolerun.h"
#include "store/console.h"

#include <QDate>
#include <QProcessEnvironment>

#include <cstdio>

namespace quorin::cli {

using namespace Qt::StringLiterals;

namespace {

// DD.MM.YYYY or YYYY-MM-DD; invalid for anything else.
QDate DateOf(const QString &text)
{
    QDate date = QDate::fromString(text, u"dd.MM.yyyy"_s);
    if (!date.isValid())
        date = QDate::fromString(text, Qt::ISODate);
    // Qt's ISO parser also accepts a date with more text after it, such as 2024-05-01T10:00, so
    // the length of ten turns those away.
    return text.size() == 10 ? date : QDate();
}

QString Decimal(const std::optional<double> &value)
{
    // A missing value becomes an empty cell, so it can't be taken for a real 0.00; 3.456 is shown
    // as 3.46.
    return value ? QString::number(*value, 'f', 2) : QString();
}

QString DayText(const QString &iso)
{
    return iso.isEmpty() ? QString() : IsoToDateText(iso);
}

} // namespace

bool IsConsoleListing(const QString &kind)
{
    // Matches bare names only: queries-csv gives false, so the suffix has to be cut off before the
    // call.
    return kind == u"queries"_s || kind == u"query-history"_s || kind == u"sqi"_s || kind == u"backlink-pages"_s;
}

int Runner::collectConsole(const Store &store)
{
    const QString &site = m_inv.arguments[0];
    siteId(store, site);
    if (site.size() < 12)
        return Fail(u"Не указан URL сайта для обработки!"_s);
    // Yandex stands unless ParseConsoleSource writes another value.
    ConsoleSource source = ConsoleSource::Yandex;
    ParseConsoleSource(m_inv.source, &source);
    ConsoleOptions options;
    options.refresh = m_inv.refresh;
    // The pairs hold pointers, so one loop body reads either option and writes the matching bound.
    // A bound that isn't given stays an invalid QDate, which the order check below takes as open.
    for (const auto &[given, date] : {std::pair{&m_inv.from, &options.from}, std::pair{&m_inv.to, &options.to}}) {
        if (!*given)
            continue;
        *date = DateOf(**given);
        if (!date->isValid())
            return Fail(u"Неверная дата \""_s + **given + u"\": нужна дата в виде ДД.ММ.ГГГГ."_s);
    }
    // Equal dates pass and make a period of one day.
    if (options.from.isValid() && options.to.isValid() && options.from > options.to)
        return Fail(u"Начало периода позже его конца."_s);
    // The certificate file, user agent and proxy are set before the credentials are asked for,
    // because refreshing an expired token already goes over this client.
    CurlHttpClient http(m_settings.services.httpTimeoutSeconds);
    if (const QString refusal = http.setCaFile(m_settings.services.caFile); !refusal.isEmpty())
        return Fail(refusal);
    http.setUserAgent(m_settings.services.userAgent);
    http.setProxy(m_settings.services.proxy);

    // The sign-in: the environment's variables first (runs without a desktop), else the
    // keyring, a token refreshed over the same client when it has expired.
    KeychainSecretStore secrets;
    Accounts accounts(secrets, http, AccountSettingsOf(m_settings.services), QProcessEnvironment::systemEnvironment());
    QString whyNone;
    const ConsoleCredentials credentials = ConsoleCredentialsOf(accounts, source, &whyNone);
    if (credentials.isEmpty())
        return Fail(whyNone);
    // Cleared before the handler is given m_progress: in the other order, a Ctrl-C arriving
    // between the two calls would be wiped out and the collection would run on.
    m_progress.clearStop();
    WatchForInterrupt(&m_progress);
    QList<ConsoleCollection> done;
    try {
        done = CollectFromConsole(store, http, m_progress, site, m_settings.services, source, credentials, options);
    } catch (...) {
        // The handler keeps a bare pointer to this Runner's member, so it is taken back before the
        // exception leaves; otherwise a later signal could reach an object that is already gone.
        WatchForInterrupt(nullptr);
        m_progress.finish();
        throw;
    }
    // From here a signal ends the program at once, since no collection is watched.
    WatchForInterrupt(nullptr);
    m_progress.finish();
    // What was collected is reported first, even when a later step was stopped or failed.
    for (const ConsoleCollection &c : std::as_const(done))
        if (c.ok)
            PrintLine(stdout, EscapeMessage(c.message));
    // The last entry alone decides the exit status, and last() needs a non-empty list. A stop is
    // tested before ok, so an interrupted run ends with ExitStopped and not as a failure.
    const ConsoleCollection &last = done.last();
    if (last.stopped) {
        PrintLine(stdout, EscapeMessage(last.message));
        return ExitStopped;
    }
    if (!last.ok)
        return Fail(last.signInAgain ? SignInAgainMessage(source) : last.message);
    PrintLine(stdout, EscapeMessage(ConsoleClosingMessage(source, site, done)));
    return ExitOk;
}

// Builds the whole listing in memory for both show and export: the header's names, then one list
// of cells per row in the same column order. A bad date is handed back as a single line whose
// first cell is "!" and whose second is the message; both callers test for it before any output.
QList<QStringList> Runner::consoleListing(const Store &store)
{
    // For export, queries-csv loses its last four characters and becomes queries, so both commands
    // share the branches below.
    const QString kind = m_inv.arguments[0].endsWith(u"-csv"_s) ? m_inv.arguments[0].chopped(4) : m_inv.arguments[0];
    const QString &site = m_inv.arguments[1];
    const qint64 web = siteId(store, site);
    const QString source = m_inv.source;
    QList<QStringList> lines;
    if (kind == u"queries"_s) {
        QString from, to;
        // A bound that isn't given is passed on as an empty string; 31.01.2024 is passed on as
        // 2024-01-31.
        for (const auto &[given, iso] : {std::pair{&m_inv.from, &from}, std::pair{&m_inv.to, &to}}) {
            if (!*given)
                continue;
            const QDate date = DateOf(**given);
            if (!date.isValid()) {
                // Returned before the header is added, so the marker is always in lines[0], where
                // the callers look.
                lines << QStringList{u"!"_s, u"Неверная дата \""_s + **given + u"\": нужна дата в виде ДД.ММ.ГГГГ."_s};
                return lines;
            }
            *iso = date.toString(Qt::ISODate);
        }
        lines << QStringList{u"query"_s, u"shows"_s, u"clicks"_s, u"position"_s, u"click_position"_s};
        for (const ConsoleQueryTotal &t : ConsoleQueryTotals(store, web, source, from, to))
            lines << QStringList{t.query, QString::number(t.shows), QString::number(t.clicks), Decimal(t.position),
                                 Decimal(t.clickPosition)};
    } else if (kind == u"query-history"_s) {
        lines << QStringList{u"date"_s, u"shows"_s, u"clicks"_s, u"position"_s};
        // The query itself is the third argument, which must be present by now.
        for (const ConsoleQueryRow &r : ConsoleQueryHistory(store, web, source, m_inv.arguments[2]))
            lines << QStringList{DayText(r.day), QString::number(r.shows), QString::number(r.clicks),
                                 Decimal(r.position)};
    } else if (kind == u"sqi"_s) {
        // The source and the period play no part in this branch or the next.
        lines << QStringList{u"date"_s, u"value"_s};
        for (const SqiPoint &p : LoadSqi(store, web))
            lines << QStringList{DayText(p.day), QString::number(p.value)};
    } else {
        // Every kind not matched above lands here, so a new kind needs its own branch before this
        // one.
        const QString date = chooseDate(BacklinkPageDates(store, web), u"о страницах с внешними ссылками"_s, site);
        lines << QStringList{u"source"_s, u"target"_s, u"discovered"_s};
        for (const BacklinkPage &p : LoadBacklinkPages(store, web, date))
            lines << QStringList{p.source, p.target, DayText(p.discovered)};
    }
    return lines;
}

int Runner::showConsole(const Store &store)
{
    const QList<QStringList> lines = consoleListing(store);
    // value() gives an empty string for a missing cell, where an index would be out of range.
    if (!lines.isEmpty() && lines[0].value(0) == u"!"_s)
        return Fail(lines[0].value(1));
    for (const QStringList &line : lines)
        PrintLine(stdout, EscapedRow(line));
    return ExitOk;
}

// The file is written in one call once all lines are ready, so a listing that fails leaves the
// output file untouched.
int Runner::exportConsole(const Store &store)
{
    const QList<QStringList> lines = consoleListing(store);
    if (!lines.isEmpty() && lines[0].value(0) == u"!"_s)
        return Fail(lines[0].value(1));
    QStringList csv;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QStringList fields;
        for (qsizetype f = 0; f < lines[i].size(); ++f) {
            // The header's names and the numbers as they are; texts guarded against formulas.
            const bool text = i > 0 && (f == 0 || (m_inv.arguments[0] == u"backlink-pages-csv"_s && f == 1));
            // Column 0 of each data row is guarded in every kind, dates included;
            // backlink-pages-csv adds its target in column 1. The name is compared with its
            // suffix, because consoleListing cuts only its own copy.
            fields << (text ? CsvTextField(lines[i][f]) : CsvField(lines[i][f]));
        }
        csv << fields.join(u',');
    }
    const WriteResult written = WriteTextFile(m_inv.output, csv, TextEncoding::Utf8);
    if (!written.ok)
        return Fail(written.error);
    PrintLine(stdout, EscapeMessage(u"Данные панели вебмастера в формате CSV, для: "_s + m_inv.arguments[1]
                                + u", успешно сохранены!"_s));
    return ExitOk;
}

} // namespace quorin::cli
