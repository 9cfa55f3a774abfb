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

// Hands on a file's bytes [data, data + n) as the text, in runs, until
// `emit(run, bytes)` answers false; answers whether it never did. `before`
// is the byte before them (0 where none is, or where no break is parted);
// `pendingCr` says that the CR handed on last waits for the next byte, which
// decides whether it gains an LF (at the file's end, it does). Both are
// updated for the bytes that follow.
template <class Emit>
bool EmitAsText(const char *data, size_t n, char &before, bool &pendingCr, Emit emit)
{
    static const char crlf[] = "\r\n";
    if (n == 0) return true;
    if (pendingCr && data[0] != '\n' && !emit(crlf + 1, 1)) return false;
    pendingCr = false;
    const char *run = data, *end = data + n;
    for (const char *p = data; p < end; ++p) {
        if (*p == '\n') {
            if ((p > data ? p[-1] : before) == '\r') continue;  // a CR LF as it is
            // A lone LF: the CR it gains goes before it.
            if (!emit(run, size_t(p - run)) || !emit(crlf, 1)) return false;
            run = p;
        } else if (*p == '\r') {
            if (p + 1 == end) pendingCr = true;
            else if (p[1] != '\n') {
                // A lone CR: the LF it gains goes after it.
                if (!emit(run, size_t(p + 1 - run)) || !emit(crlf + 1, 1)) return false;
                run = p + 1;
            }
        }
    }
    before = end[-1];
    return emit(run, size_t(end - run));
}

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
