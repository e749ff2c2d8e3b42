#include "searchkeys.h"

using namespace Qt::StringLiterals;

namespace quorin {

QString SearchApiName(SearchApi api)
{
    return api == SearchApi::Yandex ? u"yandex-search"_s : u"serpapi"_s;
}

std::optional<SearchApi> SearchApiNamed(const QString &name)
{
    for (const SearchApi api : kSearchApis)
        if (SearchApiName(api) == name)
            return api;
    return std::nullopt;
}

QString SearchApiTitle(SearchApi api)
{
    return api == SearchApi::Yandex ? u"Yandex Search API"_s : u"SerpApi"_s;
}

QString SearchKeyEntry(SearchApi api)
{
    return QLatin1String(api == SearchApi::Yandex ? secretnames::yandexSearchKey : secretnames::serpapiKey);
}

QString SearchKeyVariable(SearchApi api)
{
    return QLatin1String(api == SearchApi::Yandex ? kYandexSearchKeyVariable : kSerpApiKeyVariable);
}

SecretChange SignedInWithSearchKey(SearchApi api, const QString &key)
{
    SecretChange change;
    change.write.append({SearchKeyEntry(api), key});
    return change;
}

SecretChange SignedOutOfSearch(SearchApi api)
{
    SecretChange change;
    change.remove << SearchKeyEntry(api);
    return change;
}

QString NoSearchKeyMessage(SearchApi api, const QString &keyringProblem)
{
    const QString how = u"Задайте ключ: «quorin-web-cli login "_s + SearchApiName(api)
                        + u"» (ключ читается со стандартного ввода); для запуска без рабочего стола задайте "
                          u"переменную "_s
                        + SearchKeyVariable(api) + u'.';
    if (!keyringProblem.isEmpty())
        return u"Нет ключа API "_s + SearchApiTitle(api) + u": связка ключей недоступна ("_s + keyringProblem
               + u"), переменная не задана. "_s + how;
    return u"Нет ключа API "_s + SearchApiTitle(api) + u". "_s + how;
}

std::optional<QString> ReadSearchKey(SecretStore &secrets, const QProcessEnvironment &environment, SearchApi api,
                                     QString *whyNone)
{
    if (const QString key = environment.value(SearchKeyVariable(api)).trimmed(); !key.isEmpty())
        return key;
    const SecretResult entry = ReadSecret(secrets, SearchKeyEntry(api));
    if (!entry.ok || !entry.found || entry.value.trimmed().isEmpty()) {
        *whyNone = NoSearchKeyMessage(api, entry.ok ? QString() : entry.error);
        return std::nullopt;
    }
    return entry.value.trimmed();
}

AccountState SearchKeyState(SecretStore &secrets, const QProcessEnvironment &environment, SearchApi api)
{
    AccountState state;
    if (!environment.value(SearchKeyVariable(api)).trimmed().isEmpty()) {
        state.signedIn = true;
        state.source = SecretSource::Environment;
        return state;
    }
    const SecretResult entry = ReadSecret(secrets, SearchKeyEntry(api));
    if (!entry.ok) {
        state.problem = entry.error;
        return state;
    }
    if (entry.found && !entry.value.isEmpty()) {
        state.signedIn = true;
        state.source = SecretSource::Keyring;
    }
    return state;
}

} // namespace quorin
