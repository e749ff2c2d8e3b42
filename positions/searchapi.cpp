/*
 * Checks the positions of a site and its competitors through the Yandex Search API or SerpApi.
 * CheckPositionsThroughApi walks the phrases and asks PageReader for one result page at a time;
 * the outcome's kind decides whether the loop goes on, gives up the phrase or ends the run.
 * ReadYandexXml and ReadSerpApiJson turn an answer into ranked addresses, which HostMatches
 * compares with the wanted hosts. PrepareApiCheck has to fill in the key before a run, and
 * ApiCheckFailure sums up the report after it.
 */
#include "searchapi.h"

#include "positions.h"

#include "common/httpclient.h"
#include "common/oauth.h"
#include "common/runcontext.h"
#include "common/searchkeys.h"
#include "common/settings.h"
#include "store/claims.h"
#include "store/store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace quorin {

QString PositionSourceName(PositionSource source)
{
    // These names are stored with the checks and select them again when a history is read, so a
    // changed name would cut off the checks stored under the old one.
    switch (source) {
    case PositionSource::Portal: return u"portal"_s;
    case PositionSource::YandexApi: return u"yandex-api"_s;
    case PositionSource::SerpApi: return u"serpapi"_s;
    }
    return {};
}

std::optional<PositionSource> PositionSourceNamed(const QString &name)
{
    // Searching through PositionSourceName keeps the spellings in one place. The comparison is
    // exact, letter case included.
    for (const PositionSource source : kPositionSources)
        if (PositionSourceName(source) == name)
            return source;
    return std::nullopt;
}

QString PositionSourceTitle(PositionSource source)
{
    switch (source) {
    case PositionSource::Portal: return u"портал"_s;
    case PositionSource::YandexApi: return u"Yandex Search API"_s;
    case PositionSource::SerpApi: return u"SerpApi"_s;
    }
    return {};
}

int ResultPagesPerPhrase(PositionSource source, int depth)
{
    const int n = std::clamp(depth, 1, kMaxDepth);
    switch (source) {
    // CheckPositions reads one page beyond the depth, hence n + 1.
    case PositionSource::Portal: return n + 1;
    // Rounds up to whole pages: 30 results at 20 a page would be (30 + 19) / 20 = 2 pages.
    case PositionSource::YandexApi: return (n * 10 + kYandexResultsPerPage - 1) / kYandexResultsPerPage;
    case PositionSource::SerpApi: return (n * 10 + kSerpApiResultsPerPage - 1) / kSerpApiResultsPerPage;
    }
    return n;
}

qint64 CheckRequestCount(PositionSource source, int phrases, int depth)
{
    // Widened to 64 bits before the multiplication, so the product cannot overflow an int; a
    // negative phrase count is taken as 0.
    return qint64(qMax(0, phrases)) * ResultPagesPerPhrase(source, depth);
}

QString CostText(PositionSource source, int phrases, int depth)
{
    // The figures take each phrase at its full number of pages; a phrase whose hosts are all found
    // early needs fewer.
    return u"Проверка через "_s + PositionSourceTitle(source) + u": "_s + QString::number(phrases) + u" фраз × "_s
           + QString::number(ResultPagesPerPhrase(source, depth)) + u" страниц результатов = "_s
           + QString::number(CheckRequestCount(source, phrases, depth)) + u" запросов к сервису (не больше)."_s;
}

QString MatchHost(const QString &address)
{
    QString text = address.trimmed();
    // Without a scheme QUrl would take "example.ru" for a path and report no host.
    if (!text.contains(u"://"_s))
        text = u"http://"_s + text;
    // EncodeUnicode gives the "xn--" form, so a Cyrillic domain matches whether it was written in
    // letters or already encoded.
    QString host = QUrl(text).host(QUrl::EncodeUnicode).toLower();
    if (host.endsWith(u'.'))
        host.chop(1);
    if (host.startsWith(u"www."_s))
        host.remove(0, 4);
    return host;
}

bool HostMatches(const QString &resultAddress, const QString &host)
{
    // An empty host would otherwise equal the empty host of a result that has none.
    if (host.isEmpty())
        return false;
    const QUrl url(resultAddress.trimmed());
    // MatchHost adds a scheme to whatever lacks one, so a result that is not a full address has to
    // be turned down before it.
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    const QString found = MatchHost(resultAddress);
    // The dot keeps the comparison at a label boundary: for "example.ru", "shop.example.ru"
    // matches and "myexample.ru" does not.
    return found == host || found.endsWith(u'.' + host);
}

