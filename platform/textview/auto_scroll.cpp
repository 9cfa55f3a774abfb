#include "auto_scroll.h"

#include <algorithm>

namespace {

// Pixels past the first pixel outside [0, length) on either side; -1 inside.
int pastEdgePx(int at, int length)
{
    if (at < 0) return -1 - at;
    if (at >= length) return at - length;
    return -1;
}

int direction(int at, int past) { return past > 0 ? (at < 0 ? -1 : 1) : 0; }

}  // namespace

AutoScrollStep AutoScrollStepAt(QSize viewportPx, QPoint pointerPx)
{
    const int pastY = pastEdgePx(pointerPx.y(), viewportPx.height());
    const int pastX = pastEdgePx(pointerPx.x(), viewportPx.width());
    const int past = std::max(pastX, pastY);
    if (past < 0) return {};
    // Never a zero interval: the steps would starve the event loop.
    constexpr int slowestPast = 7, scale = 4900;
    const int farther = std::max(past, slowestPast);
    return {std::max(1, scale / (farther * farther)), direction(pointerPx.y(), pastY), direction(pointerPx.x(), pastX)};
}

AutoScrollStep DragHoverScrollStepAt(QSize viewportPx, QPoint pointerPx)
{
    constexpr int insidePx = 20;
    const QPoint inset(std::min(viewportPx.width() / 3, insidePx), std::min(viewportPx.height() / 3, insidePx));
    return AutoScrollStepAt(viewportPx - QSize(2 * inset.x(), 2 * inset.y()), pointerPx - inset);
}
