#include "text_view_accessible.h"

#include "caret_stops.h"
#include "text_view.h"
#include "utf16_of.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <algorithm>

namespace {

// A text up to this size is seen whole; a larger one through a window of
// the caret's line, this far either side of the caret.
constexpr size_t wholeTextBytes = size_t(64) << 10;
constexpr size_t windowSideBytes = 2048;

QString utf16Of(const TextView &view, size_t start, size_t end, std::vector<size_t> *offsets = nullptr)
{
    std::vector<size_t> own;
    return Utf16Of(view.Text().Copy(start, end > start ? end - start : 0), offsets ? *offsets : own);
}

class TextViewAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit TextViewAccessible(TextView *view) : QAccessibleWidget(view, QAccessible::EditableText), view_(view) {}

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
        if (index != 0 || !view_->HasSelection()) return;
        const Window w = shown();
        *start = w.offsetOf(view_->SelectionStart());
        *end = w.offsetOf(view_->SelectionEnd());
    }
    int selectionCount() const override { return view_->HasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { view_->SetSelection(view_->Caret(), view_->Caret()); }
    void setSelection(int, int start, int end) override
    {
        const Window w = shown();
        view_->SetSelection(w.positionOf(start), w.positionOf(end));
    }
    int cursorPosition() const override { return shown().offsetOf(view_->Caret()); }
    void setCursorPosition(int position) override
    {
        const size_t at = shown().positionOf(position);
        view_->SetSelection(at, at);
    }
    QString text(int start, int end) const override { return shown().text.mid(start, std::max(0, end - start)); }
    int characterCount() const override { return int(shown().text.size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &point) const override
    {
        return shown().offsetOf(view_->PositionAt(view_->viewport()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int start, int) override
    {
        const size_t at = shown().positionOf(start);
        view_->SetSelection(at, at);
        view_->ShowCaret();
    }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

    // The editable text interface.
    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString &text) override
    {
        const Window w = shown();
        view_->SetSelection(w.positionOf(start), w.positionOf(end));
        const QByteArray bytes = text.toUtf8();
        view_->ReplaceSelection(bytes.constData(), size_t(bytes.size()));
    }

private:
    struct Window {
        size_t startBytes;
        QString text;
        std::vector<size_t> offsets;  // of each UTF-16 unit, and one past the end

        int offsetOf(size_t position) const
        {
            const size_t inWindow = position > startBytes ? position - startBytes : 0;
            return int(std::lower_bound(offsets.begin(), offsets.end(), inWindow) - offsets.begin());
        }
        size_t positionOf(int offset) const
        {
            return startBytes + offsets[size_t(std::clamp(offset, 0, int(offsets.size()) - 1))];
        }
    };
    Window shown() const
    {
        const AccessibleWindow bounds = AccessibleWindowOf(*view_);
        Window w{bounds.startBytes, {}, {}};
        w.text = utf16Of(*view_, bounds.startBytes, bounds.endBytes, &w.offsets);
        return w;
    }

    TextView *view_;
};

QAccessibleInterface *textViewAccessible(const QString &, QObject *object)
{
    auto *view = dynamic_cast<TextView *>(object);
    return view ? new TextViewAccessible(view) : nullptr;
}

}  // namespace

void InstallTextViewAccessible()
{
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
    const size_t lineEnd = line + 1 < text.LineCount() ? text.LineStart(line + 1) - 2 : text.LengthBytes();
    const size_t start =
        BoundaryAtOrBefore(text, std::max(lineStart, caret > windowSideBytes ? caret - windowSideBytes : 0));
    const size_t end = BoundaryAtOrBefore(text, std::min(lineEnd, caret + windowSideBytes));
    return {start, end};
}

int AccessibleOffsetOf(const TextView &view, const AccessibleWindow &window, size_t position)
{
    return int(utf16Of(view, window.startBytes, std::clamp(position, window.startBytes, window.endBytes)).size());
}

void TellAccessibleEdit(TextView &view, size_t position, const std::string &removed, const std::string &inserted)
{
    const AccessibleWindow window = AccessibleWindowOf(view);
    const int offset = AccessibleOffsetOf(view, window, position);
    std::vector<size_t> ignored;
    if (!removed.empty()) {
        QAccessibleTextRemoveEvent event(&view, offset, Utf16Of(removed, ignored));
        QAccessible::updateAccessibility(&event);
    }
    if (!inserted.empty()) {
        QAccessibleTextInsertEvent event(&view, offset, Utf16Of(inserted, ignored));
        QAccessible::updateAccessibility(&event);
    }
    TellAccessibleCaret(view);
}

void TellAccessibleCaret(TextView &view)
{
    QAccessibleTextCursorEvent event(&view, AccessibleOffsetOf(view, AccessibleWindowOf(view), view.Caret()));
    QAccessible::updateAccessibility(&event);
}
