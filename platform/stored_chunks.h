// A text's bytes handed to the writer where they are kept, found once on the
// text's own thread at the start of a save: the storage's blocks never
// change, so the writer may read them on another thread without asking the
// storage again. Of a file read on demand, the stretches whose text is the
// file's bytes written with the save's line breaks go as stretches of the
// file, copied as they are; the rest is read from the file on the writer's
// thread and handed on as text.
#pragma once

#include "textfile.h"
#include "text_storage.h"

#include <cstdint>
#include <memory>
#include <vector>

class FileSource;

class StoredChunks : public TextChunks {
public:
    // A text read on demand must be counted whole (LineCountExact): where
    // its count stopped on a file that cannot be read, raises EWriteError.
    StoredChunks(const TextStorage &text, TLineBreaks breaks);

    size_t Size() const override { return size_; }
    // Stretches of the file read into a buffer and handed on as pieces.
    void ForEach(const std::function<bool(const char *, size_t)> &visit) const override;
    // Reads of the file raise std::system_error where it cannot be read or
    // no longer holds the bytes counted.
    void ForEachPart(const std::function<bool(const char *, size_t)> &visit,
                     const std::function<bool(const FileStretch &)> &copy) const override;

private:
    enum class Kind { Bytes, Stretch, ChunkText };
    struct Part {
        Kind kind;
        const char *data;  // Bytes
        uint64_t offset;  // in the file: of the Stretch, or of the chunk
        uint64_t bytes;  // of the Bytes, the Stretch, or the chunk in the file
        uint64_t textBytes;  // ChunkText: what the chunk's text holds, and
        uint64_t skip;  // how far into it the part begins
        uint64_t take;
    };
    void addFileText(uint64_t textOffset, uint64_t bytes);
    void addStretch(uint64_t offset, uint64_t bytes);

    TLineBreaks breaks_;
    std::vector<Part> parts_;
    size_t size_ = 0;
#if PAIRPAD_FILE_BLOCKS
    const FileLineIndex *index_ = nullptr;
    std::shared_ptr<const FileSource> source_;
    int fd_ = -1;  // of the source, where it is a file open here
#endif
};
