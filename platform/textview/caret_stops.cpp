#include "caret_stops.h"

#include "graphemes.h"
#include "utf16_of.h"
#include "utf8_decode.h"

#include <QChar>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// Bytes decoded before a word scan's start, so that a mark there takes the
// class of what it follows.
constexpr size_t wordContextBytes = 32;
// A word scan first tries this much, as words are short.
constexpr size_t shortWordScanBytes = 256;

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The bytes a lead byte promises, checked no further (the memo's rule).
size_t sequenceLength(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

// The line holding a position, without its break: a position between the CR
// and the LF of a break lies past the end.
ByteRange lineAround(const TextStorage &text, size_t position)
{
    const size_t line = text.LineOf(position);
    const size_t begin = text.LineStart(line);
    const size_t end = line + 1 < text.LineCount() ? text.LineStart(line + 1) - 2 : text.LengthBytes();
    return {begin, end};
}

// A stretch of a line's bytes, cut where it starts or ends inside the line
// at a code point boundary (but never at `keep`, the position it is for).
struct Window {
    size_t beginBytes;
    std::string bytes;
};

Window windowOf(const TextStorage &text, const ByteRange &line, size_t begin, size_t end, size_t keep)
{
    for (int i = 0; i < 3 && begin > line.beginBytes && begin + 1 < keep && isContinuation(text.ByteAt(begin)); ++i)
        ++begin;
    for (int i = 0; i < 3 && end < line.endBytes && end > keep + 1 && isContinuation(text.ByteAt(end)); ++i) --end;
    return {begin, text.Copy(begin, end - begin)};
}

Window graphemeWindow(const TextStorage &text, const ByteRange &line, size_t position)
{
    const size_t begin = position - std::min(graphemeWindowBytes, position - line.beginBytes);
    const size_t end = position + std::min(graphemeWindowBytes, line.endBytes - position);
    return windowOf(text, line, begin, end, position);
}

// The caret stops of a window, from 0 to its size, relative to its start.
std::vector<size_t> stopsOf(const std::string &bytes)
{
    std::vector<size_t> offsets;
    const QString utf16 = Utf16Of(bytes, offsets);
    std::vector<size_t> stops{0};
    for (const qsizetype at : GraphemeBoundariesOf(utf16)) stops.push_back(offsets[size_t(at)]);
    // A bad byte stands as one U+FFFD of one byte; a mark after it is no
    // part of it.
    for (qsizetype i = 0; i < utf16.size(); ++i) {
        const size_t at = offsets[size_t(i)];
        if (utf16[i] == QChar::ReplacementCharacter && offsets[size_t(i) + 1] == at + 1) {
            stops.push_back(at);
            stops.push_back(at + 1);
        }
    }
    stops.push_back(bytes.size());
    std::sort(stops.begin(), stops.end());
    stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
    return stops;
}

bool emojiPart(char32_t c)
{
    return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2190 && c <= 0x2BFF) || c == 0x200D || c == 0xFE0F ||
           c == 0x20E3 || (c >= 0xE0020 && c <= 0xE007F);
}

// Whether Backspace takes the grapheme whole rather than its last code point.
bool deletedWhole(const std::string &grapheme)
{
    bool first = true;
    for (size_t at = 0; at < grapheme.size();) {
        const DecodedChar d = DecodeUtf8(grapheme.data() + at, grapheme.size() - at);
        if (d.bad) return true;
        if (first) {
            const QChar::Script script = QChar::script(d.codePoint);
            if (script == QChar::Script_Latin || script == QChar::Script_Greek || script == QChar::Script_Cyrillic)
                return true;
            first = false;
        }
        if (emojiPart(d.codePoint)) return true;
        at += d.lengthBytes;
    }
    return false;
}

// A lone CR or LF ends a line in other programs: runs of them are words of
// their own, as in the memo's control.
enum class WordClass { Blank, Word, Punctuation, LoneBreak };

WordClass classOf(const DecodedChar &d)
{
    if (d.bad) return WordClass::Punctuation;
    const char32_t c = d.codePoint;
    if (c < 0x80) {
        if (c == '\r' || c == '\n') return WordClass::LoneBreak;
        if (c <= ' ') return WordClass::Blank;
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')
            return WordClass::Word;
        return WordClass::Punctuation;
    }
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing: return WordClass::Word;
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other: return WordClass::Punctuation;
    default: return WordClass::Blank;
    }
}

