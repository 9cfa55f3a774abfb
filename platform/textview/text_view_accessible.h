// What an assistive technology reads of a text view: editable text with a
// text interface over a window of the text around the caret (the whole text
// while it is small), in UTF-16 units of that window, so that a large text
// is never converted whole. The view tells it of every insertion, deletion
// and caret move while one listens (TellAccessible*).
#pragma once

#include <QString>

#include <cstddef>
#include <string>

class TextView;

// Makes the accessible object of every text view this one.
void InstallTextViewAccessible();

// The window of the text an assistive technology sees, for the caret at
// `caret`: its first and last byte.
struct AccessibleWindow {
    size_t startBytes = 0;
    size_t endBytes = 0;
};
AccessibleWindow AccessibleWindowOf(const TextView &view);
// The UTF-16 offset of a position inside the window.
int AccessibleOffsetOf(const TextView &view, const AccessibleWindow &window, size_t position);

void TellAccessibleEdit(TextView &view, size_t position, const std::string &removed, const std::string &inserted);
void TellAccessibleCaret(TextView &view);
