// The memo's clipboard and what is dropped on it: text travels as the memo's own bytes.
#include "memo_editor.h"

#include "memo_common.h"

#include "application.h"
#include "exceptions.h"
#include "qtconvert.h"
#include "textfile.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <new>

namespace {

// Above this size a paste into wrapped text unwraps first: wrapping as the
// text goes in would wrap all of it at once.
constexpr size_t largeInsert = 1 << 20;

}  // namespace

QByteArray TMemo::Editor::fromMimeData(const QMimeData *source, bool &rectangular) const
{
    rectangular = false;
    if (source->hasFormat(PairpadTextMime)) return source->data(PairpadTextMime);
    return source->text().toUtf8();
}
bool TMemo::Editor::canInsertFromMimeData(const QMimeData *source) const { return HasMemoText(source); }
QMimeData *TMemo::Editor::toMimeData(const QByteArray &text, bool) const { return new ClipboardText(text); }

void TMemo::Editor::dragEnterEvent(QDragEnterEvent *e)
{
    if (DroppedFile(e->mimeData()).isEmpty()) QsciScintillaBase::dragEnterEvent(e);
    else TakeFileAsCopy(e);
}

void TMemo::Editor::dragMoveEvent(QDragMoveEvent *e)
{
    if (DroppedFile(e->mimeData()).isEmpty()) QsciScintillaBase::dragMoveEvent(e);
    else TakeFileAsCopy(e);
}

void TMemo::Editor::dropEvent(QDropEvent *e)
{
    const QString file = DroppedFile(e->mimeData());
    if (file.isEmpty()) {
        QsciScintillaBase::dropEvent(e);
        return;
    }
    TakeFileAsCopy(e);
    if (e->isAccepted()) OpenDroppedFileLater(this, memo_, file);
}

void TMemo::CopyToClipboard() { editor_->send(QsciScintillaBase::SCI_COPY); }

void TMemo::CutToClipboard() { editor_->send(QsciScintillaBase::SCI_CUT); }

void TMemo::PasteFromClipboard() { paste(false); }

void TMemo::paste(bool selection)
{
    const QMimeData *source =
        QApplication::clipboard()->mimeData(selection ? QClipboard::Selection : QClipboard::Clipboard);
    if (!source || !editor_->canInsertFromMimeData(source)) return;
    const std::string text = TextToInsert(source);
    if (text.empty()) return;
    const size_t resulting = size_t(GetTextLen() - SelLength()) + text.size();
    if (resulting > TMemo::Capacity()) throw EOutOfCapacity();
    Editor &e = *editor_;
    try {
        e.send(QsciScintillaBase::SCI_ALLOCATE, resulting + 1);
    } catch (const std::bad_alloc &) {
        throw EOutOfCapacity();
    }
    const bool unwrapFirst = Wrapping() && text.size() > largeInsert;
    if (unwrapFirst) e.send(QsciScintillaBase::SCI_SETWRAPMODE, QsciScintillaBase::SC_WRAP_NONE);
    e.sendText(QsciScintillaBase::SCI_REPLACESEL, 0, text.c_str());
    if (unwrapFirst) applyWrap();
    e.send(QsciScintillaBase::SCI_SCROLLCARET);
}

// A text box's usual menu, whose commands are the memo's own.
void TMemo::Editor::contextMenuEvent(QContextMenuEvent *e)
{
    const bool selected = send(SCI_GETSELECTIONEMPTY) == 0;
    const QMimeData *clipboard = QApplication::clipboard()->mimeData();
    QMenu menu(this);
    menu.setObjectName("memoMenu");
    auto add = [&](const char *caption, bool enabled, auto command) {
        QAction *action = menu.addAction(caption);
        action->setEnabled(enabled);
        QObject::connect(action, &QAction::triggered, this, [command] { Guarded(command); });
    };
    add("&Undo", send(SCI_CANUNDO) != 0, [this] { send(SCI_UNDO); });
    add("&Redo", send(SCI_CANREDO) != 0, [this] { send(SCI_REDO); });
    menu.addSeparator();
    add("Cu&t", selected, [this] { memo_->CutToClipboard(); });
    add("&Copy", selected, [this] { memo_->CopyToClipboard(); });
    add("&Paste", clipboard && canInsertFromMimeData(clipboard), [this] { memo_->PasteFromClipboard(); });
    add("&Delete", selected, [this] { send(SCI_CLEAR); });
    menu.addSeparator();
    add("Select &All", length() > 0, [this] { send(SCI_SELECTALL); });
    menu.exec(e->globalPos());
    e->accept();
}

// A middle click pastes the X selection, through the memo's own paste.
void TMemo::Editor::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::MiddleButton || !QApplication::clipboard()->supportsSelection()) {
        QsciScintillaBase::mousePressEvent(e);
        return;
    }
    // The X selection goes in where the user clicked.
    setFocus(Qt::MouseFocusReason);
    const QPoint at = e->position().toPoint();
    memo_->SetSelStart(send(SCI_POSITIONFROMPOINT, at.x(), at.y()));
    Guarded([this] { memo_->paste(true); });
    e->accept();
}
