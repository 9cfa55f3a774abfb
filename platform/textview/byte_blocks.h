// The bytes of a text, kept where they were first written: blocks filled in
// order and never changed afterwards, so a span of a block stays valid for
// the life of the store, and so do the bytes an edit removed (undo takes them
// from here). A loaded text goes into one block of about its size; typed
// and pasted bytes go into further blocks. Each block counts its own CR LF
// pairs as they are written (a pair split between two blocks is counted by
// whoever joins them). Offsets inside a block of memory are 32-bit: it holds
// less than 4 GiB.
//
// Built with file blocks (PAIRPAD_FILE_BLOCKS), a block may also stand for a
// whole file's text, read on demand (FileBlock): its offsets are 64-bit, its
// bytes are read through a cache and its breaks found from the file's line
// index. Nothing else holds its bytes in memory: they are reached only by a
// visit (ForEachRun). Once such a block is held whole (FileBlock::TakeWhole),
// its bytes are in memory as any other block's.
#pragma once

#include "line_break_offsets.h"
#if PAIRPAD_FILE_BLOCKS
#include "file_block.h"
#endif

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

// A run of bytes inside one block.
#if PAIRPAD_FILE_BLOCKS
// Offsets of a file's text pass 4 GiB: 44 bits of start (16 TiB) share a
// word with 20 of block (a million blocks), so a span takes 16 bytes, not 24.
struct ByteSpan {
    uint64_t block : 20;
    uint64_t startBytes : 44;
    uint64_t lengthBytes;
};
using BlockOffset = uint64_t;
#else
struct ByteSpan {
    uint32_t block = 0;
    uint32_t startBytes = 0;
    uint32_t lengthBytes = 0;
};
using BlockOffset = uint32_t;
#endif

// What a piece's bytes say about line breaks: the CR LF pairs wholly inside,
// and whether it starts with LF and ends with CR (so that a pair parted
// between two pieces is counted where they meet).
struct PieceBreaks {
    uint64_t inside = 0;
    bool startsLF = false;
    bool endsCR = false;
};
// Of two pieces that follow each other in the text, as one.
inline PieceBreaks Joined(const PieceBreaks &first, const PieceBreaks &second)
{
    return {first.inside + second.inside + (first.endsCR && second.startsLF), first.startsLF, second.endsCR};
}

class ByteBlocks {
public:
    static constexpr size_t defaultMinBlockBytes = size_t(64) << 10;
    static constexpr size_t defaultMaxBlockBytes = size_t(1) << 30;

    // Blocks are made at least `minBlockBytes` and at most `maxBlockBytes`
    // large (tests make them tiny, so that block ends fall everywhere).
    explicit ByteBlocks(size_t minBlockBytes = defaultMinBlockBytes, size_t maxBlockBytes = defaultMaxBlockBytes);

    // Makes room for the next `bytes` bytes in one block, as far as the
    // largest block allows: a text of known size goes in whole.
    void Reserve(size_t bytes);
    // Writes the bytes after all others and adds to `spans` where they went,
    // in order. Raises std::bad_alloc when no block can be had.
    void Append(const char *data, size_t bytes, std::vector<ByteSpan> &spans);
    // Room after all bytes for writing the next ones in place (a file read
    // straight into its block): the last block's where it has `least` bytes,
    // else a new block for about `wanted`, never fewer than `least` even
    // where blocks are made smaller. `bytes` says how many.
    char *Room(size_t least, size_t wanted, size_t &bytes);
    // The first `bytes` bytes of the room are written; adds to `spans`
    // where they are.
    void Wrote(size_t bytes, std::vector<ByteSpan> &spans);

#if PAIRPAD_FILE_BLOCKS
    // A block standing for the file's text, empty so far: the text grows as
    // the file's index counts it (FileBlock::KnownBytes).
    uint32_t AddFileBlock(std::unique_ptr<FileBlock> file);
    FileBlock *File(uint32_t block) const { return blocks_[block].file.get(); }
#endif

    // The byte at an offset in a block. A block read on demand may raise
    // std::system_error (the file cannot be read, or is shorter now).
    char ByteAt(uint32_t block, BlockOffset offset) const
    {
#if PAIRPAD_FILE_BLOCKS
        if (blocks_[block].file) return blocks_[block].file->ByteAt(offset);
#endif
        return blocks_[block].data.get()[offset];
    }
    // The span's bytes in runs, in order, until `visit` answers false. A run
    // of a block in memory stays where it is for the life of the store; one
    // read on demand only until the visit returns (InMemory says which).
    void ForEachRun(const ByteSpan &span, const std::function<bool(const char *, size_t)> &visit) const;
    bool InMemory(const ByteSpan &span) const
    {
#if PAIRPAD_FILE_BLOCKS
        return !blocks_[span.block].file || blocks_[span.block].file->Whole();
#else
        (void)span;
        return true;
#endif
    }
    // The span's pairs and edges. Reads a block read on demand: may raise
    // std::system_error or std::bad_alloc.
    PieceBreaks BreaksOf(const ByteSpan &span) const;
    // CR LF pairs lying wholly inside the span.
    size_t BreaksInside(const ByteSpan &span) const;
    // Offset in its block just past the LF of the pair numbered `index`
    // (from 0) of those wholly inside the span.
    BlockOffset BreakEndInside(const ByteSpan &span, size_t index) const;

    // Bytes held in blocks, written or not.
    size_t HeldBytes() const { return heldBytes_; }

private:
    struct FreeBytes {
        void operator()(char *p) const { std::free(p); }
    };
    struct Block {
        std::unique_ptr<char, FreeBytes> data;
        uint32_t capacityBytes = 0;
        uint32_t usedBytes = 0;
        LineBreakOffsets breaks;
#if PAIRPAD_FILE_BLOCKS
        std::unique_ptr<FileBlock> file;
#endif
    };
    void addBlock(size_t bytes, size_t least = 1);
    size_t room() const { return blocks_.empty() ? 0 : blocks_.back().capacityBytes - blocks_.back().usedBytes; }

    size_t minBlockBytes_;
    size_t maxBlockBytes_;
    std::vector<Block> blocks_;
    size_t heldBytes_ = 0;
};
