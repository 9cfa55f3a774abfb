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
// For the owner's thread, as the page cache; the index counts on threads of
// its own.
#pragma once

#include "file_line_index.h"
#include "file_page_cache.h"
#include "file_source.h"
#include "file_text.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Sizes of the index's chunks and checkpoints and of the cache, for tests, which make them tiny.
struct FileBlockSizes {
    size_t chunkBytes = FileLineIndex::defaultChunkBytes;
    size_t pieceBytes = FileLineIndex::defaultPieceBytes;
    size_t cacheBytes = FilePageCache::defaultCapacityBytes;
    size_t pageBytes = FilePageCache::defaultPageBytes;
    size_t checkpointBytes = FileLineIndex::defaultCheckpointBytes;
};

class FileBlock {
public:
    explicit FileBlock(std::shared_ptr<const FileSource> source, const FileBlockSizes &sizes = {});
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

private:
    FileLineIndex index_;
    mutable FilePageCache pages_;
    FileText text_;
    // The text around the byte read last: a walk byte by byte reads its
    // stretch once per window (4 KiB, or a page where pages are smaller), not
    // once per byte.
    size_t windowBytes_;
    mutable std::string window_;
    mutable uint64_t windowStart_ = 0;
};
