/*
 * Keeps the text as spans of ByteBlocks, put in order by a PieceTree. An edit first puts any new
 * bytes into blocks and then inserts or erases pieces, so blocks are only appended to and spans
 * taken earlier stay readable. Reads clamp positions to the length, walk the pieces, then walk
 * runs within each piece's block. Line numbers come from break counts the piece tree keeps, while
 * ForEachLine finds each CR LF itself across chunk edges.
 */
#include "text_storage.h"

#include <algorithm>
#include <cstring>

TextStorage::TextStorage(size_t minBlockBytes, size_t maxBlockBytes) : blocks_(minBlockBytes, maxBlockBytes) {}

TextEdit TextStorage::Insert(size_t position, const char *data, size_t bytes)
{
    position = std::min(position, LengthBytes());
    // spans_ is cleared rather than rebuilt, so its capacity carries over between inserts. Append
    // fills it with where the bytes landed, and the pieces take them from there.
    spans_.clear();
    blocks_.Append(data, bytes, spans_);
    pieces_.Insert(position, spans_);
    return {position, 0, bytes};
}

void TextStorage::Wrote(size_t bytes)
{
    spans_.clear();
    blocks_.Wrote(bytes, spans_);
    pieces_.Insert(LengthBytes(), spans_);
}

TextEdit TextStorage::Erase(size_t position, size_t bytes)
{
    position = std::min(position, LengthBytes());
    // The length is clamped after the position, so position + bytes never passes the end. An erase
    // of nothing leaves the tree untouched.
    bytes = std::min(bytes, LengthBytes() - position);
    if (bytes) pieces_.Erase(position, bytes);
    return {position, bytes, 0};
}

char TextStorage::ByteAt(size_t position) const { return pieces_.ByteAt(position); }

void TextStorage::ForEachChunk(size_t position, size_t bytes,
                               const std::function<bool(const char *, size_t)> &visit) const
{
    position = std::min(position, LengthBytes());
    bytes = std::min(bytes, LengthBytes() - position);
    if (!bytes) return;
    // going carries a false from the visitor out of the inner run walk, so the outer span walk
    // stops as well.
    bool going = true;
    pieces_.ForEachSpan(position, bytes, [&](const ByteSpan &span) {
        blocks_.ForEachRun(span, [&](const char *data, size_t length) { return going = visit(data, length); });
        return going;
    });
}

std::vector<ByteSpan> TextStorage::SpansOf(size_t position, size_t bytes) const
{
    std::vector<ByteSpan> spans;
    position = std::min(position, LengthBytes());
    bytes = std::min(bytes, LengthBytes() - position);
    if (bytes)
        pieces_.ForEachSpan(position, bytes, [&](const ByteSpan &span) {
            spans.push_back(span);
            return true;
        });
    return spans;
}

ByteRuns TextStorage::RunsOf(const std::vector<ByteSpan> &spans) const
{
    ByteRuns runs;
    runs.reserve(spans.size());
    for (const ByteSpan &span : spans) {
        // Bytes held in memory are handed by pointer, one run per block run. A span not in memory
        // is copied whole into one buffer owned by its run, which must use the array deleter to
        // match new[].
        if (InMemory(span)) {
            ForEachRunOf(span, [&](const char *data, size_t n) {
                runs.push_back({data, n});
                return true;
            });
            continue;
        }
        std::shared_ptr<char> copy(new char[span.lengthBytes], std::default_delete<char[]>());
        size_t copied = 0;
        ForEachRunOf(span, [&](const char *data, size_t n) {
            std::memcpy(copy.get() + copied, data, n);
            copied += n;
            return true;
        });
        runs.push_back({copy.get(), size_t(span.lengthBytes), std::move(copy)});
    }
    return runs;
}

std::vector<ByteSpan> TextStorage::Store(const char *data, size_t bytes)
{
    std::vector<ByteSpan> spans;
    blocks_.Append(data, bytes, spans);
    return spans;
}

