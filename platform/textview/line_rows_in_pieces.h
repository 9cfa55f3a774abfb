// The rows of one long line that is not laid out, found in pieces so that
// idle measuring can stop after any piece and go on later. The line is read
// where the text keeps it when it lies in one run of a block (a loaded file
// is one block, and blocks never change); otherwise its bytes (without its
// CR LF) are first copied out, a piece at a time. Then it is measured and
// wrapped from its start, a piece at a time, exactly as LineLayouts wraps a
// line it lays out. Until the last piece, Rows() is the rows found so far.
// When the line comes to be laid out before the work ends, the rows found and
// the measure they were found with go on as the layout's (TakeFound), so
// that no row is found twice.
// The text and the line's number are the owner's to keep right: an edit of
// the line or a new width, font or text ends the work.
#pragma once

#include "line_measure.h"
#include "line_wrap.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TextStorage;

class LineRowsInPieces {
public:
    LineRowsInPieces(const TextStorage &text, RunClassifier &classifier, double widthPx, size_t line);

    size_t Line() const { return line_; }
    // After an edit of other lines before it.
    void MoveTo(size_t line) { line_ = line; }

    // Copies, or wraps, about `bytes` more of the line (a row found may
    // reach past them by its own length); answers whether every row is found.
    bool FindMore(const TextStorage &text, size_t bytes);
    bool Done() const { return done_; }
    // The rows found, all of them once Done().
    size_t Rows() const { return rowStarts_.size(); }
    // The start of each row found, the first at 0, and the measure of the
    // line as far as they are found (none before the line is read, or once
    // Done()): what the work came to, for a layout of the same bytes to go
    // on from (LaidOutLine::TakeRows). The work ends.
    struct Found {
        std::vector<size_t> rowStarts;
        std::unique_ptr<LineMeasure> measure;
    };
    Found TakeFound();
    // How far the work has come: bytes read, then bytes wrapped.
    size_t ReadBytes() const { return read_ ? lengthBytes_ : copy_.size(); }
    size_t WrappedBytes() const { return done_ ? lengthBytes_ : wrapper_ ? wrapper_->rowStartBytes() : 0; }

private:
    void copyMore(const TextStorage &text, size_t bytes);

    RunClassifier &classifier_;
    double widthPx_;
    size_t line_;
    size_t lengthBytes_;
    std::string copy_;  // of a line in several runs
    std::optional<std::string_view> read_;  // the whole line, in the text or in `copy_`
    std::unique_ptr<LineMeasure> measure_;  // over `read_`
    std::unique_ptr<LineWrapper> wrapper_;
    std::vector<size_t> rowStarts_{0};
    bool done_ = false;
};
