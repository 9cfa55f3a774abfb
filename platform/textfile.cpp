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
#include <vector>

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

// Whether every CR of the bytes comes before an LF and every LF after a CR.
// One pass that the compiler vectorizes: a text of many short lines would
// take two calls of memchr a line.
bool onlyPairs(const char *data, size_t size)
{
    if (size == 0) return true;
    unsigned lone = unsigned(data[0] == '\n') | unsigned(data[size - 1] == '\r');
    for (size_t i = 1; i < size; ++i) lone |= unsigned(data[i] == '\n') ^ unsigned(data[i - 1] == '\r');
    return lone == 0;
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

// Makes every lone CR and lone LF of the bytes a CR LF where they lie: the
// bytes after each move up by one, into the room after them (as many bytes
// as there are lone breaks). `lone` is room for the breaks' positions, a
// piece's bytes at most. Answers the new size; notes in `anyReturn` whether
// there was a CR.
size_t normalizeInPlace(char *data, size_t size, std::vector<uint32_t> &lone, bool &anyReturn)
{
    const char *const end = data + size;
    auto next = [end](const char *from, char c) {
        const void *found = std::memchr(from, c, size_t(end - from));
        return found ? static_cast<const char *>(found) : end;
    };
    lone.clear();
    const char *cr = next(data, '\r'), *lf = next(data, '\n');
    anyReturn = anyReturn || cr != end;
    for (const char *p = data;;) {
        if (cr < p) cr = next(p, '\r');
        if (lf < p) lf = next(p, '\n');
        const char *q = std::min(cr, lf);
        if (q == end) break;
        if (q == cr && q + 1 == lf && lf != end) {
            p = q + 2;
        } else {
            lone.push_back(uint32_t(q - data));
            p = q + 1;
        }
    }
    // From the last lone break back: the bytes after break i move up by the
    // i + 1 breaks up to it, and the break becomes CR LF.
    size_t to = size;
    for (size_t i = lone.size(); i-- > 0;) {
        const size_t at = lone[i];
        std::memmove(data + at + i + 2, data + at + 1, to - at - 1);
        data[at + i] = '\r';
        data[at + i + 1] = '\n';
        to = at;
    }
    return size + lone.size();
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

// The text in a string, which gives the reader room at its end.
class StringSink : public TextSink {
public:
    void Reserve(size_t size) override { reserveForFilling(text_, size); }
    void Append(const char *data, size_t size) override
    {
        text_.resize(used_);
        text_.append(data, size);
        used_ += size;
    }
    char *Room(size_t least, size_t wanted, size_t &bytes) override
    {
        reserveForFilling(text_, used_ + std::max(least, wanted));
        text_.resize(text_.capacity());
        bytes = text_.size() - used_;
        return &text_[used_];
    }
    void Wrote(size_t bytes) override { used_ += bytes; }
    std::string Text()
    {
        text_.resize(used_);
        return std::move(text_);
    }

private:
    std::string text_;
    size_t used_ = 0;
};

// The room a read asks for: the rest of the file as its size promised, an
// eighth more for the line breaks that grow and a megabyte for a file longer
// than it said, within the capacity. A byte and its line break behind a held
// CR need 4.
constexpr size_t leastRoom = 4;
size_t wantedRoom(size_t expected, size_t readBytes, size_t capacity, size_t written)
{
    const size_t rest = expected - std::min(expected, readBytes);
    return std::min(rest + rest / 8 + (size_t(1) << 20), capacity - written) + leastRoom;
}

// The file straight into the sink's room, a piece at a time, each piece's
// line breaks made CR LF where it lies. A piece is at most half the room
// left, so that it fits however much it grows. A CR at a piece's end is
// held back, as the first byte of the next piece, until the byte after it
// is known.
TLineBreaks readIntoRoom(int fd, const std::string &name, size_t capacity, size_t expected, TextSink &sink, char *room,
                         size_t roomBytes)
{
    constexpr size_t readSize = size_t(256) << 10;  // read and normalized while in the cache
    std::vector<uint32_t> lone;
    size_t readBytes = 0, written = 0;
    bool held = false, anyReturn = false;
    for (;;) {
        if (roomBytes < leastRoom) {
            room = sink.Room(leastRoom, wantedRoom(expected, readBytes, capacity, written), roomBytes);
            if (held) room[0] = '\r';
        }
        const ssize_t n = ::read(fd, room + held, std::min(readSize, roomBytes / 2 - held));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EFOpenError(name, SysErrorMessage(errno));
        if (n == 0) break;
        readBytes += size_t(n);
        size_t size = held + size_t(n);
        held = room[size - 1] == '\r';
        size -= held;
        const size_t out = normalizeInPlace(room, size, lone, anyReturn);
        // A held CR makes two bytes, whatever follows it.
        if (out + 2 * held > capacity - written) throw EOutOfCapacity();
        if (out) sink.Wrote(out);
        written += out;
        room += out;
        roomBytes -= out;
        if (held) room[0] = '\r';
    }
    if (held) {
        room[1] = '\n';
        sink.Wrote(2);
    }
    return anyReturn || held ? TLineBreaks::CrLf : TLineBreaks::Lf;
}

// The text measured first, then handed to the sink piece by piece.
TLineBreaks readInPieces(int fd, const std::string &name, size_t capacity, TextSink &sink)
{
    // First the text is measured, reading at most one byte beyond the
    // capacity: a file that grows while it is read, or is simply too large,
    // ends there.
    const size_t limit = capacity < SIZE_MAX ? capacity + 1 : capacity;  // "no limit" must not wrap to 0
    size_t extra = 0;
    bool anyReturn = false;
    const char *piece;
    size_t size;
    PieceReader measure(fd, name, limit);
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
    if (::lseek(fd, 0, SEEK_SET) != 0) throw EFOpenError(name, SysErrorMessage(errno));
    sink.Reserve(bytes + extra);
    PieceReader read(fd, name, bytes);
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

size_t NormalizeLineBreaksInto(const char *data, size_t size, char *out)
{
    // Bytes whose breaks are CR LF already, the usual case, are one copy.
    if (onlyPairs(data, size)) {
        if (size) std::memcpy(out, data, size);
        return size;
    }
    return normalizeInto(data, size, out);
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

    // A file larger than the capacity is refused once one byte beyond it has
    // been read, and read in full if it turns out shorter by then.
    size_t expected = size_t(st.st_size);
    if (expected > capacity) {
        PieceReader probe(in.get(), name, capacity < SIZE_MAX ? capacity + 1 : capacity);
        const char *piece;
        size_t size;
        while (probe.next(piece, size)) {}
        if (probe.stoppedAtLimit()) throw EOutOfCapacity();
        if (::lseek(in.get(), 0, SEEK_SET) != 0) throw EFOpenError(name, SysErrorMessage(errno));
        expected = probe.total();
    }
    size_t roomBytes = 0;
    char *room = sink.Room(leastRoom, wantedRoom(expected, 0, capacity, 0), roomBytes);
    if (room) return readIntoRoom(in.get(), name, capacity, expected, sink, room, roomBytes);
    return readInPieces(in.get(), name, capacity, sink);
}

std::string ReadTextFile(const std::string &name, size_t capacity, TLineBreaks *breaks)
{
    StringSink sink;
    const TLineBreaks read = ReadTextFile(name, capacity, sink);
    if (breaks) *breaks = read;
    return sink.Text();
}
