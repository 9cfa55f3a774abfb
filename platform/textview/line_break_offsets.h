// Where the CR LF pairs of one block of bytes end: for each pair whose CR and
// LF both lie in the block, the offset just past its LF, in ascending order.
// An entry takes 32 bits; the list grows in pages of a fixed size, so that it
// never copies itself whole (a 100 MB block of short lines holds millions).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class LineBreakOffsets {
public:
    // `endOffset` lies above every offset added before.
    void Add(uint32_t endOffset)
    {
        if (pages_.empty() || pages_.back().size() == pageEntries) pages_.emplace_back();
        pages_.back().push_back(endOffset);
        ++count_;
    }

    size_t Count() const { return count_; }
    uint32_t operator[](size_t index) const { return pages_[index / pageEntries][index % pageEntries]; }

    // How many pairs end at or before `offset`.
    size_t CountUpTo(size_t offset) const
    {
        size_t low = 0, high = count_;
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            if ((*this)[middle] <= offset) low = middle + 1;
            else high = middle;
        }
        return low;
    }

private:
    static constexpr size_t pageEntries = 4096;
    std::vector<std::vector<uint32_t>> pages_;
    size_t count_ = 0;
};
