/*
 * Turns a row width and an average byte advance into bytes a row holds, and counts lines' rows by
 * the header's formula.
 */
#include "row_estimator.h"

#include <algorithm>
#include <cmath>

RowEstimator RowEstimator::Wrapped(double widthPx, double advancePerBytePx)
{
    // A row holds at least one byte, whatever the width.
    const double bytesPerRow = advancePerBytePx > 0 ? widthPx / advancePerBytePx : 1;
    return RowEstimator(std::max(1.0, bytesPerRow));
}

size_t RowEstimator::Rows(size_t lines, size_t bytes) const
{
    if (!IsWrapped()) return lines;
    const size_t breakBytes = 2 * lines;
    const double drawnBytes = bytes > breakBytes ? double(bytes - breakBytes) : 0;
    // For example, 2 lines of 250 bytes at 80 bytes a row: 246 drawn, 246/80 - 1 = 2.075, rounded
    // to 2, which gives 4 rows.
    const double extraRows = drawnBytes / bytesPerRow_ - double(lines) / 2;
    return lines + (extraRows > 0 ? size_t(std::llround(extraRows)) : 0);
}
