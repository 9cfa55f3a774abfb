// The bytes of a text, kept where they were first written: blocks filled in
// order and never changed afterwards, so a span of a block stays valid for
// the life of the store, and so do the bytes an edit removed (undo takes them
// from here). A loaded text goes into one block of about its size; typed
// and pasted bytes go into further blocks. Each block counts its own CR LF
// pairs as they are written (a pair split between two blocks is counted by
// whoever joins them). Offsets inside a block are 32-bit: a block holds less
// than 4 GiB.
#pragma once

#include "line_break_offsets.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

// A run of bytes inside one block.
struct ByteSpan {
    uint32_t block = 0;
    uint32_t startBytes = 0;
    uint32_t lengthBytes = 0;
};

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

    const char *Data(uint32_t block) const { return blocks_[block].data.get(); }
    // CR LF pairs lying wholly inside the span.
    size_t BreaksInside(const ByteSpan &span) const;
    // Offset in its block just past the LF of the pair numbered `index`
    // (from 0) of those wholly inside the span.
    uint32_t BreakEndInside(const ByteSpan &span, size_t index) const;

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
    };
    void addBlock(size_t bytes, size_t least = 1);
    size_t room() const { return blocks_.empty() ? 0 : blocks_.back().capacityBytes - blocks_.back().usedBytes; }

    size_t minBlockBytes_;
    size_t maxBlockBytes_;
    std::vector<Block> blocks_;
    size_t heldBytes_ = 0;
};
