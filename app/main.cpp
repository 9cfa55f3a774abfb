// Pairpad: two plain-text files side by side.
#include "application.h"
#include "commandline.h"
#include "main.h"
#include "version.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Answers --help, --version and a refused line, which need no window and so
// no display. Returns the exit status then, or -1 when the program is to start.
int answeredWithoutWindow(const TCommandLine &line, char **argv)
{
    if (line.Action == TCommandLine::TAction::Run) return -1;
    if (line.Action == TCommandLine::TAction::PrintVersion) {
        std::printf("pairpad %s\n", PAIRPAD_VERSION);
        return 0;
    }
    int coreArgc = 1;
    QCoreApplication core(coreArgc, argv);  // names the program in the help and the usage
    if (line.Action == TCommandLine::TAction::PrintHelp) {
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    }
    std::fprintf(stderr, "%s: %s\n%s", argv[0], line.Error.c_str(), UsageText().c_str());
    return 2;
}

// Where unsaved text is kept through a crash, as the desktop keeps a
// program's state: empty, and none kept, without a home folder.
std::string journalFolder()
{
    const char *state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/pairpad";
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state/pairpad";
    return std::string();
}

}  // namespace

int main(int argc, char **argv)
{
    std::error_code noFolder;
    const std::string folder = std::filesystem::current_path(noFolder).native();
    const TCommandLine line = ReadCommandLine(std::vector<std::string>(argv, argv + argc), folder);
    if (const int status = answeredWithoutWindow(line, argv); status >= 0) return status;
    for (const std::string &name : line.Extra)
        std::fprintf(stderr, "%s: two files at most, one for each pane: not opening %s\n", argv[0], name.c_str());

    // The toolkit takes its own options out of the arguments before "--".
    int toolkitArgc = ToolkitArgumentCount(argc, argv);
    TApplication application(toolkitArgc, argv);
    Application->SetIdentity("pairpad", PAIRPAD_VERSION, "io.github.pairpad.Pairpad");
    Application->SetIcon({":/icons/pairpad-16.png", ":/icons/pairpad-32.png", ":/icons/pairpad-48.png"});
    Application->Initialize();
    Application->SetTitle(PAIRPAD_TITLE);
    Application->EndOnSignals();
    const std::string journals = journalFolder();
    TMemo::SetJournalFolder(journals);
    TMemo::SetJournalFailureHandler([journals](const std::string &reason) {
        ShowMessage("Unsaved text is not kept safe from a crash: Pairpad cannot write to " + journals + " (" + reason +
                    "). Save your text to keep it; Pairpad goes on trying.");
    });
    Application->CreateForm(fmMain);
    // The files open as Open opens a chosen file, once the window shows, so
    // that a message about one of them stands over the window; each pane's
    // file on its own, so that one that fails leaves the other to open.
    // Files beyond the second are told of last, over the filled panes. Text
    // a crash left unsaved is offered first: a pane that takes it back does
    // not open the file named for it.
    Application->Run([&line] {
        TPane *panes[] = {fmMain->LeftPane.get(), fmMain->RightPane.get()};
        for (size_t side = 0; side < 2; ++side) {
            bool recovered = false;
            Guarded([&] { recovered = panes[side]->OfferLostText(); });
            if (!recovered && side < line.Files.size()) Guarded([&] { panes[side]->LoadMemo(line.Files[side]); });
        }
        if (!line.Extra.empty()) ShowMessage(NotOpenedText(line.Extra));
    });
    delete fmMain;
    return 0;
}