ResultPage ReadYandexXml(const QByteArray &xml, int firstRank)
{
    ResultPage page;
    QXmlStreamReader reader(xml);
    // The names of the elements now open, outermost first. Each start adds one and each end
    // removes one, so the path tells where the reader stands.
    QStringList path;
    QString error;
    QString code;
    bool inError = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            path << reader.name().toString();
            if (path.size() >= 2 && path.at(0) == "yandexsearch"_L1 && path.last() == "error"_L1) {
                inError = true;
                code = reader.attributes().value("code"_L1).toString();
                error = u"код "_s + code;
            }
            // The cheap size test spares joining the path at every element; only a url at exactly
            // this place counts as a result.
            if (path.size() == 7 && path.join(u'/') == "yandexsearch/response/results/grouping/group/doc/url"_L1) {
                // readElementText also consumes the closing tag, so the loop sees no EndElement
                // for this url. The name is removed by hand; otherwise all later paths would be
                // one level too deep.
                const QString address = reader.readElementText().trimmed();
                path.removeLast();
                // The rank comes from the count before it is raised: with firstRank 11 the third
                // url gets 11 + 2 = 13.
                page.results.append({firstRank + page.entries, address});
                ++page.entries;
            }
        } else if (token == QXmlStreamReader::Characters && inError) {
            // The reader may deliver one text in several pieces, so they are appended.
            error += u' ' + reader.text().toString().trimmed();
        } else if (token == QXmlStreamReader::EndElement) {
            if (path.value(path.size() - 1) == "error"_L1)
                inError = false;
            if (!path.isEmpty())
                path.removeLast();
        }
    }
    // Results read before the break are dropped, so a truncated answer cannot pass for a short
    // last page.
    if (reader.hasError()) {
        page.results.clear();
        page.error = u"XML ответа не читается: "_s + reader.errorString();
        return page;
    }
    // Code 15 says that the search found nothing: a page without results, not a fault.
    if (!error.isEmpty() && code != "15"_L1) {
        page.results.clear();
        page.error = u"сервис сообщил об ошибке ("_s + error.trimmed() + u')';
        return page;
    }
    page.ok = true;
    return page;
}

// Reads the ranks from each result's own "position" field and, unlike ReadYandexXml, adds no page
// offset. One unusable position rejects the whole page.
ResultPage ReadSerpApiJson(const QByteArray &json)
{
    ResultPage page;
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
        page.error = u"JSON ответа не читается"_s;
        return page;
    }
    const QJsonObject root = doc.object();
    const QString status = root.value("search_metadata"_L1).toObject().value("status"_L1).toString();
    // An "error" beside the status "Success" is not a fault: reading goes on and may give a page
    // without results.
    if (root.contains("error"_L1) && status != "Success"_L1) {
        page.error = u"сервис сообщил об ошибке ("_s + root.value("error"_L1).toString().left(200) + u')';
        return page;
    }
    const QJsonValue organic = root.value("organic_results"_L1);
    // A missing list is an empty page; a value of another type is a fault.
    if (!organic.isUndefined() && !organic.isArray()) {
        page.error = u"organic_results не список"_s;
        return page;
    }
    QSet<int> seen;
    for (const QJsonValue &entry : organic.toArray()) {
        const QJsonObject result = entry.toObject();
        const QJsonValue position = result.value("position"_L1);
        const double value = position.toDouble(-1);
        // Accepts whole numbers from 1 to 1000000, each once per page: 2.5, "3" as text or a
        // second 4 fail. The range is tested before the conversions, so these cannot overflow.
        if (!position.isDouble() || value < 1 || value > 1e6 || value != double(qint64(value))
            || seen.contains(int(value))) {
            page.results.clear();
            page.error = u"позиции результатов не годятся"_s;
            return page;
        }
        seen.insert(int(value));
        page.results.append({int(value), result.value("link"_L1).toString()});
        ++page.entries;
    }
    // The caller keeps the first match it meets, so the lowest rank has to come first whatever
    // order the service used.
    std::stable_sort(page.results.begin(), page.results.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    page.ok = true;
    return page;
}

QString ApiCheckDoneMessage(PositionSource source, int checked, int phrases)
{
    return u"Сбор информации, о позициях в поиске ("_s + PositionSourceTitle(source) + u"), выполнен: проверено фраз "_s
           + QString::number(checked) + u" из "_s + QString::number(phrases) + u'.';
}

