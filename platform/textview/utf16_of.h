// A stretch of a line's bytes as UTF-16 for Qt's text classes, each bad byte
// standing as one U+FFFD, with the byte offset of every UTF-16 unit and one past
// the end, so that positions Qt answers in UTF-16 units map back to bytes.
#pragma once

#include <QString>

#include <cstddef>

#include <string_view>
#include <vector>

QString Utf16Of(std::string_view bytes, std::vector<size_t> &offsetsBytes);

// How many UTF-16 units Qt's text boxes count in a text's bytes: a bad byte
// one, a CR LF one, as a line break is.
size_t Utf16UnitsOf(std::string_view bytes);

// A stretch of a text as UTF-16, with the way between its UTF-16 offsets and
// the text's byte positions.
struct Utf16Window {
    size_t startBytes = 0;
    QString text;
    std::vector<size_t> offsetsBytes;  // from startBytes, as Utf16Of gives them

    Utf16Window() = default;
    Utf16Window(std::string_view bytes, size_t startBytes);
    // The offset of a position, clamped to the stretch; the position of an
    // offset, clamped to the stretch and put before a surrogate pair it halves.
    int OffsetOf(size_t position) const;
    size_t PositionOf(int offset) const;
};
