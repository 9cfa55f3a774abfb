// Caret stops and word steps: tables of texts with the position marked, each
// run on a text loaded in one piece and on one made of single-byte pieces in
// tiny blocks; graphemes and words longer than the window read; and random
// lines whose stops are checked against the graphemes of the whole line.
#include "caret_stops.h"
#include "graphemes.h"
#include "text_storage.h"
#include "utf16_of.h"
#include "utf8_decode.h"

#include <QTest>

#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace std::string_literals;

namespace {

// A text with its marks taken out: '|' the position, '^' the expected one,
// '[' and ']' an expected range.
struct Marked {
    // The text with every mark removed; all offsets below count bytes of it.
    std::string bytes;
    // A mark the text lacks leaves its offset at 0.
    size_t position = 0, expected = 0, begin = 0, end = 0;
};

// Each mark records how many text bytes came before it, so for "a|b^" the position is 1, the
// expected stop is 2 and the bytes are "ab". A mark character can never be a byte of a tested
// text, and a repeated mark keeps its last place.
Marked unmark(const std::string &marked)
{
    Marked m;
    for (const char c : marked) {
        if (c == '|') m.position = m.bytes.size();
        else if (c == '^') m.expected = m.bytes.size();
        else if (c == '[') m.begin = m.bytes.size();
        else if (c == ']') m.end = m.bytes.size();
        else m.bytes += c;
    }
    return m;
}

// The same bytes as one loaded piece, and as one piece per byte over blocks
// of at most 16 bytes, so that every grapheme and break spans pieces and
// blocks.
std::vector<std::unique_ptr<TextStorage>> storagesOf(const std::string &bytes)
{
    std::vector<std::unique_ptr<TextStorage>> texts;
    texts.push_back(std::make_unique<TextStorage>());
    texts.back()->Append(bytes.data(), bytes.size());
    texts.push_back(std::make_unique<TextStorage>(4, 16));
    // Inserting the bytes at 0 from last to first leaves them in order, each in its own piece: for
    // "abc", c goes in, then b before it, then a.
    for (size_t i = bytes.size(); i-- > 0;) texts.back()->Insert(0, bytes.data() + i, 1);
    return texts;
}

struct StepCase {
    const char *name;
    std::string marked;
};

// Runs `step` on every case, in both storages, and compares with the mark.
template <class Step> void checkSteps(const std::vector<StepCase> &cases, Step step)
{
    for (const StepCase &c : cases) {
        const Marked m = unmark(c.marked);
        for (const auto &text : storagesOf(m.bytes)) {
            // The copy is checked first, so a wrong step is not blamed on a storage that holds
            // other bytes.
            QVERIFY(text->Copy(0, m.bytes.size()) == m.bytes);
            const size_t got = step(*text, m.position);
            // The piece count in the message tells which of the two storages failed.
            QVERIFY2(got == m.expected,
                     (std::string(c.name) + ": got " + std::to_string(got) + ", expected " +
                      std::to_string(m.expected) + " in " + std::to_string(text->Pieces()) + " pieces")
                         .c_str());
        }
    }
}

const std::string acute = "\xCC\x81";  // U+0301
const std::string thumbsUpMedium = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // 👍🏽
// Four people joined by zero width joiners, making one grapheme.
const std::string family = "👨\u200D👩\u200D👧\u200D👦";
// Each flag is a pair of regional indicators, so two flags in a row must split pair by pair.
const std::string france = "🇫🇷", germany = "🇩🇪";
const std::string ksha = "क्ष";  // क ् ष
const std::string thaiSyllable = "กี้";  // ก ี ้
const std::string hangulJamo = "\u1112\u1161\u11AB";  // ᄒ ᅡ ᆫ
// A digit, variation selector 16 and the combining enclosing keycap: one grapheme that starts with
// an ASCII byte.
const std::string keycapOne = "1\uFE0F\u20E3";
// 40 leading consonants and a vowel: one syllable of 123 bytes.
const std::string longJamo = [] {
    std::string jamo;
    for (int i = 0; i < 40; ++i) jamo += "\u1100";
    return jamo + "\u1161";
}();

// The code points of a whole line, as GraphemeBoundariesOf finds them, in bytes.
std::vector<size_t> lineStops(const std::string &line, size_t lineStart)
{
    std::vector<size_t> offsets;
    const QString utf16 = Utf16Of(line, offsets);
    std::vector<size_t> stops;
    // GraphemeBoundariesOf gives UTF-16 indices; offsets turns each into a byte of the line, and
    // lineStart makes it a position in the whole text.
    for (const qsizetype at : GraphemeBoundariesOf(utf16)) stops.push_back(lineStart + offsets[size_t(at)]);
    return stops;
}

// UTF-8 continuation bytes have the form 10xxxxxx; a caret stop must never land on one.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

class TestCaretStops : public QObject {
    Q_OBJECT
private slots:
    // NextCaretStop passes one whole grapheme, one CR LF pair or one bad byte. From inside a
    // character or a grapheme it goes to that unit's end, and only CR followed by LF counts as a
    // single break; LF then CR are two stops.
    void stepRight()
    {
        checkSteps(
            {
                {"empty text", "|^"},
                {"end of the text", "ab|^"},
                {"ASCII", "|a^b"},
                {"two-byte character", "|é^x"},
                {"combining acute", "|e" + acute + "^x"},
                {"two combining marks", "|e" + acute + acute + "^e"},
                {"skin tone", "|" + thumbsUpMedium + "^x"},
                {"ZWJ family", "|" + family + "^x"},
                {"first flag of two", "|" + france + "^" + germany},
                {"second flag of two", france + "|" + germany + "^"},
                {"keycap", "|" + keycapOne + "^1"},
                {"Devanagari conjunct", "|" + ksha + "^क"},
                {"Thai with marks", "|" + thaiSyllable + "^ก"},
                {"Hangul jamo", "|" + hangulJamo + "^" + hangulJamo},
                {"grapheme longer than a short window", "x|" + longJamo + "^y"},
                {"line break", "a|\r\n^b"},
                {"from inside a line break", "a\r|\n^b"},
                {"line break at the end", "a|\r\n^"},
                {"empty lines", "\r\n|\r\n^\r\n"},
                {"lone CR", "a|\r^b"},
                {"lone CR before a break", "a|\r^\r\nb"},
                {"lone LF", "|\n^\n"},
                {"LF CR is no break", "|\n^\r"},
                {"bad byte", "|\xFF^\xFE"},
                {"truncated sequence", "|\xC3^("},
                {"truncated sequence at the end", "|\xE2^\x82"},
                {"stray continuation", "|\x80^\x80"},
                {"overlong form is bad bytes", "|\xC0^\xAF"},
                {"encoded surrogate is bad bytes", "|\xED^\xA0\x80"},
                {"mark after a bad byte", "|\xFF^" + acute},
                {"mark alone after a bad byte", "\xFF|" + acute + "^x"},
                {"NUL", "|\0^\0"s},
                {"inside a character", "\xC3|\xA9^x"},
                {"inside a grapheme", "e|" + acute + "^x"},
            },
            NextCaretStop);
    }

