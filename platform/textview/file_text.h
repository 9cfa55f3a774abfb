// A file's text as the text storage keeps it, every lone CR and lone LF made
// CR LF, read on demand: the file's bytes come through the page cache, and
// a text offset is found from the line index's stretch that holds it, so a
// read costs at most a stretch's scan before it, whatever the file's size. Runs of the
// file's own bytes are handed on where they lie in the cache; only the LF or
// CR that a lone break gains comes from elsewhere.
#pragma once

#include "file_line_index.h"
#include "file_page_cache.h"

#include <functional>
#include <string>

class FileText {
public:
    FileText(const FileLineIndex &index, FilePageCache &pages) : index_(index), pages_(pages) {}

    // The text's bytes of [textOffset, textOffset + bytes), in runs, in
    // order, until `visit` answers false. Answers how many it visited: none
    // where the index has not taken in the chunk of the offset, fewer where
    // the file ends now.
    uint64_t ForEachRun(uint64_t textOffset, uint64_t bytes, const std::function<bool(const char *, size_t)> &visit) const;
    std::string Copy(uint64_t textOffset, size_t bytes) const;

private:
    const FileLineIndex &index_;
    FilePageCache &pages_;
};
