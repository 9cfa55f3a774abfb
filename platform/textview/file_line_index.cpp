#include "file_line_index.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

namespace {

// Counts in vector lanes (the compiler's vector types) of `Lanes`: a lane's
// comparison is 0 or -1, so subtracting it counts, up to 255 vectors before
// the lanes are summed. CRs and LFs are counted in one pass; the CR LF pairs
// only in blocks that have a CR, which most files never do.
template <class Lanes>
__attribute__((always_inline)) inline BreakCount countInLanes(const char *data, size_t bytes)
{
    constexpr size_t width = sizeof(Lanes);
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    auto sum = [](const Lanes &lanes) {
        uint64_t total = 0;
        for (size_t k = 0; k < width; ++k) total += lanes[k];
        return total;
    };
    uint64_t returns = 0, feeds = 0, pairs = 0;
    size_t i = 0;
    // A block ends a byte before the end at least: its last CR's next byte.
    while (i + width + 1 <= bytes) {
        const size_t blockStart = i, blockEnd = i + width * std::min<size_t>(255, (bytes - 1 - i) / width);
        Lanes r = {}, f = {};
        for (; i < blockEnd; i += width) {
            // Bytes that pread has just copied come from the cache at half
            // the speed unless asked for ahead.
            __builtin_prefetch(p + std::min(i + 1024, bytes - 1));
            Lanes here;
            std::memcpy(&here, p + i, width);
            r -= here == '\r';
            f -= here == '\n';
        }
        const uint64_t blockReturns = sum(r);
        returns += blockReturns;
        feeds += sum(f);
        if (blockReturns == 0) continue;
        Lanes rf = {};
        for (size_t j = blockStart; j < i; j += width) {
            Lanes here, next;
            std::memcpy(&here, p + j, width);
            std::memcpy(&next, p + j + 1, width);
            // One comparison, not two joined with &, which GCC 12 does not vectorise
            // in 64-byte lanes.
            rf -= ((here ^ '\r') | (next ^ '\n')) == 0;
        }
        pairs += sum(rf);
    }
    for (; i < bytes; ++i) {
        returns += p[i] == '\r';
        feeds += p[i] == '\n';
        pairs += p[i] == '\r' && i + 1 < bytes && p[i + 1] == '\n';
    }
    return {returns + feeds - pairs, returns + feeds - 2 * pairs, returns};
}

typedef unsigned char Lanes16 __attribute__((vector_size(16)));
typedef unsigned char Lanes32 __attribute__((vector_size(32)));
typedef unsigned char Lanes64 __attribute__((vector_size(64)));

BreakCount countNarrow(const char *data, size_t bytes) { return countInLanes<Lanes16>(data, bytes); }

#if defined(__x86_64__) && defined(__GNUC__)
// Twice as wide where the processor has AVX2, as most have since 2013, and
// four times with AVX-512.
__attribute__((target("avx2"))) BreakCount countWide(const char *data, size_t bytes)
{
    return countInLanes<Lanes32>(data, bytes);
}
__attribute__((target("avx512bw"))) BreakCount countWidest(const char *data, size_t bytes)
{
    return countInLanes<Lanes64>(data, bytes);
}
const bool wideLanes = __builtin_cpu_supports("avx2"), widestLanes = __builtin_cpu_supports("avx512bw");
#endif

}  // namespace

BreakCount CountBreaksInLanes(const char *data, size_t bytes, size_t laneBytes)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (laneBytes >= 64 && widestLanes) return countWidest(data, bytes);
    if (laneBytes >= 32 && wideLanes) return countWide(data, bytes);
#endif
    return countNarrow(data, bytes);
}

BreakCount CountBreaks(const char *data, size_t bytes) { return CountBreaksInLanes(data, bytes, 64); }

