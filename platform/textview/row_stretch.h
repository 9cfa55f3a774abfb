// A run of consecutive lines and the visual rows they take, in one of four
// forms:
// - estimated: lines not laid out yet, `Rows()` rows among them as the
//   estimator put it, spread evenly: line k of n starts at row k * rows / n;
// - estimate given: one line laid out whose rows are still being found, the
//   rows its layout estimated; it joins no other stretch, so the estimator
//   never estimates it again;
// - same rows: measured lines of the same rows each, any number of them (the
//   common case, a long run of one-row lines, costs nothing per line);
// - each its rows: up to `maxEachLines` measured lines of at most
//   `maxEachRows` rows each, one byte a line, not all alike.
// A line taller than `maxEachRows` rows is a stretch of its own (such a line
// holds hundreds of rows' worth of bytes, so a stretch for it is cheap).
// Every line takes at least one row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class RowStretch {
public:
    static constexpr size_t maxEachLines = 512;
    static constexpr size_t maxEachRows = 255;

    static RowStretch Estimated(size_t lines, size_t rows);
    static RowStretch Measured(size_t lines, size_t rowsPerLine);
    static RowStretch EstimateGiven(size_t rows);

    bool IsMeasured() const { return form_ != Form::Estimated && form_ != Form::EstimateGiven; }
    bool IsEstimateGiven() const { return form_ == Form::EstimateGiven; }
    size_t Lines() const { return lines_; }
    size_t Rows() const { return rows_; }
    // Lines counted from the stretch's first; `line` up to Lines().
    size_t FirstRowOfLine(size_t line) const;
    size_t RowsOfLine(size_t line) const;
    // The line holding a row counted from the stretch's first; row < Rows().
    size_t LineAtRow(size_t row) const;

    // A new estimate of an estimated stretch.
    void SetEstimatedRows(size_t rows);
    // Keeps the first `lines` lines (0 < lines < Lines()) and returns the rest.
    RowStretch CutAt(size_t lines);
    // Takes `next`, the stretch that follows, into this one, where one stretch
    // can hold both: two estimated stretches (whose rows are then only the sum,
    // to be estimated again), or measured lines that fit one form.
    bool Join(const RowStretch &next);

    // Bytes held beside the object itself.
    size_t HeldBytes() const { return rowsOfLines_.capacity(); }

private:
    enum class Form : uint8_t { Estimated, EstimateGiven, SameRows, EachRows };
    RowStretch(Form form, size_t lines, size_t rows) : form_(form), lines_(lines), rows_(rows) {}
    bool FitsOneByte() const;
    void AppendEachRows(const RowStretch &next);
    void MakeSameRowsIfAlike();

    Form form_;
    size_t lines_;
    size_t rows_;
    std::vector<uint8_t> rowsOfLines_;  // EachRows only
};
