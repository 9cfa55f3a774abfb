#include "caret_stops.h"

#include "graphemes.h"
#include "utf16_of.h"
#include "utf8_decode.h"

#include <QChar>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Bytes decoded before a word scan's start, so that a mark there takes the
// class of what it follows.
constexpr size_t wordContextBytes = 32;
// A step first reads this much on each side, as graphemes are short.
constexpr size_t shortGraphemeReachBytes = 64;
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
    return {text.LineStart(line), text.LineEndBytes(line)};
}

// Where a window's bytes come from: the text, or one line's bytes at hand.
struct TextSource {
    const TextStorage &text;
    unsigned char At(size_t at) const { return static_cast<unsigned char>(text.ByteAt(at)); }
    std::string Copy(size_t at, size_t bytes) const { return text.Copy(at, bytes); }
};
struct LineSource {
    std::string_view line;
    unsigned char At(size_t at) const { return static_cast<unsigned char>(line[at]); }
    std::string Copy(size_t at, size_t bytes) const { return std::string(line.substr(at, bytes)); }
};

// A stretch of a line's bytes, cut where it starts or ends inside the line
// at a code point boundary (but never at `keep`, the position it is for).
struct Window {
    size_t beginBytes;
    std::string bytes;
};

template <class Source>
Window windowOf(const Source &source, const ByteRange &line, size_t begin, size_t end, size_t keep)
{
    for (int i = 0; i < 3 && begin > line.beginBytes && begin + 1 < keep && isContinuation(source.At(begin)); ++i)
        ++begin;
    for (int i = 0; i < 3 && end < line.endBytes && end > keep + 1 && isContinuation(source.At(end)); ++i) --end;
    return {begin, source.Copy(begin, end - begin)};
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

// The caret stops of the line near a position, in bytes of the text, from
// the window's start to its end. Nothing before a printable ASCII character
// changes the graphemes after it, so a window cut inside the line starts at
// the first one it holds before the position: then the stops from there on
// are the line's own ("settled on the left").
struct NearStops {
    std::vector<size_t> stops;
    bool settledBefore;
    bool cutAfter;
};

template <class Source>
NearStops stopsNear(const Source &source, const ByteRange &line, size_t position, size_t reachBytes)
{
    const size_t begin = position - std::min(reachBytes, position - line.beginBytes);
    const size_t end = position + std::min(reachBytes, line.endBytes - position);
    const Window window = windowOf(source, line, begin, end, position);
    size_t skip = 0;
    bool settled = window.beginBytes == line.beginBytes;
    if (!settled) {
        const size_t before = position - window.beginBytes;
        while (skip < before && !(window.bytes[skip] >= 0x20 && window.bytes[skip] < 0x7F)) ++skip;
        settled = skip < before;
        if (!settled) skip = 0;
    }
    NearStops near{stopsOf(window.bytes.substr(skip)), settled,
                   window.beginBytes + window.bytes.size() < line.endBytes};
    for (size_t &stop : near.stops) stop += window.beginBytes + skip;
    return near;
}

// The last caret stop before a position inside a line (after its start).
template <class Source> size_t stopBefore(const Source &source, const ByteRange &line, size_t position)
{
    size_t previous = position;
    for (const size_t reach : {shortGraphemeReachBytes, graphemeWindowBytes}) {
        const NearStops near = stopsNear(source, line, position, reach);
        previous = *(std::lower_bound(near.stops.begin(), near.stops.end(), position) - 1);
        if (near.settledBefore) break;
    }
    return previous;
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
    return c >= 0x300 && (ExtendsGrapheme(c) || (previous == 0x200D && emojiPart(c)));
}

// A window's code points in runs of one word class; a run also begins at
// `splitAt`. A run ends where the next begins, the last at the window's end.
struct Run {
    size_t beginBytes;
    WordClass wordClass;
};

std::vector<Run> runsOf(const Window &window, size_t splitAt)
{
    std::vector<Run> runs;
    const std::string &bytes = window.bytes;
    char32_t previous = 0;
    WordClass last = WordClass::Blank;
    for (size_t at = 0; at < bytes.size();) {
        const unsigned char byte = static_cast<unsigned char>(bytes[at]);
        DecodedChar d{byte, 1, false};  // nothing to decode below 0x80
        if (byte >= 0x80) d = DecodeUtf8(bytes.data() + at, bytes.size() - at);
        const char32_t c = d.bad ? 0xFFFD : d.codePoint;
        const WordClass wordClass = at > 0 && !d.bad && extendsPrevious(c, previous) ? last : classOf(d);
        const size_t begin = window.beginBytes + at;
        if (runs.empty() || wordClass != last || begin == splitAt) runs.push_back({begin, wordClass});
        previous = c;
        last = wordClass;
        at += d.lengthBytes;
    }
    return runs;
}

size_t endOf(const Window &window) { return window.beginBytes + window.bytes.size(); }

// Forward from `position` within the line: past the run at the position
// when `runFirst`, then past blanks; stops at the line's end or after
// wordWindowBytes.
size_t scanRight(const TextStorage &text, const ByteRange &line, size_t position, bool runFirst)
{
    size_t stopped = position;
    for (const size_t reach : {shortWordScanBytes, wordWindowBytes}) {
        const Window window =
            windowOf(TextSource{text}, line, position - std::min(wordContextBytes, position - line.beginBytes),
                     position + std::min(reach, line.endBytes - position), position);
        const std::vector<Run> runs = runsOf(window, position);
        const auto startOf = [&](size_t k) { return k < runs.size() ? runs[k].beginBytes : endOf(window); };
        size_t i = 0;
        while (i < runs.size() && runs[i].beginBytes < position) ++i;
        if (runFirst && i < runs.size()) ++i;
        if (i < runs.size() && runs[i].wordClass == WordClass::Blank) ++i;
        stopped = startOf(i);
        if (stopped < endOf(window) || endOf(window) == line.endBytes) break;
    }
    return stopped;
}

// Back from `position` within the line: past blanks, then past the run
// before them; nothing when only blanks lie between the line's start and
// the position. Stops after wordWindowBytes.
std::optional<size_t> scanLeft(const TextStorage &text, const ByteRange &line, size_t position)
{
    size_t stopped = position;
    for (const size_t reach : {shortWordScanBytes, wordWindowBytes}) {
        const Window window = windowOf(TextSource{text}, line, position - std::min(reach, position - line.beginBytes),
                                       position, position);
        const std::vector<Run> runs = runsOf(window, position);
        const bool cut = window.beginBytes > line.beginBytes;
        size_t i = runs.size();
        if (i > 0 && runs[i - 1].wordClass == WordClass::Blank) --i;
        if (i == 0 && !cut) return std::nullopt;
        if (i > 0) --i;
        stopped = i < runs.size() ? runs[i].beginBytes : window.beginBytes;
        if (i > 0 || !cut) break;
    }
    return stopped;
}

}  // namespace

