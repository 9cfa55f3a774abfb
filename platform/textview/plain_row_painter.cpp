/*
 * Paints and hit-tests one row of a line, the bytes from rowBegin to rowEnd, with x positions
 * taken from the line's LineMeasure. Every x here is relative to the row's first byte, so
 * beginPx_, that byte's x in the line, is subtracted throughout. Paint walks the line's steps from
 * a little left of the clip and draws each one by its run kind.
 */
#include "plain_row_painter.h"

#include "utf16_of.h"

#include <QTextLayout>

#include <algorithm>

PlainRowPainter::PlainRowPainter(LineMeasure &measure, size_t rowBeginBytes, size_t rowEndBytes)
    : measure_(measure), beginBytes_(rowBeginBytes), endBytes_(rowEndBytes), beginPx_(measure.xAtPx(rowBeginBytes))
{}

double PlainRowPainter::CaretXPx(size_t bytes)
{
    // A byte outside the row gives the x of the row edge nearest it.
    return measure_.xAtPx(std::clamp(bytes, beginBytes_, endBytes_)) - beginPx_;
}

size_t PlainRowPainter::PositionAtPx(double px)
{
    if (px <= 0) return beginBytes_;
    // boundaryNearestPx works in line x, so the row's start is added back and the answer is kept
    // within the row.
    return std::clamp(measure_.boundaryNearestPx(beginPx_ + px), beginBytes_, endBytes_);
}

void PlainRowPainter::Paint(QPainter &painter, QPointF origin, const RowStyle &style, const RowSelection &selection,
                            double clipLeftPx, double clipRightPx)
{
    const std::string_view line = measure_.line();
    AdvanceCache &advances = measure_.classifier().advances();
    // Drawing starts 64 px left of the clip, so a step that starts out of view but reaches into it
    // is still drawn. It never starts before the row.
    const size_t from = std::max(beginBytes_, PositionAtPx(clipLeftPx - 64));
    LineWalker walker = measure_.walkerAt(from);
    const double height = style.rowHeightPx;
    const double baseline = origin.y() + style.ascentPx;
    LineStep step;
    // The walk stops at the row's end, or when the walker has no step left.
    while (walker.cursor().bytes < endBytes_ && walker.next(step)) {
        const double x = origin.x() + step.beginPx - beginPx_;
        if (step.beginPx - beginPx_ > clipRightPx) break;
        // A step is shown selected only when it lies wholly inside a selection that is not empty.
        const bool selected = step.beginBytes >= selection.beginBytes && step.endBytes <= selection.endBytes &&
                              selection.beginBytes < selection.endBytes;
        if (selected) painter.fillRect(QRectF(x, origin.y(), step.endPx - step.beginPx, height), style.selectionBack);
        painter.setPen(selected ? style.selectionText : style.text);
        const std::string_view bytes = line.substr(step.beginBytes, step.endBytes - step.beginBytes);
        std::vector<size_t> offsets;
        const QString text = Utf16Of(bytes, offsets);
        // Fast runs are drawn as text at the baseline. Shaped runs are laid out in a one-line
        // QTextLayout that is drawn from the row's top. Box runs draw a rectangle inset within the
        // step's width. Tabs draw nothing.
        switch (step.kind) {
        case RunKind::Fast: {
            QFont font = advances.measuredFont();
            font.setUnderline(style.underline);
            font.setStrikeOut(style.strikeOut);
            painter.setFont(font);
            painter.drawText(QPointF(x, baseline), text);
            break;
        }
        case RunKind::Shaped: {
            QFont font = advances.shapedFont();
            font.setUnderline(style.underline);
            font.setStrikeOut(style.strikeOut);
            QTextLayout layout(text, font);
            layout.setCacheEnabled(true);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            layout.draw(&painter, QPointF(x, origin.y()));
            break;
        }
        case RunKind::Box:
            painter.drawRect(QRectF(x + 1.5, origin.y() + 2.5, step.endPx - step.beginPx - 3, height - 5));
            break;
        case RunKind::Tab: break;
        }
    }
    // A selection that goes through the line's break is shown as a block one space wide after the
    // row's last byte.
    if (selection.pastEnd) {
        const double x = origin.x() + measure_.xAtPx(endBytes_) - beginPx_;
        painter.fillRect(QRectF(x, origin.y(), advances.spaceAdvancePx(), height), style.selectionBack);
    }
}
