/*
 * Turns clipboard or drop data into byte runs and reads them out in pieces, stopping at a NUL and
 * normalizing line breaks. The memo's own TextMime data lends its runs. Other data is copied into
 * held_, from the PairpadTextMime format when present, else as UTF-8 text.
 */
#include "pasted_text.h"

#include "text_mime.h"
#include "textfile.h"

#include <QMimeData>

#include <cstring>
#include <memory>

PastedText::PastedText(const QMimeData *source)
{
    ByteRuns runs;
    if (const auto *own = dynamic_cast<const TextMime *>(source)) {
        runs = own->Runs();
    } else {
        held_ = source->hasFormat(PairpadTextMime) ? source->data(PairpadTextMime) : source->text().toUtf8();
        runs.push_back({held_.constData(), size_t(held_.size())});
    }
    for (const ByteRun &run : runs) {
        // Empty runs are dropped, so Empty and Next can read a run's first byte.
        if (run.bytes) runs_.push_back(run);
        givenBytes_ += run.bytes;
    }
}

size_t PastedText::Bytes() const
{
    const std::unique_ptr<char[]> scratch(new char[leastRoom]);
    Reader reader(*this);
    size_t bytes = 0;
    while (const size_t piece = reader.Next(scratch.get())) bytes += piece;
    return bytes;
}

size_t PastedText::Reader::Next(char *room)
{
    size_t out = 0;
    while (out == 0 && !atEnd()) {
        const ByteRun &run = runs_[run_];
        const char *piece = run.data + offset_;
        // Each piece is at most pieceBytes; normalizing can double it, and a held CR LF adds 2,
        // hence leastRoom.
        size_t bytes = std::min(pieceBytes, run.bytes - offset_);
        size_t taken = bytes;
        if (returnHeld_) {
            room[out++] = '\r';
            room[out++] = '\n';
            returnHeld_ = false;
            // A CR held from the last piece is written as CR LF here, and an LF starting this
            // piece is skipped, so a CR LF split between pieces stays one break.
            if (*piece == '\n') {
                ++piece;
                --bytes;
            }
        }
        if (const void *nul = std::memchr(piece, '\0', bytes)) {
            bytes = size_t(static_cast<const char *>(nul) - piece);
            ended_ = true;
        }
        // A CR at the end of a piece waits for what follows.
        const bool last = ended_ || (offset_ + taken == run.bytes && run_ + 1 == runs_.size());
        if (bytes && piece[bytes - 1] == '\r' && !last) {
            --bytes;
            returnHeld_ = true;
        }
        out += NormalizeLineBreaksInto(piece, bytes, room + out);
        offset_ += taken;
        if (offset_ == run.bytes) {
            ++run_;
            offset_ = 0;
        }
    }
    return out;
}