    // PreviousCaretStop mirrors the step right: back over a whole grapheme, a CR LF pair or one
    // bad byte, and from between CR and LF to before the CR.
    void stepLeft()
    {
        checkSteps(
            {
                {"empty text", "|^"},
                {"start of the text", "|^ab"},
                {"ASCII", "a^b|"},
                {"two-byte character", "x^é|"},
                {"combining acute", "x^e" + acute + "|"},
                {"skin tone", "x^" + thumbsUpMedium + "|"},
                {"ZWJ family", "x^" + family + "|"},
                {"second flag of two", france + "^" + germany + "|"},
                {"first flag of two", "^" + france + "|" + germany},
                {"Devanagari conjunct", "क^" + ksha + "|"},
                {"Thai with marks", "ก^" + thaiSyllable + "|"},
                {"Hangul jamo", hangulJamo + "^" + hangulJamo + "|"},
                {"line break", "a^\r\n|b"},
                {"from inside a line break", "a^\r|\nb"},
                {"empty lines", "\r\n^\r\n|\r\n"},
                {"line break at the start", "^\r\n|"},
                {"lone CR", "a^\r|b"},
                {"lone LF after a break", "\r\n^\n|"},
                {"bad byte", "\xFF^\xFE|"},
                {"truncated sequence", "^\xC3|("},
                {"mark after a bad byte", "\xFF^" + acute + "|"},
                {"NUL", "\0^\0|"s},
                {"end beyond the text", "a^b|"},
                {"grapheme longer than a short window", "x^" + longJamo + "|"},
                {"short window settled at a space", "x " + longJamo + " ^" + hangulJamo + "|"},
            },
            PreviousCaretStop);
        // A position past the end steps from the end.
        TextStorage text;
        text.Append("ab", 2);
        // A position past the end counts as the end: in "ab", the stop before 99 is 1 and the stop
        // after it is 2.
        QCOMPARE(PreviousCaretStop(text, 99), size_t(1));
        QCOMPARE(NextCaretStop(text, 99), size_t(2));
    }

