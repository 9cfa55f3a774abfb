/*
 * Shows and edits text held in a shared TextStorage as a Qt scroll area, wrapping each line into
 * rows whose counts start as estimates and are replaced as lines are laid out. Edits go through
 * UndoHistory, whose onEdit hook folds each single edit into made_; after the history call,
 * edited() turns them into one combined TextEdit that afterEdit uses to update row estimates
 * (rows_), laid-out lines (layouts_), the idle measurer (measurer_) and the top of the view.
 * scroll_ holds the top both as a byte position and as a line with a row in it, and the vertical
 * bar maps to rows through RowBarScale. Painting first lays out the shown lines and then hands
 * each row to RowPainter. std::system_error thrown while reading the text is caught at the Qt
 * entry points and passed to readFailed.
 */
#include "text_view.h"

#include "caret_stops.h"
#include "line_replacement.h"
#include "text_view_accessible.h"
#include "row_painter.h"

#include <QAccessible>
#include <QApplication>
#include <QDrag>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace {

// How far past an edit inside a line its rows are found before it is drawn.
constexpr size_t rowsFoundAtOnceBytes = 4096;

}  // namespace

TextView::TextView(QWidget *parent)
    : QAbstractScrollArea(parent), text_(std::make_shared<TextStorage>()), font_(QApplication::font()), layouts_(font_),
      rows_([this](size_t first, size_t lines) { return text_->LineStart(first + lines) - text_->LineStart(first); })
{
    // Strong focus lets the view take the keyboard by both click and Tab, and the key handling in
    // event() depends on getting key presses.
    setFocusPolicy(Qt::StrongFocus);
    // Bars that come and go with the rows would change the width the rows
    // are wrapped at; the owner sets them as it likes.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Input method support must be on for the ImQueryInput and cursor-rectangle updates sent by
    // tellInputMethod to have a receiver.
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    // paintEvent fills the whole dirty rect with the Base color itself, so Qt need not clear the
    // viewport first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
    // The drag is run through a replaceable function object; by default it offers copy and move,
    // with move as the default action.
    runDrag = [](QDrag &drag) { return drag.exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction); };
    // Scrolling by the bar can read text that fails to load; that failure is routed to readFailed
    // instead of escaping into Qt's signal code.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this](int action) {
                try {
                    barActionTriggered(action);
                } catch (const std::system_error &) {
                    readFailed();
                }
            });
    InstallTextViewAccessible();
    // Every edit the history applies, undo and redo included, is added to made_ before the owner
    // hears of it, so startEdit must have reset made_ before the history is called.
    undo_.onEdit = [this](const TextEdit &edit) {
        made_.Add(edit);
        if (onTextEdit) onTextEdit(edit);
    };
    // layouts_ and measurer_ keep a raw pointer to the storage that text_ owns; SetText points
    // them at the new storage each time text_ changes.
    layouts_.SetText(text_.get());
    measurer_.SetText(text_.get());
    // Sets row height, ascent, painter and row estimator from the starting font, so every field
    // derived from the font is valid before the first paint.
    SetTextFont(font_);
}

TextView::~TextView() = default;

// Replaces the whole text: the undo history is cleared, the selection collapses to 0, the
// remembered column and widest width are forgotten, and every line's rows are estimated again from
// the top.
void TextView::SetText(std::shared_ptr<TextStorage> text)
{
    text_ = std::move(text);
    undo_.Clear();
    anchor_ = caret_ = 0;
    wantedXPx_ = -1;
    widestPx_ = 0;
    layouts_.SetText(text_.get());
    measurer_.SetText(text_.get());
    rows_.Reset(text_->LineCount());
    setTop({});
    setLeftPx(0);
    updateScrollBars();
    startMeasuring();
    viewport()->update();
}

// The callback edits base with a fresh history before it is shown and returns the caret; EndStep
// closes those edits into one undo step. SetText clears undo_, so its onEdit hook is moved onto
// the new history afterwards; the callback's own edits are therefore not reported through onEdit.
void TextView::SetText(std::shared_ptr<TextStorage> base,
                       const std::function<size_t(TextStorage &text, UndoHistory &history)> &edits)
{
    UndoHistory history;
    const size_t caret = edits(*base, history);
    history.EndStep();
    SetText(std::move(base));
    history.onEdit = std::move(undo_.onEdit);
    undo_ = std::move(history);
    SetSelection(caret, caret);
    ShowCaret();
}

// The line is clamped to the last line, so a request past the end shows the last line at the top.
void TextView::ScrollToLine(size_t line) { scrollToRow(rows_.RowOfPlace({std::min(line, text_->LineCount() - 1), 0})); }

// Only the lines whose selection or caret changed are drawn again.
void TextView::selectionChanged(size_t anchorBefore, size_t caretBefore)
{
    // With the anchor fixed only the span the caret moved over is redrawn: anchor 5, caret 10 to
    // 12 repaints the lines holding 10 to 12. Otherwise both the old and the new selection spans
    // are redrawn.
    if (anchor_ == anchorBefore) {
        updateLinesBetween(caretBefore, caret_);
    } else {
        updateLinesBetween(anchorBefore, caretBefore);
        updateLinesBetween(anchor_, caret_);
    }
    // Accessibility is told on every call, while the input method and onSelectionChanged are told
    // only when anchor or caret actually moved.
    if (QAccessible::isActive()) TellAccessibleSelection(*this);
    if (anchor_ != anchorBefore || caret_ != caretBefore) {
        tellInputMethod(Qt::ImQueryInput);
        if (onSelectionChanged) onSelectionChanged();
    }
}

// Positions past the text's end are clamped to its length. Ending the undo step means the next
// edit starts a new step and is not merged with typing before the selection moved.
void TextView::SetSelection(size_t anchor, size_t caret)
{
    const size_t anchorBefore = anchor_, caretBefore = caret_;
    anchor_ = std::min(anchor, LengthBytes());
    caret_ = std::min(caret, LengthBytes());
    undo_.EndStep();
    restartBlink();
    selectionChanged(anchorBefore, caretBefore);
}

