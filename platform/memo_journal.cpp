#include "memo_journal.h"

#include "journal_replay.h"
#include "journal_salvage.h"
#include "lost_text_journal.h"
#include "memo.h"
#include "progress_work.h"
#include "text_hash.h"
#if PAIRPAD_FILE_BLOCKS
#include "base_file_text.h"
#endif
#include "text_storage_sink.h"
#include "text_view.h"
#include "exceptions.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <new>

namespace {

std::string journalFolder;
size_t baseCopyLimit = JournalWriter::baseCopyBytes;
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

// The raw bytes of a file into the text, as loading reads them in place.
bool readBytes(const std::string &name, TextStorage &text, size_t capacity)
{
    const int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status;
    bool read = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && size_t(status.st_size) <= capacity;
    if (read) text.Reserve(size_t(status.st_size));
    while (read) {
        size_t room = 0;
        char *to = text.Room(1, size_t(1) << 20, room);
        const ssize_t n = ::read(fd, to, room);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            read = n == 0;
            break;
        }
        text.Wrote(size_t(n));
    }
    close(fd);
    return read;
}

#if PAIRPAD_FILE_BLOCKS
// Whether the memo reads a file of that name on demand.
bool readsOnDemand(const std::string &name)
{
    struct stat status;
    return stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           uint64_t(status.st_size) >= TMemo::ReadOnDemandBytes();
}

// The text of a file read on demand, counted to its end, and whether it is
// the base the header names: its text's hash (where the header has one) is
// taken on the way. Both are done off this thread while the window is
// redrawn, so that no file is ever read whole on the pane's thread. Null
// where the file cannot be read.
std::shared_ptr<TextStorage> readOnDemand(QWidget *owner, const std::string &name, const JournalHeader &header,
                                          bool &isBase)
{
    isBase = false;
    std::shared_ptr<FdFileSource> source;
    try {
        source = std::make_shared<FdFileSource>(name);
    } catch (const std::system_error &) {
        return nullptr;
    }
    std::mutex mutex;  // before the text: the index's threads tell through it until the text goes
    std::condition_variable counted;
    bool done = false;
    auto text = std::make_shared<TextStorage>();
    text->ReadOnDemand(source);
    text->OnDemandIndex()->Start(std::max(1u, std::thread::hardware_concurrency()), [&] {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        counted.notify_all();
    });
    std::atomic<uint64_t> read{0};
    TextHash hash;
    BaseFileText file(source, source->SizeBytes());
    bool readable = true;
    RunWithProgress(
        owner, "Reading " + name + "...",
        [&] {
            try {
                for (const std::string *piece; !(piece = &file.Next())->empty();) {
                    if (header.hashed) hash.Add(piece->data(), piece->size());
                    read += BaseFileText::pieceBytes;
                }
            } catch (const std::system_error &) {
                readable = false;
            }
            std::unique_lock<std::mutex> lock(mutex);
            counted.wait(lock, [&] { return done; });
        },
        [&] { return int(std::min<uint64_t>(1000, read / (source->SizeBytes() / 1000 + 1))); });
    if (text->OnDemandIndex()->Failed()) return nullptr;
    text->TakeInCounted();
    isBase = readable && file.Whole() && (!header.hashed || hash.Value() == header.textHash) &&
             (!header.readOnDemand || !header.hashed || file.TextBytes() == header.textBytes);
    return text;
}
#endif

