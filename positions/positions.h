#pragma once

#include <QList>
#include <QString>

namespace quorin {

class Store;
class HttpClient;
class RunContext;
struct ServiceSettings;

// The closing message of a position check (after a normal end, an empty phrase list
// and a stop alike).
inline constexpr char kPositionsDoneMessage[] = "Сбор информации, о позициях в поиске, выполнен!";
// The marker that stands before every result of a result page.
inline constexpr char kRankMarker[] = "log(this,";
// Passes of 1 ms between two result pages of one phrase.
inline constexpr int kPagePausePasses = 151;
// The deepest check, in result pages of ten.
inline constexpr int kMaxDepth = 100;

// The query value of a search request: the phrase in Windows-1251 (a character the
// code page lacks becomes "?"), then every byte but "&", "=", "_", the digits and the
// ASCII letters written as "%" and two upper-case hexadecimal digits.
QString EncodeQuery(const QString &phrase);

// The text that identifies the site inside a result page: ASCII letters lowered,
// "http:\\" turned into "http://" (and "https:\\" into "https://"), one final "/" or "\"
// dropped. A "www." stays.
QString SitePattern(const QString &siteText);

// The site's rank on one result page: 0 when the pattern does not occur (or the page
// is empty), else 1 + the markers that stand before its first occurrence. The page
// loses every "www." and is then lower-cased in all letters before the search.
int RankOnPage(const QString &page, const QString &pattern);

// One search phrase of a Site.
struct PhraseItem {
    qint64 id = 0;
    QString name;
};

// The Site's phrases in the order of the phrase list (by id).
QList<PhraseItem> LoadPhrases(const Store &store, qint64 siteId);

// Checks the position of the site `siteText` for each of its phrases in the portal's
// result pages (`settings.qipHost`), `depth` pages of ten deep (taken as 1 to 100),
// and stores one check per phrase for today, replacing an earlier one of the same
// day. Runs synchronously on the calling thread; reports through `ctx` and tests its
// stop flag before every request and in every pass of the pause between pages.
// Returns the closing message. A database error is not caught.
QString CheckPositions(const Store &store, HttpClient &http, RunContext &ctx,
                       const QString &siteText, const ServiceSettings &settings, int depth);

} // namespace quorin
