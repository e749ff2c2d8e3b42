/*
 * Turns a typed address into a competitor's host and lays out stored position checks against those
 * hosts, as table rows for one phrase and as CSV lines for a Site's phrase list. Both layouts read
 * the Site's hosts once and fill every row in that order, so cells stay under their headers. Ranks
 * are looked up by exact host text.
 */
#include "competitors.h"

#include "searchapi.h"

#include "store/store.h"
#include "store/views.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

// A field as RFC 4180 writes it; a text that a spreadsheet would take for a formula
// gets a "'" before it.
QString Field(const QString &text)
{
    QString value = text;
    const bool formula = !value.isEmpty()
                         && (value.front() == u'=' || value.front() == u'+' || value.front() == u'-'
                             || value.front() == u'@' || value.front() == u'\t' || value.front() == u'\r');
    if (formula && value != u"-"_s)
        value.prepend(u'\'');
    // A marked formula is quoted even without a comma: =A1 becomes "'=A1". A lone "-" stays bare,
    // since the list shows it in place of a position.
    const bool quote = (formula && value != u"-"_s) || value.contains(u',') || value.contains(u'"')
                       || value.contains(u'\n') || value.contains(u'\r')
                       || (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
    if (!quote)
        return value;
    return u'"' + value.replace(u'"', u"\"\""_s) + u'"';
}

// Gives empty text for a host the check has no entry for, which keeps it apart from a stored 0.
QString Rank(const QList<QPair<QString, int>> &ranks, const QString &host)
{
    for (const auto &[h, rank] : ranks)
        if (h == host)
            return QString::number(rank);
    return {};
}

} // namespace

QString CompetitorHost(const QString &text)
{
    const QString host = MatchHost(text);
    // At least one dot is required, and only ASCII letters, digits and hyphens pass, so
    // "localhost" gives an empty result.
    static const QRegularExpression form(u"^[a-z0-9-]+(\\.[a-z0-9-]+)+$"_s);
    if (host.size() > 253 || !form.match(host).hasMatch())
        return {};
    return host;
}

QList<QStringList> CompetitorHistoryRows(const Store &store, qint64 siteId, qint64 phraseId, const QString &source)
{
    const QStringList hosts = store.competitors(siteId);
    QList<QStringList> rows;
    rows.append(QStringList{u"date"_s, u"position"_s} + hosts);
    for (const SourceCheck &check : LoadSourceChecks(store, phraseId, source, true)) {
        QStringList row{IsoToDateText(check.dateIso), QString::number(check.position)};
        for (const QString &host : hosts)
            row << Rank(check.competitors, host);
        rows.append(row);
    }
    return rows;
}

QStringList PhraseCsvLines(const Store &store, qint64 siteId, const QString &source)
{
    const QStringList hosts = store.competitors(siteId);
    const QString title = PositionSourceNamed(source) ? PositionSourceTitle(*PositionSourceNamed(source)) : source;
    QStringList header{Field(u"phrase"_s), Field(u"position ("_s + title + u')')};
    for (const QString &host : hosts)
        header << Field(host);
    QStringList lines{header.join(u',')};
    const QString latest = LatestCheckDate(store, source);
    for (const PhraseView &row : LoadPhraseList(store, siteId, source).rows) {
        QList<QPair<QString, int>> ranks;
        // Only a check made on the source's latest date supplies ranks; a phrase not checked that
        // day gets empty competitor cells, not older ranks.
        if (!latest.isEmpty())
            for (const SourceCheck &check : LoadSourceChecks(store, row.id, source, true))
                if (check.dateIso == latest) {
                    ranks = check.competitors;
                    break;
                }
        QStringList fields{Field(row.name), Field(row.positionText)};
        for (const QString &host : hosts)
            fields << Field(Rank(ranks, host));
        lines << fields.join(u',');
    }
    return lines;
}

} // namespace quorin
