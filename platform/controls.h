// Components of the window: the form, docked controls, toolbars, buttons,
// the status bar and the scroll bar. Sizes are logical pixels.
#pragma once

#include "font.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;
class QLabel;
class QSizeGrip;
class TMainMenu;

using TNotifyEvent = std::function<void()>;

enum class TAlign { alNone, alTop, alBottom, alRight, alClient };
enum class TCloseAction { caNone, caFree };

class TComponent {
public:
    explicit TComponent(std::string name) : name_(std::move(name)) {}
    virtual ~TComponent() = default;
    const std::string &Name() const { return name_; }

private:
    std::string name_;
};

class TWinControl;

class TControl : public TComponent {
public:
    QWidget *Widget() const { return widget_; }

    virtual int Left() const;
    virtual int Top() const;
    virtual int Width() const;
    virtual int Height() const;
    virtual void SetWidth(int width);
    void SetHeight(int height);
    void SetBounds(int left, int top, int width, int height);

    bool Visible() const;
    void SetVisible(bool visible);
    TAlign Align() const { return align_; }
    void SetAlign(TAlign align);
    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int order) { tabOrder_ = order; }
    bool Focused() const;
    void SetFocus();
    // What an assistive technology reads for the control.
    void SetAccessibleName(const std::string &name);
    void SetAccessibleDescription(const std::string &description);

protected:
    TControl(TWinControl *parent, std::string name, QWidget *widget);
    void placeWidget(int left, int top, int width, int height);
    void parentRealign();

    QWidget *widget_;
    TWinControl *parent_;
    TAlign align_ = TAlign::alNone;
    int tabOrder_ = -1;
    friend class TWinControl;
};

// A control that holds others and lays them out again at once whenever one
// of them changes its size, so a width read after a write is up to date.
class TWinControl : public TControl {
public:
    void Realign();
    const std::vector<TControl *> &Controls() const { return controls_; }
    virtual QWidget *ClientWidget() const { return widget_; }
    virtual int ClientWidth() const;
    virtual int ClientHeight() const;

protected:
    TWinControl(TWinControl *parent, std::string name, QWidget *widget) : TControl(parent, std::move(name), widget) {}
    // Docking: top, then bottom, then right edge (the first created stays
    // outermost), then what is left for the control that fills the rest.
    virtual void AlignControls();
    static void placeChild(TControl *child, int left, int top, int width, int height)
    {
        child->placeWidget(left, top, width, height);
    }

private:
    std::vector<TControl *> controls_;
    bool aligning_ = false;
    friend class TControl;
};

class TForm : public TWinControl {
public:
    explicit TForm(std::string name);
    ~TForm() override;

    // The outer width counts the 4-pixel design frame on each side.
    static constexpr int FrameWidth = 4;
    int Width() const override;
    void SetWidth(int width) override;
    int Left() const override;
    int Top() const override;
    void SetPosition(int left, int top);
    void SetClientSize(int width, int height);
    // However the window is resized, its client area keeps at least this size.
    void SetMinimumClientSize(int width, int height);
    QWidget *ClientWidget() const override { return client_; }

    std::string Caption() const;
    void SetCaption(const std::string &caption);
    const TFont &Font() const { return font_; }
    void SetFont(const TFont &font);
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool showHint) { showHint_ = showHint; }
    TMainMenu *Menu() const { return menu_; }
    void SetMenu(TMainMenu *menu);

    // Shows the window where it was placed, fitted into the screen when it
    // does not fit there.
    void Show();
    void Close();
    // Applies the controls' tab orders to the toolkit's focus chain.
    void ApplyTabOrder();
    // A key of the window's own (a stored shortcut value), served wherever
    // the focus is in the window, before the focused control sees the key.
    void AddKey(int shortCut, TNotifyEvent onKey);

    // Components are owned by the form and found by name.
    template <class T, class... Args> T *Create(Args &&...args)
    {
        T *component = new T(std::forward<Args>(args)...);
        components_.emplace_back(component);
        return component;
    }
    TComponent *FindComponent(const std::string &name) const;

    TNotifyEvent OnActivate;
    TNotifyEvent OnResize;
    std::function<void(TCloseAction &)> OnClose;

private:
    class Window;
    class ClientArea;
    Window *window();
    int menuHeight();
    // A window larger than the screen's free area is made as large as the
    // area, one that stands out of it is moved in: all of it stays in sight.
    // Before the window shows, its frame is not yet known; it is fitted again
    // once the frame is there.
    void fitIntoScreen();
    std::vector<std::unique_ptr<TComponent>> components_;
    QWidget *client_;
    TFont font_;
    bool showHint_ = false;
    TMainMenu *menu_ = nullptr;
    bool activated_ = false;
};

class TToolBar : public TWinControl {
public:
    TToolBar(TWinControl *parent, std::string name);
    int ButtonHeight() const { return buttonHeight_; }
    void SetButtonHeight(int height) { buttonHeight_ = height; }

protected:
    // Toolbars lay out their controls from left to right.
    void AlignControls() override;

private:
    int buttonHeight_ = 22;
};

class TBitBtn : public TControl {
public:
    TBitBtn(TWinControl *parent, std::string name);
    // A bitmap whose bottom-left pixel colour is drawn transparent.
    void SetGlyph(const std::string &resourcePath);
    void SetHint(const std::string &hint, bool showHint);
    std::string Hint() const { return hint_; }
    void Click();
    TNotifyEvent OnClick;

private:
    std::string hint_;
};

class TStatusBar;

// A panel shows as much of its text as fits, leaving out the middle (a long
// file name keeps its folder's start and the file's name); the whole text is
// its tooltip and what an assistive technology reads.
class TStatusPanel {
public:
    int Width() const { return width_; }
    void SetWidth(int width);
    std::string Text() const { return text_; }
    void SetText(const std::string &text);
    QLabel *Label() const { return label_; }

private:
    friend class TStatusBar;
    // Fits the text to the label's present width.
    void showText();
    TStatusBar *bar_ = nullptr;
    QLabel *label_ = nullptr;
    int width_ = 50;
    std::string text_;
};

// Panels of set widths; the last reaches the bar's right end, where the bar
// shows a size grip. The texts are in the system's font, and the bar is never
// less tall than they need, also when that font changes.
class TStatusBar : public TControl {
public:
    TStatusBar(TWinControl *parent, std::string name, const std::vector<int> &panelWidths);
    TStatusPanel &Panel(int index) { return *panels_.at(size_t(index)); }
    int PanelCount() const { return int(panels_.size()); }

private:
    friend class TStatusPanel;
    class Bar;
    void placePanels();
    void fitFont();
    std::vector<std::unique_ptr<TStatusPanel>> panels_;
    QSizeGrip *grip_ = nullptr;
};

class TScrollBar : public TControl {
public:
    TScrollBar(TWinControl *parent, std::string name);
    int Position() const;
    void SetPosition(int position);
    void SetRange(int min, int max);
    void SetSteps(int smallChange, int largeChange);
    // Raised after each scroll step once the bar has taken its new position,
    // also for a step that leaves it where it is, and once more when the
    // user lets the thumb go.
    TNotifyEvent OnScroll;
};
