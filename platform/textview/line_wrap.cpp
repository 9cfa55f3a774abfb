#include "line_wrap.h"

LineWrapper::LineWrapper(LineMeasure &measure, double widthPx, size_t rowStartBytes)
    : measure_(measure), widthPx_(widthPx), walker_(measure.walkerAt(rowStartBytes)), rowStart_(rowStartBytes),
      rowStartPx_(measure.xAtPx(rowStartBytes))
{}

size_t LineWrapper::nextRow()
{
    LineWalker walker = walker_;
    std::optional<LineWalker> asciiSpaces;
    std::optional<RowStart> afterSpaces;
    const auto after = [](const LineWalker &w) { return RowStart{w, w.cursor().bytes, w.cursor().px}; };
    LineStep step;
    while (true) {
        asciiSpaces.reset();
        walker.takeAsciiOfRow(rowStartPx_ + widthPx_, asciiSpaces);
        if (asciiSpaces) afterSpaces = after(*asciiSpaces);
        if (!walker.peek(step)) break;
        if (step.space) {
            walker.take(step);
            afterSpaces = after(walker);
            continue;
        }
        const std::string_view bytes = measure_.line().substr(step.beginBytes, step.endBytes - step.beginBytes);
        if (step.kind == RunKind::Shaped && bytes.find(' ') != std::string_view::npos) {
            for (const ShapedRun::Break &b : measure_.shapedRunOf(step).breaks()) {
                if (step.beginBytes + b.bytes <= rowStart_) continue;
                if (step.beginPx + b.wordEndPx - rowStartPx_ > widthPx_) return endRow(afterSpaces);
                afterSpaces = RowStart{walker, step.beginBytes + b.bytes, step.beginPx + b.px};
            }
        }
        if (step.endPx - rowStartPx_ > widthPx_) return endRow(afterSpaces);
        walker.take(step);
    }
    startRow(walker, walker.cursor().bytes, walker.cursor().px);
    return rowStart_;
}

// The row's last word does not fit: the row ends before it, or, when it is
// the row's only word, inside it.
size_t LineWrapper::endRow(const std::optional<RowStart> &afterSpaces)
{
    if (afterSpaces) startRow(afterSpaces->walker, afterSpaces->bytes, afterSpaces->px);
    else cutWord();
    return rowStart_;
}

// Cuts the row's only word before the first step that passes the width, or
// inside it at the last grapheme that fits when it is shaped; a row holds at
// least one grapheme.
void LineWrapper::cutWord()
{
    LineWalker walker = walker_;
    LineStep step;
    while (walker.peek(step) && step.endPx - rowStartPx_ <= widthPx_) walker.take(step);
    if (step.kind == RunKind::Shaped) {
        size_t fits = 0, firstAfter = 0;
        double fitsPx = 0, firstAfterPx = 0;
        for (const ShapedRun::Boundary &b : measure_.shapedRunOf(step).graphemeBoundaries()) {
            const size_t at = step.beginBytes + b.bytes;
            const double px = step.beginPx + b.px;
            if (at <= rowStart_) continue;
            if (!firstAfter) firstAfter = at, firstAfterPx = px;
            if (px - rowStartPx_ > widthPx_) break;
            fits = at, fitsPx = px;
        }
        if (!fits && step.beginBytes > rowStart_) return startRow(walker, step.beginBytes, step.beginPx);
        if (!fits) fits = firstAfter, fitsPx = firstAfterPx;
        if (fits < step.endBytes) return startRow(walker, fits, fitsPx);
    } else if (step.beginBytes > rowStart_) {
        return startRow(walker, step.beginBytes, step.beginPx);
    }
    // The whole step, too wide for a row or not cut inside: it stands alone,
    // with the spaces after it.
    walker.take(step);
    while (walker.peek(step) && step.space) walker.take(step);
    startRow(walker, walker.cursor().bytes, walker.cursor().px);
}

void LineWrapper::startRow(const LineWalker &walker, size_t bytes, double px)
{
    walker_ = walker;
    rowStart_ = bytes;
    rowStartPx_ = px;
}

std::vector<size_t> WrapLine(LineMeasure &measure, double widthPx)
{
    std::vector<size_t> rows{0};
    LineWrapper wrapper(measure, widthPx);
    while (wrapper.nextRow() < measure.lengthBytes()) rows.push_back(wrapper.rowStartBytes());
    return rows;
}
