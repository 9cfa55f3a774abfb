// The memo's text over the text view: replacing the whole text, loading and
// saving it.
#include "memo_editor.h"

#include "application.h"
#include "exceptions.h"
#include "file_watch.h"
#include "journal_replay.h"
#include "lost_text_journal.h"
#include "memo_journal.h"
#include "progress_work.h"
#include "stored_chunks.h"
#include "textfile.h"

#if PAIRPAD_FILE_BLOCKS
#include "file_block.h"
#include "file_source.h"
#include "memo_growth.h"

#include <QTimer>

#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

size_t memoCapacity = TMemo::DefaultCapacity();

// Sets the flag for the duration of a replacement of the whole text, or of a
// save.
struct FlagWhile {
    explicit FlagWhile(bool &flag) : flag_(flag) { flag_ = true; }
    ~FlagWhile() { flag_ = false; }
    bool &flag_;
};

// Texts from this size on are saved on a thread of their own, with a
// progress bar, while the window is redrawn.
size_t saveInBackgroundBytes = size_t(16) << 20;

// Whether a text read on demand is counted whole, or its count stopped on a
// file that cannot be read: a save waits for either.
bool countedWhole(const TextStorage &text)
{
#if PAIRPAD_FILE_BLOCKS
    if (const FileBlock *file = text.OnDemandFile()) return text.LineCountExact() || file->Index().Failed();
#endif
    (void)text;
    return true;
}

// How far the count of a text read on demand got, in thousandths.
int countedPermille(const TextStorage &text)
{
#if PAIRPAD_FILE_BLOCKS
    if (const FileBlock *file = text.OnDemandFile(); file && file->Index().Chunks())
        return int(file->Index().ChunksKnown() * 1000 / file->Index().Chunks());
#endif
    (void)text;
    return 0;
}

}  // namespace

size_t TMemo::DefaultCapacity()
{
    // Positions of the toolkit's text classes stay below 2^31.
    return (size_t(1) << 31) - (size_t(1) << 20);
}
size_t TMemo::Capacity() { return memoCapacity; }
size_t TMemo::SaveInBackgroundBytes() { return saveInBackgroundBytes; }
void TMemo::SetSaveInBackgroundBytes(size_t bytes) { saveInBackgroundBytes = bytes; }
void TMemo::SetCapacity(size_t bytes) { memoCapacity = bytes; }

// The memo's next text, built in a storage of its own beside the present
// one. The memo shows it only once it is complete, so a failure on the way
// leaves the memo as it was; a text that turns out equal to the present one
// changes nothing at all, as no storage is made while the bytes agree. A
// file is read into the new storage's own block; while its bytes may still
// equal the present text's, into a buffer to be compared.
class TMemo::NextText : public TextSink {
public:
    explicit NextText(TMemo &memo)
        : memo_(memo), present_(memo.editor_->Text()), replacing_(memo.replacing_),
          comparing_(present_.LengthBytes() > 0 && comparable())
    {}

    void Reserve(size_t size) override
    {
        if (size > memoCapacity) throw EOutOfCapacity();
        size_ = size;
        comparing_ = size == present_.LengthBytes() && comparable();
        if (!comparing_) startText(0);
    }

    void Append(const char *data, size_t size) override
    {
        if (size > memoCapacity - received_) throw EOutOfCapacity();
        if (comparing_) {
            if (size <= present_.LengthBytes() - received_ && equalsPresent(data, size)) {
                received_ += size;
                return;
            }
            startText(received_);
        }
        try {
            next_->Append(data, size);
        } catch (const std::bad_alloc &) {
            throw EOutOfCapacity();
        }
        received_ += size;
    }

    char *Room(size_t least, size_t wanted, size_t &bytes) override
    {
        wanted_ = wanted;
        if (comparing_) {
            buffer_.resize(std::max(least, bufferBytes));
            bufferRoom_ = buffer_.data();
            bytes = buffer_.size();
            return buffer_.data();
        }
        bufferRoom_ = nullptr;
        if (!next_) startText(received_);
        try {
            return next_->Room(least, wanted, bytes);
        } catch (const std::bad_alloc &) {
            throw EOutOfCapacity();
        }
    }

