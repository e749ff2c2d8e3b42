#pragma once

#include <QString>
#include <QStringList>

namespace quorin::cli {

// One field of a printed row with every control character written out, so that text
// stored from outside (a redirect's Location, a linking domain, a phrase) can neither
// move the cursor, retitle or clear the terminal, nor add a column or a line: TAB, LF
// and CR become \t, \n and \r, a backslash becomes \\, and the other C0 controls, DEL
// and the C1 controls (U+0080 to U+009F) become \xHH, HH being the character's code in
// two capital hexadecimal digits. Every other character, Cyrillic included, is kept.
QString EscapeField(const QString &text);

// A message for a person (a closing message, a failure, a progress line), which may
// quote an address or a text from outside: its line breaks are kept, and every other
// control character is written out as EscapeField writes it. A backslash stays as it
// is, so that a Site typed with one reads as typed.
QString EscapeMessage(const QString &text);

// The fields, each escaped, joined by TABs: one line of a tab-separated listing.
QString EscapedRow(const QStringList &fields);

} // namespace quorin::cli
