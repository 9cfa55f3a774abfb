// Where the caret may stand in a text, and where the keys that move it or
// delete from it take it; positions in bytes of a TextStorage.
//
// Caret stops are the boundaries of what a reader takes for one character: a
// grapheme, as Unicode's text segmentation finds it (an e with a combining
// acute, an emoji with its skin tone, a family joined by ZWJ, a flag, a
// Devanagari conjunct, a Thai syllable with its marks, Hangul jamo), except
// that a line break (CR LF) is one step and so is each bad byte (one that is
// not part of a well-formed UTF-8 sequence), whatever follows it. No grapheme
// spans a line break. A step reads only a window around the position, at
// most graphemeWindowBytes on each side and cut at the line's ends, so it
// costs the same on a 20 MB line as on a short one; a grapheme longer than
// the window (Zalgo text) is crossed in steps at the window's edge, each at
// a code point boundary.
//
// Words are those of the text control the memo had (Scintilla's default
// word characters over UTF-8): word characters (letters, digits, marks and
// underscore, of any script), runs of punctuation and symbols (bad bytes
// among them), runs of lone CRs and LFs, and blanks (space, tab, NUL, other
// controls and format characters, Unicode's spaces), which Ctrl+Left and
// Ctrl+Right skip. A code point that extends the one before it (a mark, a
// joiner, a skin tone, a tag, a pictograph after a ZWJ) takes its class, so that a
// word ends only between graphemes (the memo's control stops at a mark after
// a space). Each line break is a word of its own (the control took a run of
// them as one).
// A word scan reads at most wordWindowBytes of the line and stops there: a
// 20 MB line of letters is crossed by Ctrl+Right in 64 KB steps.
#pragma once

#include "text_storage.h"

#include <cstddef>
#include <string_view>

struct ByteRange {
    size_t beginBytes = 0;
    size_t endBytes = 0;
};

constexpr size_t graphemeWindowBytes = 1024;
constexpr size_t wordWindowBytes = size_t(64) << 10;

// One step right (the next caret stop after the position) and one step
// left (the last before it); the text's end and start stay where they are.
// A position that is no caret stop (inside a grapheme, or between the CR and
// the LF of a break) steps to the stops around it.
size_t NextCaretStop(const TextStorage &text, size_t positionBytes);
size_t PreviousCaretStop(const TextStorage &text, size_t positionBytes);
// The same over one line's bytes at hand (without its break), positions
// counted from the line's start.
size_t CaretStopBefore(std::string_view lineBytes, size_t positionBytes);

// Where Backspace at a caret stop deletes back to. The desktop's text boxes
// differ: Qt's delete one code point (both halves of a surrogate pair), so
// they leave half a flag or a lone joiner; GTK's follow Pango, which deletes
// the whole grapheme after a Latin, Cyrillic or Greek base character and one
// character otherwise, so that a typist mends a Devanagari conjunct or a
// Thai tone mark without retyping the syllable. This takes GTK's rule, but
// deletes an emoji (anything with a pictograph, a regional indicator, a skin
// tone, a ZWJ, a variation selector 16, a keycap or a tag) whole, as
// browsers do: deleting its last code point leaves a half flag or a family
// with a dangling joiner. A line break goes whole, a bad byte alone.
size_t BackspaceStart(const TextStorage &text, size_t positionBytes);

// The caret set by position (as TMemo::SetSelStart does): clamped to the
// text, never between the CR and the LF of a break (it goes before the CR),
// never inside a UTF-8 sequence whose lead byte promises the continuation
// bytes that follow it (it goes to the lead). Not a grapheme rule: a
// position after an e and before its combining acute stays there.
size_t BoundaryAtOrBefore(const TextStorage &text, size_t positionBytes);

// Ctrl+Right: past the rest of the word, punctuation run or line break at
// the position, then past the blanks after it; it stops at a line's end.
size_t WordStepRight(const TextStorage &text, size_t positionBytes);
// Ctrl+Left: back past the blanks before the position, then to the start of
// the word or punctuation run before them; from a line's start (or blanks
// only before the position) to the end of the line before.
size_t WordStepLeft(const TextStorage &text, size_t positionBytes);
// What Ctrl+Delete and Ctrl+Backspace delete without a selection: from the
// position to where Ctrl+Right goes, from where Ctrl+Left goes to the
// position.
inline size_t WordDeleteRightEnd(const TextStorage &text, size_t positionBytes)
{
    return WordStepRight(text, positionBytes);
}
inline size_t WordDeleteLeftStart(const TextStorage &text, size_t positionBytes)
{
    return WordStepLeft(text, positionBytes);
}

// What a double click selects: the word, punctuation run or run of blanks
// holding the character at the position; at a line's end the one before it;
// nothing on an empty line. At most wordWindowBytes on each side.
ByteRange WordAt(const TextStorage &text, size_t positionBytes);
