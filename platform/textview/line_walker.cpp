#include "line_walker.h"

#include "shaped_run.h"
#include "utf8_decode.h"

#include <cassert>

double ShapedRunWidths::widthPx(size_t index, std::string_view line, const Run &run, const QFont &shapedFont)
{
    if (index < entries_.size()) {
        assert(entries_[index].beginBytes == run.beginBytes);
        return entries_[index].widthPx;
    }
    assert(index == entries_.size());
    const double width = ShapedRun(shapedFont, line.substr(run.beginBytes, run.endBytes - run.beginBytes)).widthPx();
    entries_.push_back({run.beginBytes, width});
    return width;
}

bool LineWalker::peek(LineStep &step)
{
    const size_t at = cursor_.bytes;
    if (at >= line_.size()) return false;
    if (at >= run_.endBytes || at < run_.beginBytes) run_ = classifier_->runAt(line_, at, at + ScanAheadBytes);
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
