// The view's mouse: clicks that place the caret, drags that select (by
// characters, words or lines, as the first click chose), with the view
// scrolling while the pointer is held past its edge; drags of the selection
// to elsewhere; and the caret that shows where a drag's text would land.
//
// While an input method composes, a click on its preedit is the method's (it
// is told of the place clicked), and any other first commits the preedit, as
// in Qt's text boxes: the click then lands in the text as it stands after.
//
// While selecting, the selection's end is the place under the pointer, the
// pointer kept to the viewport: what is selected is always shown. Only the
// auto-scroll timer scrolls, at the pace AutoScrollStepAt gives; the same
// timer scrolls under a drag of data held near an edge (DragHoverScrollStepAt).
#include "text_view.h"

#include "auto_scroll.h"
#include "caret_stops.h"

#include <QApplication>
#include <QDrag>
#include <QGuiApplication>
#include <QInputMethod>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <system_error>

std::optional<int> TextView::preeditPlaceAt(QPoint viewportPoint)
{
    if (preedit_.IsEmpty()) return std::nullopt;
    LayOutAt({caret_});
    const long row = long(rowOfPosition(caret_)) - long(topRow());
    if (viewportPoint.y() < row * rowHeightPx_ || viewportPoint.y() >= (row + 1) * rowHeightPx_) return std::nullopt;
    const double leftPx = viewportXOf(xOfPosition(caret_));
    const double px = viewportPoint.x() - leftPx;
    if (px < 0 || px > preedit_.WidthPx()) return std::nullopt;
    return preedit_.PlaceAtPx(px);
}

void TextView::mousePressEvent(QMouseEvent *e)
{
    const QPoint at = e->position().toPoint();
    dragHover_.reset();  // no drag of data hovers now
    pressedOnPreedit_ = bool(preeditPlaceAt(at));
    if (pressedOnPreedit_) {
        pressedAt_ = at;
        e->accept();
        return;
    }
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    commitPreedit();
    const size_t position = PositionAt(at);
    const bool tripleClick = sinceDoubleClick_.isValid() &&
                             sinceDoubleClick_.elapsed() < QApplication::styleHints()->mouseDoubleClickInterval();
    sinceDoubleClick_.invalidate();
    mayDrag_ = false;
    if (tripleClick) {
        const size_t line = text_->LineOf(position);
        selectingBy_ = Unit::Line;
        selectionOrigin_[0] = text_->LineStart(line);
        selectionOrigin_[1] = text_->LineStart(line + 1);
        SetSelection(selectionOrigin_[0], selectionOrigin_[1]);
    } else if (e->modifiers() & Qt::ShiftModifier) {
        selectingBy_ = Unit::Character;
        moveCaret(position, true);
    } else if (HasSelection() && position >= SelectionStart() && position < SelectionEnd() && dragData) {
        mayDrag_ = true;
        pressedAt_ = at;
    } else {
        selectingBy_ = Unit::Character;
        selectionOrigin_[0] = selectionOrigin_[1] = position;
        moveCaret(position, false);
    }
    e->accept();
}

void TextView::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) return;
    commitPreedit();
    const auto [start, end] = WordAt(*text_, PositionAt(e->position().toPoint()));
    selectingBy_ = Unit::Word;
    selectionOrigin_[0] = start;
    selectionOrigin_[1] = end;
    SetSelection(start, end);
    sinceDoubleClick_.start();
    mayDrag_ = false;
    e->accept();
}

void TextView::mouseMoveEvent(QMouseEvent *e)
{
    if (!(e->buttons() & Qt::LeftButton)) return;
    const QPoint at = e->position().toPoint();
    if (pressedOnPreedit_) {
        // A drag from the preedit selects from where it began, in the text
        // with the preedit committed.
        if (preeditPlaceAt(at) == preeditPlaceAt(pressedAt_)) return;
        pressedOnPreedit_ = false;
        commitPreedit();
        selectingBy_ = Unit::Character;
        selectionOrigin_[0] = selectionOrigin_[1] = PositionAt(pressedAt_);
        moveCaret(selectionOrigin_[0], false);
    }
    if (mayDrag_) {
        if ((at - pressedAt_).manhattanLength() < QApplication::startDragDistance()) return;
        mayDrag_ = false;
        dragSelection();
        return;
    }
    lastMouse_ = at;
    if (viewport()->rect().contains(at)) autoScroll_.stop();
    else if (!autoScroll_.isActive()) autoScroll_.start(AutoScrollStepAt(viewport()->size(), at).intervalMs, this);
    extendSelectionTo(at);
}

