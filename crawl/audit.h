#pragma once

// The site audit as the window, the command line and the schedules share it: its
// thresholds from the settings, and the report of one stored crawl.

#include "crawl/auditexport.h"
#include "store/audit.h"

#include <QList>
#include <QPair>
#include <QString>

class QSettings;

namespace quorin {

class Store;

// The thresholds as the settings give them (titleMax, descriptionMax, slowMs,
// deepPages, lowWords; a value that is missing or not a whole number of 1 or more
// reads as its default).
AuditThresholds ReadAuditThresholds(const QSettings &settings);
// Whether `key` is one of the thresholds' settings; when it is, `value` is set in
// `thresholds` (false for a value that is not a whole number of 1 or more).
bool SetAuditThreshold(AuditThresholds &thresholds, const QString &key, const QString &value);

// Whether `code` is the code of an issue kind.
bool IsIssueKind(const QString &code);
// The kinds as the report lists them, each with the fact that shows how bad a page of
// that kind is.
QList<AuditKindText> AuditKindTexts();
// How the requests of the crawl of `dateText` were answered, by status class (the
// addresses robots.txt kept the crawl from left out). Throws StoreError.
AnswerClassCounts CountCrawlAnswers(const Store &store, qint64 siteId, const QString &dateText);
// The report of the crawl of `dateText` (DD.MM.YYYY) of the Site `siteId`
// (`siteText`): its facts, issues and answers. Throws StoreError.
AuditReport LoadAuditReport(const Store &store, qint64 siteId, const QString &siteText, const QString &dateText,
                            const AuditThresholds &thresholds);

// The messages shown once an export of the audit is written.
QString FactsSavedMessage(const QString &siteText);
QString IssuesSavedMessage(const QString &siteText);
QString AuditReportSavedMessage(const QString &siteText);

} // namespace quorin
