#include "memo_journal.h"

#include "journal_replay.h"
#include "journal_salvage.h"
#include "lost_text_journal.h"
#include "memo.h"
#include "text_hash.h"
#include "text_storage_sink.h"
#include "text_view.h"

#include <QCoreApplication>

#include <filesystem>
#include <new>

namespace {

std::string journalFolder;
bool failureTold = false;

JournalLineBreaks journalBreaks(TLineBreaks breaks)
{
    return breaks == TLineBreaks::Lf ? JournalLineBreaks::Lf : JournalLineBreaks::CrLf;
}

int64_t nanoseconds(const timespec &time) { return int64_t(time.tv_sec) * 1000000000 + time.tv_nsec; }

bool sameFile(const JournalHeader &header, const FileStamp &stamp)
{
    return stamp.size >= 0 && header.device == uint64_t(stamp.device) && header.inode == uint64_t(stamp.inode) &&
           header.sizeBytes == uint64_t(stamp.size) && header.mtimeNs == nanoseconds(stamp.modified);
}

uint64_t hashOf(const TextStorage &text)
{
    TextHash hash;
    text.ForEachChunk(0, text.LengthBytes(), [&](const char *data, size_t bytes) {
        hash.Add(data, bytes);
        return true;
    });
    return hash.Value();
}

// Where the text's bytes are kept, for a thread to read while the text is
// edited: blocks never change.
ByteRuns runsOf(const TextStorage &text)
{
    ByteRuns runs;
    for (const ByteSpan &span : text.SpansOf(0, text.LengthBytes()))
        runs.push_back({text.BytesOf(span), span.lengthBytes});
    return runs;
}

// Tells of a failure on the user-interface thread, whatever the writer's
// thread, once in the program's life.
void tellFailure(const std::string &reason)
{
    QMetaObject::invokeMethod(
        qApp,
        [reason] {
            if (failureTold) return;
            failureTold = true;
            if (MemoJournal::onFailed) MemoJournal::onFailed(reason);
        },
        Qt::QueuedConnection);
}

}  // namespace

std::function<void(const std::string &reason)> MemoJournal::onFailed;

MemoJournal::MemoJournal(TextView &view) : view_(view) {}

MemoJournal::~MemoJournal() = default;

void MemoJournal::SetFolder(const std::string &folder) { journalFolder = folder; }
const std::string &MemoJournal::Folder() { return journalFolder; }

void MemoJournal::SetBase(const std::string &fileName, const FileStamp &stamp, TLineBreaks breaks)
{
    dropWriter();
    snapshotFirst_ = false;
    base_ = JournalHeader();
    baseText_.reset();
    baseRuns_.clear();
    if (fileName.empty()) return;
    std::error_code noPath;
    base_.base = JournalBase::File;
    base_.path = std::filesystem::absolute(fileName, noPath).native();
    base_.lineBreaks = journalBreaks(breaks);
    base_.device = uint64_t(stamp.device);
    base_.inode = uint64_t(stamp.inode);
    base_.sizeBytes = uint64_t(std::max<off_t>(stamp.size, 0));
    base_.mtimeNs = nanoseconds(stamp.modified);
    // Hashed by the writer's thread, and only once the text is changed:
    // loading costs nothing for it.
    setBaseText();
}

void MemoJournal::setBaseText()
{
    baseText_ = view_.SharedText();
    baseRuns_ = runsOf(*baseText_);
}

void MemoJournal::start()
{
    JournalHeader header = base_;
    NewJournalSalt(header.salt);
    writer_ =
        JournalWriter::Create(journalFolder, tag_, header, tellFailure, std::move(baseText_), std::move(baseRuns_));
    baseText_.reset();
    baseRuns_.clear();
    lastTry_ = std::chrono::steady_clock::now();
    mustSnapshot_ = false;
}

void MemoJournal::Edit(const TextEdit &edit)
{
    if (journalFolder.empty() || tag_.empty()) return;
    try {
        if (!writer_) {
            start();
            mustSnapshot_ = snapshotFirst_;
        }
        writer_->Edit(edit, view_.SharedText());
    } catch (const std::bad_alloc &) {
        // The journal lacks an edit: only a snapshot of the whole text can
        // stand for it now.
        mustSnapshot_ = true;
    }
}

void MemoJournal::EditDone()
{
    if (!writer_) return;
    // Back at the text as saved: nothing is left to keep.
    if (view_.AtSavePoint()) {
        dropWriter();
        if (base_.base == JournalBase::File) setBaseText();
        return;
    }
    writer_->EndStep(view_.LengthBytes());
    const size_t length = view_.LengthBytes();
    const bool tooLarge = writer_->QueuedBytes() > std::max<size_t>(2 * length, size_t(1) << 20);
    const auto now = std::chrono::steady_clock::now();
    if (tooLarge || mustSnapshot_ || (writer_->Failed() && now - lastTry_ >= retryEvery)) {
        mustSnapshot_ = false;
        lastTry_ = now;
        writer_->Compact(view_.SharedText());
    }
}

