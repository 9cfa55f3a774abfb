// Writing a text file so that its former content survives any failure.
#include "textfile.h"

#include "exceptions.h"
#include "filehandle.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// How long a device or FIFO may take nothing before its write gives up.
constexpr int stallSeconds = 5;

// Ignores SIGPIPE and SIGXFSZ for the time of a save: a FIFO whose reader
// went away and a file-size limit then fail the write with EPIPE or EFBIG
// instead of ending the program, and both panes' text with it.
class SignalsIgnored {
public:
    SignalsIgnored()
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &pipe_);
        ::sigaction(SIGXFSZ, &ignore, &fileSize_);
    }
    ~SignalsIgnored()
    {
        ::sigaction(SIGPIPE, &pipe_, nullptr);
        ::sigaction(SIGXFSZ, &fileSize_, nullptr);
    }
    SignalsIgnored(const SignalsIgnored &) = delete;
    SignalsIgnored &operator=(const SignalsIgnored &) = delete;

private:
    struct sigaction pipe_, fileSize_;
};

std::string folderOf(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The start of the file's own name that leaves room for `extra` more bytes in
// a name its folder takes, cut between characters: every legal name saves.
std::string nameRoom(const std::string &target, size_t extra)
{
    const std::string base = baseNameOf(target);
    long longest = fileSystemCalls.pathconf(folderOf(target).c_str(), _PC_NAME_MAX);
    if (longest <= 0) longest = NAME_MAX;
    if (base.size() + extra <= size_t(longest)) return base;
    size_t keep = size_t(longest) > extra ? size_t(longest) - extra : 0;
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;  // inside a UTF-8 sequence
    return base.substr(0, keep);
}

uint64_t mixed(uint64_t x)
{
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return x ^ (x >> 31);
}

// Eight letters and digits from the system's random source. Without one,
// from the clock, the process and a count, so that names still differ from
// run to run and from process to process.
std::string randomSuffix()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static uint64_t count = 0;
    unsigned char bytes[8];
    if (fileSystemCalls.getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
        timespec now = {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        uint64_t seed = mixed(uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec));
        seed = mixed(seed ^ (uint64_t(::getpid()) << 32) ^ ++count * 0x9E3779B97F4A7C15u);
        std::memcpy(bytes, &seed, sizeof bytes);
    }
    std::string s;
    for (unsigned char b : bytes) s += letters[b % (sizeof letters - 1)];
    return s;
}

bool folderRefusesNewFiles(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// A file the save makes beside the target (its temporary file, a backup, a
// copy): removed again on every way out unless committed.
class CreatedFile {
public:
    CreatedFile() = default;
    ~CreatedFile() { discard(); }
    CreatedFile(const CreatedFile &) = delete;
    CreatedFile &operator=(const CreatedFile &) = delete;

    // Creates a dot file named after the target with an unpredictable part,
    // readable by its owner only, never following a link. Answers false with
    // errno set when the folder takes no new file.
    bool createBeside(const std::string &target, const char *kind)
    {
        const std::string start = folderOf(target) + "/." + nameRoom(target, 2 + 8 + std::strlen(kind)) + ".";
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string path = start + randomSuffix() + kind;
            int fd = fileSystemCalls.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) return adopt(path, fd), true;
            if (errno != EEXIST) return false;
        }
        return false;
    }
    // Takes over a file just made by other means.
    void adopt(const std::string &path, int fd)
    {
        discard();
        path_ = path;
        handle_.reset(fd);
    }
    int fd() const { return handle_.get(); }
    const std::string &path() const { return path_; }
    int close() { return handle_.close(); }
    // Keeps the file: it is no longer this guard's to remove.
    void commit() { path_.clear(); }
    void discard()
    {
        handle_.close();
        if (!path_.empty()) fileSystemCalls.unlink(path_.c_str());
        path_.clear();
    }

private:
    FileHandle handle_;
    std::string path_;
};

