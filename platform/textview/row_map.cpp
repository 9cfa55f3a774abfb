/*
 * Maps lines to visual rows through a tree of stretches, each one a run of measured or estimated
 * lines, or one line with a given estimate. Lookups find the stretch holding a line or row and ask
 * it for the offset inside. Every replacement gives the tree a callback that estimates lines from
 * their bytes, through bytesOfLines_, with the current estimator.
 */
#include "row_map.h"

#include <algorithm>
#include <utility>

// A new map holds one estimated line.
RowMap::RowMap(BytesOfLines bytesOfLines) : bytesOfLines_(std::move(bytesOfLines)) { Reset(1); }

void RowMap::Reset(size_t lines) { stretches_ = Estimated(lines, estimator_); }

void RowMap::SetEstimator(const RowEstimator &estimator)
{
    // Every line is estimated again with the new estimator, so any measured rows are dropped. The
    // map is built before either member is assigned.
    stretches_ = Estimated(Lines(), estimator);
    estimator_ = estimator;
}

// Made aside and then put in place, so that running out of memory leaves the
// map as it was.
RowStretchTree RowMap::Estimated(size_t lines, const RowEstimator &estimator) const
{
    RowStretchTree tree;
    std::vector<RowStretch> all;
    all.push_back(RowStretch::Estimated(lines, lines));
    tree.Replace(0, 0, std::move(all),
                 [&](size_t first, size_t count) { return EstimateRows(estimator, first, count); });
    return tree;
}

size_t RowMap::FirstRowOfLine(size_t line) const
{
    // A line past the end maps to the row after the last one.
    if (line >= Lines()) return TotalRows();
    const RowStretchTree::Found found = stretches_.AtLine(line);
    return found.firstRow + found.stretch->FirstRowOfLine(line - found.firstLine);
}

size_t RowMap::RowsOfLine(size_t line) const
{
    if (line >= Lines()) return 0;
    const RowStretchTree::Found found = stretches_.AtLine(line);
    return found.stretch->RowsOfLine(line - found.firstLine);
}

bool RowMap::IsMeasured(size_t line) const { return line < Lines() && stretches_.AtLine(line).stretch->IsMeasured(); }

bool RowMap::IsEstimateGiven(size_t line) const
{
    return line < Lines() && stretches_.AtLine(line).stretch->IsEstimateGiven();
}

RowPlace RowMap::PlaceOfRow(size_t row) const
{
    if (TotalRows() == 0) return RowPlace();
    // A row past the end is taken as the last row.
    row = std::min(row, TotalRows() - 1);
    const RowStretchTree::Found found = stretches_.AtRow(row);
    const size_t rowInStretch = row - found.firstRow;
    const size_t lineInStretch = found.stretch->LineAtRow(rowInStretch);
    return RowPlace{found.firstLine + lineInStretch, rowInStretch - found.stretch->FirstRowOfLine(lineInStretch)};
}

size_t RowMap::RowOfPlace(const RowPlace &place) const
{
    if (Lines() == 0) return 0;
    const size_t line = std::min(place.line, Lines() - 1);
    // A row number past the line's rows is held to its last row.
    return FirstRowOfLine(line) + std::min(place.rowInLine, RowsOfLine(line) - 1);
}

std::optional<size_t> RowMap::NearestUnmeasuredLine(size_t line) const
{
    line = std::min(line, Lines());
    const size_t after = stretches_.FirstUnmeasuredFrom(line);
    const size_t before = stretches_.LastUnmeasuredBefore(line);
    const bool hasAfter = after < Lines();
    const bool hasBefore = before < line;
    if (hasAfter && (!hasBefore || after - line <= line - before)) return after;
    if (hasBefore) return before;
    return std::nullopt;
}

LineRange RowMap::UnmeasuredLinesAround(size_t line) const
{
    // A line outside the map, or one that is measured, gives an empty range at that line.
    if (!(line < Lines())) return LineRange{line, line};
    // Neighbouring lines estimated by the estimator are always one stretch.
    const RowStretchTree::Found found = stretches_.AtLine(line);
    if (found.stretch->IsMeasured()) return LineRange{line, line};
    return LineRange{found.firstLine, found.firstLine + found.stretch->Lines()};
}

void RowMap::SetMeasuredRows(size_t line, size_t rows) { SetMeasuredRows(line, std::vector<size_t>{rows}); }

void RowMap::SetMeasuredRows(size_t firstLine, const std::vector<size_t> &rowsOfLines)
{
    if (firstLine >= Lines()) return;
    // Rows given for lines past the end are ignored.
    const size_t lines = std::min(rowsOfLines.size(), Lines() - firstLine);
    std::vector<RowStretch> measured;
    for (size_t i = 0; i < lines; ++i) {
        const RowStretch line = RowStretch::Measured(1, rowsOfLines[i]);
        // Neighbouring measured lines are joined into one stretch wherever Join allows, so a batch
        // adds few stretches.
        if (measured.empty() || !measured.back().Join(line)) measured.push_back(line);
    }
    stretches_.Replace(firstLine, lines, std::move(measured),
                       [this](size_t first, size_t count) { return EstimateRows(estimator_, first, count); });
}

void RowMap::SetEstimatedRows(size_t line, size_t rows)
{
    if (line >= Lines()) return;
    std::vector<RowStretch> given;
    given.push_back(RowStretch::EstimateGiven(rows));
    stretches_.Replace(line, 1, std::move(given),
                       [this](size_t first, size_t count) { return EstimateRows(estimator_, first, count); });
}

void RowMap::ReplaceLines(const LineReplacement &replacement)
{
    std::vector<RowStretch> inserted;
    // The inserted lines are all estimated, whatever the removed lines were.
    inserted.push_back(RowStretch::Estimated(replacement.insertedLines, replacement.insertedLines));
    stretches_.Replace(replacement.firstLine, replacement.removedLines, std::move(inserted),
                       [this](size_t first, size_t count) { return EstimateRows(estimator_, first, count); });
}

size_t RowMap::EstimateRows(const RowEstimator &estimator, size_t firstLine, size_t lines) const
{
    // Unwrapped, each line is one row, so no bytes are counted.
    if (!estimator.IsWrapped()) return lines;
    return estimator.Rows(lines, bytesOfLines_(firstLine, lines));
}
