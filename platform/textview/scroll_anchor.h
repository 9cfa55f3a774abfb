// Where a view is scrolled to, and how its vertical scroll bar shows it.
//
// The anchor is the text shown rather than a row number, so that the text
// stays put while the rows of other lines are measured anew or edited: the
// text offset at which the top row starts, and how far the lines are
// scrolled left, in pixels. The top row's place (its line and its row in the
// line) is found from that offset as the line is laid out and goes with it,
// so that the top row's number comes from the row map alone.
//
// The scroll bars hold no place of their own: their values are made from the
// anchor, and a value is read back only when the user moves a bar, to make a
// new anchor once.
#pragma once

#include "row_map.h"

#include <climits>
#include <cstddef>

class ScrollAnchor {
public:
    // The text offset at which the top row starts.
    size_t TopBytes() const { return topBytes_; }
    // The top row, in the frame of the row map.
    const RowPlace &Top() const { return top_; }
    // The lines' x shown at the viewport's left, less the text's margin.
    int LeftPx() const { return leftPx_; }

    // The one setter; `top` is the row `topBytes` starts.
    void Set(size_t topBytes, RowPlace top, int leftPx)
    {
        topBytes_ = topBytes;
        top_ = top;
        leftPx_ = leftPx;
    }

private:
    size_t topBytes_ = 0;
    RowPlace top_;
    int leftPx_ = 0;
};

// How an int scroll bar counts top rows from 0 to `lastTopRow`: a value a row
// while they fit, else in proportion, so that a drag to any place of the bar
// goes to the same place of the text and the bar's end is the last top row.
// Steps of a row or a page are the view's, in rows, not the bar's.
class RowBarScale {
public:
    explicit RowBarScale(size_t lastTopRow, int limit = INT_MAX);

    size_t LastTopRow() const { return lastTopRow_; }
    bool Scaled() const { return lastTopRow_ > size_t(maximum_); }
    int Maximum() const { return maximum_; }
    // The value that shows a top row, and the top row a value stands for.
    int ValueOf(size_t topRow) const;
    size_t RowOf(int value) const;
    // A page of so many rows in values of the bar, for the size of its
    // slider; at least one.
    int PageStep(size_t rowsShown) const;

private:
    size_t lastTopRow_;
    int maximum_;
};
