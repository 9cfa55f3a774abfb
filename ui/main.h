// The main window: its components by name and the handlers that hold every
// command. It is built from the description in description.cpp.
#pragma once

#include "controls.h"
#include "dialogs.h"
#include "files.h"
#include "memo.h"
#include "menus.h"

#include <string>

class TfmMain : public TForm {
public:
    TfmMain();

    // Panes and bars.
    TMemo *mmLeft;
    TMemo *mmRight;
    TStatusBar *sbName;
    TToolBar *tbMain;
    TToolBar *tbLeft;
    TToolBar *tbRight;
    TScrollBar *sbM;
    TBitBtn *bbLNew, *bbLOpen, *bbLSave;
    TBitBtn *bbRNew, *bbROpen, *bbRSave;

    // Menus.
    TMainMenu *mmen;
    TMenuItem *mFile, *mFileLNew, *mFileLOpen, *mFileLSave, *mFileLSaveAs;
    TMenuItem *mEdit, *N2, *mEditCopy, *mEditPaste, *mEditCut, *N1, *mFileExit;
    TMenuItem *mView, *mEditFont, *N3, *mViewWordwrap, *mViewSynchro;
    TMenuItem *mHelp, *mHelpAbout;
    TMenuItem *FileR, *mFileRNew, *mFileROpen, *mFileRSave, *nFileRSaveAs;

    // Dialogs.
    TOpenDialog *odLeft, *odRight;
    TSaveDialog *sdLeft, *sdRight;
    TFontDialog *fdEdit;

    // Window events.
    void FormActivate();
    void FormResize();
    void FormClose(TCloseAction &action);

    // File Left and File Right.
    void mFileLNewClick();
    void mFileLOpenClick();
    void mFileLSaveClick();
    void mFileLSaveAsClick();
    void mFileRNewClick();
    void mFileROpenClick();
    void mFileRSaveClick();
    void nFileRSaveAsClick();
    void mFileExitClick();

    // Toolbar buttons.
    void bbLNewClick();
    void bbLOpenClick();
    void bbLSaveClick();
    void bbRNewClick();
    void bbROpenClick();
    void bbRSaveClick();

    // View, Edit and Help.
    void mViewWordwrapClick();
    void mViewSynchroClick();
    void sbMScroll();
    void mEditFontClick();
    void mEditCopyClick();
    void mEditPasteClick();
    void mEditCutClick();
    void mHelpAboutClick();

private:
    template <class T> T *find(const std::string &name);
    void build();
    void fillPaneTable();
};

extern TfmMain *fmMain;

// Splits the window between the panes: the right pane takes half the outer
// width, the left the rest; toolbars and status panels follow.
void ResizePanes();

// The text of the About message.
std::string AboutText();
