/*
 * Turns a request seen by the fake server into a canned answer, so that the collectors can be run
 * without a real console. Consoles::answer first looks whether the path has a fault set, then
 * compares the path with those of the three consoles in turn; where an answer comes in pages, it
 * also reads the query or the JSON body. Paths alone tell the consoles apart, which lets one
 * server play all three. The fault fields are plain members read at each request, so a test sets
 * them before it starts a collection; the counter of faults given is atomic and may be watched
 * meanwhile.
 */
#pragma once

// The recorded answers of the webmaster consoles' interfaces, written from the shapes
// their references document, and a fault put in place of one of them.
#include "support/fakeserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUrlQuery>

#include <atomic>
#include <optional>

// The macro has to stand outside the namespace and ahead of the first use of the type in
// QTest::addColumn or QFETCH, which pass a FakeResponse through QVariant.
Q_DECLARE_METATYPE(quorin::test::FakeResponse)

namespace quorin::test {

using namespace Qt::StringLiterals;

inline const QString kSite = u"https://example.com/"_s;
// This value and kBingKey are distinctive enough to be searched for in messages, request targets
// and bodies, which is how the tests notice a credential that turns up in the wrong place.
inline const QByteArray kToken = "y0_SECRET-token-value";
inline const QByteArray kBingKey = "bingSECRETkey0123";

// The body is sent as given and not checked to be JSON, so broken text can be served under a JSON
// content type. The header list is set here as a whole; further headers are appended to the
// result.
inline FakeResponse Json(const QByteArray &body, int status = 200)
{
    FakeResponse r;
    r.status = status;
    r.body = body;
    r.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    return r;
}

// Percent escapes are decoded, so the value compares with plain text such as a whole URL. A name
// that is not in the query gives an empty string.
inline QString QueryValue(const SeenRequest &request, const QString &name)
{
    return QUrlQuery(QString::fromUtf8(request.query)).queryItemValue(name, QUrl::FullyDecoded);
}

// The Yandex.Webmaster API v4 paths of user 42 and host "https:example.com:443".
inline const QByteArray kYandexHost = "/v4/user/42/hosts/https%3Aexample.com%3A443";

// A day's point of a Yandex history: {"date": "…T00:00:00.000+03:00", "value": N}.
inline QJsonObject Point(const QString &day, double value)
{
    // Midnight at +03:00 is 21:00 UTC of the day before: the point of 2026-12-01 falls on
    // 2026-11-30 in UTC. The day therefore has to be read in the offset of the text itself.
    const QString date = day + u"T00:00:00.000+03:00"_s;
    return QJsonObject{{u"date"_s, date}, {u"value"_s, value}};
}

// The recorded answers of the three consoles, and one fault put in place of the answer
// of one path (`faultPath`, its first `faultTimes` requests; -1: every one).
class Consoles
{
public:
    QByteArray faultPath;
    FakeResponse fault;
    int faultTimes = -1;
    // Counted up as the server answers while a test may poll it from another thread, hence atomic.
    // It is not set back here; each test starts with a new Consoles.
    std::atomic<int> faultsGiven{0};

