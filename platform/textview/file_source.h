// The bytes of a file, read on demand by offset. Never mapped: another
// program may truncate the file while it is shown, and a mapping past the
// new end would raise SIGBUS. The descriptor keeps the inode it opened, so a
// file replaced by rename is still read as it was.
//
// Reads may come from several threads at once (the line index counts on all
// cores while the pane draws).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

class FileSource {
public:
    virtual ~FileSource() = default;
    // Whether the file may hold other bytes than when it was opened: its
    // size or its time of last change is another now. Bytes of no file never.
    virtual bool ChangedSinceOpened() const { return false; }

    // The size when opened; the file may have another size by now.
    virtual uint64_t SizeBytes() const = 0;
    // Reads up to `bytes` bytes at the offset into `out` and answers how many
    // it read: fewer only where the file ends now. Raises std::system_error
    // when the system cannot read it.
    virtual size_t ReadAt(uint64_t offset, char *out, size_t bytes) const = 0;
    // The open file it reads, to tell which file that is (fstat); -1 for
    // bytes of no file.
    virtual int Descriptor() const { return -1; }
};

// A file opened read-only by name.
class FdFileSource : public FileSource {
public:
    // Raises std::system_error when it cannot be opened or is no regular file.
    explicit FdFileSource(const std::string &name);
    ~FdFileSource() override;
    FdFileSource(const FdFileSource &) = delete;
    FdFileSource &operator=(const FdFileSource &) = delete;
    // The descriptor keeps its inode: a file replaced by rename is not this.
    bool ChangedSinceOpened() const override;

    uint64_t SizeBytes() const override { return sizeBytes_; }
    size_t ReadAt(uint64_t offset, char *out, size_t bytes) const override;
    int Descriptor() const override { return fd_; }

private:
    int fd_ = -1;
    uint64_t sizeBytes_ = 0;
    std::timespec modified_{};
};
