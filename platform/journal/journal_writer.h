// A journal being written (journal_format.h): the file in the journal folder,
// locked for as long as it is open, and the thread that writes it. The
// caller, on the user-interface thread, only queues: an edit is taken as the
// spans of the text that hold its bytes (blocks never change), so a paste of
// 100 MB is queued without a copy and written once, by the thread, in pieces.
// The thread writes what is queued at once (well within 100 ms of an edit)
// and syncs it (fdatasync) within 1 s of the first byte not yet synced: fixed
// deadlines, which steady typing cannot put off. With nothing to write or
// sync, it sleeps until the next edit.
#pragma once

#include "journal_encoder.h"
#include "file_source.h"
#include "journal_format.h"
#include "text_storage.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct FoundJournal;

class JournalWriter {
public:
    // The largest text whose base is kept as a copy, where no clone can be
    // made: the disk a pane's journal may take beyond its edits.
    static constexpr size_t baseCopyBytes = size_t(256) << 20;

    // Called once per failure, on the writer's thread, with the system's
    // reason; not once the writer is being destroyed. Given at the start, as
    // making the file may fail before the first edit.
    using FailedHandler = std::function<void(const std::string &reason)>;

    // A new journal for a text whose edits start from `header`'s base, in
    // `folder` (made, 0700, when missing) as "<tag>-<random id>.journal",
    // created 0600 with O_EXCL | O_NOFOLLOW | O_CLOEXEC and locked (flock).
    // The thread makes the folder and the file, so this never waits for the
    // disk; when they cannot be made the writer fails (Failed, onFailed).
    // For a base file, the thread hashes the text as loaded, from where
    // `baseText` kept its bytes then (`base`), into the header's text hash:
    // loading costs nothing for the journal.
    // The thread then keeps the base beside the journal (journal_folder.h):
    // a clone of the file where its file system can make one, else, for a
    // text of at most `baseCopyLimit` bytes, a copy of the text as loaded,
    // written a piece at a time between the edits.
    // A base read on demand (header.readOnDemand) is never held whole: the
    // thread makes the journal at once, clones the file, then reads it, a
    // piece at a time between the edits, through `baseFile` where that is
    // still the file the header names (else through a descriptor of its own):
    // its hash and length go into the header, which then replaces the one
    // the journal was made with, and within `baseCopyLimit` its text into a
    // copy where no clone could be made.
    static std::unique_ptr<JournalWriter> Create(const std::string &folder, const std::string &tag,
                                                 const JournalHeader &header, FailedHandler onFailed = {},
                                                 std::shared_ptr<const TextStorage> baseText = {}, ByteRuns base = {},
                                                 size_t baseCopyLimit = baseCopyBytes,
                                                 std::shared_ptr<const FileSource> baseFile = {});
    // Goes on with a journal found after a crash (locked by the finding):
    // cut back to `goodBytes`, the end of its last whole step, and appended
    // to from record `nextSeq` on (both as replay found them).
    static std::unique_ptr<JournalWriter> Adopt(FoundJournal &&found, size_t goodBytes, uint64_t nextSeq,
                                                FailedHandler onFailed = {});
    // Writes what is queued, syncs it, waiting at most 2 s, and closes the
    // file, which stays: a text ended without a choice keeps its journal.
    ~JournalWriter();

    const std::string &Path() const;

    // An edit just made on `text`: call it before the next edit moves the
    // inserted bytes.
    void Edit(const TextEdit &edit, const std::shared_ptr<const TextStorage> &text);
    // The end of a step; `lengthAfter` is the text's length after it (for a
    // base read on demand, less the base's: journal_format.h).
    void EndStep(size_t lengthAfter);
    // Replaces the journal by a new one of the same name holding the whole
    // text as a snapshot, with the same base and a new salt: written beside
    // it, synced, then renamed over it, so a crash on the way leaves one or
    // the other.
    void Compact(const std::shared_ptr<const TextStorage> &text);
    // Bytes queued since the journal was made, adopted or last compacted
    // (not counting its header or snapshot): how large the file is growing.
    size_t QueuedBytes() const;

    // Waits until all that is queued is written and synced, at most
    // `timeout`; answers whether it was.
    bool Sync(std::chrono::milliseconds timeout);
    // Removes the journal: what is queued is dropped, and the thread unlinks
    // the file and syncs the folder; nothing is written after, and no
    // failure is told. The text is safe elsewhere or was given up. It returns
    // at once; the thread ends on its own (Finished), so that the caller
    // need not wait for the disk by destroying the writer before then.
    void Discard();
    // Whether the header holds the hash of a base read on demand yet.
    bool BaseHashed() const;
    // Whether the thread has ended: destroying the writer then waits for
    // nothing.
    bool Finished() const;

    // After the file could not be made, or a write or a sync failed (a full
    // disk, a read-only folder), the journal holds only what went before;
    // nothing more is written until Compact succeeds: it makes a new file.
    bool Failed() const;

    struct State;  // shared with the thread, which may outlive a stuck sync

private:
    explicit JournalWriter(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};
