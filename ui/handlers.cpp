// Every command of the window.
#include "main.h"

#include "application.h"
#include "version.h"

// ---- Window -----------------------------------------------------------------

void TfmMain::FormActivate() { ResizePanes(); }

void TfmMain::FormResize() { ResizePanes(); }

void TfmMain::FormClose(TCloseAction &action)
{
    // A pane still modified after its Save had its Save As cancelled: the
    // window stays open rather than lose the text.
    if (mmLeft->Modified()) mFileLSave->Click();
    if (mmLeft->Modified()) {
        action = TCloseAction::caNone;
        return;
    }
    if (mmRight->Modified()) mFileRSave->Click();
    if (mmRight->Modified()) action = TCloseAction::caNone;
}

// ---- File Left and File Right -----------------------------------------------

void TfmMain::mFileLNewClick()
{
    mmLeft->Lines()->Clear();
    sbName->Panel(0).SetText("");
}

void TfmMain::mFileRNewClick()
{
    mmRight->Lines()->Clear();
    sbName->Panel(1).SetText("");
}

void TfmMain::mFileLOpenClick() { OpenMemo(mmLeft, mFileLSave, odLeft, "Left"); }
void TfmMain::mFileROpenClick() { OpenMemo(mmRight, mFileRSave, odRight, "Right"); }
void TfmMain::mFileLSaveClick() { SavePane(Panes.Left); }
void TfmMain::mFileRSaveClick() { SavePane(Panes.Right); }
void TfmMain::mFileLSaveAsClick() { SavePaneAs(Panes.Left); }
void TfmMain::nFileRSaveAsClick() { SavePaneAs(Panes.Right); }

void TfmMain::mFileExitClick() { Application->Terminate(); }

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
    // At most 2^31 bytes times 100: no overflow in 64 bits.
    mmLeft->SetSelStart(mmLeft->GetTextLen() * position / 100);
    mmRight->SetSelStart(mmRight->GetTextLen() * position / 100);
    mmRight->SetSelLength(0);
    mmLeft->SetSelLength(0);
}

void TfmMain::mEditFontClick()
{
    if (!fdEdit->Execute()) return;
    mmRight->SetFont(fdEdit->Font());
    mmLeft->SetFont(fdEdit->Font());
}

// ---- Edit: the pane that holds the focus ------------------------------------

void TfmMain::mEditCopyClick()
{
    if (mmLeft->Focused()) mmLeft->CopyToClipboard();
    else if (mmRight->Focused()) mmRight->CopyToClipboard();
}

void TfmMain::mEditPasteClick()
{
    if (mmLeft->Focused()) mmLeft->PasteFromClipboard();
    else if (mmRight->Focused()) mmRight->PasteFromClipboard();
}

void TfmMain::mEditCutClick()
{
    if (mmLeft->Focused()) mmLeft->CutToClipboard();
    else if (mmRight->Focused()) mmRight->CutToClipboard();
}

// ---- Help -------------------------------------------------------------------

std::string AboutText()
{
    return "Pairpad version " PAIRPAD_VERSION "\r\n"
           "Copyright (C) 2026 The Pairpad developers\r\n"
           "https://pairpad.example.org/";
}

void TfmMain::mHelpAboutClick() { ShowMessage(AboutText()); }
