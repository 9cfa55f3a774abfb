// The memo over the text view: selection, wrapping, font and colours, keys,
// the clipboard and drops.
#include "memo_editor.h"

#include "application.h"
#include "caret_stops.h"
#include "exceptions.h"
#include "file_watch.h"
#include "memo_common.h"
#include "memo_journal.h"
#if PAIRPAD_FILE_BLOCKS
#include "memo_growth.h"
#endif
#include "pasted_text.h"
#include "qtconvert.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>

// Wires the view's hooks to the memo: each TextEdit goes to the journal as it is made, each change
// ends in onTextChanged, and drags and the X selection get their data from mimeData as spans of
// the text.
TMemo::Editor::Editor(TMemo *memo) : memo_(memo)
{
    // A file read on demand is not held in memory, so not bound by it.
    capacityBytes = [this] { return Text().ReadsOnDemand() ? size_t(-1) : TMemo::Capacity(); };
#if PAIRPAD_FILE_BLOCKS
    onReadFailed = [memo](std::exception_ptr error) { memo->readFailed(error); };
#endif
    onEdited = [memo] { memo->onTextChanged(); };
    onTextEdit = [memo](const TextEdit &edit) { memo->journal_->Edit(edit); };
    dragData = [this](size_t start, size_t end) { return mimeData(start, end); };
    onSelectionChanged = [this] { offerSelection(); };
    // The hook places the notice again each time it shows or hides, so the viewport's top margin
    // follows it.
    notice = new NoticeBar(this);
    notice->onShownOrHidden = [this] { placeNotice(); };
}

void TMemo::Editor::placeNotice()
{
    // As high as its text needs at the width of the text below it.
    const int width = viewport()->width();
    // A hidden notice takes no room; a shown one takes its height for the width where it offers
    // one, else its size hint.
    const int height = notice->isHidden()            ? 0
                       : notice->hasHeightForWidth() ? notice->heightForWidth(width)
                                                     : notice->sizeHint().height();
    // The top margin moves the viewport down by the notice's height, and the notice fills the
    // strip just above it: with a 24-pixel notice the viewport starts 24 pixels lower and the
    // notice takes those 24.
    setViewportMargins(0, height, 0, 0);
    const QRect shown = viewport()->geometry();
    notice->setGeometry(shown.left(), shown.top() - height, shown.width(), height);
}

void TMemo::Editor::resizeEvent(QResizeEvent *e)
{
    TextView::resizeEvent(e);
    // Only a shown notice is placed again, as its height may follow the new width.
    if (!notice->isHidden()) placeNotice();
}

// Made when asked for from spans of the text, which stay as they are: a
// selection of any size costs nothing until a program takes it.
QMimeData *TMemo::Editor::mimeData(size_t start, size_t end) const
{
    // The caller owns the new object; given to the clipboard through setMimeData, it passes to the
    // clipboard.
    return new TextMime(SharedText(), start, end - start);
}

void TMemo::Editor::offerSelection() const
{
    QClipboard *clipboard = QApplication::clipboard();
    // Only where the platform has a selection clipboard; an empty selection offers nothing, so the
    // last one offered stays.
    if (HasSelection() && clipboard->supportsSelection())
        clipboard->setMimeData(mimeData(SelectionStart(), SelectionEnd()), QClipboard::Selection);
}

bool TMemo::Editor::event(QEvent *e)
{
    // Menu shortcuts are served before the text control sees the key.
    if (e->type() == QEvent::ShortcutOverride && IsMenuShortcutKey(*static_cast<QKeyEvent *>(e))) {
        // Ignoring the override lets the shortcut take the key, and returning true keeps the view
        // from handling it.
        e->ignore();
        return true;
    }
    return TextView::event(e);
}

void TMemo::Editor::keyPressEvent(QKeyEvent *e)
{
    Guarded([&] {
        // The memo's own edit keys are tried first; any other key falls to the view.
        if (RunEditKey(*memo_, *e)) {
            e->accept();
            return;
        }
        TextView::keyPressEvent(e);
    });
}

