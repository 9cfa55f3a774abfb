// A widget that shows a text and lets the user edit it: the text is bytes
// (TextStorage), every edit goes through the undo history, and the view lays
// out only the lines it shows (LineLayouts) while the row map (RowMap) gives
// every other line its rows, estimated until measured in idle time
// (MeasureScheduler).
//
// Positions pass through three stages, each with its frame in its name: a
// text offset (bytes from the text's start: `position`); a line and an offset
// in the line (TextStorage::LineOf, LineStart: `inLine`); a row of the text
// (from its first visual row: the row map's first row of the line plus the
// row in the line) and an x in pixels, from the line's start (`lineXPx`, the
// line's measure) or from the viewport's left (`viewportXPx`). Where the view
// is scrolled to is a ScrollAnchor: the text offset its top row starts at, so
// the text shown stays put while the rows of other lines are corrected.
//
// Queries about the layout answer without changing anything, once one step
// has laid out what they ask about (LayOutAt, layOutRow): that step lays out
// the lines, finds their rows and notes them in the row map.
//
// The selection is an anchor and a caret, in bytes; nothing is selected when
// they are equal. What the widget cannot know (how large a text may grow,
// what an edit means to its owner, what a drag carries) it asks through the
// callbacks below.
#pragma once

#include "line_layouts.h"
#include "measure_scheduler.h"
#include "preedit.h"
#include "row_map.h"
#include "scroll_anchor.h"
#include "text_storage.h"
#include "undo_history.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QPointer>

#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

class QDrag;
class QMimeData;
class RowPainter;
struct Utf16Window;

class TextView : public QAbstractScrollArea {
public:
    explicit TextView(QWidget *parent = nullptr);
    ~TextView() override;

    const TextStorage &Text() const { return *text_; }
    // The text shared, for data that must outlive edits (the clipboard).
    std::shared_ptr<const TextStorage> SharedText() const { return text_; }
    size_t LengthBytes() const { return text_->LengthBytes(); }
    // A new text: nothing selected, nothing to undo, the view at its top.
    void SetText(std::shared_ptr<TextStorage> text);
#if PAIRPAD_FILE_BLOCKS
    // For a text read on demand: takes in what its file's index counted
    // since, which the text gains at its end, and follows it (rows, bars,
    // what an assistive technology is told). Not an edit: nothing to undo,
    // told to no one; the caret, the selection and the text shown stay on
    // their bytes. Answers whether the text grew. Raises std::system_error
    // when the file cannot be read.
    bool TakeInCounted();
#endif
    // A new text made by `edits` on `base` through an undo history of its
    // own, which Undo then takes back step by step to `base`, the text as
    // saved; the edits are told to no one. The caret goes where `edits`
    // answers, in view.
    void SetText(std::shared_ptr<TextStorage> base,
                 const std::function<size_t(TextStorage &text, UndoHistory &history)> &edits);

    size_t Caret() const { return caret_; }
    size_t Anchor() const { return anchor_; }
    size_t SelectionStart() const { return std::min(anchor_, caret_); }
    size_t SelectionEnd() const { return std::max(anchor_, caret_); }
    bool HasSelection() const { return anchor_ != caret_; }
    // Positions are clamped to the text; the caller puts them on boundaries.
    void SetSelection(size_t anchor, size_t caret);
    void SelectAll() { SetSelection(0, LengthBytes()); }

