#include "run_classifier.h"

#include "graphemes.h"
#include "utf16_of.h"
#include "utf8_decode.h"

#include <QGlyphRun>
#include <QString>
#include <QTextLayout>

#include <algorithm>
#include <vector>

namespace {

bool needsNoShaping(QChar::Script script)
{
    switch (script) {
    case QChar::Script_Common:
    case QChar::Script_Latin:
    case QChar::Script_Greek:
    case QChar::Script_Cyrillic:
    case QChar::Script_Armenian:
    case QChar::Script_Georgian:
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Bopomofo:
    case QChar::Script_Hangul: return true;
    default: return false;
    }
}

bool carriesDirection(QChar::Direction direction)
{
    switch (direction) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
    case QChar::DirLRE:
    case QChar::DirLRO:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirPDF:
    case QChar::DirLRI:
    case QChar::DirRLI:
    case QChar::DirFSI:
    case QChar::DirPDI: return true;
    default: return false;
    }
}

// Code points that join the grapheme before or after them although their
// category says otherwise: conjoining Hangul jamo and the half-width kana
// sound marks.
bool joinsNeighbours(char32_t c)
{
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0xA960 && c <= 0xA97F) || (c >= 0xD7B0 && c <= 0xD7FF) ||
           c == 0xFF9E || c == 0xFF9F;
}

// A character of a script of its own, which sets the font of the common
// characters next to it.
bool isStrong(char32_t c) { return QChar::script(c) > QChar::Script_Common; }
bool isCommon(char32_t c) { return QChar::script(c) == QChar::Script_Common; }

}  // namespace

RunClassifier::RunClassifier(AdvanceCache &advances) : advances_(advances)
{
    for (char32_t c = 0; c < 0x80; ++c) kinds_[c] = classify(c);
}

RunClassifier::CharKind RunClassifier::classify(char32_t c)
{
    if (c == '\t') return CharKind::Tab;
    const QChar::Category category = QChar::category(c);
    if (category == QChar::Other_Control || category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
        return CharKind::Box;
    if (c > 0xFFFF) return CharKind::Shaped;
    switch (category) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned: return CharKind::Shaped;
    default: break;
    }
    if (carriesDirection(QChar::direction(c)) || !needsNoShaping(QChar::script(c)) || joinsNeighbours(c) ||
        (isStrong(c) && drawnInOwnFont(c)))
        return CharKind::Shaped;
    return advances_.advancePx(c) == AdvanceCache::NoGlyph ? CharKind::Shaped : CharKind::Fast;
}

RunClassifier::CharKind RunClassifier::kindOf(char32_t c)
{
    if (c > 0xFFFF) return classify(c);
    CharKind &kind = kinds_[c];
    if (kind == CharKind::Unknown) kind = classify(c);
    return kind;
}

RunClassifier::CharKind RunClassifier::kindAt(std::string_view line, size_t at, DecodedChar &decoded)
{
    decoded = DecodeUtf8(line.data() + at, line.size() - at);
    return decoded.bad ? CharKind::Box : kindOf(decoded.codePoint);
}

RunClassifier::CharKind RunClassifier::kindAt(std::string_view line, size_t at, size_t &lengthBytes)
{
    DecodedChar d;
    const CharKind kind = kindAt(line, at, d);
    lengthBytes = d.lengthBytes;
    return kind;
}

// Whether QTextLayout draws the script of this character, and the common
// characters after it, in another font than the one asked for: a space after
// it shows which.
bool RunClassifier::drawnInOwnFont(char32_t c)
{
    OwnFont &known = ownFont_[QChar::script(c)];
    if (known == OwnFont::Unknown) {
        const QString text = QString::fromUcs4(&c, 1) + QLatin1Char(' ');
        QTextLayout layout(text, advances_.shapedFont());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns(int(text.size() - 1), 1);
        const QRawFont &measured = advances_.rawFont();
        const bool own = !runs.isEmpty() && (runs.front().rawFont().familyName() != measured.familyName() ||
                                             runs.front().rawFont().styleName() != measured.styleName());
        known = own ? OwnFont::Yes : OwnFont::No;
    }
    return known == OwnFont::Yes;
}

// Whether a run at `at` begins a stretch that QTextLayout lays out apart: at
// the line's start, or after a tab or a box.
bool RunClassifier::startsStretch(std::string_view line, size_t at)
{
    if (at == 0) return true;
    size_t lead = at - 1;
    while (lead > 0 && at - lead < 4 && (static_cast<unsigned char>(line[lead]) & 0xC0) == 0x80) --lead;
    DecodedChar d;
    const CharKind kind = kindAt(line, lead, d);
    if (lead + d.lengthBytes != at) return true;  // a bad byte
    return kind == CharKind::Tab || kind == CharKind::Box;
}

