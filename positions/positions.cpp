#include "positions.h"

#include "common/cp1251.h"
#include "common/httpclient.h"
#include "common/runcontext.h"
#include "common/settings.h"
#include "common/textutil.h"
#include "store/claims.h"
#include "store/store.h"
#include "store/views.h"

#include <algorithm>
#include <optional>

namespace quorin {

QString EncodeQuery(const QString &phrase)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray bytes = toCp1251(phrase);
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        const bool plain = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')
                           || b == '&' || b == '=' || b == '_';
        if (plain) {
            out += QChar(b);
        } else {
            out += u'%';
            out += QChar(kHex[b >> 4]);
            out += QChar(kHex[b & 0x0F]);
        }
    }
    return out;
}

QString SitePattern(const QString &siteText)
{
    QString pattern = ReplaceAll(LowerAscii(siteText), QStringLiteral("http:\\\\"), QStringLiteral("http://"));
    pattern = ReplaceAll(pattern, QStringLiteral("https:\\\\"), QStringLiteral("https://"));
    if (pattern.endsWith(u'/') || pattern.endsWith(u'\\'))
        pattern.chop(1);
    return pattern;
}

int RankOnPage(const QString &page, const QString &pattern)
{
    if (page.isEmpty() || pattern.isEmpty())
        return 0;
    const QString text = LowerEachChar(ReplaceAll(page, QStringLiteral("www."), QString()));
    const qsizetype at = text.indexOf(pattern);
    if (at < 0)
        return 0;
    // The first k characters, k being the 1-based place of the occurrence.
    return CountPieces(text.left(at + 1), QString::fromLatin1(kRankMarker));
}

QList<PhraseItem> LoadPhrases(const Store &store, qint64 siteId)
{
    QList<PhraseItem> phrases;
    QSqlQuery q = PhrasesView(store, siteId);
    while (NextRow(q))
        phrases.append({q.value(0).toLongLong(), q.value(1).toString()});
    return phrases;
}

namespace {

QString PageStatus(const QString &phrase, int page)
{
    QString text = QStringLiteral(" Загрузка данных о позиции: ") + phrase + QStringLiteral("...");
    if (page >= 4)
        text += QStringLiteral(" (>") + QString::number((page - 1) * 10) + u')';
    return text;
}

} // namespace

QString CheckPositions(const Store &store, HttpClient &http, RunContext &ctx,
                       const QString &siteText, const ServiceSettings &settings, int depth)
{
    const int n = std::clamp(depth, 1, kMaxDepth);

    QList<PhraseItem> phrases;
    std::optional<RunClaim> claim;
    if (const auto siteId = store.siteId(siteText)) {
        claim.emplace(store, RunKind::Positions, *siteId, siteText);
        phrases = LoadPhrases(store, *siteId);
    }

    Progress progress;
    progress.minimum = 0;
    progress.maximum = int(phrases.size()) * n;
    progress.position = 0;
    progress.shown = true;
    ctx.progress(progress);

    ctx.positionColumnTitle(QStringLiteral("Позиция на ") + store.today() + QStringLiteral(" г."));
    ctx.status(QStringLiteral(" Загрузка данных о позициях..."));

    const QString pattern = SitePattern(siteText);
    bool stopped = false;
    const StopAbandonsRequests stopAbandons(http, ctx);

    for (int i = 0; i < phrases.size() && !stopped; ++i) {
        const PhraseItem &phrase = phrases.at(i);
        progress.position = n * i;
        ctx.progress(progress);
        ctx.phraseRowCurrent(i);

        int page = 1;
        int rank = 0;
        for (;;) {
            if (page > 1)
                PauseWithStop(ctx, kPagePausePasses);
            if (ctx.stopRequested()) {
                stopped = true;
                break;
            }
            ctx.phraseCell(i, QStringLiteral("-"));
            ctx.status(PageStatus(phrase.name, page));

            const QString url = QStringLiteral("http://") + settings.qipHost + QStringLiteral("/search")
                                + QString::number(page) + QStringLiteral("?query=") + EncodeQuery(phrase.name);
            HttpResult reply = http.get(url);
            if (reply.failure == HttpFailure::Stopped) {
                // A page abandoned at the stop says nothing about the position.
                stopped = true;
                break;
            }
            QString body;
            if (reply.ok)
                body = std::move(reply.body);
            else
                http.disconnect(); // a failed request counts as an empty page

            progress.position = std::min(progress.position + 1, progress.maximum);
            ctx.progress(progress);

            rank = RankOnPage(body, pattern);
            if (rank != 0 || page > n)
                break;
            ++page;
        }
        if (stopped)
            break;

        const int position = rank > 0 ? (page - 1) * 10 + rank : 0;
        store.replaceTodayCheck(phrase.id, position);
        ctx.phraseCell(i, position > 0 ? QString::number(position) : QStringLiteral("-"));
    }

    progress.position = progress.maximum;
    ctx.progress(progress);
    return QString::fromUtf8(kPositionsDoneMessage);
}

} // namespace quorin
