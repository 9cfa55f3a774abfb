/*
 * Reads and writes a memo's text, with the open dialog's file name serving as the current file.
 * SaveIfModified asks through AskSave and, on Yes, writes to that file or falls back to the Save
 * menu item. OpenMemo runs that question, then the open dialog, then LoadMemo, and stops at the
 * first step that declines.
 */
#include "files.h"

#include "textfile.h"

void LoadMemo(TMemo *memo, const std::string &name)
{
    TPane &pane = Panes.ForMemo(memo);
    if (!FileExists(name)) {
        ShowMessage("Cannot find file " + name);
        return;
    }
    memo->Lines()->LoadFromFile(name);
    pane.Panel->SetText(name);
}

void SaveMemo(TMemo *memo, const std::string &name)
{
    memo->Lines()->SaveToFile(name);
    memo->SetModified(false);
}

void SavePane(TPane &pane)
{
    const std::string name = pane.OpenDialog->FileName();
    if (FileExists(name)) SaveMemo(pane.Memo, name);
    else pane.SaveAsItem->Click();
}

void SavePaneAs(TPane &pane)
{
    if (!pane.SaveDialog->Execute()) return;
    // Putting the name in the open dialog first makes later saves write to it.
    pane.OpenDialog->SetFileName(pane.SaveDialog->FileName());
    pane.Panel->SetText(pane.SaveDialog->FileName());
    SaveMemo(pane.Memo, pane.OpenDialog->FileName());
}

TModalResult AskSave(const std::string &sideWord)
{
    return MessageBoxYesNoCancel(sideWord + " text not saved! Save it now?", "Attention!");
}

bool SaveIfModified(TMemo *memo, TMenuItem *saveItem, TOpenDialog *openDialog, const std::string &sideWord)
{
    if (!memo->Modified()) return true;
    switch (AskSave(sideWord)) {
    case TModalResult::mrYes:
        // With no existing file the Save item's click runs, and true follows once it returns.
        if (FileExists(openDialog->FileName())) SaveMemo(memo, openDialog->FileName());
        else saveItem->Click();
        return true;
    case TModalResult::mrNo:
        return true;
    // Cancel or any other result answers false, so OpenMemo stops before its dialog.
    default:
        return false;
    }
}

void OpenMemo(TMemo *memo, TMenuItem *saveItem, TOpenDialog *openDialog, const std::string &sideWord)
{
    if (!SaveIfModified(memo, saveItem, openDialog, sideWord)) return;
    if (!openDialog->Execute()) return;
    LoadMemo(memo, openDialog->FileName());
}
