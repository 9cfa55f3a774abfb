// One pane on a bare form, without the main window: its memo, dialogs,
// status panel and File menu items, wired as the window wires a side.
#pragma once

#include "pane.h"

#include <memory>
#include <string>

struct PaneFixture {
    TForm form{"form"};
    TMemo *memo = form.Create<TMemo>(&form, "mm");
    TStatusBar *bar = form.Create<TStatusBar>(&form, "sb", std::vector<int>{400, 50});
    TOpenDialog *openDialog = form.Create<TOpenDialog>("od");
    TSaveDialog *saveDialog = form.Create<TSaveDialog>("sd");
    TMenuItem *saveItem = form.Create<TMenuItem>(nullptr, "save", "Save");
    TMenuItem *saveAsItem = form.Create<TMenuItem>(nullptr, "saveAs", "Save as...");
    std::unique_ptr<TPane> pane;

    PaneFixture()
    {
        openDialog->SetTitle("Open left file");
        saveDialog->SetTitle("Save left file");
        TPane::Parts parts;
        parts.Memo = memo;
        parts.OpenDialog = openDialog;
        parts.SaveDialog = saveDialog;
        parts.Panel = &bar->Panel(0);
        parts.SaveItem = saveItem;
        parts.SaveAsItem = saveAsItem;
        pane = std::make_unique<TPane>("Left", parts);
        saveItem->OnClick = [this] { pane->Save(); };
        saveAsItem->OnClick = [this] { pane->SaveAs(); };
    }

    // The pane holds the file's text, then the user's edit of it.
    void loadThenEdit(const std::string &name, const std::string &text)
    {
        pane->LoadMemo(name);
        memo->SetText(text);
        memo->SetModified(true);
    }
};
