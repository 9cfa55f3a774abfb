#include "pane.h"

#include "textfile.h"

#include <cctype>

TPane::TPane(std::string sideWord, const Parts &parts) : sideWord_(std::move(sideWord)), parts_(parts)
{
    // The side names its journals, so that each side is offered its own.
    std::string tag = sideWord_;
    for (char &c : tag) c = char(std::tolower((unsigned char)c));
    parts_.Memo->SetJournalTag(tag);
    parts_.Memo->OnFileChanged = [this](const std::string &name) { fileChangedOnDisk(name); };
}

void TPane::showName(const std::string &name)
{
    parts_.Panel->SetText(name);
    parts_.Memo->SetAccessibleDescription(name);
}

void TPane::SetCurrentFile(const std::string &name)
{
    parts_.OpenDialog->SetFileName(name);
    showName(name);
    // A notice about the file before is no longer this pane's.
    parts_.Memo->HideNotice();
}

void TPane::fileChangedOnDisk(const std::string &name)
{
    if (!FileExists(name)) {
        parts_.Memo->ShowNotice(name + " was deleted or moved by another program.", {"Keep"});
        return;
    }
    std::string text = name + " was changed by another program.";
    if (Unsaved())
        text += " Reload drops your changes; Keep keeps them, and a Save then keeps the other version as " + name +
                "~.";
    parts_.Memo->ShowNotice(text, {"Reload", "Keep"}, [this](int button) {
        if (button == 0) Reload();
    });
}

void TPane::Reload()
{
    TMemo *memo = parts_.Memo;
    const long long caret = memo->SelStart(), top = memo->TopLine();
    LoadMemo(CurrentFile());
    memo->SetSelStart(caret);
    memo->SetTopLine(top);
}

void TPane::New()
{
    // The pane is untitled afterwards: a Save that follows goes to Save As,
    // never silently over the file that was open.
    parts_.Memo->Lines()->Clear();
    SetCurrentFile("");
}

void TPane::LoadMemo(const std::string &name)
{
    if (!FileExists(name)) {
        ShowMessage("Cannot find file " + name);
        return;
    }
    // Only a loaded file becomes the current one: a pane that kept its text
    // must not save it over a file it could not read.
    parts_.Memo->Lines()->LoadFromFile(name);
    SetCurrentFile(name);
}

void TPane::SaveMemo(const std::string &name)
{
    // A save that writes the file leaves the text saved, its modified flag
    // clear, also when it then fails to make the file durable.
    parts_.Memo->Lines()->SaveToFile(name);
    const std::string &kept = parts_.Memo->Lines()->KeptCopy();
    if (kept.empty()) parts_.Memo->HideNotice();
    else
        parts_.Memo->ShowNotice(name + " held a version that Pairpad had not read: it is kept as " + kept + ".",
                                {"OK"});
}

void TPane::Save()
{
    if (FileExists(CurrentFile())) SaveMemo(CurrentFile());
    else parts_.SaveAsItem->Click();
}

void TPane::SaveAs()
{
    if (!parts_.SaveDialog->Execute()) return;
    SetCurrentFile(parts_.SaveDialog->FileName());
    SaveMemo(CurrentFile());
}

TModalResult AskSave(const std::string &sideWord)
{
    return MessageBoxYesNoCancel(sideWord + " text not saved! Save it now?", "Attention!");
}

TModalResult TPane::SaveIfModified()
{
    if (!Unsaved()) return TModalResult::mrNone;
    const TModalResult answer = AskSave(sideWord_);
    if (answer == TModalResult::mrYes) {
        if (FileExists(CurrentFile())) SaveMemo(CurrentFile());
        else parts_.SaveItem->Click();
    }
    return answer;
}

void TPane::OpenMemo()
{
    if (SaveIfModified() == TModalResult::mrCancel) return;
    // The dialog takes the confirmed name at once; it stays the current file
    // only once LoadMemo has loaded it.
    const std::string current = CurrentFile();
    if (!parts_.OpenDialog->Execute()) return;
    const std::string chosen = parts_.OpenDialog->FileName();
    parts_.OpenDialog->SetFileName(current);
    // Typing goes where a file was just opened.
    parts_.Memo->SetFocus();
    LoadMemo(chosen);
}

namespace {

std::string lostTextName(const TLostText &lost)
{
    return lost.FileName().empty() ? "an untitled text" : lost.FileName();
}

// Why a recovered text is no file's now.
std::string fileLeftAlone(const std::string &name)
{
    return name + (FileExists(name) ? " has changed since Pairpad opened it" : " is no longer there");
}

// Said before Yes, when the file is not as it was opened.
std::string whatYesGives(const TLostText &lost)
{
    switch (lost.WhatIsKept()) {
    case TLostText::Kept::WholeText:
        return fileLeftAlone(lost.FileName()) +
               ": Yes gives back the whole text as it was when Pairpad ended, without a file.\r\n\r\n";
    case TLostText::Kept::EditsOnly:
        return fileLeftAlone(lost.FileName()) +
               ", and it was too large to keep a copy of: Yes gives back only what was typed or pasted, without the "
               "rest of the file.\r\n\r\n";
    default: return "";
    }
}

}  // namespace

bool TPane::OfferLostText()
{
    for (TLostText &lost : parts_.Memo->LostTexts()) {
        const std::string ended = lost.LeftAtExit() ? "not saved at Exit" : "not saved when Pairpad last ended";
        const std::string question = sideWord_ + " text " + ended + ": " + lostTextName(lost) + ", last changed " +
                                     lost.ChangedAt() + ". Recover it?\r\n\r\n" + whatYesGives(lost) +
                                     "No deletes the kept text; Cancel asks again at the next start.";
        const TModalResult answer = MessageBoxYesNoCancel(question, "Recover text", TMessageIcon::Question);
        if (answer == TModalResult::mrCancel) return false;
        if (answer == TModalResult::mrNo) {
            lost.Forget();
            continue;
        }
        const std::string name = lost.FileName();
        switch (parts_.Memo->Recover(std::move(lost))) {
        case TRecovered::OntoFile: SetCurrentFile(name); break;
        case TRecovered::Untitled: SetCurrentFile(""); break;
        case TRecovered::WholeText:
            SetCurrentFile("");
            ShowMessage(fileLeftAlone(name) + ". The " + sideWord_ +
                        " pane holds the recovered text without a file: Save asks where to keep it.");
            break;
        case TRecovered::InsertedText:
            SetCurrentFile("");
            ShowMessage(fileLeftAlone(name) + ", so the changes could not be made to it again. The " + sideWord_ +
                        " pane holds only what was typed or pasted, without the rest of the file: Save asks where "
                        "to keep it.");
            break;
        }
        return true;
    }
    return false;
}

void TPane::OpenDroppedFile(const std::string &name)
{
    // With no dialog to cancel after it, a Save As cancelled after Yes keeps
    // the text as Cancel does.
    const TModalResult answer = SaveIfModified();
    if (answer == TModalResult::mrCancel || (answer == TModalResult::mrYes && Unsaved())) return;
    parts_.Memo->SetFocus();
    LoadMemo(name);
}
