// The view's keys and input methods.
#include "text_view.h"

#include "caret_stops.h"
#include "utf16_of.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyleHints>

#include <cmath>

namespace {

enum class Move { Left, Right, WordLeft, WordRight, Up, Down, RowStart, RowEnd, TextStart, TextEnd, PageUp, PageDown };
enum class Command {
    None,
    ScrollUp,
    ScrollDown,
    Delete,
    DeleteWordRight,
    Backspace,
    DeleteWordLeft,
    NewLine,
    Tab,
    SelectAll,
    Undo,
    Redo
};

struct MoveKey {
    int key;
    Qt::KeyboardModifiers modifiers;  // besides Shift, which extends the selection
    Move move;
};
const MoveKey moveKeys[] = {
    {Qt::Key_Left, Qt::NoModifier, Move::Left},
    {Qt::Key_Right, Qt::NoModifier, Move::Right},
    {Qt::Key_Left, Qt::ControlModifier, Move::WordLeft},
    {Qt::Key_Right, Qt::ControlModifier, Move::WordRight},
    {Qt::Key_Up, Qt::NoModifier, Move::Up},
    {Qt::Key_Down, Qt::NoModifier, Move::Down},
    {Qt::Key_Home, Qt::NoModifier, Move::RowStart},
    {Qt::Key_End, Qt::NoModifier, Move::RowEnd},
    {Qt::Key_Home, Qt::ControlModifier, Move::TextStart},
    {Qt::Key_End, Qt::ControlModifier, Move::TextEnd},
    {Qt::Key_PageUp, Qt::NoModifier, Move::PageUp},
    {Qt::Key_PageDown, Qt::NoModifier, Move::PageDown},
};

struct CommandKey {
    int key;
    Qt::KeyboardModifiers modifiers;
    Command command;
};
const CommandKey commandKeys[] = {
    {Qt::Key_Up, Qt::ControlModifier, Command::ScrollUp},
    {Qt::Key_Down, Qt::ControlModifier, Command::ScrollDown},
    {Qt::Key_Delete, Qt::NoModifier, Command::Delete},
    {Qt::Key_Delete, Qt::ControlModifier, Command::DeleteWordRight},
    {Qt::Key_Backspace, Qt::NoModifier, Command::Backspace},
    {Qt::Key_Backspace, Qt::ShiftModifier, Command::Backspace},
    {Qt::Key_Backspace, Qt::ControlModifier, Command::DeleteWordLeft},
    {Qt::Key_Backspace, Qt::AltModifier, Command::Undo},
    {Qt::Key_Return, Qt::NoModifier, Command::NewLine},
    {Qt::Key_Return, Qt::ShiftModifier, Command::NewLine},
    {Qt::Key_Enter, Qt::KeypadModifier, Command::NewLine},
    {Qt::Key_Enter, Qt::KeypadModifier | Qt::ShiftModifier, Command::NewLine},
    {Qt::Key_Tab, Qt::NoModifier, Command::Tab},
    {Qt::Key_A, Qt::ControlModifier, Command::SelectAll},
    {Qt::Key_Z, Qt::ControlModifier, Command::Undo},
    {Qt::Key_Y, Qt::ControlModifier, Command::Redo},
    {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, Command::Redo},
};

constexpr Qt::KeyboardModifiers commandModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// In a line right to left, Left goes on through the text and Right back, as
// in Qt's text boxes (which move in the order of the text, not on the screen).
Move inLineDirection(Move move, bool rightToLeft)
{
    if (!rightToLeft) return move;
    switch (move) {
    case Move::Left: return Move::Right;
    case Move::Right: return Move::Left;
    case Move::WordLeft: return Move::WordRight;
    case Move::WordRight: return Move::WordLeft;
    default: return move;
    }
}

}  // namespace

void TextView::moveCaret(size_t position, bool extend, bool keepWantedX)
{
    const size_t anchorBefore = anchor_, caretBefore = caret_;
    caret_ = std::min(position, LengthBytes());
    if (!extend) anchor_ = caret_;
    if (!keepWantedX) wantedXPx_ = -1;
    undo_.EndStep();
    ShowCaret();
    restartBlink();
    selectionChanged(anchorBefore, caretBefore);
}