// Returns false and changes nothing when fits rejects the length. An empty insert with no
// selection is a no-op that returns true; an empty insert with a selection deletes it, passing no
// stored spans.
bool TextView::ReplaceSelection(const char *data, size_t bytes, EditKind kind)
{
    if (!fits(bytes)) return false;
    if (!HasSelection() && bytes == 0) return true;
    replaceSelection(bytes ? text_->Store(data, bytes) : std::vector<ByteSpan>(), bytes, kind);
    return true;
}

// The writer stores its bytes first; their length is the sum of the returned spans, and that sum
// is what fits checks and what the caret moves past.
bool TextView::ReplaceSelectionWritten(size_t least, size_t expected, const TextStorage::Writer &write, EditKind kind)
{
    const std::vector<ByteSpan> stored = text_->StoreWritten(least, expected, write);
    size_t bytes = 0;
    for (const ByteSpan &span : stored) bytes += span.lengthBytes;
    if (!fits(bytes)) return false;
    if (HasSelection() || bytes) replaceSelection(stored, bytes, kind);
    return true;
}

void TextView::replaceSelection(const std::vector<ByteSpan> &stored, size_t bytes, EditKind kind)
{
    // removed is the selection's length; replacing bytes 4 to 9 with 3 new bytes removes 5 and
    // leaves the caret at 4 + 3 = 7.
    const size_t start = SelectionStart(), removed = SelectionEnd() - start;
    // The accessible view is sampled before the text changes so the later notification can
    // describe what was there.
    const std::optional<AccessibleSight> seen = SightOfAccessible(*this);
    startEdit();
    try {
        undo_.Replace(*text_, start, removed, stored, kind);
    } catch (...) {
        editStopped();
        throw;
    }
    anchor_ = caret_ = start + bytes;
    const TextEdit edit = edited();
    if (seen) TellAccessibleEdit(*this, *seen, edit);
}

void TextView::Undo()
{
    if (undo_.CanUndo()) undoOrRedo(&UndoHistory::Undo);
}

void TextView::Redo()
{
    if (undo_.CanRedo()) undoOrRedo(&UndoHistory::Redo);
}

// step is Undo or Redo as a pointer to member. The caret lands after the text inserted by the last
// edit the step returns; an empty result leaves anchor and caret where they were.
void TextView::undoOrRedo(std::vector<TextEdit> (UndoHistory::*step)(TextStorage &))
{
    const std::optional<AccessibleSight> seen = SightOfAccessible(*this);
    startEdit();
    std::vector<TextEdit> edits;
    try {
        edits = (undo_.*step)(*text_);
    } catch (...) {
        editStopped();
        throw;
    }
    if (!edits.empty()) anchor_ = caret_ = edits.back().positionBytes + edits.back().insertedBytes;
    const TextEdit edit = edited();
    viewport()->update();  // the caret leaves wherever it stood
    if (seen) TellAccessibleEdit(*this, *seen, edit);
}

// prefix is how many leading bytes no edit has touched so far, and suffix how many trailing bytes,
// each counted against the length before this edit. Length 100, edit at 10 removing 5 and
// inserting 2: prefix at most 10, suffix at most 100 - 10 - 5 = 85, length becomes 97.
void TextView::MadeEdits::Add(const TextEdit &edit)
{
    prefix = std::min(prefix, edit.positionBytes);
    suffix = std::min(suffix, length - edit.positionBytes - edit.removedBytes);
    length = length - edit.removedBytes + edit.insertedBytes;
    any = true;
}

// Folds all edits into one replacement of the middle. From the example above, with lengthBefore
// 100: common = min(85, 97 - 10) = 85, so removed = 100 - 10 - 85 = 5 and inserted = 97 - 10 - 85
// = 2. Capping common keeps prefix plus common within both lengths when edits overlap. With no
// edits the result is an empty TextEdit.
TextEdit TextView::MadeEdits::Combined() const
{
    if (!any) return {};
    const size_t common = std::min(suffix, std::min(lengthBefore, length) - prefix);
    return {prefix, lengthBefore - prefix - common, length - prefix - common};
}

// Records the length and line count before the edit, which Combined and afterEdit measure the
// change against.
void TextView::startEdit()
{
    made_ = MadeEdits();
    made_.lengthBefore = made_.length = LengthBytes();
    made_.linesBefore = text_->LineCount();
}

// After any edit the remembered column (wantedXPx_) is reset, the caret is scrolled into view and
// shown steadily, and the input method and onEdited are told; the combined edit is returned for
// the accessibility notice.
TextEdit TextView::edited()
{
    const TextEdit edit = made_.Combined();
    afterEdit(edit, made_.linesBefore);
    wantedXPx_ = -1;
    ShowCaret();
    restartBlink();
    tellInputMethod(Qt::ImQueryInput);
    if (onEdited) onEdited();
    return edit;
}

// With no edit recorded the text is unchanged and nothing needs updating; otherwise the caret goes
// after whatever the applied edits inserted.
void TextView::editStopped()
{
    if (!made_.any) return;
    const TextEdit edit = made_.Combined();
    anchor_ = caret_ = edit.positionBytes + edit.insertedBytes;
    edited();
}

