/*
 * Keeps the file's most recently read pages in memory, in a list ordered from last used to least
 * used, with a map from page index to list node. ForEachRun splits a range into runs of at most
 * one page and asks page() for each. page() either moves a cached page to the front or reads it
 * and drops pages from the back until it fits.
 */
#include "file_page_cache.h"

#include <algorithm>

// Pages are at least one byte and the capacity at least one page, so the eviction loop can always
// make room.
FilePageCache::FilePageCache(std::shared_ptr<const FileSource> source, size_t capacityBytes, size_t pageBytes)
    : source_(std::move(source)), pageBytes_(std::max<size_t>(pageBytes, 1)),
      capacityBytes_(std::max(capacityBytes, pageBytes_))
{}

const FilePageCache::Page &FilePageCache::page(uint64_t index)
{
    auto found = byIndex_.find(index);
    if (found != byIndex_.end()) {
        pages_.splice(pages_.begin(), pages_, found->second);
        return pages_.front();
    }
    // Read first, so that a read that fails leaves the cache as it was.
    std::vector<char> bytes(pageBytes_);
    // A page at the file's end keeps only the bytes read. Shrinking does not free the vector's
    // full capacity, and heldBytes_ counts that capacity.
    bytes.resize(source_->ReadAt(index * pageBytes_, bytes.data(), pageBytes_));
    while (!pages_.empty() && heldBytes_ + pageBytes_ > capacityBytes_) {
        heldBytes_ -= pages_.back().bytes.capacity();
        byIndex_.erase(pages_.back().index);
        pages_.pop_back();
    }
    pages_.push_front({index, std::move(bytes)});
    byIndex_[index] = pages_.begin();
    heldBytes_ += pages_.front().bytes.capacity();
    return pages_.front();
}

uint64_t FilePageCache::ForEachRun(uint64_t offset, uint64_t bytes,
                                   const std::function<bool(const char *, size_t)> &visit)
{
    uint64_t visited = 0;
    while (visited < bytes) {
        const uint64_t at = offset + visited;
        // Example with 64 KiB pages: offset 70000 is in page 1, 4464 bytes in.
        const Page &p = page(at / pageBytes_);
        const size_t inPage = size_t(at % pageBytes_);
        if (inPage >= p.bytes.size()) break;  // the file ends here now
        const size_t run = size_t(std::min<uint64_t>(p.bytes.size() - inPage, bytes - visited));
        visited += run;
        if (!visit(p.bytes.data() + inPage, run)) break;
    }
    return visited;
}

std::string FilePageCache::Copy(uint64_t offset, size_t bytes)
{
    std::string out;
    out.reserve(bytes);
    ForEachRun(offset, bytes, [&](const char *data, size_t n) {
        out.append(data, n);
        return true;
    });
    return out;
}

void FilePageCache::Clear()
{
    pages_.clear();
    byIndex_.clear();
    heldBytes_ = 0;
}