    void Wrote(size_t bytes) override
    {
        if (bufferRoom_) {
            const char *data = bufferRoom_;
            bufferRoom_ += bytes;
            Append(data, bytes);
            return;
        }
        if (bytes > memoCapacity - received_) throw EOutOfCapacity();
        try {
            next_->Wrote(bytes);
        } catch (const std::bad_alloc &) {
            throw EOutOfCapacity();
        }
        received_ += bytes;
    }

    // Shows the new text; answers false when it equals the present one.
    bool Commit()
    {
        if (comparing_ && received_ == present_.LengthBytes()) return false;
        if (!next_) startText(received_);
        // A new text, with nothing to undo, is as saved.
        memo_.editor_->SetText(std::move(next_));
        return true;
    }

private:
    // A file read on demand is not read through to be compared: it may be
    // far larger than memory, or no longer readable.
    bool comparable() const { return !present_.ReadsOnDemand(); }

    bool equalsPresent(const char *data, size_t size) const
    {
        bool equal = true;
        size_t offset = 0;
        present_.ForEachChunk(received_, size, [&](const char *chunk, size_t bytes) {
            equal = std::memcmp(chunk, data + offset, bytes) == 0;
            offset += bytes;
            return equal;
        });
        return equal;
    }

    // A new storage for the whole text, holding the first `kept` bytes of
    // the present one: those the new text was found to share.
    void startText(size_t kept)
    {
        comparing_ = false;
        try {
            next_ = std::make_shared<TextStorage>();
            next_->Reserve(std::max(size_, kept + wanted_));
            present_.ForEachChunk(0, kept, [this](const char *chunk, size_t bytes) {
                next_->Append(chunk, bytes);
                return true;
            });
        } catch (const std::bad_alloc &) {
            throw EOutOfCapacity();
        }
    }

    TMemo &memo_;
    const TextStorage &present_;
    FlagWhile replacing_;
    std::shared_ptr<TextStorage> next_;
    size_t size_ = 0;
    size_t received_ = 0;
    // While every byte so far equals the present text's.
    bool comparing_;
    // The reader's room while comparing, and where it goes on; nullptr
    // while the room is in the new storage.
    static constexpr size_t bufferBytes = size_t(1) << 20;
    std::vector<char> buffer_;
    const char *bufferRoom_ = nullptr;
    // The room the reader last asked for, for the new storage's block.
    size_t wanted_ = 0;
};

bool TMemo::replaceText(std::string &&text)
{
    NextText next(*this);
    next.Reserve(text.size());
    next.Append(text.data(), text.size());
    return next.Commit();
}

void TMemo::SetText(const std::string &text)
{
    replaceText(std::string(text));
    editor_->MarkSaved();
    journal_->SetBase("", FileStamp(), TLineBreaks::CrLf);
}

#if PAIRPAD_FILE_BLOCKS
namespace {

size_t readOnDemandBytes = size_t(256) << 20;
size_t onDemandChunkBytes = 0;

std::shared_ptr<const FileSource> openFileSource(const std::string &name)
{
    auto source = std::make_shared<FdFileSource>(name);
    // As a whole read: not while another program holds the file locked for writing.
    if (::flock(source->Descriptor(), LOCK_SH | LOCK_NB) != 0) throw EFOpenError(name, SysErrorMessage(errno));
    ::flock(source->Descriptor(), LOCK_UN);
    return source;
}
TMemo::FileSourceOpener fileSourceOpener = openFileSource;

FileBlockSizes onDemandSizes()
{
    FileBlockSizes sizes;
    if (const size_t chunk = onDemandChunkBytes) {
        sizes.chunkBytes = chunk;
        sizes.pieceBytes = std::max<size_t>(1, chunk / 3);
        sizes.pageBytes = std::max<size_t>(1, chunk / 2);
        sizes.cacheBytes = 4 * sizes.pageBytes;
    }
    return sizes;
}

}  // namespace

size_t TMemo::ReadOnDemandBytes() { return readOnDemandBytes; }
void TMemo::SetReadOnDemandBytes(size_t bytes) { readOnDemandBytes = bytes; }
void TMemo::SetReadOnDemandChunkBytes(size_t bytes) { onDemandChunkBytes = bytes; }
void TMemo::SetFileSourceOpener(FileSourceOpener opener)
{
    fileSourceOpener = opener ? std::move(opener) : FileSourceOpener(openFileSource);
}
bool TMemo::Growing() const { return growth_ && growth_->Growing(); }