// Up and Down keep to the x the caret had when the first of them was pressed.
void TextView::moveByRows(long rows, bool extend)
{
    const size_t row = rowOfPosition(caret_);
    if (wantedXPx_ < 0) wantedXPx_ = xOfPosition(caret_);
    const long target = long(row) + rows;
    size_t position;
    if (target < 0) position = 0;
    else if (size_t(target) >= rows_.TotalRows()) position = LengthBytes();
    else position = positionAtRowPx(size_t(target), wantedXPx_);
    moveCaret(position, extend, true);
}

void TextView::scrollByRows(long rows)
{
    const long top = std::max(0L, long(topRow()) + rows);
    scrollToRow(size_t(top));
}

bool TextView::runKey(QKeyEvent *e)
{
    const Qt::KeyboardModifiers modifiers = e->modifiers() & (commandModifiers | Qt::KeypadModifier);
    const Qt::KeyboardModifiers withoutKeypad = modifiers & ~Qt::KeypadModifier;
    const bool extend = modifiers & Qt::ShiftModifier;
    for (const MoveKey &k : moveKeys) {
        if (e->key() != k.key || (withoutKeypad & ~Qt::ShiftModifier) != k.modifiers) continue;
        const size_t line = text_->LineOf(caret_);
        switch (inLineDirection(k.move, layouts_.Line(line).RightToLeft())) {
        case Move::Left:
            moveCaret(HasSelection() && !extend ? SelectionStart() : PreviousCaretStop(*text_, caret_), extend);
            break;
        case Move::Right:
            moveCaret(HasSelection() && !extend ? SelectionEnd() : NextCaretStop(*text_, caret_), extend);
            break;
        case Move::WordLeft: moveCaret(WordStepLeft(*text_, caret_), extend); break;
        case Move::WordRight: moveCaret(WordStepRight(*text_, caret_), extend); break;
        case Move::Up: moveByRows(-1, extend); break;
        case Move::Down: moveByRows(1, extend); break;
        case Move::RowStart:
        case Move::RowEnd: {
            LaidOutLine &laidOut = layouts_.Line(line);
            const size_t lineStart = text_->LineStart(line);
            const size_t row = laidOut.RowOf(caret_ - lineStart);
            size_t inLine = k.move == Move::RowStart ? laidOut.RowStartBytes(row) : laidOut.RowEndBytes(row);
            // The end of a row that wraps is before the next row's first byte.
            if (k.move == Move::RowEnd && !laidOut.IsLastRow(row) && inLine > laidOut.RowStartBytes(row))
                inLine = CaretStopBefore(laidOut.bytes, inLine);
            moveCaret(lineStart + inLine, extend);
            break;
        }
        case Move::TextStart: moveCaret(0, extend); break;
        case Move::TextEnd: moveCaret(LengthBytes(), extend); break;
        case Move::PageUp:
        case Move::PageDown: {
            const long page = long(rowsOnScreen()) * (k.move == Move::PageUp ? -1 : 1);
            scrollByRows(page);
            moveByRows(page, extend);
            break;
        }
        }
        return true;
    }
    for (const CommandKey &k : commandKeys) {
        if (e->key() != k.key || modifiers != k.modifiers) continue;
        // Deleting keys select what they delete, without ending the undo step.
        switch (k.command) {
        case Command::None: break;
        case Command::ScrollUp: scrollByRows(-1); break;
        case Command::ScrollDown: scrollByRows(1); break;
        case Command::Delete:
            if (!HasSelection()) anchor_ = NextCaretStop(*text_, caret_);
            ReplaceSelection("", 0, EditKind::Delete);
            break;
        case Command::DeleteWordRight:
            if (!HasSelection()) anchor_ = WordDeleteRightEnd(*text_, caret_);
            ReplaceSelection("", 0);
            break;
        case Command::Backspace:
            if (!HasSelection()) anchor_ = BackspaceStart(*text_, caret_);
            ReplaceSelection("", 0, EditKind::Backspace);
            break;
        case Command::DeleteWordLeft:
            if (!HasSelection()) anchor_ = WordDeleteLeftStart(*text_, caret_);
            ReplaceSelection("", 0);
            break;
        case Command::NewLine: ReplaceSelection("\r\n", 2); break;
        case Command::Tab: ReplaceSelection("\t", 1, EditKind::Typing); break;
        case Command::SelectAll: SelectAll(); break;
        case Command::Undo: Undo(); break;
        case Command::Redo: Redo(); break;
        }
        return true;
    }
    return false;
}

