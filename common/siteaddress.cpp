#include "common/siteaddress.h"

bool IsSiteAddressAcceptable(const QString &text)
{
    return text.contains(QLatin1String("http://")) && text.size() >= kMinSiteAddressLength;
}

QString SiteAddressRefusal(const QString &text)
{
    if (!IsSiteAddressAcceptable(text))
        return QStringLiteral("Адрес сайта должен содержать \"http://\" и быть не короче %1 символов.")
            .arg(kMinSiteAddressLength);
    if (text.size() > kMaxTextLength)
        return QStringLiteral("Адрес сайта длиннее %1 символов.").arg(kMaxTextLength);
    return {};
}