// The rows of the lines the edit replaced are estimated again, and the top
// row stays on its line.
void TextView::afterEdit(const TextEdit &edit, size_t linesBefore)
{
    // LinesReplacedBy turns the byte edit into a first line plus counts of removed and inserted
    // lines, using the line numbering from after the edit.
    const LineReplacement replaced =
        LinesReplacedBy(edit.positionBytes, edit.insertedBytes, linesBefore, text_->LineCount(),
                        [this](size_t position) { return text_->LineOf(position); });
    const RowPlace topBefore = scroll_.Top();
    // The top line is carried through the replacement and clamped to the last line, in case lines
    // at the end were removed.
    const size_t topLine = std::min(LineAfter(replaced, topBefore.line), text_->LineCount() - 1);
    // The top was inside the replaced lines when its line number falls in [firstLine, firstLine +
    // removedLines).
    const bool topReplaced =
        topBefore.line >= replaced.firstLine && topBefore.line < replaced.firstLine + replaced.removedLines;
    const bool oneLine = replaced.removedLines == 1 && replaced.insertedLines == 1;
    // The line's row count is read before ReplaceLines replaces it with a fresh estimate; it is
    // compared with the rows found after the edit.
    const size_t rowsBefore = rows_.RowsOfLine(replaced.firstLine);
    rows_.ReplaceLines(replaced);
    layouts_.Edited(edit, replaced);
    measurer_.Edited(replaced);
    // The top row's bytes move with the text before them, in its line too,
    // so that the rows the edit changed above it do not move the text shown;
    // an edit after them, or of more lines than the top one, keeps the row.
    const size_t topBytes = scroll_.TopBytes();
    if (!topReplaced && topBefore.line >= replaced.firstLine)
        setTopAt(topLine, topBytes - edit.removedBytes + edit.insertedBytes);
    else if (topReplaced && oneLine && edit.positionBytes < topBytes)
        setTopAt(topLine, topBytes >= edit.positionBytes + edit.removedBytes
                              ? topBytes - edit.removedBytes + edit.insertedBytes
                              : edit.positionBytes);
    else if (topReplaced) setTop({topLine, topBefore.rowInLine});
    // Typing in a line that keeps its rows repaints that line only. Its rows
    // are found at once as far as an edit's usually reach: rows after that
    // which start as before are taken as they were.
    bool sameRows = false;
    if (oneLine) {
        LaidOutLine &laidOut = layouts_.Line(replaced.firstLine);
        // editEnd is where the inserted text ends, as an offset into the edited line.
        const size_t editEnd = edit.positionBytes - text_->LineStart(replaced.firstLine) + edit.insertedBytes;
        laidOut.RowOf(std::min(editEnd + rowsFoundAtOnceBytes, laidOut.bytes.size()));  // finds the rows up to there
        // sameRows needs every row of the line to be found and their count to equal the count
        // before the edit.
        sameRows = laidOut.RowsFound() && laidOut.Rows() == rowsBefore;
    }
    // The line was just laid out anew, so the top row is found again from its bytes before
    // deciding what to repaint.
    keepTopInPlace();
    // Only when the line kept its row count and the top kept its row index do the rows below stay
    // where they were, so only the edited line is redrawn; otherwise the whole view is.
    if (sameRows && scroll_.Top().rowInLine == topBefore.rowInLine) {
        measurer_.NoteRows(replaced.firstLine, layouts_.Line(replaced.firstLine));
        updateRows(rows_.FirstRowOfLine(replaced.firstLine), rowsBefore);
    } else {
        viewport()->update();
    }
    updateScrollBars();
    startMeasuring();
}

#if PAIRPAD_FILE_BLOCKS
// Takes in more of the text at its end; to the rest of the view this is an insert at the old end
// that removes nothing. Returns false when the storage took in nothing.
bool TextView::TakeInCounted()
{
    const size_t lengthBefore = LengthBytes(), linesBefore = text_->LineCount();
    const std::optional<AccessibleSight> seen = SightOfAccessible(*this);
    if (!text_->TakeInCounted()) return false;
    afterGrowth(lengthBefore, linesBefore);
    if (seen) TellAccessibleEdit(*this, *seen, {lengthBefore, 0, LengthBytes() - lengthBefore});
    return true;
}
#endif

// From the line the old end was on, every line (the estimated ones past the
// end too) gives way to the lines of the text now. The top row stays on its
// bytes, or on its line where it stood past the text's end.
void TextView::afterGrowth(size_t lengthBefore, size_t linesBefore)
{
    const size_t firstLine = text_->LineOf(lengthBefore);
    // The replaced lines run from the line holding the old end to the last line counted before,
    // replaced by every line up to the last line now.
    const LineReplacement replaced{firstLine, linesBefore - firstLine, text_->LineCount() - firstLine};
    const RowPlace topBefore = scroll_.Top();
    const size_t topBytes = scroll_.TopBytes();
    // Compared before the replacement: the growth is visible only if its first line starts at or
    // above the view's bottom row.
    const bool shownGrew = rows_.FirstRowOfLine(firstLine) <= topRow() + rowsOnScreen();
    rows_.ReplaceLines(replaced);
    layouts_.Edited({lengthBefore, 0, LengthBytes() - lengthBefore}, replaced);
    measurer_.Edited(replaced);
    // A top at or before the growth's first line keeps its byte; a top further down has its line
    // number clamped to the new last line.
    if (topBefore.line <= firstLine) setTopAt(topBefore.line, topBytes);
    else setTop({std::min(topBefore.line, text_->LineCount() - 1), topBefore.rowInLine});
    keepTopInPlace();
    if (shownGrew) viewport()->update();
    updateScrollBars();
    startMeasuring();
}

void TextView::updateRows(size_t firstRow, size_t rows)
{
    // top is the first row's distance from the top of the view and may be negative.
    const long top = long(firstRow) - long(topRow());
    // Returns when the rows lie wholly above or below the view. Otherwise the rect starts at most
    // one row above the view and is one row taller than the rows, capped at the view's rows plus
    // two: first row 8, top row 10, 3 rows gives y at -1 row and a height of 4 rows.
    if (top + long(rows) < 0 || top > long(rowsOnScreen())) return;
    viewport()->update(QRect(0, int(std::max(-1L, top) * rowHeightPx_), viewport()->width(),
                             int(std::min<long>(long(rows) + 1, long(rowsOnScreen()) + 2) * rowHeightPx_)));
}

