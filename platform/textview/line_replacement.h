// Which lines an edit of the text replaced: lines [firstLine, firstLine +
// removedLines) of the text before it gave way to lines [firstLine, firstLine
// + insertedLines) of the text after it; every other line is as it was, its
// number moved by the difference past the range. A line whose bytes changed
// is always in the range, so its rows must be laid out again.
#pragma once

#include <cstddef>
#include <functional>

struct LineReplacement {
    size_t firstLine = 0;
    size_t removedLines = 0;
    size_t insertedLines = 0;
};

// The lines replaced by an edit that put `insertedBytes` bytes at
// `positionBytes`, in place of any number, given the line counts before and
// after it and `lineOf`, the line of a position in the text after it (a
// position beyond the end on the last line, as TextStorage::LineOf). Lines
// end at CR LF, so the range reaches one byte past the inserted ones, where a
// CR inserted last pairs with an LF that follows.
LineReplacement LinesReplacedBy(size_t positionBytes, size_t insertedBytes, size_t lineCountBefore,
                                size_t lineCountAfter, const std::function<size_t(size_t position)> &lineOf);

// Where a line of the text before the edit is after it; a line in the
// replaced range stays at its number while the new range reaches it.
size_t LineAfter(const LineReplacement &replacement, size_t lineBefore);