    // BackspaceStart removes a whole grapheme for Latin, Cyrillic and Greek letters with their
    // marks, emoji sequences, flags and keycaps. In the Devanagari, Thai, Hangul jamo and Arabic
    // cases it removes only the last code point, as the table expects.
    void backspace()
    {
        checkSteps(
            {
                {"start of the text", "|^"},
                {"ASCII", "a^b|"},
                {"precomposed é", "a^é|"},
                {"Latin e with its acute", "a^e" + acute + "|"},
                {"Cyrillic и with its breve", "^и\u0306|"},
                {"Greek α with its acute", "^α" + acute + "|"},
                {"skin tone", "a^" + thumbsUpMedium + "|"},
                {"ZWJ family", "^" + family + "|"},
                {"flag", france + "^" + germany + "|"},
                {"keycap", "^" + keycapOne + "|"},
                {"Devanagari conjunct loses its last consonant", "क्^ष|"},
                {"Devanagari vowel sign", "क^ि|"},
                {"Thai tone mark", "กี^้|"},
                {"Hangul jamo", "\u1112\u1161^\u11AB|"},
                {"Arabic vowel mark", "ب^َ|"},
                {"line break", "a^\r\n|"},
                {"lone LF", "a^\n|"},
                {"one bad byte", "\xFF^\xFE|"},
                {"truncated sequence", "\xE2^\x82|"},
                {"mark after a bad byte", "\xFF^" + acute + "|"},
                {"NUL", "a^\0|"s},
            },
            BackspaceStart);
    }

    // BoundaryAtOrBefore goes back only to a code point's start, not a grapheme's: before a
    // combining mark it stays put, and between CR and LF it goes to before the CR. A stray or
    // extra continuation byte starts a unit of its own.
    void boundaryAtOrBefore()
    {
        checkSteps(
            {
                {"empty text", "|^"},
                {"between CR and LF", "a^\r|\nb"},
                {"inside a two-byte character", "^\xC3|\xA9"},
                {"inside a three-byte character", "^\xE2\x82|\xAC"},
                {"inside a four-byte character", "^\xF0\x9F\x91|\x8D"},
                {"after the lead of a truncated sequence", "\xC3^|("},
                {"stray continuation", "\xFF^|\x80"},
                {"continuation past a complete character", "\xC3\xA9^|\xA9"},
                {"sequence broken by an ASCII byte", "\xE2^|\x82x"},
                {"sequence cut by the text's end", "\xE2^|\x82"},
                {"before a combining mark", "e^|" + acute},
                {"lone CR and LF", "\n^|\r"},
                {"end of the text", "ab^|"},
            },
            BoundaryAtOrBefore);
        TextStorage text;
        text.Append("ab", 2);
        // Past the end, the boundary is the end, 2.
        QCOMPARE(BoundaryAtOrBefore(text, 99), size_t(2));
    }