// A write that stopped short. A full disk keeps the plain message; what a
// signal would have told (a file-size limit, a reader gone away) and a
// reader that takes nothing are named with the file.
EWriteError writeFailure(const std::string &name, int error)
{
    if (error == EFBIG || error == EPIPE)
        return EWriteError("Stream write error. \"" + name + "\" could not be written: " + SysErrorMessage(error));
    if (error == ETIMEDOUT)
        return EWriteError("Stream write error. \"" + name + "\" took nothing for " + std::to_string(stallSeconds) +
                           " seconds");
    return EWriteError();
}

// Writes all the bytes. A device or FIFO, opened without blocking, is waited
// for while it takes bytes; one that takes nothing for stallSeconds fails
// with ETIMEDOUT, so the window never waits without end.
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        ssize_t n = fileSystemCalls.write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd writable = {fd, POLLOUT, 0};
            const int ready = fileSystemCalls.poll(&writable, 1, stallSeconds * 1000);
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) errno = ETIMEDOUT;
            if (ready <= 0) return false;
            continue;
        }
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The content of the file being written in place, kept before it is
// overwritten: a stretch of that file is taken from here, not from the bytes
// it is losing.
struct OverwrittenFile {
    dev_t device = 0;
    ino_t inode = 0;
    const std::string *content = nullptr;
};

// A text as the file is to hold it.
struct TextOut {
    const TextChunks &chunks;
    TLineBreaks breaks;
    std::atomic<size_t> *progress = nullptr;  // bytes written so far
    OverwrittenFile overwritten = {};
    // The error number of a stretch that could not be read, once one failed.
    mutable int unreadable = 0;
};

// A text in one piece.
class WholeText : public TextChunks {
public:
    WholeText(const char *data, size_t size) : data_(data), size_(size) {}
    size_t Size() const override { return size_; }
    void ForEach(const std::function<bool(const char *, size_t)> &visit) const override { visit(data_, size_); }

private:
    const char *data_;
    size_t size_;
};

// Starts the disk's writing of what a file was given so far, every few
// megabytes, so that its fsync waits only for the last of them, and counts
// what was written. Advice only: a file that takes none (a device, a FIFO)
// is written all the same.
class EarlyWriteback {
public:
    EarlyWriteback(int fd, std::atomic<size_t> *progress) : fd_(fd), progress_(progress) {}
    void wrote(size_t bytes)
    {
        end_ += bytes;
        if (progress_) progress_->store(end_, std::memory_order_relaxed);
        if (end_ - start_ < stride) return;
        (void)fileSystemCalls.sync_file_range(fd_, off64_t(start_), off64_t(end_ - start_), SYNC_FILE_RANGE_WRITE);
        start_ = end_;
    }
    size_t end() const { return end_; }

private:
    static constexpr size_t stride = size_t(8) << 20;
    int fd_;
    std::atomic<size_t> *progress_;
    size_t start_ = 0, end_ = 0;
};

// Writes a text's pieces and stretches to a file, in order; each step
// answers false with errno set. With LF breaks the pieces go through a
// buffer in which each CR LF becomes an LF; a CR that ends a piece waits for
// the next piece's first byte. Stretches are copied as they are, in the
// kernel until it copies none (file systems apart, a device, no such call),
// then through the buffer.
class TextWriter {
public:
    TextWriter(int fd, const TextOut &text) : fd_(fd), out_(text), writeback_(fd, text.progress) {}

    bool piece(const char *data, size_t size)
    {
        if (out_.breaks == TLineBreaks::CrLf) return put(data, size);
        const char *p = data;
        const char *const end = data + size;
        if (pendingCr_ && p < end) {
            pendingCr_ = false;
            if (!room()) return false;
            if (*p != '\n') buffer_[used_++] = '\r';  // a lone CR stays
        }
        while (p < end) {
            if (!room()) return false;
            const size_t span = std::min(bufferSize - used_, size_t(end - p));
            const char *cr = static_cast<const char *>(std::memchr(p, '\r', span));
            const size_t run = cr ? size_t(cr - p) : span;
            std::memcpy(&buffer_[used_], p, run);
            used_ += run;
            p += run;
            if (!cr) continue;
            if (p + 1 == end) pendingCr_ = true, ++p;  // decided by the next piece
            else if (p[1] == '\n') ++p;  // the LF goes on its own
            else buffer_[used_++] = *p++;  // a lone CR stays; it was found within the room left
        }
        return true;
    }