    // Replaces the selection by the bytes, as one undo step unless typing
    // merges it with the one before; the caret goes after them. Answers false
    // when the text would grow past the capacity, and changes nothing then.
    bool ReplaceSelection(const char *data, size_t bytes, EditKind kind = EditKind::Other);
    // The same with bytes that `write` puts straight into the text's storage
    // (TextStorage::StoreWritten): a paste copies its bytes once. Where they
    // turn out too many, they are left unused.
    bool ReplaceSelectionWritten(size_t least, size_t expected, const TextStorage::Writer &write,
                                 EditKind kind = EditKind::Other);
    void DeleteSelection() { ReplaceSelection("", 0); }
    // Runs the edits as one undo step, whatever they are (text moved by a
    // drag: taken from one place, put at another).
    void AsOneUndoStep(const std::function<void()> &edits);
    bool CanUndo() const { return undo_.CanUndo(); }
    bool CanRedo() const { return undo_.CanRedo(); }
    void Undo();
    void Redo();
    // The text as it stands is the one saved: undoing or redoing back to it
    // comes to AtSavePoint() again. A new text starts there.
    void MarkSaved() { undo_.SetSavePoint(); }
    bool AtSavePoint() const { return undo_.AtSavePoint(); }
    // The text shown was never saved as it is (taken back after a crash).
    void ForgetSavePoint() { undo_.ForgetSavePoint(); }

    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool wrap);
    void SetTextFont(const QFont &font);
    const QFont &TextFont() const { return font_; }
    void SetTextColor(const QColor &color);

    // Scrolls the least that shows the caret.
    void ShowCaret();
    // Scrolls so that the caret's row stands at that height of the view, in
    // percent: 0 the top row, 100 the bottom one, as far as the text reaches.
    void ScrollCaretToHeight(int percent);
    size_t TopLine() const { return scroll_.Top().line; }
    // Scrolls so that the line's first row is the top row, as far as the
    // text reaches.
    void ScrollToLine(size_t line);
    // The text position nearest to a point of the viewport; lays out the
    // row there first.
    size_t PositionAt(QPoint viewportPoint);
    // The step before queries about positions: lays out their lines as far
    // as their rows, and notes the rows they take in the row map.
    void LayOutAt(std::initializer_list<size_t> positions);
    // What an assistive technology reads of the layout, for a position laid
    // out (LayOutAt): the bytes of the visual row that holds it (its line's
    // break not included), and the rectangle in the viewport of the character
    // after it, as wide as the step to the next caret stop in its row (none
    // at its end).
    std::pair<size_t, size_t> RowBytesAt(size_t position) const;
    QRect CharacterRectAt(size_t position) const;
    // What an input method sees: a window of the caret's line around it,
    // in UTF-16 units of that window, the caret's place on the screen, and
    // the caret's place in the whole text.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // Rows of the whole text, estimated where not measured yet, and whether
    // measuring in idle time is still under way (for the benchmark).
    size_t TotalRows() const { return rows_.TotalRows(); }
    bool Measuring() const { return measuring_.isActive(); }
    // After every paint of the text.
    std::function<void()> onPainted;
    // An event that could not read the text (std::system_error: a file read
    // on demand that is cut short or unreadable) is told here, never thrown
    // through the toolkit; rows it could not draw are left empty. Unset,
    // the error is thrown.
    std::function<void(std::exception_ptr error)> onReadFailed;

    // The largest text the view takes, in bytes.
    std::function<size_t()> capacityBytes = [] { return size_t(-1); };
    // Every change of the text made by the user or through the view's
    // editing calls; not a new text.
    std::function<void()> onEdited;
    // Each change of the storage such a change is made of, as it is made,
    // before the next: the inserted bytes are in Text() at the edit's
    // position now. onEdited follows once all are made.
    std::function<void(const TextEdit &edit)> onTextEdit;
    // Any change of the selection, whoever made it.
    std::function<void()> onSelectionChanged;
    // The data a drag of the selection carries.
    std::function<QMimeData *(size_t start, size_t end)> dragData;
    // Runs a drag of the selection to its end and answers what its target
    // did with it (a stand-in may answer as a target would).
    std::function<Qt::DropAction(QDrag &drag)> runDrag;
    // While a drag of this view's own selection runs.
    bool DraggingOwnText() const { return draggingOwnText_; }
    // Where a drag's text would land, drawn as a caret of its own; none
    // when no drag is over the view.
    void SetDropCaret(std::optional<size_t> position);

    // The margin between the pane's edge and the text, so that a caret at
    // the start of a line stands clear of its first glyph.
    static constexpr int TextMarginPx = 3;

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent *e) override;
    void timerEvent(QTimerEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    // Keys (text_view_input.cpp) and the mouse (text_view_mouse.cpp).
    void keyPressEvent(QKeyEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void dragLeaveEvent(QDragLeaveEvent *e) override;
    // Drags of data over the viewport, before the handlers above see them.
    bool viewportEvent(QEvent *e) override;

private:
    // Editing.
    // What a command's changes of the storage come to, summed as each is
    // told, without allocating: the view follows the text even when the
    // command stops halfway.
    struct MadeEdits {
        size_t lengthBefore = 0;
        size_t linesBefore = 0;
        size_t length = 0;
        size_t prefix = size_t(-1);  // bytes before the first position touched
        size_t suffix = size_t(-1);  // bytes after the last, the same before and after
        bool any = false;
        void Add(const TextEdit &edit);
        // One edit standing for them all.
        TextEdit Combined() const;
    };
    // Whether a selection replaced by that many bytes leaves the text within its capacity.
    bool fits(size_t bytes) const
    {
        return LengthBytes() - (SelectionEnd() - SelectionStart()) + bytes <= capacityBytes();
    }
    void replaceSelection(const std::vector<ByteSpan> &stored, size_t bytes, EditKind kind);
    void startEdit();
    void afterEdit(const TextEdit &edit, size_t linesBefore);
    // After the text grew at its end from `lengthBefore` bytes and
    // `linesBefore` lines (the estimated ones among them).
    void afterGrowth(size_t lengthBefore, size_t linesBefore);
    // Answers the one edit the changes amount to.
    TextEdit edited();
    // After a command that raised: the view follows what it made of the text.
    void editStopped();
    void undoOrRedo(std::vector<TextEdit> (UndoHistory::*step)(TextStorage &));
    // Layout and scrolling.
    size_t rowHeightPx() const { return rowHeightPx_; }
    size_t rowsOnScreen() const;
    double wrapWidthPx() const;
    void applyLayoutWidth();
    size_t topRow() const { return rows_.RowOfPlace(scroll_.Top()); }
    // The setters of the anchor: a row of the text to be the top one, that
    // row kept and the x scrolled to changed, or the text offset of the top
    // row's start given on the line it is on.
    void setTop(RowPlace place);
    void setLeftPx(int leftPx);
    void setTopAt(size_t line, size_t topBytes);
    // After rows were found or numbered anew: the top row is the one the
    // anchor's bytes are on now. Answers whether it moved or the rows of its
    // line changed in the row map.
    bool keepTopInPlace();
    // A move of the vertical bar by the user: steps, pages and the wheel over
    // the text go by rows, however the bar is scaled; a drag, or a click that
    // puts the slider somewhere, goes where the bar is (scrollContentsBy).
    void barActionTriggered(int action);
    // The anchor from where the user put the bars.
    void scrollToBars();
    // The viewport's events, which may read the text.
    bool viewportEventReading(QEvent *e);
    // In an event's handler that raised std::system_error: tells it, or
    // throws it on where no one is told.
    void readFailed();
    // The vertical bar's values for the top rows there are.
    RowBarScale barScale() const;
    // Between a line's x and the viewport's.
    double viewportXOf(double lineXPx) const;
    double lineXOf(double viewportXPx) const;
    void scrollToRow(size_t row);
    // Lays out the lines shown, so that their rows are measured, and fits
    // the scroll bars to the text.
    void layoutShown();
    void updateScrollBars();
    void startMeasuring();
    // One slice of measuring in idle time.
    void measureSome();
    // The step before queries about a row of the text: the line it is on is
    // laid out as far as that row and its rows noted; a line that turns out
    // shorter hands the row on to the lines after it.
    void layOutRow(size_t row);
    // Where a position laid out is drawn: its row of the text, its x from
    // the line's start; and the position nearest to an x in a row laid out.
    size_t rowOfPosition(size_t position) const;
    double xOfPosition(size_t position) const;
    size_t positionAtRowPx(size_t row, double lineXPx) const;
    void restartBlink();
    // Repaints those rows, counted from the text's first, where they are shown.
    void updateRows(size_t firstRow, size_t rows);
    void updateLinesBetween(size_t first, size_t last);
    void selectionChanged(size_t anchorBefore, size_t caretBefore);
    // Keys (text_view_input.cpp).
    void moveCaret(size_t position, bool extend, bool keepWantedX = false);
    void moveByRows(long rows, bool extend);
    void scrollByRows(long rows);
    bool runKey(QKeyEvent *e);
    // The mouse (text_view_mouse.cpp).
    // The place in the preedit under a point of the viewport, in UTF-16
    // units of it; none off the preedit or without one.
    std::optional<int> preeditPlaceAt(QPoint viewportPoint);
    void extendSelectionTo(QPoint viewportPoint);
    void autoScrollStep();
    void dragSelection();
    // Input methods (text_view_input.cpp): the text they see, where a
    // position is drawn in the widget's coordinates, and the one way they
    // are told of a change (when this view has the focus).
    Utf16Window inputWindow() const;
    QRect inputRectOf(size_t position) const;
    // The caret's place in UTF-16 units from the text's start.
    qlonglong inputAbsolutePosition() const;
    void tellInputMethod(Qt::InputMethodQueries queries);
    // Asks the input method to commit what it composes; what it keeps
    // composing after that is dropped.
    void commitPreedit();

    std::shared_ptr<TextStorage> text_;
    UndoHistory undo_;
    MadeEdits made_;
    size_t anchor_ = 0;
    size_t caret_ = 0;
    double wantedXPx_ = -1;  // the x Up and Down keep to, from the line's start

    QFont font_;
    QColor textColor_;
    bool wordWrap_ = false;
    LineLayouts layouts_;
    std::unique_ptr<RowPainter> painter_;  // for the font of the layouts
    RowMap rows_;
    int rowHeightPx_ = 1;
    int ascentPx_ = 1;
    ScrollAnchor scroll_;
    double widestPx_ = 0;  // the widest line drawn since the text was set
    bool updatingBars_ = false;  // while the bars are set from the anchor
    bool wheeling_ = false;  // while the wheel over the text moves the bar

    MeasureScheduler measurer_{layouts_, rows_};
    QBasicTimer measuring_;
    QBasicTimer blink_;
    bool caretShown_ = true;
    Preedit preedit_;
    QRect toldCaretRect_;  // the caret's rectangle the input method was last told of

    // The mouse.
    enum class Unit { Character, Word, Line };
    Unit selectingBy_ = Unit::Character;
    size_t selectionOrigin_[2] = {0, 0};  // what the first click selected
    QElapsedTimer sinceDoubleClick_;
    bool mayDrag_ = false;
    bool pressedOnPreedit_ = false;  // a press the input method was told of
    QPoint pressedAt_;
    QBasicTimer autoScroll_;
    QPoint lastMouse_;
    // A drag of data over the view, as its last move told it: while it is
    // held near an edge, the view scrolls and the move is told again.
    struct DragHover {
        QPoint at;
        Qt::DropActions actions;
        QPointer<const QMimeData> data;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
    };
    std::optional<DragHover> dragHover_;
    bool draggingOwnText_ = false;
    std::optional<size_t> dropCaret_;
};
