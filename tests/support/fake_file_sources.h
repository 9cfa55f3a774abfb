// Files for the tests of files read on demand: one in memory, whose bytes a
// test may cut short or make unreadable, and a synthetic one of any size;
// and counting a file's lines to the end.
#pragma once

#include "file_line_index.h"
#include "file_source.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>

// A file in memory, whose bytes a test may cut short or make unreadable.
class FakeSource : public FileSource {
public:
    explicit FakeSource(std::string bytes) : bytes_(std::move(bytes)), size_(bytes_.size()) {}
    uint64_t SizeBytes() const override { return size_; }
    size_t ReadAt(uint64_t offset, char *out, size_t bytes) const override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++reads;
        bytesAsked += bytes;
        if (failAt_ && offset + bytes > failAt_) throw std::system_error(EIO, std::generic_category(), "pread");
        if (offset >= bytes_.size()) return 0;
        size_t n = std::min<size_t>(bytes, bytes_.size() - size_t(offset));
        std::memcpy(out, bytes_.data() + offset, n);
        return n;
    }
    void Truncate(size_t bytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_.resize(bytes);
    }
    // Writes over the file's bytes from the offset on, as another program
    // may; at the end, appends.
    void Overwrite(size_t offset, const std::string &bytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_.replace(offset, bytes.size(), bytes);
        overwritten_ = true;
    }
    bool ChangedSinceOpened() const override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return overwritten_ || bytes_.size() != size_;
    }
    void FailBeyond(uint64_t offset) { failAt_ = offset; }
    mutable int reads = 0;
    mutable uint64_t bytesAsked = 0;

private:
    mutable std::mutex mutex_;
    std::string bytes_;
    uint64_t size_;
    uint64_t failAt_ = 0;
    bool overwritten_ = false;
};

// A file whose bytes from `gate` on are read only once the test opens it.
class GatedSource : public FakeSource {
public:
    GatedSource(std::string bytes, uint64_t gate) : FakeSource(std::move(bytes)), gate_(gate) {}
    size_t ReadAt(uint64_t offset, char *out, size_t bytes) const override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        opened_.wait(lock, [&] { return open_ || offset + bytes <= gate_; });
        lock.unlock();
        return FakeSource::ReadAt(offset, out, bytes);
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }

private:
    uint64_t gate_;
    mutable std::mutex mutex_;
    mutable std::condition_variable opened_;
    bool open_ = false;
};

// A synthetic file of `bytes` LFs, none of them held in memory.
class FeedsSource : public FileSource {
public:
    explicit FeedsSource(uint64_t bytes) : bytes_(bytes) {}
    uint64_t SizeBytes() const override { return bytes_; }
    size_t ReadAt(uint64_t offset, char *out, size_t bytes) const override
    {
        size_t n = offset >= bytes_ ? 0 : size_t(std::min<uint64_t>(bytes, bytes_ - offset));
        std::memset(out, '\n', n);
        return n;
    }

private:
    uint64_t bytes_;
};

// Counts to the end, waiting for the threads' word that they are done.
inline void CountAll(FileLineIndex &index, unsigned threads)
{
    std::mutex mutex;
    std::condition_variable done;
    bool counted = false;
    index.Start(threads, [&] {
        std::lock_guard<std::mutex> lock(mutex);
        counted = true;
        done.notify_one();
    });
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return counted; });
    lock.unlock();
    index.Update();
}
