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

// Reads the arguments, the program's name first, before the toolkit takes its
// own options (-display, -platform, ...) out of them: those are passed over
// with their values, any other option is refused. Relative file names are
// taken from the folder.
TCommandLine ReadCommandLine(const std::vector<std::string> &arguments, const std::string &folder);

// How many arguments the toolkit may take its options from: those before "--",
// so that a file named after it is never taken for one.
int ToolkitArgumentCount(int argc, char **argv);

// The file name from the folder, without "." steps or doubled slashes; ".."
// stays, since it may lead through a symbolic link. Without a folder (the
// current one was removed) a relative name stays as it is.
std::string AbsoluteFileName(const std::string &name, const std::string &folder);

// What the user is told, once the window shows, of the files named after the
// second.
std::string NotOpenedText(const std::vector<std::string> &extra);

// What --help prints, and the short usage printed with an error; both name
// the program as the running application was started.
std::string HelpText();
std::string UsageText();
