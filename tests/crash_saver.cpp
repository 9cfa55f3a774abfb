// The process the crash test kills: saves two texts over one file in turn,
// for ever, through the program's own writer, and writes one byte to
// standard output when it starts and after every finished save.
//
//   crash_saver <file> <first text> <second text>
//
// The file is expected to hold the first text; the first save writes the
// second.
#include "exceptions.h"
#include "textfile.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

static std::string contentOf(const char *path)
{
    std::string bytes;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    char buffer[1 << 16];
    ssize_t n;
    while (fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, size_t(n));
    if (fd >= 0) ::close(fd);
    return bytes;
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: crash_saver <file> <first text> <second text>\n");
        return 2;
    }
    const std::string texts[2] = {contentOf(argv[3]), contentOf(argv[2])};
    char signal = 'r';
    if (::write(1, &signal, 1) != 1) return 1;
    for (unsigned long save = 0;; ++save) {
        const std::string &text = texts[save % 2];
        try {
            WriteTextFile(argv[1], text.data(), text.size());
        } catch (const Exception &e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        signal = 's';
        if (::write(1, &signal, 1) != 1) return 1;
    }
}
