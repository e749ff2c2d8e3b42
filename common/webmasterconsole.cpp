/*
 * Talks to the webmaster consoles of Yandex, Google and Bing over HTTPS. get and post build a
 * request and hand it to request, which adds the credentials, sends it, repeats it on server
 * errors and returns the parsed JSON. A refusal goes to failAnswer, which sorts it into expired
 * sign-in, missing rights, used-up quota or other; failures leave as a thrown ConsoleFault with a
 * message for the user. findSite uses get to match the user's site against the account's list and
 * gives the identifier as the console spells it. ConsoleDay and ConsoleNumber read single values
 * that the consoles write in differing forms.
 */
#include "webmasterconsole.h"

#include "runcontext.h"
#include "settings.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

namespace quorin {

using namespace Qt::StringLiterals;

namespace {

QString HostOf(ConsoleSource source, const ServiceSettings &services)
{
    switch (source) {
    case ConsoleSource::Yandex: return services.yandexApiHost;
    case ConsoleSource::Google: return services.googleApiHost;
    case ConsoleSource::Bing: return services.bingApiHost;
    }
    return {};
}

// Percent-encodes reserved characters too, so that a value holding "&" or "+" stays one query
// value ("a&b" becomes "a%26b"). redacted uses the same encoding, so that it finds a key in the
// form request put into the URL.
QString Encoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// "через N с" for a Retry-After of seconds, "после DATE" for one of a date; empty for none.
QString RetryAfterText(const QString &retryAfter)
{
    bool ok = false;
    const qint64 seconds = retryAfter.toLongLong(&ok);
    // A negative number is not taken as a delay; it goes on to the date reading, fails there and
    // gives the empty text.
    if (ok && seconds >= 0)
        return u"через "_s + QString::number(seconds) + u" с"_s;
    const QDateTime when = QDateTime::fromString(retryAfter, Qt::RFC2822Date);
    if (when.isValid())
        return u"после "_s + when.toUTC().toString(u"dd.MM.yyyy HH:mm"_s) + u" UTC"_s;
    return {};
}

// A site's address as the consoles compare it: scheme and host lower-cased, the path
// with a final "/".
QUrl Normalized(const QString &text)
{
    QUrl url(text.trimmed());
    url.setScheme(url.scheme().toLower());
    url.setHost(url.host().toLower());
    if (url.path().isEmpty())
        url.setPath(u"/"_s);
    // QUrl reports -1 for an address without a port, so an explicit default port is turned into
    // that. Otherwise https with ":443" and https without a port would count as different sites in
    // Within.
    if ((url.scheme() == u"https"_s && url.port() == 443) || (url.scheme() == u"http"_s && url.port() == 80))
        url.setPort(-1);
    return url;
}

// Whether the property covers the site: scheme, host and port must be equal, and the property's
// path must be a leading part of the site's. Both addresses must have gone through Normalized,
// since the comparison is exact.
bool Within(const QUrl &site, const QUrl &property)
{
    if (site.scheme() != property.scheme() || site.host() != property.host() || site.port() != property.port())
        return false;
    // Both paths get a final "/" so that only whole folders match: "/shop" covers "/shop/shoes"
    // but not "/shopping", because "/shopping/" does not start with "/shop/".
    QString prefix = property.path();
    if (!prefix.endsWith(u'/'))
        prefix += u'/';
    QString path = site.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    return path.startsWith(prefix);
}

} // namespace

// The host is not checked here; a malformed one in the settings shows up as a fault at the first
// request.
ConsoleApi::ConsoleApi(HttpClient &http, RunContext &ctx, ConsoleSource source, const ServiceSettings &services,
                       ConsoleCredentials credentials, const ConsoleOptions &options)
    : m_http(http)
    , m_ctx(ctx)
    , m_source(source)
    , m_base(u"https://"_s + HostOf(source, services))
    , m_credentials(std::move(credentials))
    , m_options(options)
{
}

// Throws when a stop was requested and otherwise does nothing. The stopped flag lets a catcher
// tell the user's own stop from a real failure.
void ConsoleApi::checkStop() const
{
    if (m_ctx.stopRequested()) {
        ConsoleFault stopped(u"Сбор данных из "_s + title() + u" остановлен."_s);
        stopped.stopped = true;
        throw stopped;
    }
}

// Masks the token and the key in a text meant for the user, both as they are and percent-encoded,
// because an address quoted in a message carries the encoded form. Empty secrets are skipped:
// replacing an empty string would put "***" between all the characters.
QString ConsoleApi::redacted(const QString &text) const
{
    QString out = text;
    for (const QString &secret : {m_credentials.bearerToken, m_credentials.apiKey})
        if (!secret.isEmpty()) {
            out.replace(secret, u"***"_s);
            out.replace(Encoded(secret), u"***"_s);
        }
    return out;
}

// Never returns. The message is redacted here, so callers may include text that came from the
// server.
void ConsoleApi::fail(const QString &message) const
{
    throw ConsoleFault(redacted(message));
}

QJsonValue ConsoleApi::get(const QString &pathAndQuery)
{
    HttpRequest request;
    request.url = m_base + pathAndQuery;
    // The local variable hides the method of the same name, hence the explicit this.
    return this->request(std::move(request));
}

QJsonValue ConsoleApi::post(const QString &path, const QJsonObject &body)
{
    HttpRequest request;
    request.method = u"POST"_s;
    request.url = m_base + path;
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return this->request(std::move(request));
}

// Takes the request by value because it adds headers and perhaps a query parameter. They are added
// once, before the loop, so each retry sends the same request. Returns the whole JSON answer, or
// for Bing the content of "d"; every other outcome throws.
QJsonValue ConsoleApi::request(HttpRequest request)
{
    if (m_base.size() <= 8 || m_base.indexOf(u'/', 8) >= 0 || m_base.contains(u'@'))
        fail(u"Адрес интерфейса "_s + title() + u" в настройках должен быть именем хоста (с портом или без)."_s);
    if (m_credentials.isEmpty())
        fail(u"Нет входа в "_s + title() + u": войдите в аккаунт "_s + title() + u'.');
    request.headers.prepend(qMakePair(QByteArray("Accept"), QByteArray("application/json")));
    // A bearer token wins when both credentials are set; the key goes into the query only without
    // one.
    if (!m_credentials.bearerToken.isEmpty()) {
        const QByteArray scheme = m_source == ConsoleSource::Yandex ? "OAuth " : "Bearer ";
        request.headers.append(
            qMakePair(QByteArray("Authorization"), QByteArray(scheme + m_credentials.bearerToken.toUtf8())));
    } else {
        request.url += (request.url.contains(u'?') ? u'&' : u'?') + u"apikey="_s + Encoded(m_credentials.apiKey);
    }

    HttpResult result;
    for (int attempt = 0;; ++attempt) {
        checkStop();
        result = m_http.send(request);
        // Throws if the context reports the stop. If it does not, the check after the loop raises
        // the same fault.
        if (result.failure == HttpFailure::Stopped)
            checkStop();
        // Only an answer of 500 or above is repeated; a missing answer or a refusal ends the loop
        // at once. The count starts at 0, so 2 retries mean at most 3 sends, the number that the
        // message below reports as retries + 1.
        if (result.status < 500 || result.gotNoAnswer() || attempt >= m_options.retries)
            break;
        m_ctx.status(u" "_s + title() + u": ошибка сервера "_s + QString::number(result.status)
                     + u", повторный запрос..."_s);
        // The pause doubles with each attempt: a setting of 500 ms gives 500, 1000, then 2000. The
        // shift stops growing at 16, and a negative setting counts as no pause.
        if (!PauseWithStop(m_ctx, qMax(0, m_options.retryPauseMs) << qMin(attempt, 16)))
            checkStop();
    }
    if (result.failure == HttpFailure::Stopped) {
        ConsoleFault stopped(u"Сбор данных из "_s + title() + u" остановлен."_s);
        stopped.stopped = true;
        throw stopped;
    }
    if (result.failure == HttpFailure::TooLarge)
        fail(title() + u" прислал ответ больше допустимого размера: он не принят."_s);
    if (result.gotNoAnswer())
        fail(title() + u" не ответил (" + HttpFailureName(result.failure) + u"). Проверьте связь и повторите позже."_s);
    if (result.status >= 500)
        fail(title() + u" отвечает ошибкой сервера "_s + QString::number(result.status) + u" ("_s
             + QString::number(m_options.retries + 1) + u" попыток подряд). Повторите позже."_s);

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(result.answerBody, &error);
    // This comes before the check for unreadable JSON, so that a refusal with an HTML or empty
    // body is still reported by its status. failAnswer then gets a null value and finds no code in
    // it.
    if (result.failure == HttpFailure::Answer)
        failAnswer(result, document.isNull() ? QJsonValue() : document.object());
    if (document.isNull())
        fail(title() + u" прислал ответ, который не читается как JSON ("_s + error.errorString() + u", байт "_s
             + QString::number(error.offset) + u")."_s);
    QJsonValue value = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    if (m_source == ConsoleSource::Bing) {
        // Bing's JSON interface wraps every answer as {"d": ...}; a fault comes bare.
        const QJsonObject wrapped = value.toObject();
        // Bing's fault is recognised by its body whatever the status, so failAnswer can be called
        // with a status of 200.
        if (wrapped.contains(u"ErrorCode"_s))
            failAnswer(result, wrapped);
        if (!wrapped.contains(u"d"_s))
            fail(title() + u" прислал ответ не того вида: нет поля \"d\"."_s);
        // Callers get the bare content: findSite reads Bing's list directly as an array.
        value = wrapped.value(u"d"_s);
    }
    return value;
}

// Always throws. The status and the service's own code together choose the kind, and the kind
// chooses the advice in the message; the code itself is added in brackets when there is one.
void ConsoleApi::failAnswer(const HttpResult &result, const QJsonValue &json) const
{
    const QJsonObject object = json.toObject();
    const int status = result.status;
    const QString retry = RetryAfterText(result.retryAfter);
    enum { Other, Expired, Rights, Quota } kind = Other;
    QString code;
    switch (m_source) {
    case ConsoleSource::Yandex: {
        // {"error_code": "...", "error_message": "...", "available_from": ...}
        code = object.value(u"error_code"_s).toString();
        if (status == 401 || code == u"INVALID_OAUTH_TOKEN"_s)
            kind = Expired;
        else if (status == 429 || code == u"QUOTA_EXCEEDED"_s || code == u"TOO_MANY_REQUESTS_ERROR"_s)
            kind = Quota;
        else if (status == 403 || code == u"ACCESS_FORBIDDEN"_s || code == u"INSUFFICIENT_SCOPE"_s)
            kind = Rights;
        break;
    }
    case ConsoleSource::Google: {
        // {"error": {"code": 429, "message": "...", "status": "RESOURCE_EXHAUSTED",
        //  "errors": [{"domain": "usageLimits", "reason": "quotaExceeded"}]}}
        const QJsonObject error = object.value(u"error"_s).toObject();
        code = error.value(u"status"_s).toString();
        QString reason;
        for (const QJsonValue &e : error.value(u"errors"_s).toArray())
            reason = e.toObject().value(u"reason"_s).toString();
        // Quota is tested before rights because Google also reports used-up limits with status
        // 403. A 403 with the reason "userRateLimitExceeded" is therefore Quota, while a 403 with
        // no such reason is Rights.
        if (status == 401 || code == u"UNAUTHENTICATED"_s)
            kind = Expired;
        else if (status == 429 || code == u"RESOURCE_EXHAUSTED"_s || reason.contains(u"LimitExceeded"_s)
                 || reason == u"quotaExceeded"_s)
            kind = Quota;
        else if (status == 403 || code == u"PERMISSION_DENIED"_s)
            kind = Rights;
        // The message names the reason when the answer has no status text.
        if (code.isEmpty())
            code = reason;
        break;
    }
    case ConsoleSource::Bing: {
        // {"ErrorCode": 3, "Message": "..."}: ApiErrorCode 3 InvalidApiKey, 4 ThrottleUser,
        // 5 ThrottleHost, 6 UserBlocked, 13 NotAllowed, 14 NotAuthorized.
        const int errorCode = object.value(u"ErrorCode"_s).toInt(-1);
        code = errorCode < 0 ? QString() : u"ErrorCode "_s + QString::number(errorCode);
        if (status == 401 || errorCode == 3)
            kind = Expired;
        else if (status == 429 || errorCode == 4 || errorCode == 5)
            kind = Quota;
        else if (status == 403 || errorCode == 6 || errorCode == 13 || errorCode == 14)
            kind = Rights;
        break;
    }
    }
    const QString named = code.isEmpty() ? QString() : u" ("_s + code + u')';
    switch (kind) {
    case Expired: {
        // Built here and not through fail, because the flag that asks for a new sign-in has to be
        // set before throwing. That is why redacted is called by hand.
        ConsoleFault refused(redacted(title() + u" не принял вход: срок доступа истёк или он отозван"_s + named
                                      + u". Войдите в аккаунт "_s + title() + u" заново."_s));
        refused.signInAgain = true;
        throw refused;
    }
    case Rights:
        fail(title() + u": у аккаунта нет прав на эти данные"_s + named
             + u". Проверьте права на сайт и разрешения, данные программе при входе."_s);
    case Quota: {
        QString when = retry;
        // The Retry-After header comes first; the body's available_from is read only without it. A
        // positive number there is taken as milliseconds since the epoch, anything else as an ISO
        // date. If neither reading works, the advice falls back to tomorrow.
        if (when.isEmpty() && m_source == ConsoleSource::Yandex) {
            const QString from = object.value(u"available_from"_s).toVariant().toString();
            const QDateTime at = from.toLongLong() > 0 ? QDateTime::fromMSecsSinceEpoch(from.toLongLong(), Qt::UTC)
                                                       : QDateTime::fromString(from, Qt::ISODateWithMs);
            when = at.isValid() ? u"после "_s + at.toUTC().toString(u"dd.MM.yyyy HH:mm"_s) + u" UTC"_s
                                : u"завтра: квота Яндекс.Вебмастера суточная"_s;
        }
        if (when.isEmpty())
            when = m_source == ConsoleSource::Google ? u"через несколько минут; суточная квота строк — завтра"_s
                                                     : u"позже"_s;
        fail(title() + u": исчерпана квота запросов"_s + named + u". Повторите "_s + when + u'.');
    }
    case Other: break;
    }
    // Only the kind Other gets this far, as the other cases have thrown.
    if (status >= 300 && status < 400)
        fail(title() + u" ответил перенаправлением "_s + QString::number(status)
             + u": проверьте адрес интерфейса в настройках."_s);
    fail(title() + u" отказал в запросе: ответ "_s + QString::number(status) + named + u'.');
}

// Stops a paged listing that would never end. Call it once for each page received: a page with the
// same content as an earlier one throws, and so does the first page beyond kMaxConsolePages. Two
// equal pages count as a loop even if both are empty, so a caller should not pass on empty pages
// it expects to repeat.
void ConsoleApi::PageLoopGuard::seen(const QJsonValue &page, int number)
{
    // QJsonDocument holds only an object or an array, so the page is wrapped in an array to let
    // any value be written. Only the 32-byte hash of the text is kept, not the page.
    const QByteArray text = QJsonDocument(QJsonArray{page}).toJson(QJsonDocument::Compact);
    const QByteArray print = QCryptographicHash::hash(text, QCryptographicHash::Sha256);
    if (m_pages.contains(print))
        m_api.fail(m_api.title() + u" прислал ту же страницу списка ещё раз (страница "_s + QString::number(number)
                   + u"): список зациклился, сбор прерван."_s);
    m_pages.insert(print);
    if (m_pages.size() > kMaxConsolePages)
        m_api.fail(m_api.title() + u": в списке больше "_s + QString::number(kMaxConsolePages)
                   + u" страниц, сбор прерван."_s);
}

// Finds the account's entry for the site and returns its identifier in the console's own spelling;
// for Yandex the user id is filled in too. Throws one message when no entry matches and another
// when the match is not verified, since the user has to act differently.
ConsoleSite ConsoleApi::findSite(const QString &siteText)
{
    const QUrl site = Normalized(siteText);
    const QString missing = u"Сайта "_s + siteText + u" нет среди сайтов аккаунта "_s + title() + u": добавьте его в "_s
                            + title() + u", подтвердите права на него и повторите сбор."_s;
    const QString unverified = u"Права на сайт "_s + siteText + u" в "_s + title()
                               + u" не подтверждены: подтвердите их в "_s + title() + u" и повторите сбор."_s;
    ConsoleSite found;
    switch (m_source) {
    case ConsoleSource::Yandex: {
        // GET /v4/user → {"user_id": N}; GET /v4/user/{id}/hosts → {"hosts": [{"host_id",
        // "ascii_host_url", "verified", ...}]}; a host id is scheme, host and port joined by ":".
        const QJsonValue user = get(u"/v4/user"_s).toObject().value(u"user_id"_s);
        found.userId = user.isString() ? user.toString() : QString::number(qint64(user.toDouble()));
        if (found.userId.isEmpty() || found.userId == u"0"_s)
            fail(title() + u" прислал ответ не того вида: нет user_id."_s);
        // The host id always contains a port, while Normalized has removed a default one, so it is
        // put back: an https site on example.com gives "https:example.com:443". The site's path
        // plays no part here.
        const int port = site.port(site.scheme() == u"https"_s ? 443 : 80);
        const QString hostId = site.scheme() + u':' + site.host() + u':' + QString::number(port);
        const QJsonArray hosts =
            get(u"/v4/user/"_s + found.userId + u"/hosts"_s).toObject().value(u"hosts"_s).toArray();
        for (const QJsonValue &h : hosts) {
            const QJsonObject host = h.toObject();
            const QString id = host.value(u"host_id"_s).toString();
            if (id.compare(hostId, Qt::CaseInsensitive) != 0)
                continue;
            if (!host.value(u"verified"_s).toBool())
                fail(unverified);
            found.id = id;
            return found;
        }
        fail(missing);
    }
    case ConsoleSource::Google: {
        // GET /webmasters/v3/sites → {"siteEntry": [{"siteUrl", "permissionLevel"}]}: URL-prefix
        // properties ("https://example.com/") and domain properties ("sc-domain:example.com").
        const QJsonArray entries = get(u"/webmasters/v3/sites"_s).toObject().value(u"siteEntry"_s).toArray();
        QString best;
        bool bestVerified = false;
        // -1 means no match yet. A domain property scores 0 and a URL-prefix property its path
        // length plus 1, so any prefix beats a domain. For a site at "/shop/", a domain property
        // scores 0, the prefix "/" scores 2 and "/shop/" scores 7 and wins.
        qsizetype bestLength = -1;
        for (const QJsonValue &e : entries) {
            const QJsonObject entry = e.toObject();
            const QString property = entry.value(u"siteUrl"_s).toString();
            qsizetype length = -1;
            if (property.startsWith(u"sc-domain:"_s)) {
                // 10 is the length of "sc-domain:". The dot put before the domain below keeps
                // "notexample.com" from matching "example.com" while subdomains still match.
                const QString domain = property.mid(10).toLower();
                if (site.host() == domain || site.host().endsWith(u'.' + domain))
                    length = 0; // a URL-prefix property of the Site comes first
            } else if (Within(site, Normalized(property))) {
                length = Normalized(property).path().size() + 1;
            }
            // Being strict, the comparison keeps the earlier of two equal scores. The permission
            // is taken along with the winner, so only the closest property decides whether the
            // rights count as verified.
            if (length > bestLength) {
                best = property;
                bestLength = length;
                bestVerified = entry.value(u"permissionLevel"_s).toString() != u"siteUnverifiedUser"_s;
            }
        }
        if (bestLength < 0)
            fail(missing);
        if (!bestVerified)
            fail(unverified);
        found.id = best;
        return found;
    }
    case ConsoleSource::Bing: {
        // GET GetUserSites → {"d": [{"Url": "https://example.com/", "IsVerified": true, ...}]}.
        const QJsonArray sites = get(u"/webmaster/api.svc/json/GetUserSites"_s).toArray();
        for (const QJsonValue &s : sites) {
            const QJsonObject entry = s.toObject();
            const QString url = entry.value(u"Url"_s).toString();
            // Unlike the Google branch, the first entry that covers the site is taken, in the
            // order of the answer, and its verification decides at once.
            if (url.isEmpty() || !Within(site, Normalized(url)))
                continue;
            if (!entry.value(u"IsVerified"_s).toBool())
                fail(unverified);
            found.id = url;
            return found;
        }
        fail(missing);
    }
    }
    // Each case above ends by returning or throwing, so this is reached only with a source outside
    // the enum.
    fail(missing);
}

// Reads a day from Bing's "/Date(ms+hhmm)/" form or from text that begins with an ISO date. Gives
// an invalid QDate for text that is neither, so the caller has to check it.
QDate ConsoleDay(const QString &text)
{
    static const QRegularExpression bing(u"^/Date\\((-?\\d+)(?:([+-])(\\d\\d)(\\d\\d))?\\)/$"_s);
    const QRegularExpressionMatch m = bing.match(text);
    if (m.hasMatch()) {
        QDateTime at = QDateTime::fromMSecsSinceEpoch(m.captured(1).toLongLong(), Qt::UTC);
        if (m.hasCaptured(2)) {
            // The offset is added before the date is taken, because it can change the day:
            // "/Date(79200000+0300)/" is 22:00 UTC, and 10800 seconds more make it 01:00 of the
            // next day.
            const int offset = (m.captured(3).toInt() * 60 + m.captured(4).toInt()) * 60;
            at = at.addSecs(m.captured(2) == u"-"_s ? -offset : offset);
        }
        return at.date();
    }
    if (text.size() < 10)
        return {};
    // Only the first 10 characters count, so a time or zone after them is dropped without shifting
    // the day.
    return QDate::fromString(text.left(10), Qt::ISODate);
}

// Accepts a JSON number or a text that reads as one, such as "12.5". Everything else, including
// null and an empty text, gives nullopt, so that a missing value is not mistaken for 0.
std::optional<double> ConsoleNumber(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double n = value.toString().toDouble(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

} // namespace quorin
