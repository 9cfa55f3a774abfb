// One side of the window: the components that play each role for it, the
// side's current file name, and its file commands.
#pragma once

#include "application.h"
#include "controls.h"
#include "dialogs.h"
#include "memo.h"
#include "menus.h"

#include <string>

class TPane {
public:
    // The components of one side; each is set by name where the window is
    // built, so no two can be swapped by their order.
    struct Parts {
        TMemo *Memo = nullptr;
        TOpenDialog *OpenDialog = nullptr;  // holds the current file name
        TSaveDialog *SaveDialog = nullptr;
        TStatusPanel *Panel = nullptr;
        TMenuItem *SaveItem = nullptr;
        TMenuItem *SaveAsItem = nullptr;
    };
    TPane(std::string sideWord, const Parts &parts);

    const std::string &SideWord() const { return sideWord_; }
    TMemo *Memo() const { return parts_.Memo; }
    TOpenDialog *OpenDialog() const { return parts_.OpenDialog; }
    TSaveDialog *SaveDialog() const { return parts_.SaveDialog; }
    TStatusPanel *Panel() const { return parts_.Panel; }

    // The file Save writes and the open dialog offers first.
    std::string CurrentFile() const { return parts_.OpenDialog->FileName(); }
    // Makes the file the pane's own: current and shown in the status panel.
    void SetCurrentFile(const std::string &name);
    // True while the text holds changes that no file holds.
    bool Unsaved() const { return parts_.Memo->Modified(); }

    // The side's commands.
    void New();
    void OpenMemo();
    void Save();
    void SaveAs();

    // Opens the file as Open does once its name is chosen: the pane takes the
    // file's text and name, or reports why not and keeps its own.
    void LoadMemo(const std::string &name);
    // Writes the text to the file and clears the modified flag. When the
    // save kept another program's version of the file beside it, a notice
    // in the pane says so.
    void SaveMemo(const std::string &name);
    // Reads the current file again, keeping the caret and the top line
    // where they were.
    void Reload();
    // Offers to save a modified text, and saves it on Yes. Answers the
    // user's answer, mrNone when nothing was asked.
    TModalResult SaveIfModified();
    // Offers the text this side lost when the program last ended without
    // saving it (Exit, a crash, a kill, a power loss, a signal), most recently
    // changed first, one question each: Yes takes it back, No deletes it,
    // Cancel leaves it and the rest for the next start. Answers whether
    // the pane took one.
    bool OfferLostText();
    // A file dropped on the pane: after the unsaved-text question (Cancel,
    // or Yes and then a cancelled Save As, keeps all), opened as Open opens a
    // chosen file.
    void OpenDroppedFile(const std::string &name);

private:
    // Another program wrote, replaced or removed the file: a notice in the
    // pane offers Reload and Keep, and never takes the keyboard.
    void fileChangedOnDisk(const std::string &name);
    // The name shown for the pane: its status panel, and the description an
    // assistive technology reads for its text.
    void showName(const std::string &name);

    std::string sideWord_;
    Parts parts_;
};

// "<side> text not saved! Save it now?"
TModalResult AskSave(const std::string &sideWord);
