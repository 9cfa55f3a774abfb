// The text of a base file as the text storage keeps it (every lone CR and
// lone LF made CR LF), read piece by piece with pread through a FileSource,
// for the journal's thread: its hash and length, and a copy of it, taken
// without the file ever being whole in memory, and without the page cache
// of the pane that shows it.
#pragma once

#include "file_source.h"

#include <cstdint>
#include <memory>
#include <string>

class BaseFileText {
public:
    static constexpr size_t pieceBytes = size_t(1) << 20;

    // The first `fileBytes` bytes of the file, the size it had when loaded.
    BaseFileText(std::shared_ptr<const FileSource> source, uint64_t fileBytes);
    // The next piece of the text; empty at the end. Raises std::system_error
    // where the file cannot be read.
    const std::string &Next();
    // Whether the file still had all its bytes: an end reached before them
    // means another program cut it short.
    bool Whole() const { return read_ == fileBytes_; }
    uint64_t TextBytes() const { return textBytes_; }

private:
    std::shared_ptr<const FileSource> source_;
    uint64_t fileBytes_;
    uint64_t read_ = 0;
    uint64_t textBytes_ = 0;
    bool ended_ = false;
    bool heldCR_ = false;  // a CR that ended the last piece, its LF maybe in the next
    std::string raw_;
    std::string text_;
};
