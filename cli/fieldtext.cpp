/*
 * Writes control characters out as visible escapes, so that text can be printed without acting on
 * the terminal. EscapeField and EscapeMessage first scan the text and return it unchanged when
 * nothing needs escaping; otherwise both go through Escaped, whose flag decides whether line
 * breaks and backslashes are kept. A row escapes its fields before the TABs go in, so each TAB in
 * the result separates two columns.
 */
#include "fieldtext.h"

#include <algorithm>

namespace quorin::cli {
namespace {

bool IsControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

// The text with its control characters written out; in a message (`field` false) a
// line break and a backslash stay as they are.
QString Escaped(const QString &text, bool field)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (!field && (c == u'\\' || c == u'\n')) {
            escaped += c;
            continue;
        }
        switch (c.unicode()) {
        case u'\\': escaped += QLatin1String("\\\\"); break;
        case u'\t': escaped += QLatin1String("\\t"); break;
        case u'\n': escaped += QLatin1String("\\n"); break;
        case u'\r': escaped += QLatin1String("\\r"); break;
        default:
            if (IsControl(c.unicode())) {
                escaped += QLatin1String("\\x");
                // IsControl accepts nothing above 0x9f, so both halves index within the sixteen
                // digits: 0x1b gives \x1B.
                escaped += QLatin1Char(kHex[c.unicode() >> 4]);
                escaped += QLatin1Char(kHex[c.unicode() & 0xf]);
            } else {
                escaped += c;
            }
        }
    }
    return escaped;
}

} // namespace

QString EscapeField(const QString &text)
{
    const auto special = [](QChar c) { return c == u'\\' || IsControl(c.unicode()); };
    if (std::none_of(text.cbegin(), text.cend(), special))
        return text;
    return Escaped(text, true);
}

QString EscapeMessage(const QString &text)
{
    // Must cover whatever Escaped changes when field is false, or such text would be returned as
    // it is.
    const auto special = [](QChar c) { return c != u'\n' && IsControl(c.unicode()); };
    if (std::none_of(text.cbegin(), text.cend(), special))
        return text;
    return Escaped(text, false);
}

QString EscapedRow(const QStringList &fields)
{
    QString row;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            row += u'\t';
        row += EscapeField(fields[i]);
    }
    return row;
}

} // namespace quorin::cli
