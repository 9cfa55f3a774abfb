// The text of a pane as bytes, exactly as given: any byte may occur (NUL,
// invalid UTF-8, lone CR or LF). Positions and lengths count bytes, so a
// CR LF counts as two.
//
// The bytes live in append-only blocks (ByteBlocks); a piece tree over them
// (PieceTree) gives their order. A loaded text is one block, which the file
// reader fills in place, without a second copy and without splitting it into
// lines (a further block only where its line breaks lengthen it by more than
// an eighth or the file grows while it is read); an edit anywhere writes
// only the inserted bytes and changes O(log n) nodes of the tree.
//
// Lines: a line break is CR LF, the two bytes next to each other in the text
// (wherever blocks or pieces begin and end). A lone CR or a lone LF is an
// ordinary byte of its line. Line n (from 0) starts just past the n-th CR LF,
// so there is always one line more than there are breaks: an empty text has
// one line, and a text ending in CR LF ends with an empty line. A position
// between the CR and the LF of a break is on the line the break ends.
//
// Each edit is answered with what it did (position, bytes removed, bytes
// inserted); the removed bytes stay in their blocks, where an undo step can
// find them again.
#pragma once

#include "byte_blocks.h"
#include "piece_tree.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Bytes kept elsewhere, in order: an insertion or a whole text as the
// text's blocks hold it, read (by the journal's thread too) without a copy.
struct ByteRun {
    const char *data = nullptr;
    size_t bytes = 0;
};
using ByteRuns = std::vector<ByteRun>;

// One change of the text: at `positionBytes`, `removedBytes` bytes went and
// `insertedBytes` bytes came in their place.
struct TextEdit {
    size_t positionBytes = 0;
    size_t removedBytes = 0;
    size_t insertedBytes = 0;
};

class TextStorage {
public:
    // Block sizes are for tests, which make them tiny.
    explicit TextStorage(size_t minBlockBytes = ByteBlocks::defaultMinBlockBytes,
                         size_t maxBlockBytes = ByteBlocks::defaultMaxBlockBytes);
    TextStorage(const TextStorage &) = delete;
    TextStorage &operator=(const TextStorage &) = delete;

    // Loading: room for the `bytes` about to be appended, then the text's
    // pieces in order.
    void Reserve(size_t bytes) { blocks_.Reserve(bytes); }
    void Append(const char *data, size_t bytes) { Insert(LengthBytes(), data, bytes); }
    // Or loading in place: room after the text that the reader writes into
    // (ByteBlocks::Room), and how much of it is text now.
    char *Room(size_t least, size_t wanted, size_t &bytes) { return blocks_.Room(least, wanted, bytes); }
    void Wrote(size_t bytes);

    // A position beyond the end counts as the end; a range is cut at it.
    // Raises std::bad_alloc when memory runs out; the text stays as it was.
    TextEdit Insert(size_t position, const char *data, size_t bytes);
    TextEdit Erase(size_t position, size_t bytes);

    size_t LengthBytes() const { return pieces_.Bytes(); }
    // The byte at a position below LengthBytes(); NUL beyond.
    char ByteAt(size_t position) const;
    std::string Copy(size_t position, size_t bytes) const;
    // The bytes of [position, position + bytes) in the runs they are kept
    // in, in order, until `visit` answers false; for drawing, saving and
    // searching without a copy.
    void ForEachChunk(size_t position, size_t bytes, const std::function<bool(const char *, size_t)> &visit) const;

    // Where the bytes of [position, position + bytes) are kept, and putting
    // such spans back at a position: undo and redo move text of any size
    // without copying it. Blocks never change, so spans stay valid.
    std::vector<ByteSpan> SpansOf(size_t position, size_t bytes) const;
    TextEdit InsertSpans(size_t position, const std::vector<ByteSpan> &spans);
    // Keeps bytes in the blocks, not yet in the text: the spans to insert.
    // An edit can then be recorded before the text changes.
    std::vector<ByteSpan> Store(const char *data, size_t bytes);
    // Or keeps bytes that `write` puts straight into the blocks, as the file
    // reader does: each call is given room for at least `least` bytes and
    // answers how many it wrote there, none once it is done. `expected` is
    // about how many there will be, so that they go into one block.
    using Writer = std::function<size_t(char *room, size_t roomBytes)>;
    std::vector<ByteSpan> StoreWritten(size_t least, size_t expected, const Writer &write);
    // Room for edits that insert that many spans in all (two for an erase):
    // made first, none of them fails. Each edit fails, if it does, before
    // it changes the text.
    void ReserveEdits(size_t spans) { pieces_.Reserve(spans); }
    // The bytes of such a span, for reading spans kept while the text changed.
    const char *BytesOf(const ByteSpan &span) const { return blocks_.Data(span.block) + span.startBytes; }
    // The bytes of spans, in order; they stay where they are as long as the storage.
    ByteRuns RunsOf(const std::vector<ByteSpan> &spans) const;

    size_t LineCount() const { return pieces_.LineBreaks() + 1; }
    // The position where a line starts; for a line at or past LineCount(),
    // the end of the text.
    size_t LineStart(size_t line) const;
    // The line a position is on; a position beyond the end is on the last.
    size_t LineOf(size_t position) const;

    // Bytes the storage holds in its blocks, for measuring memory.
    size_t HeldBytes() const { return blocks_.HeldBytes(); }
    // Pieces the text is cut into: one per block loaded, about two per edit.
    size_t Pieces() const { return pieces_.Pieces(); }

private:
    ByteBlocks blocks_;
    PieceTree pieces_{blocks_};
    std::vector<ByteSpan> spans_;  // where the last insertion's bytes went
};