    bool stretch(const FileStretch &stretch)
    {
        const std::string *own = ownContent(stretch);
        if (own && (stretch.offset > own->size() || stretch.bytes > own->size() - stretch.offset))
            return unreadable(ENODATA);
        if (stretch.asText) return stretchText(stretch, own);
        // A break is never parted by a stretch: a CR before it is a lone one.
        if (!settle() || !flush()) return false;
        if (own) return put(own->data() + stretch.offset, size_t(stretch.bytes));
        uint64_t offset = stretch.offset, left = stretch.bytes;
        while (left > 0 && kernelCopies_) {
            off64_t from = off64_t(offset);
            const ssize_t n = fileSystemCalls.copy_file_range(stretch.fd, &from, fd_, nullptr,
                                                              size_t(std::min<uint64_t>(left, copyBytes)), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) kernelCopies_ = false;  // not here, or a fault the buffer's way tells apart
            else advance(offset, left, size_t(n));
        }
        while (left > 0) {
            if (!buffer_) buffer_.reset(new char[bufferSize]);
            const ssize_t n = fileSystemCalls.pread(stretch.fd, buffer_.get(), size_t(std::min<uint64_t>(left, bufferSize)),
                                                    off_t(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return unreadable(n < 0 ? errno : ENODATA);
            if (!writeAll(fd_, buffer_.get(), size_t(n))) return false;
            advance(offset, left, size_t(n));
        }
        return true;
    }

    // Writes what waits; answers how many bytes the file took in all.
    bool finish(size_t &written)
    {
        if (!settle() || !flush()) return false;
        written = writeback_.end();
        return true;
    }

private:
    static constexpr size_t bufferSize = size_t(1) << 20;
    static constexpr uint64_t copyBytes = uint64_t(1) << 30;

    // The text of a stretch, as a piece.
    bool stretchText(const FileStretch &stretch, const std::string *own)
    {
        const char *bytes = own ? own->data() + stretch.offset : nullptr;
        if (!own) {
            read_.resize(size_t(stretch.bytes));
            for (size_t got = 0; got < read_.size();) {
                const ssize_t n = fileSystemCalls.pread(stretch.fd, &read_[got], read_.size() - got,
                                                        off_t(stretch.offset + got));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return unreadable(n < 0 ? errno : ENODATA);
                got += size_t(n);
            }
            bytes = read_.data();
        }
        text_.resize(2 * size_t(stretch.bytes));
        const size_t size = NormalizeLineBreaksInto(bytes, size_t(stretch.bytes), text_.data());
        if (stretch.skip > size || stretch.take > size - stretch.skip) return unreadable(ENODATA);
        return piece(text_.data() + stretch.skip, size_t(stretch.take));
    }

    bool put(const char *data, size_t size)
    {
        if (!writeAll(fd_, data, size)) return false;
        writeback_.wrote(size);
        return true;
    }
    bool flush()
    {
        const size_t used = used_;
        used_ = 0;
        return put(buffer_.get(), used);
    }
    // Room in the buffer for one more byte.
    bool room()
    {
        if (!buffer_) buffer_.reset(new char[bufferSize]);
        return used_ < bufferSize || flush();
    }
    // A CR that ended the pieces so far is a lone one.
    bool settle()
    {
        if (!pendingCr_) return true;
        pendingCr_ = false;
        if (!room()) return false;
        buffer_[used_++] = '\r';
        return true;
    }
    void advance(uint64_t &offset, uint64_t &left, size_t bytes)
    {
        offset += bytes;
        left -= bytes;
        writeback_.wrote(bytes);
    }
    const std::string *ownContent(const FileStretch &stretch) const
    {
        const OverwrittenFile &own = out_.overwritten;
        struct stat st;
        if (!own.content || fileSystemCalls.fstat(stretch.fd, &st) != 0) return nullptr;
        return st.st_dev == own.device && st.st_ino == own.inode ? own.content : nullptr;
    }
    bool unreadable(int error)
    {
        out_.unreadable = errno = error;
        return false;
    }

    int fd_;
    const TextOut &out_;
    EarlyWriteback writeback_;
    std::unique_ptr<char[]> buffer_;
    std::vector<char> read_, text_;  // a stretch's bytes and its text
    size_t used_ = 0;
    bool pendingCr_ = false;  // the last byte seen was a CR, not yet in the buffer
    bool kernelCopies_ = true;
};

// Writes the text with its line breaks, and tells how many bytes the file
// took; false with errno set.
bool writeText(int fd, const TextOut &text, size_t *written = nullptr)
{
    TextWriter out(fd, text);
    bool ok = true;
    // A text that cannot give its bytes raises on the way; the file is then
    // dealt with as after any write that stopped short.
    try {
        text.chunks.ForEachPart([&](const char *data, size_t size) { return ok = out.piece(data, size); },
                                [&](const FileStretch &stretch) { return ok = out.stretch(stretch); });
    } catch (const std::system_error &error) {
        text.unreadable = errno = error.code().value();
        return false;
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return false;
    }
    size_t taken = 0;
    if (!ok || !out.finish(taken)) return false;
    if (written) *written = taken;
    return true;
}

// A write that stopped short, or one whose text could not be read from the
// file it keeps stretches of.
EWriteError textFailure(const std::string &name, int error, const TextOut &text)
{
    if (text.unreadable)
        return EWriteError("Stream write error. The text for \"" + name + "\" could not be read from its file: " +
                           SysErrorMessage(text.unreadable));
    return writeFailure(name, error);
}

bool readWhole(int fd, std::string &out)
{
    if (fileSystemCalls.lseek(fd, 0, SEEK_SET) < 0) return false;
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = fileSystemCalls.read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buffer, size_t(n));
    }
}

