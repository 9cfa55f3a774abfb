// Moving a pane's text between the pane and its file, and the file commands
// shared by both panes.
#pragma once

#include "application.h"
#include "pane.h"

#include <string>

// Loads the file into the memo and names it in the pane's status panel; a
// missing file is reported and changes nothing.
void LoadMemo(TMemo *memo, const std::string &name);
// Writes the memo's text to the file and clears its modified flag.
void SaveMemo(TMemo *memo, const std::string &name);

// Save: to the current file when it exists, otherwise through Save As.
void SavePane(TPane &pane);
// Save As: asks for a name, which becomes the current and the shown name.
void SavePaneAs(TPane &pane);

// "<side> text not saved! Save it now?"
TModalResult AskSave(const std::string &sideWord);
// Offers to save a modified memo. Answers false when the user cancels.
bool SaveIfModified(TMemo *memo, TMenuItem *saveItem, TOpenDialog *openDialog, const std::string &sideWord);
// Offers to save, then opens a file chosen in the open dialog.
void OpenMemo(TMemo *memo, TMenuItem *saveItem, TOpenDialog *openDialog, const std::string &sideWord);
