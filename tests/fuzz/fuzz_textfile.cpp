// Fuzz target of the text-file reader and writer. The first byte of an input
// picks the capacity the file is read with, the rest is the file.
//
// For any bytes: NormalizeLineBreaks and ReadTextFile never crash; the text
// holds no line break but CR LF, and is what making every CR, LF and CR LF
// one CR LF gives, every other byte (NUL among them) kept; a text within the
// capacity is read whole and a larger one is refused, into a sink that takes
// pieces (told the text's size first) as into one whose rooms are a few bytes
// each (never asked for room much beyond the capacity); the reader tells a
// file without a CR by its LF breaks; the writer writes the bytes as they
// are, or with each CR LF made LF; and a file read and written back with the
// line breaks it was read with is unchanged wherever its breaks were all
// alike.
#include "exceptions.h"
#include "textfile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <memory>
#include <string>
#include <unistd.h>

#define CHECK(condition)                                                                 \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            std::fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                \
        }                                                                                \
    } while (0)

namespace {

std::string folder, rawFile, textFile;

void removeFiles()
{
    ::unlink(rawFile.c_str());
    ::unlink(textFile.c_str());
    ::rmdir(folder.c_str());
}

std::string bytesOf(const std::string &path)
{
    std::string out;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    CHECK(fd >= 0);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
    ::close(fd);
    return out;
}

// The same rule, written plainly and apart from the reader.
std::string expectedText(const char *data, size_t size)
{
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\r' || data[i] == '\n') {
            out += "\r\n";
            if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') ++i;
        } else {
            out += data[i];
        }
    }
    return out;
}

// Every CR LF made LF, written plainly.
std::string withLf(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

void write(const std::string &path, const std::string &bytes, TLineBreaks breaks = TLineBreaks::CrLf)
{
    try {
        WriteTextFile(path, bytes.data(), bytes.size(), nullptr, breaks);
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        CHECK(!"the writer failed");
    }
}

// A sink that takes the text in pieces, told its size first.
class PieceSink : public TextSink {
public:
    void Reserve(size_t size) override
    {
        CHECK(!reserved);
        reserved = true;
        size_ = size;
    }
    void Append(const char *data, size_t size) override
    {
        CHECK(reserved);
        text.append(data, size);
    }
    std::string text;
    size_t size_ = 0;
    bool reserved = false;
};

// A sink whose rooms are a few bytes each, as the bytes of `sizes` say in
// turn, each a buffer of its own, so that a room ends anywhere in the text
// and a write past one is caught.
class SmallRooms : public TextSink {
public:
    SmallRooms(const std::string &sizes, size_t capacity) : sizes_(sizes), capacity_(capacity) {}
    void Reserve(size_t) override { CHECK(!"a sink with room is given no pieces"); }
    void Append(const char *, size_t) override { CHECK(!"a sink with room is given no pieces"); }
    char *Room(size_t least, size_t wanted, size_t &bytes) override
    {
        CHECK(least >= 1 && least <= 4);
        if (capacity_ != SIZE_MAX) CHECK(wanted <= capacity_ - std::min(capacity_, text.size()) + 4);
        const unsigned char pick = sizes_.empty() ? 0 : static_cast<unsigned char>(sizes_[rooms_++ % sizes_.size()]);
        left_ = std::max(least, size_t(pick % 9));
        room_.reset(new char[left_]);
        at_ = room_.get();
        bytes = left_;
        return at_;
    }
    void Wrote(size_t bytes) override
    {
        CHECK(room_ && bytes <= left_);
        text.append(at_, bytes);
        at_ += bytes;
        left_ -= bytes;
    }
    std::string text;

private:
    const std::string &sizes_;
    size_t capacity_;
    size_t rooms_ = 0;
    std::unique_ptr<char[]> room_;
    char *at_ = nullptr;
    size_t left_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Memory-backed where there is such a folder: the writer syncs each file.
    const char *base =
        ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    std::string pattern = std::string(base) + "/pairpad-fuzz-XXXXXX";
    CHECK(::mkdtemp(&pattern[0]) != nullptr);
    folder = pattern;
    rawFile = folder + "/raw.txt";
    textFile = folder + "/text.txt";
    std::atexit(removeFiles);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t inputSize)
{
    if (inputSize == 0) return 0;
    const char *data = reinterpret_cast<const char *>(input) + 1;
    const size_t size = inputSize - 1;

    const std::string text = NormalizeLineBreaks(data, size);
    CHECK(text == expectedText(data, size));
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') CHECK(i + 1 < text.size() && text[i + 1] == '\n');
        if (text[i] == '\n') CHECK(i > 0 && text[i - 1] == '\r');
    }
    CHECK(NormalizeLineBreaks(text.data(), text.size()) == text);

    size_t capacity = SIZE_MAX;
    switch (input[0] % 4) {
    case 0: break;
    case 1: capacity = text.size(); break;
    case 2: capacity = text.empty() ? 0 : text.size() - 1; break;
    case 3: capacity = input[0] >> 2; break;
    }

    const std::string raw(data, size);
    write(rawFile, raw);
    CHECK(bytesOf(rawFile) == raw);
    bool refused = false;
    try {
        TLineBreaks breaks = TLineBreaks::CrLf;
        CHECK(ReadTextFile(rawFile, capacity, &breaks) == text);
        CHECK((breaks == TLineBreaks::Lf) == (raw.find('\r') == std::string::npos));
        write(textFile, text, breaks);
        const std::string written = bytesOf(textFile);
        CHECK(written == (breaks == TLineBreaks::Lf ? withLf(text) : text));
        if (breaks == TLineBreaks::Lf || text.size() == raw.size()) CHECK(written == raw);
    } catch (const EOutOfCapacity &) {
        refused = true;
    }
    CHECK(refused == (text.size() > capacity));

    // Into a sink that takes pieces, and into rooms that end anywhere.
    PieceSink pieces;
    SmallRooms rooms(raw, capacity);
    for (TextSink *sink : {static_cast<TextSink *>(&pieces), static_cast<TextSink *>(&rooms)}) {
        try {
            const TLineBreaks breaks = ReadTextFile(rawFile, capacity, *sink);
            CHECK(!refused);
            CHECK((breaks == TLineBreaks::Lf) == (raw.find('\r') == std::string::npos));
        } catch (const EOutOfCapacity &) {
            CHECK(refused);
        }
    }
    if (!refused) CHECK(pieces.text == text && pieces.size_ == text.size() && rooms.text == text);
    if (refused) CHECK(pieces.text.empty() && !pieces.reserved && rooms.text.size() <= capacity);

    write(textFile, text);
    CHECK(ReadTextFile(textFile, SIZE_MAX) == text);
    return 0;
}