// fsync is meaningless for devices and FIFOs; they report EINVAL or EROFS.
bool syncFile(int fd, bool regular)
{
    if (fileSystemCalls.fsync(fd) == 0) return true;
    return !regular && (errno == EINVAL || errno == EROFS);
}

// A write that went through but could not be made durable.
EWriteError unsynced(const std::string &name, int error)
{
    return EWriteError("Stream write error. \"" + name + "\" could not be written to disk: " + SysErrorMessage(error));
}

// Makes the folder's entries durable: until then a new or removed name may
// not survive a crash, so a folder that cannot even be opened fails too.
// Once the file holds the new text, that is told apart from a failed save.
void syncFolder(const std::string &name, const std::string &folder, ErrorKind kind)
{
    FileHandle dir(fileSystemCalls.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (dir.get() >= 0 && syncFile(dir.get(), false)) return;
    const std::string reason = "the folder \"" + folder + "\" could not be synchronized: " + SysErrorMessage(errno);
    if (kind == ErrorKind::NotDurable)
        throw EWriteError("Stream write error. The text is in \"" + name +
                              "\", but its durability could not be confirmed: " + reason,
                          kind);
    throw EWriteError("Stream write error. The folder \"" + folder + "\" of \"" + name +
                      "\" could not be synchronized: " + SysErrorMessage(errno));
}

mode_t currentUmask()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

FileStamp stampOf(const struct stat &st)
{
    FileStamp stamp;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim;
    return stamp;
}

FileStamp stampOf(int fd)
{
    struct stat st;
    return fileSystemCalls.fstat(fd, &st) == 0 ? stampOf(st) : FileStamp();
}

// The file a name stands for, links followed by the kernel, so that the
// protections it gives links in shared folders apply here as to a shell.
struct Target {
    std::string path;
    bool exists = false;
    struct stat st = {};
};

Target resolve(const std::string &name, CreatedFile &madeThroughLink)
{
    Target target{name};
    FileHandle node(fileSystemCalls.open(name.c_str(), O_PATH | O_CLOEXEC, 0));
    const int error = errno;
    struct stat link;
    const bool isLink = fileSystemCalls.lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    bool made = false;
    if (node.get() < 0) {
        if (error != ENOENT) throw EFCreateError(name, SysErrorMessage(error));
        if (!isLink) return target;  // a new file
        // A dangling link: its file is made through it, as a shell makes it.
        node.reset(fileSystemCalls.open(name.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600));
        if (node.get() < 0) throw EFCreateError(name, SysErrorMessage(errno));
        made = true;
    }
    if (isLink) {
        char path[PATH_MAX];
        const std::string self = "/proc/self/fd/" + std::to_string(node.get());
        const ssize_t n = fileSystemCalls.readlink(self.c_str(), path, sizeof path);
        if (n <= 0 || size_t(n) == sizeof path)
            throw EFCreateError(name, SysErrorMessage(n < 0 ? errno : ENAMETOOLONG));
        target.path.assign(path, size_t(n));
    }
    if (fileSystemCalls.fstat(node.get(), &target.st) != 0) throw EFCreateError(name, SysErrorMessage(errno));
    target.exists = !made;
    if (made) {
        madeThroughLink.adopt(target.path, node.release());  // removed unless the save commits it
    }
    return target;
}

// Reads a setting of the kernel's protections; one that cannot be read
// counts as on, as systems set them by default.
int protectionLevel(const char *setting)
{
    FileHandle in(fileSystemCalls.open(setting, O_RDONLY | O_CLOEXEC, 0));
    char digit = '1';
    if (in.get() < 0 || fileSystemCalls.read(in.get(), &digit, 1) != 1) return 1;
    return digit - '0';
}

// The kernel's rule for creating a name that another user's file holds in a
// sticky folder (fs.protected_regular, fs.protected_fifos): refused unless
// the folder is that user's; at level 1 in a world-writable folder, at level
// 2 in a group-writable one too. A shell's `>` meets the same refusal.
void refuseSquatted(const std::string &name, const Target &target)
{
    struct stat folder;
    if (fileSystemCalls.stat(folderOf(target.path).c_str(), &folder) != 0)
        throw EFCreateError(name, SysErrorMessage(errno));
    const struct stat &file = target.st;
    if (!(folder.st_mode & S_ISVTX) || file.st_uid == folder.st_uid || file.st_uid == ::geteuid()) return;
    const char *setting = S_ISREG(file.st_mode)    ? "/proc/sys/fs/protected_regular"
                          : S_ISFIFO(file.st_mode) ? "/proc/sys/fs/protected_fifos"
                                                   : nullptr;
    if (!setting) return;
    const int level = protectionLevel(setting);
    if ((level >= 1 && (folder.st_mode & S_IWOTH)) || (level >= 2 && (folder.st_mode & S_IWGRP)))
        throw EFCreateError(name, SysErrorMessage(EACCES));
}

bool listAttributes(int fd, std::vector<std::string> &names)
{
    for (;;) {
        const ssize_t size = fileSystemCalls.flistxattr(fd, nullptr, 0);
        if (size < 0) return errno == ENOTSUP;
        std::string list(size_t(size), '\0');
        const ssize_t n = fileSystemCalls.flistxattr(fd, &list[0], list.size());
        if (n < 0 && errno == ERANGE) continue;  // grown meanwhile
        if (n < 0) return false;
        for (size_t at = 0; at < size_t(n); at += names.back().size() + 1) names.emplace_back(list.c_str() + at);
        return true;
    }
}

bool attributeValue(int fd, const std::string &name, std::string &value)
{
    for (;;) {
        const ssize_t size = fileSystemCalls.fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) return false;
        value.assign(size_t(size), '\0');
        const ssize_t n = fileSystemCalls.fgetxattr(fd, name.c_str(), &value[0], value.size());
        if (n < 0 && errno == ERANGE) continue;
        if (n < 0) return false;
        value.resize(size_t(n));
        return true;
    }
}

