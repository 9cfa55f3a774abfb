/*
 * Caret moves in byte offsets of a TextStorage. A step goes over one UTF-8 character or a whole CR
 * LF pair. Word moves take each byte's class alone, from four classes, and every byte from 0x80 up
 * counts as a word byte, so a non-ASCII character is never split. PreviousCaretStop snaps through
 * BoundaryAtOrBefore, and the Backspace and word-delete functions reuse the step functions
 * unchanged.
 */
#include "caret_moves.h"

#include "utf8_decode.h"

#include <algorithm>

namespace {

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The character starting at a position: its length in bytes.
size_t charLengthAt(const TextStorage &text, size_t position)
{
    // Four bytes is the longest UTF-8 character. At the end, nothing is copied and 0 comes back.
    const std::string bytes = text.Copy(position, 4);
    if (bytes.empty()) return 0;
    return DecodeUtf8(bytes.data(), bytes.size()).lengthBytes;
}

enum class CharClass { Space, LineBreak, Word, Punctuation };

CharClass classAt(const TextStorage &text, size_t position)
{
    const unsigned char c = static_cast<unsigned char>(text.ByteAt(position));
    if (c == '\r' || c == '\n') return CharClass::LineBreak;
    if (c == ' ' || c == '\t') return CharClass::Space;
    // (c | 0x20) folds ASCII capitals to lower case, so one range test covers both.
    if (c >= 0x80 || c == '_' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'))
        return CharClass::Word;
    return CharClass::Punctuation;
}

}  // namespace

size_t BoundaryAtOrBefore(const TextStorage &text, size_t position)
{
    const size_t length = text.LengthBytes();
    position = std::min(position, length);
    if (position == 0 || position == length) return position;
    // A position on the LF of a pair moves to its CR.
    if (text.ByteAt(position) == '\n' && text.ByteAt(position - 1) == '\r') return position - 1;
    if (!isContinuation(text.ByteAt(position))) return position;
    // For "é" (C3 A9) at 10 and position 11: A9 is a continuation byte, C3 at back 1 decodes to
    // length 2 > 1, so the result is 10.
    for (size_t back = 1; back <= 3 && back <= position; ++back) {
        if (isContinuation(text.ByteAt(position - back))) continue;
        if (charLengthAt(text, position - back) > back) return position - back;
        break;
    }
    return position;
}

size_t NextCaretStop(const TextStorage &text, size_t position)
{
    if (position >= text.LengthBytes()) return text.LengthBytes();
    if (text.ByteAt(position) == '\r' && text.ByteAt(position + 1) == '\n') return position + 2;
    // The max keeps a step moving even when decoding gives length 0.
    return position + std::max<size_t>(1, charLengthAt(text, position));
}

size_t PreviousCaretStop(const TextStorage &text, size_t position)
{
    if (position == 0) return 0;
    // Steps one byte back, then snaps to a character or pair start.
    return BoundaryAtOrBefore(text, position - 1);
}

size_t BackspaceStart(const TextStorage &text, size_t position) { return PreviousCaretStop(text, position); }

size_t WordStepRight(const TextStorage &text, size_t position)
{
    const size_t length = text.LengthBytes();
    if (position >= length) return length;
    const CharClass start = classAt(text, position);
    // A break moves one caret stop, so CR LF is one step.
    if (start == CharClass::LineBreak) return NextCaretStop(text, position);
    while (position < length && classAt(text, position) == start) ++position;
    while (position < length && classAt(text, position) == CharClass::Space) ++position;
    // In "foo  bar" from 0: past "foo" to 3, past the spaces to 5.
    return position;
}

size_t WordStepLeft(const TextStorage &text, size_t position)
{
    while (position > 0 && classAt(text, position - 1) == CharClass::Space) --position;
    if (position == 0) return 0;
    const CharClass before = classAt(text, position - 1);
    // The break before moves one stop back, taking CR LF as one.
    if (before == CharClass::LineBreak) return PreviousCaretStop(text, position);
    while (position > 0 && classAt(text, position - 1) == before) --position;
    return position;
}

size_t WordDeleteLeftStart(const TextStorage &text, size_t position) { return WordStepLeft(text, position); }

size_t WordDeleteRightEnd(const TextStorage &text, size_t position) { return WordStepRight(text, position); }

std::pair<size_t, size_t> WordAt(const TextStorage &text, size_t position)
{
    const size_t length = text.LengthBytes();
    if (length == 0) return {0, 0};
    // A position at the end takes the last byte's word.
    if (position >= length) position = length - 1;
    const CharClass at = classAt(text, position);
    // A break yields an empty range at the position.
    if (at == CharClass::LineBreak) return {position, position};
    size_t start = position, end = position;
    while (start > 0 && classAt(text, start - 1) == at) --start;
    while (end < length && classAt(text, end) == at) ++end;
    return {start, end};
}

size_t CaretStopBefore(std::string_view line, size_t position)
{
    if (position == 0) return 0;
    // Backs over continuation bytes to a lead without checking its length.
    --position;
    while (position > 0 && isContinuation(line[position])) --position;
    return position;
}
