// The main window: its components by name, its two panes and the handlers
// that hold every command. It is built from the description in
// description.cpp; names.h lists the components and handlers once.
#pragma once

#include "controls.h"
#include "dialogs.h"
#include "memo.h"
#include "menus.h"
#include "names.h"
#include "pane.h"

#include <memory>
#include <string>

class TfmMain : public TForm {
public:
    TfmMain();

#define PAIRPAD_MEMBER(kind, name) kind *name = nullptr;
    PAIRPAD_COMPONENTS(PAIRPAD_MEMBER)
#undef PAIRPAD_MEMBER

    // The two sides, made of the components above.
    std::unique_ptr<TPane> LeftPane;
    std::unique_ptr<TPane> RightPane;

#define PAIRPAD_DECLARE(name) void name();
    PAIRPAD_HANDLERS(PAIRPAD_DECLARE)
#undef PAIRPAD_DECLARE
    void FormClose(TCloseAction &action);

    // Ctrl+Tab and F6: to the other pane; with Shift: back.
    void FocusOtherPane(bool forward);

private:
    void build();
    TNotifyEvent handler(Handler name);
};

extern TfmMain *fmMain;

// Splits the window between the panes: the right pane takes half the outer
// width, the left the rest; toolbars and status panels follow.
void ResizePanes(TfmMain &window);

// The smallest window that the width rule still divides well: each
// toolbar's buttons clear of the other toolbar, also while the synchronising
// bar narrows the left pane, and each pane a few lines high.
void SetMinimumSize(TfmMain &window);

// The text of the About message.
std::string AboutText();
