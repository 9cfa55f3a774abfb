// The rows of one line wrapped at a width in pixels, found one after another
// from the line's start or from any row start found before. A row ends after
// the spaces and tabs that follow its last word (they may hang past the
// width); a word wider than a whole row is cut at the last grapheme boundary
// that fits, and a row holds at least one. A word fits when its advances do:
// QTextLayout also makes room for the ink of a last glyph that reaches past
// its advance (an italic f), which moves a break only where a word ends that
// close to the width. Widths are the measure's,
// unwrapped: a tab keeps the width it has in the unwrapped line. Spaces inside
// a shaped run (ShapedRun::breaks) end a row as the others do.
#pragma once

#include "line_measure.h"

#include <optional>
#include <vector>

class LineWrapper {
public:
    LineWrapper(LineMeasure &measure, double widthPx, size_t rowStartBytes = 0);

    size_t rowStartBytes() const { return rowStart_; }
    bool atEnd() const { return rowStart_ >= measure_.lengthBytes(); }

    // Moves to the next row; answers its start, or the line's length after the
    // last row.
    size_t nextRow();

private:
    // Where a row may start: after spaces, between steps or inside a shaped one.
    struct RowStart {
        LineWalker walker;  // at the step boundary at or before it
        size_t bytes;
        double px;
    };
    size_t endRow(const std::optional<RowStart> &afterSpaces);
    void cutWord();
    void startRow(const LineWalker &walker, size_t bytes, double px);

    LineMeasure &measure_;
    double widthPx_;
    LineWalker walker_;  // at the last step boundary at or before the row's start
    size_t rowStart_;
    double rowStartPx_;
};

// The start of every row of the line, the first at 0.
std::vector<size_t> WrapLine(LineMeasure &measure, double widthPx);