    std::optional<FakeResponse> answer(const SeenRequest &r)
    {
        // With faultTimes 2 the first two requests find 0 and 1 faults given and get the fault;
        // the third finds 2 and falls through to the recorded answer. The path is compared without
        // its query, so every page of a list counts.
        if (!faultPath.isEmpty() && r.path == faultPath && (faultTimes < 0 || faultsGiven < faultTimes)) {
            ++faultsGiven;
            return fault;
        }
        // Yandex: GET /v4/user → {"user_id"}; GET /v4/user/{id}/hosts → {"hosts": [...]}.
        if (r.path == "/v4/user")
            return Json(R"({"user_id": 42})");
        // One host is verified and one is not, and a host missing from the list is the third case:
        // the tests expect a different message for each of the last two.
        if (r.path == "/v4/user/42/hosts")
            return Json(R"({"hosts": [
                {"host_id": "https:example.com:443", "ascii_host_url": "https://example.com/",
                 "unicode_host_url": "https://example.com/", "verified": true, "main_mirror": null},
                {"host_id": "https:unverified.example:443", "ascii_host_url": "https://unverified.example/",
                 "unicode_host_url": "https://unverified.example/", "verified": false, "main_mirror": null}]})");
        // …/search-queries/popular → {"queries": [{"query_id", "query_text", "indicators"}],
        // "date_from", "date_to", "count"}.
        if (r.path == kYandexHost + "/search-queries/popular") {
            // Any offset but 0 gets an empty page, while count stays at 2.
            if (QueryValue(r, u"offset"_s) != u"0"_s)
                return Json(R"({"queries": [], "date_from": "2026-12-01", "date_to": "2026-12-05", "count": 2})");
            // The 60 shows of q1 differ on purpose from the 10 + 30 = 40 of its daily history, so
            // a total of 40 in the store can only come from the history.
            return Json(R"({"queries": [
                {"query_id": "q1", "query_text": "купить слона",
                 "indicators": {"TOTAL_SHOWS": 60, "TOTAL_CLICKS": 6, "AVG_SHOW_POSITION": 3.0, "AVG_CLICK_POSITION": 2.0}},
                {"query_id": "q2", "query_text": "слон",
                 "indicators": {"TOTAL_SHOWS": 10, "TOTAL_CLICKS": 1, "AVG_SHOW_POSITION": 7.0, "AVG_CLICK_POSITION": 5.0}}],
                "date_from": "2026-12-01", "date_to": "2026-12-05", "count": 2})");
        }
        // …/search-queries/{id}/history → {"query_id", "query_text", "indicators": {NAME: [points]}}.
        if (r.path == kYandexHost + "/search-queries/q1/history")
            return Json(
                QJsonDocument(
                    QJsonObject{
                        {u"query_id"_s, u"q1"_s},
                        {u"query_text"_s, u"купить слона"_s},
                        {u"indicators"_s,
                         QJsonObject{
                             {u"TOTAL_SHOWS"_s, QJsonArray{Point(u"2026-12-01"_s, 10), Point(u"2026-12-02"_s, 30)}},
                             {u"TOTAL_CLICKS"_s, QJsonArray{Point(u"2026-12-01"_s, 1), Point(u"2026-12-02"_s, 5)}},
                             {u"AVG_SHOW_POSITION"_s,
                              QJsonArray{Point(u"2026-12-01"_s, 2.0), Point(u"2026-12-02"_s, 4.0)}},
                             {u"AVG_CLICK_POSITION"_s,
                              QJsonArray{Point(u"2026-12-01"_s, 1.0), Point(u"2026-12-02"_s, 3.0)}}}}})
                    .toJson());
        // There is no AVG_CLICK_POSITION series here, since the one day has no clicks; the click
        // position of this query must then be stored as absent. Like the history of q1, the answer
        // does not depend on the dates asked for.
        if (r.path == kYandexHost + "/search-queries/q2/history")
            return Json(
                QJsonDocument(
                    QJsonObject{{u"query_id"_s, u"q2"_s},
                                {u"query_text"_s, u"слон"_s},
                                {u"indicators"_s,
                                 QJsonObject{{u"TOTAL_SHOWS"_s, QJsonArray{Point(u"2026-12-03"_s, 10)}},
                                             {u"TOTAL_CLICKS"_s, QJsonArray{Point(u"2026-12-03"_s, 0)}},
                                             {u"AVG_SHOW_POSITION"_s, QJsonArray{Point(u"2026-12-03"_s, 7.0)}}}}})
                    .toJson());
        // …/links/external/samples?offset&limit → {"count", "links": [{"source_url",
        // "destination_url", "discovery_date", "source_last_access_date"}]}.
        if (r.path == kYandexHost + "/links/external/samples") {
            if (QueryValue(r, u"offset"_s) != u"0"_s)
                return Json(R"({"count": 3, "links": []})");
            return Json(R"({"count": 3, "links": [
                {"source_url": "http://other.example/page1", "destination_url": "https://example.com/",
                 "discovery_date": "2026-11-20", "source_last_access_date": "2026-12-01"},
                {"source_url": "https://www.other.example/page2", "destination_url": "https://example.com/a",
                 "discovery_date": "2026-11-21", "source_last_access_date": "2026-12-01"},
                {"source_url": "http://third.example/", "destination_url": "https://example.com/b",
                 "discovery_date": "2026-11-22", "source_last_access_date": "2026-12-02"}]})");
        }
        // …/sqi-history?date_from&date_to → {"points": [{"date", "value"}]}.
        if (r.path == kYandexHost + "/sqi-history")
            return Json(R"({"points": [{"date": "2026-11-01T00:00:00.000+03:00", "value": 120},
                                       {"date": "2026-12-01T00:00:00.000+03:00", "value": 130}]})");

        // Search Console: GET /webmasters/v3/sites → {"siteEntry": [{"siteUrl", "permissionLevel"}]}.
        if (r.path == "/webmasters/v3/sites")
            return Json(R"({"siteEntry": [{"siteUrl": "sc-domain:example.com", "permissionLevel": "siteOwner"},
                                         {"siteUrl": "https://example.com/", "permissionLevel": "siteFullUser"},
                                         {"siteUrl": "https://unverified.example/", "permissionLevel": "siteUnverifiedUser"}]})");
        // POST …/searchAnalytics/query {"startDate", "endDate", "dimensions", "rowLimit", "startRow"}
        // → {"rows": [{"keys", "clicks", "impressions", "ctr", "position"}], "responseAggregationType"};
        // no "rows" past the end.
        if (r.path == "/webmasters/v3/sites/https%3A%2F%2Fexample.com%2F/searchAnalytics/query") {
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            // Asked by date alone, the answer lists the days that have data; the last one,
            // 2026-12-05, is the newest day from which a default period is counted back.
            if (body.value(u"dimensions"_s).toArray() == QJsonArray{u"date"_s})
                return Json(
                    R"({"rows": [{"keys": ["2026-12-04"], "clicks": 3, "impressions": 40, "ctr": 0.075, "position": 5.5},
                                         {"keys": ["2026-12-05"], "clicks": 1, "impressions": 9, "ctr": 0.11, "position": 6}],
                                "responseAggregationType": "byProperty"})");
            const QJsonArray all{QJsonObject{{u"keys"_s, QJsonArray{u"2026-12-04"_s, u"слон"_s}},
                                             {u"clicks"_s, 2},
                                             {u"impressions"_s, 30},
                                             {u"ctr"_s, 0.07},
                                             {u"position"_s, 4.0}},
                                 QJsonObject{{u"keys"_s, QJsonArray{u"2026-12-05"_s, u"слон"_s}},
                                             {u"clicks"_s, 1},
                                             {u"impressions"_s, 10},
                                             {u"ctr"_s, 0.1},
                                             {u"position"_s, 8.0}},
                                 QJsonObject{{u"keys"_s, QJsonArray{u"2026-12-04"_s, u"купить слона"_s}},
                                             {u"clicks"_s, 1},
                                             {u"impressions"_s, 10},
                                             {u"ctr"_s, 0.1},
                                             {u"position"_s, 9.0}},
                                 QJsonObject{{u"keys"_s, QJsonArray{u"2026-12-05"_s, u"зоопарк"_s}},
                                             {u"clicks"_s, 0},
                                             {u"impressions"_s, 5},
                                             {u"ctr"_s, 0},
                                             {u"position"_s, 12.0}},
                                 QJsonObject{{u"keys"_s, QJsonArray{u"2026-11-20"_s, u"старый"_s}},
                                             {u"clicks"_s, 0},
                                             {u"impressions"_s, 1},
                                             {u"ctr"_s, 0},
                                             {u"position"_s, 50.0}}};
            const int start = body.value(u"startRow"_s).toInt();
            const int limit = body.value(u"rowLimit"_s).toInt(1000);
            QJsonArray rows;
            // For rowLimit 2 the five rows come as two from startRow 0, two from 2 and one from 4.
            // A start of 6 gives no rows, and the key is then left out instead of holding an empty
            // array.
            for (int i = start; i < all.size() && i < start + limit; ++i)
                rows.append(all[i]);
            QJsonObject answer{{u"responseAggregationType"_s, u"byProperty"_s}};
            if (!rows.isEmpty())
                answer.insert(u"rows"_s, rows);
            return Json(QJsonDocument(answer).toJson());
        }

        // Bing: GET /webmaster/api.svc/json/METHOD?…&apikey= → {"d": …}, dates as /Date(ms-0800)/.
        if (r.path == "/webmaster/api.svc/json/GetUserSites")
            return Json(
                R"({"d": [{"__type": "Site:#Microsoft.Bing.Webmaster.Api", "Url": "https://example.com/", "IsVerified": true},
                                  {"__type": "Site:#Microsoft.Bing.Webmaster.Api", "Url": "https://unverified.example/", "IsVerified": false}]})");
        // 1796112000000 ms is 2026-12-01 08:00 UTC, which is midnight of that day at the offset
        // -0800 written beside it. The second row has no clicks and gives -1 as click position,
        // which stands for no value and not for a place.
        if (r.path == "/webmaster/api.svc/json/GetQueryStats")
            return Json(R"({"d": [
                {"__type": "QueryStats:#Microsoft.Bing.Webmaster.Api", "AvgClickPosition": 3, "AvgImpressionPosition": 4.5,
                 "Clicks": 2, "Date": "/Date(1796112000000-0800)/", "Impressions": 20, "Query": "слон"},
                {"__type": "QueryStats:#Microsoft.Bing.Webmaster.Api", "AvgClickPosition": -1, "AvgImpressionPosition": 9,
                 "Clicks": 0, "Date": "/Date(1796112000000-0800)/", "Impressions": 5, "Query": "зоопарк"}]})");
        // GetLinkCounts(siteUrl, page) → {"d": {"Links": [{"Url", "Count"}], "TotalPages"}}.
        if (r.path == "/webmaster/api.svc/json/GetLinkCounts") {
            // Pages count from 0. Any other page gives the second link again, so TotalPages, and
            // not an empty page, marks the end.
            if (QueryValue(r, u"page"_s) == u"0"_s)
                return Json(R"({"d": {"__type": "LinkCounts:#Microsoft.Bing.Webmaster.Api",
                                      "Links": [{"Count": 2, "Url": "https://example.com/a"}], "TotalPages": 2}})");
            return Json(R"({"d": {"__type": "LinkCounts:#Microsoft.Bing.Webmaster.Api",
                                  "Links": [{"Count": 1, "Url": "https://example.com/b"}], "TotalPages": 2}})");
        }
        // GetUrlLinks(siteUrl, link, page) → {"d": {"Details": [{"AnchorText", "Url"}], "TotalPages"}}.
        if (r.path == "/webmaster/api.svc/json/GetUrlLinks") {
            // Two linking pages for /a and one for any other link agree with the counts 2 and 1 of
            // GetLinkCounts and make three backlinks in all.
            if (QueryValue(r, u"link"_s) == u"https://example.com/a"_s)
                return Json(R"({"d": {"__type": "LinkDetails:#Microsoft.Bing.Webmaster.Api", "Details": [
                    {"AnchorText": "слон", "Url": "http://other.example/page1"},
                    {"AnchorText": "слоны", "Url": "https://www.other.example/page2"}], "TotalPages": 1}})");
            return Json(R"({"d": {"__type": "LinkDetails:#Microsoft.Bing.Webmaster.Api", "Details": [
                {"AnchorText": "зоопарк", "Url": "http://third.example/"}], "TotalPages": 1}})");
        }
        // No recorded answer for this path; the reply is left to the server.
        return std::nullopt;
    }
};

} // namespace quorin::test
