/*
 * Gives every TextView an accessible object: an editable, multiline text whose text interface
 * counts UTF-16 offsets in a byte window of the text (AccessibleWindowOf), rebuilt from the view
 * on each query, so only the anchor and caret last told are kept. The view calls SightOfAccessible
 * before an edit, to copy the window as it stands, and TellAccessibleEdit after it, which compares
 * that copy with the window now and sends remove, insert or update events. TellAccessibleSelection
 * then sends caret and selection events. InstallTextViewAccessible registers the factory that
 * makes these objects.
 */
#include "text_view_accessible.h"

#include "caret_stops.h"
#include "text_view.h"
#include "utf16_of.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <algorithm>

namespace {

// A text up to this size is seen whole; a larger one through a window of
// the caret's line, this far either side of the caret. Every answer and
// every event converts at most the window, so each costs at most a scan of
// 64 KB, whatever the size of the text.
constexpr size_t wholeTextBytes = size_t(64) << 10;
constexpr size_t windowSideBytes = 2048;

// The offset of a position in the window, counted without making the
// window's text: what every caret step asks.
int offsetIn(const TextView &view, const AccessibleWindow &window, size_t position)
{
    // A position before the window counts 0 and one past it counts the whole window; copying only
    // the bytes up to it, with CR LF as one unit, gives its offset.
    const size_t end = std::clamp(position, window.startBytes, window.endBytes);
    return Utf16LengthOf(view.Text().Copy(window.startBytes, end - window.startBytes), LineBreaksAs::Newline);
}

// The window's text, a line break one "\n".
Utf16Window accessibleText(const TextView &view, const AccessibleWindow &window)
{
    return Utf16Window(view.Text().Copy(window.startBytes, window.endBytes - window.startBytes), window.startBytes,
                       LineBreaksAs::Newline);
}

class TextViewAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    // The told anchor and caret start at the view's own, so the first tellSelection reports only
    // what changed after this object was made.
    explicit TextViewAccessible(TextView *view)
        : QAccessibleWidget(view, QAccessible::EditableText), view_(view), toldAnchor_(view->Anchor()),
          toldCaret_(view->Caret())
    {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    // The text interface, in UTF-16 units of the window.
    void selection(int index, int *start, int *end) const override
    {
        *start = *end = 0;
        // Only selection 0 exists; without a selection it stays 0, 0.
        if (index != 0 || !view_->HasSelection()) return;
        const Utf16Window w = shown();
        *start = w.OffsetOf(view_->SelectionStart());
        *end = w.OffsetOf(view_->SelectionEnd());
    }
    int selectionCount() const override { return view_->HasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    // Removing the selection collapses it onto the caret.
    void removeSelection(int) override { view_->SetSelection(view_->Caret(), view_->Caret()); }
    void setSelection(int, int start, int end) override
    {
        const Utf16Window w = shown();
        view_->SetSelection(w.PositionOf(start), w.PositionOf(end));
    }
    // offsetIn counts without building the window's text, unlike shown().
    int cursorPosition() const override { return offsetIn(*view_, AccessibleWindowOf(*view_), view_->Caret()); }
    void setCursorPosition(int position) override
    {
        const size_t at = shown().PositionOf(position);
        view_->SetSelection(at, at);
    }
    // An end before the start gives an empty string rather than a negative length.
    QString text(int start, int end) const override { return shown().text.mid(start, std::max(0, end - start)); }
    int characterCount() const override { return int(shown().text.size()); }
    QRect characterRect(int offset) const override
    {
        const Utf16Window w = shown();
        // Offsets at or past the window's end have no character, so no rectangle.
        if (offset < 0 || offset >= w.text.size()) return {};
        const QRect inViewport = view_->CharacterRectAt(w.PositionOf(offset));
        // The view answers in viewport coordinates; the interface wants them on the screen.
        return {view_->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size()};
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        // PositionAt lays out the row under the point first, so this query can change the layout
        // kept.
        return shown().OffsetOf(view_->PositionAt(view_->viewport()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int start, int) override
    {
        const size_t at = shown().PositionOf(start);
        view_->SetSelection(at, at);
        view_->ShowCaret();
    }
    // The text has no formatting: every offset has an empty run of no attributes.
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }
    // Lines are the view's rows; other units are found in the window's text.
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        const Utf16Window w = shown();
        // Past the last character there is none, in an empty stretch there.
        if (type == QAccessible::CharBoundary && offset == w.text.size()) {
            *start = *end = offset;
            return {};
        }
        if (type != QAccessible::LineBoundary) return QAccessibleTextInterface::textAtOffset(offset, type, start, end);
        // An offset equal to the window's length is its end and still has a row, the last.
        if (offset < 0 || offset > w.text.size()) return noText(start, end);
        return rowOf(w, w.PositionOf(offset), start, end);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        if (type != QAccessible::LineBoundary)
            return QAccessibleTextInterface::textBeforeOffset(offset, type, start, end);
        const Utf16Window w = shown();
        if (offset < 0 || offset > w.text.size()) return noText(start, end);
        const size_t rowStart = view_->RowBytesAt(w.PositionOf(offset)).first;
        // A row starting at or before the window's start has no row before it inside the window.
        if (rowStart <= w.startBytes) return noText(start, end);
        // A position inside a line's break is on the line it ends.
        return rowOf(w, rowStart - 1, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        if (type != QAccessible::LineBoundary)
            return QAccessibleTextInterface::textAfterOffset(offset, type, start, end);
        const Utf16Window w = shown();
        if (offset < 0 || offset > w.text.size()) return noText(start, end);
        const TextStorage &text = view_->Text();
        size_t next = view_->RowBytesAt(w.PositionOf(offset)).second;
        const size_t line = text.LineOf(next);
        // The end of a line's last row is before its break; the next row is the next line's first.
        if (line + 1 < text.LineCount() && next == text.LineEndBytes(line)) next = text.LineStart(line + 1);
        // No row follows when it starts past the window, or when `next` is not a row's start, as
        // at the end of the text's last line, where RowBytesAt(next) begins earlier.
        if (next >= w.endBytes || view_->RowBytesAt(next).first < next) return noText(start, end);
        return rowOf(w, next, start, end);
    }

    // The editable text interface.
    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString &text) override
    {
        const Utf16Window w = shown();
        // The range is selected first; where the text would grow past its capacity,
        // ReplaceSelection changes nothing and the range stays selected.
        view_->SetSelection(w.PositionOf(start), w.PositionOf(end));
        const QByteArray bytes = text.toUtf8();
        view_->ReplaceSelection(bytes.constData(), size_t(bytes.size()));
    }

    // Tells of the caret when it moved, and of the selection when there is
    // one or was one and it changed, since the last time, as Qt's text boxes
    // do; a selection that an edit made and removed at once (Backspace) was
    // never seen.
    void tellSelection()
    {
        // Example: told anchor 5 caret 5, now anchor 5 caret 9: moved and a selection appeared, so
        // both events go. Told 5..9, now 9..9: only the selection event goes.
        const bool moved = view_->Caret() != toldCaret_, hadSelection = toldAnchor_ != toldCaret_;
        const bool selectionChanged = hadSelection != view_->HasSelection() ||
                                      (view_->HasSelection() && (moved || view_->Anchor() != toldAnchor_));
        // Stored before any early return, so the next call compares with this state.
        toldAnchor_ = view_->Anchor();
        toldCaret_ = view_->Caret();
        if (!moved && !selectionChanged) return;
        // One window serves both events, so their offsets are counted alike.
        const AccessibleWindow window = AccessibleWindowOf(*view_);
        if (moved) {
            QAccessibleTextCursorEvent event(view_, offsetIn(*view_, window, view_->Caret()));
            QAccessible::updateAccessibility(&event);
        }
        if (selectionChanged) {
            QAccessibleTextSelectionEvent event(view_, offsetIn(*view_, window, view_->SelectionStart()),
                                                offsetIn(*view_, window, view_->SelectionEnd()));
            QAccessible::updateAccessibility(&event);
        }
    }

private:
    Utf16Window shown() const { return accessibleText(*view_, AccessibleWindowOf(*view_)); }
    QString rowOf(const Utf16Window &w, size_t position, int *start, int *end) const
    {
        const auto [rowStart, rowEnd] = view_->RowBytesAt(position);
        *start = w.OffsetOf(rowStart);
        *end = w.OffsetOf(rowEnd);
        return w.text.mid(*start, *end - *start);
    }
    static QString noText(int *start, int *end)
    {
        *start = *end = -1;
        return {};
    }

    TextView *view_;
    size_t toldAnchor_, toldCaret_;
};

QAccessibleInterface *textViewAccessible(const QString &, QObject *object)
{
    // Qt asks every factory about any object; other objects get null, which leaves them to other
    // factories.
    auto *view = dynamic_cast<TextView *>(object);
    return view ? new TextViewAccessible(view) : nullptr;
}

}  // namespace

void InstallTextViewAccessible()
{
    // A static local is initialised once, so repeated calls register the factory once.
    static const bool installed = (QAccessible::installFactory(textViewAccessible), true);
    (void)installed;
}

AccessibleWindow AccessibleWindowOf(const TextView &view)
{
    const TextStorage &text = view.Text();
    if (text.LengthBytes() <= wholeTextBytes) return {0, text.LengthBytes()};
    const size_t caret = view.Caret();
    const size_t line = text.LineOf(caret);
    const size_t lineStart = text.LineStart(line);
    const size_t lineEnd = text.LineEndBytes(line);
    // Each end is moved back to a boundary so that no character is cut; the window never leaves
    // the caret's line.
    const size_t start =
        BoundaryAtOrBefore(text, std::max(lineStart, caret > windowSideBytes ? caret - windowSideBytes : 0));
    const size_t end = BoundaryAtOrBefore(text, std::min(lineEnd, caret + windowSideBytes));
    return {start, end};
}

std::optional<AccessibleSight> SightOfAccessible(const TextView &view)
{
    // With no listener nothing is copied, so an edit costs nothing here.
    if (!QAccessible::isActive()) return std::nullopt;
    const AccessibleWindow window = AccessibleWindowOf(view);
    // The bytes are copied because after the edit they are gone.
    return AccessibleSight{window.startBytes, view.Text().Copy(window.startBytes, window.endBytes - window.startBytes)};
}

// What was removed is told in the window seen before, what was inserted in
// the window seen after, each as far as it lies in its window.
void TellAccessibleEdit(TextView &view, const AccessibleSight &before, const TextEdit &edit)
{
    const Utf16Window seen(before.bytes, before.startBytes, LineBreaksAs::Newline);
    const Utf16Window shown = accessibleText(view, AccessibleWindowOf(view));
    const size_t at = edit.positionBytes;
    const QString removed = seen.Between(at, at + edit.removedBytes);
    const QString inserted = shown.Between(at, at + edit.insertedBytes);
    const int removedAt = seen.OffsetOf(at), insertedAt = shown.OffsetOf(at);
    // Removal and insertion at the same offset go as one update event, as typing over a selection:
    // at offset 3, "a" replaced by "b".
    if (!removed.isEmpty() && !inserted.isEmpty() && removedAt == insertedAt) {
        QAccessibleTextUpdateEvent event(&view, removedAt, removed, inserted);
        QAccessible::updateAccessibility(&event);
    } else if (!removed.isEmpty()) {
        QAccessibleTextRemoveEvent event(&view, removedAt, removed);
        QAccessible::updateAccessibility(&event);
    }
    // Otherwise the insertion goes on its own, after any removal: also when the window moved and
    // the offsets differ.
    if (!inserted.isEmpty() && (removed.isEmpty() || removedAt != insertedAt)) {
        QAccessibleTextInsertEvent event(&view, insertedAt, inserted);
        QAccessible::updateAccessibility(&event);
    }
    // Caret and selection are told after the text change, so offsets refer to the new text.
    TellAccessibleSelection(view);
}

void TellAccessibleSelection(TextView &view)
{
    // Only an object this file's factory made has tellSelection; for any other answer nothing is
    // told.
    if (auto *accessible = dynamic_cast<TextViewAccessible *>(QAccessible::queryAccessibleInterface(&view)))
        accessible->tellSelection();
}
