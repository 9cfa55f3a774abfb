// Every command of the window.
#include "main.h"

#include "application.h"
#include "version.h"

// ---- Window -----------------------------------------------------------------

void TfmMain::FormActivate() { ResizePanes(*this); }

void TfmMain::FormResize() { ResizePanes(*this); }

void TfmMain::FormClose(TCloseAction &action)
{
    // A pane still modified after its Save had its Save As cancelled: the
    // window stays open rather than lose the text.
    if (LeftPane->Unsaved()) mFileLSave->Click();
    if (LeftPane->Unsaved()) {
        action = TCloseAction::caNone;
        return;
    }
    if (RightPane->Unsaved()) mFileRSave->Click();
    if (RightPane->Unsaved()) action = TCloseAction::caNone;
}

// ---- File Left and File Right -----------------------------------------------

void TfmMain::mFileLNewClick() { LeftPane->New(); }
void TfmMain::mFileRNewClick() { RightPane->New(); }
void TfmMain::mFileLOpenClick() { LeftPane->OpenMemo(); }
void TfmMain::mFileROpenClick() { RightPane->OpenMemo(); }
void TfmMain::mFileLSaveClick() { LeftPane->Save(); }
void TfmMain::mFileRSaveClick() { RightPane->Save(); }
void TfmMain::mFileLSaveAsClick() { LeftPane->SaveAs(); }
void TfmMain::nFileRSaveAsClick() { RightPane->SaveAs(); }

void TfmMain::mFileExitClick()
{
    // The program ends without saving or asking; what is unsaved stays
    // kept, and the next start offers it back as left at Exit.
    mmLeft->LeaveJournalAtExit();
    mmRight->LeaveJournalAtExit();
    Application->Terminate();
}

// ---- Toolbar buttons: each does exactly what its menu item does --------------

void TfmMain::bbLNewClick() { mFileLNew->Click(); }
void TfmMain::bbLOpenClick() { mFileLOpen->Click(); }
void TfmMain::bbLSaveClick() { mFileLSave->Click(); }
void TfmMain::bbRNewClick() { mFileRNew->Click(); }
void TfmMain::bbROpenClick() { mFileROpen->Click(); }
void TfmMain::bbRSaveClick() { mFileRSave->Click(); }

// ---- View -------------------------------------------------------------------

void TfmMain::mViewWordwrapClick()
{
    mViewWordwrap->SetChecked(!mViewWordwrap->Checked());
    const bool wrap = mViewWordwrap->Checked();
    for (TMemo *memo : {mmLeft, mmRight}) {
        memo->SetScrollBars(wrap ? TScrollStyle::ssVertical : TScrollStyle::ssBoth);
        memo->SetWordWrap(wrap);
    }
}

void TfmMain::mViewSynchroClick()
{
    mViewSynchro->SetChecked(!mViewSynchro->Checked());
    sbM->SetVisible(mViewSynchro->Checked());
    if (sbM->Visible()) {
        mmLeft->SetScrollBars(TScrollStyle::ssHorizontal);
        mmRight->SetScrollBars(TScrollStyle::ssHorizontal);
    } else {
        mViewWordwrap->Click();
        mViewWordwrap->Click();
    }
}

void TfmMain::sbMScroll()
{
    const long long position = sbM->Position();
    // Lengths below 2^56 bytes times 100: no overflow in 64 bits. A file
    // still being counted goes by its estimated length, and the caret as far
    // as its text reaches so far.
    mmLeft->SetSelStart(mmLeft->GetTextLenEstimate() * position / 100);
    mmRight->SetSelStart(mmRight->GetTextLenEstimate() * position / 100);
    mmRight->SetSelLength(0);
    mmLeft->SetSelLength(0);
    // Each caret's row at the bar's height in its pane, so that every step
    // moves both texts, not only the one whose caret left the view.
    mmRight->ScrollCaretToHeight(int(position));
    mmLeft->ScrollCaretToHeight(int(position));
}

void TfmMain::mEditFontClick()
{
    if (!fdEdit->Execute()) return;
    mmRight->SetFont(fdEdit->Font());
    mmLeft->SetFont(fdEdit->Font());
}

// ---- Edit: the pane that holds the focus ------------------------------------

// The pane that holds the focus, or none.
static TMemo *focusedMemo(const TfmMain &window)
{
    if (window.mmLeft->Focused()) return window.mmLeft;
    if (window.mmRight->Focused()) return window.mmRight;
    return nullptr;
}

void TfmMain::mEditCopyClick()
{
    if (TMemo *memo = focusedMemo(*this)) memo->CopyToClipboard();
}

void TfmMain::mEditPasteClick()
{
    if (TMemo *memo = focusedMemo(*this)) memo->PasteFromClipboard();
}

void TfmMain::mEditCutClick()
{
    if (TMemo *memo = focusedMemo(*this)) memo->CutToClipboard();
}

// ---- Moving between the panes --------------------------------------------

// With two panes, forward and back both lead to the other one; they differ
// only from outside the panes.
void TfmMain::FocusOtherPane(bool forward)
{
    if (mmLeft->Focused()) mmRight->SetFocus();
    else if (mmRight->Focused()) mmLeft->SetFocus();
    else (forward ? mmLeft : mmRight)->SetFocus();
}

// ---- Help -------------------------------------------------------------------

std::string AboutText()
{
    // No web address: the program has none of its own yet.
    return "Pairpad version " PAIRPAD_VERSION "\r\n"
           "Copyright (C) 2026 The Pairpad developers";
}

void TfmMain::mHelpAboutClick() { ShowMessage(AboutText()); }
