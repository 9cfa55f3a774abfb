/*
 * Builds the main window from the description tables and binds its named members back by lookup.
 * Controls, toolbar buttons, the menu and the dialogs are created in that order, each under the
 * name NameOf gives its Id, so every parent and toolbar must already exist when a later entry
 * refers to it. Only after all creation are the members bound by FindComponent, then the panes
 * assembled from them. Events, keys, sizes and focus come last.
 */
#include "main.h"

#include "description.h"

#include <map>
#include <stdexcept>

TfmMain *fmMain = nullptr;

// The cases come from the same list that numbers Id, so every component maps to its own spelling;
// None and any value outside the list give an empty string.
const char *NameOf(Id id)
{
    switch (id) {
    case Id::None: return "";
#define PAIRPAD_NAME(kind, name) \
    case Id::name: return #name;
        PAIRPAD_COMPONENTS(PAIRPAD_NAME)
#undef PAIRPAD_NAME
    }
    return "";
}

namespace {

// A missing name or a component of another type throws logic_error, so a description that refers
// to something not yet created fails during build.
template <class T> T *find(const TForm &form, Id id)
{
    T *component = dynamic_cast<T *>(form.FindComponent(NameOf(id)));
    if (!component) throw std::logic_error(std::string("The window has no component ") + NameOf(id));
    return component;
}

}  // namespace

TfmMain::TfmMain() : TForm("fmMain")
{
    fmMain = this;
    build();
}

TNotifyEvent TfmMain::handler(Handler name)
{
    using Method = void (TfmMain::*)();
    // Slot 0 is Handler::None, then the methods in PAIRPAD_HANDLERS order, matching the Handler
    // numbering: Handler::FormResize is 2 and picks &TfmMain::FormResize.
    static const Method methods[] = {nullptr,
#define PAIRPAD_METHOD(name) &TfmMain::name,
                                     PAIRPAD_HANDLERS(PAIRPAD_METHOD)
#undef PAIRPAD_METHOD
    };
    const Method method = methods[int(name)];
    // No handler gives an empty event rather than a call through a null member pointer.
    if (!method) return nullptr;
    return [this, method] { (this->*method)(); };
}