// The lines that hold the positions from `first` to `last`, in either order;
// positions that an edit took away count as the end of the text.
void TextView::updateLinesBetween(size_t first, size_t last)
{
    // Positions past the text's end are clamped to its length; the two positions may come in
    // either order.
    const size_t fromLine = text_->LineOf(std::min({first, last, LengthBytes()}));
    const size_t toLine = text_->LineOf(std::min(std::max(first, last), LengthBytes()));
    const size_t firstRow = rows_.FirstRowOfLine(fromLine);
    // The count runs from the first row of the first line to the last row of the last line.
    updateRows(firstRow, rows_.FirstRowOfLine(toLine) + rows_.RowsOfLine(toLine) - firstRow);
}

void TextView::SetWordWrap(bool wrap)
{
    // Only records the flag; applyLayoutWidth rewraps if the resulting width differs from the one
    // in use.
    wordWrap_ = wrap;
    applyLayoutWidth();
}

void TextView::SetTextFont(const QFont &font)
{
    font_ = font;
    measurer_.Restart();  // measured with the font before
    layouts_.SetFont(font_);
    // The painter is rebuilt from the new font's advances, which caretXPx and positionAtPx measure
    // with.
    painter_ = std::make_unique<RowPainter>(layouts_.Advances());
    const QFontMetricsF metrics(layouts_.Advances().measuredFont());
    // Row height is at least 1 px, since rowsOnScreen and PositionAt divide by it.
    rowHeightPx_ = std::max(1, int(std::ceil(metrics.height())));
    ascentPx_ = int(std::ceil(metrics.ascent()));
    // The vertical bar counts rows, so one step is one row; barActionTriggered reads the step as a
    // row difference.
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(std::max(1, int(metrics.averageCharWidth())));
    widestPx_ = 0;
    // wrapWidthPx never returns -1, so applyLayoutWidth cannot see an unchanged width and lays
    // every line out with the new font.
    layouts_.SetWrapWidth(-1);  // forces the rows to be found again
    applyLayoutWidth();
}

void TextView::SetTextColor(const QColor &color)
{
    textColor_ = color;
    viewport()->update();
}

double TextView::wrapWidthPx() const
{
    // 0 means no wrapping: word wrap off, or a horizontal bar that is always shown. When wrapping,
    // the width is the viewport less both margins, at least 1 px.
    if (!wordWrap_ || horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) return 0;
    return std::max(1, viewport()->width() - 2 * TextMarginPx);
}

// A new width for the rows: every line is estimated again and measured in
// idle time; the top line stays at the top.
void TextView::applyLayoutWidth()
{
    const double width = wrapWidthPx();
    // The same width, wrapped or not, changes no rows and needs no work.
    if (width == layouts_.WrapWidthPx()) return;
    measurer_.Restart();
    layouts_.SetWrapWidth(width);
    const AdvanceCache &advances = layouts_.Advances();
    // Wrapped lines have their rows estimated from the wrap width and the font's space advance;
    // unwrapped lines have one row each.
    rows_.SetEstimator(width > 0 ? RowEstimator::Wrapped(width, advances.spaceAdvancePx() * 1.1)
                                 : RowEstimator::Unwrapped());
    // Row numbers within a line change with the width, so the top moves to the first row of its
    // line.
    setTop({scroll_.Top().line, 0});
    // Wrapped text never scrolls sideways, so the left offset returns to 0.
    if (width > 0) setLeftPx(0);
    updateScrollBars();
    startMeasuring();
    viewport()->update();
}

// Whole rows that fit, at least 1: a 100 px view with 17 px rows shows 5.
size_t TextView::rowsOnScreen() const { return std::max(1, viewport()->height() / rowHeightPx_); }

void TextView::updateScrollBars()
{
    // updatingBars_ makes scrollContentsBy ignore the value changes this function causes on the
    // bars.
    updatingBars_ = true;
    QScrollBar *vertical = verticalScrollBar();
    const RowBarScale scale = barScale();
    // After rows shrink, the top is pulled back so the view does not start past the last top row.
    if (topRow() > scale.LastTopRow()) setTop(rows_.PlaceOfRow(scale.LastTopRow()));
    vertical->setRange(0, scale.Maximum());
    vertical->setPageStep(scale.PageStep(rowsOnScreen()));
    vertical->setValue(scale.ValueOf(topRow()));

    QScrollBar *horizontal = horizontalScrollBar();
    // Wrapped text gives a horizontal range of 0. Unwrapped, the width is the widest line rounded
    // up plus both margins: 500.3 px becomes 501 + 2 * TextMarginPx.
    const int textWidth = layouts_.WrapWidthPx() > 0 ? 0 : int(std::ceil(widestPx_)) + 2 * TextMarginPx;
    horizontal->setRange(0, std::max(0, textWidth - viewport()->width()));
    horizontal->setPageStep(viewport()->width());
    // The left offset is clamped to the new maximum before the bar is set, so it never points past
    // the text.
    if (scroll_.LeftPx() > horizontal->maximum()) setLeftPx(horizontal->maximum());
    horizontal->setValue(scroll_.LeftPx());
    updatingBars_ = false;
}

// A bar the user moved: its value, where it differs from the anchor's, is
// made the new anchor.
void TextView::readFailed()
{
    // Every caller here runs inside a catch block, which the bare throw needs: with no
    // onReadFailed handler the read error is rethrown to the caller.
    if (!onReadFailed) throw;
    onReadFailed(std::current_exception());
    viewport()->update();
}

// The pixel deltas Qt passes are ignored; the view is positioned from the bars' values instead.
void TextView::scrollContentsBy(int, int)
{
    if (updatingBars_) return;
    try {
        scrollToBars();
    } catch (const std::system_error &) {
        readFailed();
    }
}

