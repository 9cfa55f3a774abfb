#include "text_storage.h"

#include <algorithm>

TextStorage::TextStorage(size_t minBlockBytes, size_t maxBlockBytes) : blocks_(minBlockBytes, maxBlockBytes) {}

TextEdit TextStorage::Insert(size_t position, const char *data, size_t bytes)
{
    position = std::min(position, LengthBytes());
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
    pieces_.ForEachSpan(position, bytes, [&](const ByteSpan &span) {
        return visit(blocks_.Data(span.block) + span.startBytes, span.lengthBytes);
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
    for (const ByteSpan &span : spans) runs.push_back({BytesOf(span), span.lengthBytes});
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
        char *to = blocks_.Room(least, std::max(expected, done + least) - done + least, room);
        const size_t wrote = write(to, room);
        if (!wrote) return spans;
        blocks_.Wrote(wrote, spans);
        done += wrote;
        // What follows on in the same block lengthens its span.
        const size_t n = spans.size();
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

size_t TextStorage::LineStart(size_t line) const
{
    if (line == 0) return 0;
    if (line >= LineCount()) return LengthBytes();
    return pieces_.PositionAfterBreaks(line);
}

size_t TextStorage::LineOf(size_t position) const { return pieces_.BreaksUpTo(std::min(position, LengthBytes())); }
