// The window as data: components in creation order with their places, sizes
// and settings, the menus, the toolbar buttons and the dialogs.
#pragma once

#include "controls.h"
#include "memo.h"
#include "names.h"

#include <vector>

namespace description {

struct Window {
    const char *caption;
    int left, top;  // outer frame
    int clientWidth, clientHeight;
    TFont font;
    bool showHint;
};

enum class Kind { Memo, StatusBar, ToolBar, ScrollBar };

struct Control {
    Id name;
    Kind kind;
    Id parent;  // None for the window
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
    Id name;
    Id toolbar;
    int left;
    const char *hint;
    const char *glyph;
    Handler onClick;
};

struct MenuItem {
    Id menu;
    const char *menuCaption;
    Id name;
    const char *caption;
    int shortCut;
    bool checked;
    Handler onClick;
};

enum class DialogKind { Open, Save, Font };

struct Dialog {
    Id name;
    DialogKind kind;
    const char *title;
    int filterIndex;
};

// Keys of the window's own beside the menu's shortcuts: to the other pane.
struct PaneKey {
    int shortCut;  // stored as the menu's shortcuts are
    bool forward;  // from outside the panes: to the left pane, or else the right
};

// What an assistive technology calls the controls that show no text.
struct AccessibleName {
    Id control;
    const char *name;
};

extern const char *const CommonFilter;
extern const Window MainWindow;
extern const std::vector<Control> Controls;
extern const std::vector<Button> Buttons;
extern const std::vector<MenuItem> Menu;
extern const std::vector<Dialog> Dialogs;
extern const std::vector<PaneKey> PaneKeys;
extern const std::vector<AccessibleName> AccessibleNames;

}  // namespace description
