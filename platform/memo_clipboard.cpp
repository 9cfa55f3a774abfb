// The memo's clipboard and what is dropped on it: text travels as the memo's own bytes.
#include "memo_editor.h"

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

const char *const pairpadTextMime = "application/x-pairpad-text";

// Clipboard text kept as the memo's bytes and converted only when another
// program asks for it: selections can be large, and bytes that are not
// valid UTF-8 must come back unchanged when pasted here. Other programs get
// the desktop's LF line breaks: a CR before each LF would reach a terminal
// as part of every command.
class ClipboardText : public QMimeData {
public:
    explicit ClipboardText(QByteArray bytes) : bytes_(std::move(bytes)) {}
    QStringList formats() const override { return {pairpadTextMime, "text/plain;charset=utf-8", "text/plain"}; }
    bool hasFormat(const QString &mimeType) const override { return formats().contains(mimeType); }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        if (mimeType == pairpadTextMime) return bytes_;
        QByteArray desktopText = bytes_;
        desktopText.replace("\r\n", "\n");
        if (type.id() == QMetaType::QString) return QString::fromUtf8(desktopText);
        return desktopText;
    }

private:
    QByteArray bytes_;
};

// Above this size a paste into wrapped text unwraps first: wrapping as the
// text goes in would wrap all of it at once.
constexpr size_t largeInsert = 1 << 20;

// The first local file among dropped data, or an empty name.
QString droppedFile(const QMimeData *data)
{
    if (!data || !data->hasUrls()) return {};
    for (const QUrl &url : data->urls())
        if (url.isLocalFile()) return url.toLocalFile();
    return {};
}

// A dropped file is only ever taken as a copy: a file manager that was told
// it had been moved would delete the file just opened.
template <class Event> void takeFileAsCopy(Event *e)
{
    if (e->possibleActions() & Qt::CopyAction) {
        e->setDropAction(Qt::CopyAction);
        e->accept();
    } else {
        e->ignore();
    }
}

}  // namespace

QByteArray TMemo::SciEditor::fromMimeData(const QMimeData *source, bool &rectangular) const
{
    rectangular = false;
    if (source->hasFormat(pairpadTextMime)) return source->data(pairpadTextMime);
    return source->text().toUtf8();
}
bool TMemo::SciEditor::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasFormat(pairpadTextMime) || source->hasText();
}
QMimeData *TMemo::SciEditor::toMimeData(const QByteArray &text, bool) const { return new ClipboardText(text); }

void TMemo::SciEditor::dragEnterEvent(QDragEnterEvent *e)
{
    if (droppedFile(e->mimeData()).isEmpty()) QsciScintillaBase::dragEnterEvent(e);
    else takeFileAsCopy(e);
}

void TMemo::SciEditor::dragMoveEvent(QDragMoveEvent *e)
{
    if (droppedFile(e->mimeData()).isEmpty()) QsciScintillaBase::dragMoveEvent(e);
    else takeFileAsCopy(e);
}

void TMemo::SciEditor::dropEvent(QDropEvent *e)
{
    const QString file = droppedFile(e->mimeData());
    if (file.isEmpty()) {
        QsciScintillaBase::dropEvent(e);
        return;
    }
    takeFileAsCopy(e);
    if (!e->isAccepted()) return;
    // After the drop: the source waits for its end while a question or an
    // error box would be open.
    QMetaObject::invokeMethod(
        this,
        [memo = memo_, name = fromQString(file)] {
            if (memo->OnDropFile) Guarded([&] { memo->OnDropFile(name); });
        },
        Qt::QueuedConnection);
}

void TMemo::CopyToClipboard() { editor_->send(QsciScintillaBase::SCI_COPY); }

void TMemo::CutToClipboard() { editor_->send(QsciScintillaBase::SCI_CUT); }

void TMemo::PasteFromClipboard() { paste(false); }

void TMemo::paste(bool selection)
{
    const QMimeData *source =
        QApplication::clipboard()->mimeData(selection ? QClipboard::Selection : QClipboard::Clipboard);
    if (!source || !editor_->canInsertFromMimeData(source)) return;
    bool rectangular;
    const QByteArray bytes = editor_->fromMimeData(source, rectangular);
    // Another program's text ends at a NUL, as C strings do.
    const int kept = bytes.indexOf('\0');
    const std::string text = NormalizeLineBreaks(bytes.constData(), size_t(kept < 0 ? bytes.size() : kept));
    if (text.empty()) return;
    const size_t resulting = size_t(GetTextLen() - SelLength()) + text.size();
    if (resulting > TMemo::Capacity()) throw EOutOfCapacity();
    SciEditor &e = *editor_;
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
void TMemo::SciEditor::contextMenuEvent(QContextMenuEvent *e)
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
void TMemo::SciEditor::mousePressEvent(QMouseEvent *e)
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
