#include "byte_blocks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace {

// A block starts on a cache line, a large one on a huge page. A file read
// into a block is copied from the kernel's page-aligned pages, and on some
// processors that copy takes several times as long where its destination
// lies a few bytes ahead of where the bytes lie in their page (as 16 bytes
// into a page, where malloc puts large blocks). A large block also asks the
// kernel for huge pages, where it offers them: filling ordinary pages takes
// a fault every 4 KiB, the larger part of filling a big block.
char *allocateBlock(size_t bytes)
{
    constexpr size_t hugePage = size_t(2) << 20;
    const bool large = bytes >= 4 * hugePage;
    void *data = nullptr;
    if (::posix_memalign(&data, large ? hugePage : 64, bytes) != 0) throw std::bad_alloc();
    if (large) (void)::madvise(data, bytes, MADV_HUGEPAGE);
    return static_cast<char *>(data);
}

}  // namespace

ByteBlocks::ByteBlocks(size_t minBlockBytes, size_t maxBlockBytes)
    : minBlockBytes_(std::max<size_t>(1, minBlockBytes)),
      maxBlockBytes_(std::min(std::max(maxBlockBytes, minBlockBytes_), defaultMaxBlockBytes))
{}

void ByteBlocks::addBlock(size_t bytes, size_t least)
{
    Block block;
    const size_t capacity = std::max(least, std::min(std::max(bytes, minBlockBytes_), maxBlockBytes_));
    block.data.reset(allocateBlock(capacity));
    block.capacityBytes = uint32_t(capacity);
    blocks_.push_back(std::move(block));
    heldBytes_ += capacity;
}

void ByteBlocks::Reserve(size_t bytes)
{
    if (room() < bytes) addBlock(bytes);
}

void ByteBlocks::Append(const char *data, size_t bytes, std::vector<ByteSpan> &spans)
{
    while (bytes > 0) {
        if (room() == 0) addBlock(bytes);
        const size_t length = std::min(bytes, room());
        std::memcpy(blocks_.back().data.get() + blocks_.back().usedBytes, data, length);
        Wrote(length, spans);
        data += length;
        bytes -= length;
    }
}

char *ByteBlocks::Room(size_t least, size_t wanted, size_t &bytes)
{
    if (room() < least) addBlock(wanted, least);
    bytes = room();
    return blocks_.back().data.get() + blocks_.back().usedBytes;
}

void ByteBlocks::Wrote(size_t bytes, std::vector<ByteSpan> &spans)
{
    if (bytes == 0) return;
    Block &block = blocks_.back();
    const uint32_t start = block.usedBytes;
    // A pair counts here once both its bytes are in the block; its CR may
    // have been written before.
    const char *const base = block.data.get();
    const char *const end = base + start + bytes;
    for (const char *p = base + start; (p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)))); ++p) {
        if (p > base && p[-1] == '\r') block.breaks.Add(uint32_t(p + 1 - base));
    }
    block.usedBytes += uint32_t(bytes);
    spans.push_back({uint32_t(blocks_.size() - 1), start, uint32_t(bytes)});
}

#if PAIRPAD_FILE_BLOCKS
uint32_t ByteBlocks::AddFileBlock(std::unique_ptr<FileBlock> file)
{
    Block block;
    block.file = std::move(file);
    blocks_.push_back(std::move(block));
    return uint32_t(blocks_.size() - 1);
}
#endif

void ByteBlocks::ForEachRun(const ByteSpan &span, const std::function<bool(const char *, size_t)> &visit) const
{
#if PAIRPAD_FILE_BLOCKS
    if (blocks_[span.block].file) {
        blocks_[span.block].file->ForEachRun(span.startBytes, span.lengthBytes, visit);
        return;
    }
#endif
    visit(blocks_[span.block].data.get() + span.startBytes, size_t(span.lengthBytes));
}

PieceBreaks ByteBlocks::BreaksOf(const ByteSpan &span) const
{
    const size_t last = size_t(span.startBytes + span.lengthBytes - 1);
    return {BreaksInside(span), ByteAt(uint32_t(span.block), span.startBytes) == '\n',
            ByteAt(uint32_t(span.block), last) == '\r'};
}

size_t ByteBlocks::BreaksInside(const ByteSpan &span) const
{
    // A pair inside the span ends at least two bytes after its start.
    if (span.lengthBytes < 2) return 0;
#if PAIRPAD_FILE_BLOCKS
    if (const FileBlock *file = blocks_[span.block].file.get())
        return file->BreaksUpTo(span.startBytes + span.lengthBytes) - file->BreaksUpTo(span.startBytes + 1);
#endif
    const LineBreakOffsets &breaks = blocks_[span.block].breaks;
    const size_t end = size_t(span.startBytes) + span.lengthBytes;
    return breaks.CountUpTo(end) - breaks.CountUpTo(size_t(span.startBytes) + 1);
}

BlockOffset ByteBlocks::BreakEndInside(const ByteSpan &span, size_t index) const
{
#if PAIRPAD_FILE_BLOCKS
    if (const FileBlock *file = blocks_[span.block].file.get())
        return file->BreakEnd(file->BreaksUpTo(span.startBytes + 1) + index + 1);
#endif
    const LineBreakOffsets &breaks = blocks_[span.block].breaks;
    return breaks[breaks.CountUpTo(size_t(span.startBytes) + 1) + index];
}
