// A RowMap against plain vectors that should hold the same rows: the rows of
// each line and whether they were measured. The map's text is one of lines
// of 25 bytes and a CR LF, which the wrapped estimator of `WrappedEstimator`
// puts at exactly three rows a line (an unwrapped one at one), so that the
// rows of every unmeasured line are known however the map groups them.
#pragma once

#include "row_map.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <string>
#include <vector>

inline const size_t modelLineBytes = 27;
inline const size_t modelEstimatedRows = 3;

inline RowEstimator WrappedEstimator() { return RowEstimator::Wrapped(100, 10); }

inline size_t ModelBytesOfLines(size_t, size_t lines) { return lines * modelLineBytes; }

// One change made to the map and the model alike.
struct RowMapStep {
    enum Kind { Reset, Measure, Replace, Wrap, Unwrap } kind;
    size_t line = 0;  // Reset: lines; Measure and Replace: the first line
    std::vector<size_t> rowsOfLines;  // Measure
    size_t removedLines = 0, insertedLines = 0;  // Replace
};

// The step made to the map alone.
inline void ApplyToMap(const RowMapStep &step, RowMap &map)
{
    switch (step.kind) {
    case RowMapStep::Reset: map.Reset(step.line); break;
    case RowMapStep::Measure: map.SetMeasuredRows(step.line, step.rowsOfLines); break;
    case RowMapStep::Replace:
        map.ReplaceLines(LineReplacement{step.line, step.removedLines, step.insertedLines});
        break;
    case RowMapStep::Wrap: map.SetEstimator(WrappedEstimator()); break;
    case RowMapStep::Unwrap: map.SetEstimator(RowEstimator::Unwrapped()); break;
    }
}

class RowMapModel {
public:
    void Apply(const RowMapStep &step, RowMap &map)
    {
        ApplyToMap(step, map);
        Follow(step);
    }

    // The step made to the model alone.
    void Follow(const RowMapStep &step)
    {
        switch (step.kind) {
        case RowMapStep::Reset:
            rows.assign(step.line, estimatedRows);
            measured.assign(step.line, false);
            break;
        case RowMapStep::Measure:
            for (size_t i = 0; i < step.rowsOfLines.size() && step.line + i < rows.size(); ++i) {
                rows[step.line + i] = std::max<size_t>(step.rowsOfLines[i], 1);
                measured[step.line + i] = true;
            }
            break;
        case RowMapStep::Replace: {
            const size_t first = std::min(step.line, rows.size());
            const size_t end = std::min(first + step.removedLines, rows.size());
            rows.erase(rows.begin() + first, rows.begin() + end);
            rows.insert(rows.begin() + first, step.insertedLines, estimatedRows);
            measured.erase(measured.begin() + first, measured.begin() + end);
            measured.insert(measured.begin() + first, step.insertedLines, false);
            break;
        }
        case RowMapStep::Wrap:
        case RowMapStep::Unwrap:
            estimatedRows = step.kind == RowMapStep::Wrap ? modelEstimatedRows : 1;
            rows.assign(rows.size(), estimatedRows);
            measured.assign(rows.size(), false);
            break;
        }
    }

    std::vector<size_t> rows{1};
    std::vector<bool> measured{false};
    size_t estimatedRows = 1;
};

// What differs first, or nothing: the counts, and for every line its first
// row, its rows, whether it is measured, the places of its first and last
// row, the run of unmeasured lines around it and the nearest unmeasured line.
inline std::string RowMapDifference(const RowMap &map, const RowMapModel &model)
{
    const size_t lines = model.rows.size();
    const size_t total = std::accumulate(model.rows.begin(), model.rows.end(), size_t(0));
    const size_t measured = size_t(std::count(model.measured.begin(), model.measured.end(), true));
    auto says = [](const char *what, size_t line, size_t got, size_t expected) {
        return std::string(what) + " of line " + std::to_string(line) + ": " + std::to_string(got) + ", expected " +
               std::to_string(expected);
    };
    if (map.Lines() != lines) return says("lines", 0, map.Lines(), lines);
    if (map.TotalRows() != total) return says("total rows", 0, map.TotalRows(), total);
    if (map.MeasuredLines() != measured) return says("measured lines", 0, map.MeasuredLines(), measured);
    if (map.FirstRowOfLine(lines) != total) return says("first row", lines, map.FirstRowOfLine(lines), total);

    size_t firstRow = 0;
    size_t lastUnmeasured = size_t(-1);
    std::vector<size_t> nextUnmeasured(lines + 1, size_t(-1));
    std::vector<size_t> runEnd(lines + 1, lines);  // of the unmeasured lines from a line on
    for (size_t line = lines; line-- > 0;) {
        nextUnmeasured[line] = model.measured[line] ? nextUnmeasured[line + 1] : line;
        runEnd[line] = model.measured[line] ? line : runEnd[line + 1];
    }
    size_t runFirst = 0;  // of the unmeasured lines up to a line
    for (size_t line = 0; line < lines; ++line) {
        const size_t rows = model.rows[line];
        if (map.FirstRowOfLine(line) != firstRow) return says("first row", line, map.FirstRowOfLine(line), firstRow);
        if (map.RowsOfLine(line) != rows) return says("rows", line, map.RowsOfLine(line), rows);
        if (map.IsMeasured(line) != model.measured[line])
            return says("measured", line, map.IsMeasured(line), model.measured[line]);
        for (size_t rowInLine : {size_t(0), rows - 1}) {
            const RowPlace place = map.PlaceOfRow(firstRow + rowInLine);
            if (place.line != line) return says("line at its row", line, place.line, line);
            if (place.rowInLine != rowInLine) return says("row in line", line, place.rowInLine, rowInLine);
            if (map.RowOfPlace(place) != firstRow + rowInLine)
                return says("row of place", line, map.RowOfPlace(place), firstRow + rowInLine);
        }
        if (map.RowOfPlace(RowPlace{line, rows + 7}) != firstRow + rows - 1)
            return says("clamped row of place", line, map.RowOfPlace(RowPlace{line, rows + 7}), firstRow + rows - 1);

        if (model.measured[line]) runFirst = line + 1;
        const size_t expectedFirst = model.measured[line] ? line : runFirst;
        const size_t expectedEnd = model.measured[line] ? line : runEnd[line];
        const LineRange run = map.UnmeasuredLinesAround(line);
        if (run.first != expectedFirst) return says("unmeasured run's first line", line, run.first, expectedFirst);
        if (run.end != expectedEnd) return says("unmeasured run's end", line, run.end, expectedEnd);

        // The later of two as near.
        const size_t after = nextUnmeasured[line];
        size_t nearest = after;
        if (lastUnmeasured != size_t(-1) && (after == size_t(-1) || line - lastUnmeasured < after - line))
            nearest = lastUnmeasured;
        const size_t got = map.NearestUnmeasuredLine(line).value_or(size_t(-1));
        if (got != nearest) return says("nearest unmeasured", line, got, nearest);
        if (!model.measured[line]) lastUnmeasured = line;
        firstRow += rows;
    }
    if (lines > 0) {
        const RowPlace end = map.PlaceOfRow(total + 5);
        if (end.line != lines - 1 || end.rowInLine != model.rows.back() - 1)
            return says("place past the end", lines, end.line, lines - 1);
    }
    return std::string();
}
