/*
 * Finds the rows of one long line in pieces. The constructor decides whether the line's bytes can
 * be read where they lie or must be copied. FindMore first copies a piece per call until the copy
 * is whole, then builds a LineMeasure and a LineWrapper over the bytes and takes rows until the
 * asked-for bytes are passed or the line ends. TakeFound hands the rows and the measure over and
 * ends the work.
 */
#include "line_rows_in_pieces.h"

#include "text_storage.h"

#include <algorithm>

LineRowsInPieces::LineRowsInPieces(const TextStorage &text, RunClassifier &classifier, double widthPx, size_t line)
    : classifier_(classifier), widthPx_(widthPx), line_(line)
{
    const size_t start = text.LineStart(line);
    lengthBytes_ = text.LineEndBytes(line) - start;
    const std::vector<ByteSpan> spans = text.SpansOf(start, lengthBytes_);
    // A line in one run of memory is read where it lies; any other is copied.
    if (spans.empty()) read_ = std::string_view();
    else if (spans.size() == 1 && text.InMemory(spans[0]))
        text.ForEachRunOf(spans[0], [this](const char *data, size_t n) {
            read_ = std::string_view(data, n);
            return true;
        });
    else copy_.reserve(lengthBytes_);
}

void LineRowsInPieces::copyMore(const TextStorage &text, size_t bytes)
{
    const size_t copied = copy_.size();
    text.ForEachChunk(text.LineStart(line_) + copied, std::min(bytes, lengthBytes_ - copied),
                      [this](const char *data, size_t n) {
                          copy_.append(data, n);
                          return true;
                      });
    // Only once every byte is copied does read_ point at the copy; until then FindMore copies and
    // wraps nothing.
    if (copy_.size() == lengthBytes_) read_ = copy_;
}

bool LineRowsInPieces::FindMore(const TextStorage &text, size_t bytes)
{
    if (done_) return true;
    if (!read_) {
        copyMore(text, bytes);
        // A call that copies counts as a piece of work, so it answers false even when the copy has
        // just become whole; wrapping begins on the next call.
        return false;
    }
    if (!measure_) {
        measure_ = std::make_unique<LineMeasure>(classifier_, *read_);
        wrapper_ = std::make_unique<LineWrapper>(*measure_, widthPx_);
    }
    const size_t until = wrapper_->rowStartBytes() + bytes;
    while (wrapper_->rowStartBytes() < until) {
        const size_t next = wrapper_->nextRow();
        // nextRow answers the line's length after the last row, so every row start is in
        // rowStarts_ by now; the measure, wrapper and copy are freed because a Done() line needs
        // only Rows().
        if (next >= lengthBytes_) {
            done_ = true;
            wrapper_.reset();
            measure_.reset();
            copy_ = std::string();
            return true;
        }
        rowStarts_.push_back(next);
    }
    return false;
}

LineRowsInPieces::Found LineRowsInPieces::TakeFound()
{
    wrapper_.reset();
    Found found{std::move(rowStarts_), std::move(measure_)};
    // Rows() answers 1 after this, the lone start at 0, with done_ set so FindMore does nothing
    // more.
    rowStarts_ = {0};
    done_ = true;
    return found;
}
