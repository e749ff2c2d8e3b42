#include "linksearch.h"

#include "common/httpclient.h"
#include "common/runcontext.h"
#include "common/settings.h"
#include "common/siteaddress.h"
#include "common/textutil.h"
#include "store/claims.h"
#include "store/store.h"

#include <QSet>
#include <QStringList>

namespace quorin {
namespace {

const QString kResultMarker = QStringLiteral("<span class=url><b>");
const QString kResultEnd = QStringLiteral("</b>");
const QString kNextMarker = QStringLiteral("pg-next");
const QString kHrefStart = QStringLiteral("href=\"");
const QString kHrefEnd = QStringLiteral("\">");
// Next-page addresses of this length or shorter are not followed.
constexpr qsizetype kShortestNextPage = 31;
constexpr int kPausePasses = 11;

bool needsEscape(char16_t c)
{
    return c < 0x20 || c >= 0x7F || c == u' ' || c == u'&' || c == u'#' || c == u'?';
}

// The next-page address that a result page offers, or an empty text.
QString nextPageAddress(const QString &page)
{
    const qsizetype next = page.indexOf(kNextMarker);
    if (next < 0)
        return {};
    const qsizetype href = page.indexOf(kHrefStart, next + kNextMarker.size());
    if (href < 0)
        return {};
    const qsizetype from = href + kHrefStart.size();
    const qsizetype end = page.indexOf(kHrefEnd, from);
    if (end < 0)
        return {};
    return page.mid(from, end - from);
}

QString foundTitle(int found)
{
    return QStringLiteral(" Домен/сайт, где расположена внешняя ссылка (всего найдено: %1)").arg(found);
}

} // namespace

QString LinkSearchHostText(const QString &siteText)
{
    return ReplaceAll(WithoutWebSchemes(siteText), QStringLiteral("/"), QString());
}

QString EncodeQueryValue(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!needsEscape(c)) {
            out.append(QChar(c));
            continue;
        }
        QByteArray bytes;
        if (c < 0x80) {
            bytes.append(char(c));
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            bytes = QStringView(text).mid(i, 2).toUtf8();
            ++i;
        } else {
            bytes = QString(QChar(c)).toUtf8();
        }
        for (const char b : std::as_const(bytes)) {
            const auto u = static_cast<unsigned char>(b);
            out.append(u'%');
            out.append(QLatin1Char(hex[u >> 4]));
            out.append(QLatin1Char(hex[u & 0xF]));
        }
    }
    return out;
}

QString FirstResultPageUrl(const QString &yahooHost, const QString &hostText)
{
    const QString host = EncodeQueryValue(hostText);
    return QStringLiteral("http://") + yahooHost
        + QStringLiteral("/search?_adv_prop=web&x=op&va=linkdomain%3A") + host
        + QStringLiteral("+-site%3A") + host
        + QStringLiteral("&va_vt=any&vp_vt=any&vo_vt=any&ve_vt=any&vd=all&ei=UTF-8&vst=0&vf=all&vm=i&fl=0&n=40");
}

QString TicUrl(const QString &barHost, const QString &domain)
{
    return QStringLiteral("http://") + barHost + QStringLiteral("/u?ver=2&url=http://")
        + EncodeQueryValue(domain) + QStringLiteral("&show=0");
}

QString LookupTic(HttpClient &http, const QString &barHost, const QString &domain)
{
    const HttpResult answer = http.get(TicUrl(barHost, domain));
    if (!answer.ok)
        http.disconnect();
    const QString text = answer.ok ? answer.body : QString();
    if (text.isEmpty())
        return QStringLiteral("0");
    // The value starts seven characters after the first one of "value" (past the name,
    // "=" and the opening quote); without "value" that is the seventh character.
    const qsizetype at = text.indexOf(QStringLiteral("value"));
    const qsizetype from = at < 0 ? 6 : at + 7;
    const qsizetype quote = from < text.size() ? text.indexOf(u'"', from) : -1;
    // An empty text, not a null one: a null string would be bound as NULL, which the
    // table takes, where an empty text is refused like any other non-number.
    if (quote < 0)
        return QStringLiteral("");
    return text.mid(from, quote - from);
}

QString SearchLinks(const Store &store, HttpClient &http, RunContext &ctx, const QString &siteText,
                    const ServiceSettings &services)
{
    if (!store.hasSites())
        return QString();

    Progress progress;
    progress.shown = true;
    ctx.progress(progress);

    const std::optional<qint64> siteId = store.siteId(siteText);
    if (!siteId) {
        progress.position = progress.maximum;
        ctx.progress(progress);
        return QString::fromUtf16(kSearchLinksDone);
    }
    const RunClaim claim(store, RunKind::Backlinks, *siteId, siteText);
    store.deleteToday(Collection::Links, *siteId);
    ctx.rowsStored(0, QString());

    int found = 0;
    int stored = 0;
    const QString hostText = LinkSearchHostText(siteText);
    ctx.status(QStringLiteral(" Поиск внешних ссылок на сайт..."));

    const StopAbandonsRequests stopAbandons(http, ctx);
    QStringList queue{FirstResultPageUrl(services.yahooHost, hostText)};
    // Result pages asked for in this search: a next-page link back to one of them would
    // go round for ever, so the search ends there.
    QSet<QString> asked;
    while (!queue.isEmpty()) {
        if (!PauseWithStop(ctx, kPausePasses))
            break;

        asked.insert(queue.first());
        const HttpResult answer = http.get(queue.first());
        QString page = answer.ok ? answer.body : QString();
        if (!page.isEmpty()) {
            qsizetype at;
            while ((at = page.indexOf(kResultMarker)) >= 0) {
                if (ctx.stopRequested())
                    break;
                // The span runs from the marker to the first "</b>" after it; without one
                // the domain is empty and the span is the marker's first three characters.
                const qsizetype from = at + kResultMarker.size();
                const qsizetype end = page.indexOf(kResultEnd, from);
                const QString domain = end < 0 ? QStringLiteral("") : page.mid(from, end - from);
                const QString span = end < 0 ? kResultMarker.left(3) : page.mid(at, end + kResultEnd.size() - at);

                const QString tic = LookupTic(http, services.barHost, domain);
                try {
                    store.insertLink(*siteId, domain, tic);
                    ++stored;
                } catch (const StoreError &e) {
                    // A TIC that is no whole number or an overlong domain: not stored.
                    // Any other failure (locked, full, damaged) ends the search.
                    if (!e.isRefusedRow())
                        throw;
                }
                ++found;
                if (++progress.position > progress.maximum)
                    progress.maximum += 100;
                ctx.progress(progress);

                page = ReplaceAll(page, span, QString());
            }

            ctx.rowsStored(stored, found > 0 ? foundTitle(found) : QString());
            if (ctx.stopRequested())
                break;

            const QString next = nextPageAddress(page);
            if (next.size() >= kShortestNextPage && !asked.contains(next))
                queue.append(next);
        }
        queue.removeFirst();
    }

    progress.position = progress.maximum;
    ctx.progress(progress);
    return QString::fromUtf16(kSearchLinksDone);
}

} // namespace quorin
