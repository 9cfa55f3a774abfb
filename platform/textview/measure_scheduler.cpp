/*
 * Spends each time slice measuring rows for the row map. The lines laid out come first, measured
 * to their full width and row count. Then come batches of lines not laid out, nearest a given line
 * first. Any line longer than LongLineBytes goes to one LineRowsInPieces that carries on across
 * slices. Edits move or drop that long line and a new text drops it; once it is laid out, its rows
 * and measure pass to the layout.
 */
#include "measure_scheduler.h"

#include "line_layouts.h"
#include "line_replacement.h"
#include "row_map.h"
#include "text_storage.h"

#include <algorithm>
#include <string_view>

MeasureScheduler::MeasureScheduler(LineLayouts &layouts, RowMap &rows) : layouts_(layouts), rows_(rows) {}

void MeasureScheduler::SetText(const TextStorage *text)
{
    text_ = text;
    longLine_.reset();
}

void MeasureScheduler::Edited(const LineReplacement &replaced)
{
    if (!longLine_) return;
    if (longLine_->Line() >= replaced.firstLine + replaced.removedLines)
        longLine_->MoveTo(longLine_->Line() + replaced.insertedLines - replaced.removedLines);
    else if (longLine_->Line() >= replaced.firstLine)
        longLine_.reset();
}

bool MeasureScheduler::Pending() const { return rows_.NeedsMeasuring() || layouts_.AnyRowsLeft(); }

bool MeasureScheduler::NoteRows(size_t line, const LaidOutLine &laidOut)
{
    const size_t rows = laidOut.Rows();
    const bool exact = laidOut.RowsFound();
    // Answers whether the row map changed. A count already noted the same way changes nothing.
    const bool noted = exact ? rows_.IsMeasured(line) : rows_.IsEstimateGiven(line);
    if (noted && rows_.RowsOfLine(line) == rows) return false;
    if (exact) rows_.SetMeasuredRows(line, rows);
    else rows_.SetEstimatedRows(line, rows);
    return true;
}

MeasureScheduler::Measured MeasureScheduler::MeasureSlice(size_t nearLine,
                                                          const std::function<void()> &laidOutMeasured)
{
    constexpr size_t batchLines = 4096;
    slice_.start();
    // A long line shown since it was begun goes on as the lines shown do,
    // from the rows found so far.
    if (longLine_ && layouts_.IsLaidOut(longLine_->Line())) {
        LineRowsInPieces::Found found = longLine_->TakeFound();
        layouts_.Line(longLine_->Line()).TakeRows(std::move(found.rowStarts), std::move(found.measure));
        longLine_.reset();
    }
    Measured measured;
    measureLaidOut(measured);
    laidOutMeasured();
    const size_t measuredBefore = rows_.MeasuredLines();
    size_t longLineBytesLeft = LongLineBytesPerSlice;
    while (!outOfTime()) {
        // While the long line is unfinished, the slice ends here, out of its long-line bytes or of
        // time, and no batch after it is begun.
        if (longLine_ && !measureLongLine(longLineBytesLeft)) break;
        const std::optional<size_t> nearest = rows_.NearestUnmeasuredLine(nearLine);
        if (!nearest) break;
        const LineRange run = rows_.UnmeasuredLinesAround(*nearest);
        // Away from the line given: forwards below it, backwards above it.
        const bool above = *nearest + 1 == run.end && *nearest > run.first;
        const size_t first = above ? std::max(run.first, run.end > batchLines ? run.end - batchLines : 0) : *nearest;
        const size_t end = above ? *nearest + 1 : std::min(run.end, first + batchLines);
        measureBatch(first, end);
    }
    // A slice that measured new lines has changed the rows even if no laid-out line did.
    measured.rowsChanged = measured.rowsChanged || rows_.MeasuredLines() != measuredBefore;
    return measured;
}

// Their width, unwrapped, and their rows, wrapped, to their end.
void MeasureScheduler::measureLaidOut(Measured &measured)
{
    const bool wrapped = layouts_.WrapWidthPx() > 0;
    layouts_.ForEachLine([&](size_t line, LaidOutLine &laidOut) {
        LineMeasure &measure = *laidOut.measure;
        // Unwrapped lines are measured on to their end for the widest width; if time runs out
        // first, WidthEstimatePx scales up the part measured.
        while (!wrapped && measure.MeasuredBytes() < measure.lengthBytes() && !outOfTime())
            measure.MeasureMore(PieceBytes);
        if (!wrapped) measured.widestPx = std::max(measured.widestPx, measure.WidthEstimatePx());
        while (!laidOut.RowsFound() && !outOfTime()) laidOut.FindMoreRows(PieceBytes);
        measured.rowsChanged = NoteRows(line, laidOut) || measured.rowsChanged;
    });
}

bool MeasureScheduler::measureLongLine(size_t &bytesLeft)
{
    while (!longLine_->FindMore(*text_, PieceBytes)) {
        // Each unfinished piece draws PieceBytes from the slice's long-line budget.
        bytesLeft -= std::min(bytesLeft, PieceBytes);
        if (bytesLeft == 0 || outOfTime()) return false;
    }
    rows_.SetMeasuredRows(longLine_->Line(), longLine_->Rows());
    longLine_.reset();
    return true;
}

void MeasureScheduler::measureBatch(size_t first, size_t end)
{
    rowsOfLines_.clear();
    bool atLongLine = false;  // which is measured apart, in pieces
    // The time is looked at every few lines, and after every piece's worth
    // of bytes: a line that needs shaping all through may take a while.
    size_t bytesUnchecked = 0;
    text_->ForEachLine(
        first, end,
        [&](size_t, std::string_view line) {
            // A line over LongLineBytes ends the walk before it, so its number is first plus the
            // lines measured in this batch.
            if (line.size() > LongLineBytes) return !(atLongLine = true);
            rowsOfLines_.push_back(layouts_.RowsOfBytes(line));
            bytesUnchecked += line.size();
            // The time is checked every 64th line or after PieceBytes of bytes; running out ends
            // the batch with the lines done so far.
            if ((rowsOfLines_.size() & 63) != 0 && bytesUnchecked < PieceBytes) return true;
            bytesUnchecked = 0;
            return !outOfTime();
        },
        LongLineBytes);
    if (atLongLine)
        longLine_.emplace(*text_, layouts_.Classifier(), layouts_.WrapWidthPx(), first + rowsOfLines_.size());
    if (!rowsOfLines_.empty()) rows_.SetMeasuredRows(first, rowsOfLines_);
}