void TMemo::Editor::wheelEvent(QWheelEvent *e)
{
    // No zoom.
    if (e->modifiers() & Qt::ControlModifier) {
        // Ctrl with the wheel is swallowed rather than passed on, so the view does not act on it
        // at all.
        e->accept();
        return;
    }
    TextView::wheelEvent(e);
}

void TMemo::Editor::changeEvent(QEvent *e)
{
    TextView::changeEvent(e);
    // The text colour is mapped through the palette, so it is worked out again when the palette
    // changes.
    if (e->type() == QEvent::PaletteChange) memo_->ApplyColors();
}

// A text box's usual menu, whose commands are the memo's own, each with the
// platform's key for it where the style shows keys in context menus.
void TMemo::Editor::contextMenuEvent(QContextMenuEvent *e)
{
    const bool selected = HasSelection();
    const QMimeData *clipboard = QApplication::clipboard()->mimeData();
    // Keys show only when neither the application attribute nor the style hint turns them off.
    const bool showKeys = !QCoreApplication::testAttribute(Qt::AA_DontShowShortcutsInContextMenus) &&
                          QGuiApplication::styleHints()->showShortcutsInContextMenus();
    QMenu menu(this);
    menu.setObjectName("memoMenu");
    // Each item gets its caption and, where shown, the key's native text after a tab; its command
    // runs through Guarded when triggered. Delete passes UnknownKey, whose sequence is empty, so
    // it never shows a key.
    auto add = [&](const char *caption, QKeySequence::StandardKey key, bool enabled, auto command) {
        QString text = caption;
        const QKeySequence keys(key);
        if (showKeys && !keys.isEmpty()) text += '\t' + keys.toString(QKeySequence::NativeText);
        QAction *action = menu.addAction(text);
        action->setEnabled(enabled);
        QObject::connect(action, &QAction::triggered, this, [command] { Guarded(command); });
    };
    add("&Undo", QKeySequence::Undo, CanUndo(), [this] { Undo(); });
    add("&Redo", QKeySequence::Redo, CanRedo(), [this] { Redo(); });
    menu.addSeparator();
    add("Cu&t", QKeySequence::Cut, selected, [this] { memo_->CutToClipboard(); });
    add("&Copy", QKeySequence::Copy, selected, [this] { memo_->CopyToClipboard(); });
    add("&Paste", QKeySequence::Paste, HasMemoText(clipboard), [this] { memo_->PasteFromClipboard(); });
    add("&Delete", QKeySequence::UnknownKey, selected, [this] { DeleteSelection(); });
    menu.addSeparator();
    add("Select &All", QKeySequence::SelectAll, LengthBytes() > 0, [this] { SelectAll(); });
    // exec returns only once the menu closes; the menu and its actions are destroyed when it goes
    // out of scope.
    menu.exec(e->globalPos());
    e->accept();
}

// A middle click pastes the X selection where the user clicked, through the
// memo's own paste.
void TMemo::Editor::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::MiddleButton || !QApplication::clipboard()->supportsSelection()) {
        TextView::mousePressEvent(e);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // The caret moves to the clicked point first, snapped to a boundary, so paste(true) inserts
    // there in place of an empty selection.
    memo_->SetSelStart(static_cast<long long>(PositionAt(e->position().toPoint())));
    Guarded([this] { memo_->paste(true); });
    e->accept();
}

void TMemo::Editor::dragEnterEvent(QDragEnterEvent *e) { dragMoveEvent(e); }

// Text is taken anywhere but on the very text being moved, where the drop
// caret shows where it would land.
void TMemo::Editor::dragMoveEvent(QDragMoveEvent *e)
{
    // landing is set only for text that will be taken, so the drop caret hides for a file, for
    // data the memo refuses and for a move onto itself.
    std::optional<size_t> landing;
    if (!DroppedFile(e->mimeData()).isEmpty()) {
        TakeFileAsCopy(e);
    } else if (!HasMemoText(e->mimeData())) {
        e->ignore();
    } else if (const size_t at = PositionAt(e->position().toPoint()); movesOntoItself(*e, at)) {
        e->ignore();
    } else {
        e->acceptProposedAction();
        landing = at;
    }
    SetDropCaret(landing);
}

