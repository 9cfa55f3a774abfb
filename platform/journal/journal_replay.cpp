/*
 * Reads a journal's header and then its records in order, each through ReadRecord, which checks
 * the frame's length, its salted CRC and its bounds against the input. ReplayJournal collects a
 * step's edits while tracking the text's length, so every position is checked before anything is
 * changed. Only a StepEnd whose stated length matches hands the step to applyStep; the TextStorage
 * overload routes steps to Apply. JournalBaseLength walks the first step alone and works the
 * base's length back from the growth its edits give.
 */
#include "journal_replay.h"

#include "journal_codec.h"

#include <vector>

using namespace journal;

namespace {

// A frame that checked out; payload points into the caller's input, which must outlive it.
struct Record {
    uint64_t seq = 0;
    uint8_t type = 0;
    const char *payload = nullptr;
    size_t payloadBytes = 0;
    size_t end = 0;  // input offset just past the record
};

// The record at `at`, or why there is none. Its length is bounded by the
// input left, so a corrupt one reads and allocates nothing.
ReplayStop ReadRecord(const char *data, size_t bytes, size_t at, const uint8_t *salt, Record &record)
{
    // Callers keep at <= bytes; comparing by subtraction never overflows the way at + frameBytes
    // could.
    if (bytes - at < frameBytes) return ReplayStop::TornTail;
    const char *frame = data + at;
    const size_t payloadBytes = GetU32(frame);
    // A length beyond any record's limit is damage, not a short write, so it is told apart from
    // the torn tail below.
    if (payloadBytes > maxPayloadBytes) return ReplayStop::BadRecord;
    if (payloadBytes > bytes - at - frameBytes) return ReplayStop::TornTail;
    // The header record's salt is in its own payload.
    if (!salt) {
        if (payloadBytes < saltBytes) return ReplayStop::BadRecord;
        // With no salt yet, the header's own first 16 payload bytes salt its CRC, so they must be
        // present.
        salt = reinterpret_cast<const uint8_t *>(frame + frameBytes);
    }
    // The CRC covers the 9 bytes of seq and type and then the payload, salted with the journal's
    // id.
    if (GetU32(frame + 4) != RecordCrc(salt, frame + 8, frameBytes - 8 + payloadBytes)) return ReplayStop::BadChecksum;
    record.seq = GetU64(frame + 8);
    // The type follows the length (4), crc (4) and seq (8) bytes, at offset 16.
    record.type = uint8_t(frame[16]);
    record.payload = frame + frameBytes;
    record.payloadBytes = payloadBytes;
    record.end = at + frameBytes + payloadBytes;
    return ReplayStop::End;
}

// The header, and where the records after it start.
JournalRefusal ReadHeader(const char *data, size_t bytes, JournalHeader &header, size_t &end)
{
    if (bytes < sizeof magic || std::memcmp(data, magic, sizeof magic) != 0) return JournalRefusal::NotJournal;
    if (bytes < prefixBytes) return JournalRefusal::BadHeader;
    const uint32_t written = GetU32(data + sizeof magic);
    // Built without on-demand blocks, newestVersion equals version, so only 1 is read; a 2 is
    // parsed with the header's longer payload.
    if (written != version && written != newestVersion) return JournalRefusal::UnknownVersion;
    Record record;
    if (ReadRecord(data, bytes, prefixBytes, nullptr, record) != ReplayStop::End || record.seq != 0 ||
        record.type != uint8_t(RecordType::Header) ||
        !ParseHeaderPayload(record.payload, record.payloadBytes, header, written != version))
        return JournalRefusal::BadHeader;
    end = record.end;
    return JournalRefusal::None;
}

void Apply(const std::vector<JournalEdit> &edits, TextStorage &text)
{
    for (const JournalEdit &edit : edits) {
        switch (edit.type) {
        case RecordType::Insert: text.Insert(edit.position, edit.data, edit.bytes); break;
        case RecordType::Erase: text.Erase(edit.position, edit.bytes); break;
        case RecordType::Snapshot:
            // A snapshot replaces the whole text, whatever it held.
            text.Erase(0, text.LengthBytes());
            text.Insert(0, edit.data, edit.bytes);
            break;
        default: break;
        }
    }
}

}  // namespace

JournalRefusal ReadJournalHeader(const char *data, size_t bytes, JournalHeader &header)
{
    size_t end = 0;
    return ReadHeader(data, bytes, header, end);
}

JournalReplay ReplayJournal(const char *data, size_t bytes, TextStorage &text)
{
    return ReplayJournal(data, bytes, text.LengthBytes(),
                         [&text](const std::vector<JournalEdit> &step) { Apply(step, text); });
}

