// Whole-file reading and writing of plain 8-bit text. A memo holds every
// line break as CR LF; a file keeps the line breaks it had: one read with LF
// breaks only is written back with LF.
#pragma once

#include <atomic>
#include <cstddef>
#include <ctime>
#include <cstdint>
#include <functional>
#include <string>
#include <poll.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

// True only for an existing regular file (links followed).
bool FileExists(const std::string &name);

// How a file breaks its lines on disk. `CrLf` writes the text's bytes as
// they are; `Lf` writes every CR LF of the text as LF.
enum class TLineBreaks { CrLf, Lf };

// The text as a memo holds it: every CR LF, lone CR and lone LF made CR LF.
// Every other byte, NUL among them, stays as it is.
std::string NormalizeLineBreaks(const char *data, size_t size);
// The same written to `out`, which holds twice `size`; answers how many
// bytes it wrote.
size_t NormalizeLineBreaksInto(const char *data, size_t size, char *out);

// Where a text read from a file goes. A sink either takes it piece by piece
// (Reserve, then Append), or offers memory of its own that the reader writes
// the text into (Room and Wrote), so that the file is read once, straight to
// where the text is kept.
class TextSink {
public:
    virtual ~TextSink() = default;
    // Called once, before any piece, with the size the whole text will have.
    virtual void Reserve(size_t size) = 0;
    // The text's pieces, in order.
    virtual void Append(const char *data, size_t size) = 0;

    // Memory after the text for the reader to write its next bytes into:
    // about `wanted` bytes, never fewer than `least` (at most 4); `bytes`
    // says how many. It replaces the room given before. nullptr, as here:
    // the sink takes pieces.
    virtual char *Room(size_t /*least*/, size_t /*wanted*/, size_t & /*bytes*/) { return nullptr; }
    // The first `bytes` bytes of the room are text now; the room goes on
    // after them.
    virtual void Wrote(size_t /*bytes*/) {}
};

// Reads the whole file under a shared lock and hands its normalized text to
// the sink, so that the text never exists whole outside it: in pieces of a
// bounded size, or written into the sink's room. The sink is given no byte
// beyond `capacity`: a sink that takes pieces hears nothing of a text that
// would exceed it, a room is refused the piece that would, and a file larger
// than the capacity takes no memory for its size. A file that grows or
// shrinks while it is read is read to where it ends then (into pieces: to
// where it ended when it was measured). Answers how the file breaks its
// lines: `Lf` when it holds no CR at all (also when it has no line break), so
// that a save can write it back as it was; `CrLf` for CR LF, lone CRs and
// mixed breaks. Raises EFOpenError, or EOutOfCapacity.
TLineBreaks ReadTextFile(const std::string &name, size_t capacity, TextSink &sink);
// The same into a string.
std::string ReadTextFile(const std::string &name, size_t capacity, TLineBreaks *breaks = nullptr);

// What tells one state of a file on disk from another: another program that
// writes the file changes it.
struct FileStamp {
    // An empty stamp, of no file, has no size.
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified = {};
    bool operator==(const FileStamp &other) const;
    bool operator!=(const FileStamp &other) const { return !(*this == other); }
};

// The stamp of the regular file of that name, links followed; an empty
// stamp when there is none.
FileStamp StampOf(const std::string &name);

// Writes the text with the line breaks asked for: as they are for `CrLf`.
// The former content survives any failure: the text goes to a new file in
// the same folder that takes the old one's owner, group, extended attributes
// (POSIX ACLs among them) and mode, and then replaces it. A hard-linked file,
// one whose owner, group or attributes a new file cannot take, or one in a
// folder that takes no new file or refuses the replacement, is written in
// place behind a copy of its old content beside it where the folder allows
// one, and that content is put back if the write fails. Devices and FIFOs are
// written where they are; one that takes nothing for a few seconds fails.
// Links are followed by the kernel, so its protections of shared folders
// apply, and a file of another user in a sticky world-writable folder is
// refused as the kernel refuses it.
//
// `seen`, when given, holds the state the file was last read or written in
// here (an empty stamp: never); when an existing file does not match it,
// another program wrote it, or it was never read here, and its content is
// kept beside it as NAME~ first; the answer is that copy's name, or empty
// when none was kept. Whenever the save wrote the file, also when it failed
// and put the old content back, it sets `seen` to the state the file was
// left in.
//
// Raises EFCreateError or EWriteError; an EWriteError of kind NotDurable
// means the file holds the text but its folder could not be synchronized.
std::string WriteTextFile(const std::string &name, const char *data, size_t size, FileStamp *seen = nullptr,
                          TLineBreaks breaks = TLineBreaks::CrLf);