std::vector<ByteSpan> TextStorage::StoreWritten(size_t least, size_t expected, const Writer &write)
{
    std::vector<ByteSpan> spans;
    for (size_t done = 0;;) {
        size_t room = 0;
        // Asks for room for the rest of the expected bytes plus least. With expected 1000 and
        // least 16, it asks 1016 at done 0, and at done 990 it asks max(1000, 1006) - 990 + 16 =
        // 32.
        char *to = blocks_.Room(least, std::max(expected, done + least) - done + least, room);
        const size_t wrote = write(to, room);
        // A writer that writes nothing ends the loop, and the spans so far are returned, possibly
        // none.
        if (!wrote) return spans;
        blocks_.Wrote(wrote, spans);
        done += wrote;
        // What follows on in the same block lengthens its span.
        const size_t n = spans.size();
        // Merges only when the new span is in the same block and starts exactly where the previous
        // one ends.
        if (n > 1 && spans[n - 2].block == spans[n - 1].block &&
            spans[n - 2].startBytes + spans[n - 2].lengthBytes == spans[n - 1].startBytes) {
            spans[n - 2].lengthBytes += spans[n - 1].lengthBytes;
            spans.pop_back();
        }
    }
}

TextEdit TextStorage::InsertSpans(size_t position, const std::vector<ByteSpan> &spans)
{
    position = std::min(position, LengthBytes());
    size_t bytes = 0;
    for (const ByteSpan &span : spans) bytes += span.lengthBytes;
    pieces_.Insert(position, spans);
    return {position, 0, bytes};
}

std::string TextStorage::Copy(size_t position, size_t bytes) const
{
    std::string out;
    position = std::min(position, LengthBytes());
    out.reserve(std::min(bytes, LengthBytes() - position));
    ForEachChunk(position, bytes, [&](const char *data, size_t length) {
        out.append(data, length);
        return true;
    });
    return out;
}

#if PAIRPAD_FILE_BLOCKS
void TextStorage::ReadOnDemand(std::shared_ptr<const FileSource> source, const FileBlockSizes &sizes)
{
    auto file = std::make_unique<FileBlock>(std::move(source), sizes);
    FileBlock *held = file.get();
    // The raw pointer is taken before the unique_ptr moves into blocks_, which then hold the
    // block.
    fileBlock_ = blocks_.AddFileBlock(std::move(file));
    file_ = held;
}

bool TextStorage::TakeInCounted()
{
    if (!file_) return false;
    file_->Index().Update();
    // What an edit that failed left out comes with the next.
    const uint64_t known = file_->KnownBytes();
    if (known == takenBytes_) return false;
    // The new text is one span of the file block, from what was taken before up to what the index
    // knows now, appended after any edits made meanwhile.
    InsertSpans(LengthBytes(), {{fileBlock_, takenBytes_, known - takenBytes_}});
    takenBytes_ = known;
    takenBreaks_ = file_->KnownBreaks();
    return true;
}

bool TextStorage::LineCountExact() const
{
    // Exact with no file, or once the index is exact and every byte it knows is taken in.
    return !file_ || (file_->Index().Exact() && takenBytes_ == file_->KnownBytes());
}

size_t TextStorage::UncountedBreaks() const
{
    // Breaks the index has counted, less those already taken in.
    return file_ ? size_t(file_->Index().LineBreaks() - takenBreaks_) : 0;
}

size_t TextStorage::LengthEstimateBytes() const
{
    if (!file_) return LengthBytes();
    const uint64_t estimate = file_->Index().TextBytes();
    // An index estimate below what was taken adds nothing, rather than wrapping around.
    return LengthBytes() + size_t(estimate > takenBytes_ ? estimate - takenBytes_ : 0);
}
#endif

size_t TextStorage::LineStart(size_t line) const
{
    if (line == 0) return 0;
    if (line > pieces_.LineBreaks()) return LengthBytes();
    return pieces_.PositionAfterBreaks(line);
}

size_t TextStorage::LineOf(size_t position) const { return pieces_.BreaksUpTo(std::min(position, LengthBytes())); }

size_t TextStorage::LineEndBytes(size_t line) const
{
    return line + 1 < LineCount() ? LineStart(line + 1) - 2 : LengthBytes();
}

