/*
 * Asks the Yandex search about a host and reads a page count out of the text that comes back.
 * EstimatePageCount builds the address, fetches it and passes the body to EstimateFromAnswer,
 * which cuts out the piece between two Russian marker words and parses it. Errors are not reported
 * apart: a failed request gives 0, just as a page without the first marker does.
 */
#include "estimate.h"

#include "common/httpclient.h"

#include <QStringView>

#include <algorithm>
#include <climits>
#include <optional>

namespace quorin {

namespace {

// A whole decimal number: leading spaces, an optional sign, digits and nothing else,
// within the range of int.
std::optional<qint64> ReadWholeNumber(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t ch = text[i].unicode();
        if (ch < u'0' || ch > u'9')
            return std::nullopt;
        value = value * 10 + (ch - u'0');
        // The limit is one above INT_MAX so that -2147483648 can still be read; testing after each
        // digit keeps a long run of digits from overflowing qint64.
        if (value > qint64(INT_MAX) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    // Turns away 2147483648 without a minus sign, which the loop lets through.
    if (value > INT_MAX || value < INT_MIN)
        return std::nullopt;
    return value;
}

QString PercentEncodeUtf8(QChar ch)
{
    QString out;
    for (const char byte : QString(ch).toUtf8())
        out += u'%' + QString::number(uchar(byte), 16).toUpper().rightJustified(2, u'0');
    return out;
}

} // namespace

QString EstimateRequestUrl(const QString &yandexHost, const QString &hostText)
{
    QString value;
    value.reserve(hostText.size());
    // A percent sign is copied as it is, so escapes already in the host text are not encoded
    // twice.
    for (const QChar ch : hostText) {
        if (ch == u'&' || ch == u'#' || ch == u'?' || ch == u' ' || ch.category() == QChar::Other_Control)
            value += PercentEncodeUtf8(ch);
        else
            value += ch;
    }
    return u"http://"_qs + yandexHost + u"/yandsearch?serverurl="_qs + value + u"&lr=40"_qs;
}

int EstimateFromAnswer(const QString &body)
{
    if (!body.contains(u"Нашлось "))
        return 0;
    const qsizetype answer = body.indexOf(u"ответ");
    // Without "ответ" the cut is empty, no count is read, and the result is 100.
    const QStringView cut = answer >= 0 ? QStringView(body).first(answer) : QStringView();
    // Position of "Нашлось" counted from 1, 0 when absent; the text from position
    // p + 8 onward is kept.
    const qsizetype p = cut.indexOf(u"Нашлось") + 1;
    // Skips the seven letters and the space after them. "Нашлось 25&nbsp;тыс. ответов" gives p =
    // 1, the kept text starts at index 8 with "25&", and the result is 25000.
    const QStringView kept = p + 7 < cut.size() ? cut.sliced(p + 7) : QStringView();

    qint64 estimate = 0;
    const qsizetype amp = kept.indexOf(u'&');
    if (amp >= 0)
        estimate = ReadWholeNumber(kept.first(amp)).value_or(0);
    // The product is formed in 64 bits and then clamped, so the final cast to int cannot change
    // it.
    if (kept.contains(u"тыс"))
        estimate = std::clamp(estimate * 1000, qint64(INT_MIN), qint64(INT_MAX));
    if (estimate == 0)
        estimate = 100;
    return int(estimate);
}

int EstimatePageCount(HttpClient &http, const QString &yandexHost, const QString &hostText)
{
    const HttpResult answer = http.get(EstimateRequestUrl(yandexHost, hostText));
    return EstimateFromAnswer(answer.ok ? answer.body : QString());
}

} // namespace quorin
