#include "audit.h"

#include "common/settings.h"

#include <QSettings>

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

// Each threshold's setting and where it goes.
struct ThresholdSetting {
    const char *key;
    int AuditThresholds::*field;
};
constexpr ThresholdSetting kThresholdSettings[] = {
    {keys::titleMax, &AuditThresholds::titleMax},   {keys::descriptionMax, &AuditThresholds::descriptionMax},
    {keys::slowMs, &AuditThresholds::slowMs},       {keys::deepPages, &AuditThresholds::deepPages},
    {keys::lowWords, &AuditThresholds::lowWords},
};

} // namespace

AuditThresholds ReadAuditThresholds(const QSettings &settings)
{
    AuditThresholds thresholds;
    for (const ThresholdSetting &setting : kThresholdSettings) {
        const int value = ReadIntSetting(settings, setting.key);
        if (value >= 1)
            thresholds.*setting.field = value;
    }
    return thresholds;
}

bool SetAuditThreshold(AuditThresholds &thresholds, const QString &key, const QString &value)
{
    for (const ThresholdSetting &setting : kThresholdSettings) {
        if (key != QLatin1String(setting.key))
            continue;
        bool ok = false;
        const int number = value.toInt(&ok);
        if (!ok || number < 1)
            return false;
        thresholds.*setting.field = number;
        return true;
    }
    return false;
}

QString FactsSavedMessage(const QString &siteText)
{
    return u"Сведения о страницах, для: "_s + siteText + u", успешно сохранены!"_s;
}

QString IssuesSavedMessage(const QString &siteText)
{
    return u"Список проблем сайта, для: "_s + siteText + u", успешно сохранён!"_s;
}

QString AuditReportSavedMessage(const QString &siteText)
{
    return u"Отчёт об аудите сайта, для: "_s + siteText + u", успешно сохранён!"_s;
}

} // namespace quorin
