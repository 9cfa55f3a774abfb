/*
 * Computes the steps of a walk. ShapedRunWidths lays out each shaped run once and keeps its width
 * by the run's index among the line's shaped runs, an index the cursor counts. peek finds the run
 * at the cursor through the classifier and gives the step's ends by the run's kind. takeAscii
 * passes a stretch of ASCII characters of a fast run at once by summing integer advances in 64ths
 * of a pixel.
 */
#include "line_walker.h"

#include "shaped_run.h"
#include "utf8_decode.h"

#include <algorithm>
#include <cassert>

double ShapedRunWidths::widthPx(size_t index, std::string_view line, const Run &run, const QFont &shapedFont)
{
    // The index is the cursor's shapedRuns, so a run a walk has reached before is answered here
    // without a new layout.
    if (index < entries_.size()) {
        assert(entries_[index].beginBytes == run.beginBytes);
        return entries_[index].widthPx;
    }
    // A new width can only be the next entry: the cache fills strictly in order, as walks pass
    // each shaped run.
    assert(index == entries_.size());
    const double width = ShapedRun(shapedFont, line.substr(run.beginBytes, run.endBytes - run.beginBytes)).widthPx();
    entries_.push_back({run.beginBytes, width});
    return width;
}

bool LineWalker::peek(LineStep &step)
{
    const size_t at = cursor_.bytes;
    if (at >= line_.size()) return false;
    findRun();
    AdvanceCache &advances = classifier_->advances();
    step.kind = run_.kind;
    step.beginBytes = at;
    step.beginPx = cursor_.px;
    step.space = false;
    switch (run_.kind) {
    case RunKind::Fast: {
        const auto byte = static_cast<unsigned char>(line_[at]);
        char32_t codePoint = byte;
        step.endBytes = at + 1;
        // A byte of 0x80 or more begins a multibyte UTF-8 sequence; its decoded length ends the
        // step and its code point picks the advance.
        if (byte >= 0x80) {
            const DecodedChar d = DecodeUtf8(line_.data() + at, line_.size() - at);
            codePoint = d.codePoint;
            step.endBytes = at + d.lengthBytes;
        }
        step.endPx = cursor_.px + advances.advancePx(codePoint);
        step.space = codePoint == ' ';
        break;
    }
    case RunKind::Tab:
        step.endBytes = run_.endBytes;
        // With tab stops every 32 px, a tab at 30 px ends at (floor(32 / 32) + 1) * 32 = 64 px,
        // since the stop at 32 is under 2 px away.
        step.endPx = TabEndPx(cursor_.px, advances.tabStopPx());
        step.space = true;
        break;
    case RunKind::Box:
        step.endBytes = run_.endBytes;
        step.endPx = cursor_.px + advances.boxWidthPx();
        break;
    case RunKind::Shaped:
        step.endBytes = run_.endBytes;
        step.endPx = cursor_.px + shaped_->widthPx(cursor_.shapedRuns, line_, run_, advances.shapedFont());
        break;
    }
    return true;
}

void LineWalker::takeAscii(size_t limitBytes, double maxPx, std::optional<LineWalker> *afterSpaces)
{
    if (cursor_.bytes >= line_.size()) return;
    findRun();
    if (run_.kind != RunKind::Fast) return;
    const std::array<std::int32_t, 128> *advances64 = classifier_->advances().asciiAdvances64();
    // Without a table of 64ths, the fast run is left to peek, one step at a time.
    if (!advances64) return;  // step by step
    // Sums in 64ths of a pixel: exact, and quick to add.
    const double room64 = (maxPx - cursor_.px) * 64;
    // A room too large for int64, as when maxPx is HUGE_VAL in skipTo, becomes INT64_MAX, so width
    // stops nothing.
    const std::int64_t budget64 = room64 >= 9e18 ? INT64_MAX : std::int64_t(std::floor(room64));
    const size_t end = std::min(limitBytes, run_.endBytes);
    size_t at = cursor_.bytes;
    std::int64_t sum64 = 0;
    size_t spacesEnd = 0;
    std::int64_t spacesEnd64 = 0;
    if (!afterSpaces) {
        // The loop also stops at the first non-ASCII byte, leaving multibyte characters to peek.
        // With room for 10 px (640) and advances of 320, two characters are taken.
        for (; at < end && static_cast<unsigned char>(line_[at]) < 0x80; ++at) {
            const std::int64_t after64 = sum64 + (*advances64)[static_cast<unsigned char>(line_[at])];
            if (after64 > budget64) break;
            sum64 = after64;
        }
    } else {
        for (; at < end && static_cast<unsigned char>(line_[at]) < 0x80; ++at) {
            const auto byte = static_cast<unsigned char>(line_[at]);
            const std::int64_t after64 = sum64 + (*advances64)[byte];
            const bool space = byte == ' ';
            // A space is taken even past the budget, since spaces may hang past a row's end.
            if (!space && after64 > budget64) break;
            // Without a branch: spaces come at no foreseeable place.
            spacesEnd = space ? at + 1 : spacesEnd;
            spacesEnd64 = space ? after64 : spacesEnd64;
            sum64 = after64;
        }
    }
    const double startPx = cursor_.px;
    // spacesEnd is 0 only when no space was taken. afterSpaces copies the walker set at the end of
    // the last run of spaces, before the cursor moves on to `at`.
    if (spacesEnd) {
        cursor_ = {spacesEnd, startPx + double(spacesEnd64) / 64, cursor_.shapedRuns};
        *afterSpaces = *this;
    }
    cursor_ = {at, startPx + double(sum64) / 64, cursor_.shapedRuns};
}
