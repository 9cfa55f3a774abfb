/*
 * Serves a file's text by text offset, either through the page cache and FileText or, once a whole
 * read has been taken, from one string in memory. ByteAt keeps a small aligned window of the last
 * stretch read, while ForEachRun passes FileText's runs straight through. BreaksUpTo and BreakEnd
 * ask the index for the checkpoint stretch around an offset or break, then count LFs in its text.
 * HoldWhole starts a thread that builds wholeText_ and sets read_, and TakeWhole, on the owner's
 * thread, joins it and switches only where the count is exact and the file unchanged. Wherever
 * fewer bytes come back than were counted, the read raises std::system_error.
 */
#include "file_block.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace {

[[noreturn]] void notThere()
{
    throw std::system_error(ENODATA, std::generic_category(), "the file is shorter than when it was counted");
}

}  // namespace

// Members are built in declaration order: text_ reads through index_ and pages_, and windowBytes_
// asks pages_ for its page size.
FileBlock::FileBlock(std::shared_ptr<const FileSource> source, const FileBlockSizes &sizes)
    : index_(source, sizes.chunkBytes, sizes.pieceBytes, sizes.checkpointBytes),
      pages_(source, sizes.cacheBytes, sizes.pageBytes), text_(index_, pages_),
      windowBytes_(std::min<size_t>(4096, pages_.PageBytes()))
{}

FileBlock::~FileBlock()
{
    // Set before the join so that readWhole's loop stops at its next piece instead of reading the
    // rest of the file.
    stopReading_ = true;
    if (reader_.joinable()) reader_.join();
}

char FileBlock::ByteAt(uint64_t offset) const
{
    if (whole_) return wholeText_[size_t(offset)];
    if (offset < windowStart_ || offset - windowStart_ >= window_.size()) {
        // The window is aligned down to a multiple of windowBytes_ and cut at KnownBytes(): with
        // 4096, offset 10000 loads [8192, 12288).
        const uint64_t start = offset - offset % windowBytes_;
        const size_t bytes = size_t(std::min<uint64_t>(windowBytes_, KnownBytes() - start));
        std::string read = text_.Copy(start, bytes);
        // A short copy means the file lost bytes that were counted.
        if (read.size() != bytes) notThere();
        window_.swap(read);
        windowStart_ = start;
    }
    return window_[size_t(offset - windowStart_)];
}

void FileBlock::ForEachRun(uint64_t offset, uint64_t bytes,
                           const std::function<bool(const char *, size_t)> &visit) const
{
    if (whole_) {
        visit(wholeText_.data() + offset, size_t(bytes));
        return;
    }
    bool stopped = false;
    // `stopped` tells a visit that ended early from text that ran out: only the latter, with fewer
    // bytes visited than asked, throws.
    const uint64_t visited = text_.ForEachRun(offset, bytes, [&](const char *data, size_t n) {
        stopped = !visit(data, n);
        return !stopped;
    });
    if (!stopped && visited < bytes) notThere();
}

uint64_t FileBlock::BreaksUpTo(uint64_t offset) const
{
    // In the text every break is a CR LF and every LF ends one: the breaks
    // ending at or before the offset are the LFs before it.
    FileLineIndex::Stretch stretch;
    // An offset past the chunks taken in has no stretch, and every known break ends before it.
    if (!index_.StretchOfText(offset, stretch)) return KnownBreaks();
    const FileLinePlace start = stretch.start;
    uint64_t breaks = start.line;
    if (offset > start.textOffset)
        ForEachRun(start.textOffset, offset - start.textOffset, [&](const char *data, size_t n) {
            for (const char *p = data, *end = data + n;
                 (p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)))); ++p)
                ++breaks;
            return true;
        });
    return breaks;
}

uint64_t FileBlock::BreakEnd(uint64_t breaks) const
{
    // The LF that ends it, in its stretch's text.
    FileLineIndex::Stretch stretch;
    if (!index_.StretchOfBreak(breaks, stretch)) notThere();
    // `end` stays 0 where the LF is never found. A real break end is at least 1, so 0 marks the
    // shortfall.
    uint64_t seen = stretch.start.line, at = stretch.start.textOffset, end = 0;
    ForEachRun(at, stretch.end.textOffset - at, [&](const char *data, size_t n) {
        for (const char *p = data, *stop = data + n;
             (p = static_cast<const char *>(std::memchr(p, '\n', size_t(stop - p)))); ++p)
            if (++seen == breaks) {
                // An LF at index 5 of a run that starts at text offset 100 gives 106.
                end = at + uint64_t(p - data) + 1;
                return false;
            }
        at += n;
        return true;
    });
    if (end == 0) notThere();
    return end;
}

bool FileBlock::HoldWhole(std::function<void()> onRead)
{
    // Only one read: it is refused while a thread runs, after a read has finished, and once the
    // block is whole.
    if (reader_.joinable() || read_ || whole_) return false;
    try {
        reader_ = std::thread([this, onRead = std::move(onRead)] { readWhole(onRead); });
    } catch (const std::system_error &) {
        return false;
    }
    return true;
}

void FileBlock::readWhole(const std::function<void()> &onRead)
{
    // Read as the index counted it: the bytes the file had when opened, in
    // pieces of a megabyte, each made text as it comes.
    std::string text;
    try {
        const FileSource &source = pages_.Source();
        const uint64_t fileBytes = index_.FileBytes();
        // The extra sixteenth leaves room for the bytes added where a lone break becomes a CR LF.
        text.reserve(size_t(fileBytes + fileBytes / 16));
        std::vector<char> piece(size_t(std::min<uint64_t>(fileBytes, FileLineIndex::defaultChunkBytes)));
        // `before` and `pendingCr` carry state across pieces, so a CR LF split between two pieces
        // still makes one break.
        char before = 0;
        bool pendingCr = false;
        for (uint64_t at = 0; at < fileBytes && !stopReading_.load(std::memory_order_relaxed);) {
            const size_t wanted = size_t(std::min<uint64_t>(piece.size(), fileBytes - at));
            if (source.ReadAt(at, piece.data(), wanted) != wanted) notThere();
            EmitAsText(piece.data(), wanted, before, pendingCr, [&](const char *data, size_t n) {
                text.append(data, n);
                return true;
            });
            at += wanted;
        }
        if (pendingCr) text += '\n';  // the file ends in a lone CR
        // A stopped read keeps wholeText_ empty and never sets read_ or calls onRead.
        if (stopReading_) return;
        wholeText_ = std::move(text);
    } catch (const std::system_error &) {
        readFailed_ = true;
    } catch (const std::bad_alloc &) {
        readFailed_ = true;
    }
    // Release pairs with TakeWhole's acquire, so wholeText_ and readFailed_ are seen there.
    read_.store(true, std::memory_order_release);
    if (onRead) onRead();
}

bool FileBlock::TakeWhole()
{
    // Nothing can change yet when the block is already whole, no reader runs, or the read has not
    // finished.
    if (whole_ || !reader_.joinable() || !read_.load(std::memory_order_acquire)) return whole_;
    if (!readFailed_ && !index_.Exact() && !index_.Failed()) return false;  // the count comes first
    reader_.join();
    // The text must match the indexed length exactly. The cache and window are freed because reads
    // now go to memory; otherwise the swap frees the dropped text.
    if (!readFailed_ && index_.Exact() && wholeText_.size() == KnownBytes() && !pages_.Source().ChangedSinceOpened()) {
        whole_ = true;
        pages_.Clear();
        std::string().swap(window_);
    } else {
        std::string().swap(wholeText_);
    }
    return whole_;
}
