// Turns the edits of a text into journal bytes (journal_format.h), appended
// to a buffer that the writer takes away now and then. Bytes are copied once,
// from the caller or the text straight into the buffer.
#pragma once

#include "journal_format.h"
#include "text_storage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class JournalEncoder {
public:
    // A new journal: its magic, version and header come first in the buffer.
    explicit JournalEncoder(const JournalHeader &header);
    // Goes on with a journal of that salt from record `nextSeq` on; the
    // buffer starts empty.
    JournalEncoder(const uint8_t (&salt)[journal::saltBytes], uint64_t nextSeq);

    void Insert(size_t position, const char *data, size_t bytes);
    void Insert(size_t position, const ByteRuns &runs);
    // An Insert record of at most insertPieceBytes whose bytes stay where
    // they are: only its frame and position go into the buffer, and the
    // runs' bytes must be written right after the buffer's.
    void InsertFrame(size_t position, const ByteRuns &runs);
    void Erase(size_t position, size_t bytes);
    // An edit just made on `text`, whose inserted bytes are read from it:
    // call it before the next edit moves them.
    void Edit(const TextEdit &edit, const TextStorage &text);
    // Closes a step; `lengthAfter` is the text's length after it.
    void EndStep(size_t lengthAfter);
    // The whole text in place of what replay has rebuilt so far, as one step.
    void Snapshot(const TextStorage &text);
    // The whole text as runs: a snapshot record, then insert records for
    // what is past its first piece. The step goes on until EndStep.
    void Snapshot(const ByteRuns &runs);

    const std::string &Bytes() const { return bytes_; }
    // The bytes so far; the buffer starts empty and the records go on.
    std::string Take();

private:
    void beginRecord(journal::RecordType type);
    // `after`: the payload's bytes that follow the buffer's.
    void endRecord(const ByteRuns &after = {});
    void reserveInsert(size_t bytes);
    // Insert records for the bytes that `text` holds at [position, position + bytes).
    void insertFrom(const TextStorage &text, size_t from, size_t position, size_t bytes);
    // Appends `bytes` bytes of the runs from run `run`, offset `offset` on,
    // and moves both past them.
    void appendRuns(const ByteRuns &runs, size_t &run, size_t &offset, size_t bytes);
    void insertRuns(const ByteRuns &runs, size_t run, size_t offset, size_t position, size_t bytes);

    uint8_t salt_[journal::saltBytes];
    std::string bytes_;
    uint64_t nextSeq_ = 0;
    size_t recordStart_ = 0;
};
