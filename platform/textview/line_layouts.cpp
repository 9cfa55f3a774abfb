#include "line_layouts.h"

#include "line_replacement.h"
#include "line_wrap.h"
#include "text_storage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Where far rows may begin, searching back a few KB from `bytes` to no
// earlier than `notBeforeBytes`: a word's start after a space, else between
// two other printable ASCII characters. Either is a run boundary however the
// line is measured. The line's length when there is none.
size_t farRowsStart(std::string_view line, size_t bytes, size_t notBeforeBytes)
{
    constexpr size_t searchBytes = 4096;
    const auto printable = [&](size_t at) {
        const auto c = static_cast<unsigned char>(line[at]);
        return c > ' ' && c < 0x7f;
    };
    bytes = std::min(bytes, line.size() - 1);
    const size_t lowest = std::max({notBeforeBytes + 1, bytes > searchBytes ? bytes - searchBytes : 0, size_t(1)});
    size_t between = line.size();
    for (size_t at = bytes; at >= lowest; --at) {
        if (!printable(at)) continue;
        if (line[at - 1] == ' ') return at;
        if (between == line.size() && printable(at - 1)) between = at;
    }
    return between;
}

}  // namespace

bool LaidOutLine::RightToLeft() const
{
    return direction.RightToLeft() &&
           (widthPx_ > 0 || bytes.size() <= LineLayouts::longLineBytes || measure->MeasuredBytes() >= bytes.size());
}

void LaidOutLine::StartRows(double widthPx, size_t fromRow)
{
    if (widthPx != widthPx_) dropFarRows();
    widthPx_ = widthPx;
    rowStarts_.resize(std::max<size_t>(1, std::min(fromRow + 1, rowStarts_.size())));
    wrapper_.reset();
    if (widthPx > 0 && rowStarts_.back() < bytes.size())
        wrapper_ = std::make_unique<LineWrapper>(*measure, widthPx, rowStarts_.back());
    if (widthPx <= 0) rowStarts_ = {0};
}

double LaidOutLine::bytesPerRow() const
{
    const size_t found = rowStarts_.size();
    return std::max(1.0, found > 1 ? double(rowStarts_.back()) / double(found - 1) : widthPx_ / 8);
}

bool LaidOutLine::farRowsStand() const
{
    return far_ && wrapper_ && far_->estimate == measure->EstimateNumber() &&
           rowStarts_.back() < far_->starts.front() && rowStarts_.size() < far_->firstRow;
}

size_t LaidOutLine::Rows() const
{
    if (!wrapper_) return rowStarts_.size();
    // The bytes left, at the rate of the rows found from the start.
    const auto rowsIn = [this](size_t left) { return size_t(std::ceil(double(left) / bytesPerRow())); };
    if (farRowsStand())
        return far_->firstRow + far_->starts.size() + (far_->wrapper ? rowsIn(bytes.size() - far_->starts.back()) : 0);
    return rowStarts_.size() + rowsIn(bytes.size() - rowStarts_.back());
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
    dropStaleFarRows();
}

void LaidOutLine::dropStaleFarRows()
{
    if (far_ && !farRowsStand()) dropFarRows();
}

// With them goes the measure's estimate: the rows from the start that reach
// there are drawn at the x measured from the start.
void LaidOutLine::dropFarRows()
{
    if (!far_) return;
    far_.reset();
    measure->DropEstimate();
    ++renumbered_;
}

// Far rows from a word's start FarLeadBytes before `nearBytes`, the first
// numbered as if the bytes before it took rows at the rate of those found
// from the start, and at most `lastFirstRow`.
bool LaidOutLine::startFarRows(size_t nearBytes, size_t lastFirstRow)
{
    const size_t start =
        farRowsStart(bytes, nearBytes > FarLeadBytes ? nearBytes - FarLeadBytes : 0, rowStarts_.back());
    if (start >= bytes.size()) return false;
    dropFarRows();
    // Where the line is measured from its start, the x there is known.
    if (measure->MeasuredBytes() < start) measure->EstimateFrom(start);
    const size_t firstRow = rowStarts_.size() + size_t(std::ceil(double(start - rowStarts_.back()) / bytesPerRow()));
    far_.emplace();
    far_->firstRow = std::max(rowStarts_.size() + 1, std::min(firstRow, lastFirstRow));
    far_->starts = {start};
    far_->wrapper = std::make_unique<LineWrapper>(*measure, widthPx_, start);
    far_->estimate = measure->EstimateNumber();
    ++renumbered_;
    return true;
}

void LaidOutLine::findFarRowsUntil(size_t rows, size_t bytesTo)
{
    while (far_->wrapper && (far_->starts.size() < rows || far_->starts.back() <= bytesTo)) {
        const size_t next = far_->wrapper->nextRow();
        if (next >= bytes.size()) {
            far_->wrapper.reset();
            break;
        }
        far_->starts.push_back(next);
    }
}

bool LaidOutLine::findRow(size_t row)
{
    dropStaleFarRows();
    if (!wrapper_ || row < rowStarts_.size()) return false;
    const double perRow = bytesPerRow();
    if (isFarRow(row)) {
        const size_t inFar = row - far_->firstRow, found = far_->starts.size();
        if (inFar < found || !far_->wrapper) return true;
        if (double(inFar - found) * perRow <= double(NearBytes)) {
            findFarRowsUntil(inFar + 1, 0);
            return true;
        }
    } else if (double(row - rowStarts_.size()) * perRow <= double(NearBytes)) {
        findRowsUntil(row + 1, 0);
        return false;
    }
    // Far from every row found: from near the bytes the row is estimated at.
    const size_t at = rowStarts_.back() + size_t(double(row - rowStarts_.size()) * perRow);
    if (!startFarRows(std::min(at, bytes.size()), row)) {
        findRowsUntil(row + 1, 0);
        return false;
    }
    findFarRowsUntil(row - far_->firstRow + 1, 0);
    return true;
}

