/*
 * Describes the main window as constant tables rather than code: the window's client size, the
 * controls with their alignment and design bounds, the toolbar buttons, the menu entries, the
 * dialogs, the pane keys and the accessible names. Rows refer to one another only by Id, for
 * example tbLeft and tbRight naming tbMain as their parent, and menu and button rows name the
 * Handler their click runs. The window tests check the built window against these figures, such as
 * the 826 by 563 client area and the 46-pixel toolbar.
 */
#include "description.h"

#include "version.h"

namespace description {

// Pairs a description with its patterns, separated by '|', with patterns inside a pair separated
// by ';'.
const char *const CommonFilter = "Text|*.txt;*.doc;*.rtf|Source|*.pas;*.c;*.cpp;*.d;*.h|All|*.*";

// 826 by 563 is the client size that windowAsBuilt expects.
const Window MainWindow = {PAIRPAD_TITLE, 119, 107, 826, 563, TFont{}, true};

// The layout adds up: the 46-pixel toolbar over the 19-pixel status bar at 544 leaves 498 for the
// panes. The hidden 18-wide bar at 382 fills the gap between the left pane's 382 and the right
// pane's start at 400, and the status bar's panels are 400 and 50 wide.
const std::vector<Control> Controls = {
    {Id::mmLeft, Kind::Memo, Id::None, TAlign::alClient, 0, 46, 382, 498, 0, true, TScrollStyle::ssVertical, true},
    {Id::mmRight, Kind::Memo, Id::None, TAlign::alRight, 400, 46, 426, 498, 1, true, TScrollStyle::ssVertical, true},
    {Id::sbName, Kind::StatusBar, Id::None, TAlign::alBottom, 0, 544, 826, 19, -1, true, {}, false, 0, {400, 50}},
    {Id::tbMain, Kind::ToolBar, Id::None, TAlign::alTop, 0, 0, 826, 46, 3, true, {}, false, 39},
    {Id::tbLeft, Kind::ToolBar, Id::tbMain, TAlign::alNone, 0, 2, 391, 39, 0, true, {}, false, 34},
    {Id::tbRight, Kind::ToolBar, Id::tbMain, TAlign::alNone, 391, 2, 360, 39, 1, true, {}, false, 34},
    {Id::sbM,
     Kind::ScrollBar,
     Id::None,
     TAlign::alRight,
     382,
     46,
     18,
     498,
     4,
     false,
     {},
     false,
     0,
     {},
     0,
     100,
     0,
     1,
     1},
};

// Lefts of 0, 36 and 72 are counted within each button's own toolbar, and the hint becomes the
// tooltip.
const std::vector<Button> Buttons = {
    {Id::bbLNew, Id::tbLeft, 0, "New Left", ":/glyph_new.bmp", Handler::bbLNewClick},
    {Id::bbLOpen, Id::tbLeft, 36, "Open Left", ":/glyph_open.bmp", Handler::bbLOpenClick},
    {Id::bbLSave, Id::tbLeft, 72, "Save Left", ":/glyph_save.bmp", Handler::bbLSaveClick},
    {Id::bbRNew, Id::tbRight, 0, "New Right", ":/glyph_new.bmp", Handler::bbRNewClick},
    {Id::bbROpen, Id::tbRight, 36, "Open Right", ":/glyph_open.bmp", Handler::bbROpenClick},
    {Id::bbRSave, Id::tbRight, 72, "Save Right", ":/glyph_save.bmp", Handler::bbRSaveClick},
};

// Rows are grouped by menu, with the menu's caption repeated on each row. Captions are raw, so
// TidyMenu adds the missing mnemonics and hides N2, the separator that opens Edit. Word Wrap is
// the only item that starts checked.
const std::vector<MenuItem> Menu = {
    {Id::mFile, "File &Left", Id::mFileLNew, "New Left", 0, false, Handler::mFileLNewClick},
    {Id::mFile, "File &Left", Id::mFileLOpen, "Open &Left...", 0, false, Handler::mFileLOpenClick},
    {Id::mFile, "File &Left", Id::mFileLSave, "Save Left", 0, false, Handler::mFileLSaveClick},
    {Id::mFile, "File &Left", Id::mFileLSaveAs, "Save Left as...", 0, false, Handler::mFileLSaveAsClick},
    {Id::mEdit, "Edit", Id::N2, "-", 0, false, Handler::None},
    {Id::mEdit, "Edit", Id::mEditCopy, "&Copy", 16451, false, Handler::mEditCopyClick},
    {Id::mEdit, "Edit", Id::mEditPaste, "&Paste", 16470, false, Handler::mEditPasteClick},
    {Id::mEdit, "Edit", Id::mEditCut, "C&ut", 16472, false, Handler::mEditCutClick},
    {Id::mEdit, "Edit", Id::N1, "-", 0, false, Handler::None},
    {Id::mEdit, "Edit", Id::mFileExit, "&Exit", 32883, false, Handler::mFileExitClick},
    {Id::mView, "&View", Id::mEditFont, "&Font...", 16454, false, Handler::mEditFontClick},
    {Id::mView, "&View", Id::N3, "-", 0, false, Handler::None},
    {Id::mView, "&View", Id::mViewWordwrap, "&Word Wrap", 16471, true, Handler::mViewWordwrapClick},
    {Id::mView, "&View", Id::mViewSynchro, "&Synchronized", 0, false, Handler::mViewSynchroClick},
    {Id::mHelp, "&Help", Id::mHelpAbout, "About...", 16496, false, Handler::mHelpAboutClick},
    {Id::FileR, "File &Right", Id::mFileRNew, "New Right", 0, false, Handler::mFileRNewClick},
    {Id::FileR, "File &Right", Id::mFileROpen, "Open Right...", 0, false, Handler::mFileROpenClick},
    {Id::FileR, "File &Right", Id::mFileRSave, "Save Right", 0, false, Handler::mFileRSaveClick},
    {Id::FileR, "File &Right", Id::nFileRSaveAs, "Save Right as...", 0, false, Handler::nFileRSaveAsClick},
};

// These titles are what the tests' dialog scripts match, such as "Save left file".
const std::vector<Dialog> Dialogs = {
    {Id::odLeft, DialogKind::Open, "Open left file", 2},
    {Id::sdLeft, DialogKind::Save, "Save left file", 1},
    {Id::fdEdit, DialogKind::Font, "", 0},
    {Id::odRight, DialogKind::Open, "Open right file", 2},
    {Id::sdRight, DialogKind::Save, "Save right file", 1},
};

const std::vector<PaneKey> PaneKeys = {
    {16393, true},  // Ctrl+Tab
    {24585, false},  // Shift+Ctrl+Tab
    {117, true},  // F6
    {8309, false},  // Shift+F6
};

// Only the two panes and the bar receive accessible names.
const std::vector<AccessibleName> AccessibleNames = {
    {Id::mmLeft, "Left pane"},
    {Id::mmRight, "Right pane"},
    {Id::sbM, "Synchronized position"},
};

}  // namespace description
