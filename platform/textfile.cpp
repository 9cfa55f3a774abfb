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

// Makes room in a buffer that is about to be filled. A large one first asks
// the kernel for huge pages, where it offers them: filling ordinary pages
// takes a fault every 4 KiB, the larger part of filling a big buffer.
void reserveForFilling(std::string &buffer, size_t size)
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
    buffer.reserve(size);
}

// Counts the line breaks of a text: how many bytes making every lone CR and
// every lone LF a CR LF adds.
size_t lineBreakGrowth(const char *data, size_t size)
{
    const char *end = data + size;
    size_t returns = 0, feeds = 0, pairs = 0;
    for (const char *p = data; (p = static_cast<const char *>(std::memchr(p, '\r', size_t(end - p)))); ++p) ++returns;
    for (const char *p = data; (p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)))); ++p) {
        ++feeds;
        pairs += p > data && p[-1] == '\r';
    }
    return returns + feeds - 2 * pairs;
}

// The text with every CR LF, lone CR and lone LF made CR LF, written to `out`,
// which holds its size plus `extra`, the text's lineBreakGrowth. Answers the
// bytes written.
size_t normalizeInto(const char *data, size_t size, char *out)
{
    const char *const end = data + size;
    // The next CR and the next LF at or after p, each found once by memchr.
    auto next = [end](const char *from, char c) {
        const void *found = std::memchr(from, c, size_t(end - from));
        return found ? static_cast<const char *>(found) : end;
    };
    const char *cr = next(data, '\r'), *lf = next(data, '\n');
    char *o = out;
    const char *p = data;
    while (p < end) {
        if (cr < p) cr = next(p, '\r');
        if (lf < p) lf = next(p, '\n');
        const char *q = std::min(cr, lf);
        std::memcpy(o, p, size_t(q - p));
        o += q - p;
        if (q == end) break;
        *o++ = '\r';
        *o++ = '\n';
        p = q + ((*q == '\r' && q + 1 < end && q[1] == '\n') ? 2 : 1);
    }
    return size_t(o - out);
}

std::string normalized(const char *data, size_t size, size_t extra)
{
    std::string out;
    reserveForFilling(out, size + extra);
    out.resize(size + extra);
    if (extra == 0) {
        if (size) std::memcpy(&out[0], data, size);
    } else {
        normalizeInto(data, size, &out[0]);
    }
    return out;
}

// A file read in pieces of at most a fixed size that never part a CR from
// the LF after it, up to its end or a number of bytes.
class PieceReader {
public:
    static constexpr size_t pieceSize = size_t(1) << 20;

    PieceReader(int fd, const std::string &name, size_t limit)
        : fd_(fd), name_(name), left_(limit), buffer_(new char[pieceSize + 1])
    {}

    // The next piece; false at the end.
    bool next(const char *&data, size_t &size)
    {
        size_t used = held_;
        if (held_) buffer_[0] = '\r';
        held_ = 0;
        while (!ended_ && used < pieceSize && left_ > 0) {
            ssize_t n = ::read(fd_, &buffer_[used], std::min(pieceSize - used, left_));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw EFOpenError(name_, SysErrorMessage(errno));
            if (n == 0) {
                ended_ = true;
                break;
            }
            left_ -= size_t(n);
            used += size_t(n);
        }
        // A CR at the end waits for the byte after it.
        if (used > 1 && buffer_[used - 1] == '\r' && !ended_ && left_ > 0) {
            held_ = 1;
            --used;
        }
        data = buffer_.get();
        size = used;
        total_ += used;
        return used > 0;
    }
    // Bytes handed out so far.
    size_t total() const { return total_; }
    // Whether the reading stopped at the limit rather than at the end.
    bool stoppedAtLimit() const { return left_ == 0 && !ended_; }

private:
    int fd_;
    const std::string &name_;
    size_t left_;
    std::unique_ptr<char[]> buffer_;
    size_t held_ = 0;
    size_t total_ = 0;
    bool ended_ = false;
};

class StringSink : public TextSink {
public:
    void Reserve(size_t size) override { reserveForFilling(text, size); }
    void Append(const char *data, size_t size) override { text.append(data, size); }
    std::string text;
};

}  // namespace

bool FileExists(const std::string &name)
{
    struct stat st;
    return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string NormalizeLineBreaks(const char *data, size_t size)
{
    return normalized(data, size, lineBreakGrowth(data, size));
}

TLineBreaks ReadTextFile(const std::string &name, size_t capacity, TextSink &sink)
{
    FileHandle in(fileSystemCalls.open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (in.get() < 0) throw EFOpenError(name, SysErrorMessage(errno));
    struct stat st;
    if (::fstat(in.get(), &st) != 0) throw EFOpenError(name, SysErrorMessage(errno));
    if (S_ISDIR(st.st_mode)) throw EFOpenError(name, SysErrorMessage(EISDIR));
    if (!S_ISREG(st.st_mode)) throw EFOpenError(name, "Not a regular file");
    if (::flock(in.get(), LOCK_SH | LOCK_NB) != 0) throw EFOpenError(name, SysErrorMessage(errno));

    // First the text is measured, reading at most one byte beyond the
    // capacity: a file that grows while it is read, or is simply too large,
    // ends there.
    const size_t limit = capacity < SIZE_MAX ? capacity + 1 : capacity;  // "no limit" must not wrap to 0
    size_t extra = 0;
    bool anyReturn = false;
    const char *piece;
    size_t size;
    PieceReader measure(in.get(), name, limit);
    while (measure.next(piece, size)) {
        extra += lineBreakGrowth(piece, size);
        anyReturn = anyReturn || std::memchr(piece, '\r', size);
    }
    // Line breaks only lengthen a text, so it is too large already.
    if (measure.stoppedAtLimit()) throw EOutOfCapacity();
    const size_t bytes = measure.total();
    if (extra > capacity - std::min(capacity, bytes)) throw EOutOfCapacity();

    // Then it goes to the sink piece by piece; a piece whose line breaks are
    // all CR LF already goes as read. Should the file have changed since it
    // was measured, the text read now is still held to the capacity.
    if (::lseek(in.get(), 0, SEEK_SET) != 0) throw EFOpenError(name, SysErrorMessage(errno));
    sink.Reserve(bytes + extra);
    PieceReader read(in.get(), name, bytes);
    std::unique_ptr<char[]> normalizedPiece(new char[2 * PieceReader::pieceSize]);
    size_t written = 0;
    while (read.next(piece, size)) {
        // A file without CRs gains a CR at every LF: it is normalized as it
        // goes, without counting first.
        size_t out = size;
        if (!anyReturn) {
            out = normalizeInto(piece, size, normalizedPiece.get());
            piece = normalizedPiece.get();
        } else if (lineBreakGrowth(piece, size) > 0) {
            out = normalizeInto(piece, size, normalizedPiece.get());
            piece = normalizedPiece.get();
        }
        if (out > capacity - written) throw EOutOfCapacity();
        sink.Append(piece, out);
        written += out;
    }
    return anyReturn ? TLineBreaks::CrLf : TLineBreaks::Lf;
}

std::string ReadTextFile(const std::string &name, size_t capacity, TLineBreaks *breaks)
{
    StringSink sink;
    const TLineBreaks read = ReadTextFile(name, capacity, sink);
    if (breaks) *breaks = read;
    return std::move(sink.text);
}