namespace {

// How a request of one result page ended.
struct PageOutcome {
    // Read carries a usable page; Failed gives up the phrase but not the run; Stopped and Refused
    // both end the run. The default is Failed, so an outcome left unset is not taken for a page.
    enum Kind { Read, Failed, Stopped, Refused } kind = Failed;
    ResultPage page;
    QString message; // Failed, Refused: why (never the key)
};

PageOutcome Fail(const QString &why)
{
    PageOutcome out;
    out.kind = PageOutcome::Failed;
    out.message = why;
    return out;
}

// A service's refusal: the key, the quota or the money. The run ends there: each next
// request would be refused too.
std::optional<PageOutcome> Refusal(PositionSource source, const HttpResult &reply)
{
    PageOutcome out;
    out.kind = PageOutcome::Refused;
    const QString service = PositionSourceTitle(source);
    // Other statuses give nullopt and are treated by the caller as the fault of a single phrase.
    switch (reply.status) {
    case 401: out.message = service + u" не принял ключ API (401): задайте ключ снова."_s; return out;
    case 403:
        out.message = service + u" отказал в доступе (403): проверьте права ключа, каталог и оплату."_s;
        return out;
    case 402: out.message = service + u" отказал: средства на счёте закончились (402)."_s; return out;
    case 429: out.message = service + u" отказал: квота запросов исчерпана (429)."_s; return out;
    default: return std::nullopt;
    }
}

QString AnswerFault(const HttpResult &reply)
{
    // Status 0 stands for no answer at all; then the kind of failure is named instead.
    if (reply.status != 0)
        return u"сервис ответил "_s + QString::number(reply.status);
    const QString name = HttpFailureName(reply.failure);
    return u"ответа нет ("_s + (name.isEmpty() ? u"ошибка"_s : name) + u')';
}

QString SearchType(const QString &language)
{
    if (language == "tr"_L1)
        return u"SEARCH_TYPE_TR"_s;
    if (language == "en"_L1)
        return u"SEARCH_TYPE_COM"_s;
    if (language == "kk"_L1)
        return u"SEARCH_TYPE_KK"_s;
    if (language == "be"_L1)
        return u"SEARCH_TYPE_BE"_s;
    if (language == "uz"_L1)
        return u"SEARCH_TYPE_UZ"_s;
    // An empty or unlisted language falls back to the Russian search.
    return u"SEARCH_TYPE_RU"_s;
}

// Fetches one result page from the chosen service and reports it as a PageOutcome, so the loop
// over phrases need not know the two protocols. It keeps references to the client, context,
// settings and options, which must outlive it. Page numbers start at 0.
class PageReader
{
public:
    PageReader(HttpClient &http, RunContext &ctx, const ServiceSettings &settings, PositionSource source,
               const SearchApiOptions &options)
        : m_http(http)
        , m_ctx(ctx)
        , m_settings(settings)
        , m_source(source)
        , m_options(options)
    {
    }

    PageOutcome read(const QString &phrase, int page)
    {
        return m_source == PositionSource::YandexApi ? yandex(phrase, page) : serpapi(phrase, page);
    }

private:
    // A service's error text might repeat the key and ends up in the message of the run, so it
    // passes through here first.
    QString redacted(const QString &text) const { return Redacted(text, {m_options.key}); }

    // Sorts a reply that cannot be used. The stop is tested first, because a request abandoned by
    // the user is no fault of the service; then come refusals, which end the run, and then all
    // other faults. The connection is dropped only when no answer came.
    PageOutcome answer(const HttpResult &reply)
    {
        if (reply.failure == HttpFailure::Stopped) {
            PageOutcome out;
            out.kind = PageOutcome::Stopped;
            return out;
        }
        if (std::optional<PageOutcome> refused = Refusal(m_source, reply))
            return *refused;
        if (reply.gotNoAnswer())
            m_http.disconnect();
        return Fail(AnswerFault(reply));
    }