JournalReplay ReplayJournal(const char *data, size_t bytes, size_t baseLength,
                            const std::function<void(const std::vector<JournalEdit> &step)> &applyStep)
{
    JournalReplay replay;
    replay.refusal = ReadHeader(data, bytes, replay.header, replay.goodBytes);
    if (replay.refusal != JournalRefusal::None) return replay;
    replay.nextSeq = 1;

    // The step being read, applied once it checks out; its bytes stay in
    // the input until then.
    std::vector<JournalEdit> step;
    // Checked against, not applied: the text itself changes only when a whole step is handed on.
    size_t length = baseLength;  // the text's length once the step so far is applied
    uint64_t seq = 1;
    // seq rises by one per record read, and each record must carry exactly that number.
    for (size_t at = replay.goodBytes;; ++seq) {
        if (at == bytes) {
            // Input that ends mid-step drops the gathered edits; goodBytes still marks the last
            // whole step.
            replay.stop = step.empty() ? ReplayStop::End : ReplayStop::TornTail;
            return replay;
        }
        Record record;
        replay.stop = ReadRecord(data, bytes, at, replay.header.salt, record);
        if (replay.stop != ReplayStop::End) return replay;
        if (record.seq != seq) {
            replay.stop = ReplayStop::BadSequence;
            return replay;
        }
        const char *payload = record.payload;
        const size_t payloadBytes = record.payloadBytes;
        bool fits = false;
        switch (RecordType(record.type)) {
        case RecordType::Insert:
            // Inserting at the very end is allowed: length 10, 3 bytes at position 10 gives 13.
            if (payloadBytes >= 8 && GetU64(payload) <= length) {
                step.push_back({RecordType::Insert, size_t(GetU64(payload)), payloadBytes - 8, payload + 8});
                length += payloadBytes - 8;
                fits = true;
            }
            break;
        case RecordType::Erase:
            if (payloadBytes == 16) {
                const uint64_t position = GetU64(payload);
                const uint64_t erased = GetU64(payload + 8);
                // Written as a difference so position + erased cannot overflow: length 10,
                // position 7, erased 4 is refused since 4 > 3.
                if (position <= length && erased <= length - position) {
                    step.push_back({RecordType::Erase, size_t(position), size_t(erased), nullptr});
                    length -= erased;
                    fits = true;
                }
            }
            break;
        case RecordType::Snapshot:
            step.push_back({RecordType::Snapshot, 0, payloadBytes, payload});
            length = payloadBytes;
            fits = true;
            break;
        case RecordType::StepEnd:
            if (payloadBytes == 8) {
                // Of a base read on demand, the length is told relative to the base's.
                const uint64_t expected = replay.header.readOnDemand ? uint64_t(length) - baseLength : length;
                if (GetU64(payload) != expected) {
                    replay.stop = ReplayStop::LengthMismatch;
                    return replay;
                }
                applyStep(step);
                step.clear();
                ++replay.steps;
                // goodBytes and nextSeq move only at a step's end, so a writer resuming there
                // continues after whole steps.
                replay.goodBytes = record.end;
                replay.nextSeq = record.seq + 1;
                fits = true;
            }
            break;
        default: break;
        }
        if (!fits) {
            replay.stop = ReplayStop::BadRecord;
            return replay;
        }
        at = record.end;
    }
}

bool JournalBaseLength(const char *data, size_t bytes, size_t &length)
{
    JournalHeader header;
    size_t at = 0;
    if (ReadHeader(data, bytes, header, at) != JournalRefusal::None) return false;
    // The first step's end names the length after it; its edits tell how
    // much longer it made the base.
    long double grown = 0;
    for (uint64_t seq = 1;; ++seq) {
        Record record;
        if (ReadRecord(data, bytes, at, header.salt, record) != ReplayStop::End || record.seq != seq) return false;
        switch (RecordType(record.type)) {
        case RecordType::Insert:
            if (record.payloadBytes < 8) return false;
            grown += record.payloadBytes - 8;
            break;
        case RecordType::Erase:
            if (record.payloadBytes != 16) return false;
            grown -= GetU64(record.payload + 8);
            break;
        // A snapshot before the first StepEnd means the step needed no particular base.
        case RecordType::Snapshot: length = 0; return true;  // the base is replaced whole
        case RecordType::StepEnd: {
            if (record.payloadBytes != 8) return false;
            if (header.readOnDemand) {
                // Its length is the header's, once hashed; until then at
                // most two bytes of text for each of the file's.
                length = header.hashed ? size_t(header.textBytes) : size_t(2 * header.sizeBytes);
                return true;
            }
            // The base is the stated length less the net growth: StepEnd says 12, inserts of 5 and
            // erases of 3 give grown 2, so base 10.
            const long double base = (long double)GetU64(record.payload) - grown;
            // A negative or huge result cannot be a real text's length, so the journal tells no
            // base.
            if (base < 0 || base > (long double)(size_t(-1) / 2)) return false;
            length = size_t(base);
            return true;
        }
        default: return false;
        }
        at = record.end;
    }
}