namespace {

// The first CR LF wholly in [p, end), or null.
const char *breakIn(const char *p, const char *end)
{
    while (const char *cr = static_cast<const char *>(std::memchr(p, '\r', size_t(end - p)))) {
        // A CR as the range's last byte cannot be checked here, so this reports none; ForEachLine
        // keeps that CR back with pendingCr.
        if (cr + 1 == end) return nullptr;
        if (cr[1] == '\n') return cr;
        p = cr + 1;
    }
    return nullptr;
}

}  // namespace

void TextStorage::ForEachLine(size_t firstLine, size_t endLine,
                              const std::function<bool(size_t, std::string_view)> &visit, size_t longestBytes) const
{
    endLine = std::min(endLine, LineCount());
    if (firstLine >= endLine) return;
    // One byte past the limit is what lets the visitor tell a cut line by its size. SIZE_MAX is
    // kept as it is so that adding 1 cannot wrap.
    const size_t handedBytes = longestBytes == SIZE_MAX ? SIZE_MAX : longestBytes + 1;
    size_t line = firstLine;
    std::string_view held;  // the current line so far, where it lies in one chunk
    std::string joined;     // or so far, where it lies across chunks
    size_t lineBytes = 0;   // of the current line so far
    bool handedCut = false; // the current line was handed already, cut
    bool pendingCr = false; // the last chunk ended in a CR
    const auto current = [&]() { return held.empty() ? std::string_view(joined) : held.substr(0, handedBytes); };
    const auto take = [&](const char *p, size_t bytes) {
        // Once a line was handed cut, the rest of its bytes are dropped until its break.
        if (handedCut) return true;
        if (lineBytes == 0) {
            held = std::string_view(p, bytes);
        } else {
            // When a second piece of a line arrives, the first moves from held into joined. Both
            // are cut to handedBytes, so joined never grows past it.
            if (!held.empty()) joined.assign(held.substr(0, handedBytes));
            held = {};
            joined.append(p, std::min(bytes, handedBytes - joined.size()));
        }
        lineBytes += bytes;
        if (lineBytes <= longestBytes) return true;
        // Passing longestBytes hands the line now, cut, and marks it so endOfLine does not hand it
        // again.
        handedCut = true;
        return visit(line, current());
    };
    const auto endOfLine = [&]() {
        const bool going = handedCut || visit(line, current());
        ++line;
        held = {};
        joined.clear();
        lineBytes = 0;
        handedCut = false;
        return going;
    };
    const size_t start = LineStart(firstLine);
    bool going = true;
    // The walk ends at LineStart(endLine), so it includes the break that ends line endLine - 1.
    ForEachChunk(start, LineStart(endLine) - start, [&](const char *p, size_t bytes) {
        const char *const end = p + bytes;
        while (going && p < end) {
            if (pendingCr) {
                pendingCr = false;
                if (*p == '\n') {
                    ++p;
                    going = endOfLine();
                    continue;
                }
                going = take("\r", 1);  // a lone CR, part of its line
                if (!going) break;
            }
            const char *const lineBreak = breakIn(p, end);
            if (!lineBreak) {
                // A chunk-ending CR is kept back, for its LF may open the next chunk. A chunk
                // ending "ab\r" followed by one starting "\ncd" gives the line "ab".
                pendingCr = end[-1] == '\r';
                going = take(p, size_t(end - p) - (pendingCr ? 1 : 0));
                break;
            }
            if (lineBytes == 0) {  // the whole line lies in this chunk
                // With nothing gathered yet, the line is handed in place, cut to handedBytes,
                // without going through take.
                going = visit(line, std::string_view(p, std::min(size_t(lineBreak - p), handedBytes)));
                ++line;
            } else {
                going = take(p, size_t(lineBreak - p)) && endOfLine();
            }
            // Steps over both bytes of the break.
            p = lineBreak + 2;
        }
        return going;
    });
    // The text's last line, which no break ends.
    if (!going || line == endLine) return;
    // The last line is visited only if the walk went on and stopped short of endLine. A CR kept
    // back at the text's end is that line's last byte.
    if (!pendingCr || take("\r", 1)) endOfLine();
}
