// The two panes: for each side, the components that play each role. The
// window fills the table when it is built.
#pragma once

#include "controls.h"
#include "dialogs.h"
#include "memo.h"
#include "menus.h"

#include <string>

struct TPane {
    int SideIndex = 0;
    std::string SideWord;
    TMemo *Memo = nullptr;
    TOpenDialog *OpenDialog = nullptr;  // holds the pane's current file name
    TSaveDialog *SaveDialog = nullptr;
    TStatusPanel *Panel = nullptr;
    TMenuItem *FileMenu = nullptr;
    TMenuItem *NewItem = nullptr;
    TMenuItem *OpenItem = nullptr;
    TMenuItem *SaveItem = nullptr;
    TMenuItem *SaveAsItem = nullptr;
    TBitBtn *NewButton = nullptr;
    TBitBtn *OpenButton = nullptr;
    TBitBtn *SaveButton = nullptr;
};

struct TPaneTable {
    TPane Left;
    TPane Right;
    // The left pane for the left memo, the right pane for any other.
    TPane &ForMemo(const TMemo *memo) { return memo == Left.Memo ? Left : Right; }
};

extern TPaneTable Panes;
