#include "file_text.h"

#include <algorithm>
#include <cstring>

uint64_t FileText::ForEachRun(uint64_t textOffset, uint64_t bytes,
                              const std::function<bool(const char *, size_t)> &visit) const
{
    FileLineIndex::Stretch stretch;
    if (bytes == 0 || !index_.StretchOfText(textOffset, stretch)) return 0;
    // Walk the file from the start of the offset's stretch, where no break is
    // parted (so the byte before it is no CR that an LF there pairs with),
    // counting text offsets, and hand on what falls in the range.
    const FileLinePlace start = stretch.start;
    const uint64_t wantedEnd = textOffset + bytes;
    uint64_t text = start.textOffset, visited = 0;
    bool going = true;
    // Text bytes [text, text + n) at `data`: the part in the range goes on.
    auto hand = [&](const char *data, uint64_t n) {
        const uint64_t from = std::max(text, textOffset), to = std::min(text + n, wantedEnd);
        if (from < to) {
            visited += to - from;
            going = visit(data + (from - text), size_t(to - from)) && visited < bytes;
        }
        text += n;
        return going;
    };
    char before = 0;  // the byte before the run
    bool pendingCr = false;  // a CR handed on ends the last run: the next byte decides
    uint64_t file = start.fileOffset;
    while (going && text < wantedEnd) {
        bool ended = true;
        pages_.ForEachRun(file, pages_.PageBytes(), [&](const char *data, size_t n) {
            ended = false;
            file += n;
            return EmitAsText(data, n, before, pendingCr, hand);
        });
        if (ended) {
            if (going && pendingCr) hand("\n", 1);  // the file ends in a lone CR
            break;
        }
    }
    return visited;
}

std::string FileText::Copy(uint64_t textOffset, size_t bytes) const
{
    std::string out;
    ForEachRun(textOffset, bytes, [&](const char *data, size_t n) {
        out.append(data, n);
        return true;
    });
    return out;
}
