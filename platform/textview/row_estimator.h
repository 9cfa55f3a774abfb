// How many visual rows lines take before they are laid out: the estimate the
// row map gives every line it has not been told the measured rows of.
//
// Unwrapped, a line is one row, so the estimate is exact and nothing needs
// measuring. Wrapped, `lines` lines of `bytes` bytes (their CR LF breaks
// among them, two bytes a line, not drawn) take about
//     lines + (drawn bytes / bytes a row holds) - lines / 2
// rows, and never fewer than `lines`: each line adds its bytes' share of rows,
// less the half row by which a line's last row is, on average, not full (the
// estimate of CodeMirror's height oracle, in bytes rather than characters).
#pragma once

#include <cstddef>

class RowEstimator {
public:
    static RowEstimator Unwrapped() { return RowEstimator(0); }
    // Rows `widthPx` wide, of text whose bytes are `advancePerBytePx` wide on
    // average.
    static RowEstimator Wrapped(double widthPx, double advancePerBytePx);

    bool IsWrapped() const { return bytesPerRow_ > 0; }
    // Whether the estimate is what laying out would give.
    bool IsExact() const { return !IsWrapped(); }
    size_t Rows(size_t lines, size_t bytes) const;

private:
    explicit RowEstimator(double bytesPerRow) : bytesPerRow_(bytesPerRow) {}
    double bytesPerRow_;  // 0 when unwrapped
};
