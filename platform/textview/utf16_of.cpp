/*
 * Turns a line's bytes into the UTF-16 that Qt's text classes take, recording for each UTF-16 unit
 * the byte it came from, plus one entry past the end. Utf16Window builds on Utf16Of, can fold each
 * CR LF into one "\n", and binary-searches that table to map between UTF-16 offsets and byte
 * positions. Utf16LengthOf counts the same units without building the text.
 */
#include "utf16_of.h"

#include "utf8_decode.h"

#include <algorithm>

QString Utf16Of(std::string_view bytes, std::vector<size_t> &offsetsBytes)
{
    QString text;
    text.reserve(qsizetype(bytes.size()));
    offsetsBytes.clear();
    offsetsBytes.reserve(bytes.size() + 1);
    size_t at = 0;
    while (at < bytes.size()) {
        const DecodedChar d = DecodeUtf8(bytes.data() + at, bytes.size() - at);
        if (d.bad) {
            text += QChar(QChar::ReplacementCharacter);
            offsetsBytes.push_back(at);
        } else if (QChar::requiresSurrogates(d.codePoint)) {
            text += QChar(QChar::highSurrogate(d.codePoint));
            text += QChar(QChar::lowSurrogate(d.codePoint));
            offsetsBytes.push_back(at);
            // Both halves of a pair share the pair's first byte, so the offsets stay sorted for
            // lower_bound and PositionOf on the low half gives the pair's start.
            offsetsBytes.push_back(at);
        } else {
            text += QChar(char16_t(d.codePoint));
            offsetsBytes.push_back(at);
        }
        at += d.lengthBytes;
    }
    offsetsBytes.push_back(at);
    return text;
}

Utf16Window::Utf16Window(std::string_view bytes, size_t start, LineBreaksAs breaks)
    : startBytes(start), endBytes(start + bytes.size())
{
    text = Utf16Of(bytes, offsetsBytes);
    if (breaks == LineBreaksAs::CrLf) return;
    // Each CR LF becomes the "\n" of its LF, at the CR's byte.
    qsizetype kept = 0;
    for (qsizetype unit = 0; unit < text.size(); ++unit, ++kept) {
        const bool lineBreak = text[unit] == u'\r' && unit + 1 < text.size() && text[unit + 1] == u'\n';
        text[kept] = lineBreak ? u'\n' : text[unit];
        offsetsBytes[size_t(kept)] = offsetsBytes[size_t(unit)];
        if (lineBreak) ++unit;
    }
    // The loop stops before the old end entry, so it is written here.
    offsetsBytes[size_t(kept)] = bytes.size();
    offsetsBytes.resize(size_t(kept) + 1);
    text.truncate(kept);
}

int Utf16Window::OffsetOf(size_t position) const
{
    const size_t inWindow = std::clamp(position, startBytes, endBytes) - startBytes;
    // lower_bound picks the first unit at or after the byte, so a position inside a character maps
    // to the unit of the character after it.
    return int(std::lower_bound(offsetsBytes.begin(), offsetsBytes.end(), inWindow) - offsetsBytes.begin());
}

size_t Utf16Window::PositionOf(int offset) const
{
    return startBytes + offsetsBytes[size_t(std::clamp(offset, 0, int(offsetsBytes.size()) - 1))];
}

QString Utf16Window::Between(size_t from, size_t to) const
{
    const int start = OffsetOf(from);
    return text.mid(start, std::max(0, OffsetOf(to) - start));
}

int Utf16LengthOf(std::string_view bytes, LineBreaksAs breaks)
{
    int units = 0;
    for (size_t at = 0; at < bytes.size(); ++units) {
        const DecodedChar d = DecodeUtf8(bytes.data() + at, bytes.size() - at);
        const bool lineBreak = breaks == LineBreaksAs::Newline && bytes[at] == '\r' && at + 1 < bytes.size() &&
                               bytes[at + 1] == '\n';
        if (!d.bad && QChar::requiresSurrogates(d.codePoint)) ++units;
        // A CR LF counts as one unit when breaks are Newline, matching the folded window.
        at += lineBreak ? 2 : d.lengthBytes;
    }
    return units;
}