bool TMemo::Editor::movesOntoItself(const QDropEvent &e, size_t at) const
{
    // A move of the memo's own selection to any position from its start to its end, both included,
    // would change nothing, so it is refused; a copy there is still taken.
    return DraggingOwnText() && e.dropAction() == Qt::MoveAction && at >= SelectionStart() && at <= SelectionEnd();
}

// Dropped text goes in where it is dropped, through the memo's own paste; a
// move within the memo takes it from where it was, in the same undo step.
void TMemo::Editor::dropEvent(QDropEvent *e)
{
    // The drop caret goes whatever the drop turns out to be.
    SetDropCaret(std::nullopt);
    const QString file = DroppedFile(e->mimeData());
    if (!file.isEmpty()) {
        TakeFileAsCopy(e);
        // The file opens later only when TakeFileAsCopy accepted the drop.
        if (e->isAccepted()) OpenDroppedFileLater(this, memo_, file);
        return;
    }
    if (!HasMemoText(e->mimeData())) return e->ignore();
    size_t at = PositionAt(e->position().toPoint());
    if (movesOntoItself(*e, at)) return e->ignore();
    const bool moveHere = DraggingOwnText() && e->dropAction() == Qt::MoveAction;
    bool taken = false;
    Guarded([&] {
        // The pasted text is taken from the drop's data before anything in the memo changes.
        const PastedText text(e->mimeData());
        AsOneUndoStep([&] {
            if (moveHere) {
                const size_t start = SelectionStart(), length = SelectionEnd() - start;
                DeleteSelection();
                // Deleting the dragged selection pulls later positions back by its length: moving
                // bytes 10 to 15 to position 40 inserts them at 35; a landing before the selection
                // keeps its place.
                if (at > start) at -= length;
            }
            SetSelection(at, at);
            memo_->insert(text);
        });
        // Reached only when the undo step ran without throwing (for instance EOutOfCapacity from
        // insert); otherwise taken stays false and the drop is refused.
        taken = true;
    });
    // Text refused here stays where it was dragged from.
    if (taken) e->acceptProposedAction();
    else e->ignore();
}

TMemo::TMemo(TWinControl *parent, std::string name) : TControl(parent, std::move(name), new Editor(this))
{
    // widget_ is the Editor passed to TControl just above. editor_ must be set before the journal,
    // which is built on it, and before applyWrap and SetFont, which set it up.
    editor_ = static_cast<Editor *>(widget_);
    journal_ = std::make_unique<MemoJournal>(*editor_);
    // The watch asks the lines to check the file, which raises OnFileChanged at most once for each
    // state the file is left in.
    fileWatch_ = std::make_unique<FileWatch>([this] { lines_.checkFile(); });
    applyWrap();
    SetFont(font_);
}

TMemo::~TMemo() = default;

void TMemo::onTextChanged()
{
    // While replacing_ is set the whole text is being replaced, which is not an edit, so the
    // journal is not told.
    if (replacing_) return;
    journal_->EditDone();
}

bool TMemo::Modified() const { return !editor_->AtSavePoint(); }

void TMemo::SetModified(bool modified)
{
    // true drops the save point, so no undo can bring the text back to saved. false sets the save
    // point at the present text and rebases the journal on it, but only when the text was not
    // already there.
    if (modified) {
        editor_->ForgetSavePoint();
    } else if (!editor_->AtSavePoint()) {
        editor_->MarkSaved();
        journal_->Rebase();
    }
}

std::string TMemo::Text() const { return editor_->Text().Copy(0, editor_->LengthBytes()); }

long long TMemo::GetTextLen() const { return (long long)editor_->LengthBytes(); }

long long TMemo::GetTextLenEstimate() const { return (long long)editor_->Text().LengthEstimateBytes(); }

long long TMemo::SelStart() const { return (long long)editor_->SelectionStart(); }

long long TMemo::SelLength() const { return (long long)(editor_->SelectionEnd() - editor_->SelectionStart()); }

