#include "common/siteaddress.h"

#include "common/textutil.h"

#include <QStringList>

static bool HasWebScheme(const QString &text)
{
    return text.contains(QLatin1String("http://")) || text.contains(QLatin1String("https://"));
}

bool IsSiteAddressAcceptable(const QString &text)
{
    return HasWebScheme(text) && text.size() >= kMinSiteAddressLength;
}

QString SiteAddressHint(const QString &text)
{
    QStringList rules;
    if (!HasWebScheme(text))
        rules << QStringLiteral("Адрес должен содержать \"http://\" или \"https://\".");
    if (text.size() < kMinSiteAddressLength)
        rules << QStringLiteral("Адрес должен быть не короче %1 символов.").arg(kMinSiteAddressLength);
    return rules.join(u'\n');
}

QString SiteAddressRefusal(const QString &text)
{
    if (!IsSiteAddressAcceptable(text)) {
        // An address on the secure scheme lacks only length; any other text is told the
        // rule of the plain scheme, which every user knows.
        if (IsSecureSiteAddress(text))
            return QStringLiteral("Адрес сайта должен быть не короче %1 символов.").arg(kMinSiteAddressLength);
        return QStringLiteral("Адрес сайта должен содержать \"http://\" и быть не короче %1 символов.")
            .arg(kMinSiteAddressLength);
    }
    if (text.size() > kMaxTextLength)
        return QStringLiteral("Адрес сайта длиннее %1 символов.").arg(kMaxTextLength);
    return {};
}

bool IsSecureSiteAddress(const QString &text)
{
    return text.contains(QLatin1String("https://"));
}

QString OpenableAddress(const QString &value)
{
    if (IsSecureSiteAddress(value))
        return QStringLiteral("https://") + WithoutWebSchemes(value);
    return QStringLiteral("http://") + quorin::ReplaceAll(value, QStringLiteral("http://"), QString());
}

QString WithoutWebSchemes(const QString &text)
{
    using quorin::ReplaceAll;
    return ReplaceAll(ReplaceAll(text, QStringLiteral("http://"), QString()), QStringLiteral("https://"), QString());
}
