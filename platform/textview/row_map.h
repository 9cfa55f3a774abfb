// The visual rows of every line of a text, so that the view lays out only
// the lines it shows, jumps anywhere without laying out the lines before, and
// scrolls by rows. Lines are numbered from 0 and each takes at least one row;
// a row is numbered from the text's first.
//
// A line's rows are measured (set by the layout once it has wrapped the line)
// or estimated: every stretch of lines not measured yet is estimated as a
// whole by the RowEstimator from its line count and its bytes, which the map
// asks of the view (`BytesOfLines`, answered from the text's line starts),
// except a line laid out whose rows are still being found, whose estimate
// its layout gives (SetEstimatedRows) and which stays to be measured.
// Unwrapped, the estimate is one row a line and exact: nothing needs
// measuring. Measured lines are kept in runs (RowStretch): a run of lines of
// the same rows costs one node of the tree however long it is, lines of
// varied rows a byte each, so the map of a text with every line measured
// holds about a byte a line at most. Queries and updates cost O(log n) of the
// runs.
//
// Scrolling keeps to the text while estimates are corrected: the view keeps
// its scroll anchor as the text its top row starts at, and the RowPlace (a
// line and a row within it) found from it, rather than as a row. After it
// measures lines, or after an edit (moving the anchor's line with LineAfter),
// it asks RowOfPlace(anchor) for the row the anchor is at now and scrolls there;
// corrections above the anchor then move the scroll bar, not the text. A
// place's row within its line is kept as it is and only clamped when asked,
// so an anchor on an estimated line keeps its row once the line is measured.
//
// A change that runs out of memory (std::bad_alloc) leaves the map as it was.
#pragma once

#include "line_replacement.h"
#include "row_estimator.h"
#include "row_stretch_tree.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

// A row given as a line and a row within that line.
struct RowPlace {
    size_t line = 0;
    size_t rowInLine = 0;
};

struct LineRange {
    size_t first = 0;
    size_t end = 0;
};

class RowMap {
public:
    // The bytes of `lines` lines from `firstLine`, their line breaks counted.
    using BytesOfLines = std::function<size_t(size_t firstLine, size_t lines)>;

    // A map of one line (an empty text), unwrapped.
    explicit RowMap(BytesOfLines bytesOfLines);

    // A new text of `lines` lines, none measured.
    void Reset(size_t lines);
    // A new width or font: every measurement forgotten, every line estimated
    // again by `estimator`.
    void SetEstimator(const RowEstimator &estimator);
    const RowEstimator &Estimator() const { return estimator_; }

    size_t Lines() const { return stretches_.Lines(); }
    size_t TotalRows() const { return stretches_.Rows(); }
    // The row a line starts at; TotalRows() for a line at or past the end.
    size_t FirstRowOfLine(size_t line) const;
    // 0 for a line at or past the end.
    size_t RowsOfLine(size_t line) const;
    bool IsMeasured(size_t line) const;
    // Whether the line's rows are an estimate its layout gave.
    bool IsEstimateGiven(size_t line) const;
    // The line a row is on, and the row within it; a row past the end is the
    // last line's last.
    RowPlace PlaceOfRow(size_t row) const;
    // The row of a place now: its line's first row plus its row within the
    // line, clamped to the line's rows and to the last line.
    size_t RowOfPlace(const RowPlace &place) const;

    // Progress of the measuring.
    size_t MeasuredLines() const { return stretches_.MeasuredLines(); }
    // Whether any line's rows are still estimated and the estimate may be wrong.
    bool NeedsMeasuring() const { return !estimator_.IsExact() && MeasuredLines() < Lines(); }
    // The unmeasured line nearest to `line` (the later of two as near), for
    // measuring outwards from what is shown; nothing when every line is
    // measured.
    std::optional<size_t> NearestUnmeasuredLine(size_t line) const;
    // The run of unmeasured lines a line is in, [first, end); empty (first ==
    // end == line) for a measured line. So measuring from the nearest line
    // stops where measured lines begin, and at a line whose estimate was
    // given (a run of its own).
    LineRange UnmeasuredLinesAround(size_t line) const;

    // The rows the layout measured for one line, or for consecutive lines
    // from `firstLine`; lines past the end are left out.
    void SetMeasuredRows(size_t line, size_t rows);
    void SetMeasuredRows(size_t firstLine, const std::vector<size_t> &rowsOfLines);
    // The rows the layout estimated for a line whose rows it is still
    // finding: kept as they are, not estimated again, until the line is
    // measured or replaced; the line still needs measuring.
    void SetEstimatedRows(size_t line, size_t rows);
    // After an edit of the text (which the view has already made, so that
    // BytesOfLines answers for the text after it): the inserted lines are
    // estimated.
    void ReplaceLines(const LineReplacement &replacement);

    // Memory the map holds, O(runs) to count.
    size_t HeldBytes() const { return sizeof(*this) + stretches_.HeldBytes(); }
    size_t Stretches() const { return stretches_.Stretches(); }

private:
    // Every line of a new tree of `lines` lines estimated by `estimator`.
    RowStretchTree Estimated(size_t lines, const RowEstimator &estimator) const;
    size_t EstimateRows(const RowEstimator &estimator, size_t firstLine, size_t lines) const;

    BytesOfLines bytesOfLines_;
    RowEstimator estimator_ = RowEstimator::Unwrapped();
    RowStretchTree stretches_;
};
