/*
 * Opens a file read-only, records its size and modification time, and reads it with pread, which
 * takes its own offset, so several threads can read at once.
 */
#include "file_source.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

FdFileSource::FdFileSource(const std::string &name)
{
    do fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), name);
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        // The error is taken before close, which may change errno; a file that is not regular
        // reports EINVAL.
        int error = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(fd_);
        throw std::system_error(error, std::generic_category(), name);
    }
    sizeBytes_ = uint64_t(st.st_size);
    modified_ = st.st_mtim;
}

bool FdFileSource::ChangedSinceOpened() const
{
    struct stat st {};
    // A descriptor that can no longer be stat'ed counts as changed.
    if (::fstat(fd_, &st) != 0) return true;
    return uint64_t(st.st_size) != sizeBytes_ || st.st_mtim.tv_sec != modified_.tv_sec ||
           st.st_mtim.tv_nsec != modified_.tv_nsec;
}

FdFileSource::~FdFileSource() { ::close(fd_); }

size_t FdFileSource::ReadAt(uint64_t offset, char *out, size_t bytes) const
{
    size_t done = 0;
    // Stops at offsets past LLONG_MAX, which off_t cannot hold. A read of 0 means the file ends
    // there now, so fewer bytes come back only at the end.
    while (done < bytes && offset + done <= uint64_t(LLONG_MAX)) {
        ssize_t got = ::pread(fd_, out + done, bytes - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw std::system_error(errno, std::generic_category(), "pread");
        if (got == 0) break;
        done += size_t(got);
    }
    return done;
}
