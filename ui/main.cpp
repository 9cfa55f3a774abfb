#include "main.h"

#include "description.h"

#include <map>
#include <stdexcept>

TfmMain *fmMain = nullptr;

namespace {

using Handler = void (TfmMain::*)();

const std::map<std::string, Handler> &handlersByName()
{
    static const std::map<std::string, Handler> handlers = {
        {"mFileLNewClick", &TfmMain::mFileLNewClick},       {"mFileLOpenClick", &TfmMain::mFileLOpenClick},
        {"mFileLSaveClick", &TfmMain::mFileLSaveClick},     {"mFileLSaveAsClick", &TfmMain::mFileLSaveAsClick},
        {"mFileRNewClick", &TfmMain::mFileRNewClick},       {"mFileROpenClick", &TfmMain::mFileROpenClick},
        {"mFileRSaveClick", &TfmMain::mFileRSaveClick},     {"nFileRSaveAsClick", &TfmMain::nFileRSaveAsClick},
        {"mFileExitClick", &TfmMain::mFileExitClick},       {"bbLNewClick", &TfmMain::bbLNewClick},
        {"bbLOpenClick", &TfmMain::bbLOpenClick},           {"bbLSaveClick", &TfmMain::bbLSaveClick},
        {"bbRNewClick", &TfmMain::bbRNewClick},             {"bbROpenClick", &TfmMain::bbROpenClick},
        {"bbRSaveClick", &TfmMain::bbRSaveClick},           {"mViewWordwrapClick", &TfmMain::mViewWordwrapClick},
        {"mViewSynchroClick", &TfmMain::mViewSynchroClick}, {"sbMScroll", &TfmMain::sbMScroll},
        {"mEditFontClick", &TfmMain::mEditFontClick},       {"mEditCopyClick", &TfmMain::mEditCopyClick},
        {"mEditPasteClick", &TfmMain::mEditPasteClick},     {"mEditCutClick", &TfmMain::mEditCutClick},
        {"mHelpAboutClick", &TfmMain::mHelpAboutClick},     {"FormActivate", &TfmMain::FormActivate},
        {"FormResize", &TfmMain::FormResize},
    };
    return handlers;
}

} // namespace

TfmMain::TfmMain() : TForm("fmMain")
{
    fmMain = this;
    build();
}

template <class T> T *TfmMain::find(const std::string &name)
{
    T *component = dynamic_cast<T *>(FindComponent(name));
    if (!component) throw std::logic_error("The window has no component " + name);
    return component;
}

