// A stretch of a line's bytes as UTF-16 for Qt's text classes, each bad byte
// standing as one U+FFFD, with the byte offset of every UTF-16 unit and one past
// the end, so that positions Qt answers in UTF-16 units map back to bytes.
#pragma once

#include <QString>

#include <cstddef>

#include <string_view>
#include <vector>

QString Utf16Of(std::string_view bytes, std::vector<size_t> &offsetsBytes);

// How a stretch across lines shows a line break (CR LF): as its two
// characters, or as one "\n" at the CR's byte, as Qt's text boxes give
// their text to input methods and assistive technologies.
enum class LineBreaksAs { CrLf, Newline };

// A stretch of a text as UTF-16, with the way between its UTF-16 offsets and
// the text's byte positions.
struct Utf16Window {
    size_t startBytes = 0;
    size_t endBytes = 0;
    QString text;
    std::vector<size_t> offsetsBytes;  // from startBytes, of each unit and one past the end

    Utf16Window() = default;
    Utf16Window(std::string_view bytes, size_t startBytes, LineBreaksAs breaks = LineBreaksAs::CrLf);
    // The offset of a position, clamped to the stretch; the position of an
    // offset, clamped to the stretch and put before a surrogate pair it halves.
    int OffsetOf(size_t position) const;
    size_t PositionOf(int offset) const;
    // The text between two positions, each clamped to the stretch.
    QString Between(size_t from, size_t to) const;
};

// The UTF-16 units the bytes make, counted without making them.
int Utf16LengthOf(std::string_view bytes, LineBreaksAs breaks);
