// A fuzz input read as a script: bytes taken one at a time, and numbers of
// two bytes; past its end every byte reads as 0.
#pragma once

#include <cstddef>
#include <cstdint>

class FuzzScript {
public:
    FuzzScript(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool ended() const { return used_ >= size_; }
    uint8_t byte() { return used_ < size_ ? data_[used_++] : 0; }
    size_t number() { return size_t(byte()) | size_t(byte()) << 8; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t used_ = 0;
};