bool extendsPrevious(char32_t c, char32_t previous)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing: return true;
    default: break;
    }
    return c == 0x200C || c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F) ||
           (previous == 0x200D && emojiPart(c));
}

// The code points of a window with their word classes; `endBytes` of the
// last is the window's end.
struct Unit {
    size_t beginBytes;
    WordClass wordClass;
};

std::vector<Unit> unitsOf(const Window &window)
{
    std::vector<Unit> units;
    const std::string &bytes = window.bytes;
    char32_t previous = 0;
    for (size_t at = 0; at < bytes.size();) {
        const DecodedChar d = DecodeUtf8(bytes.data() + at, bytes.size() - at);
        const char32_t c = d.bad ? 0xFFFD : d.codePoint;
        const WordClass wordClass =
            !units.empty() && !d.bad && extendsPrevious(c, previous) ? units.back().wordClass : classOf(d);
        units.push_back({window.beginBytes + at, wordClass});
        previous = c;
        at += d.lengthBytes;
    }
    return units;
}

// Forward from `position` within the line: past the run of the class found
// there when `runFirst`, then past blanks; stops at the line's end or after
// wordWindowBytes.
size_t scanRight(const TextStorage &text, const ByteRange &line, size_t position, bool runFirst)
{
    size_t stopped = position;
    for (const size_t reach : {shortWordScanBytes, wordWindowBytes}) {
        const size_t bound = std::min(line.endBytes, position + reach);
        // A few bytes past the bound, to decode the code point across it.
        const Window window = windowOf(text, line, position - std::min(wordContextBytes, position - line.beginBytes),
                                       std::min(line.endBytes, bound + 3), position);
        const std::vector<Unit> units = unitsOf(window);
        const size_t windowEnd = window.beginBytes + window.bytes.size();
        size_t i = 0;
        while (i < units.size() && units[i].beginBytes < position) ++i;
        const auto startOf = [&](size_t k) { return k < units.size() ? units[k].beginBytes : windowEnd; };
        if (runFirst && i < units.size()) {
            const WordClass run = units[i].wordClass;
            while (startOf(i) < bound && units[i].wordClass == run) ++i;
        }
        while (startOf(i) < bound && units[i].wordClass == WordClass::Blank) ++i;
        stopped = startOf(i);
        if (stopped < bound || bound == line.endBytes) return std::min(stopped, line.endBytes);
    }
    return stopped;
}

// Back from `position` within the line: past blanks, then past the run of
// the class before them; nothing when only blanks lie between the line's
// start and the position. Stops after wordWindowBytes.
std::optional<size_t> scanLeft(const TextStorage &text, const ByteRange &line, size_t position)
{
    size_t stopped = position;
    for (const size_t reach : {shortWordScanBytes, wordWindowBytes}) {
        const size_t begin = position - std::min(reach, position - line.beginBytes);
        const Window window = windowOf(text, line, begin, position, position);
        const std::vector<Unit> units = unitsOf(window);
        const bool cut = window.beginBytes > line.beginBytes;
        size_t i = units.size();
        while (i > 0 && units[i - 1].wordClass == WordClass::Blank) --i;
        if (i == 0 && !cut) return std::nullopt;
        if (i > 0) {
            const WordClass run = units[i - 1].wordClass;
            while (i > 0 && units[i - 1].wordClass == run) --i;
        }
        stopped = i < units.size() ? units[i].beginBytes : window.beginBytes;
        if (i > 0 || !cut) return stopped;
    }
    return stopped;
}

}  // namespace

size_t NextCaretStop(const TextStorage &text, size_t positionBytes)
{
    if (positionBytes >= text.LengthBytes()) return text.LengthBytes();
    const ByteRange line = lineAround(text, positionBytes);
    if (positionBytes >= line.endBytes) return line.endBytes + 2;
    const Window window = graphemeWindow(text, line, positionBytes);
    for (const size_t stop : stopsOf(window.bytes))
        if (window.beginBytes + stop > positionBytes) return window.beginBytes + stop;
    return window.beginBytes + window.bytes.size();
}