    // WordStepRight passes a word or a run of punctuation and the spaces after it, but stops at a
    // line break. Each CR LF is a stop of its own, while a run of lone CRs and LFs is crossed as
    // one.
    void wordSteps()
    {
        checkSteps(
            {
                {"empty text", "|^"},
                {"word and the space after it", "|foo ^bar"},
                {"spaces", "foo|  ^bar"},
                {"underscore and digits", "|foo_bar1 ^x"},
                {"word then punctuation", "|foo^...x"},
                {"punctuation run and space", "foo|.,; ^bar"},
                {"accented Latin", "|héllo ^wörld"},
                {"Cyrillic", "|Привет ^мир"},
                {"CJK then punctuation", "|日本語^。"},
                {"combining mark in a word", "|e" + acute + "e^."},
                {"mark after a space is no word", "a| " + acute + "^b"},
                {"emoji is punctuation", "|" + thumbsUpMedium + "^a"},
                {"Thai", "|" + thaiSyllable + "ก ^x"},
                {"tab", "a|\t^b"},
                {"NUL is blank", "|a\0 ^b"s},
                {"word before a lone CR", "|foo^\rbar"},
                {"lone CRs and LFs are a word", "foo|\n\r\r^bar"},
                {"bad bytes are punctuation", "|ab^\xFF\xFE cd"},
                {"after bad bytes", "ab|\xFF\xFE ^cd"},
                {"stops at a line's end", "foo|  ^\r\nbar"},
                {"line break", "foo|\r\n^bar"},
                {"line break and indent", "foo|\r\n  ^bar"},
                {"each break its own stop", "foo|\r\n^\r\nbar"},
                {"from inside a break", "foo\r|\n^bar"},
                {"end of the text", "foo|^"},
                {"last word", "|foo^"},
            },
            WordStepRight);
        // WordStepLeft goes back over spaces to the start of the word or punctuation run before
        // them. From a line's start it stops just before the CR LF, crossing any indent together
        // with the break.
        checkSteps(
            {
                {"start of the text", "|^"},
                {"word", "foo ^bar|"},
                {"spaces before", "foo ^bar  |"},
                {"from a word's start", "^foo |bar"},
                {"inside a word", "foo ^ba|r"},
                {"punctuation run", "foo^... |"},
                {"accented Latin", "héllo ^wörld|"},
                {"combining mark in a word", "x ^e" + acute + "|"},
                {"bad bytes", "ab^\xFF\xFE|"},
                {"lone CR", "foo^\r|bar"},
                {"from a line's start", "foo^\r\n|bar"},
                {"over an indent to the break", "foo^\r\n  |bar"},
                {"word at a line's start", "foo\r\n^bar|"},
                {"each break its own stop", "foo\r\n^\r\n|bar"},
                {"from inside a break", "foo^\r|\nbar"},
                {"first word", "^foo|"},
            },
            WordStepLeft);
        TextStorage text;
        text.Append("foo bar", 7);
        // Both deletion ends in "foo bar" are 4: rightward from 0 takes "foo " and leftward from 7
        // takes "bar".
        QCOMPARE(WordDeleteRightEnd(text, 0), size_t(4));
        QCOMPARE(WordDeleteLeftStart(text, 7), size_t(4));
    }

    void wordAt()
    {
        // Brackets mark the expected word. Between spaces the run of spaces is the word, and on an
        // empty line the range is empty. In the last case the later '|' wins, so position 4,
        // between CR and LF, still gives foo, 0..3.
        const char *cases[] = {
            "[fo|o] bar",
            "foo[ | ]bar",
            "foo [|bar]",
            "[foo|]",
            "[foo|]\r\nbar",
            "foo\r\n[|bar]",
            "a\r\n[|]\r\nb",
            "[h|éllo] x",
            "foo[.,|;]bar",
            "[|]",
            "x [ภาษา|ไทย]",
            "ab[\xFF|\xFE] c",
            "[a|\xCC\x81"
            "b] c",
            "foo [|\xE2\x80\x94] x",
            "[foo|]\r|\nb",
        };
        for (const char *c : cases) {
            const Marked m = unmark(c);
            for (const auto &text : storagesOf(m.bytes)) {
                const ByteRange got = WordAt(*text, m.position);
                QVERIFY2(
                    got.beginBytes == m.begin && got.endBytes == m.end,
                    (std::string(c) + ": got " + std::to_string(got.beginBytes) + ".." + std::to_string(got.endBytes))
                        .c_str());
            }
        }
    }

