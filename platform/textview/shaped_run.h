// One run that needs shaping, laid out whole by QTextLayout on one unwrapped
// line, left to right as the paragraph is: its width, and the x of each of its
// grapheme boundaries in bytes of the run. The x of a boundary is its distance
// from the run's logical start, |cursorToX(boundary) - cursorToX(0)|, which is
// the width of what comes before it for a run of one direction (left to right,
// or right to left as Hebrew and Arabic are); for a run that mixes directions
// it is where the caret stands, and only a layout of the visible slice draws it.
// A run may hold spaces (those drawn in the font of the script around them):
// a row may end after them, and the run keeps those places.
#pragma once

#include <QFont>

#include <string_view>
#include <vector>

class ShapedRun {
public:
    ShapedRun(const QFont &shapedFont, std::string_view bytes);

    double widthPx() const { return widthPx_; }

    struct Boundary {
        size_t bytes;  // from the run's start
        double px;
    };
    // From 0 to the run's length, in order of bytes.
    const std::vector<Boundary> &graphemeBoundaries() const { return boundaries_; }
    // The x of the grapheme boundary at or before `bytes`.
    double xAtPx(size_t bytes) const;

    // A place after spaces inside the run, where a row may end, and the x
    // where the word before them ends.
    struct Break {
        size_t bytes;
        double px;
        double wordEndPx;
    };
    // In order of bytes.
    const std::vector<Break> &breaks() const { return breaks_; }

private:
    double widthPx_ = 0;
    std::vector<Boundary> boundaries_;
    std::vector<Break> breaks_;
};
