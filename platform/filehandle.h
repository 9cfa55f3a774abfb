// A descriptor closed on every path out of a scope, through the replaceable
// system calls.
#pragma once

#include "textfile.h"

class FileHandle {
public:
    explicit FileHandle(int fd = -1) : fd_(fd) {}
    ~FileHandle()
    {
        if (fd_ >= 0) fileSystemCalls.close(fd_);
    }
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;
    void reset(int fd)
    {
        close();
        fd_ = fd;
    }
    int get() const { return fd_; }
    // Hands the descriptor over without closing it.
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now and reports the result, as a failed close can lose data.
    int close()
    {
        int fd = fd_;
        fd_ = -1;
        return fd < 0 ? 0 : fileSystemCalls.close(fd);
    }

private:
    int fd_;
};
