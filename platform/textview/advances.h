// The advance of each character of one font, in pixels, for runs that need no
// shaping. The font is measured with kerning and shaping off, so the width of
// such a run is the sum of its characters' advances, and Qt lays it out with
// exactly those advances. They come from QRawFont (glyphIndexesForChars and
// advancesForGlyphIndexes) rather than QFontMetricsF: both agree with
// QTextLayout to the 1/64 px for every character the font has, but QRawFont
// does no fallback, so a character missing from the font shows as glyph 0
// where QFontMetricsF answers with another font's advance; it also takes many
// characters at once and gives the glyph indexes a glyph run is drawn with.
// ASCII sits in an array filled when the cache is made, other code points in a
// map filled as they are asked for. Not for use from two threads at once.
#pragma once

#include <QFont>
#include <QRawFont>

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>

class AdvanceCache {
public:
    explicit AdvanceCache(const QFont &font);
    AdvanceCache(const AdvanceCache &) = delete;
    AdvanceCache &operator=(const AdvanceCache &) = delete;

    // Kerning and shaping off: runs measured here are drawn with this font.
    const QFont &measuredFont() const { return measured_; }
    // Kerning off, shaping on: runs that need shaping are laid out with this.
    const QFont &shapedFont() const { return shaped_; }
    // The measured font's glyphs, to draw fast runs with.
    const QRawFont &rawFont() const { return raw_; }

    static constexpr double NoGlyph = -1;
    struct Glyph {
        quint32 index = 0;  // 0: the font has no glyph for the code point
        double advancePx = NoGlyph;  // NoGlyph when it has none
    };
    const Glyph &glyph(char32_t codePoint) { return codePoint < 0x80 ? ascii_[codePoint] : other(codePoint); }
    double advancePx(char32_t codePoint) { return glyph(codePoint).advancePx; }
    // ASCII advances in 64ths of a pixel, the unit Qt lays text out in, for
    // sums without rounding; none when the font's advances are not in it.
    const std::array<std::int32_t, 128> *asciiAdvances64() const { return ascii64_ ? &*ascii64_ : nullptr; }

    double spaceAdvancePx() const { return ascii_[' '].advancePx; }
    // Tabs stop every 8 spaces, as the memo's always have.
    double tabStopPx() const { return 8 * spaceAdvancePx(); }
    // A bad byte or a control character is drawn as a box as wide as a digit,
    // in whole pixels, with a pixel of room either side so that boxes in a row
    // stay apart.
    double boxWidthPx() const { return boxWidthPx_; }

private:
    Glyph lookUp(char32_t codePoint) const;
    const Glyph &other(char32_t codePoint);

    QFont measured_;
    QFont shaped_;
    QRawFont raw_;
    std::array<Glyph, 128> ascii_;
    std::optional<std::array<std::int32_t, 128>> ascii64_;
    std::unordered_map<char32_t, Glyph> others_;
    double boxWidthPx_;
};