FileLineIndex::FileLineIndex(std::shared_ptr<const FileSource> source, size_t chunkBytes, size_t pieceBytes,
                             size_t checkpointBytes)
    : source_(std::move(source)), fileBytes_(source_->SizeBytes()),
      chunkBytes_(std::clamp<size_t>(chunkBytes, 2, size_t(1) << 30)), pieceBytes_(std::max<size_t>(pieceBytes, 1)),
      checkpointBytes_(std::clamp<uint64_t>(checkpointBytes, 1, chunkBytes_)),
      checkpointsPerChunk_((chunkBytes_ + checkpointBytes_ - 1) / checkpointBytes_ - 1),
      chunks_((fileBytes_ + chunkBytes_ - 1) / chunkBytes_), counts_(new Count[chunks_]),
      checkpoints_(new Checkpoint[chunks_ * checkpointsPerChunk_])
{
    fileStart_.reserve(chunks_ + 1);
    textStart_.reserve(chunks_ + 1);
    breaksBefore_.reserve(chunks_ + 1);
}

FileLineIndex::~FileLineIndex()
{
    closing_ = true;
    stop_ = true;
    for (auto &thread : threads_) thread.join();
}

void FileLineIndex::Start(unsigned threads, std::function<void()> onCounted)
{
    onCounted_ = std::move(onCounted);
    if (chunks_ == 0) {
        if (onCounted_) onCounted_();
        return;
    }
    threads = std::max(1u, unsigned(std::min<uint64_t>(threads, chunks_)));
    threads_.reserve(threads);
    // Threads that cannot be had leave their chunks to the others.
    for (unsigned t = 0; t < threads; ++t) {
        try {
            threads_.emplace_back([this] { count(); });
        } catch (const std::system_error &) {
            if (threads_.empty()) throw;
            break;
        }
    }
}

void FileLineIndex::count()
{
    try {
        // The piece, the byte before it and the byte after the chunk.
        std::vector<char> buffer(std::min<uint64_t>(chunkBytes_, pieceBytes_) + 2);
        while (!stop_.load(std::memory_order_relaxed)) {
            uint64_t chunk = next_.fetch_add(1);
            if (chunk >= chunks_) break;
            countChunk(chunk, buffer);
            // Whoever counts the last chunk says so.
            if (counted_.fetch_add(1) + 1 == chunks_) tell();
        }
    } catch (const std::system_error &e) {
        fail(e.code().value() ? e.code().value() : EIO);
    } catch (const std::bad_alloc &) {
        fail(ENOMEM);
    }
}

void FileLineIndex::fail(int error)
{
    int none = 0;
    if (!failed_.compare_exchange_strong(none, error)) return;
    stop_ = true;
    tell();
}

void FileLineIndex::tell()
{
    if (!closing_ && onCounted_) onCounted_();
}

void FileLineIndex::countChunk(uint64_t chunk, std::vector<char> &buffer)
{
    // Read in pieces that stay in the core's cache while they are counted,
    // each with the byte after it, the first also with the byte before it.
    // Counted in stretches cut at the checkpoints, each after the byte
    // before it: a CR LF parted between two stretches counts as one break;
    // one parted at the chunk's start belongs to the chunk before, one at its
    // end to this, one at a checkpoint to the stretch before it.
    char *const piece = buffer.data() + 1;
    const size_t pieceBytes = buffer.size() - 2;
    const uint64_t start = chunk * chunkBytes_, end = std::min(fileBytes_, start + chunkBytes_);
    Checkpoint *const checkpoints = checkpoints_.get() + chunk * checkpointsPerChunk_;
    uint64_t next = 0;  // the checkpoint counted next, at start + (next + 1) * checkpointBytes_
    uint64_t breaks = 0, added = 0, owned = 0, returns = 0;
    char before = 0;  // the byte before the stretch counted next
    for (uint64_t at = start; at < end;) {
        const size_t wanted = size_t(std::min<uint64_t>(pieceBytes, end - at));
        const bool last = at + wanted == end;
        const size_t lead = at == start && start > 0 ? 1 : 0, trail = at + wanted < fileBytes_ ? 1 : 0;
        size_t got = source_->ReadAt(at - lead, piece - lead, lead + wanted + trail);
        // A chunk counted short would put every later one in the wrong place.
        if (got < lead + wanted)
            throw std::system_error(ENODATA, std::generic_category(), "the file is shorter than when it was opened");
        got -= lead;
        if (lead) before = piece[-1];
        for (size_t from = 0; from < wanted;) {
            const uint64_t mark = start + (next + 1) * checkpointBytes_;
            const bool marked = next < checkpointsPerChunk_ && mark <= at + wanted;
            const size_t to = marked ? size_t(mark - at) : wanted;
            const BreakCount counted = CountBreaks(piece + from, to - from);
            breaks += counted.breaks;
            added += counted.addedBytes;
            returns += counted.returns;
            owned += to - from;
            if (before == '\r' && piece[from] == '\n') {
                if (at + from == start) {  // the LF is the chunk before's: not a lone LF here
                    breaks -= 1;
                    added -= 1;
                    owned -= 1;
                } else {  // a CR and an LF counted lone are one CR LF
                    breaks -= 1;
                    added -= 2;
                }
            }
            before = piece[to - 1];
            from = to;
            if (!marked) continue;
            // A checkpoint after a CR whose LF follows comes after the LF.
            const bool parted = before == '\r' && to < got && piece[to] == '\n';
            checkpoints[next++] = {uint32_t(owned + parted), uint32_t(owned + added), uint32_t(breaks)};
        }
        if (last && got > wanted && piece[wanted - 1] == '\r' && piece[wanted] == '\n') {
            added -= 1;  // the CR counted lone is a CR LF with the LF after the chunk
            owned += 1;
        }
        at += wanted;
    }
    // The last chunk's checkpoints past the file's end are at its end.
    for (; next < checkpointsPerChunk_; ++next)
        checkpoints[next] = {uint32_t(owned), uint32_t(owned + added), uint32_t(breaks)};
    Count &c = counts_[chunk];
    c.ownedBytes = owned;
    c.breaks = breaks;
    c.addedBytes = added;
    c.hasCr = returns > 0;
    c.done.store(true, std::memory_order_release);
}

