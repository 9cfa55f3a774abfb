/*
 * Encodes and decodes the journal header's payload and computes record checksums with zlib's
 * CRC-32, seeded with the journal's salt. Integers are stored little-endian. The path follows its
 * 32-bit length, and the header of a base read on demand adds a hashed flag and a 64-bit text
 * length after the path. Parsing fills a local header and copies it out only when every check
 * passes.
 */
#include "journal_codec.h"

#include <zlib.h>

#include <random>

namespace journal {

namespace {

// salt, base kind, line breaks, device, inode, size, mtime, hash, path length
constexpr size_t headerFixedBytes = saltBytes + 1 + 1 + 5 * 8 + 4;
// hashed, text length
constexpr size_t onDemandBytes = 1 + 8;

uint32_t Crc(uint32_t crc, const void *data, size_t bytes)
{
    // zlib takes lengths as uInt; records are far below its limit.
    return uint32_t(crc32(crc, static_cast<const Bytef *>(data), uInt(bytes)));
}

}  // namespace

uint32_t RecordCrcStart(const uint8_t *salt) { return Crc(0, salt, saltBytes); }

uint32_t RecordCrcAdd(uint32_t crc, const char *data, size_t bytes) { return Crc(crc, data, bytes); }

uint32_t RecordCrc(const uint8_t *salt, const char *seqTypePayload, size_t bytes)
{
    return RecordCrcAdd(RecordCrcStart(salt), seqTypePayload, bytes);
}

void PutHeaderPayload(std::string &out, const JournalHeader &header)
{
    out.append(reinterpret_cast<const char *>(header.salt), saltBytes);
    out += char(header.base);
    out += char(header.lineBreaks);
    PutU64(out, header.device);
    PutU64(out, header.inode);
    PutU64(out, header.sizeBytes);
    PutU64(out, uint64_t(header.mtimeNs));
    PutU64(out, header.textHash);
    PutU32(out, uint32_t(header.path.size()));
    out += header.path;
    if (!header.readOnDemand) return;
    out += char(header.hashed);
    PutU64(out, header.textBytes);
}

bool ParseHeaderPayload(const char *data, size_t bytes, JournalHeader &header, bool onDemand)
{
    const size_t tail = onDemand ? onDemandBytes : 0;
    if (bytes < headerFixedBytes + tail) return false;
    JournalHeader parsed;
    std::memcpy(parsed.salt, data, saltBytes);
    const char *at = data + saltBytes;
    const uint8_t base = uint8_t(*at++);
    const uint8_t lineBreaks = uint8_t(*at++);
    // Values past the last known enumerator are refused before any enum value is built from them.
    if (base > uint8_t(JournalBase::File) || lineBreaks > uint8_t(JournalLineBreaks::Lf)) return false;
    parsed.base = JournalBase(base);
    parsed.lineBreaks = JournalLineBreaks(lineBreaks);
    parsed.device = GetU64(at);
    parsed.inode = GetU64(at + 8);
    parsed.sizeBytes = GetU64(at + 16);
    parsed.mtimeNs = int64_t(GetU64(at + 24));
    parsed.textHash = GetU64(at + 32);
    const uint32_t pathBytes = GetU32(at + 40);
    // The stated path length must equal exactly what is left once the fixed part and any on-demand
    // tail are taken off, so a payload with extra bytes or a cut path is rejected.
    if (pathBytes != bytes - headerFixedBytes - tail) return false;
    parsed.path.assign(data + headerFixedBytes, pathBytes);
    if (onDemand) {
        const char *end = data + headerFixedBytes + pathBytes;
        // The hashed flag must be 0 or 1; any other byte rejects the payload.
        if (uint8_t(end[0]) > 1) return false;
        parsed.readOnDemand = true;
        parsed.hashed = end[0] != 0;
        parsed.textBytes = GetU64(end + 1);
    }
    // Only reached when all checks pass; on false, the caller's header is left as it was.
    header = parsed;
    return true;
}

}  // namespace journal

void NewJournalSalt(uint8_t (&salt)[journal::saltBytes])
{
    std::random_device random;  // the system's random source, not a seeded sequence
    // Each draw is cut to its low byte, one draw per salt byte.
    for (uint8_t &byte : salt) byte = uint8_t(random());
}
