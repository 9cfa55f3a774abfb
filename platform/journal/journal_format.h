// The journal of a pane: an append-only file of the edits made to its text
// since it was loaded, from which the text can be rebuilt after a crash. It
// keeps the edits, not the text, so that a keystroke costs a few bytes
// whatever the text's size.
//
// All integers are little-endian and of fixed width. Positions and lengths
// count bytes of the text in memory, where a line break is CR LF.
//
// The journal starts with
//   magic    8 bytes  "PAIRPADJ"
//   version  u32      1, or 2 for a base read from its file on demand
// and then holds records, the header record first:
//   length   u32      bytes of the payload, at most maxPayloadBytes
//   crc      u32      CRC-32 (zlib's) of salt, seq, type and payload
//   seq      u64      0 for the header, then one more for each record
//   type     u8       a RecordType
//   payload  `length` bytes
// The salt is the journal's random id, from the header's payload: records of
// another journal never check out in this one, even where bytes of an old
// file remain on the disk.
//
// Payloads by type:
//   Header     salt 16 bytes, base kind u8, line breaks u8, device u64,
//              inode u64, size u64, mtime ns i64, text hash u64,
//              path length u32, path bytes (absolute; empty for an empty base);
//              in version 2 then: hashed u8 (0 until the hash and the text
//              length are known), text length u64 (the base's, as loaded)
//   Insert     position u64, bytes (at most insertPieceBytes: a larger
//              insertion is several Insert records, each after the last)
//   Erase      position u64, length u64
//   StepEnd    length of the text after the step u64; in version 2, the
//              bytes the edits so far added to the base, less those they
//              took (mod 2^64): while a file read on demand is counted, the
//              text holds only part of it, the rest coming after all edits
//   Snapshot   bytes: the whole text becomes these (a larger text goes on
//              with Insert records at its end)
//
// A step is the records up to a StepEnd. Replay applies whole steps only, and
// only when the length the StepEnd names is the length the step gives, so a
// torn or damaged tail loses the step it is in and nothing before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace journal {

constexpr char magic[8] = {'P', 'A', 'I', 'R', 'P', 'A', 'D', 'J'};
constexpr uint32_t version = 1;
#if PAIRPAD_FILE_BLOCKS
// A journal of a base read on demand (JournalHeader::readOnDemand).
constexpr uint32_t onDemandVersion = 2;
constexpr uint32_t newestVersion = onDemandVersion;
#else
constexpr uint32_t newestVersion = version;
#endif
constexpr size_t prefixBytes = sizeof(magic) + 4;
constexpr size_t frameBytes = 4 + 4 + 8 + 1;  // length, crc, seq, type
constexpr size_t saltBytes = 16;
// Pieces of 1 MiB: a paste of 100 MB is written, and survives, piece by
// piece rather than as one record that a crash would tear.
constexpr size_t insertPieceBytes = size_t(1) << 20;
// No record is longer; a corrupt length beyond it is refused before anything
// is read or allocated for it. Room for a piece and its position, or a path.
constexpr size_t maxPayloadBytes = insertPieceBytes + 64;

enum class RecordType : uint8_t { Header = 1, Insert = 2, Erase = 3, StepEnd = 4, Snapshot = 5 };

}  // namespace journal

// The text the journal's edits start from: an empty text, or a file as it was
// loaded, which must still be the same file when the edits are replayed.
enum class JournalBase : uint8_t { Empty = 0, File = 1 };
// How the base file broke its lines on disk, as the reader found it (the
// text in memory has CR LF either way); stored so that a recovered text is
// saved as the file was.
enum class JournalLineBreaks : uint8_t { CrLf = 0, Lf = 1 };

struct JournalHeader {
    uint8_t salt[journal::saltBytes] = {};  // the journal's random id
    JournalBase base = JournalBase::Empty;
    JournalLineBreaks lineBreaks = JournalLineBreaks::CrLf;
    // The base file's identity when it was loaded.
    std::string path;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t sizeBytes = 0;
    int64_t mtimeNs = 0;
    uint64_t textHash = 0;  // TextHash of the text as loaded, its line breaks made CR LF
    // A base read from its file on demand, which no one holds whole: its
    // hash and length are taken by the journal's thread after the journal
    // is made, and until then (hashed false) only the file's identity tells
    // it. Its steps' lengths are relative to the base's (version 2).
    bool readOnDemand = false;
    bool hashed = true;
    uint64_t textBytes = 0;

    bool operator==(const JournalHeader &other) const
    {
        return std::memcmp(salt, other.salt, sizeof salt) == 0 && base == other.base &&
               lineBreaks == other.lineBreaks && path == other.path && device == other.device && inode == other.inode &&
               sizeBytes == other.sizeBytes && mtimeNs == other.mtimeNs && textHash == other.textHash &&
               readOnDemand == other.readOnDemand && hashed == other.hashed && textBytes == other.textBytes;
    }
};

// A new random id for a journal.
void NewJournalSalt(uint8_t (&salt)[journal::saltBytes]);