bool FileLineIndex::Update()
{
    uint64_t before = known_;
    while (known_ < chunks_ && counts_[known_].done.load(std::memory_order_acquire)) {
        const Count &c = counts_[known_];
        // The first chunk owns its first byte; every later one begins where
        // the one before it ended.
        fileStart_.push_back(fileStart_.back() + c.ownedBytes);
        textStart_.push_back(textStart_.back() + c.ownedBytes + c.addedBytes);
        breaksBefore_.push_back(breaksBefore_.back() + c.breaks);
        hasCr_ = hasCr_ || c.hasCr;
        ++known_;
    }
    return known_ != before;
}

uint64_t FileLineIndex::LineBreaks() const
{
    uint64_t known = breaksBefore_.back(), knownFile = fileStart_.back();
    if (Exact() || knownFile == 0) return known;
    return known + uint64_t(double(known) / double(knownFile) * double(fileBytes_ - knownFile));
}

uint64_t FileLineIndex::TextBytes() const
{
    uint64_t knownText = textStart_.back(), knownFile = fileStart_.back();
    if (Exact() || knownFile == 0) return knownText + (fileBytes_ - knownFile);
    return knownText + uint64_t(double(knownText) / double(knownFile) * double(fileBytes_ - knownFile));
}

FileLinePlace FileLineIndex::checkpoint(uint64_t chunk, uint64_t k) const
{
    if (k == 0) return ChunkStart(chunk);
    if (k > checkpointsPerChunk_) return ChunkStart(chunk + 1);
    const Checkpoint &c = checkpoints_[chunk * checkpointsPerChunk_ + k - 1];
    return {breaksBefore_[chunk] + c.breaks, fileStart_[chunk] + c.fileBytes, textStart_[chunk] + c.textBytes};
}

uint64_t FileLineIndex::ChunkOfText(uint64_t textOffset) const
{
    if (textOffset >= textStart_.back()) return known_;
    return uint64_t(std::upper_bound(textStart_.begin(), textStart_.end(), textOffset) - textStart_.begin()) - 1;
}

namespace {

// The last of checkpoints 0 to `last` (ascending in `key`) whose key is
// below the bound, where checkpoint 0's is.
template <class Key>
uint64_t lastBelow(uint64_t last, uint64_t bound, Key key)
{
    uint64_t low = 0, high = last;
    while (low < high) {
        const uint64_t middle = low + (high - low + 1) / 2;
        if (key(middle) < bound) low = middle;
        else high = middle - 1;
    }
    return low;
}

}  // namespace