// Whether the common characters from `from` lead to a character of a script
// drawn in its own font, within one shaped run's length.
bool RunClassifier::commonCharactersLead(std::string_view line, size_t from)
{
    for (size_t at = from; at < line.size() && at - from <= MaxShapedRunBytes;) {
        DecodedChar d;
        const CharKind kind = kindAt(line, at, d);
        if (kind == CharKind::Tab || kind == CharKind::Box) return false;
        if (isStrong(d.codePoint)) return kind == CharKind::Shaped && drawnInOwnFont(d.codePoint);
        at += d.lengthBytes;
    }
    return false;
}

// Whether the character at `at` belongs to the grapheme of the one at
// `previous` (a mark, a joiner or a variation selector does).
bool RunClassifier::joinsPrevious(std::string_view line, size_t previous, size_t at)
{
    size_t length;
    kindAt(line, at, length);
    std::vector<size_t> offsets;
    const QString pair = Utf16Of(line.substr(previous, at + length - previous), offsets);
    const qsizetype split = pair.size() - (pair.back().isLowSurrogate() ? 2 : 1);
    const std::vector<qsizetype> boundaries = GraphemeBoundariesOf(pair);
    return std::find(boundaries.begin(), boundaries.end(), split) == boundaries.end();
}

Run RunClassifier::runAt(std::string_view line, size_t from, size_t scanToBytes)
{
    DecodedChar firstChar;
    const CharKind first = kindAt(line, from, firstChar);
    size_t length = firstChar.lengthBytes;
    if (first == CharKind::Tab) return {RunKind::Tab, from, from + length};
    if (first == CharKind::Box) return {RunKind::Box, from, from + length};
    if (isCommon(firstChar.codePoint) && startsStretch(line, from) && commonCharactersLead(line, from))
        return {RunKind::Shaped, from, shapedRunEnd(line, from, true)};
    if (first == CharKind::Shaped) return {RunKind::Shaped, from, shapedRunEnd(line, from, false)};

    // Fast characters up to the next one of another kind; a shaped one may
    // attach to the fast character before it, which then begins a shaped run.
    size_t last = from;
    size_t at = from + length;
    const size_t asciiEnd = std::min(line.size(), scanToBytes);
    while (at < line.size()) {
        while (at < asciiEnd && static_cast<unsigned char>(line[at]) < 0x80 &&
               kinds_[static_cast<unsigned char>(line[at])] == CharKind::Fast)
            last = at++;
        if (at >= line.size()) break;
        const CharKind kind = kindAt(line, at, length);
        if (kind != CharKind::Fast) {
            if (kind != CharKind::Shaped || !joinsPrevious(line, last, at)) break;
            if (last == from) return {RunKind::Shaped, from, shapedRunEnd(line, from, false)};
            return {RunKind::Fast, from, last};
        }
        if (at >= scanToBytes) return {RunKind::Fast, from, at};
        last = at;
        at += length;
    }
    return {RunKind::Fast, from, at};
}

// A shaped run from `from`: shaped characters, fast ones that a shaped one
// joins, and common ones while the last script met is drawn in its own font
// (`inOwnFont`: from the start), up to a tab, a box, the line's end or
// another fast character; then widened to a grapheme boundary and held to
// MaxShapedRunBytes.
size_t RunClassifier::shapedRunEnd(std::string_view line, size_t from, bool inOwnFont)
{
    size_t length;
    DecodedChar d;
    const auto noteScript = [&](CharKind kind) {
        if (isStrong(d.codePoint)) inOwnFont = kind == CharKind::Shaped && drawnInOwnFont(d.codePoint);
    };
    noteScript(kindAt(line, from, d));
    size_t end = from + d.lengthBytes;
    while (end < line.size()) {
        const CharKind kind = kindAt(line, end, d);
        length = d.lengthBytes;
        if (kind == CharKind::Tab || kind == CharKind::Box) break;
        noteScript(kind);
        if (kind == CharKind::Fast && !(inOwnFont && isCommon(d.codePoint))) {
            const size_t next = end + length;
            size_t nextLength;
            if (next >= line.size() || kindAt(line, next, nextLength) != CharKind::Shaped ||
                !joinsPrevious(line, end, next))
                break;
        }
        end += length;
        if (end - from > MaxShapedRunBytes) break;
    }

    // The first grapheme boundary at or past the end, looking a few characters
    // further; or, when the run grew past its limit, the last one within it.
    size_t lookAhead = end;
    for (int n = 0; n < 4 && lookAhead < line.size(); ++n) {
        kindAt(line, lookAhead, length);
        lookAhead += length;
    }
    std::vector<size_t> offsets;
    const QString text = Utf16Of(line.substr(from, lookAhead - from), offsets);
    size_t cut = 0, cutAfterSpace = 0;
    for (const qsizetype at : GraphemeBoundariesOf(text)) {
        const size_t boundary = offsets[size_t(at)];
        if (boundary > MaxShapedRunBytes && cut > 0)
            return from + (cutAfterSpace > MaxShapedRunBytes / 2 ? cutAfterSpace : cut);
        if (boundary >= end - from) return from + boundary;
        cut = boundary;
        if (line[from + boundary - 1] == ' ') cutAfterSpace = boundary;
    }
    return lookAhead;
}
