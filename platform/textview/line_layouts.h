// The lines the view shows, laid out: each line's bytes copied out of the
// text in one piece (without its CR LF), their measure, and where each of
// its rows starts when wrapped. Only lines that are drawn or that the caret
// is on are laid out, and only a few hundred are kept: the rest of the text
// is the row map's business. A new font, a new width or an edit forgets
// what is kept.
#pragma once

#include "advances.h"
#include "line_measure.h"
#include "run_classifier.h"

#include <QFont>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TextStorage;
struct TextEdit;
struct LineReplacement;

struct LaidOutLine {
    std::string bytes;
    std::unique_ptr<LineMeasure> measure;  // over `bytes`
    std::vector<size_t> rowStartsBytes;  // the first at 0; one row when unwrapped

    size_t Rows() const { return rowStartsBytes.size(); }
    // The row a position of the line is on: a position where a row starts is
    // on that row.
    size_t RowOf(size_t bytes) const;
    size_t RowEndBytes(size_t row) const
    {
        return row + 1 < rowStartsBytes.size() ? rowStartsBytes[row + 1] : bytes.size();
    }
};

class LineLayouts {
public:
    explicit LineLayouts(const QFont &font);

    void SetText(const TextStorage *text);
    void SetFont(const QFont &font);
    // 0 for unwrapped lines.
    void SetWrapWidth(double widthPx);
    double WrapWidthPx() const { return wrapWidthPx_; }

    AdvanceCache &Advances() { return *advances_; }
    RunClassifier &Classifier() { return *classifier_; }

    LaidOutLine &Line(size_t line);
    // The rows of a line laid out on its own, not kept: for measuring lines
    // that are not shown.
    size_t RowsOf(size_t line);
    size_t RowsOfBytes(std::string_view line);
    void Forget() { lines_.clear(); }
    // After an edit of the text (already made), which replaced those lines:
    // a line edited inside is patched where it changed, other replaced lines
    // are forgotten, and the lines after them take their new numbers.
    void Edited(const TextEdit &edit, const LineReplacement &replaced);

    static constexpr size_t KeptLines = 400;

private:
    void wrap(LaidOutLine &laidOut) const;
    void patch(LaidOutLine &laidOut, const TextEdit &edit, size_t lineStart) const;
    std::string bytesOf(size_t line) const;

    const TextStorage *text_ = nullptr;
    std::unique_ptr<AdvanceCache> advances_;
    std::unique_ptr<RunClassifier> classifier_;
    double wrapWidthPx_ = 0;
    std::unordered_map<size_t, LaidOutLine> lines_;
};
