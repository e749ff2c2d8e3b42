#include "textutil.h"

#include <vector>

namespace quorin {

QString LowerAscii(QString text)
{
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u >= u'A' && u <= u'Z')
            c = QChar(char16_t(u + 32));
    }
    return text;
}

QString LowerEachChar(QString text)
{
    for (QChar &ch : text) {
        // Qt keeps U+0130 as it is where the simple mapping gives "i" (its full
        // lower case is "i" + U+0307).
        ch = ch.unicode() == 0x130 ? QChar(u'i') : ch.toLower();
    }
    return text;
}

QString ReplaceAll(const QString &text, const QString &pattern, const QString &replacement)
{
    if (pattern.isEmpty())
        return text;
    qsizetype hit = text.indexOf(pattern);
    if (hit < 0)
        return text;
    QString result;
    result.reserve(text.size());
    qsizetype from = 0;
    while (hit >= 0) {
        result.append(QStringView(text).mid(from, hit - from));
        result.append(replacement);
        from = hit + pattern.size();
        hit = text.indexOf(pattern, from);
    }
    result.append(QStringView(text).mid(from));
    return result;
}

int CountPieces(const QString &text, const QString &pattern)
{
    const qsizetype m = pattern.size();
    if (m == 0)
        return 1;

    // KMP failure function of the pattern.
    std::vector<qsizetype> fail(m, 0);
    for (qsizetype i = 1, k = 0; i < m; ++i) {
        while (k > 0 && pattern[i] != pattern[k])
            k = fail[k - 1];
        if (pattern[i] == pattern[k])
            ++k;
        fail[i] = k;
    }

    // Removing the leftmost occurrence and rescanning yields the same deletions as a
    // stack: characters are pushed in order, and a pattern completed at the top of the
    // stack is popped at once. Each stack slot remembers the matcher state reached
    // after it, so a pop restores the state of the text that is left.
    std::vector<qsizetype> state;
    state.reserve(size_t(text.size()) + 1);
    state.push_back(0);
    int count = 1;
    for (const QChar c : text) {
        qsizetype k = state.back();
        while (k > 0 && pattern[k] != c)
            k = fail[k - 1];
        if (pattern[k] == c)
            ++k;
        if (k == m) {
            ++count;
            state.resize(state.size() - size_t(m - 1));
        } else {
            state.push_back(k);
        }
    }
    return count;
}

int CountPiecesByRescanning(QString text, const QString &pattern)
{
    int count = 1;
    if (pattern.isEmpty())
        return count;
    for (qsizetype at = text.indexOf(pattern); at >= 0; at = text.indexOf(pattern)) {
        text.remove(at, pattern.size());
        ++count;
    }
    return count;
}

} // namespace quorin
