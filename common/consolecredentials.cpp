#include "consolecredentials.h"

#include <QtGlobal>

namespace quorin {

using namespace Qt::StringLiterals;

QString ConsoleSourceName(ConsoleSource source)
{
    switch (source) {
    case ConsoleSource::Yandex: return u"yandex"_s;
    case ConsoleSource::Google: return u"google"_s;
    case ConsoleSource::Bing: return u"bing"_s;
    }
    return {};
}

QString ConsoleSourceTitle(ConsoleSource source)
{
    switch (source) {
    case ConsoleSource::Yandex: return u"Яндекс.Вебмастер"_s;
    case ConsoleSource::Google: return u"Google Search Console"_s;
    case ConsoleSource::Bing: return u"Bing Webmaster Tools"_s;
    }
    return {};
}

bool ParseConsoleSource(const QString &name, ConsoleSource *source)
{
    for (const ConsoleSource s : {ConsoleSource::Yandex, ConsoleSource::Google, ConsoleSource::Bing})
        if (name == ConsoleSourceName(s)) {
            *source = s;
            return true;
        }
    return false;
}

ConsoleCredentials ConsoleCredentialsFromEnvironment(ConsoleSource source)
{
    ConsoleCredentials credentials;
    switch (source) {
    case ConsoleSource::Yandex: credentials.bearerToken = qEnvironmentVariable("QUORIN_YANDEX_TOKEN").trimmed(); break;
    case ConsoleSource::Google: credentials.bearerToken = qEnvironmentVariable("QUORIN_GOOGLE_TOKEN").trimmed(); break;
    case ConsoleSource::Bing: credentials.apiKey = qEnvironmentVariable("QUORIN_BING_KEY").trimmed(); break;
    }
    return credentials;
}

} // namespace quorin