size_t PreviousCaretStop(const TextStorage &text, size_t positionBytes)
{
    const size_t position = std::min(positionBytes, text.LengthBytes());
    if (position == 0) return 0;
    const ByteRange line = lineAround(text, position);
    if (position > line.endBytes) return line.endBytes;
    if (position == line.beginBytes) return position - 2;
    const Window window = graphemeWindow(text, line, position);
    const std::vector<size_t> stops = stopsOf(window.bytes);
    for (auto stop = stops.rbegin(); stop != stops.rend(); ++stop)
        if (window.beginBytes + *stop < position) return window.beginBytes + *stop;
    return window.beginBytes;
}

size_t BackspaceStart(const TextStorage &text, size_t positionBytes)
{
    const size_t position = std::min(positionBytes, text.LengthBytes());
    const size_t previous = PreviousCaretStop(text, position);
    if (position - previous <= 1) return previous;
    const std::string grapheme = text.Copy(previous, position - previous);
    if (grapheme == "\r\n" || deletedWhole(grapheme)) return previous;
    size_t last = 0;
    for (size_t at = 0; at < grapheme.size();) {
        last = at;
        at += DecodeUtf8(grapheme.data() + at, grapheme.size() - at).lengthBytes;
    }
    return previous + last;
}

size_t BoundaryAtOrBefore(const TextStorage &text, size_t positionBytes)
{
    const size_t length = text.LengthBytes();
    size_t position = std::min(positionBytes, length);
    if (position == 0 || position == length) return position;
    if (text.ByteAt(position) == '\n' && text.ByteAt(position - 1) == '\r') return position - 1;
    if (!isContinuation(text.ByteAt(position))) return position;
    for (size_t back = 1; back <= 3 && back <= position; ++back) {
        const unsigned char lead = text.ByteAt(position - back);
        if (isContinuation(lead)) continue;
        const size_t need = sequenceLength(lead);
        bool wellFormed = need > back && position - back + need <= length;
        for (size_t i = 1; wellFormed && i < need; ++i) wellFormed = isContinuation(text.ByteAt(position - back + i));
        return wellFormed ? position - back : position;
    }
    return position;
}

size_t WordStepRight(const TextStorage &text, size_t positionBytes)
{
    const size_t length = text.LengthBytes();
    if (positionBytes >= length) return length;
    const ByteRange line = lineAround(text, positionBytes);
    if (positionBytes < line.endBytes) return scanRight(text, line, positionBytes, true);
    const size_t next = line.endBytes + 2;
    return scanRight(text, lineAround(text, next), next, false);
}

size_t WordStepLeft(const TextStorage &text, size_t positionBytes)
{
    const size_t position = std::min(positionBytes, text.LengthBytes());
    if (position == 0) return 0;
    const ByteRange line = lineAround(text, position);
    if (position > line.endBytes) return line.endBytes;
    if (const std::optional<size_t> start = scanLeft(text, line, position)) return *start;
    return line.beginBytes >= 2 ? line.beginBytes - 2 : 0;
}

ByteRange WordAt(const TextStorage &text, size_t positionBytes)
{
    size_t position = std::min(positionBytes, text.LengthBytes());
    const ByteRange line = lineAround(text, position);
    position = std::min(position, line.endBytes);
    if (line.beginBytes == line.endBytes) return {position, position};
    const size_t begin = position - std::min(wordWindowBytes, position - line.beginBytes);
    const size_t end = position + std::min(wordWindowBytes, line.endBytes - position);
    const Window window = windowOf(text, line, begin, end, position);
    const std::vector<Unit> units = unitsOf(window);
    const size_t windowEnd = window.beginBytes + window.bytes.size();
    // The unit holding the position, or the last one at the line's end.
    size_t k = 0;
    while (k + 1 < units.size() && units[k + 1].beginBytes <= position) ++k;
    const WordClass run = units[k].wordClass;
    size_t first = k, last = k;
    while (first > 0 && units[first - 1].wordClass == run) --first;
    while (last + 1 < units.size() && units[last + 1].wordClass == run) ++last;
    return {units[first].beginBytes, last + 1 < units.size() ? units[last + 1].beginBytes : windowEnd};
}
