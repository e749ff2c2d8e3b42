#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace quorin {

class RunContext;

// The spans of the anchor loop, back to back in `text`, span i ending at `ends[i]`.
struct LoopSpans {
    QString text;
    std::vector<qsizetype> ends;
    size_t size() const { return ends.size(); }
    QStringView operator[](size_t i) const
    {
        const qsizetype from = i == 0 ? 0 : ends[i - 1];
        return QStringView(text).sliced(from, ends[i] - from);
    }
};

// The anchor loop of the link extraction, for any text: the span from the first "<a"
// (or from the start of the text when there is none) through the end of the first
// "</a>", after which every copy of that span is deleted from the text as it stands
// (left to right, without overlap), until no "</a>" is left or the first "<a" stands
// after the first "</a>".
//
// The text is kept as a list of segments, each running to the end of a "</a>", and
// the segments are found by their ends in a tree of the endings that the spans so far
// have asked about, so that a step costs about the span's length, the copies it
// deletes and the groups of segments whose endings it tells apart, never the length
// of the whole text. The stop flag of `ctx` (may be null) is tested before each span.
LoopSpans AnchorLoopSpans(QStringView text, const RunContext *ctx);

} // namespace quorin
