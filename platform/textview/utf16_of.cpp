#include "utf16_of.h"

#include "utf8_decode.h"

#include <algorithm>

size_t Utf16UnitsOf(std::string_view bytes)
{
    size_t units = 0;
    for (size_t at = 0; at < bytes.size(); ++units) {
        const DecodedChar d = DecodeUtf8(bytes.data() + at, bytes.size() - at);
        const bool lineBreak = bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n';
        if (!d.bad && QChar::requiresSurrogates(d.codePoint)) ++units;
        at += lineBreak ? 2 : d.lengthBytes;
    }
    return units;
}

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

Utf16Window::Utf16Window(std::string_view bytes, size_t start) : startBytes(start)
{
    text = Utf16Of(bytes, offsetsBytes);
}

int Utf16Window::OffsetOf(size_t position) const
{
    const size_t inWindow = position > startBytes ? position - startBytes : 0;
    return int(std::lower_bound(offsetsBytes.begin(), offsetsBytes.end(), inWindow) - offsetsBytes.begin());
}

size_t Utf16Window::PositionOf(int offset) const
{
    return startBytes + offsetsBytes[size_t(std::clamp(offset, 0, int(offsetsBytes.size()) - 1))];
}
