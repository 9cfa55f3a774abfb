#include "scroll_anchor.h"

#include <algorithm>

namespace {

// a * b / c without overflow, for c > 0, rounded down or up.
size_t mulDiv(size_t a, size_t b, size_t c) { return size_t((unsigned __int128)a * b / c); }
size_t mulDivUp(size_t a, size_t b, size_t c) { return size_t(((unsigned __int128)a * b + c - 1) / c); }

}  // namespace

RowBarScale::RowBarScale(size_t lastTopRow, int limit)
    : lastTopRow_(lastTopRow), maximum_(int(std::min(lastTopRow, size_t(std::max(1, limit)))))
{}

int RowBarScale::ValueOf(size_t topRow) const
{
    topRow = std::min(topRow, lastTopRow_);
    return Scaled() ? int(mulDiv(topRow, size_t(maximum_), lastTopRow_)) : int(topRow);
}

size_t RowBarScale::RowOf(int value) const
{
    const size_t v = size_t(std::clamp(value, 0, maximum_));
    // Up, so that the row's value is the value again: the bar stays where
    // it was dragged to.
    return Scaled() ? mulDivUp(v, lastTopRow_, size_t(maximum_)) : v;
}

int RowBarScale::PageStep(size_t rowsShown) const
{
    const size_t page = Scaled() ? mulDiv(rowsShown, size_t(maximum_), lastTopRow_) : rowsShown;
    return int(std::clamp<size_t>(page, 1, INT_MAX));
}