void TextView::mouseReleaseEvent(QMouseEvent *e)
{
    autoScroll_.stop();
    pressedOnPreedit_ = false;
    if (const std::optional<int> place = preeditPlaceAt(e->position().toPoint())) {
        QGuiApplication::inputMethod()->invokeAction(QInputMethod::Click, *place);
        e->accept();
        return;
    }
    if (mayDrag_ && e->button() == Qt::LeftButton) {
        mayDrag_ = false;
        moveCaret(PositionAt(e->position().toPoint()), false);
    }
    e->setAccepted(e->button() == Qt::LeftButton);
}

void TextView::autoScrollStep()
{
    const AutoScrollStep step = dragHover_ ? DragHoverScrollStepAt(viewport()->size(), dragHover_->at)
                                           : AutoScrollStepAt(viewport()->size(), lastMouse_);
    if (step.intervalMs <= 0) {
        autoScroll_.stop();
        return;
    }
    autoScroll_.start(step.intervalMs, this);
    if (step.rows) scrollByRows(step.rows);
    if (step.columns) {
        setLeftPx(
            std::clamp(scroll_.LeftPx() + step.columns * AutoScrollColumnPx, 0, horizontalScrollBar()->maximum()));
        updateScrollBars();
        viewport()->update();
    }
    if (!dragHover_) {
        extendSelectionTo(lastMouse_);
    } else if (dragHover_->data) {
        // Other text is under the pointer now: where it would land is found again.
        const DragHover hover = *dragHover_;
        QDragMoveEvent move(hover.at, hover.actions, hover.data, hover.buttons, hover.modifiers);
        QCoreApplication::sendEvent(viewport(), &move);
    }
}

bool TextView::viewportEvent(QEvent *e)
{
    try {
        return viewportEventReading(e);
    } catch (const std::system_error &) {
        if (e->type() == QEvent::Paint)
            QPainter(viewport()).fillRect(static_cast<QPaintEvent *>(e)->rect(), palette().color(QPalette::Base));
        readFailed();
        return true;
    }
}

bool TextView::viewportEventReading(QEvent *e)
{
    switch (e->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        const auto *move = static_cast<QDragMoveEvent *>(e);
        const QPoint at = move->position().toPoint();
        dragHover_ = DragHover{at, move->possibleActions(), move->mimeData(), move->buttons(), move->modifiers()};
        const int intervalMs = DragHoverScrollStepAt(viewport()->size(), at).intervalMs;
        if (intervalMs > 0 && !autoScroll_.isActive()) autoScroll_.start(intervalMs, this);
        break;
    }
    case QEvent::DragLeave:
    case QEvent::Drop:
        dragHover_.reset();
        autoScroll_.stop();
        break;
    default: break;
    }
    return QAbstractScrollArea::viewportEvent(e);
}

void TextView::extendSelectionTo(QPoint viewportPoint)
{
    const QPoint shown(std::clamp(viewportPoint.x(), 0, std::max(0, viewport()->width() - 1)),
                       std::clamp(viewportPoint.y(), 0, std::max(0, viewport()->height() - 1)));
    size_t position = PositionAt(shown);
    const size_t from = selectionOrigin_[0];
    if (selectingBy_ == Unit::Word) {
        const auto [start, end] = WordAt(*text_, position);
        position = position < from ? start : end;
    } else if (selectingBy_ == Unit::Line) {
        const size_t line = text_->LineOf(position);
        position = position < from ? text_->LineStart(line) : text_->LineStart(line + 1);
    }
    const size_t anchorBefore = anchor_, caretBefore = caret_;
    anchor_ = position < from ? selectionOrigin_[1] : from;
    caret_ = position;
    undo_.EndStep();
    selectionChanged(anchorBefore, caretBefore);
}

void TextView::dragSelection()
{
    const size_t start = SelectionStart(), end = SelectionEnd();
    auto *drag = new QDrag(this);
    drag->setMimeData(dragData(start, end));
    draggingOwnText_ = true;
    const Qt::DropAction done = runDrag(*drag);
    draggingOwnText_ = false;
    // A move within this view took the text from where it was already, and
    // left it unselected.
    if (done == Qt::MoveAction && SelectionStart() == start && SelectionEnd() == end) DeleteSelection();
}

void TextView::AsOneUndoStep(const std::function<void()> &edits)
{
    struct Group {
        UndoHistory &undo;
        ~Group() { undo.EndGroup(); }
    } group{undo_};
    undo_.BeginGroup();
    edits();
}

void TextView::SetDropCaret(std::optional<size_t> position)
{
    if (position) position = std::min(*position, LengthBytes());
    if (position == dropCaret_) return;
    if (dropCaret_) updateLinesBetween(*dropCaret_, *dropCaret_);
    dropCaret_ = position;
    if (dropCaret_) updateLinesBetween(*dropCaret_, *dropCaret_);
}

void TextView::dragLeaveEvent(QDragLeaveEvent *e)
{
    SetDropCaret(std::nullopt);
    QAbstractScrollArea::dragLeaveEvent(e);
}
