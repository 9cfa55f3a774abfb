/*
 * Each call to Next reads up to pieceBytes raw bytes at the running offset and writes every CR, LF
 * and CR LF as CR LF. A CR that ends a piece other than the last is held, because its LF may be
 * the next piece's first byte; the loop goes on while a piece yields no text.
 */
#include "base_file_text.h"

#include <algorithm>

BaseFileText::BaseFileText(std::shared_ptr<const FileSource> source, uint64_t fileBytes)
    : source_(std::move(source)), fileBytes_(fileBytes)
{}

const std::string &BaseFileText::Next()
{
    text_.clear();
    // A piece that is a held CR alone gives no text yet.
    while (text_.empty() && !ended_) {
        const size_t wanted = size_t(std::min<uint64_t>(pieceBytes, fileBytes_ - read_));
        raw_.resize(wanted);
        const size_t got = wanted ? source_->ReadAt(read_, &raw_[0], wanted) : 0;
        read_ += got;
        // A read shorter than asked means the file has shrunk: reading stops, and read_ stays
        // below fileBytes_.
        ended_ = got < wanted || read_ == fileBytes_;
        text_.reserve(2 * got + 2);
        const char *p = raw_.data(), *end = p + got;
        if (heldCR_) {
            text_ += "\r\n";
            heldCR_ = false;
            if (p < end && *p == '\n') ++p;
        }
        while (p < end) {
            const char *q = p;
            while (q < end && *q != '\r' && *q != '\n') ++q;
            text_.append(p, size_t(q - p));
            if (q == end) break;
            if (*q == '\r' && q + 1 == end && !ended_) {
                heldCR_ = true;
                break;
            }
            text_ += "\r\n";
            // Skips one byte, or two for CR LF within the piece: "a\r\nb", "a\rb" and "a\nb" all
            // give "a\r\nb".
            p = q + 1 + (*q == '\r' && q + 1 < end && q[1] == '\n');
        }
        if (ended_ && heldCR_) {
            text_ += "\r\n";
            heldCR_ = false;
        }
    }
    textBytes_ += text_.size();
    return text_;
}