    // A grapheme far longer than the window (an e under 3000 marks) is
    // crossed in steps at code point boundaries, each within the window.
    void graphemeLongerThanTheWindow()
    {
        // An a, a space, then an e under 3000 two-byte acutes, then " b": the e's grapheme runs
        // from 2 to the size minus 2.
        std::string zalgo = "a e";
        for (int i = 0; i < 3000; ++i) zalgo += acute;
        zalgo += " b";
        TextStorage text;
        text.Append(zalgo.data(), zalgo.size());
        const size_t eStart = 2, eEnd = zalgo.size() - 2;
        int steps = 0;
        for (size_t at = eStart; at < eEnd; ++steps) {
            const size_t next = NextCaretStop(text, at);
            // Each step must advance, stay within graphemeWindowBytes and within the grapheme, and
            // land on a code point's start, not a continuation byte.
            QVERIFY(next > at && next <= at + graphemeWindowBytes && next <= eEnd);
            QVERIFY(!isContinuation(zalgo[next]));
            at = next;
        }
        // More than one step shows the grapheme was crossed in pieces, not whole.
        QVERIFY(steps > 1);
        steps = 0;
        for (size_t at = eEnd; at > eStart; ++steps) {
            const size_t previous = PreviousCaretStop(text, at);
            QVERIFY(previous < at && previous + graphemeWindowBytes >= at && previous >= eStart);
            QVERIFY(!isContinuation(zalgo[previous]));
            at = previous;
        }
        QVERIFY(steps > 1);
        // At the grapheme's edges the steps are ordinary again: forward over the space after it,
        // back over the space before it.
        QCOMPARE(NextCaretStop(text, eEnd), eEnd + 1);
        QCOMPARE(PreviousCaretStop(text, eStart), eStart - 1);
    }

    // A word far longer than a word scan's reach is crossed in steps of
    // that reach.
    void wordLongerThanTheScan()
    {
        // The word is three scan reaches long, between "x " and " b".
        const std::string line = "x " + std::string(3 * wordWindowBytes, 'a') + " b";
        TextStorage text;
        text.Append(line.data(), line.size());
        const size_t wordStart = 2, wordEnd = line.size() - 2;
        QCOMPARE(WordStepRight(text, 0), wordStart);
        // From the word's start each step goes exactly one reach, so three steps land on the
        // word's end and a fourth passes the space.
        QCOMPARE(WordStepRight(text, wordStart), wordStart + wordWindowBytes);
        size_t at = wordStart;
        for (int i = 0; i < 3; ++i) at = WordStepRight(text, at);
        QCOMPARE(at, wordEnd);
        QCOMPARE(WordStepRight(text, at), wordEnd + 1);
        QCOMPARE(WordStepLeft(text, wordEnd), wordEnd - wordWindowBytes);
        QCOMPARE(WordStepLeft(text, wordStart + 10), wordStart);
        const size_t inside = wordStart + wordWindowBytes + 5;
        const ByteRange word = WordAt(text, inside);
        // From inside the long word, WordAt reaches one window each way instead of finding the
        // word's ends.
        QVERIFY(word.beginBytes == inside - wordWindowBytes && word.endBytes == inside + wordWindowBytes);

        // A word longer than a first short look is found whole.
        const std::string shorter = "x " + std::string(1000, 'a') + "\xC3\xA9 y";
        TextStorage second;
        second.Append(shorter.data(), shorter.size());
        QCOMPARE(WordStepRight(second, 2), size_t(1005));
        QCOMPARE(WordStepLeft(second, 1004), size_t(2));
        const ByteRange whole = WordAt(second, 500);
        QVERIFY(whole.beginBytes == 2 && whole.endBytes == 1004);
    }