bool TMemoLines::readOnDemand(const std::string &name, const FileStamp &stamp)
{
    struct stat st;
    if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) < TMemo::ReadOnDemandBytes())
        return false;
    std::shared_ptr<const FileSource> source;
    try {
        source = fileSourceOpener(name);
    } catch (const std::system_error &error) {
        throw EFOpenError(name, SysErrorMessage(error.code().value()));
    }
    auto text = std::make_shared<TextStorage>();
    text->ReadOnDemand(std::move(source), onDemandSizes());
    TMemo &memo = memo_;
    // The count starts before the text is shown, so that a failure leaves
    // the memo as it was.
    auto growth = std::make_unique<TextGrowth>(
        *memo.editor_, text, [this] { counted(); },
        [&memo](std::exception_ptr error) { memo.readFailed(error); });
    {
        const FlagWhile replacing(memo.replacing_);
        memo.editor_->SetText(text);
    }
    memo.growth_ = std::move(growth);
    seenName_ = name;
    seen_ = stamp;
    // Known once the count is done; until then Save waits for it.
    breaks_ = TLineBreaks::CrLf;
    memo.editor_->MarkSaved();
    memo.journal_->SetBase(name, stamp, breaks_);
    watch();
    // The first paint shows the first screen: its chunk takes about a
    // millisecond to read and count.
    memo.growth_->TakeInFirst(10);
    return true;
}

void TMemoLines::counted()
{
    const FileLineIndex *index = memo_.editor_->Text().OnDemandIndex();
    breaks_ = index->HasCr() ? TLineBreaks::CrLf : TLineBreaks::Lf;
}

void TMemo::readFailed(std::exception_ptr error)
{
    // Once for each text: every paint of the rows that cannot be read would
    // raise it again.
    if (failureTold_ == &editor_->Text()) return;
    failureTold_ = &editor_->Text();
    const std::string name = lines_.seenName_;
    // Told at the event boundary, not in the middle of a paint.
    QTimer::singleShot(0, editor_, [error, name] {
        Guarded([&] {
            try {
                std::rethrow_exception(error);
            } catch (const std::system_error &failure) {
                const int code = failure.code().value();
                throw EFReadError(name, code == ENODATA ? "It is shorter than when it was opened" : SysErrorMessage(code));
            }
        });
    });
}
#endif

void TMemoLines::LoadFromFile(const std::string &name)
{
    // Taken before the read, so that a change while it reads counts as one.
    const FileStamp stamp = StampOf(name);
#if PAIRPAD_FILE_BLOCKS
    if (readOnDemand(name, stamp)) return;
#endif
    TMemo::NextText next(memo_);
    const TLineBreaks breaks = ReadTextFile(name, TMemo::Capacity(), next);
    const bool replaced = next.Commit();
    seenName_ = name;
    seen_ = stamp;
    breaks_ = breaks;
    // The text is the file's now, also when it was that already; a changed
    // text that the file turns out to hold stays changed, and no undo leads
    // back to a text saved before.
    if (!replaced && memo_.Modified()) memo_.editor_->ForgetSavePoint();
    else memo_.editor_->MarkSaved();
    memo_.journal_->SetBase(name, stamp, breaks);
    watch();
}

void TMemoLines::watch()
{
    told_ = seen_;
    memo_.fileWatch_->Watch(seenName_);
}

void TMemoLines::checkFile()
{
    // The save in progress changes the file; it sets the state it left.
    if (saving_) return;
    const FileStamp now = StampOf(seenName_);
    if (now == seen_ || now == told_) return;
    told_ = now;
    if (memo_.OnFileChanged) Guarded([&] { memo_.OnFileChanged(seenName_); });
}

void TMemoLines::SaveToFile(const std::string &name)
{
    if (name != seenName_) {
        seenName_ = name;
        seen_ = FileStamp();
    }
    keptCopy_.clear();
    try {
        write(name);
    } catch (const Exception &error) {
        // The file holds the text; only its durability is in doubt. The
        // text is saved all the same, and its journal goes as after any save.
        if (error.Kind() == ErrorKind::NotDurable) saved(name);
        throw;
    }
    saved(name);
}

