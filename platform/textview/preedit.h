// What an input method is composing at the caret: text that is no part of
// the text until the method commits it. It is drawn at the caret with the
// formats the method gives each stretch of it (plain where it gives none),
// and the method says where its own caret stands in it, in UTF-16 units of
// the preedit, and whether that caret is shown at all.
#pragma once

#include <QString>
#include <QTextLayout>

class QInputMethodEvent;
class QPainter;

class Preedit {
public:
    // The preedit an event brings (none when its preedit string is empty),
    // laid out in that font.
    void Set(const QInputMethodEvent &event, const QFont &font);
    void Clear();
    bool IsEmpty() const { return text_.isEmpty(); }
    const QString &Text() const { return text_; }
    double WidthPx() const { return widthPx_; }
    // The x of the method's caret from the preedit's left edge.
    double CaretXPx() const { return caretXPx_; }
    bool CaretShown() const { return caretShown_; }
    // The place in it, in UTF-16 units, nearest to `px` from its left edge.
    int PlaceAtPx(double px) const;
    // Draws it with its left edge at `left` and its baseline at
    // `baselineY`, in the painter's pen where a format gives no colour.
    void Paint(QPainter &painter, double left, double baselineY) const;

private:
    QString text_;
    QTextLayout layout_;
    double widthPx_ = 0;
    double caretXPx_ = 0;
    bool caretShown_ = true;
};
