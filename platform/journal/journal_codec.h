// What the journal's encoder and its replay share: byte order, the record
// checksum and the header's payload.
#pragma once

#include "journal_format.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace journal {

inline void PutU32(std::string &out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) out += char(value >> (8 * i));
}

inline void PutU64(std::string &out, uint64_t value)
{
    for (int i = 0; i < 8; ++i) out += char(value >> (8 * i));
}

inline uint32_t GetU32(const char *data)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t(uint8_t(data[i])) << (8 * i);
    return value;
}

inline uint64_t GetU64(const char *data)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= uint64_t(uint8_t(data[i])) << (8 * i);
    return value;
}

// The checksum of a record: its salt, then its seq, type and payload, which
// stand together in the frame from byte 8 on.
uint32_t RecordCrc(const uint8_t *salt, const char *seqTypePayload, size_t bytes);
// The same taken part by part: the salt's, then each part's after it.
uint32_t RecordCrcStart(const uint8_t *salt);
uint32_t RecordCrcAdd(uint32_t crc, const char *data, size_t bytes);

void PutHeaderPayload(std::string &out, const JournalHeader &header);
// False when the payload is not a header's (a short one, an unknown kind, a
// path length that is not what is left).
// A header of a base read on demand takes the fields of version 2.
bool ParseHeaderPayload(const char *data, size_t bytes, JournalHeader &header, bool onDemand = false);

}  // namespace journal