// Bytes of an open file that the file written is to hold as they are: the
// file a text was read from holds much of it already with the line breaks
// the save writes.
struct FileStretch {
    int fd = -1;
    uint64_t offset = 0;
    uint64_t bytes = 0;
    // Or bytes whose text is wanted: every lone CR and lone LF of them made
    // CR LF (NormalizeLineBreaks), of which `take` bytes from `skip` on are
    // written as a piece would be.
    bool asText = false;
    uint64_t skip = 0, take = 0;
};

// A text kept in several pieces, handed to the writer one after another.
class TextChunks {
public:
    virtual ~TextChunks() = default;
    virtual size_t Size() const = 0;
    // Visits the pieces in order until `visit` answers false.
    virtual void ForEach(const std::function<bool(const char *data, size_t size)> &visit) const = 0;
    // The same with stretches of a file in between, which go to the file
    // unconverted, in order, until a visit answers false. Only pieces unless
    // a text says otherwise.
    virtual void ForEachPart(const std::function<bool(const char *data, size_t size)> &visit,
                             const std::function<bool(const FileStretch &stretch)> &copy) const
    {
        (void)copy;
        ForEach(visit);
    }
};
// The same for a text in pieces; a CR LF may be split between two of them,
// not between a piece and a stretch copied as it is. Such a stretch is
// copied in the kernel where the file systems allow it, else read and
// written through a buffer. A stretch of the file being written in place is
// taken from the copy of its old content, not from the bytes it is losing.
// `written`, when given, counts the bytes written to the file so far as the
// save goes, for another thread to show.
std::string WriteTextFile(const std::string &name, const TextChunks &text, FileStamp *seen = nullptr,
                          TLineBreaks breaks = TLineBreaks::CrLf, std::atomic<size_t> *written = nullptr);

// open(2) with its mode always passed, so that it fits the table below.
int OpenFile(const char *path, int flags, mode_t mode);

// Every call the writer makes that can fail, replaceable so that tests can
// make any one of them fail. A member left out of a brace list keeps the
// system's call.
struct FileSystemCalls {
    int (*open)(const char *path, int flags, mode_t mode) = OpenFile;
    ssize_t (*write)(int fd, const void *data, size_t size) = ::write;
    int (*fsync)(int fd) = ::fsync;
    int (*rename)(const char *from, const char *to) = ::rename;
    int (*close)(int fd) = ::close;
    ssize_t (*read)(int fd, void *data, size_t size) = ::read;
    off_t (*lseek)(int fd, off_t offset, int whence) = ::lseek;
    int (*ftruncate)(int fd, off_t size) = ::ftruncate;
    int (*flock)(int fd, int operation) = ::flock;
    int (*fstat)(int fd, struct stat *st) = ::fstat;
    int (*stat)(const char *path, struct stat *st) = ::stat;
    int (*lstat)(const char *path, struct stat *st) = ::lstat;
    int (*access)(const char *path, int mode) = ::access;
    ssize_t (*readlink)(const char *path, char *buffer, size_t size) = ::readlink;
    long (*pathconf)(const char *path, int name) = ::pathconf;
    int (*fchmod)(int fd, mode_t mode) = ::fchmod;
    int (*fchown)(int fd, uid_t owner, gid_t group) = ::fchown;
    ssize_t (*flistxattr)(int fd, char *names, size_t size) = ::flistxattr;
    ssize_t (*fgetxattr)(int fd, const char *name, void *value, size_t size) = ::fgetxattr;
    int (*fsetxattr)(int fd, const char *name, const void *value, size_t size, int flags) = ::fsetxattr;
    int (*fremovexattr)(int fd, const char *name) = ::fremovexattr;
    int (*unlink)(const char *path) = ::unlink;
    int (*poll)(pollfd *fds, nfds_t count, int timeout) = ::poll;
    ssize_t (*getrandom)(void *buffer, size_t size, unsigned flags) = ::getrandom;
    ssize_t (*copy_file_range)(int in, off64_t *inOffset, int out, off64_t *outOffset, size_t size,
                               unsigned flags) = ::copy_file_range;
    ssize_t (*pread)(int fd, void *data, size_t size, off_t offset) = ::pread;
    int (*sync_file_range)(int fd, off64_t offset, off64_t bytes, unsigned flags) = ::sync_file_range;
};
extern FileSystemCalls fileSystemCalls;
const FileSystemCalls &realFileSystemCalls();