    PageOutcome serpapi(const QString &phrase, int page)
    {
        // Every value percent-encoded but the unreserved characters: a "+" or "&" of a
        // phrase reaches the service as itself.
        QList<QPair<QString, QString>> items{{u"engine"_s, u"google"_s}, {u"q"_s, phrase}};
        if (!m_settings.searchLocation.isEmpty())
            items.append({u"location"_s, m_settings.searchLocation});
        if (!m_settings.searchLanguage.isEmpty())
            items.append({u"hl"_s, m_settings.searchLanguage});
        // The service takes an offset in results, not a page number: page 0 starts at 0, page 1 at
        // kSerpApiResultsPerPage.
        items.append({u"start"_s, QString::number(page * kSerpApiResultsPerPage)});
        items.append({u"api_key"_s, m_options.key});
        QByteArray query;
        for (const auto &[name, value] : items) {
            if (!query.isEmpty())
                query += '&';
            query += name.toLatin1() + '=' + QUrl::toPercentEncoding(value);
        }
        const QString url = u"https://"_s + m_settings.serpapiHost + u"/search.json?"_s + QString::fromLatin1(query);
        // This address contains the key, so it must not be put into a status or an error message.
        const HttpResult reply = get(url, {{"Accept", "application/json"}});
        if (!reply.ok || reply.status != 200)
            return answer(reply);
        PageOutcome out;
        out.page = ReadSerpApiJson(reply.body.toUtf8());
        out.kind = out.page.ok ? PageOutcome::Read : PageOutcome::Failed;
        out.message = redacted(out.page.error);
        return out;
    }

    // A GET with the service's header lines, through the client's one request path.
    HttpResult get(const QString &url, const HttpHeaders &headers)
    {
        HttpRequest request;
        request.url = url;
        request.headers = headers;
        return m_http.send(request);
    }

    HttpHeaders authorization() const
    {
        return {{"Authorization", "Api-Key " + m_options.key.toUtf8()}, {"Accept", "application/json"}};
    }

