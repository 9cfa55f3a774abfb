/*
 * Builds menus from Qt menus and actions and keeps what they show tidy. TidyMenu maps a list of
 * captions to display captions and visibility, holding no state; TMenuItem::tidy and
 * TMainMenu::Build apply it to a menu's items and to the bar's titles. An item made without a
 * parent owns a drop-down QMenu and is tidied each time it is about to show. An item made with a
 * parent becomes an action in that parent's menu and re-tidies it. Shortcuts are counted in one
 * program-wide multiset that IsMenuShortcut reads.
 */
#include "menus.h"

#include "application.h"
#include "qtconvert.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <cctype>
#include <set>

namespace {

// A multiset, since two items may share a key: each removes only its own copy, and the key counts
// until the last is gone.
std::multiset<int> &menuShortcuts()
{
    static std::multiset<int> keys;
    return keys;
}

bool isMnemonicChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// The position of the character after a marking ampersand, or npos.
size_t mnemonicAt(const std::string &caption)
{
    // A trailing ampersand marks nothing, and the first single ampersand decides: "Save && &Quit"
    // gives the Q's position, "&-x" gives npos.
    for (size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&') continue;
        if (caption[i + 1] == '&') {
            ++i;
            continue;
        }
        return isMnemonicChar(caption[i + 1]) ? i + 1 : std::string::npos;
    }
    return std::string::npos;
}

}  // namespace

std::vector<TMenuEntryView> TidyMenu(const std::vector<std::string> &captions)
{
    std::vector<TMenuEntryView> views;
    std::set<char> taken;
    std::vector<bool> hasMnemonic(captions.size(), false);
    for (const std::string &caption : captions) views.push_back({caption, true});

    // Entries keep their own mnemonic unless an earlier entry marks the same.
    for (size_t i = 0; i < views.size(); ++i) {
        if (captions[i] == "-") continue;
        size_t at = mnemonicAt(views[i].Caption);
        if (at == std::string::npos) continue;
        char key = char(std::toupper(static_cast<unsigned char>(views[i].Caption[at])));
        if (taken.insert(key).second) hasMnemonic[i] = true;
        else views[i].Caption.erase(at - 1, 1);
    }
    // Every other entry takes its first letter or digit that is still free.
    for (size_t i = 0; i < views.size(); ++i) {
        if (captions[i] == "-" || hasMnemonic[i]) continue;
        std::string &caption = views[i].Caption;
        for (size_t at = 0; at < caption.size(); ++at) {
            if (caption[at] == '&' && at + 1 < caption.size() && caption[at + 1] == '&') {
                ++at;
                continue;
            }
            if (!isMnemonicChar(caption[at])) continue;
            char key = char(std::toupper(static_cast<unsigned char>(caption[at])));
            // When every letter and digit is taken the entry gets no mnemonic; otherwise the
            // ampersand goes before the chosen character, so "Paste" with P taken becomes
            // "P&aste".
            if (taken.insert(key).second) {
                caption.insert(at, 1, '&');
                break;
            }
        }
    }
    // A separator shows only between entries, and only the last of a run.
    for (size_t i = 0; i < views.size(); ++i) {
        if (captions[i] != "-") continue;
        bool entryBefore = false;
        for (size_t j = 0; j < i; ++j) entryBefore |= captions[j] != "-";
        bool entryNext = i + 1 < captions.size() && captions[i + 1] != "-";
        // For captions "-", "Open", "-", "-", "Quit", "-" only the separator at index 3 shows:
        // index 0 has no entry before it, while 2 and 5 have no entry next.
        views[i].Visible = entryBefore && entryNext;
    }
    return views;
}

bool IsMenuShortcut(int qtKey) { return qtKey != 0 && menuShortcuts().count(qtKey) > 0; }

// ---- TMenuItem --------------------------------------------------------------

