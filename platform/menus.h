// The main menu and its items. Menus are tidied before they open: mnemonics
// made unique and complete, and separators never shown first, last or twice.
#pragma once

#include "controls.h"

#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

struct TMenuEntryView {
    std::string Caption;  // with the ampersand of its mnemonic
    bool Visible;
};

// What a menu shows for entries with these captions ("-" is a separator).
std::vector<TMenuEntryView> TidyMenu(const std::vector<std::string> &captions);

class TMenuItem : public TComponent {
public:
    TMenuItem(TMenuItem *parentMenu, std::string name, std::string caption);
    ~TMenuItem() override;

    std::string Caption() const { return caption_; }
    bool IsSeparator() const { return caption_ == "-"; }
    int ShortCut() const { return shortCut_; }
    void SetShortCut(int shortCut);
    bool Checked() const { return checked_; }
    void SetChecked(bool checked);
    const std::vector<TMenuItem *> &Items() const { return items_; }
    // Runs the click handler directly: an error abandons the whole command.
    void Click();
    TNotifyEvent OnClick;

    QAction *Action() const { return action_; }
    QMenu *Menu() const { return menu_; }

private:
    friend class TMainMenu;
    void tidy();
    std::string caption_;
    int shortCut_ = 0;
    bool checked_ = false;
    std::vector<TMenuItem *> items_;
    QAction *action_ = nullptr;  // a command or a separator
    QMenu *menu_ = nullptr;  // a drop-down menu of the bar
};

class TMainMenu : public TComponent {
public:
    explicit TMainMenu(std::string name);
    ~TMainMenu() override;
    // Adds a drop-down menu to the bar; the bar is tidied when built.
    void Add(TMenuItem *menu);
    void Build();
    const std::vector<TMenuItem *> &Items() const { return menus_; }
    QMenuBar *Bar() const { return bar_; }

private:
    QMenuBar *bar_;
    std::vector<TMenuItem *> menus_;
};

// True when a key combination is a shortcut of a menu item: text controls
// then leave the key to the menu.
bool IsMenuShortcut(int qtKey);