// The base a journal of a file kept beside it, when there is one and it is
// still the text as loaded.
bool readKeptBase(const FoundJournal &found, const JournalHeader &header, TextStorage &text)
{
    const std::string clone = BaseCloneName(found.path), copy = BaseCopyName(found.path);
    bool read = false;
    if (access(clone.c_str(), F_OK) == 0) {
        try {
            TextStorageSink sink(text);
            read = journalBreaks(ReadTextFile(clone, TMemo::Capacity(), sink)) == header.lineBreaks;
        } catch (const Exception &) {
            read = false;
        }
    } else {
        read = readBytes(copy, text, TMemo::Capacity());
    }
    // A clone made before the base was hashed is the file as loaded by its identity.
    return read && (!header.hashed || hashOf(text) == header.textHash);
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
void MemoJournal::SetBaseCopyLimit(size_t bytes) { baseCopyLimit = bytes; }

bool MemoJournal::textOnDemand() const { return view_.Text().ReadsOnDemand(); }

void MemoJournal::SetBase(const std::string &fileName, const FileStamp &stamp, TLineBreaks breaks)
{
    dropWriter();
    mustSnapshot_ = false;  // nothing was missed of a new text
    snapshotFirst_ = false;
    givenUp_ = false;
    base_ = JournalHeader();
    baseText_.reset();
    baseRuns_.clear();
    baseFile_.reset();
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
    growth_ = 0;
#if PAIRPAD_FILE_BLOCKS
    // A file read on demand is never copied: the writer's thread reads it.
    const FileBlock *file = view_.Text().OnDemandFile();
    baseFile_ = file ? file->Index().Source() : nullptr;
    if (baseFile_ && base_.base == JournalBase::File) {
        base_.readOnDemand = true;
        base_.hashed = false;
        base_.textHash = base_.textBytes = 0;
        baseText_.reset();
        baseRuns_.clear();
        return;
    }
#endif
    baseText_ = view_.SharedText();
    baseRuns_ = baseText_->RunsOf(baseText_->SpansOf(0, baseText_->LengthBytes()));
}

void MemoJournal::start()
{
    JournalHeader header = base_;
    NewJournalSalt(header.salt);
    // Copies: the base is still wanted when the writer cannot be made.
    writer_ = JournalWriter::Create(journalFolder, tag_, header, tellFailure, baseText_, baseRuns_, baseCopyLimit,
                                    baseFile_);
    baseText_.reset();
    baseRuns_.clear();
    baseFile_.reset();
    lastTry_ = std::chrono::steady_clock::now();
}

void MemoJournal::Edit(const TextEdit &edit) noexcept
{
    if (journalFolder.empty() || tag_.empty() || givenUp_) return;
    growth_ += edit.insertedBytes - edit.removedBytes;
    try {
        if (!writer_) {
            if (snapshotFirst_ && textOnDemand()) return giveUp("A text read from its file on demand cannot be kept whole");
            start();
            mustSnapshot_ = mustSnapshot_ || snapshotFirst_;
        }
        writer_->Edit(edit, view_.SharedText());
    } catch (const std::exception &error) {
        missed(error.what());
    } catch (...) {
        missed("");
    }
}

void MemoJournal::EditDone() noexcept
{
    if (!writer_ && !mustSnapshot_ && !givenUp_) return;
    try {
        // Back at the text as saved: nothing is left to keep.
        if (view_.AtSavePoint()) {
            dropWriter();
            mustSnapshot_ = false;
            givenUp_ = false;
            if (base_.base == JournalBase::File) setBaseText();
            growth_ = 0;
            return;
        }
        // A text read on demand is never held whole, so never in a snapshot:
        // its journal keeps the edits against the file, however many, and
        // one that missed an edit is given up.
        if (mustSnapshot_ && textOnDemand())
            return giveUp("A text read from its file on demand cannot be kept whole after an edit the journal missed");
        if (givenUp_) return;
        if (!writer_) start();
        writer_->EndStep(base_.readOnDemand ? growth_ : view_.LengthBytes());
        const size_t length = view_.LengthBytes();
        const bool tooLarge = writer_->QueuedBytes() > std::max<size_t>(2 * length, size_t(1) << 20);
        const auto now = std::chrono::steady_clock::now();
        if (textOnDemand()) return;
        if (tooLarge || mustSnapshot_ || (writer_->Failed() && now - lastTry_ >= retryEvery)) {
            lastTry_ = now;
            writer_->Compact(view_.SharedText());
            mustSnapshot_ = false;
        }
    } catch (const std::exception &error) {
        missed(error.what());
    } catch (...) {
        missed("");
    }
}

// The journal lacks an edit (memory ran out, or its thread could not start):
// only a snapshot of the whole text can stand for it now. A journal that
// could not be made at all is told of as one that cannot be written.
void MemoJournal::missed(const char *reason) noexcept
{
    mustSnapshot_ = true;
    if (writer_) return;
    try {
        tellFailure(reason);
    } catch (...) {
    }
}

// No journal is kept of the text until its next base: told as a journal
// that cannot be written.
void MemoJournal::giveUp(const char *reason) noexcept
{
    try {
        dropWriter();
    } catch (...) {
    }
    givenUp_ = true;
    mustSnapshot_ = false;
    try {
        tellFailure(reason);
    } catch (...) {
    }
}

void MemoJournal::dropWriter()
{
    discarded_.erase(std::remove_if(discarded_.begin(), discarded_.end(),
                                    [](const std::unique_ptr<JournalWriter> &writer) { return writer->Finished(); }),
                     discarded_.end());
    if (!writer_) return;
    writer_->Discard();
    discarded_.push_back(std::move(writer_));
}

void MemoJournal::Rebase()
{
    dropWriter();
    setBaseText();
    snapshotFirst_ = true;
}

void MemoJournal::Drop() { dropWriter(); }

TLostText::Kept MemoJournal::WhatIsKept(const FoundJournal &found, const JournalHeader &header)
{
    if (header.base != JournalBase::File) return TLostText::Kept::Untitled;
    if (sameFile(header, StampOf(header.path))) return TLostText::Kept::AsTheFileWas;
    // An empty base, or a journal that starts with a snapshot, needs no file.
    size_t baseLength = 0;
    const bool needsNoBase = JournalBaseLength(found.data, found.bytes, baseLength) && baseLength == 0;
    const bool baseKept =
        access(BaseCloneName(found.path).c_str(), F_OK) == 0 || access(BaseCopyName(found.path).c_str(), F_OK) == 0;
    return needsNoBase || baseKept ? TLostText::Kept::WholeText : TLostText::Kept::EditsOnly;
}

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

void MemoJournal::replayAndGoOn(const std::shared_ptr<TextStorage> &base, FoundJournal &&found,
                                const JournalHeader &header)
{
    const size_t baseLength = base->LengthBytes();
    JournalReplay replay;
    view_.SetText(base, [&](TextStorage &text, UndoHistory &history) {
        return replayUndoable(found, text, history, replay);
    });
    base_ = header;
    growth_ = view_.LengthBytes() - baseLength;
    writer_ = JournalWriter::Adopt(std::move(found), replay.goodBytes, replay.nextSeq, tellFailure);
}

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
            bool isBase = false;
            std::shared_ptr<TextStorage> onDemand;
#if PAIRPAD_FILE_BLOCKS
            // The file's own text, its breaks as they were.
            if (readsOnDemand(header.path)) onDemand = readOnDemand(&view_, header.path, header, isBase);
#endif
            if (onDemand) {
                text = onDemand;
                breaks = header.lineBreaks == JournalLineBreaks::Lf ? TLineBreaks::Lf : TLineBreaks::CrLf;
            } else {
                TextStorageSink sink(*text);
                breaks = ReadTextFile(header.path, TMemo::Capacity(), sink);
                isBase = journalBreaks(breaks) == header.lineBreaks && hashOf(*text) == header.textHash;
            }
            if (isBase) {
                replayAndGoOn(text, std::move(found), header);
                return TRecovered::OntoFile;
            }
        }
        // Never onto a file that is no longer the one the edits were made
        // on: onto the base kept beside the journal, else what the journal
        // holds on its own.
        text = std::make_shared<TextStorage>();
        bool whole = false;
