// A 64-bit hash of a text's bytes, taken piece by piece (the runs of the
// blocks that hold it): zlib's CRC-32 in the high half and its Adler-32 in
// the low, two different sums, both at several GB/s. It tells a changed base
// file from the one a journal was made on; it is no defence against a file
// made to collide.
#pragma once

#include <cstddef>
#include <cstdint>

class TextHash {
public:
    TextHash();
    void Add(const char *data, size_t bytes);
    uint64_t Value() const { return uint64_t(crc_) << 32 | adler_; }

private:
    uint32_t crc_;
    uint32_t adler_;
};
