#pragma once

#include <cstdint>
#include <string>

// An RGB colour (0x00BBGGRR as stored on the original platform is not used:
// this is 0xRRGGBB), or a system colour resolved from the palette when drawn.
using TColor = std::uint32_t;
constexpr TColor clWindowText = 0x80000008u;
bool IsSystemColor(TColor color);

struct TFont {
    std::string Name = "MS Sans Serif";
    int Height = -11;  // negative: character height in pixels
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    TColor Color = clWindowText;

    // Size in points at 96 pixels per inch, and back.
    int Size() const;
    void SetSize(int points);
    int PixelSize() const { return Height < 0 ? -Height : Height; }
    bool operator==(const TFont &other) const;
    bool operator!=(const TFont &other) const { return !(*this == other); }
};
