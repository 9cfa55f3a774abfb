#include "description.h"

#include "version.h"

namespace description {

const char *const CommonFilter = "Text|*.txt;*.doc;*.rtf|Source|*.pas;*.c;*.cpp;*.d;*.h|All|*.*";

const Window MainWindow = {PAIRPAD_TITLE, 119, 107, 834, 609, 826, 563, TFont{}, true};

const std::vector<Control> Controls = {
    {"mmLeft", Kind::Memo, "", TAlign::alClient, 0, 46, 382, 498, 0, true, TScrollStyle::ssVertical, true},
    {"mmRight", Kind::Memo, "", TAlign::alRight, 400, 46, 426, 498, 1, true, TScrollStyle::ssVertical, true},
    {"sbName", Kind::StatusBar, "", TAlign::alBottom, 0, 544, 826, 19, -1, true, {}, false, 0, {400, 50}},
    {"tbMain", Kind::ToolBar, "", TAlign::alTop, 0, 0, 826, 46, 3, true, {}, false, 39},
    {"tbLeft", Kind::ToolBar, "tbMain", TAlign::alNone, 0, 2, 391, 39, 0, true, {}, false, 34},
    {"tbRight", Kind::ToolBar, "tbMain", TAlign::alNone, 391, 2, 360, 39, 1, true, {}, false, 34},
    {"sbM", Kind::ScrollBar, "", TAlign::alRight, 382, 46, 18, 498, 4, false, {}, false, 0, {}, 0, 100, 0, 1, 1},
};

const std::vector<Button> Buttons = {
    {"bbLNew", "tbLeft", 0, "New Left", ":/glyph_new.bmp", "bbLNewClick"},
    {"bbLOpen", "tbLeft", 36, "Open Left", ":/glyph_open.bmp", "bbLOpenClick"},
    {"bbLSave", "tbLeft", 72, "Save Left", ":/glyph_save.bmp", "bbLSaveClick"},
    {"bbRNew", "tbRight", 0, "New Right", ":/glyph_new.bmp", "bbRNewClick"},
    {"bbROpen", "tbRight", 36, "Open Right", ":/glyph_open.bmp", "bbROpenClick"},
    {"bbRSave", "tbRight", 72, "Save Right", ":/glyph_save.bmp", "bbRSaveClick"},
};

const std::vector<MenuItem> Menu = {
    {"mFile", "File &Left", "mFileLNew", "New Left", 0, false, "mFileLNewClick"},
    {"mFile", "File &Left", "mFileLOpen", "Open &Left...", 0, false, "mFileLOpenClick"},
    {"mFile", "File &Left", "mFileLSave", "Save Left", 0, false, "mFileLSaveClick"},
    {"mFile", "File &Left", "mFileLSaveAs", "Save Left as...", 0, false, "mFileLSaveAsClick"},
    {"mEdit", "Edit", "N2", "-", 0, false, ""},
    {"mEdit", "Edit", "mEditCopy", "&Copy", 16451, false, "mEditCopyClick"},
    {"mEdit", "Edit", "mEditPaste", "&Paste", 16470, false, "mEditPasteClick"},
    {"mEdit", "Edit", "mEditCut", "C&ut", 16472, false, "mEditCutClick"},
    {"mEdit", "Edit", "N1", "-", 0, false, ""},
    {"mEdit", "Edit", "mFileExit", "&Exit", 32883, false, "mFileExitClick"},
    {"mView", "&View", "mEditFont", "&Font...", 16454, false, "mEditFontClick"},
    {"mView", "&View", "N3", "-", 0, false, ""},
    {"mView", "&View", "mViewWordwrap", "&Word Wrap", 16471, true, "mViewWordwrapClick"},
    {"mView", "&View", "mViewSynchro", "&Synchronized", 0, false, "mViewSynchroClick"},
    {"mHelp", "&Help", "mHelpAbout", "About...", 16496, false, "mHelpAboutClick"},
    {"FileR", "File &Right", "mFileRNew", "New Right", 0, false, "mFileRNewClick"},
    {"FileR", "File &Right", "mFileROpen", "Open Right...", 0, false, "mFileROpenClick"},
    {"FileR", "File &Right", "mFileRSave", "Save Right", 0, false, "mFileRSaveClick"},
    {"FileR", "File &Right", "nFileRSaveAs", "Save Right as...", 0, false, "nFileRSaveAsClick"},
};

const std::vector<Dialog> Dialogs = {
    {"odLeft", DialogKind::Open, "Open left file", 2},
    {"sdLeft", DialogKind::Save, "Save left file", 1},
    {"fdEdit", DialogKind::Font, "", 0},
    {"odRight", DialogKind::Open, "Open right file", 2},
    {"sdRight", DialogKind::Save, "Save right file", 1},
};

} // namespace description
