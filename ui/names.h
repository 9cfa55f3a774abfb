// The window's components and handlers, each named once. The members of
// TfmMain, the handler table, the lookups after building and the names the
// description uses all follow from these lists, so a misspelt name fails the
// build.
#pragma once

// clang-format off
// X(kind, name) for every component, in the order the members are declared.
#define PAIRPAD_COMPONENTS(X)                                                                                     \
    X(TMemo, mmLeft) X(TMemo, mmRight) X(TStatusBar, sbName)                                                       \
    X(TToolBar, tbMain) X(TToolBar, tbLeft) X(TToolBar, tbRight) X(TScrollBar, sbM)                                \
    X(TBitBtn, bbLNew) X(TBitBtn, bbLOpen) X(TBitBtn, bbLSave) X(TBitBtn, bbRNew) X(TBitBtn, bbROpen)              \
    X(TBitBtn, bbRSave)                                                                                            \
    X(TMainMenu, mmen)                                                                                             \
    X(TMenuItem, mFile) X(TMenuItem, mFileLNew) X(TMenuItem, mFileLOpen) X(TMenuItem, mFileLSave)                  \
    X(TMenuItem, mFileLSaveAs)                                                                                     \
    X(TMenuItem, mEdit) X(TMenuItem, N2) X(TMenuItem, mEditCopy) X(TMenuItem, mEditPaste) X(TMenuItem, mEditCut)   \
    X(TMenuItem, N1) X(TMenuItem, mFileExit)                                                                       \
    X(TMenuItem, mView) X(TMenuItem, mEditFont) X(TMenuItem, N3) X(TMenuItem, mViewWordwrap)                       \
    X(TMenuItem, mViewSynchro)                                                                                     \
    X(TMenuItem, mHelp) X(TMenuItem, mHelpAbout)                                                                   \
    X(TMenuItem, FileR) X(TMenuItem, mFileRNew) X(TMenuItem, mFileROpen) X(TMenuItem, mFileRSave)                  \
    X(TMenuItem, nFileRSaveAs)                                                                                     \
    X(TOpenDialog, odLeft) X(TSaveDialog, sdLeft) X(TFontDialog, fdEdit) X(TOpenDialog, odRight)                   \
    X(TSaveDialog, sdRight)

// X(name) for every handler that takes no arguments.
#define PAIRPAD_HANDLERS(X)                                                                                       \
    X(FormActivate) X(FormResize)                                                                                  \
    X(mFileLNewClick) X(mFileLOpenClick) X(mFileLSaveClick) X(mFileLSaveAsClick)                                   \
    X(mFileRNewClick) X(mFileROpenClick) X(mFileRSaveClick) X(nFileRSaveAsClick) X(mFileExitClick)                 \
    X(bbLNewClick) X(bbLOpenClick) X(bbLSaveClick) X(bbRNewClick) X(bbROpenClick) X(bbRSaveClick)                  \
    X(mViewWordwrapClick) X(mViewSynchroClick) X(sbMScroll) X(mEditFontClick)                                      \
    X(mEditCopyClick) X(mEditPasteClick) X(mEditCutClick) X(mHelpAboutClick)

// clang-format on

// A component of the window, as the description names it; None is the
// window itself or no component.
enum class Id {
    None,
#define PAIRPAD_ID(kind, name) name,
    PAIRPAD_COMPONENTS(PAIRPAD_ID)
#undef PAIRPAD_ID
};

// A handler, as the description names it; None is no handler.
enum class Handler {
    None,
#define PAIRPAD_HANDLER(name) name,
    PAIRPAD_HANDLERS(PAIRPAD_HANDLER)
#undef PAIRPAD_HANDLER
};

// The component's name, as FindComponent knows it.
const char *NameOf(Id id);
