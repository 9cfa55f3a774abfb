#include "stored_chunks.h"

#include "exceptions.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

StoredChunks::StoredChunks(const TextStorage &text, TLineBreaks breaks) : breaks_(breaks)
{
#if PAIRPAD_FILE_BLOCKS
    if (const FileBlock *file = text.OnDemandFile()) {
        if (!text.LineCountExact())
            throw EWriteError("Stream write error. The text could not be read whole from its file: " +
                              SysErrorMessage(file->Index().Failed() ? file->Index().Failed() : EIO));
        index_ = &file->Index();
        source_ = index_->Source();
        if (auto *open = dynamic_cast<const FdFileSource *>(source_.get())) fd_ = open->Descriptor();
        for (const ByteSpan &span : text.SpansOf(0, text.LengthBytes())) {
            if (!text.InMemory(span)) {
                addFileText(span.startBytes, span.lengthBytes);
                continue;
            }
            text.ForEachRunOf(span, [&](const char *data, size_t size) {
                parts_.push_back({Kind::Bytes, data, 0, size, 0, 0, 0});
                return true;
            });
        }
        size_ = text.LengthBytes();
        return;
    }
#endif
    text.ForEachChunk(0, text.LengthBytes(), [&](const char *data, size_t size) {
        parts_.push_back({Kind::Bytes, data, 0, size, 0, 0, 0});
        size_ += size;
        return true;
    });
}

// Chunk by chunk of the index: a chunk whose text is its bytes written with
// the save's breaks goes as a stretch, any part of it where the breaks are
// CR LF and it gains no byte (no lone CR or LF); with LF breaks, only a
// whole chunk, which holds no CR (a file saved with LF breaks has none).
// The rest is read and made text when it is written.
void StoredChunks::addFileText(uint64_t textOffset, uint64_t bytes)
{
#if PAIRPAD_FILE_BLOCKS
    uint64_t at = textOffset;
    const uint64_t end = textOffset + bytes;
    for (uint64_t chunk = index_->ChunkOfText(at); at < end && chunk < index_->ChunksKnown(); ++chunk) {
        const FileLinePlace start = index_->ChunkStart(chunk), next = index_->ChunkStart(chunk + 1);
        const uint64_t to = std::min(end, next.textOffset);
        const uint64_t textBytes = next.textOffset - start.textOffset, fileBytes = next.fileOffset - start.fileOffset;
        const bool whole = at == start.textOffset && to == next.textOffset;
        const bool asBytes = breaks_ == TLineBreaks::Lf ? whole && textBytes - fileBytes == next.line - start.line
                                                        : textBytes == fileBytes;
        if (asBytes) addStretch(start.fileOffset + (at - start.textOffset), whole ? fileBytes : to - at);
        else parts_.push_back({Kind::ChunkText, nullptr, start.fileOffset, fileBytes, textBytes, at - start.textOffset, to - at});
        at = to;
    }
#else
    (void)textOffset;
    (void)bytes;
#endif
}

void StoredChunks::addStretch(uint64_t offset, uint64_t bytes)
{
    if (!parts_.empty() && parts_.back().kind == Kind::Stretch && parts_.back().offset + parts_.back().bytes == offset) {
        parts_.back().bytes += bytes;
        return;
    }
    parts_.push_back({Kind::Stretch, nullptr, offset, bytes, 0, 0, 0});
}

void StoredChunks::ForEach(const std::function<bool(const char *, size_t)> &visit) const
{
    ForEachPart(visit, nullptr);
}

void StoredChunks::ForEachPart(const std::function<bool(const char *, size_t)> &visit,
                               const std::function<bool(const FileStretch &)> &copy) const
{
#if PAIRPAD_FILE_BLOCKS
    std::vector<char> bytes, text;  // reused from part to part
    // Exactly `size` bytes of the file at `offset`: fewer mean it was cut
    // short since it was counted.
    auto read = [&](uint64_t offset, size_t size) {
        bytes.resize(size);
        for (size_t got = 0; got < size;) {
            const size_t n = source_->ReadAt(offset + got, bytes.data() + got, size - got);
            if (n == 0) throw std::system_error(ENODATA, std::generic_category(), "read");
            got += n;
        }
    };
    constexpr size_t pieceBytes = size_t(1) << 20;
#else
    (void)copy;
#endif
    for (const Part &part : parts_) {
        switch (part.kind) {
        case Kind::Bytes:
            if (!visit(part.data, size_t(part.bytes))) return;
            break;
#if PAIRPAD_FILE_BLOCKS
        case Kind::Stretch:
            if (fd_ >= 0 && copy) {
                if (!copy({fd_, part.offset, part.bytes})) return;
                break;
            }
            for (uint64_t at = 0; at < part.bytes; at += pieceBytes) {
                const size_t size = size_t(std::min<uint64_t>(pieceBytes, part.bytes - at));
                read(part.offset + at, size);
                if (!visit(bytes.data(), size)) return;
            }
            break;
        case Kind::ChunkText:
            if (fd_ >= 0 && copy) {
                if (!copy({fd_, part.offset, part.bytes, true, part.skip, part.take})) return;
                break;
            }
            read(part.offset, size_t(part.bytes));
            text.resize(2 * bytes.size());
            if (NormalizeLineBreaksInto(bytes.data(), bytes.size(), text.data()) != part.textBytes)
                throw std::system_error(ENODATA, std::generic_category(), "read");  // not the bytes counted
            if (!visit(text.data() + part.skip, size_t(part.take))) return;
            break;
#else
        default: break;
#endif
        }
    }
}