void TextView::scrollToBars()
{
    const QScrollBar *vertical = verticalScrollBar();
    const RowBarScale scale = barScale();
    // value > 0 keeps text that fits on screen, whose bar maximum is 0, out of this branch.
    if (vertical->value() > 0 && vertical->value() == vertical->maximum()) {
        // At the bar's end the text's end is shown, however far the rows
        // before it are estimated.
        LayOutAt({LengthBytes()});
        const size_t lastRow = rowOfPosition(LengthBytes());
        // With the last row at 99 and 20 rows on screen the top becomes row 80; text shorter than
        // the view puts the top at row 0.
        setTop(rows_.PlaceOfRow(lastRow + 1 > rowsOnScreen() ? lastRow + 1 - rowsOnScreen() : 0));
    } else if (vertical->value() != scale.ValueOf(topRow())) {
        setTop(rows_.PlaceOfRow(scale.RowOf(vertical->value())));
    }
    setLeftPx(horizontalScrollBar()->value());
    layoutShown();
    viewport()->update();
}

// The last top row is the total rows less those on screen, or 0 when everything fits.
RowBarScale TextView::barScale() const
{
    const size_t rows = rows_.TotalRows();
    return RowBarScale(rows > rowsOnScreen() ? rows - rowsOnScreen() : 0);
}

void TextView::barActionTriggered(int action)
{
    const QScrollBar *vertical = verticalScrollBar();
    long rows = 0;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
    // One bar step is one row, so the signed distance between the slider's new place and the bar's
    // value is the number of rows to scroll.
    case QAbstractSlider::SliderSingleStepSub: rows = vertical->sliderPosition() - vertical->value(); break;
    case QAbstractSlider::SliderPageStepAdd: rows = long(rowsOnScreen()); break;
    case QAbstractSlider::SliderPageStepSub: rows = -long(rowsOnScreen()); break;
    case QAbstractSlider::SliderMove:
        // A slider move from the wheel scrolls by rows like a step; a move by dragging is left to
        // scrollContentsBy, which reads the bar's value.
        if (wheeling_) rows = vertical->sliderPosition() - vertical->value();
        break;
    default: break;
    }
    // The bar is set from the new anchor, and so takes the slider's place
    // from it.
    if (rows != 0) scrollByRows(rows);
}

void TextView::wheelEvent(QWheelEvent *e)
{
    // The rollback restores wheeling_ when the base handler returns or throws, so only moves made
    // during this wheel event count as wheel steps.
    const QScopedValueRollback<bool> wheeling(wheeling_, true);
    QAbstractScrollArea::wheelEvent(e);
}

void TextView::setTop(RowPlace place)
{
    // A row index past the line's rows is clamped to its last row, and the top's bytes become that
    // row's start.
    const size_t lineStart = text_->LineStart(place.line);
    LaidOutLine &laidOut = layouts_.Line(place.line);
    const size_t inLine = laidOut.RowStartBytes(std::min(place.rowInLine, laidOut.Rows() - 1));
    scroll_.Set(lineStart + inLine, {place.line, laidOut.FoundRowOf(inLine)}, scroll_.LeftPx());
}

void TextView::setTopAt(size_t line, size_t topBytes)
{
    // topBytes is taken as an offset into the line, clamped to the line's bytes: a value below the
    // line's start gives row 0, one past its end the last row.
    const size_t lineStart = text_->LineStart(line);
    LaidOutLine &laidOut = layouts_.Line(line);
    const size_t row = laidOut.RowOf(std::min(topBytes - std::min(topBytes, lineStart), laidOut.bytes.size()));
    scroll_.Set(lineStart + laidOut.RowStartBytes(row), {line, row}, scroll_.LeftPx());
}

// Changes only the horizontal offset, keeping the top row.
void TextView::setLeftPx(int leftPx) { scroll_.Set(scroll_.TopBytes(), scroll_.Top(), leftPx); }

// Finds the top row again from its bytes after the line's rows may have been found differently.
// Returns true when the measurer saw the line's row count change or the top's row index changed,
// either of which moves what is shown.
bool TextView::keepTopInPlace()
{
    const RowPlace before = scroll_.Top();
    setTopAt(before.line, scroll_.TopBytes());
    const bool rowsChanged = measurer_.NoteRows(before.line, layouts_.Line(before.line));
    return rowsChanged || scroll_.Top().rowInLine != before.rowInLine;
}

double TextView::viewportXOf(double lineXPx) const
{
    // Wrapped text has no horizontal scroll, so only the margin applies: unwrapped, with left
    // offset 30, line x 100 is drawn at 100 + TextMarginPx - 30.
    return lineXPx + TextMarginPx - (layouts_.WrapWidthPx() > 0 ? 0 : scroll_.LeftPx());
}

double TextView::lineXOf(double viewportXPx) const
{
    // The inverse of viewportXOf, used to turn a point in the viewport into an x within the line.
    return viewportXPx - TextMarginPx + (layouts_.WrapWidthPx() > 0 ? 0 : scroll_.LeftPx());
}

void TextView::scrollToRow(size_t row)
{
    // The row is turned into a line and a row within it, then the bars are set and the lines now
    // shown are laid out before repainting.
    setTop(rows_.PlaceOfRow(row));
    updateScrollBars();
    layoutShown();
    viewport()->update();
}

void TextView::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    // A new viewport width may change the wrap width; the bars and the shown lines follow the new
    // size.
    applyLayoutWidth();
    updateScrollBars();
    layoutShown();
}

// Lays out the lines from the top row down to the bottom of the view; the
// rows they turn out to take replace their estimates, and the top row stays
// where it is in its line.
void TextView::layoutShown()
{
    bool changed = keepTopInPlace();
    size_t line = scroll_.Top().line;
    size_t rowsShown = 0;
    // One row more than fit whole covers the partly shown row at the bottom.
    const size_t wanted = rowsOnScreen() + 1;
    // Each line takes a row at least.
    layouts_.SetShownLines(scroll_.Top().line, scroll_.Top().line + wanted + scroll_.Top().rowInLine);
    // Rows are counted from the top line's first row, so the rows above the top in that line are
    // added to the rows wanted.
    while (line < text_->LineCount() && rowsShown < wanted + scroll_.Top().rowInLine) {
        LaidOutLine &laidOut = layouts_.Line(line);
        changed = measurer_.NoteRows(line, laidOut) || changed;
        rowsShown += laidOut.Rows();
        ++line;
    }
    // The bars are reset only when some line's row count differed from its estimate or the top
    // moved.
    if (changed) updateScrollBars();
    startMeasuring();
}

