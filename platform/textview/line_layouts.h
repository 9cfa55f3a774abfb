// The lines the view shows, laid out: each line's bytes copied out of the
// text in one piece (without its CR LF), their measure, and where each of
// its rows starts when wrapped, found as far as they are asked for. Only
// lines that are drawn or that the caret is on are laid out, and only a few
// hundred are kept: the rest of the text is the row map's business. When
// they are too many, all are forgotten but the lines shown and the long
// lines still being wrapped or measured, whose work would be done again. A new
// font forgets what is kept, a new width finds the rows again, and an edit
// patches the line it changed inside and forgets the lines it replaced.
#pragma once

#include "advances.h"
#include "line_direction.h"
#include "line_measure.h"
#include "line_wrap.h"
#include "run_classifier.h"

#include <QFont>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class TextStorage;
struct TextEdit;
struct LineReplacement;

// One line laid out. Its rows are found as they are asked for, so that a
// long wrapped line is wrapped only as far as it is shown; until all are
// found, Rows() is an estimate that is never below the rows found plus one.
// A row asked for far past those found from the start (a jump to the end of
// a long line) is found from a word's start well before it instead, in a
// stretch of far rows measured from an estimate (LineMeasure::EstimateFrom)
// and numbered by estimate; they stand until the rows from the start reach
// them, and a view keeps to the bytes it shows when Renumbered() changes.
// Wrapping from a word's start usually falls into the same row starts within
// a row or two, so the rows shown rarely change then.
class LaidOutLine {
public:
    std::string bytes;
    std::unique_ptr<LineMeasure> measure;  // over `bytes`
    LineDirection direction;  // of `bytes`

    // Whether the line's rows are drawn right to left: by its base direction,
    // except that an unwrapped long line is drawn left to right until it is
    // measured to its end (in idle time), since a row right to left is drawn
    // from its end's x.
    bool RightToLeft() const;

    // Unwrapped (`widthPx` 0), a line is one row.
    void StartRows(double widthPx, size_t fromRow = 0);
    bool RowsFound() const { return !wrapper_; }
    size_t Rows() const;
    size_t RowStartBytes(size_t row);
    size_t RowEndBytes(size_t row);
    bool IsLastRow(size_t row);
    // The row a position of the line is on: a position where a row starts is
    // on that row.
    size_t RowOf(size_t bytes);
    // Finds rows for about `bytes` more of the line, or measures it on by as
    // much where the measure is behind the rows; answers whether any rows are
    // left to find.
    bool FindMoreRows(size_t bytes);
    // After an edit of the line's bytes at `atBytes` (`insertedBytes` in place
    // of `removedBytes`): rows before it are kept, the rest found again, and
    // rows past the change that start where they started before, moved by
    // the edit, are taken as they were.
    void Edited(size_t atBytes, size_t removedBytes, size_t insertedBytes);
    // Rows of the same bytes found from the start elsewhere, with the
    // measure they were found with (over bytes equal to these), go on as
    // this line's where they reach further than its own, unless it has far
    // rows.
    void TakeRows(std::vector<size_t> rowStarts, std::unique_ptr<LineMeasure> foundWith);
    // Changes whenever rows are numbered anew: the number of a row shown may
    // then stand for other bytes.
    size_t Renumbered() const { return renumbered_; }

    // Rows found from the start reach this far ahead of themselves before
    // rows are found from a place near the one asked for.
    static constexpr size_t NearBytes = size_t(256) << 10;
    // How far before the place asked for the far rows begin: room for pages
    // of Up and Page Up there.
    static constexpr size_t FarLeadBytes = size_t(64) << 10;

private:
    struct FarRows {
        size_t firstRow;  // estimated
        std::vector<size_t> starts;  // found so far, the first where they begin
        std::unique_ptr<LineWrapper> wrapper;  // while rows are left to find
        size_t estimate;  // the measure's estimate they were found with
    };

    void findRowsUntil(size_t rows, size_t bytes);
    double bytesPerRow() const;
    // Makes sure the row (or the one a position is on) is found, from the
    // start or in far rows; answers whether it is a far row.
    bool findRow(size_t row);
    bool findRowOf(size_t bytes);
    bool startFarRows(size_t nearBytes, size_t lastFirstRow);
    void findFarRowsUntil(size_t rows, size_t bytes);
    // Far rows stand until the rows from the start, or the measure from the
    // start, reach them.
    bool farRowsStand() const;
    void dropStaleFarRows();
    void dropFarRows();
    bool isFarRow(size_t row) const { return far_ && row >= far_->firstRow; }

    double widthPx_ = 0;
    std::vector<size_t> rowStarts_{0};  // found so far, the first at 0
    std::unique_ptr<LineWrapper> wrapper_;  // while rows are left to find
    // Rows found before an edit, moved by it, past `changedEndBytes_`.
    std::vector<size_t> before_;
    size_t changedEndBytes_ = 0;
    std::optional<FarRows> far_;
    size_t renumbered_ = 0;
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
    // What measures the lines, for a line measured apart from these.
    RunClassifier &Classifier() { return *classifier_; }

    LaidOutLine &Line(size_t line);
    bool IsLaidOut(size_t line) const { return lines_.count(line) > 0; }
    // The lines [firstLine, endLine) are shown: kept when others are forgotten.
    void SetShownLines(size_t firstLine, size_t endLine)
    {
        shownFirst_ = firstLine;
        shownEnd_ = endLine;
    }
    // The rows of a line's bytes laid out on their own, not kept: for
    // measuring lines that are not shown.
    size_t RowsOfBytes(std::string_view line);
    template <class Visit> void ForEachLine(Visit visit)
    {
        for (auto &[line, laidOut] : lines_) visit(line, laidOut);
    }
    // Whether a line laid out has rows left to find, or unwrapped, is not
    // measured to its end.
    bool AnyRowsLeft() const
    {
        return std::any_of(lines_.begin(), lines_.end(), [this](const auto &entry) { return rowsLeft(entry.second); });
    }
    // After an edit of the text (already made), which replaced those lines:
    // a line edited inside is patched where it changed, other replaced lines
    // are forgotten, and the lines after them take their new numbers.
    void Edited(const TextEdit &edit, const LineReplacement &replaced);

    static constexpr size_t KeptLines = 400;
    // Lines longer than this have room to grow in place.
    static constexpr size_t longLineBytes = size_t(64) << 10;

private:
    bool rowsLeft(const LaidOutLine &laidOut) const
    {
        return !laidOut.RowsFound() ||
               (wrapWidthPx_ <= 0 && laidOut.measure->MeasuredBytes() < laidOut.measure->lengthBytes());
    }
    void forgetLines();
    void patch(LaidOutLine &laidOut, const TextEdit &edit, size_t lineStart) const;
    std::string bytesOf(size_t line) const;

    const TextStorage *text_ = nullptr;
    std::unique_ptr<AdvanceCache> advances_;
    std::unique_ptr<RunClassifier> classifier_;
    double wrapWidthPx_ = 0;
    std::unordered_map<size_t, LaidOutLine> lines_;
    size_t shownFirst_ = 0;
    size_t shownEnd_ = 0;
    size_t keptAtForget_ = 0;  // lines kept when others were last forgotten
};
