#include "journal_writer.h"

#include "base_file_text.h"
#include "journal_encoder.h"
#include "journal_folder.h"
#include "journal_replay.h"
#include "text_hash.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

using namespace journal;

namespace {

using Clock = std::chrono::steady_clock;
// Written bytes are synced at most this long after the first of them.
constexpr auto syncDelay = std::chrono::seconds(1);
constexpr auto closeWait = std::chrono::seconds(2);
// The thread writes when its buffer holds this much, so a large insertion
// takes a buffer of a piece, not of its size.
constexpr size_t writeBytes = insertPieceBytes;
// An insertion of this many bytes or more goes to the file from the text's
// blocks, with only its records' frames built: copied into the buffer, a
// paste of 100 MB would be moved twice more by this thread.
constexpr size_t inPlaceBytes = size_t(64) << 10;
// A journal is written under this name, or under none where the file
// system allows (O_TMPFILE), until it is whole and locked.
constexpr char stagingSuffix[] = ".compacting";

std::string SystemMessage(int error)
{
    char buffer[256];
    std::string message = strerror_r(error, buffer, sizeof buffer);
    while (!message.empty() && std::strchr(" \r\n.", message.back())) message.pop_back();
    return message;
}

std::string RandomHex()
{
    uint8_t id[saltBytes];
    NewJournalSalt(id);
    std::string hex;
    for (uint8_t byte : id) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return hex;
}

// Makes the folder and its missing parents, 0700 as the XDG folders are.
bool MakeFolders(const std::string &folder)
{
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

void CloseFd(int &fd)
{
    if (fd >= 0) close(fd);
    fd = -1;
}

// A file being made in the journal folder, locked before anyone can find it.
struct NewFile {
    int fd = -1;
    bool named = false;  // under the staging name; else under none yet
    std::string staging;
};

// A new file, 0600 and locked: of no name where the file system allows, else
// under `staging`, which a finder leaves alone while it is young.
NewFile MakeLockedFile(int dirFd, const std::string &staging)
{
    NewFile file;
    file.staging = staging;
    file.fd = openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (file.fd < 0) {
        // One a crash left: the name is this journal's own.
        unlinkat(dirFd, staging.c_str(), 0);
        file.fd = openat(dirFd, staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        file.named = file.fd >= 0;
    }
    if (file.fd >= 0 && flock(file.fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (file.named) unlinkat(dirFd, staging.c_str(), 0);
        CloseFd(file.fd);
        errno = error;
    }
    return file;
}

// Gives a file of no name the name `to`.
bool LinkUnnamed(int fd, int dirFd, const std::string &to)
{
    if (linkat(fd, "", dirFd, to.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    // Without the right to link by descriptor, through its name in /proc.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, self.c_str(), dirFd, to.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Puts a whole, locked file under `name`: over the file there when
// `replace`, else only where there is none.
bool Publish(int dirFd, NewFile &file, const std::string &name, bool replace)
{
    if (!file.named) {
        if (!replace) return LinkUnnamed(file.fd, dirFd, name);
        // A link cannot replace a file: under the staging name first.
        unlinkat(dirFd, file.staging.c_str(), 0);
        if (!LinkUnnamed(file.fd, dirFd, file.staging)) return false;
        file.named = true;
    }
    const int renamed = replace ? renameat(dirFd, file.staging.c_str(), dirFd, name.c_str())
                                : renameat2(dirFd, file.staging.c_str(), dirFd, name.c_str(), RENAME_NOREPLACE);
    if (renamed != 0) return false;
    file.named = false;
    return true;
}

// Gives up a file being made.
void Abandon(int dirFd, NewFile &file)
{
    const int error = errno;
    if (file.named) unlinkat(dirFd, file.staging.c_str(), 0);
    CloseFd(file.fd);
    errno = error;
}

size_t RunsBytes(const ByteRuns &runs)
{
    size_t bytes = 0;
    for (const ByteRun &run : runs) bytes += run.bytes;
    return bytes;
}

// Runs taken a piece at a time.
class RunCursor {
public:
    explicit RunCursor(const ByteRuns &runs) : runs_(runs) {}
    // The next `bytes` bytes, as runs.
    ByteRuns Next(size_t bytes)
    {
        ByteRuns piece;
        while (bytes && run_ < runs_.size()) {
            const ByteRun &from = runs_[run_];
            const size_t part = std::min(bytes, from.bytes - offset_);
            piece.push_back({from.data + offset_, part});
            bytes -= part;
            offset_ += part;
            if (offset_ == from.bytes) {
                ++run_;
                offset_ = 0;
            }
        }
        return piece;
    }

private:
    const ByteRuns &runs_;
    size_t run_ = 0;
    size_t offset_ = 0;
};

// Something the caller queued for the thread.
struct Op {
    enum class Kind { Edit, EndStep, Compact } kind = Kind::Edit;
    size_t position = 0;  // Edit
    size_t removed = 0;  // Edit
    size_t length = 0;  // EndStep: the text's length after; Compact: the text's length
    ByteRuns runs;  // Edit: the inserted bytes; Compact: the whole text
    std::shared_ptr<const TextStorage> text;  // keeps the runs' blocks
};

}  // namespace

struct JournalWriter::State {
    // Set before the thread starts, then only read.
    std::string folder;
    std::string name;
    std::string path;

    // Shared with the caller, under the mutex.
    mutable std::mutex mutex;
    std::condition_variable wake;  // the thread: something queued, or asked of it
    std::condition_variable settled;  // the caller: the thread is idle or finished
    std::deque<Op> queue;
    size_t queuedBytes = 0;
    bool failed = false;
    size_t compactsPending = 0;  // queued or being written: edits after one are kept even when failed
    bool idle = false;  // the thread waits with all written and synced
    bool syncNow = false;
    bool stop = false;
    bool discard = false;
    bool finished = false;
    // Raised by Compact and Discard: the batch being written is dropped.
    std::atomic<uint64_t> epoch{0};

    std::mutex callbackMutex;  // held while the callback runs, and to clear it
    FailedHandler onFailed;

    std::thread thread;  // joined, or left to finish alone when stuck

    // The thread's own.
    enum class Start { Create, Adopt, Refused } start = Start::Create;
    int dirFd = -1;
    int fd = -1;
    int lockFd = -1;  // an adopted journal's lock stays on the descriptor it was found with
    std::optional<JournalEncoder> encoder;
    JournalHeader header;  // the journal's; on Create, its text hash is taken from the base at the start
    std::shared_ptr<const TextStorage> baseText;
    ByteRuns base;
    // A base read on demand: the text's source, the file as read for its
    // hash and copy, and the hash so far.
    std::shared_ptr<const FileSource> baseFile;
    std::optional<BaseFileText> fileText;
    TextHash fileHash;
    std::atomic<bool> baseHashed{false};
    size_t headerBytes = 0;  // of the file, up to the first record after the header
    // The base file's text kept beside the journal (journal_folder.h), made
    // between writes, a piece at a time, so that edits are never held up.
    enum class Keeping { None, Start, Copying } keeping = Keeping::None;
    size_t baseCopyLimit = 0;
    NewFile keptBase;
    size_t keptBytes = 0;  // of the copy, written so far
    size_t keptRun = 0, keptOffset = 0;  // where the copy goes on in `base`
    size_t adoptBytes = 0;
    uint64_t adoptSeq = 0;
    uint8_t adoptSalt[saltBytes] = {};
    size_t fileBytes = 0;  // written to the file so far
    size_t stepEndBytes = 0;  // of those, up to the end of the last step
    size_t bufferStepEnd = 0;  // bytes of the encoder's buffer up to its last step end
    bool unsynced = false;
    Clock::time_point syncBy;

    void Run();
    bool Open();
    bool OpenFolder();
    void Fail(int error);
    void Fail(const std::string &reason);
    void WriteBatch(std::deque<Op> &batch, uint64_t batchEpoch, bool writing);
    bool WriteEdit(const Op &op, uint64_t batchEpoch);
    bool Flush(const ByteRuns &after = {});
    // Writes the bytes, then those of `after`, at `at`; `written` says how many went.
    bool WriteAll(int to, const std::string &bytes, const ByteRuns &after, size_t at, size_t &written);
    bool SyncFile();
    bool SyncDueSoon() { return unsynced && Clock::now() >= syncBy; }
    // Whether the caller's edits are queued (under the mutex): not after a
    // failure, unless a compaction is on its way that they follow.
    bool Accepting() const { return (!failed || compactsPending) && !discard && !stop; }
    bool HasFile() const { return fd >= 0 || lockFd >= 0; }
    bool Compact(const Op &op);
    void KeepBase();
    void KeepFileBase();
    bool AsLoaded(int file) const;
    std::shared_ptr<const FileSource> BaseFileAsLoaded() const;
    bool RewriteHeader();
    bool CloneBase();
    void StopKeepingBase();
    void DropKeptBase();
    void Discard();
    void Close();
};

void JournalWriter::State::Fail(int error) { Fail(SystemMessage(error)); }

// The journal keeps its whole steps, and nothing is written to it until a
// compaction makes a new one.
void JournalWriter::State::Fail(const std::string &reason)
{
    if (encoder) encoder->Take();
    bufferStepEnd = 0;
    if (fd >= 0 && fileBytes != stepEndBytes && ftruncate(fd, off_t(stepEndBytes)) == 0) fileBytes = stepEndBytes;
    if (fd >= 0 && unsynced) fdatasync(fd);  // the steps before keep what they can
    unsynced = false;
    bool discarded = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        failed = true;
        discarded = discard;
        while (!queue.empty() && queue.front().kind != Op::Kind::Compact) queue.pop_front();
    }
    // A journal given up has no one left to tell.
    if (discarded) return;
    std::lock_guard<std::mutex> lock(callbackMutex);
    if (onFailed) onFailed(reason);
}

bool JournalWriter::State::OpenFolder()
{
    if (dirFd >= 0) return true;
    if (!MakeFolders(folder)) {
        Fail(errno);
        return false;
    }
    dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) {
        Fail(errno);
        return false;
    }
    return true;
}

bool JournalWriter::State::Open()
{
    if (start == Start::Refused) {
        Fail("The journal holds no header to go on from");
        return false;
    }
    if (start == Start::Adopt) {
        // The lock is on the descriptor the journal was found with, which
        // reads only: this one writes, and must be the same file.
        fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat locked, opened;
        if (fd < 0 || fstat(lockFd, &locked) != 0 || fstat(fd, &opened) != 0) {
            Fail(errno);
            return false;
        }
        if (locked.st_dev != opened.st_dev || locked.st_ino != opened.st_ino) {
            Fail("The journal was replaced while it was opened");
            return false;
        }
        if (ftruncate(fd, off_t(adoptBytes)) != 0) {
            Fail(errno);
            return false;
        }
        fileBytes = stepEndBytes = adoptBytes;
        encoder.emplace(adoptSalt, adoptSeq);
        unsynced = true;  // the cut
        syncBy = Clock::now() + syncDelay;
        dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return true;
    }
    if (!OpenFolder()) return false;
    // Another program finding the journal before it is locked and has its
    // header would take it for one a crash left empty, and delete it.
    NewFile made = MakeLockedFile(dirFd, name + stagingSuffix);
    if (made.fd < 0) {
        Fail(errno);
        return false;
    }
    fd = made.fd;
    // The header ends no step but is whole.
    encoder.emplace(header);
    bufferStepEnd = headerBytes = encoder->Bytes().size();
    if (!Flush()) {
        Abandon(dirFd, made);
        fd = -1;
        return false;
    }
    const bool published = Publish(dirFd, made, name, false);
    if (!published || fsync(dirFd) != 0) {
        const int error = errno;
        if (published) unlinkat(dirFd, name.c_str(), 0);
        Abandon(dirFd, made);
        fd = -1;
        Fail(error);
        return false;
    }
    return true;
}

bool JournalWriter::State::WriteAll(int to, const std::string &bytes, const ByteRuns &after, size_t at, size_t &written)
{
    std::vector<iovec> parts;
    parts.reserve(after.size() + 1);
    size_t total = 0;
    auto add = [&](const char *data, size_t length) {
        if (length) parts.push_back({const_cast<char *>(data), length});
        total += length;
    };
    add(bytes.data(), bytes.size());
    for (const ByteRun &run : after) add(run.data, run.bytes);
    written = 0;
    for (size_t first = 0; written < total;) {
        const int count = int(std::min<size_t>(parts.size() - first, IOV_MAX));
        const ssize_t n = pwritev(to, parts.data() + first, count, off_t(at + written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A short write that the next one cannot finish says why now.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        written += size_t(n);
        // On past what went.
        size_t left = size_t(n);
        for (; left && left >= parts[first].iov_len; ++first) left -= parts[first].iov_len;
        if (left) {
            parts[first].iov_base = static_cast<char *>(parts[first].iov_base) + left;
            parts[first].iov_len -= left;
        }
    }
    return true;
}

// Writes the encoder's buffer to the journal, and the bytes of `after` behind it.
bool JournalWriter::State::Flush(const ByteRuns &after)
{
    const std::string bytes = encoder->Take();
    const size_t stepEnd = bufferStepEnd;
    bufferStepEnd = 0;
    if (bytes.empty() && after.empty()) return true;
    size_t written = 0;
    const bool whole = WriteAll(fd, bytes, after, fileBytes, written);
    const int error = errno;
    if (stepEnd && written >= stepEnd) stepEndBytes = fileBytes + stepEnd;
    fileBytes += written;
    if (written && !unsynced) {
        unsynced = true;
        syncBy = Clock::now() + syncDelay;
    }
    if (!whole) Fail(error);
    return whole;
}

bool JournalWriter::State::SyncFile()
{
    unsynced = false;
    if (fdatasync(fd) == 0) return true;
    Fail(errno);
    return false;
}

bool JournalWriter::State::WriteEdit(const Op &op, uint64_t batchEpoch)
{
    if (op.kind == Op::Kind::EndStep) {
        encoder->EndStep(op.length);
        bufferStepEnd = encoder->Bytes().size();
        return encoder->Bytes().size() < writeBytes || Flush();
    }
    encoder->Erase(op.position, op.removed);
    const size_t inserted = RunsBytes(op.runs);
    RunCursor pieces(op.runs);
    for (size_t done = 0; done < inserted; done += insertPieceBytes) {
        const ByteRuns piece = pieces.Next(insertPieceBytes);
        if (inserted < inPlaceBytes) {
            encoder->Insert(op.position + done, piece);
            if (encoder->Bytes().size() >= writeBytes && !Flush()) return false;
        } else {
            encoder->InsertFrame(op.position + done, piece);
            if (!Flush(piece)) return false;
        }
        if (SyncDueSoon() && !SyncFile()) return false;
        if (epoch != batchEpoch) return false;
    }
    return true;
}

// `writing` is false while the writer has failed: then only a compaction
// writes, and the edits after it.
void JournalWriter::State::WriteBatch(std::deque<Op> &batch, uint64_t batchEpoch, bool writing)
{
    for (Op &op : batch) {
        if (op.kind == Op::Kind::Compact) {
            // A compaction dropped for a later one only counts as done.
            const bool done = epoch != batchEpoch || Compact(op);
            std::lock_guard<std::mutex> lock(mutex);
            --compactsPending;
            if (done && epoch == batchEpoch) failed = false;
            writing = !failed && epoch == batchEpoch;
            continue;
        }
        if (!writing) continue;
        writing = WriteEdit(op, batchEpoch) && (!SyncDueSoon() || SyncFile());
        // Records of a dropped batch go nowhere: a compaction or a discard follows.
        if (epoch != batchEpoch) {
            encoder->Take();
            bufferStepEnd = 0;
        }
    }
    if (writing) Flush();
}

bool JournalWriter::State::Compact(const Op &op)
{
    if (!OpenFolder()) return false;
    NewFile next = MakeLockedFile(dirFd, name + stagingSuffix);
    if (next.fd < 0) {
        Fail(errno);
        return false;
    }
    auto abandon = [&](int error) {
        Abandon(dirFd, next);
        Fail(error);
        return false;
    };

    JournalHeader fresh = header;
    NewJournalSalt(fresh.salt);
    JournalEncoder snapshot(fresh);
    size_t written = 0, at = 0;
    auto write = [&](const ByteRuns &after) {
        const std::string bytes = snapshot.Take();
        const bool whole = WriteAll(next.fd, bytes, after, at, written);
        at += written;
        return whole;
    };
    RunCursor pieces(op.runs);
    snapshot.Snapshot(pieces.Next(insertPieceBytes));
    for (size_t done = insertPieceBytes; done < op.length; done += insertPieceBytes) {
        const ByteRuns piece = pieces.Next(insertPieceBytes);
        snapshot.InsertFrame(done, piece);
        if (!write(piece)) return abandon(errno);
    }
    snapshot.EndStep(op.length);
    if (!write({}) || fdatasync(next.fd) != 0) return abandon(errno);
    // Over the journal, or, where none could be made, in its place but over
    // nothing else.
    if (!Publish(dirFd, next, name, HasFile())) return abandon(errno);

    CloseFd(fd);
    CloseFd(lockFd);
    fd = next.fd;
    fileBytes = stepEndBytes = at;
    bufferStepEnd = 0;
    unsynced = false;
    encoder.emplace(std::move(snapshot));
    // The snapshot holds the whole text: the base is needed no more.
    DropKeptBase();
    if (fsync(dirFd) != 0) {
        Fail(errno);
        return false;
    }
    return true;
}

// A clone where the file system shares the file's blocks with it (any size,
// no disk taken); else a copy of the text as loaded, from the blocks, which
// never change, up to baseCopyLimit bytes; else nothing, and only the edits
// can come back onto a file that changed.
void JournalWriter::State::KeepBase()
{
    if (header.readOnDemand) return KeepFileBase();
    if (keeping == Keeping::Start) {
        keeping = Keeping::None;
        if (!OpenFolder() || CloneBase()) return StopKeepingBase();
        size_t bytes = 0;
        for (const ByteRun &run : base) bytes += run.bytes;
        if (bytes > baseCopyLimit) return StopKeepingBase();
        keptBase = MakeLockedFile(dirFd, BaseCopyName(name) + stagingSuffix);
        if (keptBase.fd < 0) return StopKeepingBase();
        keeping = Keeping::Copying;
        keptBytes = keptRun = keptOffset = 0;
    }
    // A piece, then back to the edits.
    size_t piece = 0;
    bool whole = true;
    while (whole && piece < writeBytes && keptRun < base.size()) {
        const ByteRun &run = base[keptRun];
        const size_t part = std::min(writeBytes - piece, run.bytes - keptOffset);
        const ssize_t n = pwrite(keptBase.fd, run.data + keptOffset, part, off_t(keptBytes));
        if (n < 0 && errno == EINTR) continue;
        whole = n > 0;
        if (!whole) break;
        piece += size_t(n);
        keptBytes += size_t(n);
        keptOffset += size_t(n);
        if (keptOffset == run.bytes) {
            ++keptRun;
            keptOffset = 0;
        }
    }
    if (whole && keptRun < base.size()) return;
    // Whole, or given up: a copy appears under its name only whole.
    if (whole && fdatasync(keptBase.fd) == 0 && Publish(dirFd, keptBase, BaseCopyName(name), false)) fsync(dirFd);
    else Abandon(dirFd, keptBase);
    StopKeepingBase();
}

// A base read on demand, never whole in memory: a clone of the file at once,
// where its file system can make one; then its text read a piece at a time
// between the edits, for its hash and length, and written to a copy as it
// is read where no clone was made and the file is within the bound. Once
// read, the header with the hash replaces the journal's.
void JournalWriter::State::KeepFileBase()
{
    if (keeping == Keeping::Start) {
        keeping = Keeping::None;
        if (!OpenFolder()) return StopKeepingBase();
        const bool cloned = CloneBase();
        std::shared_ptr<const FileSource> file = BaseFileAsLoaded();
        if (!file) return StopKeepingBase();
        fileText.emplace(std::move(file), header.sizeBytes);
        if (!cloned && header.sizeBytes <= baseCopyLimit)
            keptBase = MakeLockedFile(dirFd, BaseCopyName(name) + stagingSuffix);
        keptBytes = 0;
        keeping = Keeping::Copying;
    }
    const std::string *piece = nullptr;
    try {
        piece = &fileText->Next();
    } catch (const std::system_error &) {
    }
    if (piece && !piece->empty()) {
        fileHash.Add(piece->data(), piece->size());
        size_t written = 0;
        if (keptBase.fd >= 0 &&
            (keptBytes + piece->size() > baseCopyLimit || !WriteAll(keptBase.fd, *piece, {}, keptBytes, written)))
            Abandon(dirFd, keptBase);
        keptBytes += written;
        return;
    }
    // Read to its end: what was read is the file as loaded only where it
    // still has its size and time.
    std::shared_ptr<const FileSource> read = BaseFileAsLoaded();
    if (piece && fileText->Whole() && read && AsLoaded(read->Descriptor())) {
        header.hashed = true;
        header.textHash = fileHash.Value();
        header.textBytes = fileText->TextBytes();
        if (keptBase.fd >= 0 && fdatasync(keptBase.fd) == 0 && Publish(dirFd, keptBase, BaseCopyName(name), false))
            fsync(dirFd);
        baseHashed = RewriteHeader();
    }
    fileText.reset();
    StopKeepingBase();
}

// Whether the open file is the base file as loaded: the same file, its size
// and time unchanged.
bool JournalWriter::State::AsLoaded(int file) const
{
    struct stat status;
    return file >= 0 && fstat(file, &status) == 0 && S_ISREG(status.st_mode) &&
           uint64_t(status.st_dev) == header.device && uint64_t(status.st_ino) == header.inode &&
           uint64_t(status.st_size) == header.sizeBytes &&
           int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec == header.mtimeNs;
}

// The base file read on demand as it was loaded: read through the text's own
// source where that is still the file, else through a descriptor of this
// thread's (after a save, the text is read from the file it was loaded from).
std::shared_ptr<const FileSource> JournalWriter::State::BaseFileAsLoaded() const
{
    if (baseFile && AsLoaded(baseFile->Descriptor())) return baseFile;
#if PAIRPAD_FILE_BLOCKS
    try {
        auto own = std::make_shared<FdFileSource>(header.path);
        if (AsLoaded(own->Descriptor())) return own;
    } catch (const std::system_error &) {
    }
#endif
    return nullptr;
}

// Puts the header, now with the base's hash, in place of the one the journal
// was made with, which is as long: the journal written anew beside it with
// its records as they are, then renamed over it, as a compaction is, so that
// a crash on the way leaves one or the other.
bool JournalWriter::State::RewriteHeader()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (failed || discard) return false;
    }
    const std::string head = JournalEncoder(header).Take();
    if (fd < 0 || !encoder || !encoder->Bytes().empty() || head.size() != headerBytes) return false;
    const int from = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat reading, writing;
    const bool same = from >= 0 && fstat(from, &reading) == 0 && fstat(fd, &writing) == 0 &&
                      reading.st_dev == writing.st_dev && reading.st_ino == writing.st_ino;
    NewFile next = same ? MakeLockedFile(dirFd, name + stagingSuffix) : NewFile();
    size_t written = 0;
    bool whole = next.fd >= 0 && WriteAll(next.fd, head, {}, 0, written);
    std::string records(size_t(64) << 10, '\0');
    for (size_t at = headerBytes; whole && at < fileBytes;) {
        const ssize_t n = pread(from, &records[0], std::min(records.size(), fileBytes - at), off_t(at));
        if (n < 0 && errno == EINTR) continue;
        whole = n > 0 && WriteAll(next.fd, std::string(), {ByteRun(records.data(), size_t(n))}, at, written);
        at += size_t(std::max<ssize_t>(n, 0));
    }
    if (from >= 0) close(from);
    whole = whole && fdatasync(next.fd) == 0 && Publish(dirFd, next, name, true);
    if (!whole) {
        Abandon(dirFd, next);
        return false;
    }
    CloseFd(fd);
    fd = next.fd;
    unsynced = false;
    fsync(dirFd);
    return true;
}

bool JournalWriter::State::CloneBase()
{
    const int file = open(header.path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) return false;
    // Only the file as loaded is worth keeping.
    auto asLoaded = [&] { return AsLoaded(file); };
    bool cloned = false;
    if (asLoaded()) {
        NewFile clone = MakeLockedFile(dirFd, BaseCloneName(name) + stagingSuffix);
        cloned = clone.fd >= 0 && ioctl(clone.fd, FICLONE, file) == 0 && asLoaded() && fdatasync(clone.fd) == 0 &&
                 Publish(dirFd, clone, BaseCloneName(name), false);
        if (cloned) fsync(dirFd);
        if (clone.fd >= 0 && !cloned) Abandon(dirFd, clone);
        CloseFd(clone.fd);
    }
    close(file);
    return cloned;
}

void JournalWriter::State::StopKeepingBase()
{
    if (keeping == Keeping::Copying) Abandon(dirFd, keptBase);
    CloseFd(keptBase.fd);
    keeping = Keeping::None;
    base.clear();
    baseText.reset();
    fileText.reset();
    baseFile.reset();
}

void JournalWriter::State::DropKeptBase()
{
    StopKeepingBase();
    if (dirFd < 0) return;
    unlinkat(dirFd, BaseCopyName(name).c_str(), 0);
    unlinkat(dirFd, BaseCloneName(name).c_str(), 0);
}

void JournalWriter::State::Discard()
{
    DropKeptBase();
    if (HasFile() && dirFd >= 0 && unlinkat(dirFd, name.c_str(), 0) == 0) fsync(dirFd);
    else if (HasFile()) unlink(path.c_str());
    Close();
}

void JournalWriter::State::Close()
{
    CloseFd(fd);
    CloseFd(lockFd);
    CloseFd(dirFd);
}

void JournalWriter::State::Run()
{
    // Named, so that its wake-ups can be counted (the benchmark does).
    pthread_setname_np(pthread_self(), "pairpad-journal");
    // A base file's text is hashed here, off the caller's thread, before
    // anything can fail: a compaction after a failure names the base too.
    if (header.base == JournalBase::File && baseText && !header.readOnDemand) {
        TextHash hash;
        for (const ByteRun &run : base) hash.Add(run.data, run.bytes);
        header.textHash = hash.Value();
    }
    // A journal adopted after a crash has its base kept already.
    if (header.base == JournalBase::File && (baseText || (header.readOnDemand && start == Start::Create)))
        keeping = Keeping::Start;
    else StopKeepingBase();
    std::unique_lock<std::mutex> lock(mutex);
    // A journal discarded this soon is never made.
    if (!discard) {
        lock.unlock();
        Open();
        lock.lock();
    }
    for (;;) {
        while (queue.empty() && !stop && !discard && keeping == Keeping::None) {
            if (unsynced && (syncNow || Clock::now() >= syncBy)) break;
            if (!unsynced) {
                idle = true;
                syncNow = false;
                settled.notify_all();
                wake.wait(lock);
            } else {
                wake.wait_until(lock, syncBy);
            }
        }
        idle = false;
        if (discard) {
            queue.clear();
            lock.unlock();
            Discard();
            lock.lock();
            break;
        }
        if (!queue.empty()) {
            std::deque<Op> batch;
            batch.swap(queue);
            const uint64_t batchEpoch = epoch;
            const bool writing = !failed;
            lock.unlock();
            WriteBatch(batch, batchEpoch, writing);
            batch.clear();  // lets go of the texts here, not under the lock
            lock.lock();
            continue;
        }
        if (unsynced && (syncNow || stop || Clock::now() >= syncBy)) {
            lock.unlock();
            SyncFile();
            lock.lock();
            continue;
        }
        // Stopping too: the caller waits a while, and a crash after it needs the base.
        if (keeping != Keeping::None) {
            lock.unlock();
            KeepBase();
            lock.lock();
            continue;
        }
        break;  // stopping, with all written and synced
    }
    lock.unlock();
    StopKeepingBase();
    Close();
    lock.lock();
    finished = true;
    idle = true;
    settled.notify_all();
}

JournalWriter::JournalWriter(std::shared_ptr<State> state) : state_(std::move(state))
{
    // A write past the file-size limit (RLIMIT_FSIZE) would end the program
    // with SIGXFSZ; ignored, the write fails with EFBIG, as on a full disk.
    static const bool ignored = signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
    (void)ignored;
    state_->thread = std::thread([state = state_] { state->Run(); });
}

std::unique_ptr<JournalWriter> JournalWriter::Create(const std::string &folder, const std::string &tag,
                                                     const JournalHeader &header, FailedHandler onFailed,
                                                     std::shared_ptr<const TextStorage> baseText, ByteRuns base,
                                                     size_t baseCopyLimit, std::shared_ptr<const FileSource> baseFile)
{
    auto state = std::make_shared<State>();
    state->folder = folder;
    state->name = tag + "-" + RandomHex() + ".journal";
    state->path = folder + "/" + state->name;
    state->header = header;
    state->baseText = std::move(baseText);
    state->base = std::move(base);
    state->baseCopyLimit = baseCopyLimit;
    state->baseFile = std::move(baseFile);
    state->onFailed = std::move(onFailed);
    return std::unique_ptr<JournalWriter>(new JournalWriter(std::move(state)));
}

std::unique_ptr<JournalWriter> JournalWriter::Adopt(FoundJournal &&found, size_t goodBytes, uint64_t nextSeq,
                                                    FailedHandler onFailed)
{
    FoundJournal journal(std::move(found));
    auto state = std::make_shared<State>();
    const size_t slash = journal.path.rfind('/');
    state->folder = slash == std::string::npos ? "." : journal.path.substr(0, slash);
    state->name = journal.path.substr(slash + 1);
    state->path = journal.path;
    state->onFailed = std::move(onFailed);
    JournalHeader header;
    if (ReadJournalHeader(journal.data, journal.bytes, header) != JournalRefusal::None || goodBytes > journal.bytes) {
        // Nothing to go on with: a compaction makes the file anew.
        state->start = State::Start::Refused;
    } else {
        std::memcpy(state->adoptSalt, header.salt, saltBytes);
        state->header = header;
        state->start = State::Start::Adopt;
        state->adoptBytes = goodBytes;
        state->adoptSeq = nextSeq;
    }
    state->lockFd = journal.fd;
    journal.fd = -1;
    return std::unique_ptr<JournalWriter>(new JournalWriter(std::move(state)));
}

JournalWriter::~JournalWriter()
{
    {
        std::lock_guard<std::mutex> lock(state_->callbackMutex);
        state_->onFailed = nullptr;  // no one to tell any more
    }
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->stop = true;
    state_->syncNow = true;
    state_->wake.notify_all();
    // A thread stuck in a sync goes on alone with the state it shares.
    const bool finished = state_->settled.wait_for(lock, closeWait, [&] { return state_->finished; });
    lock.unlock();
    if (finished) state_->thread.join();
    else state_->thread.detach();
}

const std::string &JournalWriter::Path() const { return state_->path; }

void JournalWriter::Edit(const TextEdit &edit, const std::shared_ptr<const TextStorage> &text)
{
    if (!edit.removedBytes && !edit.insertedBytes) return;
    Op op;
    op.kind = Op::Kind::Edit;
    op.position = edit.positionBytes;
    op.removed = edit.removedBytes;
    if (edit.insertedBytes) {
        op.runs = text->RunsOf(text->SpansOf(edit.positionBytes, edit.insertedBytes));
        op.text = text;
    }
    const size_t pieces = (edit.insertedBytes + insertPieceBytes - 1) / insertPieceBytes;
    const size_t bytes = (edit.removedBytes ? frameBytes + 16 : 0) + pieces * (frameBytes + 8) + edit.insertedBytes;
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->Accepting()) return;
    state_->queue.push_back(std::move(op));
    state_->queuedBytes += bytes;
    state_->wake.notify_one();
}

void JournalWriter::EndStep(size_t lengthAfter)
{
    Op op;
    op.kind = Op::Kind::EndStep;
    op.length = lengthAfter;
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->Accepting()) return;
    state_->queue.push_back(std::move(op));
    state_->queuedBytes += frameBytes + 8;
    state_->wake.notify_one();
}

void JournalWriter::Compact(const std::shared_ptr<const TextStorage> &text)
{
    Op op;
    op.kind = Op::Kind::Compact;
    op.length = text->LengthBytes();
    op.runs = text->RunsOf(text->SpansOf(0, op.length));
    op.text = text;
    std::deque<Op> superseded;
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->discard || state_->stop) return;
    // The snapshot holds all that was queued before it.
    for (const Op &queued : state_->queue)
        if (queued.kind == Op::Kind::Compact) --state_->compactsPending;
    superseded.swap(state_->queue);
    state_->queue.push_back(std::move(op));
    ++state_->compactsPending;
    state_->queuedBytes = 0;
    ++state_->epoch;
    state_->wake.notify_one();
}

size_t JournalWriter::QueuedBytes() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->queuedBytes;
}

bool JournalWriter::Sync(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->syncNow = true;
    state_->wake.notify_one();
    state_->settled.wait_for(lock, timeout, [&] {
        return (state_->idle && state_->queue.empty()) || (state_->failed && !state_->compactsPending);
    });
    return state_->idle && state_->queue.empty() && !state_->failed;
}

void JournalWriter::Discard()
{
    std::deque<Op> dropped;
    std::lock_guard<std::mutex> lock(state_->mutex);
    dropped.swap(state_->queue);
    state_->discard = true;
    ++state_->epoch;
    state_->wake.notify_one();
}

bool JournalWriter::BaseHashed() const { return state_->baseHashed; }

bool JournalWriter::Finished() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->finished;
}

bool JournalWriter::Failed() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->failed;
}
