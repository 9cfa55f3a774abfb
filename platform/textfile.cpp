#include "textfile.h"

#include "exceptions.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int realOpen(const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); }

const FileSystemCalls realCalls = {realOpen, ::write, ::fsync, ::rename, ::close};

// Closes a descriptor on every path out of a scope.
class FileHandle {
public:
    explicit FileHandle(int fd = -1) : fd_(fd) {}
    ~FileHandle() { if (fd_ >= 0) fileSystemCalls.close(fd_); }
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;
    void reset(int fd)
    {
        close();
        fd_ = fd;
    }
    int get() const { return fd_; }
    // Closes now and reports the result, as a failed close can lose data.
    int close() { int fd = fd_; fd_ = -1; return fd < 0 ? 0 : fileSystemCalls.close(fd); }
private:
    int fd_;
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

// Follows a chain of symbolic links to the file that is finally named, which
// need not exist yet (a dangling link is written through to its target).
std::string resolveLinks(const std::string &name)
{
    std::string path = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(PATH_MAX, '\0');
        ssize_t n = ::readlink(path.c_str(), &target[0], target.size());
        if (n < 0) throw EFCreateError(name, SysErrorMessage(errno));
        target.resize(size_t(n));
        path = target[0] == '/' ? target : folderOf(path) + "/" + target;
    }
    throw EFCreateError(name, SysErrorMessage(ELOOP));
}

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        ssize_t n = fileSystemCalls.write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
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
void syncFolder(const std::string &name, const std::string &folder)
{
    FileHandle dir(fileSystemCalls.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (dir.get() < 0 || !syncFile(dir.get(), false))
        throw EWriteError("Stream write error. The folder \"" + folder + "\" of \"" + name +
                          "\" could not be synchronized: " + SysErrorMessage(errno));
}

mode_t currentUmask()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

std::string randomSuffix()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[8];
    if (::getrandom(bytes, sizeof bytes, 0) != sizeof bytes)
        for (auto &b : bytes) b = static_cast<unsigned char>(std::rand());
    std::string s;
    for (unsigned char b : bytes) s += letters[b % (sizeof letters - 1)];
    return s;
}

// Creates a new file beside `target`, readable by the owner only, never
// following a link. Answers -1 with errno set when the folder takes no file.
int createSibling(const std::string &target, const char *kind, std::string &path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = folderOf(target) + "/." + baseNameOf(target) + "." + randomSuffix() + kind;
        int fd = fileSystemCalls.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool folderRefusesNewFiles(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

bool readAll(int fd, std::string &out)
{
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buffer, size_t(n));
    }
}

enum class Step { done, write, sync };

// Writes over an existing file that must keep its identity (hard links, or a
// folder that takes no new file). Answers the step that failed, errno set.
Step overwrite(int fd, const char *data, size_t size)
{
    if (::lseek(fd, 0, SEEK_SET) < 0 || !writeAll(fd, data, size) || ::ftruncate(fd, off_t(size)) != 0)
        return Step::write;
    return syncFile(fd, true) ? Step::done : Step::sync;
}

