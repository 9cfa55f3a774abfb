/*
 * Maps lines to visual rows inside one stretch, choosing the arithmetic by form. Estimated forms
 * spread rows evenly using exact 128-bit products. Same-rows forms divide by one per-line count.
 * Each-rows forms add up one byte per line. Cutting and joining move stretches between forms: two
 * different byte-sized same-rows stretches join as each-rows, and an each-rows piece falls back to
 * same-rows when all its lines match.
 */
#include "row_stretch.h"

#include <algorithm>
#include <functional>

namespace {

// a * b / c rounded down and up, without overflow for any row and line counts.
size_t MulDivDown(size_t a, size_t b, size_t c) { return size_t((unsigned __int128)a * b / c); }

// Ceiling division: adding c - 1 before dividing rounds any remainder up.
size_t MulDivUp(size_t a, size_t b, size_t c) { return size_t(((unsigned __int128)a * b + c - 1) / c); }

}  // namespace

RowStretch RowStretch::Estimated(size_t lines, size_t rows)
{
    // Raising rows to at least lines gives every line one row or more. For example, 3 lines with 2
    // rows become 3 rows.
    return RowStretch(Form::Estimated, lines, std::max(rows, lines));
}

RowStretch RowStretch::EstimateGiven(size_t rows) { return RowStretch(Form::EstimateGiven, 1, std::max<size_t>(rows, 1)); }

RowStretch RowStretch::Measured(size_t lines, size_t rowsPerLine)
{
    // A rowsPerLine of 0 is raised to 1, so no line is empty and the divisions below never divide
    // by zero.
    return RowStretch(Form::SameRows, lines, lines * std::max<size_t>(rowsPerLine, 1));
}

size_t RowStretch::FirstRowOfLine(size_t line) const
{
    switch (form_) {
    case Form::Estimated:
    case Form::EstimateGiven: return MulDivDown(line, rows_, lines_);
    case Form::SameRows: return line * (rows_ / lines_);
    case Form::EachRows: break;
    }
    size_t row = 0;
    // Linear in `line`, which is bounded by maxEachLines for this form.
    for (size_t i = 0; i < line; ++i) row += rowsOfLines_[i];
    return row;
}

size_t RowStretch::RowsOfLine(size_t line) const
{
    switch (form_) {
    case Form::Estimated:
    // Because rows_ >= lines_, consecutive starts differ by at least one.
    case Form::EstimateGiven: return FirstRowOfLine(line + 1) - FirstRowOfLine(line);
    case Form::SameRows: return rows_ / lines_;
    case Form::EachRows: break;
    }
    return rowsOfLines_[line];
}

size_t RowStretch::LineAtRow(size_t row) const
{
    switch (form_) {
    // The last line k with k * rows / lines <= row, that is k * rows < (row + 1) * lines.
    case Form::Estimated:
    // For 3 lines over 10 rows: row 2 gives ceil(9/10) - 1 = 0, row 3 gives ceil(12/10) - 1 = 1,
    // and row 9 gives ceil(30/10) - 1 = 2.
    case Form::EstimateGiven: return MulDivUp(row + 1, lines_, rows_) - 1;
    case Form::SameRows: return row / (rows_ / lines_);
    case Form::EachRows: break;
    }
    size_t line = 0;
    // Stops at the first line whose running end passes `row`; since row < Rows(), the index stays
    // in range.
    for (size_t rows = rowsOfLines_[0]; rows <= row; rows += rowsOfLines_[++line]) {}
    return line;
}

void RowStretch::SetEstimatedRows(size_t rows)
{
    // Other forms ignore the call. The clamp keeps at least one row per line.
    if (form_ == Form::Estimated) rows_ = std::max(rows, lines_);
}

RowStretch RowStretch::CutAt(size_t lines)
{
    if (form_ == Form::SameRows) {
        const size_t rowsPerLine = rows_ / lines_;
        RowStretch rest = Measured(lines_ - lines, rowsPerLine);
        lines_ = lines;
        rows_ = lines * rowsPerLine;
        return rest;
    }
    // The kept rows come from the form's own line-to-row mapping, so both pieces together still
    // hold exactly rows_.
    const size_t rowsKept = FirstRowOfLine(lines);
    RowStretch rest(form_, lines_ - lines, rows_ - rowsKept);
    if (form_ == Form::EachRows) {
        rest.rowsOfLines_.assign(rowsOfLines_.begin() + lines, rowsOfLines_.end());
        rowsOfLines_.resize(lines);
        rowsOfLines_.shrink_to_fit();
        // After the cut, either piece may hold lines that are all alike.
        rest.MakeSameRowsIfAlike();
        MakeSameRowsIfAlike();
    }
    lines_ = lines;
    rows_ = rowsKept;
    return rest;
}

bool RowStretch::Join(const RowStretch &next)
{
    // An estimate-given stretch never joins, and an estimated stretch joins only another estimated
    // one.
    if (form_ == Form::EstimateGiven || next.form_ == Form::EstimateGiven) return false;
    if (form_ == Form::Estimated || next.form_ == Form::Estimated) {
        if (form_ != next.form_) return false;
    } else if (form_ == Form::SameRows && next.form_ == Form::SameRows && rows_ / lines_ == next.rows_ / next.lines_) {
    } else if (FitsOneByte() && next.FitsOneByte() && lines_ + next.lines_ <= maxEachLines) {
        AppendEachRows(next);
        return true;
    } else {
        return false;
    }
    lines_ += next.lines_;
    rows_ += next.rows_;
    return true;
}

bool RowStretch::FitsOneByte() const
{
    // An each-rows stretch always fits; a same-rows stretch fits only when its per-line count is
    // at most 255.
    return form_ == Form::EachRows || (form_ == Form::SameRows && rows_ / lines_ <= maxEachRows);
}

// Neither stretch is all alike in the same rows (then they joined as one
// same-rows stretch), so the result is not either.
void RowStretch::AppendEachRows(const RowStretch &next)
{
    if (form_ == Form::SameRows) {
        rowsOfLines_.assign(lines_, uint8_t(rows_ / lines_));
        form_ = Form::EachRows;
    }
    // Grown as a vector grows, but never beyond what a stretch holds.
    const size_t lines = lines_ + next.lines_;
    if (lines > rowsOfLines_.capacity())
        rowsOfLines_.reserve(std::min(maxEachLines, std::max(lines, 2 * rowsOfLines_.capacity())));
    if (next.form_ == Form::SameRows)
        rowsOfLines_.insert(rowsOfLines_.end(), next.lines_, uint8_t(next.rows_ / next.lines_));
    else rowsOfLines_.insert(rowsOfLines_.end(), next.rowsOfLines_.begin(), next.rowsOfLines_.end());
    lines_ = lines;
    rows_ += next.rows_;
}

void RowStretch::MakeSameRowsIfAlike()
{
    // adjacent_find finds the first unequal neighbours; when there are none, every line has the
    // same rows.
    if (std::adjacent_find(rowsOfLines_.begin(), rowsOfLines_.end(), std::not_equal_to<>()) != rowsOfLines_.end())
        return;
    form_ = Form::SameRows;
    // Swapping with an empty vector frees the capacity, which clear() would keep.
    std::vector<uint8_t>().swap(rowsOfLines_);
}
