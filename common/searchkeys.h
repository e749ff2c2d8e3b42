#pragma once

#include "accounts.h"
#include "secrets.h"

#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace quorin {

// The search APIs that a position check may ask, each with an API key kept in the
// keyring (or, for runs without a desktop, in an environment variable).
enum class SearchApi { Yandex, SerpApi };
inline constexpr SearchApi kSearchApis[] = {SearchApi::Yandex, SearchApi::SerpApi};

// "yandex-search", "serpapi": the word of `login`, `logout` and `accounts`.
QString SearchApiName(SearchApi api);
std::optional<SearchApi> SearchApiNamed(const QString &name);
// "Yandex Search API", "SerpApi".
QString SearchApiTitle(SearchApi api);

namespace secretnames {
inline constexpr char yandexSearchKey[] = "yandexSearchKey";
inline constexpr char serpapiKey[] = "serpapiKey";
} // namespace secretnames

inline constexpr char kYandexSearchKeyVariable[] = "QUORIN_YANDEX_SEARCH_KEY";
inline constexpr char kSerpApiKeyVariable[] = "QUORIN_SERPAPI_KEY";

QString SearchKeyEntry(SearchApi api);
QString SearchKeyVariable(SearchApi api);

SecretChange SignedInWithSearchKey(SearchApi api, const QString &key);
SecretChange SignedOutOfSearch(SearchApi api);

// No key for `api`: how to give one (and, where the keyring did not answer, why).
QString NoSearchKeyMessage(SearchApi api, const QString &keyringProblem = {});

// The API key of `api`: the environment's variable first, then the keyring. Waits for
// the keyring: a worker thread or the command line, never the window's UI thread.
// None, with `whyNone` saying why.
std::optional<QString> ReadSearchKey(SecretStore &secrets, const QProcessEnvironment &environment, SearchApi api,
                                     QString *whyNone);

// Whether a key is there and where, without a request.
AccountState SearchKeyState(SecretStore &secrets, const QProcessEnvironment &environment, SearchApi api);

} // namespace quorin