void MemoJournal::dropWriter()
{
    if (writer_) writer_->Discard();
    writer_.reset();
}

void MemoJournal::Rebase()
{
    dropWriter();
    setBaseText();
    snapshotFirst_ = true;
}

void MemoJournal::Drop() { dropWriter(); }

void MemoJournal::LeaveAtExit()
{
    if (!writer_ || writer_->Failed()) return;
    // Marked only once the journal holds the text.
    (void)writer_->Sync(std::chrono::seconds(2));
    MarkLeftAtExit(writer_->Path());
}

namespace {

// A step of one insertion or removal this short is a key's.
constexpr size_t keyBytes = 4;

// Makes each of the journal's whole steps an undo step on `text`, keys
// merging as typing merges; answers where the last edit left the caret.
size_t replayUndoable(const FoundJournal &found, TextStorage &text, UndoHistory &history, JournalReplay &replay)
{
    using journal::RecordType;
    size_t caret = 0;
    size_t erasedAt = size_t(-1);  // where the last key's removal took place
    replay = ReplayJournal(found.data, found.bytes, text.LengthBytes(), [&](const std::vector<JournalEdit> &step) {
        if (step.empty()) return;
        const JournalEdit &first = step.front();
        if (step.size() == 1 && first.type != RecordType::Snapshot && first.bytes <= keyBytes) {
            if (first.type == RecordType::Insert) {
                history.Insert(text, first.position, first.data, first.bytes, EditKind::Typing);
                caret = first.position + first.bytes;
                erasedAt = size_t(-1);
            } else {
                const bool backspace = first.position + first.bytes == erasedAt;
                history.Erase(text, first.position, first.bytes, backspace ? EditKind::Backspace : EditKind::Delete);
                caret = erasedAt = first.position;
            }
            return;
        }
        history.BeginGroup();
        for (const JournalEdit &edit : step) {
            if (edit.type == RecordType::Insert) {
                history.Insert(text, edit.position, edit.data, edit.bytes, EditKind::Other);
                caret = edit.position + edit.bytes;
            } else if (edit.type == RecordType::Erase) {
                history.Erase(text, edit.position, edit.bytes, EditKind::Other);
                caret = edit.position;
            } else {
                history.Replace(text, 0, text.LengthBytes(), edit.data, edit.bytes, EditKind::Other);
                caret = edit.bytes;
            }
        }
        history.EndGroup();
        erasedAt = size_t(-1);
    });
    return caret;
}

}  // namespace

TRecovered MemoJournal::Recover(FoundJournal &&found, const JournalHeader &header, TLineBreaks &breaks,
                                FileStamp &stamp)
{
    dropWriter();
    // Taken back, the journal is this run's: a crash from here on is a crash.
    UnmarkLeftAtExit(found.path);
    auto text = std::make_shared<TextStorage>();
    if (header.base == JournalBase::File) {
        stamp = StampOf(header.path);
        if (sameFile(header, stamp)) {
            TextStorageSink sink(*text);
            breaks = ReadTextFile(header.path, TMemo::Capacity(), sink);
            if (journalBreaks(breaks) == header.lineBreaks && hashOf(*text) == header.textHash) {
                JournalReplay replay;
                view_.SetText(text, [&](TextStorage &base, UndoHistory &history) {
                    return replayUndoable(found, base, history, replay);
                });
                base_ = header;
                writer_ = JournalWriter::Adopt(std::move(found), replay.goodBytes, replay.nextSeq, tellFailure);
                return TRecovered::OntoFile;
            }
        }
        // Never onto a file that is no longer the one the edits were made on.
        text = std::make_shared<TextStorage>();
        bool whole = false;
        SalvageJournal(found.data, found.bytes, *text, whole, TMemo::Capacity());
        view_.SetText(text);
        // No undo leads to a saved text.
        view_.ForgetSavePoint();
        SetBase("", FileStamp(), TLineBreaks::CrLf);
        start();
        writer_->Compact(view_.SharedText());
        // The found journal goes only once the new one holds its text.
        if (writer_->Sync(std::chrono::seconds(2)) && !writer_->Failed()) DeleteJournal(std::move(found));
        return whole ? TRecovered::WholeText : TRecovered::InsertedText;
    }
    JournalReplay replay;
    view_.SetText(text, [&](TextStorage &base, UndoHistory &history) {
        return replayUndoable(found, base, history, replay);
    });
    SetBase("", FileStamp(), TLineBreaks::CrLf);
    writer_ = JournalWriter::Adopt(std::move(found), replay.goodBytes, replay.nextSeq, tellFailure);
    return TRecovered::Untitled;
}