#if PAIRPAD_FILE_BLOCKS
        // A clone of a file too large to hold is read on demand, as the file was.
        const std::string clone = BaseCloneName(found.path);
        if (access(clone.c_str(), F_OK) == 0 && readsOnDemand(clone)) {
            if (std::shared_ptr<TextStorage> onDemand = readOnDemand(&view_, clone, header, whole)) text = onDemand;
        } else
#endif
            whole = readKeptBase(found, header, *text);
        if (whole && text->ReadsOnDemand()) {
            // Never in a snapshot: the found journal goes on, over its clone,
            // which it keeps until the text is saved or given up.
            replayAndGoOn(text, std::move(found), header);
            view_.ForgetSavePoint();
            breaks = header.lineBreaks == JournalLineBreaks::Lf ? TLineBreaks::Lf : TLineBreaks::CrLf;
            return TRecovered::WholeText;
        }
        if (whole) {
            // Undo steps back towards the file as it was opened.
            JournalReplay replay;
            view_.SetText(text, [&](TextStorage &base, UndoHistory &history) {
                return replayUndoable(found, base, history, replay);
            });
            // Saved as the file was: the text is the file's as it was, with the edits.
            breaks = header.lineBreaks == JournalLineBreaks::Lf ? TLineBreaks::Lf : TLineBreaks::CrLf;
        } else {
            text = std::make_shared<TextStorage>();
            SalvageJournal(found.data, found.bytes, *text, whole, TMemo::Capacity());
            view_.SetText(text);
        }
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
