/*
 * Lays the run out once with QTextLayout and keeps only numbers from it. It keeps the caret x at
 * each grapheme boundary, keyed by byte offset through the UTF-16-to-byte offsets that Utf16Of
 * fills in. It also keeps the end of each stretch of spaces as a break place. xAtPx then answers
 * by binary search over that boundary table alone.
 */
#include "shaped_run.h"

#include "graphemes.h"
#include "utf16_of.h"

#include <QTextLayout>

#include <algorithm>
#include <cmath>

ShapedRun::ShapedRun(const QFont &shapedFont, std::string_view bytes)
{
    std::vector<size_t> offsets;
    const QString text = Utf16Of(bytes, offsets);
    QTextLayout layout(text, shapedFont);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    // With no line, the run keeps width 0 and empty tables, and xAtPx answers 0 for any byte.
    if (!line.isValid()) return;
    widthPx_ = line.horizontalAdvance();

    const double startPx = line.cursorToX(0);
    boundaries_.push_back({0, 0});
    for (const qsizetype at : GraphemeBoundariesOf(text)) {
        const double px = at == text.size() ? widthPx_ : std::fabs(line.cursorToX(int(at)) - startPx);
        boundaries_.push_back({offsets[size_t(at)], px});
    }

    const auto isSpace = [&](size_t i) {
        return boundaries_[i + 1].bytes == boundaries_[i].bytes + 1 && bytes[boundaries_[i].bytes] == ' ';
    };
    for (size_t i = 0; i + 1 < boundaries_.size(); ++i) {
        if (!isSpace(i)) continue;
        const double wordEndPx = boundaries_[i].px;
        while (i + 1 < boundaries_.size() && isSpace(i)) ++i;
        // A stretch of one-byte space graphemes gives one break, at its end. In "ab  c" that is
        // byte 4, with wordEndPx the x of byte 2.
        breaks_.push_back({boundaries_[i].bytes, boundaries_[i].px, wordEndPx});
    }
}

double ShapedRun::xAtPx(size_t bytes) const
{
    auto after = std::upper_bound(boundaries_.begin(), boundaries_.end(), bytes,
                                  [](size_t b, const Boundary &boundary) { return b < boundary.bytes; });
    return after == boundaries_.begin() ? 0 : std::prev(after)->px;
}