    // Random lines, some longer than the window: for valid UTF-8 the stops
    // stepped right and left are the whole line's graphemes and its breaks;
    // with bad bytes among them each bad byte is a stop of its own. Either
    // way a step left undoes a step right.
    void randomLinesMatchTheirGraphemes()
    {
        // Marks, joiners and variation selectors also appear on their own, so random neighbours
        // build and break graphemes. Breaks, lone CRs and LFs, a tab, a NUL and a 40-byte word are
        // added besides.
        const std::vector<std::string> pieces = {
            "a",
            " ",
            "é",
            "e" + acute,
            acute,
            thumbsUpMedium,
            family,
            france,
            germany,
            ksha,
            thaiSyllable,
            hangulJamo,
            keycapOne,
            "\u200D",
            "\uFE0F",
            "\r\n",
            "\r",
            "\n",
            "\t",
            "\0"s,
            "한",
            "ب"
            "َ",
            "ש",
            "日",
            std::string(40, 'w'),
        };
        // A lone lead byte, a stray continuation, a truncated sequence and an encoded surrogate.
        const std::vector<std::string> bad = {"\xFF", "\xC3", "\x80", "\xE2\x82", "\xED\xA0\x80"};
        // A fixed seed makes every run build the same 60 lines.
        std::mt19937 random(2027);
        for (int round = 0; round < 60; ++round) {
            // Every third round mixes in bad bytes, and every fourth is 5000 bytes long instead of
            // 300.
            const bool withBadBytes = round % 3 == 2;
            std::string model;
            const size_t size = round % 4 == 0 ? 5000 : 300;
            while (model.size() < size) {
                if (withBadBytes && random() % 6 == 0) model += bad[random() % bad.size()];
                else model += pieces[random() % pieces.size()];
            }
            // In pieces of 1 to 7 bytes over tiny blocks.
            TextStorage text(4, 16);
            // Cuts count down from the size in steps of 1 to 7 and end at 0. Inserting each chunk
            // at 0, from the last to the first, rebuilds the text in order: size 10 with cuts 10,
            // 4, 0 inserts bytes 4..10, then 0..4.
            std::vector<size_t> cuts{model.size()};
            while (cuts.back() > 0) cuts.push_back(cuts.back() - std::min<size_t>(cuts.back(), 1 + random() % 7));
            for (size_t i = 0; i + 1 < cuts.size(); ++i)
                text.Insert(0, model.data() + cuts[i + 1], cuts[i] - cuts[i + 1]);
            QVERIFY(text.Copy(0, model.size()) == model);

            std::vector<size_t> right{0};
            while (right.back() < model.size()) {
                right.push_back(NextCaretStop(text, right.back()));
                // Each step right must advance, which also ends the loop.
                QVERIFY(right.back() > right[right.size() - 2]);
            }
            std::vector<size_t> left{model.size()};
            while (left.back() > 0) {
                left.push_back(PreviousCaretStop(text, left.back()));
                QVERIFY(left.back() < left[left.size() - 2]);
            }
            std::reverse(left.begin(), left.end());
            // Reversed, the stops stepped left from the end must be the very ones stepped right
            // from 0.
            QVERIFY2(left == right, ("round " + std::to_string(round)).c_str());
            for (size_t i = 1; i < right.size(); ++i) {
                // Each pair of neighbouring stops must step into each other both ways.
                QCOMPARE(PreviousCaretStop(text, right[i]), right[i - 1]);
                QCOMPARE(NextCaretStop(text, right[i - 1]), right[i]);
                // Backspace never leaves half a character or half a break.
                const size_t start = BackspaceStart(text, right[i]);
                // Decoding forward from the previous stop must land exactly on the backspace
                // start. This makes it a code point start at or after the previous stop and before
                // this one.
                size_t codePoint = right[i - 1];
                while (codePoint < start)
                    codePoint += DecodeUtf8(&model[codePoint], model.size() - codePoint).lengthBytes;
                QVERIFY(codePoint == start && start < right[i]);
            }
            // Over each line's bytes at hand, the same stops.
            for (size_t i = 1; i < right.size(); ++i) {
                const size_t line = text.LineOf(right[i]), lineStart = text.LineStart(line);
                // A stop at its line's start is skipped, since the stop before it lies in the
                // break before that line; lineEnd stops before the CR LF.
                if (right[i] == lineStart) continue;
                const size_t lineEnd = line + 1 < text.LineCount() ? text.LineStart(line + 1) - 2 : model.size();
                const std::string_view lineBytes(model.data() + lineStart, lineEnd - lineStart);
                // CaretStopBefore on the line's bytes alone, with line-relative offsets, must
                // agree with the stops found in the storage.
                QCOMPARE(CaretStopBefore(lineBytes, right[i] - lineStart), right[i - 1] - lineStart);
            }
            // Bad bytes have no grapheme rule to compare with, so those rounds end here.
            if (withBadBytes) continue;

            std::vector<size_t> expected{0};
            for (size_t line = 0; line < text.LineCount(); ++line) {
                const size_t begin = text.LineStart(line);
                const size_t end = line + 1 < text.LineCount() ? text.LineStart(line + 1) - 2 : model.size();
                for (const size_t stop : lineStops(model.substr(begin, end - begin), begin)) expected.push_back(stop);
                // After each line but the last, its CR LF is crossed as one stop that lands just
                // past it.
                if (line + 1 < text.LineCount()) expected.push_back(end + 2);
            }
            QVERIFY2(right == expected, ("round " + std::to_string(round)).c_str());
        }
    }
};

// Only a QCoreApplication is made; these tests use no widgets.
QTEST_GUILESS_MAIN(TestCaretStops)
#include "test_caret_stops.moc"