namespace {

// The characters of a key's text: each surrogate pair whole, and no half of
// one without its other half.
QString wholeCharacters(const QString &text)
{
    QString whole;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            whole += c;
            whole += text.at(++i);
        } else if (!c.isSurrogate()) {
            whole += c;
        }
    }
    return whole;
}

// A key types its text when its first character is one a text holds: a
// printable one, a format character (joiners, direction marks) or one for
// private use; not a control character (Escape's, Delete's).
bool typesText(const QString &whole)
{
    if (whole.isEmpty()) return false;
    const char32_t first =
        whole.at(0).isHighSurrogate() ? QChar::surrogateToUcs4(whole.at(0), whole.at(1)) : whole.at(0).unicode();
    const QChar::Category category = QChar::category(first);
    return QChar::isPrint(first) || category == QChar::Other_Format || category == QChar::Other_PrivateUse;
}

}  // namespace

void TextView::keyPressEvent(QKeyEvent *e)
{
    if (runKey(e)) {
        e->accept();
        return;
    }
    // A key with Ctrl, Alt or Meta that is no command types nothing.
    const QString text = wholeCharacters(e->text());
    if ((e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) || !typesText(text)) {
        e->ignore();
        return;
    }
    const QByteArray bytes = text.toUtf8();
    ReplaceSelection(bytes.constData(), size_t(bytes.size()), EditKind::Typing);
    e->accept();
}

// The input method sees the caret's line, at most this far either side of
// the caret, and every position it sends is in UTF-16 units of that window.
// The text before and after the caret goes across lines, as far.
constexpr size_t inputSideBytes = 256;

Utf16Window TextView::inputWindow() const
{
    const size_t line = text_->LineOf(caret_);
    const size_t lineStart = text_->LineStart(line);
    const size_t lineEnd = text_->LineEndBytes(line);
    const size_t start =
        BoundaryAtOrBefore(*text_, std::max(lineStart, caret_ > inputSideBytes ? caret_ - inputSideBytes : 0));
    const size_t end = BoundaryAtOrBefore(*text_, std::min(lineEnd, caret_ + inputSideBytes));
    return Utf16Window(text_->Copy(start, end - start), start);
}

// Where the caret at a position is drawn, in the widget's coordinates; the
// caret after a preedit's start stands where the input method's caret is.
QRect TextView::inputRectOf(size_t position)
{
    double x = xOfPosition(position) + TextMarginPx - (layouts_.WrapWidthPx() > 0 ? 0 : leftPx_);
    if (position == caret_) x += preedit_.CaretXPx();
    const long row = long(rowOfPosition(position)) - long(topRow());
    return QRect(int(std::floor(x)), int(row * rowHeightPx_), 1, rowHeightPx_).translated(viewport()->pos());
}

void TextView::tellInputMethod(Qt::InputMethodQueries queries)
{
    if (QGuiApplication::focusObject() != this) return;
    toldCaretRect_ = inputRectOf(caret_);
    QGuiApplication::inputMethod()->update(queries);
}

bool TextView::eventFilter(QObject *watched, QEvent *e)
{
    // The input method places its own window by the caret on the screen.
    if (watched == window() && e->type() == QEvent::Move)
        tellInputMethod(Qt::ImCursorRectangle | Qt::ImAnchorRectangle);
    return QAbstractScrollArea::eventFilter(watched, e);
}

