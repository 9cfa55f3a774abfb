// The pages of a file read on demand that were read last, in memory of a
// bounded size: what a pane shows and what it read just before are read
// from the file once, however often they are drawn, and a file of any size
// takes no more than the bound. The page unused longest goes first.
//
// For the owner's thread only. A run handed to a visit is valid until the
// visit returns.
#pragma once

#include "file_source.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

class FilePageCache {
public:
    static constexpr size_t defaultPageBytes = size_t(64) << 10;
    // 32 MiB: a screen of the longest lines several times over, and two
    // panes on files of any size within the memory a pane may take.
    static constexpr size_t defaultCapacityBytes = size_t(32) << 20;

    // Page sizes are for tests, which make them tiny.
    explicit FilePageCache(std::shared_ptr<const FileSource> source, size_t capacityBytes = defaultCapacityBytes,
                           size_t pageBytes = defaultPageBytes);

    // The file's bytes of [offset, offset + bytes), in runs of at most a
    // page, in order, until `visit` answers false. Answers how many bytes it
    // visited: fewer where the file ends now. Raises std::system_error
    // where the file cannot be read.
    uint64_t ForEachRun(uint64_t offset, uint64_t bytes, const std::function<bool(const char *, size_t)> &visit);
    // The bytes of that range copied out; fewer where the file ends now.
    std::string Copy(uint64_t offset, size_t bytes);

    // Lets every page go.
    void Clear();
    size_t HeldBytes() const { return heldBytes_; }
    size_t PageBytes() const { return pageBytes_; }
    const FileSource &Source() const { return *source_; }

private:
    struct Page {
        uint64_t index;
        std::vector<char> bytes;  // fewer than a page where the file ended
    };
    const Page &page(uint64_t index);

    std::shared_ptr<const FileSource> source_;
    size_t pageBytes_;
    size_t capacityBytes_;
    size_t heldBytes_ = 0;
    std::list<Page> pages_;  // the last used first
    std::unordered_map<uint64_t, std::list<Page>::iterator> byIndex_;
};
