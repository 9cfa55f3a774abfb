/*
 * Builds journal records in one growing buffer. beginRecord writes a frame with a zeroed length
 * and checksum, the next sequence number and the type; the caller then appends the payload, and
 * endRecord fills in the length and the CRC. Insertions longer than insertPieceBytes are split
 * into several Insert records, each with its own position. Take hands the buffer over while
 * sequence numbers go on, so a record has to be ended before Take, because recordStart_ is an
 * offset into the buffer.
 */
#include "journal_encoder.h"

#include <cstring>

#include "journal_codec.h"

#include <algorithm>

using namespace journal;

JournalEncoder::JournalEncoder(const JournalHeader &header)
{
    std::memcpy(salt_, header.salt, saltBytes);
    bytes_.append(magic, sizeof magic);
#if PAIRPAD_FILE_BLOCKS
    // A base read on demand gets onDemandVersion, and its header payload carries the extra
    // on-demand fields.
    PutU32(bytes_, header.readOnDemand ? onDemandVersion : version);
#else
    PutU32(bytes_, version);
#endif
    beginRecord(RecordType::Header);
    PutHeaderPayload(bytes_, header);
    endRecord();
}

// No magic, version or header is written: the buffer holds only records, numbered on from nextSeq.
JournalEncoder::JournalEncoder(const uint8_t (&salt)[saltBytes], uint64_t nextSeq) : nextSeq_(nextSeq)
{
    std::memcpy(salt_, salt, saltBytes);
}

void JournalEncoder::beginRecord(RecordType type)
{
    recordStart_ = bytes_.size();
    PutU32(bytes_, 0);  // length and crc, known at the end
    PutU32(bytes_, 0);
    // The sequence number grows by one for each record over the encoder's whole life, Take
    // included.
    PutU64(bytes_, nextSeq_++);
    bytes_ += char(type);
}

void JournalEncoder::endRecord(const ByteRuns &after)
{
    char *frame = &bytes_[recordStart_];
    size_t payload = bytes_.size() - recordStart_ - frameBytes;
    // The checksum covers the frame from byte 8 on (seq, type and the payload in the buffer), then
    // each run in `after`, in the order the bytes will stand in the file.
    uint32_t crc = RecordCrcAdd(RecordCrcStart(salt_), frame + 8, bytes_.size() - recordStart_ - 8);
    for (const ByteRun &run : after) {
        crc = RecordCrcAdd(crc, run.data, run.bytes);
        payload += run.bytes;
    }
    std::string field;
    PutU32(field, uint32_t(payload));
    PutU32(field, crc);
    // The length and the CRC overwrite the eight placeholder bytes, little-endian; the length
    // counts only the payload, not the frame.
    std::memcpy(frame, field.data(), field.size());
}

void JournalEncoder::reserveInsert(size_t bytes)
{
    // Room for all pieces at once: growing the buffer piece by piece would
    // copy a large insertion again at every growth.
    const size_t pieces = (bytes + insertPieceBytes - 1) / insertPieceBytes;
    bytes_.reserve(bytes_.size() + pieces * (frameBytes + 8) + bytes);
}

void JournalEncoder::Insert(size_t position, const char *data, size_t bytes)
{
    reserveInsert(bytes);
    // Zero bytes write no record. Each piece's position is the start plus what earlier pieces
    // carried, so applying the records in order rebuilds the insertion in one place.
    for (size_t done = 0; done < bytes; done += insertPieceBytes) {
        const size_t piece = std::min(insertPieceBytes, bytes - done);
        beginRecord(RecordType::Insert);
        PutU64(bytes_, position + done);
        bytes_.append(data + done, piece);
        endRecord();
    }
}

void JournalEncoder::insertFrom(const TextStorage &text, size_t from, size_t position, size_t bytes)
{
    reserveInsert(bytes);
    for (size_t done = 0; done < bytes; done += insertPieceBytes) {
        const size_t piece = std::min(insertPieceBytes, bytes - done);
        beginRecord(RecordType::Insert);
        PutU64(bytes_, position + done);
        text.ForEachChunk(from + done, piece, [&](const char *data, size_t length) {
            bytes_.append(data, length);
            return true;
        });
        endRecord();
    }
}

