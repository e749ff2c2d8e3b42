/*
 * Reads the audit's thresholds and gathers the report of one stored crawl. One table of setting
 * keys and member pointers serves both the reading from the settings and the setting of a single
 * threshold by its key. LoadAuditReport hands the same thresholds to ComputeIssues and to the
 * report, so the limits the report prints are those its issues were found by.
 */
#include "audit.h"

#include "common/settings.h"
#include "store/answers.h"

#include <QHash>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

// Each threshold's setting and where it goes.
struct ThresholdSetting {
    const char *key;
    // A pointer to member, so one loop can fill whichever threshold the key names; a new row in
    // the table reaches both functions below.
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
        // A value below 1 is skipped, so the threshold keeps what AuditThresholds was constructed
        // with.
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
        // toInt clears `ok` for an empty text, for "12a" and for a number too big for int;
        // `thresholds` is then left as it was.
        if (!ok || number < 1)
            return false;
        thresholds.*setting.field = number;
        return true;
    }
    // An unknown key gives the same false as a bad value, so a caller that must tell them apart
    // has to check the key itself.
    return false;
}

bool IsIssueKind(const QString &code)
{
    for (const IssueKind &kind : IssueKinds())
        if (kind.code == code)
            return true;
    return false;
}

QList<AuditKindText> AuditKindTexts()
{
    // The fact a report sorts the pages of a kind by.
    static const QHash<QString, QString> facts = {
        {u"title-too-long"_s, u"title"_s},      {u"description-too-long"_s, u"description"_s},
        {u"slow"_s, u"ms"_s},                   {u"image-no-alt"_s, u"images_no_alt"_s},
        {u"deep"_s, u"depth"_s},                {u"low-words"_s, u"words"_s},
        {u"h1-multiple"_s, u"h1_count"_s},      {u"title-duplicate"_s, u"title"_s},
        {u"description-duplicate"_s, u"description"_s},
    };
    // A kind that `facts` lacks gets an empty fact, and the report then shows its pages unranked
    // and without a fact column.
    QList<AuditKindText> texts;
    for (const IssueKind &kind : IssueKinds())
        texts.append({kind.code, kind.severity, kind.name, facts.value(kind.code)});
    return texts;
}

AuditReport LoadAuditReport(const Store &store, qint64 siteId, const QString &siteText, const QString &dateText,
                            const AuditThresholds &thresholds)
{
    AuditReport report;
    report.site = siteText;
    report.dateText = dateText;
    report.facts = LoadFacts(store, siteId, dateText);
    report.issues = ComputeIssues(store, siteId, dateText, thresholds);
    report.kinds = AuditKindTexts();
    report.thresholds = thresholds;
    report.answers = CountCrawlAnswers(store, siteId, dateText);
    return report;
}

AnswerClassCounts CountCrawlAnswers(const Store &store, qint64 siteId, const QString &dateText)
{
    QList<int> statuses;
    // The status classes count answers only, so an address skipped for robots.txt must not reach
    // CountAnswerClasses, where it would fall into one of the bars.
    for (const AnswerRecord &answer : LoadAnswers(store, siteId, dateText, true))
        if (answer.failure != u"robots")
            statuses << answer.status;
    return CountAnswerClasses(statuses);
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
