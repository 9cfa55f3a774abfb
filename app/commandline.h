// The command line: pairpad [options] [--] [LEFT [RIGHT]].
#pragma once

#include <string>
#include <vector>

struct TCommandLine {
    enum class TAction { Run, PrintHelp, PrintVersion, Refuse };
    TAction Action = TAction::Run;
    // The files to open at start, made absolute: the left pane's, then the right's.
    std::vector<std::string> Files;
    // Files named after the second, which no pane can take.
    std::vector<std::string> Extra;
    // Why the line was refused.
    std::string Error;
};

// Whether the toolkit's own options (-display, -platform, ...) are still among
// the arguments: before the application object takes them out they are
// passed over, afterwards every option left must be one of ours.
enum class TToolkitOptions { Present, Removed };

// Reads the arguments, the program's name first. Relative file names are taken
// from the folder.
TCommandLine ReadCommandLine(const std::vector<std::string> &arguments, TToolkitOptions toolkitOptions,
                             const std::string &folder);

// How many arguments the toolkit may take its options from: those before "--",
// so that a file named after it is never taken for one.
int ToolkitArgumentCount(int argc, char **argv);

// The file name from the folder, without "." steps or doubled slashes; ".."
// stays, since it may lead through a symbolic link. Without a folder (the
// current one was removed) a relative name stays as it is.
std::string AbsoluteFileName(const std::string &name, const std::string &folder);

// What --help prints, and the short usage printed with an error; both name
// the program as the running application was started.
std::string HelpText();
std::string UsageText();