bool LaidOutLine::findRowOf(size_t at)
{
    dropStaleFarRows();
    if (wrapper_ && at > rowStarts_.back() + NearBytes) {
        const bool inFar = far_ && at >= far_->starts.front() &&
                           at <= (far_->wrapper ? far_->starts.back() : bytes.size()) + NearBytes;
        if (inFar || startFarRows(at, size_t(-1))) {
            findFarRowsUntil(0, at);
            return true;
        }
    }
    findRowsUntil(0, at);
    return false;
}

size_t LaidOutLine::RowStartBytes(size_t row)
{
    if (findRow(row)) return far_->starts[std::min(row - far_->firstRow, far_->starts.size() - 1)];
    return rowStarts_[std::min(row, rowStarts_.size() - 1)];
}

bool LaidOutLine::IsLastRow(size_t row)
{
    if (findRow(row + 1)) return !far_->wrapper && row + 1 >= far_->firstRow + far_->starts.size();
    return row + 1 >= rowStarts_.size();
}

size_t LaidOutLine::RowEndBytes(size_t row) { return IsLastRow(row) ? bytes.size() : RowStartBytes(row + 1); }

size_t LaidOutLine::RowOf(size_t bytesAt)
{
    const bool far = findRowOf(bytesAt);
    const std::vector<size_t> &starts = far ? far_->starts : rowStarts_;
    auto after = std::upper_bound(starts.begin(), starts.end(), bytesAt);
    return (far ? far_->firstRow : 0) + size_t(after - starts.begin()) - 1;
}

// In idle time: the measure from the start keeps up with the rows found, so
// that an estimate for far rows is dropped about when the rows reach it.
bool LaidOutLine::FindMoreRows(size_t bytesMore)
{
    if (!wrapper_) return false;
    if (measure->MeasuredBytes() < rowStarts_.back()) measure->MeasureMore(bytesMore);
    else findRowsUntil(0, rowStarts_.back() + bytesMore);
    dropStaleFarRows();
    return bool(wrapper_);
}

void LaidOutLine::TakeRows(std::vector<size_t> rowStarts, std::unique_ptr<LineMeasure> foundWith)
{
    // Far rows stand on this measure's estimate, and may be shown: the rows
    // from the start are left to reach them as they are.
    if (far_ || !wrapper_ || !foundWith || rowStarts.empty() || rowStarts.back() <= rowStarts_.back()) return;
    wrapper_.reset();
    foundWith->LineChanged(bytes, bytes.size());
    measure = std::move(foundWith);
    rowStarts_ = std::move(rowStarts);
    before_.clear();
    StartRows(widthPx_, rowStarts_.size() - 1);
}

void LaidOutLine::Edited(size_t atBytes, size_t removedBytes, size_t insertedBytes)
{
    measure->LineChanged(bytes, atBytes);
    direction.Edited(bytes, atBytes, removedBytes, insertedBytes);
    if (widthPx_ <= 0) return;
    dropStaleFarRows();
    if (far_ && atBytes < far_->starts.front()) {
        dropFarRows();
    } else if (far_) {
        // Far rows before the one changed are kept, and found again from the
        // one before it.
        std::vector<size_t> &starts = far_->starts;
        const size_t row = size_t(std::upper_bound(starts.begin(), starts.end(), atBytes) - starts.begin()) - 1;
        starts.resize(std::max<size_t>(1, row));
        far_->wrapper = std::make_unique<LineWrapper>(*measure, widthPx_, starts.back());
    }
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
    keptAtForget_ = 0;
}

void LineLayouts::SetFont(const QFont &font)
{
    lines_.clear();
    keptAtForget_ = 0;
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
    return text_->Copy(start, text_->LineEndBytes(line) - start);
}

LaidOutLine &LineLayouts::Line(size_t line)
{
    auto found = lines_.find(line);
    if (found != lines_.end()) return found->second;
    if (lines_.size() >= KeptLines + keptAtForget_) forgetLines();
    LaidOutLine &laidOut = lines_[line];
    laidOut.bytes = bytesOf(line);
    // Room to type into a long line without moving all of it at the first key.
    if (laidOut.bytes.size() > longLineBytes) laidOut.bytes.reserve(laidOut.bytes.size() + laidOut.bytes.size() / 8);
    laidOut.measure = std::make_unique<LineMeasure>(*classifier_, laidOut.bytes);
    laidOut.direction = LineDirection(laidOut.bytes);
    laidOut.StartRows(std::max(0.0, wrapWidthPx_));
    return laidOut;
}

void LineLayouts::forgetLines()
{
    for (auto it = lines_.begin(); it != lines_.end();) {
        const bool shown = it->first >= shownFirst_ && it->first < shownEnd_;
        const bool longWork = it->second.bytes.size() > longLineBytes && rowsLeft(it->second);
        it = shown || longWork ? std::next(it) : lines_.erase(it);
    }
    keptAtForget_ = lines_.size();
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
