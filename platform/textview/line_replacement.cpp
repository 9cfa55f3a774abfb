#include "line_replacement.h"

#include <algorithm>

LineReplacement LinesReplacedBy(size_t positionBytes, size_t insertedBytes, size_t lineCountBefore,
                                size_t lineCountAfter, const std::function<size_t(size_t position)> &lineOf)
{
    LineReplacement replacement;
    replacement.firstLine = lineOf(positionBytes);
    // The bytes after the edit are the bytes after the removed ones, with the
    // same breaks after them: the lines past the range are as many as before.
    replacement.insertedLines = lineOf(positionBytes + insertedBytes + 1) - replacement.firstLine + 1;
    replacement.removedLines = replacement.insertedLines + lineCountBefore - lineCountAfter;
    return replacement;
}

size_t LineAfter(const LineReplacement &replacement, size_t lineBefore)
{
    if (lineBefore < replacement.firstLine) return lineBefore;
    if (lineBefore >= replacement.firstLine + replacement.removedLines)
        return lineBefore - replacement.removedLines + replacement.insertedLines;
    return std::min(lineBefore, replacement.firstLine + std::max<size_t>(replacement.insertedLines, 1) - 1);
}
