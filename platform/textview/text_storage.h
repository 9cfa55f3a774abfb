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
// Built with PAIRPAD_FILE_BLOCKS, a text may stand for a file read on
// demand (ReadOnDemand): one block of the file's text, read through a cache
// and counted in the background, edited as any other; and a file that fits
// comfortably may then be read whole in the background (HoldWhole).
//
// Each edit is answered with what it did (position, bytes removed, bytes
// inserted); the removed bytes stay in their blocks, where an undo step can
// find them again.
#pragma once

#include "byte_blocks.h"
#include "piece_tree.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Bytes kept elsewhere, in order: an insertion, a pasted stretch or a whole
// text as the text's blocks hold it, read (by the journal's thread too)
// without a copy. Bytes the text does not hold in memory (a file read on
// demand) are copied, and the run keeps its copy.
struct ByteRun {
    ByteRun() = default;
    ByteRun(const char *data, size_t bytes, std::shared_ptr<const char> copy = {})
        : data(data), bytes(bytes), copy(std::move(copy))
    {}
    const char *data = nullptr;
    size_t bytes = 0;
    std::shared_ptr<const char> copy;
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
    // The bytes of such a span in runs, in order, until `visit` answers false,
    // for reading spans kept while the text changed. A run of a span
    // InMemory() stays where it is for the life of the storage (a thread may
    // read it later); any other only until the visit returns.
    void ForEachRunOf(const ByteSpan &span, const std::function<bool(const char *, size_t)> &visit) const
    {
        blocks_.ForEachRun(span, visit);
    }
    bool InMemory(const ByteSpan &span) const { return blocks_.InMemory(span); }
    // The bytes of spans in runs, in order, for a thread to read while the
    // text is edited (its blocks never change): those InMemory() where they
    // are, any other copied into its run.
    ByteRuns RunsOf(const std::vector<ByteSpan> &spans) const;
    // Whether the text stands for a file read on demand (ReadOnDemand).
#if PAIRPAD_FILE_BLOCKS
    bool ReadsOnDemand() const { return file_ != nullptr; }
#else
    bool ReadsOnDemand() const { return false; }
#endif

#if PAIRPAD_FILE_BLOCKS
    // Makes an empty text stand for a file's text, read on demand. The text
    // holds the chunks its index has counted and grows, at its end, by those
    // TakeInCounted() finds: start the count with OnDemandIndex()->Start().
    // Edits meanwhile work as on any text; what is counted later comes after
    // all of them.
    void ReadOnDemand(std::shared_ptr<const FileSource> source, const FileBlockSizes &sizes = {});
    // The index of the file read on demand; none for a text held in memory.
    FileLineIndex *OnDemandIndex() { return file_ ? &file_->Index() : nullptr; }
    const FileLineIndex *OnDemandIndex() const { return file_ ? &file_->Index() : nullptr; }
    // The block of the file read on demand, for a save to find where the
    // text's pieces lie in the file; none for a text held in memory.
    const FileBlock *OnDemandFile() const { return file_; }
    // Takes in what the index counted since (FileLineIndex::Update) and
    // appends its text; answers whether any came. Raises std::bad_alloc
    // or std::system_error (the file cannot be read) as an edit does.
    bool TakeInCounted();
    // A file read on demand up to this size (FileBlock::holdWholeBytes,
    // 256 MiB) is worth reading whole into memory once the first screen shows.
    static constexpr uint64_t holdWholeBytes = FileBlock::holdWholeBytes;
    // Starts reading the file read on demand whole, on a thread of its own;
    // `onRead` runs on it when that is done or failed and must only post a
    // call to the owner's thread, which then calls TakeWhole(). Answers
    // false for a text held in memory, or where no thread can be had.
    bool HoldWhole(std::function<void()> onRead = {}) { return file_ && file_->HoldWhole(std::move(onRead)); }
    // Once the file is read whole and counted, and only where it has not
    // changed since it was opened, serves its text from memory from then on:
    // its spans are InMemory(), and nothing done to the file changes the
    // text. Call it on the read's word and again once the count is exact,
    // whichever comes last. Answers whether the text is held whole.
    bool TakeWhole() { return file_ && file_->TakeWhole(); }
#endif
    // The text's length: for a file read on demand whose count is not done,
    // an estimate, the text so far plus the index's estimate for the rest of
    // the file.
#if PAIRPAD_FILE_BLOCKS
    size_t LengthEstimateBytes() const;
#else
    size_t LengthEstimateBytes() const { return LengthBytes(); }
#endif

    // Lines of the text. For a file read on demand whose count is not done,
    // an estimate: the lines of the text so far plus the index's estimate
    // for the rest of the file, which the text does not hold yet
    // (LineStart of such a line is the end).
    size_t LineCount() const { return pieces_.LineBreaks() + 1 + UncountedBreaks(); }
    // Whether LineCount() is exact: for a text held in memory always, for a
    // file read on demand once every chunk is counted and taken in.
    // The index's estimate of the breaks of the file not yet in the text.
#if PAIRPAD_FILE_BLOCKS
    bool LineCountExact() const;
    size_t UncountedBreaks() const;
#else
    bool LineCountExact() const { return true; }
    size_t UncountedBreaks() const { return 0; }
#endif
    // The position where a line starts; for a line the text does not hold
    // (at or past LineCount(), or not counted yet), the end of the text.
    size_t LineStart(size_t line) const;
    // The position where a line's text ends, before its CR LF; for the last
    // line (and any past it), the end of the text.
    size_t LineEndBytes(size_t line) const;
    // The line a position is on; a position beyond the end is on the last.
    size_t LineOf(size_t position) const;
    // The lines from `firstLine` up to `endLine` (cut at LineCount()), in
    // order, each as its bytes without its break, until `visit` answers
    // false. A line is read in place where it lies in one chunk and joined
    // in a buffer, reused from line to line, where it lies across chunks.
    // A line longer than `longestBytes` is handed cut to its first
    // longestBytes + 1 bytes, so that it is never joined whole: the visitor
    // tells it by its size.
    void ForEachLine(size_t firstLine, size_t endLine,
                     const std::function<bool(size_t line, std::string_view bytes)> &visit,
                     size_t longestBytes = SIZE_MAX) const;

    // Bytes the storage holds in its blocks, for measuring memory.
    size_t HeldBytes() const { return blocks_.HeldBytes(); }
    // Pieces the text is cut into: one per block loaded, about two per edit.
    size_t Pieces() const { return pieces_.Pieces(); }

private:
#if PAIRPAD_FILE_BLOCKS
    FileBlock *file_ = nullptr;
    uint32_t fileBlock_ = 0;
    uint64_t takenBytes_ = 0;  // of the file's text, in the text
    uint64_t takenBreaks_ = 0;
#endif
    ByteBlocks blocks_;
    PieceTree pieces_{blocks_};
    std::vector<ByteSpan> spans_;  // where the last insertion's bytes went
};