void TfmMain::build()
{
    using namespace description;
    auto handler = [this](const std::string &name) -> TNotifyEvent {
        if (name.empty()) return nullptr;
        Handler h = handlersByName().at(name);
        return [this, h] { (this->*h)(); };
    };

    SetCaption(MainWindow.caption);
    SetFont(MainWindow.font);
    SetShowHint(MainWindow.showHint);

    for (const Control &c : description::Controls) {
        TWinControl *parent = *c.parent ? find<TWinControl>(c.parent) : this;
        TControl *control = nullptr;
        switch (c.kind) {
        case Kind::Memo: {
            auto *memo = Create<TMemo>(parent, c.name);
            memo->SetScrollBars(c.scrollBars);
            memo->SetWordWrap(c.wordWrap);
            memo->SetFont(Font());
            control = memo;
            break;
        }
        case Kind::StatusBar:
            control = Create<TStatusBar>(parent, c.name, c.panelWidths);
            break;
        case Kind::ToolBar: {
            auto *toolBar = Create<TToolBar>(parent, c.name);
            toolBar->SetButtonHeight(c.buttonHeight);
            control = toolBar;
            break;
        }
        case Kind::ScrollBar: {
            auto *bar = Create<TScrollBar>(parent, c.name);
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

    std::map<std::string, int> buttonsInToolBar;
    for (const Button &b : Buttons) {
        auto *button = Create<TBitBtn>(find<TToolBar>(b.toolbar), b.name);
        button->SetBounds(b.left, 2, 36, 34);
        button->SetGlyph(b.glyph);
        button->SetHint(b.hint, ShowHint());
        button->SetTabOrder(buttonsInToolBar[b.toolbar]++);
        button->OnClick = handler(b.onClick);
    }

    auto *menu = Create<TMainMenu>("mmen");
    TMenuItem *dropDown = nullptr;
    for (const MenuItem &m : description::Menu) {
        if (!dropDown || dropDown->Name() != m.menu) {
            dropDown = Create<TMenuItem>(nullptr, m.menu, m.menuCaption);
            menu->Add(dropDown);
        }
        auto *item = Create<TMenuItem>(dropDown, m.name, m.caption);
        item->SetShortCut(m.shortCut);
        item->SetChecked(m.checked);
        item->OnClick = handler(m.onClick);
    }
    menu->Build();
    SetMenu(menu);

    for (const Dialog &d : Dialogs) {
        if (d.kind == DialogKind::Font) {
            auto *dialog = Create<TFontDialog>(d.name);
            dialog->SetFont(Font());
            dialog->SetOwner(Widget());
            continue;
        }
        TFileDialog *dialog = d.kind == DialogKind::Open ? static_cast<TFileDialog *>(Create<TOpenDialog>(d.name))
                                                         : static_cast<TFileDialog *>(Create<TSaveDialog>(d.name));
        dialog->SetTitle(d.title);
        dialog->SetFilter(CommonFilter);
        dialog->SetFilterIndex(d.filterIndex);
        dialog->SetOwner(Widget());
    }

    mmLeft = find<TMemo>("mmLeft");
    mmRight = find<TMemo>("mmRight");
    sbName = find<TStatusBar>("sbName");
    tbMain = find<TToolBar>("tbMain");
    tbLeft = find<TToolBar>("tbLeft");
    tbRight = find<TToolBar>("tbRight");
    sbM = find<TScrollBar>("sbM");
    bbLNew = find<TBitBtn>("bbLNew");
    bbLOpen = find<TBitBtn>("bbLOpen");
    bbLSave = find<TBitBtn>("bbLSave");
    bbRNew = find<TBitBtn>("bbRNew");
    bbROpen = find<TBitBtn>("bbROpen");
    bbRSave = find<TBitBtn>("bbRSave");
    mmen = find<TMainMenu>("mmen");
    mFile = find<TMenuItem>("mFile");
    mFileLNew = find<TMenuItem>("mFileLNew");
    mFileLOpen = find<TMenuItem>("mFileLOpen");
    mFileLSave = find<TMenuItem>("mFileLSave");
    mFileLSaveAs = find<TMenuItem>("mFileLSaveAs");
    mEdit = find<TMenuItem>("mEdit");
    N2 = find<TMenuItem>("N2");
    mEditCopy = find<TMenuItem>("mEditCopy");
    mEditPaste = find<TMenuItem>("mEditPaste");
    mEditCut = find<TMenuItem>("mEditCut");
    N1 = find<TMenuItem>("N1");
    mFileExit = find<TMenuItem>("mFileExit");
    mView = find<TMenuItem>("mView");
    mEditFont = find<TMenuItem>("mEditFont");
    N3 = find<TMenuItem>("N3");
    mViewWordwrap = find<TMenuItem>("mViewWordwrap");
    mViewSynchro = find<TMenuItem>("mViewSynchro");
    mHelp = find<TMenuItem>("mHelp");
    mHelpAbout = find<TMenuItem>("mHelpAbout");
    FileR = find<TMenuItem>("FileR");
    mFileRNew = find<TMenuItem>("mFileRNew");
    mFileROpen = find<TMenuItem>("mFileROpen");
    mFileRSave = find<TMenuItem>("mFileRSave");
    nFileRSaveAs = find<TMenuItem>("nFileRSaveAs");
    odLeft = find<TOpenDialog>("odLeft");
    sdLeft = find<TSaveDialog>("sdLeft");
    fdEdit = find<TFontDialog>("fdEdit");
    odRight = find<TOpenDialog>("odRight");
    sdRight = find<TSaveDialog>("sdRight");

    sbM->OnScroll = handler("sbMScroll");
    OnActivate = handler("FormActivate");
    OnResize = handler("FormResize");
    OnClose = [this](TCloseAction &action) { FormClose(action); };

    fillPaneTable();
    SetPosition(MainWindow.left, MainWindow.top);
    SetClientSize(MainWindow.clientWidth, MainWindow.clientHeight);
    ApplyTabOrder();
    mmLeft->SetFocus();
}

void TfmMain::fillPaneTable()
{
    Panes.Left = {0, "Left", mmLeft, odLeft, sdLeft, &sbName->Panel(0), mFile, mFileLNew, mFileLOpen, mFileLSave,
                  mFileLSaveAs, bbLNew, bbLOpen, bbLSave};
    Panes.Right = {1, "Right", mmRight, odRight, sdRight, &sbName->Panel(1), FileR, mFileRNew, mFileROpen, mFileRSave,
                   nFileRSaveAs, bbRNew, bbROpen, bbRSave};
}