    // Works in steps: a POST starts the search, GETs poll its operation until it is done, and the
    // finished operation holds the result page as Base64 of an XML text. Any step can end the read
    // with a fault, a refusal or a stop.
    PageOutcome yandex(const QString &phrase, int page)
    {
        QJsonObject q;
        q.insert("searchType"_L1, SearchType(m_settings.searchLanguage));
        q.insert("queryText"_L1, phrase);
        q.insert("page"_L1, page);
        QJsonObject group;
        // Flat grouping with one document per group makes each group one result, which lets
        // ReadYandexXml number the url elements as ranks.
        group.insert("groupMode"_L1, u"GROUP_MODE_FLAT"_s);
        group.insert("groupsOnPage"_L1, kYandexResultsPerPage);
        group.insert("docsInGroup"_L1, 1);
        QJsonObject body;
        body.insert("query"_L1, q);
        body.insert("groupSpec"_L1, group);
        if (!m_settings.searchRegion.isEmpty())
            body.insert("region"_L1, m_settings.searchRegion);
        body.insert("folderId"_L1, m_settings.yandexFolderId);
        body.insert("responseFormat"_L1, u"FORMAT_XML"_s);
        const HttpResult started = m_http.post(u"https://"_s + m_settings.yandexSearchHost + u"/v2/web/searchAsync"_s,
                                               "application/json", QJsonDocument(body).toJson(QJsonDocument::Compact),
                                               authorization());
        if (!started.ok || started.status != 200)
            return answer(started);
        QJsonObject operation = QJsonDocument::fromJson(started.body.toUtf8()).object();
        const QString id = operation.value("id"_L1).toString();
        // The id becomes part of the next address, so one with "/", "?" or similar characters is
        // turned down before it can alter that request.
        static const QRegularExpression idForm(u"^[A-Za-z0-9_.-]{1,200}$"_s);
        if (!idForm.match(id).hasMatch())
            return Fail(u"сервис не дал операции поиска"_s);

        // 60000 ms at an interval of 2000 ms allows 30 polls. The inner qMax prevents a division
        // by zero, the outer one grants at least one poll. Only the pauses are counted, so slow
        // requests lengthen the real wait.
        const int polls = qMax(1, m_options.maxWaitMs / qMax(1, m_options.pollIntervalMs));
        // The answer to the POST may already be done; then no poll is sent.
        for (int poll = 0; !operation.value("done"_L1).toBool(); ++poll) {
            if (poll >= polls)
                return Fail(u"операция поиска не завершилась за "_s + QString::number(m_options.maxWaitMs / 1000)
                            + u" с"_s);
            // The pause stands before the request, so a stop during it ends the read without
            // another GET.
            if (!PauseWithStop(m_ctx, m_options.pollIntervalMs) || m_ctx.stopRequested()) {
                PageOutcome out;
                out.kind = PageOutcome::Stopped;
                return out;
            }
            const HttpResult reply =
                get(u"https://"_s + m_settings.yandexOperationHost + u"/operations/"_s + id, authorization());
            if (!reply.ok || reply.status != 200)
                return answer(reply);
            operation = QJsonDocument::fromJson(reply.body.toUtf8()).object();
            // An unreadable answer gives an empty object, which has no "done" and would otherwise
            // be polled until the limit.
            if (operation.isEmpty())
                return Fail(u"ответ об операции не читается"_s);
        }
        // A finished operation can hold an error instead of a response, so this is tested before
        // the data is looked for.
        if (operation.contains("error"_L1)) {
            const QJsonObject error = operation.value("error"_L1).toObject();
            return Fail(u"операция поиска завершилась ошибкой ("_s
                        + redacted(error.value("message"_L1).toString().left(200)) + u')');
        }
        const QString raw = operation.value("response"_L1).toObject().value("rawData"_L1).toString();
        const QByteArray::FromBase64Result xml = QByteArray::fromBase64Encoding(
            raw.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // An empty text decodes without an error, so it needs its own test; strict decoding
        // rejects damaged data instead of returning a part of it.
        if (raw.isEmpty() || !xml)
            return Fail(u"данные ответа (Base64) не декодируются"_s);
        PageOutcome out;
        // Ranks run on across pages: with 10 results a page, page 0 would start at rank 1 and page
        // 1 at 11.
        out.page = ReadYandexXml(*xml, page * kYandexResultsPerPage + 1);
        out.kind = out.page.ok ? PageOutcome::Read : PageOutcome::Failed;
        out.message = redacted(out.page.error);
        return out;
    }

    HttpClient &m_http;
    RunContext &m_ctx;
    const ServiceSettings &m_settings;
    PositionSource m_source;
    const SearchApiOptions &m_options;
};

} // namespace

QString CheckPositionsThroughApi(const Store &store, HttpClient &http, RunContext &ctx, const QString &siteText,
                                 const ServiceSettings &settings, int depth, PositionSource source,
                                 const SearchApiOptions &options, ApiCheckReport *report)
{
    const int n = std::clamp(depth, 1, kMaxDepth);
    // Whole pages can reach beyond the wanted depth, so ranks are also compared with this limit.
    const int deepest = n * 10;
    const int pages = ResultPagesPerPhrase(source, n);

    QList<PhraseItem> phrases;
    QStringList competitors;
    // Outside the block so that the claim is held until the function returns; the phrases and
    // competitors are loaded under it.
    std::optional<RunClaim> claim;
    if (const auto siteId = store.siteId(siteText)) {
        claim.emplace(store, RunKind::Positions, *siteId, siteText);
        phrases = LoadPhrases(store, *siteId);
        competitors = store.competitors(*siteId);
    }
    const QString siteHost = MatchHost(siteText);
    // competitors, competitorHosts and each phrase's ranks share one index, so an entry must be
    // kept even when its host comes out empty.
    QStringList competitorHosts;
    for (const QString &host : std::as_const(competitors))
        competitorHosts << MatchHost(host);

    Progress progress;
    progress.minimum = 0;
    progress.maximum = int(phrases.size()) * pages;
    progress.shown = true;
    ctx.progress(progress);
    ctx.positionColumnTitle(u"Позиция на "_s + store.today() + u" г."_s);
    ctx.status(u" Загрузка данных о позициях ("_s + PositionSourceTitle(source) + u")..."_s);

    const StopAbandonsRequests stopAbandons(http, ctx);
    PageReader reader(http, ctx, settings, source, options);
    int checked = 0;
    QStringList faults;
    QString refusal;
    bool stopped = false;

    for (int i = 0; i < phrases.size() && !stopped && refusal.isEmpty(); ++i) {
        const PhraseItem &phrase = phrases.at(i);
        progress.position = pages * i;
        ctx.progress(progress);
        ctx.phraseRowCurrent(i);
        ctx.phraseCell(i, u"-"_s);

        int siteRank = 0;
        QList<int> ranks(competitorHosts.size(), 0);
        bool complete = true;
        for (int page = 0; page < pages; ++page) {
            // Tested before each page so that no further search is requested after a stop.
            if (ctx.stopRequested()) {
                stopped = true;
                break;
            }
            ctx.status(u" Загрузка данных о позиции: "_s + phrase.name + u"... ("_s + PositionSourceTitle(source)
                       + u", страница "_s + QString::number(page + 1) + u')');
            const PageOutcome out = reader.read(phrase.name, page);
            progress.position = std::min(progress.position + 1, progress.maximum);
            ctx.progress(progress);
            if (out.kind == PageOutcome::Stopped) {
                stopped = true;
                break;
            }
            if (out.kind == PageOutcome::Refused) {
                refusal = out.message;
                break;
            }
            if (out.kind == PageOutcome::Failed) {
                // Only this phrase is given up; the run goes on with the next one.
                faults << u"«"_s + phrase.name + u"»: "_s + out.message;
                complete = false;
                break;
            }
            for (const auto &[rank, address] : out.page.results) {
                if (rank > deepest)
                    continue;
                // Results come in rising rank, so the first match is the best one, and later
                // matches leave it as it is.
                if (siteRank == 0 && HostMatches(address, siteHost))
                    siteRank = rank;
                for (qsizetype c = 0; c < competitorHosts.size(); ++c)
                    if (ranks[c] == 0 && HostMatches(address, competitorHosts.at(c)))
                        ranks[c] = rank;
            }
            // Without competitors the search in the empty list succeeds, and the site's rank alone
            // decides.
            const bool allFound = siteRank != 0 && std::find(ranks.begin(), ranks.end(), 0) == ranks.end();
            // A page shorter than asked is the last there is.
            const int perPage = source == PositionSource::YandexApi ? kYandexResultsPerPage : kSerpApiResultsPerPage;
            // For SerpApi only an empty page ends the phrase, as its pages may hold fewer results
            // than asked while more follow.
            if (allFound || out.page.entries == 0
                || (source == PositionSource::YandexApi && out.page.entries < perPage))
                break;
        }
        // Nothing is stored for a phrase that was not read to its end: a rank of 0 would claim
        // that the site was absent and would replace an earlier check of today.
        if (stopped || !refusal.isEmpty() || !complete)
            continue;

        QList<QPair<QString, qint64>> competitorRanks;
        for (qsizetype c = 0; c < competitors.size(); ++c)
            competitorRanks.append({competitors.at(c), ranks.at(c)});
        // The site's rank and the competitors' go in together; 0 means not found within the depth.
        store.replaceTodayCheckFrom(phrase.id, PositionSourceName(source), siteRank, competitorRanks);
        ++checked;
        ctx.phraseCell(i, siteRank > 0 ? QString::number(siteRank) : u"-"_s);
    }

    progress.position = progress.maximum;
    ctx.progress(progress);
    // The report is optional. It counts failed phrases and keeps the refusal, but does not record
    // a stop.
    if (report) {
        report->checked = checked;
        report->failed = int(faults.size());
        report->refusal = refusal;
    }
    // The refusal stands before the summary and the phrases with faults follow it, so the counts
    // stay visible however the run ended.
    QString message = ApiCheckDoneMessage(source, checked, int(phrases.size()));
    if (!refusal.isEmpty())
        message = refusal + u' ' + message;
    if (!faults.isEmpty())
        message += u" Не проверены: "_s + faults.join(u"; "_s) + u'.';
    return message;
}

QString PrepareApiCheck(const ServiceSettings &settings, PositionSource source, SecretStore &secrets,
                        const QProcessEnvironment &environment, SearchApiOptions *options)
{
    // Every source but YandexApi is taken as SerpApi here, so the caller must not pass Portal.
    const SearchApi api = source == PositionSource::YandexApi ? SearchApi::Yandex : SearchApi::SerpApi;
    // A missing folder is reported before the key is read, because the key alone would not be
    // enough for a request.
    if (api == SearchApi::Yandex && settings.yandexFolderId.isEmpty())
        return u"Не задан каталог Yandex Cloud (настройка yandexFolderId): без него Yandex Search API не принимает "
               "запросы."_s;
    QString why;
    const std::optional<QString> key = ReadSearchKey(secrets, environment, api, &why);
    if (!key)
        return why;
    // options is written only on success, and the empty string returned then means ready.
    options->key = *key;
    return {};
}

QString ApiCheckFailure(const ApiCheckReport &report)
{
    // A refusal outranks the count of failed phrases, since it ended the whole run. A run cut
    // short by a stop alone gives an empty string.
    if (!report.refusal.isEmpty())
        return report.refusal;
    if (report.failed > 0)
        return u"Не проверено фраз: %1."_s.arg(report.failed);
    return {};
}

} // namespace quorin
