// The text a paste or a drop puts into the memo, read where the clipboard
// keeps it and written straight into the text's storage, a piece at a time
// while the piece is in the cache: the memo's own bytes (from the blocks of
// the text they were copied from, when the clipboard's data is the memo's
// own), or another program's text; up to a NUL, as C strings end, with every
// lone CR and lone LF made CR LF.
#pragma once

#include "text_storage.h"

#include <QByteArray>

#include <cstddef>

class QMimeData;

class PastedText {
public:
    // Room a Reader needs for each piece it writes.
    static constexpr size_t pieceBytes = size_t(256) << 10;
    static constexpr size_t leastRoom = 2 * pieceBytes + 2;

    // The data must stay as it is while the text is read.
    explicit PastedText(const QMimeData *source);

    bool Empty() const { return runs_.empty() || runs_.front().data[0] == '\0'; }
    // Bytes as given: about what comes, and no more than twice as much.
    size_t GivenBytes() const { return givenBytes_; }
    // Bytes that come, found by reading the text through.
    size_t Bytes() const;

    // Reads the text from its start.
    class Reader {
    public:
        explicit Reader(const PastedText &text) : runs_(text.runs_) {}
        // Writes the next bytes into `room` (at least leastRoom bytes long)
        // and answers how many; none at the end.
        size_t Next(char *room);

    private:
        bool atEnd() const { return ended_ || run_ == runs_.size(); }

        const ByteRuns &runs_;
        size_t run_ = 0, offset_ = 0;
        bool returnHeld_ = false;  // a CR ended the last piece: its LF may begin the next
        bool ended_ = false;  // at a NUL
    };

private:
    QByteArray held_;  // the bytes, unless the memo's own text keeps them
    ByteRuns runs_;  // none empty
    size_t givenBytes_ = 0;
};
