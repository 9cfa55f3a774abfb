/*
 * Measures x along one line's bytes by walking it with LineWalker, saving a cursor as a checkpoint
 * about every CheckpointBytes so that later queries restart near their target instead of at byte
 * 0. Besides the measure from the start, one estimated stretch may begin further on, at an x
 * guessed from the average advance measured so far; the start's measure stops where it begins.
 * Queries first extend a stretch, then walk from its nearest cursor not past the target. An edit
 * rolls both stretches back to checkpoints before the change.
 */
#include "line_measure.h"

#include "shaped_run.h"

#include <algorithm>
#include <cmath>

LineMeasure::LineMeasure(RunClassifier &classifier, std::string_view line) : classifier_(classifier), line_(line) {}

// Measures the stretch on until `bytes`, or past `px`; the measure from the
// start stops where an estimate begins.
void LineMeasure::measureTo(Stretch &stretch, size_t bytes, double px)
{
    if (&stretch == &main_ && estimate_) bytes = std::min(bytes, estimate_->begin.bytes);
    // Nothing to do once the stretch reaches `bytes` or has gone past `px`.
    if (stretch.measured.bytes >= bytes || stretch.measured.px > px) return;
    LineWalker walker(classifier_, stretch.shapedWidths, line_, stretch.measured);
    LineStep step;
    while (walker.cursor().bytes < bytes && walker.cursor().px <= px) {
        // A checkpoint lands where a step first ends at or past the mark, and the next mark counts
        // from it: from a checkpoint at 10000, a step ending at 10000 + CheckpointBytes + 7 leaves
        // the next one there.
        const size_t nextCheckpoint =
            (stretch.checkpoints.empty() ? stretch.begin.bytes : stretch.checkpoints.back().bytes) + CheckpointBytes;
        walker.takeAscii(std::min(bytes, nextCheckpoint), px);
        // When the ASCII fast path stops short, one general step is taken; a walker with no step
        // left ends the walk.
        if (walker.cursor().bytes < std::min(bytes, nextCheckpoint) && !walker.next(step)) break;
        if (walker.cursor().bytes >= nextCheckpoint) stretch.checkpoints.push_back(walker.cursor());
    }
    stretch.measured = walker.cursor();
    // A step of the start's measure that reaches into the estimate: where the
    // estimate begins was no run boundary after all.
    if (estimate_ && main_.measured.bytes >= estimate_->begin.bytes) DropEstimate();
}

void LineMeasure::MeasureMore(size_t bytes)
{
    const size_t to = std::min(line_.size(), main_.measured.bytes + bytes);
    // Dropped first, or measureTo would clamp the start's measure at the estimate's begin.
    if (estimate_ && to >= estimate_->begin.bytes) DropEstimate();
    measureTo(main_, to);
}

void LineMeasure::EstimateFrom(size_t bytes)
{
    DropEstimate();
    if (bytes <= main_.measured.bytes || bytes >= line_.size()) return;
    const LineCursor &measured = main_.measured;
    // With 1000 bytes measured at 7000 px, an estimate from byte 5000 begins at 7000 + 4000 × 7 =
    // 35000 px.
    const double pxPerByte =
        measured.bytes > 0 ? measured.px / double(measured.bytes) : classifier_.advances().spaceAdvancePx();
    estimate_.emplace();
    estimate_->begin = {bytes, measured.px + double(bytes - measured.bytes) * pxPerByte, 0};
    estimate_->measured = estimate_->begin;
}

void LineMeasure::DropEstimate()
{
    if (!estimate_) return;
    estimate_.reset();
    // Counting drops lets holders see that positions taken from the estimate no longer stand.
    ++estimates_;
}

// Keeps what the stretch measured before `bytes`.
void LineMeasure::keepBelow(Stretch &stretch, size_t bytes)
{
    while (!stretch.checkpoints.empty() && stretch.checkpoints.back().bytes > bytes) stretch.checkpoints.pop_back();
    stretch.measured = stretch.checkpoints.empty() ? stretch.begin : stretch.checkpoints.back();
    stretch.shapedWidths.KeepFirst(stretch.measured.shapedRuns);
}

