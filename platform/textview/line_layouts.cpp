#include "line_layouts.h"

#include "line_replacement.h"
#include "line_wrap.h"
#include "text_storage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void LaidOutLine::StartRows(double widthPx, size_t fromRow)
{
    widthPx_ = widthPx;
    rowStarts_.resize(std::max<size_t>(1, std::min(fromRow + 1, rowStarts_.size())));
    wrapper_.reset();
    if (widthPx > 0 && rowStarts_.back() < bytes.size())
        wrapper_ = std::make_unique<LineWrapper>(*measure, widthPx, rowStarts_.back());
    if (widthPx <= 0) rowStarts_ = {0};
}

size_t LaidOutLine::Rows() const
{
    if (!wrapper_) return rowStarts_.size();
    // The bytes left, at the rate of the rows found so far.
    const size_t found = rowStarts_.size();
    const size_t last = rowStarts_.back();
    const double bytesPerRow = found > 1 ? double(last) / double(found - 1) : widthPx_ / 8;
    return found + size_t(std::ceil(double(bytes.size() - last) / std::max(1.0, bytesPerRow)));
}

void LaidOutLine::findRowsUntil(size_t rows, size_t bytesTo)
{
    while (wrapper_ && (rowStarts_.size() < rows || rowStarts_.back() <= bytesTo)) {
        const size_t next = wrapper_->nextRow();
        if (next >= bytes.size()) {
            wrapper_.reset();
            before_.clear();
            break;
        }
        rowStarts_.push_back(next);
        if (before_.empty() || next <= changedEndBytes_) continue;
        auto old = std::lower_bound(before_.begin(), before_.end(), next);
        if (old != before_.end() && *old == next) {
            rowStarts_.insert(rowStarts_.end(), old + 1, before_.end());
            wrapper_.reset();
            before_.clear();
        }
    }
}

size_t LaidOutLine::RowStartBytes(size_t row)
{
    findRowsUntil(row + 1, 0);
    return rowStarts_[std::min(row, rowStarts_.size() - 1)];
}

size_t LaidOutLine::RowEndBytes(size_t row)
{
    findRowsUntil(row + 2, 0);
    return row + 1 < rowStarts_.size() ? rowStarts_[row + 1] : bytes.size();
}

bool LaidOutLine::IsLastRow(size_t row)
{
    findRowsUntil(row + 2, 0);
    return row + 1 >= rowStarts_.size();
}

size_t LaidOutLine::RowOf(size_t bytesAt)
{
    findRowsUntil(0, bytesAt);
    auto after = std::upper_bound(rowStarts_.begin(), rowStarts_.end(), bytesAt);
    return size_t(after - rowStarts_.begin()) - 1;
}

bool LaidOutLine::FindMoreRows(size_t bytesMore)
{
    if (wrapper_) findRowsUntil(0, rowStarts_.back() + bytesMore);
    return bool(wrapper_);
}

void LaidOutLine::Edited(size_t atBytes, size_t removedBytes, size_t insertedBytes)
{
    measure->LineChanged(bytes, atBytes);
    if (widthPx_ <= 0) return;
    // A tab's width depends on its x in the whole line, which the edit moved:
    // with a tab after the change, no row after it is sure to start as before.
    changedEndBytes_ = atBytes + insertedBytes;
    const bool tabAfter =
        std::memchr(bytes.data() + changedEndBytes_, '\t', bytes.size() - changedEndBytes_) != nullptr;
    auto firstAfter = std::upper_bound(rowStarts_.begin(), rowStarts_.end(), atBytes + removedBytes);
    before_.clear();
    // Rows found before the edit are moved only when the wrapper can meet them.
    if (!tabAfter && RowsFound())
        for (auto it = firstAfter; it != rowStarts_.end(); ++it) before_.push_back(*it - removedBytes + insertedBytes);
    // From the row before the one changed: its last word may now fit there.
    const size_t row = size_t(std::upper_bound(rowStarts_.begin(), rowStarts_.end(), atBytes) - rowStarts_.begin()) - 1;
    StartRows(widthPx_, row > 0 ? row - 1 : 0);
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
    for (auto &[number, laidOut] : lines_) laidOut.StartRows(std::max(0.0, widthPx));
}

std::string LineLayouts::bytesOf(size_t line) const
{
    const size_t start = text_->LineStart(line);
    size_t end = text_->LineStart(line + 1);
    if (line + 1 < text_->LineCount()) end -= 2;  // its CR LF
    return text_->Copy(start, end - start);
}

LaidOutLine &LineLayouts::Line(size_t line)
{
    auto found = lines_.find(line);
    if (found != lines_.end()) return found->second;
    if (lines_.size() >= KeptLines) lines_.clear();
    LaidOutLine &laidOut = lines_[line];
    laidOut.bytes = bytesOf(line);
    // Room to type into a long line without moving all of it at the first key.
    if (laidOut.bytes.size() > longLineBytes) laidOut.bytes.reserve(laidOut.bytes.size() + laidOut.bytes.size() / 8);
    laidOut.measure = std::make_unique<LineMeasure>(*classifier_, laidOut.bytes);
    laidOut.StartRows(std::max(0.0, wrapWidthPx_));
    return laidOut;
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

// The line's bytes are patched where the edit changed them, and the line
// keeps what it measured and the rows it found before the change.
void LineLayouts::patch(LaidOutLine &laidOut, const TextEdit &edit, size_t lineStart) const
{
    const size_t at = edit.positionBytes - lineStart;
    laidOut.bytes.replace(at, edit.removedBytes, text_->Copy(edit.positionBytes, edit.insertedBytes));
    laidOut.Edited(at, edit.removedBytes, edit.insertedBytes);
}
