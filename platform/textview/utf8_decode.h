// Reading code points from a line's bytes, which need not be valid UTF-8.
// A byte that does not begin a complete, shortest-form sequence of a scalar
// value (no surrogates, nothing above U+10FFFF) is a bad byte on its own: the
// next sequence is looked for at the byte after it.
#pragma once

#include <cstddef>

struct DecodedChar {
    char32_t codePoint;  // meaningless for a bad byte
    size_t lengthBytes;  // 1 to 4
    bool bad;
};

inline DecodedChar DecodeUtf8(const char *bytes, size_t available)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    const unsigned char lead = p[0];
    if (lead < 0x80) return {lead, 1, false};
    size_t length;
    char32_t value, least;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, value = lead & 0x1F, least = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, value = lead & 0x0F, least = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, value = lead & 0x07, least = 0x10000;
    else return {lead, 1, true};
    if (length > available) return {lead, 1, true};
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return {lead, 1, true};
        value = (value << 6) | (p[i] & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {lead, 1, true};
    return {value, length, false};
}