void JournalEncoder::appendRuns(const ByteRuns &runs, size_t &run, size_t &offset, size_t bytes)
{
    // Crosses run boundaries. When a run is used up, run and offset move to the start of the next
    // one, so the next call resumes there; `bytes` must not exceed what is left in the runs.
    while (bytes) {
        const ByteRun &from = runs[run];
        const size_t piece = std::min(bytes, from.bytes - offset);
        bytes_.append(from.data + offset, piece);
        bytes -= piece;
        offset += piece;
        if (offset == from.bytes) {
            ++run;
            offset = 0;
        }
    }
}

void JournalEncoder::insertRuns(const ByteRuns &runs, size_t run, size_t offset, size_t position, size_t bytes)
{
    reserveInsert(bytes);
    for (size_t done = 0; done < bytes; done += insertPieceBytes) {
        const size_t piece = std::min(insertPieceBytes, bytes - done);
        beginRecord(RecordType::Insert);
        PutU64(bytes_, position + done);
        appendRuns(runs, run, offset, piece);
        endRecord();
    }
}

namespace {

size_t BytesOfRuns(const ByteRuns &runs)
{
    size_t bytes = 0;
    for (const ByteRun &run : runs) bytes += run.bytes;
    return bytes;
}

}  // namespace

void JournalEncoder::Insert(size_t position, const ByteRuns &runs)
{
    insertRuns(runs, 0, 0, position, BytesOfRuns(runs));
}

void JournalEncoder::InsertFrame(size_t position, const ByteRuns &runs)
{
    // Only the frame and the position go into the buffer; endRecord counts the runs into the
    // length and the checksum without copying them.
    beginRecord(RecordType::Insert);
    PutU64(bytes_, position);
    endRecord(runs);
}

void JournalEncoder::Snapshot(const ByteRuns &runs)
{
    const size_t length = BytesOfRuns(runs);
    // The snapshot record holds at most the first piece, and the rest follows as inserts from
    // position `first`: a text of 2.5 pieces gives a snapshot and two inserts.
    const size_t first = std::min(length, insertPieceBytes);
    size_t run = 0, offset = 0;
    beginRecord(RecordType::Snapshot);
    appendRuns(runs, run, offset, first);
    endRecord();
    insertRuns(runs, run, offset, first, length - first);
}

void JournalEncoder::Erase(size_t position, size_t bytes)
{
    // An empty erase writes no record, so an edit that removes nothing gives only its inserts.
    if (!bytes) return;
    beginRecord(RecordType::Erase);
    PutU64(bytes_, position);
    PutU64(bytes_, bytes);
    endRecord();
}

void JournalEncoder::Edit(const TextEdit &edit, const TextStorage &text)
{
    // The erase comes first at the same position, and the inserted bytes are then read from the
    // text at positionBytes, where the edit put them.
    Erase(edit.positionBytes, edit.removedBytes);
    insertFrom(text, edit.positionBytes, edit.positionBytes, edit.insertedBytes);
}

void JournalEncoder::EndStep(size_t lengthAfter)
{
    beginRecord(RecordType::StepEnd);
    PutU64(bytes_, lengthAfter);
    endRecord();
}

void JournalEncoder::Snapshot(const TextStorage &text)
{
    const size_t length = text.LengthBytes();
    const size_t first = std::min(length, insertPieceBytes);
    beginRecord(RecordType::Snapshot);
    text.ForEachChunk(0, first, [&](const char *data, size_t bytes) {
        bytes_.append(data, bytes);
        return true;
    });
    endRecord();
    insertFrom(text, first, first, length - first);
    // Unlike the form taking runs, this one closes the step itself, with the whole text's length.
    EndStep(length);
}

std::string JournalEncoder::Take()
{
    std::string taken;
    // The swap leaves the buffer empty, and its capacity goes with the returned string.
    taken.swap(bytes_);
    return taken;
}
