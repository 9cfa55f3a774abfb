#include "byte_blocks.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace {

// A large block first asks the kernel for huge pages, where it offers them:
// filling ordinary pages takes a fault every 4 KiB, the larger part of
// filling a big block.
char *allocateBlock(size_t bytes)
{
    char *data = static_cast<char *>(std::malloc(bytes));
    if (!data) throw std::bad_alloc();
    constexpr size_t hugePage = size_t(2) << 20;
    if (bytes >= 4 * hugePage) {
        const uintptr_t start = uintptr_t(data);
        const uintptr_t begin = (start + hugePage - 1) & ~uintptr_t(hugePage - 1);
        const uintptr_t end = (start + bytes) & ~uintptr_t(hugePage - 1);
        if (end > begin) (void)::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
    }
    return data;
}

}  // namespace

ByteBlocks::ByteBlocks(size_t minBlockBytes, size_t maxBlockBytes)
    : minBlockBytes_(std::max<size_t>(1, minBlockBytes)),
      maxBlockBytes_(std::min(std::max(maxBlockBytes, minBlockBytes_), defaultMaxBlockBytes))
{}

void ByteBlocks::addBlock(size_t bytes)
{
    Block block;
    const size_t capacity = std::min(std::max(bytes, minBlockBytes_), maxBlockBytes_);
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
        Block &block = blocks_.back();
        const uint32_t start = block.usedBytes;
        const uint32_t length = uint32_t(std::min(bytes, room()));
        char *const base = block.data.get();
        std::memcpy(base + start, data, length);
        // A pair counts here once both its bytes are in the block; its CR
        // may have come with an earlier append.
        const char *const end = base + start + length;
        for (const char *p = base + start; (p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p))));
             ++p) {
            if (p > base && p[-1] == '\r') block.breaks.Add(uint32_t(p + 1 - base));
        }
        block.usedBytes += length;
        spans.push_back({uint32_t(blocks_.size() - 1), start, length});
        data += length;
        bytes -= length;
    }
}

size_t ByteBlocks::BreaksInside(const ByteSpan &span) const
{
    // A pair inside the span ends at least two bytes after its start.
    if (span.lengthBytes < 2) return 0;
    const LineBreakOffsets &breaks = blocks_[span.block].breaks;
    const size_t end = size_t(span.startBytes) + span.lengthBytes;
    return breaks.CountUpTo(end) - breaks.CountUpTo(size_t(span.startBytes) + 1);
}

uint32_t ByteBlocks::BreakEndInside(const ByteSpan &span, size_t index) const
{
    const LineBreakOffsets &breaks = blocks_[span.block].breaks;
    return breaks[breaks.CountUpTo(size_t(span.startBytes) + 1) + index];
}
