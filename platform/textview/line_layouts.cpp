#include "line_layouts.h"

#include "line_wrap.h"
#include "text_storage.h"

#include <algorithm>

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
    const std::string bytes = bytesOf(line);
    LineMeasure measure(*classifier_, bytes);
    LineWrapper wrapper(measure, wrapWidthPx_);
    size_t rows = 1;
    while (wrapper.nextRow() < bytes.size()) ++rows;
    return rows;
}
