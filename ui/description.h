// The window as data: components in creation order with their places, sizes
// and settings, the menus, the toolbar buttons and the dialogs.
#pragma once

#include "controls.h"
#include "memo.h"

#include <vector>

namespace description {

struct Window {
    const char *caption;
    int left, top, width, height;  // outer frame
    int clientWidth, clientHeight;
    TFont font;
    bool showHint;
};

enum class Kind { Memo, StatusBar, ToolBar, ScrollBar };

struct Control {
    const char *name;
    Kind kind;
    const char *parent;  // "" for the window
    TAlign align;
    int left, top, width, height;
    int tabOrder;  // -1: no tab stop
    bool visible;
    // Settings of the kind: memos' scroll bars and wrap, toolbars' button
    // height, status bar panel widths, scroll bar range and steps.
    TScrollStyle scrollBars = TScrollStyle::ssNone;
    bool wordWrap = false;
    int buttonHeight = 0;
    std::vector<int> panelWidths = {};
    int min = 0, max = 0, position = 0, smallChange = 0, largeChange = 0;
};

struct Button {
    const char *name;
    const char *toolbar;
    int left;
    const char *hint;
    const char *glyph;
    const char *onClick;
};

struct MenuItem {
    const char *menu;
    const char *menuCaption;
    const char *name;
    const char *caption;
    int shortCut;
    bool checked;
    const char *onClick;  // "" for none
};

enum class DialogKind { Open, Save, Font };

struct Dialog {
    const char *name;
    DialogKind kind;
    const char *title;
    int filterIndex;
};

extern const char *const CommonFilter;
extern const Window MainWindow;
extern const std::vector<Control> Controls;
extern const std::vector<Button> Buttons;
extern const std::vector<MenuItem> Menu;
extern const std::vector<Dialog> Dialogs;

} // namespace description