// Gives `to` exactly the extended attributes of `from`, its POSIX ACL among
// them. Answers false when one cannot be read or given.
bool copyAttributes(int to, int from)
{
    std::vector<std::string> wanted, present;
    if (!listAttributes(from, wanted) || !listAttributes(to, present)) return false;
    for (const std::string &name : present)
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() &&
            fileSystemCalls.fremovexattr(to, name.c_str()) != 0)
            return false;
    for (const std::string &name : wanted) {
        std::string value;
        if (!attributeValue(from, name, value) ||
            fileSystemCalls.fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    }
    return true;
}

// Gives a new file the old one's owner and group, then its extended
// attributes, then its mode, in that order: a change of owner clears setuid
// and setgid bits and file capabilities, and an ACL sets the group bits.
// Answers false when the new file cannot take one of them.
bool carryOver(int to, int from, const struct stat &old)
{
    struct stat now;
    if (fileSystemCalls.fstat(to, &now) != 0) return false;
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        fileSystemCalls.fchown(to, old.st_uid, old.st_gid) != 0)
        return false;
    return copyAttributes(to, from) && fileSystemCalls.fchmod(to, old.st_mode & 07777) == 0;
}

// Keeps what another program wrote to the file since it was last read or
// written here, beside it as NAME~ (cut short where NAME is as long as names
// get), in place of an earlier such copy. The copy takes the file's owner,
// attributes and mode where it can, and is otherwise its owner's only. A
// folder that takes no new file goes without. Answers the copy's name, or
// empty when there is none.
std::string keepChangedCopy(const std::string &target, int oldFd, const struct stat &old)
{
    const std::string copyName = folderOf(target) + "/" + nameRoom(target, 1) + "~";
    std::string content;
    if (!readWhole(oldFd, content)) throw EFCreateError(copyName, SysErrorMessage(errno));
    CreatedFile copy;
    if (!copy.createBeside(target, ".tmp")) {
        if (folderRefusesNewFiles(errno)) return std::string();
        throw EFCreateError(copyName, SysErrorMessage(errno));
    }
    if (!writeAll(copy.fd(), content.data(), content.size())) throw writeFailure(copyName, errno);
    (void)carryOver(copy.fd(), oldFd, old);
    if (!syncFile(copy.fd(), true) || copy.close() != 0) throw unsynced(copyName, errno);
    if (fileSystemCalls.rename(copy.path().c_str(), copyName.c_str()) != 0) {
        if (folderRefusesNewFiles(errno)) return std::string();
        throw EFCreateError(copyName, SysErrorMessage(errno));
    }
    copy.commit();
    return copyName;
}