void TextView::startMeasuring()
{
    // A 0 ms timer lets measuring run when the event loop is idle; it is not restarted while it
    // already runs.
    if (measurer_.Pending() && !measuring_.isActive()) measuring_.start(0, this);
}

void TextView::measureSome()
{
    bool topMoved = false;
    // The measurer works on a slice of lines starting from the top line; the callback runs when
    // the top line's rows have changed under it.
    const MeasureScheduler::Measured measured = measurer_.MeasureSlice(scroll_.Top().line, [&] {
        // Far rows of the top line that the rows from its start reached give
        // way to those, the text shown kept in place.
        topMoved = keepTopInPlace();
        if (topMoved) viewport()->update();
    });
    // The widest width only ever grows here; the bars are reset when it did or when row counts or
    // the top changed.
    const bool wider = measured.widestPx > widestPx_;
    widestPx_ = std::max(widestPx_, measured.widestPx);
    // The timer stops once nothing is left to measure; startMeasuring starts it again after the
    // next change.
    if (!measurer_.Pending()) measuring_.stop();
    if (measured.rowsChanged || topMoved || wider) updateScrollBars();
}

void TextView::timerEvent(QTimerEvent *e)
{
    // Three timers share this handler, told apart by their ids; any other timer goes to the base
    // class.
    if (e->timerId() == measuring_.timerId()) {
        measureSome();
    } else if (e->timerId() == blink_.timerId()) {
        caretShown_ = !caretShown_;
        // In a long line whose rows are still being found, finding the
        // caret's row may number rows anew away from those shown: the view
        // is repainted instead.
        if (layouts_.Line(text_->LineOf(caret_)).RowsFound()) {
            // The caret's row is found first so updateRows repaints just that row.
            LayOutAt({caret_});
            updateRows(rowOfPosition(caret_), 1);
        } else {
            viewport()->update();
        }
    } else if (e->timerId() == autoScroll_.timerId()) {
        autoScrollStep();
    } else {
        QAbstractScrollArea::timerEvent(e);
    }
}

void TextView::restartBlink()
{
    caretShown_ = true;
    // Each toggle lasts half the flash time; a flash time of 0 or less, or no focus, leaves the
    // caret shown without blinking.
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0) blink_.start(flash / 2, this);
    else blink_.stop();
}

void TextView::focusInEvent(QFocusEvent *e)
{
    // The caret and anchor rows are laid out so the rectangles the input method asks for can be
    // answered from found rows.
    LayOutAt({caret_, anchor_});  // for the input method's queries
    QAbstractScrollArea::focusInEvent(e);
    restartBlink();
    viewport()->update();
}

void TextView::focusOutEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusOutEvent(e);
    // Blinking stops and the repaint removes the caret, which paintEvent draws only with focus.
    blink_.stop();
    viewport()->update();
}

bool TextView::event(QEvent *e)
{
    // Moves of the window move the caret on the screen (eventFilter).
    if (e->type() == QEvent::Show || e->type() == QEvent::ParentChange) window()->installEventFilter(this);
    try {
        // Tab goes into the text, not to the next control.
        if (e->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(e);
            // Tab and Backtab with no Control, Alt or Meta go to keyPressEvent and the event is
            // consumed, so focus does not move to the next control; Shift is allowed.
            if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
                !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
                keyPressEvent(key);
                return true;
            }
        }
        return QAbstractScrollArea::event(e);
    } catch (const std::system_error &) {
        // A read error while handling any event is reported and the event is marked handled.
        readFailed();
        return true;
    }
}

void TextView::LayOutAt(std::initializer_list<size_t> positions)
{
    // Room is made for every position's line plus one, as the existing note says.
    layouts_.MakeRoom(positions.size() + 1);  // and the top line, should the bars move it
    bool changed = false;
    for (const size_t position : positions) {
        const size_t line = text_->LineOf(std::min(position, LengthBytes()));
        LaidOutLine &laidOut = layouts_.Line(line);
        // Asking for the end of the position's row makes the line find its rows at least that far.
        // Positions past the text's end land on the last line, clamped to its bytes.
        laidOut.RowEndBytes(laidOut.RowOf(std::min(position - text_->LineStart(line), laidOut.bytes.size())));
        changed = measurer_.NoteRows(line, laidOut) || changed;
    }
    if (changed) updateScrollBars();
}

void TextView::layOutRow(size_t row)
{
    // Noting the found rows can renumber the rows of all lines, so the row may now belong to
    // another line; this repeats until noting changes nothing.
    for (bool changed = true; changed;) {
        layouts_.MakeRoom(2);
        const RowPlace place = rows_.PlaceOfRow(row);
        LaidOutLine &laidOut = layouts_.Line(place.line);
        laidOut.RowEndBytes(std::min(place.rowInLine, laidOut.Rows() - 1));
        changed = measurer_.NoteRows(place.line, laidOut);
        if (changed) updateScrollBars();
    }
}

// Reads only rows already found, through the const LaidOut; callers here lay the position out
// first.
size_t TextView::rowOfPosition(size_t position) const
{
    const size_t line = text_->LineOf(position);
    const LaidOutLine &laidOut = layouts_.LaidOut(line);
    return rows_.FirstRowOfLine(line) +
           laidOut.FoundRowOf(std::min(position - text_->LineStart(line), laidOut.bytes.size()));
}

