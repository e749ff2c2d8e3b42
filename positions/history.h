#pragma once

#include "store/console.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace quorin {

class Store;

// A check in which the site was found.
struct Check {
    int position = 0;
    QString dateText; // DD.MM.YYYY
};

// The phrase's checks with a position above 0, newest first or oldest first (at most
// one check per day, so the order is strict).
// Only checks from `source` ("portal", "yandex-api", "serpapi") are read.
QList<Check> FoundChecks(const Store &store, qint64 phraseId, bool newestFirst,
                         const QString &source = QStringLiteral("portal"));

// What a phrase and a console's query are matched by: letter case and the spaces
// around and between the words aside.
QString ConsoleQueryKey(const QString &text);
// The days of the console's query that matches `phrase` (by ConsoleQueryKey), oldest
// first; none when no query of the console matches.
QList<ConsoleQueryRow> ConsoleHistoryOfPhrase(const Store &store, qint64 siteId, const QString &console,
                                              const QString &phrase);

// The summary under the history panel for the found checks, newest first:
// "Проверок пока не было" or "Количество проверок: n (oldest - newest)".
QString HistorySummary(const QList<Check> &newestFirst);

// The label that names the phrase of the history panel.
QString PhraseLabel(const QString &phrase);

// Lines of the phrase list export: phrase, ";", the position text as the list shows it
// (a number or "-"), nothing quoted. Rows are (phrase, position text) in list order.
QStringList PhraseExportLines(const QList<QPair<QString, QString>> &rows);

// The message after the phrase list was written.
QString PhraseExportMessage(const QString &siteText);

} // namespace quorin
