// The x of every byte boundary of one line, in pixels from the line's start,
// unwrapped: a fast character adds its advance, a tab reaches the next tab
// stop, a box adds its fixed width, and a shaped run is laid out whole by
// QTextLayout (ShapedRun). A position inside a character, or inside a grapheme
// of a shaped run, has the x of that character's or grapheme's start.
// The line is measured from its start only as far as it is asked about; on the
// way a checkpoint (bytes, x) is kept every CheckpointBytes, between two steps
// of the walk, so the x of any position measured once, or the position at an
// x, costs a binary search for the checkpoint before it and a walk of at most
// a few KB from there, and each shaped run is laid out once for its width.
// The measure reads the line's bytes where they lie: it must not outlive them,
// and a line that changes needs a new measure.
#pragma once

#include "line_walker.h"
#include "shaped_run.h"

#include <optional>
#include <string_view>
#include <vector>

class LineMeasure {
public:
    LineMeasure(RunClassifier &classifier, std::string_view line);

    LineMeasure(const LineMeasure &) = delete;
    LineMeasure &operator=(const LineMeasure &) = delete;

    RunClassifier &classifier() const { return classifier_; }
    std::string_view line() const { return line_; }
    size_t lengthBytes() const { return line_.size(); }

    // The line's bytes changed from `firstChangedBytes` on and now lie at
    // `line`: what was measured well before the change is kept (a run is
    // decided by the bytes that follow it for at most ReachBackBytes), so an
    // edit in a long line costs a walk of a few KB, not of the line.
    void LineChanged(std::string_view line, size_t firstChangedBytes);
    static constexpr size_t ReachBackBytes = 2 * RunClassifier::MaxShapedRunBytes + 64;

    // How far the line is measured, from its start.
    size_t MeasuredBytes() const { return measured_.bytes; }
    double MeasuredPx() const { return measured_.px; }
    // The line's width: measured where it is, the rest estimated at the rate
    // of what is (for a scroll range before a long line is measured whole).
    double WidthEstimatePx() const
    {
        if (measured_.bytes >= line_.size() || measured_.bytes == 0) return measured_.px;
        return measured_.px * double(line_.size()) / double(measured_.bytes);
    }

    double xAtPx(size_t bytes);
    double widthPx() { return xAtPx(line_.size()); }
    // The step boundary, or grapheme boundary inside a shaped run, whose x is
    // nearest to `px`: where a click puts the caret.
    size_t boundaryNearestPx(double px);

    // A walk from the last step boundary at or before `bytes`.
    LineWalker walkerAt(size_t bytes);
    // The shaped run of the step laid out, for the x of the graphemes inside.
    const ShapedRun &shapedRunOf(const LineStep &step);

    static constexpr size_t CheckpointBytes = 4096;

private:
    void measureTo(size_t bytes, double px = HUGE_VAL);

    RunClassifier &classifier_;
    std::string_view line_;
    ShapedRunWidths shapedWidths_;
    std::vector<LineCursor> checkpoints_;  // in order, after the line's start
    LineCursor measured_;  // how far the line is measured
    // The shaped run last asked about inside, laid out.
    size_t lastShapedBeginBytes_ = 0;
    std::optional<ShapedRun> lastShaped_;
};