double TextView::xOfPosition(size_t position) const
{
    const size_t line = text_->LineOf(position);
    const LaidOutLine &laidOut = layouts_.LaidOut(line);
    const size_t inLine = std::min(position - text_->LineStart(line), laidOut.bytes.size());
    const size_t row = laidOut.FoundRowOf(inLine);
    // The x is the caret's place within its row, measured from the line's left edge, with the
    // row's direction taken into account.
    return painter_->caretXPx(*laidOut.measure,
                              {laidOut.FoundRowStartBytes(row), laidOut.FoundRowEndBytes(row), laidOut.RightToLeft()},
                              inLine);
}

size_t TextView::positionAtRowPx(size_t row, double lineXPx) const
{
    const RowPlace place = rows_.PlaceOfRow(row);
    const LaidOutLine &laidOut = layouts_.LaidOut(place.line);
    // A row index past the line's found rows is clamped to its last row.
    const size_t rowInLine = std::min(place.rowInLine, laidOut.Rows() - 1);
    const size_t begin = laidOut.FoundRowStartBytes(rowInLine), end = laidOut.FoundRowEndBytes(rowInLine);
    size_t inLine = painter_->positionAtPx(*laidOut.measure, {begin, end, laidOut.RightToLeft()}, lineXPx);
    // A position where the next row starts is drawn there, not here.
    if (inLine == end && !laidOut.FoundIsLastRow(rowInLine) && inLine > begin)
        inLine = CaretStopBefore(laidOut.bytes, inLine);
    return text_->LineStart(place.line) + inLine;
}

// Returns the absolute byte range of the row that holds the position; a position past the line's
// bytes counts as its end.
std::pair<size_t, size_t> TextView::RowBytesAt(size_t position) const
{
    const size_t line = text_->LineOf(position), lineStart = text_->LineStart(line);
    const LaidOutLine &laidOut = layouts_.LaidOut(line);
    const size_t row = laidOut.FoundRowOf(std::min(position - lineStart, laidOut.bytes.size()));
    return {lineStart + laidOut.FoundRowStartBytes(row), lineStart + laidOut.FoundRowEndBytes(row)};
}

QRect TextView::CharacterRectAt(size_t position) const
{
    const auto [rowStart, rowEnd] = RowBytesAt(position);
    const size_t at = std::clamp(position, rowStart, rowEnd);
    // The rect spans from this caret stop to the next within the row; at the row's end both are
    // the same, giving width 0.
    const size_t next = at < rowEnd ? std::min(NextCaretStop(*text_, at), rowEnd) : at;
    const size_t line = text_->LineOf(at), lineStart = text_->LineStart(line);
    const LaidOutLine &laidOut = layouts_.LaidOut(line);
    const RowBytes row{rowStart - lineStart, rowEnd - lineStart, laidOut.RightToLeft()};
    const double x = painter_->caretXPx(*laidOut.measure, row, at - lineStart);
    const double nextX = painter_->caretXPx(*laidOut.measure, row, next - lineStart);
    // nextX may lie left of x in right-to-left text, so the left edge is the smaller one and the
    // width is the absolute difference.
    const double left = viewportXOf(std::min(x, nextX));
    // Rows above the top give a negative y.
    const long rowShown = long(rowOfPosition(at)) - long(topRow());
    return QRect(int(std::floor(left)), int(rowShown * rowHeightPx_), int(std::lround(std::abs(nextX - x))),
                 rowHeightPx_);
}

size_t TextView::PositionAt(QPoint point)
{
    // Floor keeps points above the view at negative rows: y 45 with 20 px rows and top row 10
    // gives row 12, and y -5 gives row 9.
    const long row = long(topRow()) + std::floor(double(point.y()) / rowHeightPx_);
    if (row < 0) return 0;
    // Points below the last row map to the text's end.
    if (size_t(row) >= rows_.TotalRows()) return LengthBytes();
    // The row is laid out before reading positions from it, since positionAtRowPx uses found rows
    // only.
    layOutRow(size_t(row));
    return positionAtRowPx(size_t(row), lineXOf(point.x()));
}

void TextView::ShowCaret()
{
    LayOutAt({caret_});
    size_t row = rowOfPosition(caret_);
    // Rows from the start of a long line that reached the far rows shown
    // number them anew: the top row is found again, and the caret's with it.
    if (keepTopInPlace()) {
        LayOutAt({caret_});
        row = rowOfPosition(caret_);
    }
    const size_t top = topRow(), shown = rowsOnScreen();
    // A caret above the view becomes the top row; one below becomes the bottom row: top 10, 20
    // rows shown, caret row 35 gives top 16.
    if (row < top) scrollToRow(row);
    else if (row >= top + shown) scrollToRow(row - shown + 1);
    // Wrapped text never scrolls sideways, so the horizontal part is skipped.
    if (layouts_.WrapWidthPx() > 0) return;
    LayOutAt({caret_});  // again, should the lines shown have taken its place
    const int x = int(std::lround(xOfPosition(caret_)));
    const int width = viewport()->width() - 2 * TextMarginPx;
    const int leftPx = scroll_.LeftPx();
    // An off-screen caret is brought in a quarter of the width from the left when moving left, or
    // three quarters when moving right. widestPx_ is raised to the caret's x so the bar's range
    // can reach it.
    if (x < leftPx || x > leftPx + width) {
        widestPx_ = std::max(widestPx_, double(x));
        setLeftPx(x < leftPx ? std::max(0, x - width / 4) : x - width * 3 / 4);
        updateScrollBars();
        viewport()->update();
    }
}

void TextView::ScrollCaretToHeight(int percent)
{
    LayOutAt({caret_});
    const size_t row = rowOfPosition(caret_);
    // percent is clamped to 0..100 and picks a row down from the top: with 21 rows shown, 50 puts
    // the caret 10 rows down, so caret row 40 becomes top row 30; near the start the top stays at
    // 0.
    const size_t wanted = (rowsOnScreen() - 1) * size_t(std::clamp(percent, 0, 100)) / 100;
    scrollToRow(row > wanted ? row - wanted : 0);
}

