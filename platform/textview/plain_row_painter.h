// Draws one row of a line, character by character, where the line's measure
// puts each: a first painter for the view, until glyph runs draw it.
#pragma once

#include "line_measure.h"

#include <QColor>
#include <QPainter>

struct RowStyle {
    QColor text, selectionText, selectionBack;
    bool underline = false;
    bool strikeOut = false;
    int rowHeightPx = 1;
    int ascentPx = 1;
};

// The selected bytes of the line; `pastEnd` when the selection goes on
// through the line's break.
struct RowSelection {
    size_t beginBytes = 0;
    size_t endBytes = 0;
    bool pastEnd = false;
};

class PlainRowPainter {
public:
    PlainRowPainter(LineMeasure &measure, size_t rowBeginBytes, size_t rowEndBytes);

    // Draws the row with `rowBegin` at `origin` (its top left), only what
    // lies between the clip's x, in pixels from the row's start.
    void Paint(QPainter &painter, QPointF origin, const RowStyle &style, const RowSelection &selection,
               double clipLeftPx, double clipRightPx);
    // In pixels from the row's start.
    double CaretXPx(size_t bytes);
    size_t PositionAtPx(double px);

private:
    LineMeasure &measure_;
    size_t beginBytes_;
    size_t endBytes_;
    double beginPx_;
};
