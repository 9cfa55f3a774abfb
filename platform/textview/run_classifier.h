// How each stretch of a line's bytes is measured. A line is cut into runs:
// - Fast: characters whose advances simply add up (AdvanceCache): each is a
//   grapheme of one code point in the Basic Multilingual Plane, in a script
//   that needs no shaping (Latin, Greek, Cyrillic, Armenian, Georgian, Han,
//   kana, Bopomofo, Hangul syllables, and the common punctuation and symbols),
//   with no right-to-left or Arabic-number direction, not a mark, joiner,
//   variation selector, format, private-use or unassigned code point, and the
//   font has a glyph for it;
// - Tab: one tab, reaching the next tab stop;
// - Box: one bad byte, or one control character (C0, DEL, C1, the line and
//   paragraph separators), drawn as a marked box of fixed width: one caret step;
// - Shaped: everything else, laid out by QTextLayout. A shaped run takes the
//   fast character before it when they share a grapheme (the base of a mark,
//   a joiner or a variation selector), ends on a grapheme boundary, and is cut
//   at one once it grows past MaxShapedRunBytes (after a space where it can),
//   so that no layout is ever made of a huge stretch.
// Qt draws each script in a font of its own when the font asked for does not
// serve it (Devanagari in DejaVu Sans or Noto Sans takes Lohit Devanagari),
// and with it the common characters next to it (spaces, digits, punctuation):
// those that follow a character of such a script, and those at the start of
// a stretch between tabs and boxes that precede one. They are drawn in that
// font, not the measured one, so they belong to its shaped run. Which scripts
// are so is asked of QTextLayout once for each.
// Runs found from any run boundary are the same as those found from the line's
// start, so a walk may begin at any boundary it has seen before.
#pragma once

#include "advances.h"
#include "utf8_decode.h"

#include <QChar>

#include <array>
#include <cstdint>
#include <string_view>

enum class RunKind : std::uint8_t { Fast, Tab, Box, Shaped };

struct Run {
    RunKind kind;
    size_t beginBytes;
    size_t endBytes;
};

class RunClassifier {
public:
    explicit RunClassifier(AdvanceCache &advances);
    RunClassifier(const RunClassifier &) = delete;
    RunClassifier &operator=(const RunClassifier &) = delete;

    AdvanceCache &advances() const { return advances_; }

    // The run that begins at `fromBytes`, a run boundary of the line. A fast
    // run may be cut short soon after `scanToBytes`, between two fast
    // characters: that too is a run boundary.
    Run runAt(std::string_view line, size_t fromBytes, size_t scanToBytes = size_t(-1));

    static constexpr size_t MaxShapedRunBytes = 1024;

private:
    enum class CharKind : std::uint8_t { Unknown, Fast, Tab, Box, Shaped };
    CharKind kindAt(std::string_view line, size_t at, size_t &lengthBytes);
    CharKind kindAt(std::string_view line, size_t at, DecodedChar &decoded);
    CharKind kindOf(char32_t codePoint);
    CharKind classify(char32_t codePoint);
    size_t shapedRunEnd(std::string_view line, size_t fromBytes, bool inOwnFont);
    bool joinsPrevious(std::string_view line, size_t previousBytes, size_t atBytes);
    bool startsStretch(std::string_view line, size_t atBytes);
    bool commonCharactersLead(std::string_view line, size_t fromBytes);
    bool drawnInOwnFont(char32_t codePoint);

    AdvanceCache &advances_;
    std::array<CharKind, 0x10000> kinds_{};  // the BMP's code points, found as they are met
    enum class OwnFont : std::uint8_t { Unknown, No, Yes };
    std::array<OwnFont, QChar::ScriptCount> ownFont_{};  // of each script, found as they are met
};
