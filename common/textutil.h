#pragma once

#include <QString>

namespace quorin {

// ASCII capitals A-Z lowered; every other character (Cyrillic included) copied as is.
QString LowerAscii(QString text);

// Every 16-bit character lowered on its own to one 16-bit character (its simple lower
// case), so that positions in the text stay where they were: "İ" (U+0130) becomes "i",
// where QString::toLower gives two characters.
QString LowerEachChar(QString text);

// Every occurrence of `pattern` replaced, left to right and without overlap; the
// replacement is never searched again. An empty pattern leaves the text unchanged.
QString ReplaceAll(const QString &text, const QString &pattern, const QString &replacement);

// One more than the number of times `pattern` can be removed from `text`, removing
// the leftmost occurrence each time and searching the shortened text again, so that
// text joined by a removal can form a further occurrence ("aabb" / "ab" gives 3).
// Counted in one left-to-right pass.
int CountPieces(const QString &text, const QString &pattern);

// Same rule, done literally (rescanning after every deletion). Quadratic; kept for
// tests and fuzzing that check the fast count against it.
int CountPiecesByRescanning(QString text, const QString &pattern);

} // namespace quorin
