// The link extraction written as plainly as its rules read, every step applied to the
// whole working text. It is slow on purpose: it is the reference that the fast
// extraction must match, count for count and queue entry for queue entry.

#include "linkextraction.h"

#include "common/runcontext.h"
#include "common/textutil.h"

namespace quorin {

LinkCounts ExtractLinksLiteral(const QString &page, const QString &rootAddress, QStringList &queue,
                               const StoredPageLookup &isStored, const QStringList &exclusions,
                               const RunContext *ctx)
{
    QString text = page;

    // 1. Normalisation.
    text = ReplaceAll(text, QStringLiteral("<A"), QStringLiteral("<a"));
    text = ReplaceAll(text, QStringLiteral("</A"), QStringLiteral("</a"));
    text = ReplaceAll(text, QStringLiteral("NOINDEX"), QStringLiteral("noindex"));
    text = ReplaceAll(text, QStringLiteral("A>"), QStringLiteral("a>"));
    text = ReplaceAll(text, QStringLiteral("HTTP"), QStringLiteral("http"));
    text = ReplaceAll(text, QStringLiteral("HREF"), QStringLiteral("href"));
    text = ReplaceAll(text, QStringLiteral("http:\\\\"), QStringLiteral("http://"));
    text = ReplaceAll(text, QStringLiteral("<a/>"), QStringLiteral("</a>"));
    text = ReplaceAll(text, QStringLiteral("'"), QStringLiteral("\""));

    // 2. noindex blocks.
    while (text.contains(QStringLiteral("<noindex>"))) {
        const qsizetype p = text.indexOf(QStringLiteral("<noindex>"));
        const qsizetype q = text.indexOf(QStringLiteral("</noindex>"), p);
        if (q >= 0)
            text.remove(p, q + 10 - p);
        else
            text.remove(p, 9);
    }

    // 3. External link count.
    LinkCounts counts;
    counts.internal = 0;
    counts.external = CountPiecesByRescanning(text, QStringLiteral("\"http://"));

    // 4. Anchor loop.
    while (text.contains(QStringLiteral("</a>"))) {
        if (ctx && ctx->stopRequested())
            break;
        const qsizetype e = text.indexOf(QStringLiteral("</a>")) + 3;
        const qsizetype a = text.indexOf(QStringLiteral("<a"));
        QString span;
        if (a < 0)
            span = text.left(e + 1);
        else if (a <= e)
            span = text.mid(a, e - a + 1);
        else
            break;

        bool examine = !span.contains(QStringLiteral("\"http://")) && span.contains(QStringLiteral("href=\""));
        if (examine) {
            const QString copy = ReplaceAll(span, QStringLiteral(" "), QString());
            const qsizetype h = copy.indexOf(QStringLiteral("href=\""));
            QString rest = copy.mid(h + 6);
            QString linkText;
            if (rest.indexOf(QLatin1Char('"')) >= 0)
                linkText = rest.left(rest.indexOf(QLatin1Char('"')));

            if (linkText.endsWith(QLatin1Char('/')))
                linkText = linkText.left(linkText.size() - 1);
            linkText = ReplaceAll(linkText, QStringLiteral("../"), QString());
            linkText = ReplaceAll(linkText, QStringLiteral("&amp;"), QStringLiteral("&"));
            if (linkText.startsWith(QLatin1Char('/')))
                linkText = linkText.mid(1);
            const QString candidate = rootAddress + linkText;

            bool skip = false;
            for (const QString &entry : queue)
                if (entry == candidate)
                    skip = true;
            if (linkText == QStringLiteral("#"))
                skip = true;
            for (const QString &suffix : SkippedSuffixes())
                if (linkText.right(suffix.size()) == suffix)
                    skip = true;
            if (linkText.contains(QStringLiteral("?url=")))
                skip = true;
            if (LowerAscii(linkText.left(7)) == QStringLiteral("mailto:"))
                skip = true;
            for (const QString &fragment : exclusions)
                if (!fragment.isEmpty() && linkText.contains(fragment))
                    skip = true;

            if (!skip) {
                counts.internal = counts.internal + 1;
                const bool stored = isStored ? isStored(candidate) : false;
                if (!stored)
                    queue.append(candidate);
            }
        }

        text = ReplaceAll(text, span, QString());
    }
    return counts;
}

} // namespace quorin
