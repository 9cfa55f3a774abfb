// Measuring in idle time: the rows of the lines not measured yet are found a
// slice of time at a time, so that the window answers input between slices.
// A slice first finds more of the lines laid out that have rows left (a long
// line shown: its rows, wrapped, or its width, unwrapped), then goes
// outwards from a line (the view's top one) through the lines not measured:
// a batch of lines at a time, read in the order of the text and laid out
// each on its own, and a long line among them apart, in pieces
// (LineRowsInPieces), over as many slices as it takes.
//
// Every line's rows go from its layout to the row map through NoteRows:
// measured once all are found, until then the layout's estimate, which the
// row map keeps as given and still counts as to be measured.
//
// The scheduler works on the text, the layouts and the row map its owner
// keeps; the owner tells it of a new text, width or font and of every edit,
// and fits its scroll bars to what a slice answers.
#pragma once

#include "line_rows_in_pieces.h"

#include <QElapsedTimer>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

class LaidOutLine;
class LineLayouts;
class RowMap;
class TextStorage;
struct LineReplacement;

class MeasureScheduler {
public:
    MeasureScheduler(LineLayouts &layouts, RowMap &rows);

    // A new text, or a new width or font for the one there: the long line in
    // pieces is given up.
    void SetText(const TextStorage *text);
    void Restart() { longLine_.reset(); }
    // After an edit of the text, which replaced those lines.
    void Edited(const LineReplacement &replaced);

    // Whether any line is left to measure.
    bool Pending() const;

    // The one way a line's rows go from its layout to the row map: measured
    // when all are found, estimated otherwise. Answers whether the row map
    // changed.
    bool NoteRows(size_t line, const LaidOutLine &laidOut);

    struct Measured {
        bool rowsChanged = false;
        double widestPx = 0;  // of the lines laid out, unwrapped
    };
    // One slice, outwards from `nearLine`. `laidOutMeasured` runs once the
    // lines laid out are measured on, inside the slice (the view keeps its
    // top row in place there).
    Measured MeasureSlice(size_t nearLine, const std::function<void()> &laidOutMeasured);

    // A line longer than this is measured whole in idle time, in slices: one
    // laid out as it is, one not laid out apart.
    static constexpr size_t LongLineBytes = size_t(64) << 10;
    // How long one slice may take.
    static constexpr qint64 SliceNs = 5'000'000;
    // At most so many bytes of a long line not laid out a slice.
    static constexpr size_t LongLineBytesPerSlice = size_t(1) << 20;
    // The time is looked at after each piece of a long line measured: a piece
    // of text that needs shaping all through takes about a millisecond.
    static constexpr size_t PieceBytes = size_t(8) << 10;

private:
    bool outOfTime() const { return slice_.nsecsElapsed() >= SliceNs; }
    void measureLaidOut(Measured &measured);
    // Finds more rows of the long line not laid out; answers whether its rows
    // are all found and noted.
    bool measureLongLine(size_t &bytesLeft);
    // Measures lines from `first`, before `end`, in the order of the text,
    // until the slice's time is up or a long line is met, which is then begun
    // apart.
    void measureBatch(size_t first, size_t end);

    const TextStorage *text_ = nullptr;
    LineLayouts &layouts_;
    RowMap &rows_;
    QElapsedTimer slice_;
    // A long line below or above the lines shown, measured in pieces.
    std::optional<LineRowsInPieces> longLine_;
    std::vector<size_t> rowsOfLines_;  // of a batch
};
