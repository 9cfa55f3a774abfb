// A sparse index of the lines of a file read on demand: for every chunk of
// the file (a megabyte by default) the line breaks in it and the bytes the
// text gains there, where every lone CR and lone LF counts as CR LF, as the
// text storage keeps them; and inside each chunk, checkpoints every so many
// bytes (64 KiB by default) with the breaks and bytes gained before them. A
// line or a text offset inside a chunk is found by reading and scanning the
// one stretch between two checkpoints that holds it.
//
// Its memory: per chunk 64 bytes, per checkpoint 12, taken when the index is
// made, about 250 KB per GB of file (5 MB for 20 GB), not an entry per line.
//
// The chunks are counted in the background on several threads, in the order
// of the file, each read with pread into a buffer of its own, its
// checkpoints in the same pass. Until all are counted, the totals are
// estimates from the chunks counted so far.
//
// A CR LF is never parted: a chunk or a stretch whose nominal end falls
// between the two takes the LF, and the next one begins after it. So every
// chunk and stretch begins a line's bytes or continues one, never in the
// middle of a break.
//
// The owner's thread takes in what the threads counted with Update(); the
// queries after it are const and read only what was taken in.
#pragma once

#include "file_source.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// A place in a file's text: its line, and its offset in the file and in the
// text. Where a line starts, unless said otherwise.
struct FileLinePlace {
    uint64_t line = 0;
    uint64_t fileOffset = 0;
    uint64_t textOffset = 0;
};

class FileLineIndex {
public:
    static constexpr size_t defaultChunkBytes = size_t(1) << 20;
    // What a counting thread reads at once: small enough to stay in the
    // core's cache while it is counted, large enough that the calls to pread
    // cost little beside the copying.
    static constexpr size_t defaultPieceBytes = size_t(256) << 10;
    // A lookup reads at most this much, about as long as the reads of pread
    // from the kernel's cache take a few microseconds.
    static constexpr size_t defaultCheckpointBytes = size_t(64) << 10;

    // Chunk, piece and checkpoint sizes are for tests, which make them tiny.
    // A chunk holds less than 1 GiB, and checkpoints are at most a chunk apart.
    explicit FileLineIndex(std::shared_ptr<const FileSource> source, size_t chunkBytes = defaultChunkBytes,
                           size_t pieceBytes = defaultPieceBytes, size_t checkpointBytes = defaultCheckpointBytes);
    // Stops the threads, waiting for each to finish the chunk it counts.
    ~FileLineIndex();
    FileLineIndex(const FileLineIndex &) = delete;
    FileLineIndex &operator=(const FileLineIndex &) = delete;

    // Starts counting on `threads` threads (once). `onCounted` runs once,
    // on one of them, when every chunk is counted or reading failed (at once
    // for an empty file); it must only post a call to the owner's thread,
    // which then calls Update(). Raises std::system_error when not one
    // thread can be had.
    void Start(unsigned threads, std::function<void()> onCounted = {});
    // Takes in the chunks counted since, in order; answers whether any came.
    bool Update();

    // Every chunk counted and taken in: the totals are exact.
    bool Exact() const { return known_ == chunks_; }
    // The error number of a read that failed, which stopped the counting; 0.
    int Failed() const { return failed_.load(std::memory_order_acquire); }
    uint64_t Chunks() const { return chunks_; }
    // The chunks from the first on that are taken in.
    uint64_t ChunksKnown() const { return known_; }

    uint64_t FileBytes() const { return fileBytes_; }
    // The file counted, for a reader on another thread (a save).
    const std::shared_ptr<const FileSource> &Source() const { return source_; }
    // The text's line breaks and bytes: exact once Exact(), estimated from
    // the chunks taken in until then.
    uint64_t LineBreaks() const;
    uint64_t TextBytes() const;
    uint64_t LineCount() const { return LineBreaks() + 1; }
    // Whether the chunks taken in hold a CR, lone or in a pair: exact once
    // Exact(). A file with none is written back with LF breaks.
    bool HasCr() const { return hasCr_; }