void TextView::paintEvent(QPaintEvent *e)
{
    // The shown lines are laid out first, so the rows drawn below are found rows.
    layoutShown();
    QPainter painter(viewport());
    const QPalette &colors = palette();
    const QRect dirty = e->rect();
    painter.fillRect(dirty, colors.color(QPalette::Base));
    RowStyle style;
    style.text = textColor_.isValid() ? textColor_ : colors.color(QPalette::Text);
    style.selectionText = colors.color(QPalette::HighlightedText);
    style.selectionBack = colors.color(QPalette::Highlight);
    style.underline = font_.underline();
    style.strikeOut = font_.strikeOut();
    style.rowHeightPx = rowHeightPx_;
    style.ascentPx = ascentPx_;

    const size_t selStart = SelectionStart(), selEnd = SelectionEnd();
    const int width = viewport()->width();
    size_t line = scroll_.Top().line, rowInLine = scroll_.Top().rowInLine;
    double widest = widestPx_;
    // Lines a file read on demand is estimated to have past what was counted
    // are not in the text yet: their rows stay empty, with no caret.
    const size_t lines = text_->LineCount() - text_->UncountedBreaks();
    // y advances for every row from the top, including rows above the dirty rect, which are
    // skipped without drawing.
    for (int y = 0; y <= dirty.bottom() && line < lines; ++line, rowInLine = 0) {
        LaidOutLine &laidOut = layouts_.Line(line);
        const size_t lineStart = text_->LineStart(line);
        const bool lastLine = line + 1 == lines;
        // A long line is measured whole in idle time, not here.
        if (layouts_.WrapWidthPx() <= 0) {
            LineMeasure &measure = *laidOut.measure;
            // In unwrapped text short lines are measured now for the bar's range; long lines give
            // their estimated width.
            if (measure.lengthBytes() <= MeasureScheduler::LongLineBytes) measure.widthPx();
            widest = std::max(widest, measure.WidthEstimatePx());
        }
        const size_t firstRow = std::min(rowInLine, laidOut.Rows() - 1);
        // Rows of a line are drawn until the row after the line's last row.
        for (size_t row = firstRow; y <= dirty.bottom() && (row == firstRow || !laidOut.IsLastRow(row - 1));
             ++row, y += rowHeightPx_) {
            if (y + rowHeightPx_ <= dirty.top()) continue;
            const size_t begin = laidOut.RowStartBytes(row), end = laidOut.RowEndBytes(row);
            const RowBytes rowBytes{begin, end, laidOut.RightToLeft()};
            const bool lastRow = laidOut.IsLastRow(row);
            RowSelection selection;
            if (selEnd > lineStart + begin && selStart < lineStart + end + (lastLine ? 0 : 2)) {
                // The selection is given to the painter in offsets within the line, clamped to the
                // line's start and its bytes.
                selection.beginBytes = selStart > lineStart ? selStart - lineStart : 0;
                selection.endBytes = std::min(selEnd - lineStart, laidOut.bytes.size());
                // pastEnd marks a selection that goes on past this line's break into the next
                // line.
                selection.pastEnd = lastRow && !lastLine && selEnd > lineStart + end;
            }
            const double left = viewportXOf(0);
            // A caret at a row's end belongs to the next row, except on the line's last row.
            const bool caretHere =
                caret_ >= lineStart + begin && caret_ <= lineStart + end && (caret_ < lineStart + end || lastRow);
            double caretX = caretHere ? left + painter_->caretXPx(*laidOut.measure, rowBytes, caret_ - lineStart) : 0;
            if (caretHere && !preedit_.IsEmpty()) {
                // The row opens at the caret for the preedit, which does not
                // blink with the caret.
                const double preeditPx = preedit_.WidthPx();
                painter.save();
                painter.setClipRect(QRectF(0, y, caretX, rowHeightPx_));
                // The row is drawn in two clipped parts: up to the caret as it is, and after it
                // shifted right by the preedit's width.
                painter_->paint(painter, *laidOut.measure, rowBytes, QPointF(left, y), style, selection, -left,
                                caretX - left);
                painter.setClipRect(QRectF(caretX + preeditPx, y, width, rowHeightPx_));
                painter_->paint(painter, *laidOut.measure, rowBytes, QPointF(left + preeditPx, y), style, selection,
                                caretX - left, width - left - preeditPx);
                painter.restore();
                painter.setPen(style.text);
                preedit_.Paint(painter, caretX, y + ascentPx_);
                caretX += preedit_.CaretXPx();
            } else {
                painter_->paint(painter, *laidOut.measure, rowBytes, QPointF(left, y), style, selection, -left,
                                width - left);
            }
            // The caret is a 1 px bar, drawn only with focus, in the visible blink phase, and when
            // any preedit shows its own caret.
            if (caretHere && hasFocus() && caretShown_ && (preedit_.IsEmpty() || preedit_.CaretShown()))
                painter.fillRect(QRectF(std::floor(caretX), y, 1, rowHeightPx_), colors.color(QPalette::Text));
            // Where a drag's text would land: shown steadily, focus or not.
            if (dropCaret_ && *dropCaret_ >= lineStart + begin && *dropCaret_ <= lineStart + end &&
                (*dropCaret_ < lineStart + end || lastRow)) {
                const double x = left + painter_->caretXPx(*laidOut.measure, rowBytes, *dropCaret_ - lineStart);
                painter.fillRect(QRectF(std::floor(x), y, 1, rowHeightPx_), colors.color(QPalette::Text));
            }
        }
    }
    // Widths met while painting can raise the widest line and so the horizontal bar's range.
    if (widest > widestPx_) {
        widestPx_ = widest;
        updateScrollBars();
    }
    // Scrolls, resizes and rows measured anew move the caret too.
    if (QGuiApplication::focusObject() == this) {
        LayOutAt({caret_});
        if (inputRectOf(caret_) != toldCaretRect_) tellInputMethod(Qt::ImCursorRectangle | Qt::ImAnchorRectangle);
    }
    if (onPainted) onPainted();
}