void LineMeasure::LineChanged(std::string_view line, size_t firstChangedBytes)
{
    line_ = line;
    // A change can alter a run or sequence that begins up to ReachBackBytes before it.
    const size_t keptBelow = firstChangedBytes > ReachBackBytes ? firstChangedBytes - ReachBackBytes : 0;
    keepBelow(main_, keptBelow);
    // An estimate whose first run the change may reach is dropped.
    if (estimate_ && (keptBelow < estimate_->begin.bytes || estimate_->begin.bytes >= line_.size())) DropEstimate();
    if (estimate_) keepBelow(*estimate_, keptBelow);
    // The cached run was cut from the old bytes.
    lastShaped_.reset();
}

LineWalker LineMeasure::walkerAt(Stretch &stretch, size_t bytes)
{
    measureTo(stretch, bytes);
    auto after = std::upper_bound(stretch.checkpoints.begin(), stretch.checkpoints.end(), bytes,
                                  [](size_t b, const LineCursor &checkpoint) { return b < checkpoint.bytes; });
    // From the measured end when the target is past it, else the last checkpoint at or before it,
    // else the stretch's begin.
    const LineCursor &from = stretch.measured.bytes <= bytes        ? stretch.measured
                             : after == stretch.checkpoints.begin() ? stretch.begin
                                                                    : *std::prev(after);
    LineWalker walker(classifier_, stretch.shapedWidths, line_, from);
    walker.skipTo(bytes);
    return walker;
}

LineWalker LineMeasure::walkerAt(size_t bytes)
{
    bytes = std::min(bytes, line_.size());
    return walkerAt(stretchOf(bytes), bytes);
}

double LineMeasure::xAtPx(size_t bytes)
{
    bytes = std::min(bytes, line_.size());
    LineWalker walker = walkerAt(bytes);
    LineStep step;
    // At a step boundary or outside a shaped run the cursor's x is exact; inside one, the run is
    // shaped to find the x within it.
    if (walker.cursor().bytes == bytes || !walker.peek(step) || step.kind != RunKind::Shaped) return walker.cursor().px;
    return step.beginPx + shapedRunOf(step).xAtPx(bytes - step.beginBytes);
}

const ShapedRun &LineMeasure::shapedRunOf(const LineStep &step)
{
    // One run is cached, keyed by where it begins, so that repeated queries inside it shape it
    // once.
    if (!lastShaped_ || lastShapedBeginBytes_ != step.beginBytes) {
        lastShaped_.emplace(classifier_.advances().shapedFont(),
                            line_.substr(step.beginBytes, step.endBytes - step.beginBytes));
        lastShapedBeginBytes_ = step.beginBytes;
    }
    return *lastShaped_;
}

size_t LineMeasure::boundaryNearestPx(double px, size_t fromBytes)
{
    Stretch &stretch = stretchOf(std::min(fromBytes, line_.size()));
    measureTo(stretch, line_.size(), px);
    // Checkpoints are pushed in walking order, so their px ascend and can be searched like their
    // bytes.
    auto after = std::upper_bound(stretch.checkpoints.begin(), stretch.checkpoints.end(), px,
                                  [](double x, const LineCursor &checkpoint) { return x < checkpoint.px; });
    const LineCursor &from = stretch.measured.px <= px              ? stretch.measured
                             : after == stretch.checkpoints.begin() ? stretch.begin
                                                                    : *std::prev(after);
    LineWalker walker(classifier_, stretch.shapedWidths, line_, from);
    LineStep step;
    while (true) {
        walker.takeAscii(line_.size(), px);
        if (!walker.peek(step)) return walker.cursor().bytes;
        if (step.endPx > px) break;
        walker.take(step);
    }
    // The nearer end of the step; a tie goes to its begin, so 110 px in a step of 100 to 120 px
    // gives its begin.
    if (step.kind != RunKind::Shaped) return px - step.beginPx <= step.endPx - px ? step.beginBytes : step.endBytes;
    size_t nearest = step.beginBytes;
    double nearestPx = HUGE_VAL;
    for (const ShapedRun::Boundary &b : shapedRunOf(step).graphemeBoundaries()) {
        const double distancePx = std::fabs(step.beginPx + b.px - px);
        // Strict comparison keeps the earlier boundary on a tie.
        if (distancePx < nearestPx) nearest = step.beginBytes + b.bytes, nearestPx = distancePx;
    }
    return nearest;
}
