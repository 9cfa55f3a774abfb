#include "line_measure.h"

#include "shaped_run.h"

#include <algorithm>
#include <cmath>

LineMeasure::LineMeasure(RunClassifier &classifier, std::string_view line) : classifier_(classifier), line_(line) {}

void LineMeasure::measureTo(size_t bytes)
{
    if (measured_.bytes >= bytes) return;
    LineWalker walker(classifier_, shapedWidths_, line_, measured_);
    LineStep step;
    while (walker.cursor().bytes < bytes) {
        const size_t nextCheckpoint = (checkpoints_.empty() ? 0 : checkpoints_.back().bytes) + CheckpointBytes;
        walker.takeAscii(std::min(bytes, nextCheckpoint), HUGE_VAL);
        if (walker.cursor().bytes < std::min(bytes, nextCheckpoint) && !walker.next(step)) break;
        if (walker.cursor().bytes >= nextCheckpoint) checkpoints_.push_back(walker.cursor());
    }
    measured_ = walker.cursor();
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