// A commit replaces the selection, or the range the method names around the
// caret, by its text; the method may then select in the window; the preedit
// stands at the caret. As in text boxes, composing over a selection removes
// it first.
void TextView::inputMethodEvent(QInputMethodEvent *e)
{
    const bool replacing = e->replacementStart() != 0 || e->replacementLength() > 0;
    const bool input = !e->commitString().isEmpty() || replacing || e->preeditString() != preedit_.Text();
    if (input && HasSelection() && (replacing || !e->preeditString().isEmpty())) DeleteSelection();
    if (replacing) {
        // The caret keeps its place in the text around the range replaced.
        const Utf16Window window = inputWindow();
        const int from = window.OffsetOf(caret_) + e->replacementStart();
        const size_t start = window.PositionOf(from),
                     end = window.PositionOf(from + std::max(0, e->replacementLength()));
        const size_t caret = caret_;
        const QByteArray bytes = e->commitString().toUtf8();
        anchor_ = start;
        caret_ = end;
        ReplaceSelection(bytes.constData(), size_t(bytes.size()), EditKind::Typing);
        if (caret < start) moveCaret(caret, false);
        else if (caret > end) moveCaret(caret - (end - start) + size_t(bytes.size()), false);
    } else if (!e->commitString().isEmpty()) {
        const QByteArray bytes = e->commitString().toUtf8();
        ReplaceSelection(bytes.constData(), size_t(bytes.size()), EditKind::Typing);
    }
    for (const QInputMethodEvent::Attribute &a : e->attributes()) {
        if (a.type != QInputMethodEvent::Selection) continue;
        const Utf16Window window = inputWindow();
        SetSelection(window.PositionOf(a.start), window.PositionOf(a.start + a.length));
    }
    if (e->preeditString().isEmpty()) preedit_.Clear();
    else preedit_.Set(*e, layouts_.Advances().shapedFont());
    restartBlink();
    updateLinesBetween(caret_, caret_);
    tellInputMethod(Qt::ImQueryInput);
    e->accept();
}

// As Qt's text boxes do before a click moves the caret: ibus, for one,
// answers by sending what it composes as a commit at once.
void TextView::commitPreedit()
{
    if (preedit_.IsEmpty()) return;
    QGuiApplication::inputMethod()->commit();
    if (preedit_.IsEmpty()) return;
    preedit_.Clear();
    updateLinesBetween(caret_, caret_);
    tellInputMethod(Qt::ImQueryInput);
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    auto *self = const_cast<TextView *>(this);
    // Line breaks are one "\n" to the method, as in Qt's text boxes.
    auto across = [&](size_t from, size_t to) {
        return Utf16Window(text_->Copy(from, to - from), from, LineBreaksAs::Newline).text;
    };
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImHints: return int(inputMethodHints() | Qt::ImhMultiLine);
    case Qt::ImCursorRectangle: return self->inputRectOf(caret_);
    case Qt::ImAnchorRectangle: return self->inputRectOf(anchor_);
    case Qt::ImFont: return font_;
    case Qt::ImSurroundingText: return inputWindow().text;
    case Qt::ImCursorPosition: return inputWindow().OffsetOf(caret_);
    case Qt::ImAnchorPosition: return inputWindow().OffsetOf(anchor_);
    case Qt::ImCurrentSelection: {
        const size_t end = BoundaryAtOrBefore(*text_, std::min(SelectionEnd(), SelectionStart() + 4096));
        return across(SelectionStart(), end);
    }
    case Qt::ImTextBeforeCursor:
        return across(BoundaryAtOrBefore(*text_, caret_ > inputSideBytes ? caret_ - inputSideBytes : 0), caret_);
    case Qt::ImTextAfterCursor:
        return across(caret_, BoundaryAtOrBefore(*text_, std::min(LengthBytes(), caret_ + inputSideBytes)));
    case Qt::ImMaximumTextLength: return QVariant();  // a capacity in bytes, not in characters
    default: return QAbstractScrollArea::inputMethodQuery(query);
    }
}
