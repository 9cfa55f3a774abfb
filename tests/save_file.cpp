// Saves its standard input to a file once, through the program's own writer,
// so that tests can save as another user, under a file-size limit or into a
// FIFO in a process of its own. A failure is written to standard error and
// ends it with status 1.
//
//   save_file <file>
#include "exceptions.h"
#include "textfile.h"

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: save_file <file>\n");
        return 2;
    }
    std::string text;
    char buffer[1 << 16];
    for (ssize_t n; (n = ::read(0, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    try {
        WriteTextFile(argv[1], text.data(), text.size());
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
