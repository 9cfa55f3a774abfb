// Drawing one row of a line, and the row's visual geometry: where the caret
// stands at a position and which position a click at an x puts it at. A row is
// a stretch [beginBytes, endBytes) of a line's bytes (the whole line when it is
// not wrapped), drawn from the x of its begin; x in a row is the line's
// measured x (LineMeasure) less the x of the row's begin.
// Only what is visible is visited: the walk starts at the chunk (below) of the
// clip's left edge and stops at the end of the stretch that passes its right
// one, so a paint, a caret or a click walks at most a few ChunkBytes of even a
// 20 MB line. The row's height and baseline are the caller's (RowStyle, as
// the view has them for scrolling); underline and strikeout lie where the
// measured font says (DecorationLines).
// - Fast characters are drawn as one glyph run in the measured font, each
//   glyph at its measured x: widths measured are widths drawn.
// - A tab draws nothing; a box draws an outline of the box's width.
// - A shaped run is laid out by QTextLayout in the shaped font, alone, at its
//   measured x; its selection is drawn by the layout, where its glyphs are.
// - Right to left: the classifier ends a shaped run at a fast character, so a
//   Hebrew phrase is several shaped runs with fast spaces between; drawn run by
//   run in the order of the bytes its words would read backwards. So each
//   stretch between tabs and boxes that holds a right-to-left character is laid
//   out whole as one left-to-right paragraph (lines are, as the memo's always
//   were), drawn at the measured x of its start, and hit and given caret places
//   by that layout. A tab resets the direction as Unicode's bidi algorithm has
//   it; a box is treated as one, since it stands for bytes that are not text.
//   A stretch longer than ChunkBytes is cut at the step boundary at or before
//   each multiple of it, so no layout holds more than a few KB, the same
//   whatever the clip; its words are ordered within the piece.
// - A row of a line whose base direction is right to left is mirrored: each
//   stretch between tabs and boxes (cut as above) is laid out whole as a
//   right-to-left paragraph, and a step or stretch measured at [begin, end)
//   of the row's width w is drawn at [w - end, w - begin]. So the row's first
//   stretch lies at its right end, the row's left edge stays at the left, and
//   the measure, the wrap and the row map need not know the direction. The
//   width of a row that is not the line's last leaves out the spaces it ends
//   with, so that they hang past its left edge.
// The layouts are kept in a small cache keyed by their bytes, so the painter
// needs no telling when the text changes; keep one painter per font.
#pragma once

#include "line_measure.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QTextLayout>

#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QPainter;

// Where underline and strikeout are drawn, in pixels from the baseline, and
// how thick, from the measured font.
struct DecorationLines {
    explicit DecorationLines(const QFont &measuredFont);
    double underlinePx;  // below the baseline
    double strikeOutPx;  // above the baseline
    double lineWidthPx;
};

struct RowBytes {
    size_t beginBytes;
    size_t endBytes;
    // The line's base direction (LineDirection). A row right to left is still
    // drawn from the row's left: its end, in a row all right to left.
    bool rightToLeft = false;
};

// Where the spaces that end a row begin: the row's end when there are none.
size_t HangingSpacesStart(std::string_view line, RowBytes row);

struct RowStyle {
    QColor text, selectionText, selectionBack;
    bool underline = false;
    bool strikeOut = false;
    int rowHeightPx = 1;
    int ascentPx = 1;  // from the row's top to its baseline
};

// Bytes of the line; they may begin before the row and end after it.
struct RowSelection {
    size_t beginBytes = 0;
    size_t endBytes = 0;
    // The selection goes on through the line's break: on the line's last row a
    // space's width of selection is drawn after its end.
    bool pastEnd = false;
};

class RowPainter {
public:
    explicit RowPainter(AdvanceCache &advances);
    RowPainter(const RowPainter &) = delete;
    RowPainter &operator=(const RowPainter &) = delete;

    // Draws the row with its begin at `origin.x()` and its top at `origin.y()`,
    // only what lies in [clipLeftPx, clipRightPx] (row coordinates), clipped
    // to the row's height.
    void paint(QPainter &painter, LineMeasure &measure, RowBytes row, QPointF origin, const RowStyle &style,
               const RowSelection &selection, double clipLeftPx, double clipRightPx);

    // Where the caret stands at a position of the row, in row coordinates: the
    // measured x (mirrored in a row right to left), or in a stretch laid out
    // whole where that layout's cursorToX puts it (a position at the
    // stretch's end goes with what follows, unless the row ends there; one at
    // its start after a tab or a box stands at the edge that ends, as in a
    // QTextLayout of the whole line, where text of the other direction
    // would otherwise take it to its far end).
    double caretXPx(LineMeasure &measure, RowBytes row, size_t bytes);
    // The grapheme boundary of the row a click at `px` (row coordinates) puts
    // the caret at: the one whose caret is nearest, so that a click on a caret
    // puts it there (QTextLayout's xToCursor may answer a place whose caret is
    // elsewhere where directions meet). Left to right, the row's begin left of
    // it, its end right of it; right to left, a click past either edge is
    // taken at that edge.
    size_t positionAtPx(LineMeasure &measure, RowBytes row, double px);

    // Bytes walked by the last call, for checking that a long line is not
    // walked from its start.
    size_t lastWalkedBytes() const { return walkedBytes_; }

    static constexpr size_t ChunkBytes = 8192;
    // Enough for a screen of rows of words that each need shaping.
    static constexpr size_t CachedLayouts = 1024;

private:
    struct Laid {
        QTextLayout layout;
        std::vector<size_t> offsetsBytes;  // of each UTF-16 unit, and one past the end
        std::vector<qsizetype> graphemes;  // UTF-16 boundaries, from 0 to the end
        std::vector<double> caretsPx;  // the caret's x at each, found when first clicked
        int utf16At(size_t bytes) const;
    };
    enum class SpanKind { Fast, Tab, Box, Layout };
    // What is drawn of a step or a stretch, with its x in row coordinates.
    struct Span {
        SpanKind kind;
        size_t beginBytes;
        size_t endBytes;
        double beginPx;
        double endPx;
        quint32 glyph = 0;  // Fast
        bool whole = false;  // Layout: a stretch laid out whole for its direction
        // Layout, whole: it begins after a tab or a box.
        bool afterSeparator = false;
    };
    struct Collected {
        std::vector<Span> spans;
        std::optional<double> endPx;  // the row's end, when the walk reached it
    };
    // Where a span is drawn, in row coordinates: its measured x, or mirrored
    // in a row of width `widthPx` right to left.
    struct Placing {
        bool mirrored;
        double widthPx;
        double leftPx(const Span &span) const { return mirrored ? widthPx - span.endPx : span.beginPx; }
        double rightPx(const Span &span) const { return mirrored ? widthPx - span.beginPx : span.endPx; }
        double px(double measuredPx) const { return mirrored ? widthPx - measuredPx : measuredPx; }
    };
    static Placing placingOf(LineMeasure &measure, RowBytes row);
    // Walks the row in measured x (before any mirroring).
    Collected collect(LineMeasure &measure, RowBytes row, size_t anchorBytes, double leftPx, double rightPx);
    Laid &laidOut(std::string_view bytes, bool rightToLeft);
    const Span *wholeSpanAtPx(const Collected &c, double px) const;

    AdvanceCache &advances_;
    DecorationLines lines_;
    size_t walkedBytes_ = 0;
    // Least recently used first.
    std::list<std::pair<std::string, std::unique_ptr<Laid>>> cache_;
    std::unordered_map<std::string_view, decltype(cache_)::iterator> cacheIndex_;
};
