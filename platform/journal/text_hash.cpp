#include "text_hash.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

TextHash::TextHash() : crc_(uint32_t(crc32(0, nullptr, 0))), adler_(uint32_t(adler32(0, nullptr, 0))) {}

void TextHash::Add(const char *data, size_t bytes)
{
    // zlib takes lengths as uInt: a piece over 4 GiB goes in parts.
    while (bytes) {
        const uInt part = uInt(std::min<size_t>(bytes, UINT_MAX));
        const Bytef *at = reinterpret_cast<const Bytef *>(data);
        crc_ = uint32_t(crc32(crc_, at, part));
        adler_ = uint32_t(adler32(adler_, at, part));
        data += part;
        bytes -= part;
    }
}
