// How a selection drag held past the view's edge scrolls it: one step at a
// time, the steps coming faster the farther the pointer is past the edge,
// on the curve of Qt's own text boxes: ten steps a second up to 7 pixels
// past the edge, then growing with the square of the distance (about 40 a
// second at 14 pixels, 1000 a second at 70).
#pragma once

#include <QPoint>
#include <QSize>

struct AutoScrollStep {
    int intervalMs = 0;  // until the next step
    int rows = 0;  // -1 up, 1 down, 0 not at all
    int columns = 0;  // -1 left, 1 right, 0 not at all
};

// What the pointer at that point of a viewport of that size asks for; no
// step at all (a zero interval) while the pointer is inside.
AutoScrollStep AutoScrollStepAt(QSize viewportPx, QPoint pointerPx);

// What a drag of data hovering at that point asks for, as Qt's text boxes
// scroll under one: the same steps, from edges taken 20 pixels inside (a
// third of the viewport when it is smaller), so that the view scrolls while
// the pointer is still over it and the data can be dropped on text not shown.
AutoScrollStep DragHoverScrollStepAt(QSize viewportPx, QPoint pointerPx);

// How far one step scrolls sideways, as Qt's text boxes step their
// horizontal bar.
constexpr int AutoScrollColumnPx = 20;
