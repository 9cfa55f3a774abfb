// Rows of text as QTextLayout draws them, to hold the row painter's drawing
// against: a corpus of scripts, a font with what measuring and drawing it
// needs, a row drawn by QTextLayout, and a comparison of two images' ink.
#pragma once

#include "advances.h"
#include "line_measure.h"
#include "row_painter.h"
#include "run_classifier.h"

#include <QImage>
#include <QTextLayout>

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

// A font with everything measuring and drawing it needs; rows as tall as the
// view makes them.
struct Painting {
    Painting(const QFont &font, const RowStyle &colours);
    Painting(const QString &family, int pixelSize, bool italic, const RowStyle &colours);
    std::unique_ptr<AdvanceCache> advances;
    std::unique_ptr<RunClassifier> classifier;
    std::unique_ptr<RowPainter> painter;
    RowStyle style;
};

// The row drawn by QTextLayout: each stretch between tabs and boxes laid out
// whole in the shaped font, in the direction Qt finds for the whole line, at
// the measured x of its start, the row's begin at `originXPx` of the image;
// right to left, mirrored in the row's width (the first stretch at the right),
// the spaces a row wraps at hanging past its left edge.
class ReferenceRow {
public:
    // A piece of a row, not a row the line wraps into, has no spaces that hang.
    ReferenceRow(Painting &p, LineMeasure &measure, RowBytes row, double originXPx, bool pieceOfRow = false);

    void draw(QPainter &painter, const RowSelection &selection = {}) const;
    // Qt's caret: just after a tab or a box, at the edge it ends at (where a
    // whole line's QTextLayout puts it, also before text of the other
    // direction); in a stretch of text, or its end at the row's end; else the
    // measure's x of a tab or a box (its right edge right to left). In row
    // coordinates.
    double caretXPx(size_t bytes) const;
    bool rightToLeft() const { return rightToLeft_; }
    // The columns of tabs and boxes, and of boxes only, in the image.
    std::vector<std::pair<int, int>> specialColumns() const;
    std::vector<std::pair<int, int>> boxColumns(std::string_view line) const;

private:
    struct Stretch {
        size_t beginBytes, endBytes;
        double xPx;
        std::vector<size_t> offsets;
        QTextLayout layout;
    };
    struct Special {
        size_t beginBytes, endBytes;
        double beginPx, endPx;
    };
    static int utf16At(const Stretch &s, size_t bytes);

    const RowStyle &style_;
    double originXPx_;
    std::vector<std::unique_ptr<Stretch>> stretches_;
    std::vector<Special> special_;
    double endPx_;
    size_t endBytes_;
    bool rightToLeft_ = false;
};

// The share of one image's ink that has no ink of the other within a pixel,
// outside the columns ignored.
double UnmatchedInk(const QImage &a, const QImage &b, bool (*ink)(QRgb),
                    const std::vector<std::pair<int, int>> &ignored = {});
int InkIn(const QImage &image, int fromX, int toX, bool (*ink)(QRgb));

// Lines of many scripts, with a font that has their glyphs.
struct TextCase {
    const char *name;
    const char *family;
    int pixelSize;
    bool italic;
    std::string_view utf8;
};
extern const std::vector<TextCase> ScriptCorpus;
