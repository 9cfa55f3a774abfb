// What an assistive technology reads of a text view: editable text with a
// text interface over a window of the text around the caret (the whole text
// while it is small), so that a large text is never converted whole.
//
// Offsets in that window count UTF-16 units, as Qt's own text boxes count
// them, and a line break (CR LF in the text) is one character, "\n"; a lone
// CR or LF is a character of its line and stays as it is. A bad byte is one
// U+FFFD. Lines are the view's visual rows, their breaks not included, as
// QPlainTextEdit gives them.
//
// While one listens, the view tells it of every change of the text (the
// range an edit or an undo step replaced), of every caret move and of every
// change of the selection (TellAccessible*).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

class TextView;
struct TextEdit;

// Makes the accessible object of every text view this one.
void InstallTextViewAccessible();

// The window of the text an assistive technology sees: its first byte and
// the byte past its last.
struct AccessibleWindow {
    size_t startBytes = 0;
    size_t endBytes = 0;
};
AccessibleWindow AccessibleWindowOf(const TextView &view);

// What an assistive technology saw before an edit; none while none listens.
struct AccessibleSight {
    size_t startBytes = 0;
    std::string bytes;  // of the window
};
std::optional<AccessibleSight> SightOfAccessible(const TextView &view);

// After an edit (`edit` in bytes of the text before and after) of a text seen so.
void TellAccessibleEdit(TextView &view, const AccessibleSight &before, const TextEdit &edit);
// After any change of the selection or the caret, edits included.
void TellAccessibleSelection(TextView &view);
