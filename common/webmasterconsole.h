#pragma once

#include "consolecredentials.h"
#include "httpclient.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>

#include <stdexcept>

namespace quorin {

class RunContext;
struct ServiceSettings;

// How a collection from a console runs.
struct ConsoleOptions {
    QDate from, to;       // the period asked for; invalid: the last kDefaultDays days the console has
    bool refresh = false; // ask again for days already stored
    // A console's answer of 5xx is asked again this many times, after a pause of
    // retryPauseMs, then twice that, and so on.
    int retries = 3;
    int retryPauseMs = 1000;
    // Rows of one page of a paged list where the console lets the caller choose
    // (Search Console: 1 to 25,000).
    int pageRows = 25000;
};

inline constexpr int kDefaultConsoleDays = 30;
// The newest days of a console's figures, which it still revises: asked again every time.
inline constexpr int kRevisedConsoleDays = 3;
// The most pages of one paged list that a collection reads.
inline constexpr int kMaxConsolePages = 10000;

// How a collection from a console ended: stored (`ok`), or nothing stored and the
// message says why (a stop among them).
struct ConsoleCollection {
    bool ok = false;
    bool stopped = false;
    QString message; // the closing message, or why nothing was stored
    int rows = 0;    // rows stored
    int days = 0;    // days asked for (queries)
    int items = 0;   // distinct queries, linking pages or index points
    int domains = 0; // linking domains (links)
    // The console refused the sign-in (expired or revoked): the user must sign in again.
    bool signInAgain = false;
};

// Why a collection from a console ended without storing anything: the message says
// what happened and what to do. Thrown and caught inside the collectors.
class ConsoleFault : public std::runtime_error
{
public:
    explicit ConsoleFault(const QString &message)
        : std::runtime_error("console fault")
        , m_message(message)
    {
    }
    const QString &message() const { return m_message; }
    bool stopped = false;
    bool signInAgain = false; // the console refused the sign-in

private:
    QString m_message;
};

// The Site as the console's account holds it.
struct ConsoleSite {
    QString id;     // Yandex: the host id ("https:example.com:443"); Google and Bing: the site URL or property
    QString userId; // Yandex: the user's id
};

// Requests to one console for one collection: the sign-in in its headers (or, for
// Bing, its query), JSON answers read and checked, 5xx asked again within bounds, the
// console's errors turned into messages (ConsoleFault) that never hold the secret.
class ConsoleApi
{
public:
    ConsoleApi(HttpClient &http, RunContext &ctx, ConsoleSource source, const ServiceSettings &services,
               ConsoleCredentials credentials, const ConsoleOptions &options);

    ConsoleSource source() const { return m_source; }
    QString title() const { return ConsoleSourceTitle(m_source); }
    // "https://HOST" of the console's interface.
    QString base() const { return m_base; }

    // GET `pathAndQuery` (after the host; for Bing without the key, which is added).
    QJsonValue get(const QString &pathAndQuery);
    // POST of a JSON body.
    QJsonValue post(const QString &path, const QJsonObject &body);

    // Finds the Site among the account's sites, or throws with a message that names
    // it and what to do.
    ConsoleSite findSite(const QString &siteText);

    // Throws the stop's fault when a stop was asked for.
    void checkStop() const;
    // The text with the secret, were it in it, blanked out.
    QString redacted(const QString &text) const;

    // A page of a paged list: throws when the same page came before in this list.
    class PageLoopGuard
    {
    public:
        explicit PageLoopGuard(const ConsoleApi &api)
            : m_api(api)
        {
        }
        void seen(const QJsonValue &page, int number);

    private:
        const ConsoleApi &m_api;
        QSet<QByteArray> m_pages;
    };

private:
    QJsonValue request(HttpRequest request);
    [[noreturn]] void failAnswer(const HttpResult &result, const QJsonValue &json) const;
    [[noreturn]] void fail(const QString &message) const;

    HttpClient &m_http;
    RunContext &m_ctx;
    ConsoleSource m_source;
    QString m_base;
    ConsoleCredentials m_credentials;
    ConsoleOptions m_options;
};

// The day of a console's date text: "YYYY-MM-DD…" (Yandex, Google) or Bing's
// "/Date(ms±hhmm)/", taken in its own offset. Invalid when it is neither.
QDate ConsoleDay(const QString &text);
// A number of a JSON value that may also come as a text ("12", "3.5").
std::optional<double> ConsoleNumber(const QJsonValue &value);

} // namespace quorin
