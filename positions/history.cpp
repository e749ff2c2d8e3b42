#include "history.h"

#include "store/store.h"
#include "store/views.h"

namespace quorin {

QList<Check> FoundChecks(const Store &store, qint64 phraseId, bool newestFirst, const QString &source)
{
    QList<Check> checks;
    QSqlQuery q = FoundChecksView(store, phraseId, newestFirst, source);
    while (NextRow(q))
        checks.append({q.value(0).toInt(), IsoToDateText(q.value(1).toString())});
    return checks;
}

QString ConsoleQueryKey(const QString &text)
{
    return text.simplified().toCaseFolded();
}

QList<ConsoleQueryRow> ConsoleHistoryOfPhrase(const Store &store, qint64 siteId, const QString &console,
                                              const QString &phrase)
{
    const QString key = ConsoleQueryKey(phrase);
    if (key.isEmpty())
        return {};
    for (const QString &query : ConsoleQueryNames(store, siteId, console))
        if (ConsoleQueryKey(query) == key)
            return ConsoleQueryHistory(store, siteId, console, query);
    return {};
}

QString HistorySummary(const QList<Check> &newestFirst)
{
    if (newestFirst.isEmpty())
        return QStringLiteral("Проверок пока не было");
    return QStringLiteral("Количество проверок: ") + QString::number(newestFirst.size()) + QStringLiteral(" (")
           + newestFirst.last().dateText + QStringLiteral(" - ") + newestFirst.first().dateText + u')';
}

QString PhraseLabel(const QString &phrase)
{
    return QStringLiteral("Ключевик: ") + phrase;
}

QStringList PhraseExportLines(const QList<QPair<QString, QString>> &rows)
{
    QStringList lines;
    lines.reserve(rows.size());
    for (const auto &row : rows)
        lines.append(row.first + u';' + row.second);
    return lines;
}

QString PhraseExportMessage(const QString &siteText)
{
    return QStringLiteral("Экспорт списка ключевых фраз, с номерами позиций в поиске, выполнен для сайта ") + siteText;
}

} // namespace quorin