    // Where line `line` starts, when that line starts in the chunks taken in
    // (or is the first): answers false otherwise, and when the file no longer
    // has the bytes counted. Reads one stretch.
    bool LineStart(uint64_t line, FileLinePlace &place) const;
    // The start of the line that a text offset is on, when the offset lies
    // in the chunks taken in. An offset between the CR and the LF of a break
    // is on the line the break ends. Reads the offset's stretch, and the
    // line's first where the line begins before it.
    bool LineOfText(uint64_t textOffset, FileLinePlace &place) const;

    // Where chunk k begins (for k up to ChunksKnown(), which is where the
    // chunks taken in end): a place inside a line, never inside a break.
    FileLinePlace ChunkStart(uint64_t chunk) const { return {breaksBefore_[chunk], fileStart_[chunk], textStart_[chunk]}; }
    // The chunk taken in that holds the text offset; ChunksKnown() beyond.
    uint64_t ChunkOfText(uint64_t textOffset) const;

    // The bytes between two checkpoints next to each other (or a chunk's
    // ends), which a lookup reads; both ends are places never inside a break.
    struct Stretch {
        FileLinePlace start, end;
    };
    // The stretch taken in that holds the text offset; false beyond them.
    bool StretchOfText(uint64_t textOffset, Stretch &stretch) const;
    // The stretch taken in that break number `breaks` (from 1) ends in;
    // false beyond them.
    bool StretchOfBreak(uint64_t breaks, Stretch &stretch) const;

private:
    struct Count {
        std::atomic<bool> done{false};
        uint64_t ownedBytes = 0;  // from the chunk's first byte (after a parted LF)
        uint64_t breaks = 0;
        uint64_t addedBytes = 0;  // lone CRs and lone LFs
        bool hasCr = false;
    };
    // A checkpoint inside a chunk, from the chunk's start (ChunkStart): the
    // bytes of the file and of the text before it, and the breaks.
    struct Checkpoint {
        uint32_t fileBytes;
        uint32_t textBytes;
        uint32_t breaks;
    };
    void count();
    void fail(int error);
    void tell();
    void countChunk(uint64_t chunk, std::vector<char> &buffer);
    // Checkpoint k of a chunk taken in: 0 its start, checkpointsPerChunk_ + 1
    // its end.
    FileLinePlace checkpoint(uint64_t chunk, uint64_t k) const;
    // Reads a stretch's bytes into `buffer`; false when the file has fewer
    // bytes now.
    bool readStretch(const Stretch &stretch, std::vector<char> &buffer) const;

    std::shared_ptr<const FileSource> source_;
    uint64_t fileBytes_;
    uint64_t chunkBytes_;
    uint64_t pieceBytes_;
    uint64_t checkpointBytes_;
    uint64_t checkpointsPerChunk_;  // inside each chunk
    uint64_t chunks_;
    std::unique_ptr<Count[]> counts_;
    // Each chunk's, written by the thread that counts it before it is done.
    std::unique_ptr<Checkpoint[]> checkpoints_;
    std::atomic<uint64_t> next_{0};
    std::atomic<uint64_t> counted_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> closing_{false};
    std::atomic<int> failed_{0};
    std::function<void()> onCounted_;
    std::vector<std::thread> threads_;

    // Taken in by Update(): where chunk k begins in the file and in the
    // text, and the breaks before it, for k up to known_ (one entry more).
    uint64_t known_ = 0;
    std::vector<uint64_t> fileStart_{0};
    std::vector<uint64_t> textStart_{0};
    std::vector<uint64_t> breaksBefore_{0};
    bool hasCr_ = false;
};

// The line breaks in the bytes and the bytes that making each lone CR and
// lone LF a CR LF adds; a CR at the end counts as lone. And the CRs, lone
// or in a pair.
struct BreakCount {
    uint64_t breaks = 0;
    uint64_t addedBytes = 0;
    uint64_t returns = 0;
};
BreakCount CountBreaks(const char *data, size_t bytes);
// The same in vector lanes of `laneBytes` (16, 32 or 64), or the widest
// below that the processor has; for tests, which try each.
BreakCount CountBreaksInLanes(const char *data, size_t bytes, size_t laneBytes);
