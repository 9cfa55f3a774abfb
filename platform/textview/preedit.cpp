/*
 * Holds an input method's composing text, laid out again for every event in one unwrapped
 * QTextLayout line, so that its width, caret x, hit-testing and painting all read that line.
 */
#include "preedit.h"

#include <QInputMethodEvent>
#include <QPainter>
#include <QTextCharFormat>

#include <algorithm>

void Preedit::Set(const QInputMethodEvent &event, const QFont &font)
{
    text_ = event.preeditString();
    // With no Cursor attribute in the event, the caret stays at the end and shown.
    int caret = int(text_.size());
    caretShown_ = true;
    QList<QTextLayout::FormatRange> formats;
    for (const QInputMethodEvent::Attribute &a : event.attributes()) {
        if (a.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format = a.value.value<QTextFormat>().toCharFormat();
            // Only valid formats covering at least one unit are kept.
            if (format.isValid() && a.length > 0) formats.append({a.start, a.length, format});
        } else if (a.type == QInputMethodEvent::Cursor) {
            caret = std::clamp(a.start, 0, int(text_.size()));
            // A Cursor attribute of length 0 hides the method's caret.
            caretShown_ = a.length != 0;
        }
    }
    layout_.clearLayout();
    layout_.setText(text_);
    layout_.setFont(font);
    layout_.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout_.setTextOption(option);
    layout_.beginLayout();
    QTextLine line = layout_.createLine();
    layout_.endLayout();
    // If no valid line was made, the width and caret x stay 0.
    widthPx_ = line.isValid() ? line.naturalTextWidth() : 0;
    caretXPx_ = line.isValid() ? line.cursorToX(caret) : 0;
}

void Preedit::Clear()
{
    text_.clear();
    layout_.clearLayout();
    layout_.setText({});
    widthPx_ = caretXPx_ = 0;
    caretShown_ = true;
}

int Preedit::PlaceAtPx(double px) const
{
    // An empty preedit places everything at 0.
    if (text_.isEmpty() || layout_.lineCount() == 0) return 0;
    return layout_.lineAt(0).xToCursor(px);
}

void Preedit::Paint(QPainter &painter, double left, double baselineY) const
{
    if (text_.isEmpty() || layout_.lineCount() == 0) return;
    // draw takes the top left of the layout, so the line's ascent is taken off the baseline.
    layout_.draw(&painter, QPointF(left, baselineY - layout_.lineAt(0).ascent()));
}
