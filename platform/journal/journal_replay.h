// Rebuilds a text from its journal (journal_format.h): the header first,
// then the edits onto the base text, a whole step at a time. Any input is
// safe: replay stops at the first record that does not check out and says
// how far it got.
#pragma once

#include "journal_format.h"
#include "text_storage.h"

#include <cstddef>
#include <functional>
#include <vector>

// Why a journal is not replayed at all.
enum class JournalRefusal {
    None,
    NotJournal,  // too short for the magic, or another magic: some other file
    UnknownVersion,  // a journal of a format this program does not read
    BadHeader,  // the header record is torn or damaged
};

// Where replay stopped.
enum class ReplayStop {
    End,  // at the end of the input, after a whole step
    TornTail,  // the input ends inside a record or inside a step
    BadChecksum,
    BadSequence,
    BadRecord,  // an unknown type, a payload of the wrong size, an edit outside the text
    LengthMismatch,  // a step's end names another length than the step gives
};

struct JournalReplay {
    JournalRefusal refusal = JournalRefusal::None;
    JournalHeader header;
    ReplayStop stop = ReplayStop::End;
    size_t steps = 0;  // whole steps applied
    // Input bytes up to the end of the last step applied (or of the header):
    // a journal cut there holds exactly what was replayed.
    size_t goodBytes = 0;
    // The seq of the record after goodBytes: where a writer going on from
    // there numbers on.
    uint64_t nextSeq = 0;
};

// An edit of a whole step, its bytes in the journal's input.
struct JournalEdit {
    journal::RecordType type;  // Insert, Erase or Snapshot
    size_t position;
    size_t bytes;  // inserted, erased, or the snapshot's
    const char *data;  // the inserted bytes or the snapshot
};

// The header alone, for checking the base before loading it.
JournalRefusal ReadJournalHeader(const char *data, size_t bytes, JournalHeader &header);
// Applies the journal's whole steps to `text`, which holds the base. Raises
// std::bad_alloc only when memory runs out, as the text's edits do.
JournalReplay ReplayJournal(const char *data, size_t bytes, TextStorage &text);
// The same for a base of `baseLength` bytes held elsewhere: each whole step's
// edits go to `applyStep`, in order, once the step checks out.
JournalReplay ReplayJournal(const char *data, size_t bytes, size_t baseLength,
                            const std::function<void(const std::vector<JournalEdit> &step)> &applyStep);
// The length of the text the journal's first step was made on: false when
// the journal holds no whole step to tell it. A step that starts with a
// snapshot was made on any text, and says 0.
bool JournalBaseLength(const char *data, size_t bytes, size_t &length);