TMenuItem::TMenuItem(TMenuItem *parentMenu, std::string name, std::string caption)
    : TComponent(std::move(name)), caption_(std::move(caption))
{
    if (!parentMenu) {
        menu_ = new QMenu;
        menu_->setObjectName(toQString(Name()));
        menu_->setTitle(toQString(caption_));
        QObject::connect(menu_, &QMenu::aboutToShow, [this] { tidy(); });
        return;
    }
    // Parented to the parent's QMenu, so Qt deletes the action with that menu.
    action_ = new QAction(parentMenu->menu_);
    action_->setObjectName(toQString(Name()));
    // A separator with a text would show the text.
    action_->setSeparator(IsSeparator());
    if (!IsSeparator()) action_->setText(toQString(caption_));
    // items_ follows the order of the menu's actions, which tidy relies on to pair each item with
    // views[i].
    parentMenu->items_.push_back(this);
    parentMenu->menu_->addAction(action_);
    QObject::connect(action_, &QAction::triggered, [this] {
        // The toolkit flips the mark of a checkable item; only handlers may.
        action_->setChecked(checked_);
        // Unlike Click, the handler runs inside Guarded, and it sees Checked() unchanged by the
        // click.
        if (OnClick) Guarded(OnClick);
    });
    parentMenu->tidy();
}

TMenuItem::~TMenuItem()
{
    if (shortCut_) menuShortcuts().erase(menuShortcuts().find(toQtKey(shortCut_)));
}

void TMenuItem::SetShortCut(int shortCut)
{
    // The old key's copy goes before the new one is counted, so each item holds at most one copy.
    if (shortCut_) menuShortcuts().erase(menuShortcuts().find(toQtKey(shortCut_)));
    shortCut_ = shortCut;
    if (shortCut_) menuShortcuts().insert(toQtKey(shortCut_));
    // A top-level menu has no action, so its key is only counted; 0 gives an empty key sequence,
    // which clears the action's shortcut.
    if (action_) action_->setShortcut(QKeySequence(toQtKey(shortCut_)));
}

void TMenuItem::SetChecked(bool checked)
{
    checked_ = checked;
    if (!action_) return;
    // Only a checkable item draws a box for its mark, so an item without its
    // mark is not checkable.
    action_->setCheckable(checked);
    action_->setChecked(checked);
}

void TMenuItem::Click()
{
    if (OnClick) OnClick();
}

void TMenuItem::tidy()
{
    if (!menu_) return;
    std::vector<std::string> captions;
    for (TMenuItem *item : items_) captions.push_back(item->caption_);
    std::vector<TMenuEntryView> views = TidyMenu(captions);
    for (size_t i = 0; i < items_.size(); ++i) {
        // Separators keep their empty text; every action, separators included, takes its
        // visibility from TidyMenu.
        if (!items_[i]->IsSeparator()) items_[i]->action_->setText(toQString(views[i].Caption));
        items_[i]->action_->setVisible(views[i].Visible);
    }
}

// ---- TMainMenu --------------------------------------------------------------

TMainMenu::TMainMenu(std::string name) : TComponent(std::move(name)), bar_(new QMenuBar)
{
    bar_->setObjectName(toQString(Name()));
}

TMainMenu::~TMainMenu() = default;  // the bar and its menus belong to the window

void TMainMenu::Add(TMenuItem *menu)
{
    menus_.push_back(menu);
    // Passing the menu's own window flags keeps it a popup, since setParent with a parent alone
    // resets them; the bar then owns the menu.
    menu->menu_->setParent(bar_, menu->menu_->windowFlags());
    bar_->addMenu(menu->menu_);
}

void TMainMenu::Build()
{
    std::vector<std::string> captions;
    for (TMenuItem *menu : menus_) captions.push_back(menu->caption_);
    std::vector<TMenuEntryView> views = TidyMenu(captions);
    for (size_t i = 0; i < menus_.size(); ++i) {
        // Titles are tidied as one list so no two menus on the bar share a mnemonic; each menu's
        // items are then tidied on their own.
        menus_[i]->menu_->setTitle(toQString(views[i].Caption));
        menus_[i]->tidy();
    }
}
