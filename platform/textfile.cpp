#include "textfile.h"

#include "exceptions.h"
#include "filehandle.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sizes a buffer that is about to be filled. A large one first asks the
// kernel for huge pages, where it offers them: filling ordinary pages takes a
// fault every 4 KiB, the larger part of reading a big file.
void resizeForFilling(std::string &buffer, size_t size)
{
    constexpr size_t hugePage = size_t(2) << 20;
    if (size >= 4 * hugePage && size > buffer.capacity()) {
        // The advice must come before the bytes kept are copied over.
        std::string grown;
        grown.reserve(size);
        const uintptr_t start = uintptr_t(grown.data());
        const uintptr_t begin = (start + hugePage - 1) & ~uintptr_t(hugePage - 1);
        const uintptr_t end = (start + size) & ~uintptr_t(hugePage - 1);
        if (end > begin) (void)::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
        grown.append(buffer);
        buffer.swap(grown);
    }
    buffer.resize(size);
}

// How many bytes making every lone CR and every lone LF a CR LF adds.
size_t lineBreakGrowth(const char *data, size_t size)
{
    const char *end = data + size;
    size_t extra = 0;
    for (const char *p = data; p < end; ++p) {
        if (*p == '\n') extra += (p == data || p[-1] != '\r');
        else if (*p == '\r') extra += (p + 1 == end || p[1] != '\n');
    }
    return extra;
}

// The text with every CR LF, lone CR and lone LF made CR LF; `extra` is its
// lineBreakGrowth.
std::string normalized(const char *data, size_t size, size_t extra)
{
    const char *end = data + size;
    std::string out;
    resizeForFilling(out, size + extra);
    if (extra == 0) {
        if (size) std::memcpy(&out[0], data, size);
        return out;
    }
    char *o = &out[0];
    const char *p = data;
    while (p < end) {
        const char *q = p;
        while (q < end && *q != '\r' && *q != '\n') ++q;
        std::memcpy(o, p, size_t(q - p));
        o += q - p;
        if (q == end) break;
        *o++ = '\r';
        *o++ = '\n';
        p = q + ((*q == '\r' && q + 1 < end && q[1] == '\n') ? 2 : 1);
    }
    return out;
}

} // namespace

bool FileExists(const std::string &name)
{
    struct stat st;
    return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string NormalizeLineBreaks(const char *data, size_t size)
{
    if (const void *nul = std::memchr(data, '\0', size))
        size = size_t(static_cast<const char *>(nul) - data);
    return normalized(data, size, lineBreakGrowth(data, size));
}

std::string ReadTextFile(const std::string &name, size_t capacity)
{
    FileHandle in(fileSystemCalls.open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (in.get() < 0) throw EFOpenError(name, SysErrorMessage(errno));
    struct stat st;
    if (::fstat(in.get(), &st) != 0) throw EFOpenError(name, SysErrorMessage(errno));
    if (S_ISDIR(st.st_mode)) throw EFOpenError(name, SysErrorMessage(EISDIR));
    if (!S_ISREG(st.st_mode)) throw EFOpenError(name, "Not a regular file");
    if (::flock(in.get(), LOCK_SH | LOCK_NB) != 0) throw EFOpenError(name, SysErrorMessage(errno));

    // Read at most one byte beyond the capacity: a file that grows while it
    // is read, or is simply too large, ends there. The buffer grows as bytes
    // arrive, so a huge file whose text ends early at a NUL takes little
    // memory.
    const size_t limit = capacity < SIZE_MAX ? capacity + 1 : capacity; // "no limit" must not wrap to 0
    std::string raw;
    resizeForFilling(raw, std::min({size_t(st.st_size) + 1, limit, size_t(1) << 24}));
    size_t used = 0;
    bool cutAtNul = false;
    for (;;) {
        if (used == raw.size()) {
            if (raw.size() >= limit) break;
            resizeForFilling(raw, std::min(limit, raw.size() * 2));
        }
        ssize_t n = ::read(in.get(), &raw[used], raw.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EFOpenError(name, SysErrorMessage(errno));
        if (n == 0) break;
        cutAtNul = std::memchr(&raw[used], '\0', size_t(n)) != nullptr;
        used += size_t(n);
        if (cutAtNul) break;
    }
    // Line breaks only lengthen a text, so it is too large already.
    if (used == limit && !cutAtNul) throw EOutOfCapacity();
    if (const void *nul = std::memchr(raw.data(), '\0', used)) used = size_t(static_cast<const char *>(nul) - raw.data());
    raw.resize(used);
    // Text whose line breaks are all CR LF already is kept as read.
    const size_t extra = lineBreakGrowth(raw.data(), raw.size());
    if (extra > capacity - std::min(capacity, raw.size())) throw EOutOfCapacity();
    if (extra == 0) return raw;
    return normalized(raw.data(), raw.size(), extra);
}
