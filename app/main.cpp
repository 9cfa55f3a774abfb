// Pairpad: two plain-text files side by side.
#include "application.h"
#include "main.h"
#include "version.h"

int main(int argc, char **argv)
{
    // The program takes no command-line arguments.
    int toolkitArgc = argc > 0 ? 1 : 0;
    TApplication application(toolkitArgc, argv);
    Application->SetIdentity("pairpad", PAIRPAD_VERSION, "io.github.pairpad.Pairpad");
    Application->SetIcon({":/icons/pairpad-16.png", ":/icons/pairpad-32.png", ":/icons/pairpad-48.png"});
    Application->Initialize();
    Application->SetTitle(PAIRPAD_TITLE);
    Application->CreateForm(fmMain);
    Application->Run();
    delete fmMain;
    return 0;
}