enum class Step { done, write, sync };

// Writes over an existing file that must keep its identity. Answers the step
// that failed, errno set.
Step overwrite(int fd, const TextOut &text)
{
    size_t written = 0;
    if (fileSystemCalls.lseek(fd, 0, SEEK_SET) < 0 || !writeText(fd, text, &written) ||
        fileSystemCalls.ftruncate(fd, off_t(written)) != 0)
        return Step::write;
    return syncFile(fd, true) ? Step::done : Step::sync;
}

// Sets the stamp of what the save left in the file once it has written to it,
// whatever then happens: a file this program wrote, even with its old content
// put back, was not changed by another program.
class StampWhenDone {
public:
    StampWhenDone(const std::string &path, FileStamp *seen) : path_(path), seen_(seen) {}
    ~StampWhenDone()
    {
        if (seen_) *seen_ = StampOf(path_);
    }
    StampWhenDone(const StampWhenDone &) = delete;
    StampWhenDone &operator=(const StampWhenDone &) = delete;

private:
    const std::string &path_;
    FileStamp *seen_;
};

// Writes the file where it is; `oldFd` holds it under an exclusive lock.
void writeInPlace(const std::string &name, const std::string &target, int oldFd, const TextOut &newText, FileStamp *seen)
{
    std::string old;
    if (!readWhole(oldFd, old)) throw EFCreateError(name, SysErrorMessage(errno));
    struct stat own;
    if (fileSystemCalls.fstat(oldFd, &own) != 0) throw EFCreateError(name, SysErrorMessage(errno));
    TextOut text = newText;
    text.overwritten = {own.st_dev, own.st_ino, &old};

    // A durable copy of the old content beside the file survives a crash in
    // the middle of the overwrite. Only a folder that takes no new file
    // excuses its absence; any other failure stops the save untouched.
    CreatedFile backup;
    const bool haveBackup = backup.createBeside(target, ".bak");
    if (!haveBackup && !folderRefusesNewFiles(errno)) throw EFCreateError(name, SysErrorMessage(errno));
    if (haveBackup) {
        if (!writeAll(backup.fd(), old.data(), old.size())) throw writeFailure(name, errno);
        if (!syncFile(backup.fd(), true) || backup.close() != 0) throw unsynced(name, errno);
        syncFolder(name, folderOf(target), ErrorKind::Write);
    }

    FileHandle out(fileSystemCalls.open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (out.get() < 0) throw EFCreateError(name, SysErrorMessage(errno));
    const StampWhenDone stamp(target, seen);
    Step failed = overwrite(out.get(), text);
    if (failed == Step::done && out.close() != 0) failed = Step::sync;
    if (failed == Step::done) {
        if (haveBackup) {
            backup.discard();
            syncFolder(name, folderOf(target), ErrorKind::NotDurable);
        }
        return;
    }

    // Put the old content back; only when that fails too may the file be
    // left short, and the message says so.
    const int error = errno;
    if (out.get() < 0) out.reset(fileSystemCalls.open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (out.get() >= 0 && overwrite(out.get(), {WholeText(old.data(), old.size()), TLineBreaks::CrLf}) == Step::done &&
        out.close() == 0)
        throw failed == Step::write ? textFailure(name, error, text) : unsynced(name, error);
    if (haveBackup) {
        const std::string kept = backup.path();
        backup.commit();
        throw EWriteError("Stream write error. \"" + name + "\" may be incomplete; its former content is in \"" + kept +
                          "\" (" + SysErrorMessage(error) + ")");
    }
    throw EWriteError("Stream write error. \"" + name + "\" may be incomplete (" + SysErrorMessage(error) + ")");
}

// Writes the text to a new file beside the target that then takes the
// target's name. With `old` (the target's state, `oldFd` holding it), answers
// false, leaving nothing behind, where the file must be written in place
// instead: the folder takes no new file or refuses the rename (a sticky
// folder and another user's file), or the new file cannot take the old one's
// owner, group or attributes.
bool replace(const std::string &name, const std::string &target, int oldFd, const struct stat *old, const TextOut &text,
             FileStamp &stamp)
{
    CreatedFile temp;
    if (!temp.createBeside(target, ".tmp")) {
        if (old && folderRefusesNewFiles(errno)) return false;
        throw EFCreateError(name, SysErrorMessage(errno));
    }
    if (!writeText(temp.fd(), text)) throw textFailure(name, errno, text);
    if (old && !carryOver(temp.fd(), oldFd, *old)) return false;
    if (!old && fileSystemCalls.fchmod(temp.fd(), 0666 & ~currentUmask()) != 0)
        throw EFCreateError(name, SysErrorMessage(errno));
    if (!syncFile(temp.fd(), true)) throw unsynced(name, errno);
    stamp = stampOf(temp.fd());
    if (temp.close() != 0) throw unsynced(name, errno);
    if (fileSystemCalls.rename(temp.path().c_str(), target.c_str()) != 0) {
        if (old && folderRefusesNewFiles(errno)) return false;
        throw EFCreateError(name, SysErrorMessage(errno));
    }
    temp.commit();
    return true;
}

// Devices and FIFOs are written where they are: renaming over them would
// replace the node itself. Opened without blocking, so a FIFO without a
// reader fails at once.
void writeToDevice(const std::string &name, const std::string &target, const TextOut &text)
{
    FileHandle out(fileSystemCalls.open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (out.get() < 0) throw EFCreateError(name, SysErrorMessage(errno));
    if (!writeText(out.get(), text)) throw textFailure(name, errno, text);
    if (!syncFile(out.get(), false) || out.close() != 0) throw unsynced(name, errno);
}

// Closes the replaced file on a thread of its own: as its last reference,
// the close frees its pages and blocks, which for a large file takes as long
// as a good part of the save.
void releaseReplaced(int fd)
{
    if (fd < 0) return;
    try {
        std::thread([fd] { ::close(fd); }).detach();
    } catch (const std::system_error &) {
        ::close(fd);
    }
}

}  // namespace

int OpenFile(const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); }

FileSystemCalls fileSystemCalls;

const FileSystemCalls &realFileSystemCalls()
{
    static const FileSystemCalls real;
    return real;
}

bool FileStamp::operator==(const FileStamp &other) const
{
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

FileStamp StampOf(const std::string &name)
{
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? stampOf(st) : FileStamp();
}

std::string WriteTextFile(const std::string &name, const char *data, size_t size, FileStamp *seen, TLineBreaks breaks)
{
    return WriteTextFile(name, WholeText(data, size), seen, breaks);
}

std::string WriteTextFile(const std::string &name, const TextChunks &chunks, FileStamp *seen, TLineBreaks breaks,
                          std::atomic<size_t> *progress)
{
    const TextOut text{chunks, breaks, progress};
    if (name.empty()) throw EFCreateError(name, SysErrorMessage(ENOENT));
    SignalsIgnored signalsIgnored;
    CreatedFile madeThroughLink;
    const Target target = resolve(name, madeThroughLink);
    if (target.exists && S_ISDIR(target.st.st_mode)) throw EFCreateError(name, SysErrorMessage(EISDIR));
    if (target.exists) refuseSquatted(name, target);
    if (target.exists && !S_ISREG(target.st.st_mode)) {
        writeToDevice(name, target.path, text);
        return std::string();
    }

    // Hold the old file under an exclusive lock while it is replaced: a
    // program that holds it locked makes the save fail.
    FileHandle old;
    struct stat oldState = {};
    std::string kept;
    if (target.exists) {
        // Refused as read-only by its mode bits, also for root.
        if ((target.st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
            (::geteuid() != 0 && fileSystemCalls.access(target.path.c_str(), W_OK) != 0))
            throw EFCreateError(name, SysErrorMessage(EACCES));
        old.reset(fileSystemCalls.open(target.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0));
        if (old.get() < 0) throw EFCreateError(name, SysErrorMessage(errno));
        if (fileSystemCalls.flock(old.get(), LOCK_EX | LOCK_NB) != 0) throw EFCreateError(name, SysErrorMessage(errno));
        if (fileSystemCalls.fstat(old.get(), &oldState) != 0) throw EFCreateError(name, SysErrorMessage(errno));
        if (seen && stampOf(oldState) != *seen) kept = keepChangedCopy(target.path, old.get(), oldState);
        if (oldState.st_nlink > 1) {
            writeInPlace(name, target.path, old.get(), text, seen);
            return kept;
        }
    }

    FileStamp written;
    if (!replace(name, target.path, old.get(), target.exists ? &oldState : nullptr, text, written)) {
        writeInPlace(name, target.path, old.get(), text, seen);
        return kept;
    }
    madeThroughLink.commit();  // replaced by the new file
    if (seen) *seen = written;
    syncFolder(name, folderOf(target.path), ErrorKind::NotDurable);
    releaseReplaced(old.release());
    return kept;
}
