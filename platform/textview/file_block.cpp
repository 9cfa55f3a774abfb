#include "file_block.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

[[noreturn]] void notThere()
{
    throw std::system_error(ENODATA, std::generic_category(), "the file is shorter than when it was counted");
}

}  // namespace

FileBlock::FileBlock(std::shared_ptr<const FileSource> source, const FileBlockSizes &sizes)
    : index_(source, sizes.chunkBytes, sizes.pieceBytes, sizes.checkpointBytes), pages_(source, sizes.cacheBytes, sizes.pageBytes),
      text_(index_, pages_), windowBytes_(std::min<size_t>(4096, pages_.PageBytes()))
{}

char FileBlock::ByteAt(uint64_t offset) const
{
    if (offset < windowStart_ || offset - windowStart_ >= window_.size()) {
        const uint64_t start = offset - offset % windowBytes_;
        const size_t bytes = size_t(std::min<uint64_t>(windowBytes_, KnownBytes() - start));
        std::string read = text_.Copy(start, bytes);
        if (read.size() != bytes) notThere();
        window_.swap(read);
        windowStart_ = start;
    }
    return window_[size_t(offset - windowStart_)];
}

void FileBlock::ForEachRun(uint64_t offset, uint64_t bytes,
                           const std::function<bool(const char *, size_t)> &visit) const
{
    bool stopped = false;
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
    FileLinePlace place;
    if (!index_.LineStart(breaks, place)) notThere();
    return place.textOffset;
}
