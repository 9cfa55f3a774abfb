#include "line_layouts.h"

#include "line_replacement.h"
#include "line_wrap.h"
#include "text_storage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

size_t LaidOutLine::RowOf(size_t bytes) const
{
    auto after = std::upper_bound(rowStartsBytes.begin(), rowStartsBytes.end(), bytes);
    return size_t(after - rowStartsBytes.begin()) - 1;
}

LineLayouts::LineLayouts(const QFont &font) { SetFont(font); }

void LineLayouts::SetText(const TextStorage *text)
{
    text_ = text;
    lines_.clear();
}

void LineLayouts::SetFont(const QFont &font)
{
    lines_.clear();
    classifier_.reset();
    advances_ = std::make_unique<AdvanceCache>(font);
    classifier_ = std::make_unique<RunClassifier>(*advances_);
}

void LineLayouts::SetWrapWidth(double widthPx)
{
    if (widthPx == wrapWidthPx_) return;
    wrapWidthPx_ = widthPx;
    for (auto &[number, laidOut] : lines_) wrap(laidOut);
}

std::string LineLayouts::bytesOf(size_t line) const
{
    const size_t start = text_->LineStart(line);
    size_t end = text_->LineStart(line + 1);
    if (line + 1 < text_->LineCount()) end -= 2;  // its CR LF
    return text_->Copy(start, end - start);
}

void LineLayouts::wrap(LaidOutLine &laidOut) const
{
    if (wrapWidthPx_ > 0) laidOut.rowStartsBytes = WrapLine(*laidOut.measure, wrapWidthPx_);
    else laidOut.rowStartsBytes = {0};
}

LaidOutLine &LineLayouts::Line(size_t line)
{
    auto found = lines_.find(line);
    if (found != lines_.end()) return found->second;
    if (lines_.size() >= KeptLines) lines_.clear();
    LaidOutLine &laidOut = lines_[line];
    laidOut.bytes = bytesOf(line);
    laidOut.measure = std::make_unique<LineMeasure>(*classifier_, laidOut.bytes);
    wrap(laidOut);
    return laidOut;
}

size_t LineLayouts::RowsOf(size_t line)
{
    if (wrapWidthPx_ <= 0) return 1;
    auto found = lines_.find(line);
    if (found != lines_.end()) return found->second.Rows();
    return RowsOfBytes(bytesOf(line));
}

size_t LineLayouts::RowsOfBytes(std::string_view line)
{
    if (wrapWidthPx_ <= 0) return 1;
    // A line of printable ASCII no wider than a row is one row: the sum of
    // its advances is what the measure would find.
    if (const auto *ascii = advances_->asciiAdvances64()) {
        const std::int64_t limit = std::int64_t(std::floor(wrapWidthPx_ * 64));
        std::int64_t width = 0;
        bool plain = true;
        for (const char c : line) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u >= 0x7f || (width += (*ascii)[u]) > limit) {
                plain = false;
                break;
            }
        }
        if (plain) return 1;
    }
    LineMeasure measure(*classifier_, line);
    LineWrapper wrapper(measure, wrapWidthPx_);
    size_t rows = 1;
    while (wrapper.nextRow() < line.size()) ++rows;
    return rows;
}

void LineLayouts::Edited(const TextEdit &edit, const LineReplacement &replaced)
{
    const long shift = long(replaced.insertedLines) - long(replaced.removedLines);
    std::unordered_map<size_t, LaidOutLine> kept;
    for (auto it = lines_.begin(); it != lines_.end();) {
        auto node = lines_.extract(it++);
        const size_t line = node.key();
        if (line >= replaced.firstLine + replaced.removedLines) {
            node.key() = size_t(long(line) + shift);
        } else if (line >= replaced.firstLine) {
            // Only a line changed inside, staying one line, is kept.
            if (replaced.removedLines != 1 || replaced.insertedLines != 1) continue;
            patch(node.mapped(), edit, text_->LineStart(line));
        }
        kept.insert(std::move(node));
    }
    lines_ = std::move(kept);
}

// The line's bytes are patched where the edit changed them; its measure and
// its rows are kept before the change, and rows past it that start where
// they started before, moved by the edit, are kept too.
void LineLayouts::patch(LaidOutLine &laidOut, const TextEdit &edit, size_t lineStart) const
{
    const size_t at = edit.positionBytes - lineStart;
    laidOut.bytes.replace(at, edit.removedBytes, text_->Copy(edit.positionBytes, edit.insertedBytes));
    laidOut.measure->LineChanged(laidOut.bytes, at);
    if (wrapWidthPx_ <= 0) return;

    const std::vector<size_t> before = std::move(laidOut.rowStartsBytes);
    const long moved = long(edit.insertedBytes) - long(edit.removedBytes);
    const size_t changedEnd = at + edit.insertedBytes;
    // A tab's width depends on its x in the whole line, which the edit moved:
    // with a tab after the change, no row after it is sure to start as before.
    const bool tabAfter = std::memchr(laidOut.bytes.data() + changedEnd, '\t', laidOut.bytes.size() - changedEnd);
    // From the row before the one changed: its last word may now fit there.
    size_t row = before.empty() ? 0 : size_t(std::upper_bound(before.begin(), before.end(), at) - before.begin()) - 1;
    if (row > 0) --row;
    std::vector<size_t> &rows = laidOut.rowStartsBytes;
    rows.assign(before.begin(), before.begin() + long(row) + 1);
    LineWrapper wrapper(*laidOut.measure, wrapWidthPx_, rows.back());
    for (;;) {
        const size_t next = wrapper.nextRow();
        if (next >= laidOut.bytes.size()) break;
        rows.push_back(next);
        if (next <= changedEnd || tabAfter) continue;
        auto old = std::lower_bound(before.begin(), before.end(), size_t(long(next) - moved));
        if (old != before.end() && long(*old) + moved == long(next)) {
            for (++old; old != before.end(); ++old) rows.push_back(size_t(long(*old) + moved));
            break;
        }
    }
}