void TMemo::SetSelStart(long long position)
{
    // A negative position becomes 0; the position then snaps back to the nearest boundary, so one
    // between the CR and LF of a break goes to before the CR.
    const size_t at = BoundaryAtOrBefore(editor_->Text(), size_t(std::max(0LL, position)));
    editor_->SetSelection(at, at);
}

void TMemo::SetSelLength(long long length)
{
    const size_t start = editor_->SelectionStart();
    // A negative length selects nothing, and the end is capped at the text's length.
    const size_t end = std::min(start + size_t(std::max(0LL, length)), editor_->LengthBytes());
    editor_->SetSelection(start, end);
    editor_->ShowCaret();
}

void TMemo::ScrollCaretToHeight(int percent) { editor_->ScrollCaretToHeight(percent); }

long long TMemo::TopLine() const { return (long long)editor_->TopLine(); }

void TMemo::SetTopLine(long long line) { editor_->ScrollToLine(size_t(std::max(0LL, line))); }

void TMemo::ShowNotice(const std::string &text, const std::vector<std::string> &buttons,
                       std::function<void(int button)> answered)
{
    editor_->notice->Show(text, buttons, std::move(answered));
}

void TMemo::HideNotice() { editor_->notice->Dismiss(); }

std::string TMemo::NoticeText() const { return editor_->notice->Text(); }

void TMemo::PressNotice(int button) { editor_->notice->Press(button); }

void TMemo::applyWrap()
{
    const bool horizontal = hasHorizontalBar();
    // The vertical bar follows the setting alone; the horizontal one, and whether lines wrap, are
    // worked out by hasHorizontalBar and Wrapping.
    const bool vertical = scrollBars_ == TScrollStyle::ssVertical || scrollBars_ == TScrollStyle::ssBoth;
    // A bar the setting asks for shows also when there is nothing to scroll.
    editor_->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    editor_->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    editor_->SetWordWrap(Wrapping());
}

void TMemo::SetFont(const TFont &font)
{
    font_ = font;
    // The colour is part of the font, so it is applied again whenever the font changes.
    editor_->SetTextFont(toQFont(font));
    ApplyColors();
}

void TMemo::ApplyColors() { editor_->SetTextColor(toQColor(font_.Color, editor_->palette())); }

void TMemo::CopyToClipboard()
{
    if (!editor_->HasSelection()) return;
    QApplication::clipboard()->setMimeData(editor_->mimeData(editor_->SelectionStart(), editor_->SelectionEnd()));
}

void TMemo::CutToClipboard()
{
    if (!editor_->HasSelection()) return;
    // The selection is copied before it is deleted, so a cut never loses text the clipboard did
    // not get.
    CopyToClipboard();
    editor_->DeleteSelection();
}

void TMemo::PasteFromClipboard() { paste(false); }

void TMemo::paste(bool selection)
{
    const QMimeData *source =
        QApplication::clipboard()->mimeData(selection ? QClipboard::Selection : QClipboard::Clipboard);
    if (!HasMemoText(source)) return;
    insert(PastedText(source));
}

void TMemo::insert(const PastedText &text)
{
    if (text.Empty()) return;
    // Read through first only where the text might not fit.
    const size_t kept = size_t(GetTextLen() - SelLength()), capacity = editor_->capacityBytes();
    // The short-circuit asks Bytes() only when the cheap bound fails. With capacity 100, 60 bytes
    // kept and 15 given, 60 + 30 fits and nothing more is read; with 25 given, 60 + 50 does not
    // fit, and it throws only if Bytes() is above 40.
    if (kept + 2 * text.GivenBytes() > capacity && kept + text.Bytes() > capacity)
        throw EOutOfCapacity();
    PastedText::Reader reader(text);
    try {
        // The reader hands the text over piece by piece through the callback; running out of
        // memory on the way is raised as EOutOfCapacity, as the early check does.
        editor_->ReplaceSelectionWritten(PastedText::leastRoom, text.GivenBytes(),
                                         [&reader](char *room, size_t) { return reader.Next(room); });
    } catch (const std::bad_alloc &) {
        throw EOutOfCapacity();
    }
}
