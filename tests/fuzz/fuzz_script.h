// A fuzz input read as a script: bytes taken one at a time, and numbers of
// two bytes; past its end every byte reads as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class FuzzScript {
public:
    FuzzScript(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool ended() const { return used_ >= size_; }
    uint8_t byte() { return used_ < size_ ? data_[used_++] : 0; }
    size_t number() { return size_t(byte()) | size_t(byte()) << 8; }
    // Bytes of a text: half of them from a small alphabet of line breaks,
    // NULs and invalid UTF-8, so that CR LF pairs form and split often.
    std::string bytes(size_t count)
    {
        static const char alphabet[] = {'\r', '\n', '\r', '\n', '\0', 'a', '\xff', '\xc3'};
        std::string out;
        for (size_t i = 0; i < count && !ended(); ++i) {
            const uint8_t b = byte();
            out += b & 0x80 ? char(b) : alphabet[b & 7];
        }
        return out;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t used_ = 0;
};
