#pragma once

#include <QString>

namespace quorin {

class HttpClient;
class RunContext;
class Store;
struct ServiceSettings;

// The closing message of a backlink search, shown after every ending, a stop included.
inline constexpr char16_t kSearchLinksDone[] = u"Поиск ссылок выполнен!";

// A Site address with every "http://", every "https://" and then every "/" removed
// (case-sensitive): the Site's name in requests to the search. Other characters stay,
// so a path's letters are joined to the host and another scheme stays in front of it.
QString LinkSearchHostText(const QString &siteText);

// Text from a user or a page made safe to stand inside a query value: "&", "#", "?",
// the blank, control characters and every character outside ASCII (as its UTF-8
// bytes) become "%XX". Everything else stays as it is, "%" and "+" included, so a
// value that already carries escapes keeps them and the request asks for the same
// text that the page showed.
QString EncodeQueryValue(const QString &text);

// The address of the first result page of the link-domain query for `hostText`.
QString FirstResultPageUrl(const QString &yahooHost, const QString &hostText);

// The address that asks the bar service for the TIC of `domain`.
QString TicUrl(const QString &barHost, const QString &domain);

// The TIC text of `domain`: the double-quoted value after the first "value" of the
// answer (from the answer's seventh character when it has no "value"), empty when no
// double quote follows, "0" for an empty answer. A failed request counts as an empty
// answer and closes the client's connection.
QString LookupTic(HttpClient &http, const QString &barHost, const QString &domain);

// Collects the domains that link to the Site `siteText` from the search's result pages,
// storing one `links` row per result with its TIC, after deleting the Site's rows of
// today. Runs on the calling thread; tests the stop flag in every pause pass, before
// every result and after every page. Returns kSearchLinksDone after every ending, and
// an empty text, having done nothing, when the database holds no Site. A row that the
// database refuses is skipped (but counted); any other database error propagates as
// StoreError.
QString SearchLinks(const Store &store, HttpClient &http, RunContext &ctx, const QString &siteText,
                    const ServiceSettings &services);

} // namespace quorin