void TMemoLines::write(const std::string &name)
{
    const TextStorage &storage = memo_.editor_->Text();
    TLineBreaks breaks = breaks_;
    // A text read on demand is found in its file once counted whole, and
    // saved with progress whatever its size.
    std::unique_ptr<const StoredChunks> text;
    if (!storage.ReadsOnDemand()) {
        text = std::make_unique<const StoredChunks>(storage, breaks);
        if (text->Size() < saveInBackgroundBytes) {
            keptCopy_ = WriteTextFile(name, *text, &seen_, breaks);
            return;
        }
    }
    // The writer's own stamp and copy's name, given to this text once it is
    // done: meanwhile the file's watch may ask for the stamp.
    const FlagWhile saving(saving_);
    FileStamp stamp = seen_;
    std::string kept;
    std::atomic<size_t> written{0};
    try {
        RunWithProgress(
            memo_.Widget(), "Saving " + name + "...", [&] { return countedWhole(storage); },
            [&] {
                breaks = breaks_;  // known once the count is done
                if (!text) text = std::make_unique<const StoredChunks>(storage, breaks);
            },
            [&] { kept = WriteTextFile(name, *text, &stamp, breaks, &written); },
            [&] {
                if (!text) return countedPermille(storage);
                return int(std::min<size_t>(1000, written.load(std::memory_order_relaxed) / (text->Size() / 1000 + 1)));
            });
    } catch (...) {
        seen_ = stamp;
        throw;
    }
    seen_ = stamp;
    keptCopy_ = kept;
}

void TMemoLines::saved(const std::string &name)
{
    memo_.editor_->MarkSaved();
    memo_.journal_->SetBase(name, seen_, breaks_);
    watch();
}

void TMemoLines::setFile(const std::string &name, const FileStamp &stamp, TLineBreaks breaks)
{
    seenName_ = name;
    seen_ = stamp;
    breaks_ = breaks;
    watch();
}

void TMemoLines::Clear()
{
    memo_.replaceText(std::string());
    breaks_ = TLineBreaks::CrLf;
    // The file is no longer this text's to watch.
    memo_.fileWatch_->Watch("");
    memo_.editor_->MarkSaved();
    memo_.journal_->SetBase("", FileStamp(), TLineBreaks::CrLf);
}

void TMemo::SetJournalFolder(const std::string &folder) { MemoJournal::SetFolder(folder); }
void TMemo::SetJournalBaseCopyLimit(size_t bytes) { MemoJournal::SetBaseCopyLimit(bytes); }
void TMemo::SetJournalTag(const std::string &tag) { journal_->SetTag(tag); }
void TMemo::DropJournal() { journal_->Drop(); }
void TMemo::LeaveJournalAtExit() { journal_->LeaveAtExit(); }
void TMemo::SetJournalFailureHandler(std::function<void(const std::string &reason)> handler)
{
    MemoJournal::onFailed = std::move(handler);
}

std::vector<TLostText> TMemo::LostTexts() const
{
    std::vector<TLostText> texts;
    if (MemoJournal::Folder().empty() || journal_->Tag().empty()) return texts;
    for (FoundJournal &found : FindJournals(MemoJournal::Folder(), journal_->Tag())) {
        auto journal = std::make_unique<TLostText::Journal>();
        const JournalRefusal refusal = ReadJournalHeader(found.data, found.bytes, journal->header);
        // A journal of a later version is left for the program that wrote it.
        if (refusal == JournalRefusal::UnknownVersion) continue;
        // One that a kill cut before its first whole change holds no text.
        size_t baseLength = 0;
        if (refusal != JournalRefusal::None || !JournalBaseLength(found.data, found.bytes, baseLength)) {
            DeleteLostJournal(std::move(found));
            continue;
        }
        journal->kept = MemoJournal::WhatIsKept(found, journal->header);
        journal->found = std::move(found);
        texts.push_back(TLostText(std::move(journal)));
    }
    return texts;
}

TRecovered TMemo::Recover(TLostText &&lost)
{
    std::unique_ptr<TLostText::Journal> journal = std::move(lost.journal_);
    TLineBreaks breaks = TLineBreaks::CrLf;
    FileStamp stamp;
    const TRecovered recovered = journal_->Recover(std::move(journal->found), journal->header, breaks, stamp);
    if (recovered == TRecovered::OntoFile) lines_.setFile(journal->header.path, stamp, breaks);
    else lines_.setFile("", FileStamp(), breaks);
    return recovered;
}
