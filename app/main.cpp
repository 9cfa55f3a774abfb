// Pairpad: two plain-text files side by side.
#include "application.h"
#include "commandline.h"
#include "main.h"
#include "version.h"

#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Answers --help and --version, which need no window and so no display.
// Returns false when the program is to start.
bool answeredWithoutWindow(int argc, char **argv, const std::string &folder)
{
    const TCommandLine line =
        ReadCommandLine(std::vector<std::string>(argv, argv + argc), TToolkitOptions::Present, folder);
    switch (line.Action) {
    case TCommandLine::TAction::PrintHelp: {
        int coreArgc = 1;
        QCoreApplication core(coreArgc, argv);  // names the program in the help
        std::fputs(HelpText().c_str(), stdout);
        return true;
    }
    case TCommandLine::TAction::PrintVersion: std::printf("pairpad %s\n", PAIRPAD_VERSION); return true;
    default: return false;
    }
}

}  // namespace

int main(int argc, char **argv)
{
    std::error_code noFolder;
    const std::string folder = std::filesystem::current_path(noFolder).native();
    if (answeredWithoutWindow(argc, argv, folder)) return 0;

    // The toolkit takes its own options out of the arguments before "--".
    const int ownedFrom = ToolkitArgumentCount(argc, argv);
    int toolkitArgc = ownedFrom;
    TApplication application(toolkitArgc, argv);
    std::vector<std::string> arguments(argv, argv + toolkitArgc);
    arguments.insert(arguments.end(), argv + ownedFrom, argv + argc);
    const TCommandLine line = ReadCommandLine(arguments, TToolkitOptions::Removed, folder);
    if (line.Action == TCommandLine::TAction::Refuse) {
        std::fprintf(stderr, "%s: %s\n%s", argv[0], line.Error.c_str(), UsageText().c_str());
        return 2;
    }
    for (const std::string &name : line.Extra)
        std::fprintf(stderr, "%s: two files at most, one for each pane: not opening %s\n", argv[0], name.c_str());

    Application->SetIdentity("pairpad", PAIRPAD_VERSION, "io.github.pairpad.Pairpad");
    Application->SetIcon({":/icons/pairpad-16.png", ":/icons/pairpad-32.png", ":/icons/pairpad-48.png"});
    Application->Initialize();
    Application->SetTitle(PAIRPAD_TITLE);
    Application->CreateForm(fmMain);
    // The files open as Open opens a chosen file, once the window shows, so
    // that a message about one of them stands over the window; each pane's
    // file on its own, so that one that fails leaves the other to open.
    Application->Run([&line] {
        TPane *panes[] = {fmMain->LeftPane.get(), fmMain->RightPane.get()};
        for (size_t side = 0; side < line.Files.size(); ++side)
            Guarded([&] { panes[side]->LoadMemo(line.Files[side]); });
    });
    delete fmMain;
    return 0;
}