// The caller holds the file's exclusive lock.
void writeInPlace(const std::string &name, const std::string &target, const char *data, size_t size)
{
    std::string old;
    {
        FileHandle in(fileSystemCalls.open(target.c_str(), O_RDONLY | O_CLOEXEC, 0));
        if (in.get() < 0 || !readAll(in.get(), old)) throw EFCreateError(name, SysErrorMessage(errno));
    }

    // A durable copy of the old content beside the file survives a crash in
    // the middle of the overwrite. Only a folder that takes no new file
    // excuses its absence; any other failure stops the save untouched.
    std::string backupPath;
    FileHandle backup(createSibling(target, ".bak", backupPath));
    const bool haveBackup = backup.get() >= 0;
    if (!haveBackup && !folderRefusesNewFiles(errno)) throw EFCreateError(name, SysErrorMessage(errno));
    if (haveBackup) {
        auto fail = [&](const EWriteError &error) {
            backup.close();
            ::unlink(backupPath.c_str());
            throw error;
        };
        if (!writeAll(backup.get(), old.data(), old.size())) fail(EWriteError());
        if (!syncFile(backup.get(), true) || backup.close() != 0) fail(unsynced(name, errno));
        try {
            syncFolder(name, folderOf(target));
        } catch (const EWriteError &error) {
            fail(error);
        }
    }

    FileHandle out(fileSystemCalls.open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (out.get() < 0) {
        int error = errno;
        if (haveBackup) ::unlink(backupPath.c_str());
        throw EFCreateError(name, SysErrorMessage(error));
    }
    Step failed = overwrite(out.get(), data, size);
    if (failed == Step::done && out.close() != 0) failed = Step::sync;
    if (failed == Step::done) {
        if (haveBackup) {
            ::unlink(backupPath.c_str());
            syncFolder(name, folderOf(target));
        }
        return;
    }

    // Put the old content back; only when that fails too may the file be
    // left short, and the message says so.
    int error = errno;
    if (out.get() < 0) out.reset(fileSystemCalls.open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (out.get() >= 0 && overwrite(out.get(), old.data(), old.size()) == Step::done && out.close() == 0) {
        if (haveBackup) ::unlink(backupPath.c_str());
        throw failed == Step::write ? EWriteError() : unsynced(name, error);
    }
    if (haveBackup)
        throw EWriteError("Stream write error. \"" + name + "\" may be incomplete; its former content is in \"" +
                          backupPath + "\" (" + SysErrorMessage(error) + ")");
    throw EWriteError("Stream write error. \"" + name + "\" may be incomplete (" + SysErrorMessage(error) + ")");
}

// Devices and FIFOs are written where they are: renaming over them would
// replace the node itself. Opened without blocking, so a FIFO without a
// reader fails at once.
void writeToDevice(const std::string &name, const std::string &target, const char *data, size_t size)
{
    FileHandle out(fileSystemCalls.open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (out.get() < 0) throw EFCreateError(name, SysErrorMessage(errno));
    // Opened, a FIFO has a reader: from here on wait for it as it reads.
    ::fcntl(out.get(), F_SETFL, ::fcntl(out.get(), F_GETFL) & ~O_NONBLOCK);
    if (!writeAll(out.get(), data, size)) throw EWriteError();
    if (!syncFile(out.get(), false) || out.close() != 0) throw unsynced(name, errno);
}

// Sizes a buffer that is about to be filled. A large one first asks the
// kernel for huge pages, where it offers them: filling ordinary pages takes a
// fault every 4 KiB, the larger part of reading a big file.
void resizeForFilling(std::string &buffer, size_t size)
{
    constexpr size_t hugePage = size_t(2) << 20;
    if (size >= 4 * hugePage && size > buffer.capacity()) {
        // The advice must come before the bytes kept are copied over.
        std::string grown;
        grown.reserve(size);
        const uintptr_t start = uintptr_t(grown.data());
        const uintptr_t begin = (start + hugePage - 1) & ~uintptr_t(hugePage - 1);
        const uintptr_t end = (start + size) & ~uintptr_t(hugePage - 1);
        if (end > begin) (void)::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
        grown.append(buffer);
        buffer.swap(grown);
    }
    buffer.resize(size);
}

// How many bytes making every lone CR and every lone LF a CR LF adds.
size_t lineBreakGrowth(const char *data, size_t size)
{
    const char *end = data + size;
    size_t extra = 0;
    for (const char *p = data; p < end; ++p) {
        if (*p == '\n') extra += (p == data || p[-1] != '\r');
        else if (*p == '\r') extra += (p + 1 == end || p[1] != '\n');
    }
    return extra;
}

// The text with every CR LF, lone CR and lone LF made CR LF; `extra` is its
// lineBreakGrowth.
std::string normalized(const char *data, size_t size, size_t extra)
{
    const char *end = data + size;
    std::string out;
    resizeForFilling(out, size + extra);
    if (extra == 0) {
        if (size) std::memcpy(&out[0], data, size);
        return out;
    }
    char *o = &out[0];
    const char *p = data;
    while (p < end) {
        const char *q = p;
        while (q < end && *q != '\r' && *q != '\n') ++q;
        std::memcpy(o, p, size_t(q - p));
        o += q - p;
        if (q == end) break;
        *o++ = '\r';
        *o++ = '\n';
        p = q + ((*q == '\r' && q + 1 < end && q[1] == '\n') ? 2 : 1);
    }
    return out;
}

} // namespace

FileSystemCalls fileSystemCalls = realCalls;

const FileSystemCalls &realFileSystemCalls() { return realCalls; }

bool FileExists(const std::string &name)
{
    struct stat st;
    return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string NormalizeLineBreaks(const char *data, size_t size)
{
    if (const void *nul = std::memchr(data, '\0', size))
        size = size_t(static_cast<const char *>(nul) - data);
    return normalized(data, size, lineBreakGrowth(data, size));
}

std::string ReadTextFile(const std::string &name, size_t capacity)
{
    FileHandle in(fileSystemCalls.open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (in.get() < 0) throw EFOpenError(name, SysErrorMessage(errno));
    struct stat st;
    if (::fstat(in.get(), &st) != 0) throw EFOpenError(name, SysErrorMessage(errno));
    if (S_ISDIR(st.st_mode)) throw EFOpenError(name, SysErrorMessage(EISDIR));
    if (!S_ISREG(st.st_mode)) throw EFOpenError(name, "Not a regular file");
    if (::flock(in.get(), LOCK_SH | LOCK_NB) != 0) throw EFOpenError(name, SysErrorMessage(errno));

    // Read at most one byte beyond the capacity: a file that grows while it
    // is read, or is simply too large, ends there. The buffer grows as bytes
    // arrive, so a huge file whose text ends early at a NUL takes little
    // memory.
    const size_t limit = capacity < SIZE_MAX ? capacity + 1 : capacity; // "no limit" must not wrap to 0
    std::string raw;
    resizeForFilling(raw, std::min({size_t(st.st_size) + 1, limit, size_t(1) << 24}));
    size_t used = 0;
    bool cutAtNul = false;
    for (;;) {
        if (used == raw.size()) {
            if (raw.size() >= limit) break;
            resizeForFilling(raw, std::min(limit, raw.size() * 2));
        }
        ssize_t n = ::read(in.get(), &raw[used], raw.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EFOpenError(name, SysErrorMessage(errno));
        if (n == 0) break;
        cutAtNul = std::memchr(&raw[used], '\0', size_t(n)) != nullptr;
        used += size_t(n);
        if (cutAtNul) break;
    }
    // Line breaks only lengthen a text, so it is too large already.
    if (used == limit && !cutAtNul) throw EOutOfCapacity();
    if (const void *nul = std::memchr(raw.data(), '\0', used)) used = size_t(static_cast<const char *>(nul) - raw.data());
    raw.resize(used);
    // Text whose line breaks are all CR LF already is kept as read.
    const size_t extra = lineBreakGrowth(raw.data(), raw.size());
    if (extra > capacity - std::min(capacity, raw.size())) throw EOutOfCapacity();
    if (extra == 0) return raw;
    return normalized(raw.data(), raw.size(), extra);
}

void WriteTextFile(const std::string &name, const char *data, size_t size)
{
    if (name.empty()) throw EFCreateError(name, SysErrorMessage(ENOENT));
    const std::string target = resolveLinks(name);

    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) throw EFCreateError(name, SysErrorMessage(errno));
    if (exists && S_ISDIR(st.st_mode)) throw EFCreateError(name, SysErrorMessage(EISDIR));
    if (exists && !S_ISREG(st.st_mode)) return writeToDevice(name, target, data, size);

    // Hold the old file under an exclusive lock while it is replaced: a
    // program that holds it locked makes the save fail.
    FileHandle old;
    if (exists) {
        // Refused as read-only by its mode bits, also for root.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || (::geteuid() != 0 && ::access(target.c_str(), W_OK) != 0))
            throw EFCreateError(name, SysErrorMessage(EACCES));
        old.reset(fileSystemCalls.open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0));
        if (old.get() < 0) throw EFCreateError(name, SysErrorMessage(errno));
        if (::flock(old.get(), LOCK_EX | LOCK_NB) != 0) throw EFCreateError(name, SysErrorMessage(errno));
        if (st.st_nlink > 1) return writeInPlace(name, target, data, size);
    }

    std::string tempPath;
    FileHandle out(createSibling(target, ".tmp", tempPath));
    if (out.get() < 0) {
        int error = errno;
        if (exists && folderRefusesNewFiles(error)) return writeInPlace(name, target, data, size);
        throw EFCreateError(name, SysErrorMessage(error));
    }
    // Takes the error as its own class, so that it is raised as such.
    auto fail = [&](const auto &error) {
        out.close();
        ::unlink(tempPath.c_str());
        throw error;
    };
    if (!writeAll(out.get(), data, size)) fail(EWriteError());
    const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~currentUmask());
    if (::fchmod(out.get(), mode) != 0) fail(EFCreateError(name, SysErrorMessage(errno)));
    if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()))
        (void)!::fchown(out.get(), st.st_uid, st.st_gid);
    if (!syncFile(out.get(), true)) fail(unsynced(name, errno));
    if (out.close() != 0) {
        int error = errno;
        ::unlink(tempPath.c_str());
        throw unsynced(name, error);
    }
    if (fileSystemCalls.rename(tempPath.c_str(), target.c_str()) != 0) {
        int error = errno;
        ::unlink(tempPath.c_str());
        throw EFCreateError(name, SysErrorMessage(error));
    }
    syncFolder(name, folderOf(target));
}