size_t NextCaretStop(const TextStorage &text, size_t positionBytes)
{
    if (positionBytes >= text.LengthBytes()) return text.LengthBytes();
    const ByteRange line = lineAround(text, positionBytes);
    if (positionBytes >= line.endBytes) return line.endBytes + 2;
    size_t next = positionBytes;
    for (const size_t reach : {shortGraphemeReachBytes, graphemeWindowBytes}) {
        const NearStops near = stopsNear(TextSource{text}, line, positionBytes, reach);
        next = *std::upper_bound(near.stops.begin(), near.stops.end(), positionBytes);
        if (near.settledBefore && !(near.cutAfter && next == near.stops.back())) break;
    }
    return next;
}

size_t PreviousCaretStop(const TextStorage &text, size_t positionBytes)
{
    const size_t position = std::min(positionBytes, text.LengthBytes());
    if (position == 0) return 0;
    const ByteRange line = lineAround(text, position);
    if (position > line.endBytes) return line.endBytes;
    if (position == line.beginBytes) return position - 2;
    return stopBefore(TextSource{text}, line, position);
}

size_t CaretStopBefore(std::string_view lineBytes, size_t positionBytes)
{
    const size_t position = std::min(positionBytes, lineBytes.size());
    return position == 0 ? 0 : stopBefore(LineSource{lineBytes}, {0, lineBytes.size()}, position);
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
    ByteRange word;
    for (const size_t reach : {shortWordScanBytes, wordWindowBytes}) {
        const size_t begin = position - std::min(reach, position - line.beginBytes);
        const size_t end = position + std::min(reach, line.endBytes - position);
        const Window window = windowOf(TextSource{text}, line, begin, end, position);
        const std::vector<Run> runs = runsOf(window, SIZE_MAX);
        // The run holding the position, or the last one at the line's end.
        size_t k = 0;
        while (k + 1 < runs.size() && runs[k + 1].beginBytes <= position) ++k;
        const bool last = k + 1 == runs.size();
        word = {runs[k].beginBytes, last ? endOf(window) : runs[k + 1].beginBytes};
        if ((k > 0 || window.beginBytes == line.beginBytes) && (!last || endOf(window) == line.endBytes)) break;
    }
    return word;
}
