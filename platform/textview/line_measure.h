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
// A jump far into a long line that is not measured that far is measured from
// a place near it instead (EstimateFrom), its x there estimated at the rate
// of what is measured: widths within that stretch are exact (a tab's may
// not be, its stop depending on the x), so wrapped rows can be found there at
// once. The measure from the start drops the estimate when it reaches it.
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
    size_t MeasuredBytes() const { return main_.measured.bytes; }
    double MeasuredPx() const { return main_.measured.px; }
    // Measures on from the start by about `bytes`, dropping an estimate it
    // reaches.
    void MeasureMore(size_t bytes);

    // Positions from `bytes` on (a run boundary past what is measured) are
    // measured from there, with an estimated x, until the measure from the
    // start reaches them; replaces any estimate before.
    void EstimateFrom(size_t bytes);
    void DropEstimate();
    bool HasEstimate() const { return bool(estimate_); }
    size_t EstimateBeginBytes() const { return estimate_ ? estimate_->begin.bytes : size_t(-1); }
    // Changes whenever an estimate is made or dropped: what was found with
    // the x of one is known stale.
    size_t EstimateNumber() const { return estimates_; }
    // The line's width: measured where it is, the rest estimated at the rate
    // of what is (for a scroll range before a long line is measured whole).
    double WidthEstimatePx() const
    {
        const LineCursor &measured = main_.measured;
        if (measured.bytes >= line_.size() || measured.bytes == 0) return measured.px;
        return measured.px * double(line_.size()) / double(measured.bytes);
    }

    double xAtPx(size_t bytes);
    double widthPx() { return xAtPx(line_.size()); }
    // The step boundary, or grapheme boundary inside a shaped run, whose x is
    // nearest to `px`: where a click puts the caret. Where part of the line is
    // estimated, `fromBytes` (the start of the row clicked) tells which x is
    // meant.
    size_t boundaryNearestPx(double px, size_t fromBytes = 0);

    // A walk from the last step boundary at or before `bytes`.
    LineWalker walkerAt(size_t bytes);
    // The shaped run of the step laid out, for the x of the graphemes inside.
    const ShapedRun &shapedRunOf(const LineStep &step);

    static constexpr size_t CheckpointBytes = 4096;

private:
    // A stretch of the line measured from its `begin`: from the start, or
    // from an estimate.
    struct Stretch {
        LineCursor begin;  // its shaped runs counted from here
        ShapedRunWidths shapedWidths;
        std::vector<LineCursor> checkpoints;  // in order, after `begin`
        LineCursor measured;  // how far it is measured
    };
    Stretch &stretchOf(size_t bytes) { return estimate_ && bytes >= estimate_->begin.bytes ? *estimate_ : main_; }
    void measureTo(Stretch &stretch, size_t bytes, double px = HUGE_VAL);
    LineWalker walkerAt(Stretch &stretch, size_t bytes);
    static void keepBelow(Stretch &stretch, size_t bytes);

    RunClassifier &classifier_;
    std::string_view line_;
    Stretch main_;
    std::optional<Stretch> estimate_;
    size_t estimates_ = 0;
    // The shaped run last asked about inside, laid out.
    size_t lastShapedBeginBytes_ = 0;
    std::optional<ShapedRun> lastShaped_;
};