void TfmMain::build()
{
    using namespace description;
    SetCaption(MainWindow.caption);
    SetFont(MainWindow.font);
    SetShowHint(MainWindow.showHint);

    for (const Control &c : description::Controls) {
        // A parent must come earlier in Controls than its children.
        TWinControl *parent = c.parent == Id::None ? this : find<TWinControl>(*this, c.parent);
        TControl *control = nullptr;
        switch (c.kind) {
        case Kind::Memo: {
            auto *memo = Create<TMemo>(parent, NameOf(c.name));
            memo->SetScrollBars(c.scrollBars);
            memo->SetWordWrap(c.wordWrap);
            memo->SetFont(Font());
            control = memo;
            break;
        }
        case Kind::StatusBar: control = Create<TStatusBar>(parent, NameOf(c.name), c.panelWidths); break;
        case Kind::ToolBar: {
            auto *toolBar = Create<TToolBar>(parent, NameOf(c.name));
            toolBar->SetButtonHeight(c.buttonHeight);
            control = toolBar;
            break;
        }
        case Kind::ScrollBar: {
            auto *bar = Create<TScrollBar>(parent, NameOf(c.name));
            bar->SetRange(c.min, c.max);
            bar->SetPosition(c.position);
            bar->SetSteps(c.smallChange, c.largeChange);
            control = bar;
            break;
        }
        }
        control->SetBounds(c.left, c.top, c.width, c.height);
        control->SetTabOrder(c.tabOrder);
        control->SetVisible(c.visible);
        control->SetAlign(c.align);
    }

    // Tab order counts per toolbar: the first button of each toolbar gets 0, the next 1, whatever
    // the other toolbars hold.
    std::map<Id, int> buttonsInToolBar;
    for (const Button &b : Buttons) {
        auto *toolBar = find<TToolBar>(*this, b.toolbar);
        auto *button = Create<TBitBtn>(toolBar, NameOf(b.name));
        // Buttons are 36 wide, 2 from the top and as tall as the toolbar's button height set in
        // the Controls loop.
        button->SetBounds(b.left, 2, 36, toolBar->ButtonHeight());
        button->SetGlyph(b.glyph);
        button->SetHint(b.hint, ShowHint());
        button->SetTabOrder(buttonsInToolBar[b.toolbar]++);
        button->OnClick = handler(b.onClick);
    }

    auto *menu = Create<TMainMenu>(NameOf(Id::mmen));
    TMenuItem *dropDown = nullptr;
    for (const MenuItem &m : description::Menu) {
        // A new drop-down starts whenever the menu Id differs from the previous item's, so items
        // of one menu must be consecutive in the table.
        if (!dropDown || dropDown->Name() != NameOf(m.menu)) {
            dropDown = Create<TMenuItem>(nullptr, NameOf(m.menu), m.menuCaption);
            menu->Add(dropDown);
        }
        auto *item = Create<TMenuItem>(dropDown, NameOf(m.name), m.caption);
        item->SetShortCut(m.shortCut);
        item->SetChecked(m.checked);
        item->OnClick = handler(m.onClick);
    }
    menu->Build();
    SetMenu(menu);

    for (const Dialog &d : Dialogs) {
        if (d.kind == DialogKind::Font) {
            auto *dialog = Create<TFontDialog>(NameOf(d.name));
            dialog->SetFont(Font());
            dialog->SetOwner(Widget());
            continue;
        }
        TFileDialog *dialog = d.kind == DialogKind::Open
                                  ? static_cast<TFileDialog *>(Create<TOpenDialog>(NameOf(d.name)))
                                  : static_cast<TFileDialog *>(Create<TSaveDialog>(NameOf(d.name)));
        dialog->SetTitle(d.title);
        dialog->SetFilter(CommonFilter);
        dialog->SetFilterIndex(d.filterIndex);
        dialog->SetOwner(Widget());
    }

// Binding must follow all creation: find throws for any component not yet made.
#define PAIRPAD_BIND(kind, name) name = find<kind>(*this, Id::name);
    PAIRPAD_COMPONENTS(PAIRPAD_BIND)
#undef PAIRPAD_BIND

    TPane::Parts left, right;
    left.Memo = mmLeft;
    left.OpenDialog = odLeft;
    left.SaveDialog = sdLeft;
    // Panel 0 shows the left file's name and panel 1 the right's.
    left.Panel = &sbName->Panel(0);
    left.SaveItem = mFileLSave;
    left.SaveAsItem = mFileLSaveAs;
    right.Memo = mmRight;
    right.OpenDialog = odRight;
    right.SaveDialog = sdRight;
    right.Panel = &sbName->Panel(1);
    right.SaveItem = mFileRSave;
    right.SaveAsItem = nFileRSaveAs;
    LeftPane = std::make_unique<TPane>("Left", left);
    RightPane = std::make_unique<TPane>("Right", right);

    sbM->OnScroll = handler(Handler::sbMScroll);
    OnActivate = handler(Handler::FormActivate);
    OnResize = handler(Handler::FormResize);
    // FormClose takes an argument, so it has no place in the handler table and is bound directly.
    OnClose = [this](TCloseAction &action) { FormClose(action); };

    for (const AccessibleName &a : AccessibleNames) find<TControl>(*this, a.control)->SetAccessibleName(a.name);
    for (const PaneKey &k : PaneKeys) AddKey(k.shortCut, [this, forward = k.forward] { FocusOtherPane(forward); });
    for (TPane *pane : {LeftPane.get(), RightPane.get()})
        pane->Memo()->OnDropFile = [pane](const std::string &name) { pane->OpenDroppedFile(name); };

    // The designed bounds; where the screen is too small for them (a large
    // scale factor) the window is fitted into it as it shows.
    SetPosition(MainWindow.left, MainWindow.top);
    SetClientSize(MainWindow.clientWidth, MainWindow.clientHeight);
    // The minimum is computed from button, bar and toolbar sizes, so it comes after every
    // component has been created and bound.
    SetMinimumSize(*this);
    ApplyTabOrder();
    mmLeft->SetFocus();
}
