// A file's text as one block of the text storage, read on demand: its bytes
// by text offset through a bounded page cache (FileText), its line breaks
// from the file's sparse line index, counted in the background. Only the
// text of the chunks the index has taken in is known: the block's text is
// that much long (KnownBytes) and grows as the count goes on.
//
// Reads raise std::system_error where the file cannot be read or no longer
// has the bytes counted (another program cut it short): never other bytes in
// their place.
//
// A file that fits comfortably (up to holdWholeBytes) may be read whole into
// memory on a thread of its own (HoldWhole); once that is done, the count is
// exact and the file has not changed since it was opened, the owner's thread
// switches the block to it (TakeWhole): from then on it reads from memory,
// its runs stay valid for the life of the block, and nothing done to the
// file changes it.
//
// For the owner's thread, as the page cache; the index counts on threads of
// its own.
#pragma once

#include "file_line_index.h"
#include "file_page_cache.h"
#include "file_source.h"
#include "file_text.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// Sizes of the index's chunks and checkpoints and of the cache, for tests,
// which make them tiny.
struct FileBlockSizes {
    size_t chunkBytes = FileLineIndex::defaultChunkBytes;
    size_t pieceBytes = FileLineIndex::defaultPieceBytes;
    size_t cacheBytes = FilePageCache::defaultCapacityBytes;
    size_t pageBytes = FilePageCache::defaultPageBytes;
    size_t checkpointBytes = FileLineIndex::defaultCheckpointBytes;
};

class FileBlock {
public:
    // 256 MiB: held whole, the text takes about as much memory, twice where
    // every break is lone, beside the cache's bounded 32 MiB of a larger file.
    static constexpr uint64_t holdWholeBytes = uint64_t(256) << 20;

    explicit FileBlock(std::shared_ptr<const FileSource> source, const FileBlockSizes &sizes = {});
    // Stops the whole read, waiting for its thread.
    ~FileBlock();
    FileBlock(const FileBlock &) = delete;
    FileBlock &operator=(const FileBlock &) = delete;

    // The index, to start its count and take in what it counted.
    FileLineIndex &Index() { return index_; }
    const FileLineIndex &Index() const { return index_; }
    // The text of the chunks taken in.
    uint64_t KnownBytes() const { return index_.ChunkStart(index_.ChunksKnown()).textOffset; }
    uint64_t KnownBreaks() const { return index_.ChunkStart(index_.ChunksKnown()).line; }

    // Below KnownBytes().
    char ByteAt(uint64_t offset) const;
    // The text's bytes of [offset, offset + bytes) (within KnownBytes()), in
    // runs valid until the visit returns, until `visit` answers false.
    void ForEachRun(uint64_t offset, uint64_t bytes, const std::function<bool(const char *, size_t)> &visit) const;
    // The breaks that end at or before the offset (at most KnownBytes()).
    // Reads the text of its stretch up to it.
    uint64_t BreaksUpTo(uint64_t offset) const;
    // The offset just past the LF of break number `breaks` (from 1, at most
    // KnownBreaks()). Reads its stretch.
    uint64_t BreakEnd(uint64_t breaks) const;

    size_t CacheBytes() const { return pages_.HeldBytes(); }

    // Starts reading the file's text whole on a thread of its own (once).
    // `onRead` runs on it when the read is done or failed; it must only post
    // a call to the owner's thread, which then calls TakeWhole(). Answers
    // false where no thread can be had.
    bool HoldWhole(std::function<void()> onRead = {});
    // Switches to the text read whole where it is read, the count is exact
    // and the file has not changed since it was opened; drops it where it
    // can never be (the read or the count failed, the file changed). Answers
    // whether the block is held whole now.
    bool TakeWhole();
    bool Whole() const { return whole_; }

private:
    void readWhole(const std::function<void()> &onRead);

    FileLineIndex index_;
    mutable FilePageCache pages_;
    FileText text_;
    // The text around the byte read last: a walk byte by byte reads its
    // stretch once per window (4 KiB, or a page where pages are smaller), not
    // once per byte.
    size_t windowBytes_;
    mutable std::string window_;
    mutable uint64_t windowStart_ = 0;

    // The whole read's: its text, the reader's until `read_`.
    std::thread reader_;
    std::atomic<bool> stopReading_{false};
    std::atomic<bool> read_{false};
    bool readFailed_ = false;
    std::string wholeText_;
    bool whole_ = false;  // served from wholeText_
};
