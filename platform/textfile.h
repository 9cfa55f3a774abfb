// Whole-file reading and writing of plain 8-bit text with CR LF line breaks.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

// True only for an existing regular file (links followed).
bool FileExists(const std::string &name);

// The text as a memo holds it: every CR LF, lone CR and lone LF made CR LF,
// everything from the first NUL byte on dropped.
std::string NormalizeLineBreaks(const char *data, size_t size);

// Reads the whole file under a shared lock and normalizes it. Raises
// EFOpenError, or EOutOfCapacity when the text would exceed `capacity` bytes.
std::string ReadTextFile(const std::string &name, size_t capacity);

// Writes the bytes as they are. The former content survives any failure: the
// text goes to a new file in the same folder that then replaces the old one.
// A hard-linked file, or one in a folder that takes no new file, is written
// in place behind a copy of its old content beside it where the folder allows
// one, and that content is put back if the write fails. Devices and FIFOs are
// written where they are. Raises EFCreateError or EWriteError.
void WriteTextFile(const std::string &name, const char *data, size_t size);

// The system calls the writer makes, replaceable so that tests can make any
// one of them fail.
struct FileSystemCalls {
    int (*open)(const char *path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void *data, size_t size);
    int (*fsync)(int fd);
    int (*rename)(const char *from, const char *to);
    int (*close)(int fd);
};
extern FileSystemCalls fileSystemCalls;
const FileSystemCalls &realFileSystemCalls();
