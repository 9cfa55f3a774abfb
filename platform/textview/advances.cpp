/*
 * Builds the per-font advance cache. The constructor derives the two kerning-free fonts, takes the
 * raw font from the unshaped one, fills the ASCII table in one batch query and from it derives the
 * 64ths table and the box width. lookUp asks the raw font about one code point at a time, and
 * other keeps each answer in others_, misses included.
 */
#include "advances.h"

#include <algorithm>
#include <cmath>

namespace {

QFont withoutKerning(QFont font, bool shaping)
{
    font.setKerning(false);
    QFont::StyleStrategy strategy = font.styleStrategy();
    // Shaping on clears PreferNoShaping; shaping off sets it.
    font.setStyleStrategy(
        QFont::StyleStrategy(shaping ? strategy & ~QFont::PreferNoShaping : strategy | QFont::PreferNoShaping));
    return font;
}

}  // namespace

AdvanceCache::AdvanceCache(const QFont &font)
    : measured_(withoutKerning(font, false)), shaped_(withoutKerning(font, true)), raw_(QRawFont::fromFont(measured_))
{
    QChar chars[128];
    for (int c = 0; c < 128; ++c) chars[c] = QChar(c);
    quint32 indexes[128];
    // Set to 128 on the way in; requiring 128 back means one glyph per character.
    int count = 128;
    QPointF advances[128];
    if (raw_.glyphIndexesForChars(chars, 128, indexes, &count) && count == 128 &&
        raw_.advancesForGlyphIndexes(indexes, advances, 128)) {
        for (int c = 0; c < 128; ++c) {
            // Index 0 leaves the default Glyph, which has NoGlyph as its advance.
            if (indexes[c] != 0) ascii_[c] = {indexes[c], advances[c].x()};
        }
    }
    std::array<std::int32_t, 128> ascii64{};
    bool exact = true;
    for (int c = 0; c < 128; ++c) {
        // NoGlyph counts as 0 here. At 7.5 px, 480 is exact; at 7.3 px, 467.2 rounds to 467, so no
        // 64ths table is kept at all.
        const double units = std::max(0.0, ascii_[c].advancePx) * 64;
        ascii64[c] = std::int32_t(std::lround(units));
        exact = exact && ascii64[c] == units;
    }
    if (exact) ascii64_ = ascii64;
    // A digit of 7.2 px gives ceil 8 + 2 = 10 px.
    const double digitPx = ascii_['0'].advancePx > 0 ? ascii_['0'].advancePx : raw_.averageCharWidth();
    boxWidthPx_ = std::ceil(digitPx) + 2;
}

AdvanceCache::Glyph AdvanceCache::lookUp(char32_t codePoint) const
{
    QChar chars[2];
    int length = 1;
    if (QChar::requiresSurrogates(codePoint)) {
        chars[0] = QChar::highSurrogate(codePoint);
        chars[1] = QChar::lowSurrogate(codePoint);
        length = 2;
    } else {
        chars[0] = QChar(char16_t(codePoint));
    }
    quint32 index = 0;
    int count = 1;
    // Above U+FFFF the code point is two UTF-16 units, but it must still map to exactly one
    // nonzero glyph. Otherwise the default Glyph comes back.
    if (!raw_.glyphIndexesForChars(chars, length, &index, &count) || count != 1 || index == 0) return {};
    QPointF advance;
    if (!raw_.advancesForGlyphIndexes(&index, &advance, 1)) return {};
    return {index, advance.x()};
}

const AdvanceCache::Glyph &AdvanceCache::other(char32_t codePoint)
{
    auto found = others_.find(codePoint);
    // Misses are stored too, so each code point is queried once; the reference stays valid as the
    // map grows.
    if (found == others_.end()) found = others_.emplace(codePoint, lookUp(codePoint)).first;
    return found->second;
}