bool FileLineIndex::StretchOfText(uint64_t textOffset, Stretch &stretch) const
{
    const uint64_t chunk = ChunkOfText(textOffset);
    if (chunk == known_) return false;
    const uint64_t k = lastBelow(checkpointsPerChunk_, textOffset + 1,
                                 [&](uint64_t k) { return checkpoint(chunk, k).textOffset; });
    stretch = {checkpoint(chunk, k), checkpoint(chunk, k + 1)};
    return true;
}

bool FileLineIndex::StretchOfBreak(uint64_t breaks, Stretch &stretch) const
{
    // The chunk in which break number `breaks` ends, then its stretch.
    auto after = std::lower_bound(breaksBefore_.begin() + 1, breaksBefore_.end(), breaks);
    if (breaks == 0 || after == breaksBefore_.end()) return false;
    const uint64_t chunk = uint64_t(after - breaksBefore_.begin()) - 1;
    const uint64_t k = lastBelow(checkpointsPerChunk_, breaks, [&](uint64_t k) { return checkpoint(chunk, k).line; });
    stretch = {checkpoint(chunk, k), checkpoint(chunk, k + 1)};
    return true;
}

bool FileLineIndex::readStretch(const Stretch &stretch, std::vector<char> &buffer) const
{
    const size_t bytes = size_t(stretch.end.fileOffset - stretch.start.fileOffset);
    buffer.resize(bytes);
    return source_->ReadAt(stretch.start.fileOffset, buffer.data(), bytes) == bytes;
}

namespace {

// Walks a stretch's bytes break by break: `visit(endInStretch, textEnd)` for
// each, with the text offset just past the break, until it answers false.
template <class Visit>
void forEachBreak(const std::vector<char> &bytes, uint64_t textStart, Visit visit)
{
    const char *data = bytes.data(), *end = data + bytes.size();
    auto next = [end](const char *from, char byte) {
        auto *found = static_cast<const char *>(std::memchr(from, byte, size_t(end - from)));
        return found ? found : end;
    };
    const char *cr = next(data, '\r'), *lf = next(data, '\n');
    // Bytes before p that became two in the text.
    uint64_t grown = 0;
    for (const char *p = data;;) {
        if (cr < p) cr = next(p, '\r');
        if (lf < p) lf = next(p, '\n');
        const char *q = std::min(cr, lf);
        if (q == end) return;
        bool pair = *q == '\r' && q + 1 < end && q[1] == '\n';
        p = q + (pair ? 2 : 1);
        grown += pair ? 0 : 1;
        if (!visit(size_t(p - data), textStart + size_t(p - data) + grown)) return;
    }
}

}  // namespace

bool FileLineIndex::LineStart(uint64_t line, FileLinePlace &place) const
{
    if (line == 0) {
        place = {};
        return true;
    }
    Stretch stretch;
    std::vector<char> bytes;
    if (!StretchOfBreak(line, stretch) || !readStretch(stretch, bytes)) return false;
    uint64_t breaks = stretch.start.line;
    bool found = false;
    forEachBreak(bytes, stretch.start.textOffset, [&](size_t endInStretch, uint64_t textEnd) {
        if (++breaks < line) return true;
        place = {line, stretch.start.fileOffset + endInStretch, textEnd};
        found = true;
        return false;
    });
    return found;
}

bool FileLineIndex::LineOfText(uint64_t textOffset, FileLinePlace &place) const
{
    if (known_ == 0) return textOffset == 0 && LineStart(0, place);
    // Past the end of an exact index: the last line.
    if (textOffset >= textStart_.back()) {
        if (!Exact()) return false;
        return LineStart(breaksBefore_.back(), place);
    }
    Stretch stretch;
    std::vector<char> bytes;
    if (!StretchOfText(textOffset, stretch) || !readStretch(stretch, bytes)) return false;
    uint64_t line = stretch.start.line;
    bool found = false;
    forEachBreak(bytes, stretch.start.textOffset, [&](size_t endInStretch, uint64_t textEnd) {
        if (textEnd > textOffset) return false;
        place = {++line, stretch.start.fileOffset + endInStretch, textEnd};
        found = true;
        return true;
    });
    // A line that begins before the stretch: where its break ends.
    return found || LineStart(line, place);
}
