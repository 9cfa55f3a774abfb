#include "line_measure.h"

#include "shaped_run.h"

#include <algorithm>
#include <cmath>

LineMeasure::LineMeasure(RunClassifier &classifier, std::string_view line) : classifier_(classifier), line_(line) {}

// Measures on until `bytes`, or past `px`.
void LineMeasure::measureTo(size_t bytes, double px)
{
    if (measured_.bytes >= bytes || measured_.px > px) return;
    LineWalker walker(classifier_, shapedWidths_, line_, measured_);
    LineStep step;
    while (walker.cursor().bytes < bytes && walker.cursor().px <= px) {
        const size_t nextCheckpoint = (checkpoints_.empty() ? 0 : checkpoints_.back().bytes) + CheckpointBytes;
        walker.takeAscii(std::min(bytes, nextCheckpoint), px);
        if (walker.cursor().bytes < std::min(bytes, nextCheckpoint) && !walker.next(step)) break;
        if (walker.cursor().bytes >= nextCheckpoint) checkpoints_.push_back(walker.cursor());
    }
    measured_ = walker.cursor();
}

void LineMeasure::LineChanged(std::string_view line, size_t firstChangedBytes)
{
    line_ = line;
    const size_t keptBelow = firstChangedBytes > ReachBackBytes ? firstChangedBytes - ReachBackBytes : 0;
    while (!checkpoints_.empty() && checkpoints_.back().bytes > keptBelow) checkpoints_.pop_back();
    measured_ = checkpoints_.empty() ? LineCursor() : checkpoints_.back();
    shapedWidths_.KeepFirst(measured_.shapedRuns);
    lastShaped_.reset();
}

LineWalker LineMeasure::walkerAt(size_t bytes)
{
    bytes = std::min(bytes, line_.size());
    measureTo(bytes);
    auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), bytes,
                                  [](size_t b, const LineCursor &checkpoint) { return b < checkpoint.bytes; });
    const LineCursor start;
    const LineCursor &from = measured_.bytes <= bytes        ? measured_
                             : after == checkpoints_.begin() ? start
                                                             : *std::prev(after);
    LineWalker walker(classifier_, shapedWidths_, line_, from);
    walker.skipTo(bytes);
    return walker;
}

double LineMeasure::xAtPx(size_t bytes)
{
    bytes = std::min(bytes, line_.size());
    LineWalker walker = walkerAt(bytes);
    LineStep step;
    if (walker.cursor().bytes == bytes || !walker.peek(step) || step.kind != RunKind::Shaped) return walker.cursor().px;
    return step.beginPx + shapedRunOf(step).xAtPx(bytes - step.beginBytes);
}

const ShapedRun &LineMeasure::shapedRunOf(const LineStep &step)
{
    if (!lastShaped_ || lastShapedBeginBytes_ != step.beginBytes) {
        lastShaped_.emplace(classifier_.advances().shapedFont(),
                            line_.substr(step.beginBytes, step.endBytes - step.beginBytes));
        lastShapedBeginBytes_ = step.beginBytes;
    }
    return *lastShaped_;
}

size_t LineMeasure::boundaryNearestPx(double px)
{
    measureTo(line_.size(), px);
    auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), px,
                                  [](double x, const LineCursor &checkpoint) { return x < checkpoint.px; });
    const LineCursor start;
    const LineCursor &from = measured_.px <= px ? measured_ : after == checkpoints_.begin() ? start : *std::prev(after);
    LineWalker walker(classifier_, shapedWidths_, line_, from);
    LineStep step;
    while (true) {
        walker.takeAscii(line_.size(), px);
        if (!walker.peek(step)) return walker.cursor().bytes;
        if (step.endPx > px) break;
        walker.take(step);
    }
    if (step.kind != RunKind::Shaped) return px - step.beginPx <= step.endPx - px ? step.beginBytes : step.endBytes;
    size_t nearest = step.beginBytes;
    double nearestPx = HUGE_VAL;
    for (const ShapedRun::Boundary &b : shapedRunOf(step).graphemeBoundaries()) {
        const double distancePx = std::fabs(step.beginPx + b.px - px);
        if (distancePx < nearestPx) nearest = step.beginBytes + b.bytes, nearestPx = distancePx;
    }
    return nearest;
}
