// A memo's unsaved text kept through a crash. From the first change after
// the text was loaded, saved or emptied, every edit goes to a journal
// (journal/) in the folder all memos share; the journal goes once the text
// is safe in its file, replaced by another, back at its saved state, or
// given up. A journal that a crash left is taken back with Recover.
#pragma once

#include "journal_folder.h"
#include "journal_writer.h"
#include "lost_text.h"
#include "textfile.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TextView;

class MemoJournal {
public:
    explicit MemoJournal(TextView &view);
    ~MemoJournal();

    // The folder of every memo's journals; empty, as by default: none kept.
    static void SetFolder(const std::string &folder);
    static const std::string &Folder();
    static void SetBaseCopyLimit(size_t bytes);
    // Files of more bytes are read on demand at recovery (where the text
    // storage can): by default those past a memo's capacity.
    static void SetReadOnDemandFrom(size_t bytes);
    // Names this memo's journals in the folder; none are kept without one.
    void SetTag(const std::string &tag) { tag_ = tag; }
    const std::string &Tag() const { return tag_; }

    // The text shown is now the file's as loaded or saved (`stamp` as it
    // was left), or with an empty name an empty text of no file: what the
    // next journal's edits start from. Any journal of the text before goes.
    void SetBase(const std::string &fileName, const FileStamp &stamp, TLineBreaks breaks);
    // The view's changes, as it makes them, and the end of each edit. They
    // never throw: an edit the journal could not take is made good by a
    // snapshot of the whole text at the next step.
    void Edit(const TextEdit &edit) noexcept;
    void EditDone() noexcept;
    // The text as it stands counts as saved, whichever file holds it: the
    // journal goes, and the next one holds the whole text from its start.
    void Rebase();
    // The text is given up: its journal goes.
    void Drop();
    // The program ends at Exit without saving the text: its journal stays,
    // on the disk and marked as left at Exit, for the next start to offer.
    void LeaveAtExit();

    // Puts the text a found journal keeps into the view and goes on with
    // that journal. A text of a file that is still as it was is rebuilt on
    // it, and an untitled one on an empty text, each step of the journal an
    // undo step back towards that base, the caret after the last edit:
    // `breaks` and `stamp` are the file's then. Edits of a file changed
    // or gone since are never replayed onto it but onto the base kept beside
    // the journal: the view gets the whole text as it was, or without a kept
    // base what the journal holds without the file (the whole text after a
    // snapshot, else the inserted text), as a text of no file, in a new
    // journal, and the found one is deleted only once the new one holds it.
    TRecovered Recover(FoundJournal &&found, const JournalHeader &header, TLineBreaks &breaks, FileStamp &stamp);
    // What Recover would give, as far as the file's identity tells.
    static TLostText::Kept WhatIsKept(const FoundJournal &found, const JournalHeader &header);

    // Told once in the program's life when a journal cannot be written.
    static std::function<void(const std::string &reason)> onFailed;

private:
    void start();
    void missed(const char *reason) noexcept;
    void giveUp(const char *reason) noexcept;
    // Whether the text is read from its file on demand: never held whole,
    // so never in a snapshot.
    bool textOnDemand() const;
    void setBaseText();
    void dropWriter();
    // Rebuilds the found journal's text on `base`, each step an undo step,
    // and goes on with that journal.
    void replayAndGoOn(const std::shared_ptr<TextStorage> &base, FoundJournal &&found, const JournalHeader &header);
    // A failed journal is made again at an edit at most this often.
    static constexpr std::chrono::seconds retryEvery{10};

    TextView &view_;
    std::string tag_;
    JournalHeader base_;
    // Where the base's bytes are kept, for its hash.
    std::shared_ptr<const TextStorage> baseText_;
    ByteRuns baseRuns_;
    // A base read on demand: its file, read by the writer's thread.
    std::shared_ptr<const FileSource> baseFile_;
    // What the edits since the base added, less what they took (mod 2^64):
    // the step lengths of a journal of a base read on demand.
    size_t growth_ = 0;
    // A journal of a text read on demand that missed an edit, which no
    // snapshot can make good: none is kept until the next base.
    bool givenUp_ = false;
    std::unique_ptr<JournalWriter> writer_;
    // Writers discarded whose threads may still be removing their files:
    // kept until they end, so that no edit waits for the disk.
    std::vector<std::unique_ptr<JournalWriter>> discarded_;
    std::chrono::steady_clock::time_point lastTry_;
    bool mustSnapshot_ = false;
    // The base is a text no file may hold: a journal starts with a snapshot.
    bool snapshotFirst_ = false;
};
