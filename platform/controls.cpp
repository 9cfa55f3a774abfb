/*
 * Wraps toolkit widgets in a tree of components: each control joins its holder's list when it is
 * constructed, and any change of size, visibility or alignment makes the holder lay out its
 * children again at once. A form owns a main window whose central client area drives that layout
 * on resize, and whose first activation and close events run the user's handlers through Guarded.
 * Toolbars lay out their children from left to right. Status bars place labelled panels and a size
 * grip, and they follow the application font. Buttons and scroll bars pass toolkit signals on to
 * their On handlers. Positions and sizes are read back from the widgets, never kept in the
 * components.
 */
#include "controls.h"

#include "application.h"
#include "menus.h"
#include "qtconvert.h"

#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSizeGrip>
#include <algorithm>

// ---- TControl ---------------------------------------------------------------

TControl::TControl(TWinControl *parent, std::string name, QWidget *widget)
    : TComponent(std::move(name)), widget_(widget), parent_(parent)
{
    widget_->setObjectName(toQString(Name()));
    // A child widget goes into the parent's client widget, which for a form is the client area
    // under the menu bar. The control joins the parent's list in creation order, and that order
    // decides the docking order and breaks ties between equal tab orders.
    if (parent_) {
        widget_->setParent(parent_->ClientWidget());
        parent_->controls_.push_back(this);
    }
}

int TControl::Left() const { return widget_->x(); }
int TControl::Top() const { return widget_->y(); }
int TControl::Width() const { return widget_->width(); }
int TControl::Height() const { return widget_->height(); }

void TControl::placeWidget(int left, int top, int width, int height)
{
    // Negative sizes are clamped to zero. For example, a docked control whose free width came out
    // as -10 gets width 0.
    widget_->setGeometry(left, top, std::max(0, width), std::max(0, height));
}

void TControl::parentRealign()
{
    // A control without a parent causes no layout.
    if (parent_) parent_->Realign();
}

void TControl::SetWidth(int width)
{
    // The realign can override what was just set: an alTop control keeps its new height but gets
    // the holder's width back.
    placeWidget(Left(), Top(), width, Height());
    parentRealign();
}

void TControl::SetHeight(int height)
{
    placeWidget(Left(), Top(), Width(), height);
    parentRealign();
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    placeWidget(left, top, width, height);
    parentRealign();
}

// isHidden rather than isVisible, so a control counts as visible before its window is shown,
// unless it was hidden explicitly.
bool TControl::Visible() const { return !widget_->isHidden(); }

void TControl::SetVisible(bool visible)
{
    widget_->setVisible(visible);
    parentRealign();
}

void TControl::SetAlign(TAlign align)
{
    align_ = align;
    parentRealign();
}

bool TControl::Focused() const { return widget_->hasFocus(); }

void TControl::SetFocus() { widget_->setFocus(Qt::OtherFocusReason); }

void TControl::SetAccessibleName(const std::string &name) { widget_->setAccessibleName(toQString(name)); }

void TControl::SetAccessibleDescription(const std::string &description)
{
    widget_->setAccessibleDescription(toQString(description));
}

// ---- TWinControl ------------------------------------------------------------

int TWinControl::ClientWidth() const { return ClientWidget()->width(); }
int TWinControl::ClientHeight() const { return ClientWidget()->height(); }

void TWinControl::Realign()
{
    // Placing children raises resize events, and ClientArea's resize handler and SetHeight both
    // call Realign again. The flag turns those nested calls into no-ops while this pass runs.
    if (aligning_) return;
    aligning_ = true;
    AlignControls();
    aligning_ = false;
    // Nested holders are realigned after the flag is cleared, each under its own guard, so a
    // holder that has just been resized lays out its own children.
    for (TControl *control : controls_)
        if (auto *holder = dynamic_cast<TWinControl *>(control)) holder->Realign();
}

void TWinControl::AlignControls()
{
    // The free rectangle shrinks as each pass docks controls. For example, in a 400x300 client an
    // alTop of height 30 and an alBottom of height 20 leave top=30 and bottom=280, so an alClient
    // gets 0,30,400,250.
    int left = 0, top = 0, right = ClientWidth(), bottom = ClientHeight();
    // The passes run in a fixed order, and creation order applies within a pass. alNone never
    // matches a pass, so such controls keep the bounds they were given.
    for (TAlign pass : {TAlign::alTop, TAlign::alBottom, TAlign::alRight, TAlign::alClient}) {
        for (TControl *c : controls_) {
            if (c->align_ != pass || !c->Visible()) continue;
            switch (pass) {
            case TAlign::alTop:
                c->placeWidget(left, top, right - left, c->Height());
                top += c->Height();
                break;
            case TAlign::alBottom:
                c->placeWidget(left, bottom - c->Height(), right - left, c->Height());
                bottom -= c->Height();
                break;
            case TAlign::alRight:
                // A right-docked control spans only the height left between the top and bottom
                // docks.
                c->placeWidget(right - c->Width(), top, c->Width(), bottom - top);
                right -= c->Width();
                break;
            // Only alClient reaches this case; several alClient controls would each get the same
            // remaining rectangle.
            default: c->placeWidget(left, top, right - left, bottom - top); break;
            }
        }
    }
}

// ---- TForm ------------------------------------------------------------------

class TForm::Window : public QMainWindow {
public:
    explicit Window(TForm *form) : form_(form) {}

protected:
    bool event(QEvent *e) override
    {
        // The base handler runs first, so the window is already active when OnActivate runs.
        // activated_ limits this block to the form's first activation.
        bool result = QMainWindow::event(e);
        if (e->type() == QEvent::WindowActivate && !form_->activated_) {
            form_->activated_ = true;
            form_->fitIntoScreen();
            if (form_->OnActivate) Guarded(form_->OnActivate);
        }
        return result;
    }

    void closeEvent(QCloseEvent *e) override
    {
        if (Application->Terminated() || Application->SessionEnding()) {
            e->accept();
            return;
        }
        // With no OnClose handler, the action stays caFree and the close is accepted.
        TCloseAction action = TCloseAction::caFree;
        bool completed = false;
        Guarded([&] {
            if (form_->OnClose) form_->OnClose(action);
            completed = true;
        });
        // A handler that throws leaves completed false, so the error is shown and the window stays
        // open. A handler that sets caNone also keeps it open.
        e->setAccepted(completed && action != TCloseAction::caNone);
    }

private:
    TForm *form_;
};

class TForm::ClientArea : public QWidget {
public:
    explicit ClientArea(TForm *form) : form_(form) {}

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // The layout runs before OnResize, so the handler sees the children already in their new
        // places.
        form_->Realign();
        if (form_->OnResize) Guarded(form_->OnResize);
    }

private:
    TForm *form_;
};

TForm::TForm(std::string name) : TWinControl(nullptr, std::move(name), new Window(this))
{
    // As the central widget, the client area sits below any menu bar. ClientWidget returns it, so
    // controls parented to the form land in it.
    client_ = new ClientArea(this);
    client_->setObjectName("client");
    window()->setCentralWidget(client_);
    SetFont(font_);
}

TForm::~TForm()
{
    // The widgets go first, while the components they report to still exist.
    delete widget_;
}

TForm::Window *TForm::window() { return static_cast<Window *>(widget_); }

// Outer width is client width plus 2*4. For example, a 600 client reports 608, and SetWidth(608)
// sets the client back to 600; widths under 8 give client width 0.
int TForm::Width() const { return client_->width() + 2 * FrameWidth; }
int TForm::Left() const { return widget_->x(); }
int TForm::Top() const { return widget_->y(); }

void TForm::SetWidth(int width) { SetClientSize(std::max(0, width - 2 * FrameWidth), client_->height()); }

void TForm::SetPosition(int left, int top) { widget_->move(left, top); }

// Counts the menu bar's hinted height only once a menu has been set.
int TForm::menuHeight() { return menu_ ? window()->menuBar()->sizeHint().height() : 0; }

void TForm::SetClientSize(int width, int height)
{
    // The window's height includes the menu bar: a 300 client with a 22-pixel bar makes a
    // 322-pixel window.
    widget_->resize(width, height + menuHeight());
    // Lay the client out now, not when the window system confirms the size.
    client_->resize(width, height);
    Realign();
}

void TForm::SetMinimumClientSize(int width, int height) { client_->setMinimumSize(width, height); }

void TForm::fitIntoScreen()
{
    const QScreen *screen = widget_->screen();
    if (!screen) return;
    // At a fractional scale the window system's pixels round either way when
    // counted in the window's: a pixel of room on each side covers that.
    const qreal scale = screen->devicePixelRatio();
    // For example, scale 1.5 gives slack 1, and scale 1 or 2 gives slack 0.
    const int slack = scale == qreal(int(scale)) ? 0 : 1;
    const QRect area = screen->availableGeometry().adjusted(slack, slack, -slack, -slack);
    const QRect outer = widget_->frameGeometry();
    // The frame is the size the decorations add around the window: the outer frame geometry minus
    // the inner size.
    const QSize frame = outer.size() - widget_->size();
    // For example, an area 1000 tall with a 30-pixel frame bounds a 1100-tall window to 970.
    const QSize size = widget_->size().boundedTo(area.size() - frame);
    if (size != widget_->size())
        SetClientSize(std::max(size.width(), client_->minimumWidth()),
                      std::max(size.height() - menuHeight(), client_->minimumHeight()));
    const QSize outerSize = widget_->size() + frame;
    // Clamps the outer left edge into the area, and max wins over min so an oversized window keeps
    // its left edge at the area's left. For example, with an area 0 to 1920 wide, an 800-wide
    // window at 1500 moves to 1120.
    const int left = std::max(area.left(), std::min(outer.left(), area.left() + area.width() - outerSize.width()));
    const int top = std::max(area.top(), std::min(outer.top(), area.top() + area.height() - outerSize.height()));
    if (left != outer.left() || top != outer.top()) widget_->move(left, top);
}

std::string TForm::Caption() const { return fromQString(widget_->windowTitle()); }

void TForm::SetCaption(const std::string &caption) { widget_->setWindowTitle(toQString(caption)); }

void TForm::SetFont(const TFont &font)
{
    font_ = font;
    widget_->setFont(toQFont(font));
    // Menus keep the system's font.
    if (menu_) window()->menuBar()->setFont(QApplication::font());
}

void TForm::SetMenu(TMainMenu *menu)
{
    menu_ = menu;
    window()->setMenuBar(menu->Bar());
    // The bar gets the system font here too, since SetFont may have run before any menu existed.
    menu->Bar()->setFont(QApplication::font());
}

void TForm::Show()
{
    fitIntoScreen();
    widget_->show();
}

void TForm::Close() { widget_->close(); }

TComponent *TForm::FindComponent(const std::string &name) const
{
    // A linear search in creation order: the first component with the name wins, and nullptr comes
    // back when none has it.
    for (const auto &component : components_)
        if (component->Name() == name) return component.get();
    return nullptr;
}

namespace {
void collectTabOrder(const TWinControl *holder, std::vector<QWidget *> &chain)
{
    std::vector<TControl *> stops;
    // Controls with a negative tab order, the default -1, are left out of the chain, and their
    // widgets keep the toolkit's own order.
    for (TControl *c : holder->Controls())
        if (c->TabOrder() >= 0) stops.push_back(c);
    // A stable sort, so controls with equal tab orders keep their creation order.
    std::stable_sort(stops.begin(), stops.end(),
                     [](const TControl *a, const TControl *b) { return a->TabOrder() < b->TabOrder(); });
    for (TControl *c : stops) {
        // A holder with children gives its children in its own place. An empty holder or a plain
        // control joins only if its widget accepts tab focus.
        if (auto *inner = dynamic_cast<TWinControl *>(c); inner && !inner->Controls().empty())
            collectTabOrder(inner, chain);
        else if (c->Widget()->focusPolicy() & Qt::TabFocus) chain.push_back(c->Widget());
    }
}
}  // namespace

void TForm::ApplyTabOrder()
{
    std::vector<QWidget *> chain;
    collectTabOrder(this, chain);
    // Links neighbours pairwise; a chain of zero or one widgets changes nothing.
    for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TForm::AddKey(int shortCut, TNotifyEvent onKey)
{
    // The shortcut is a child of the window, so it is deleted with it. WindowShortcut makes it
    // fire whichever widget of this window has focus.
    auto *shortcut = new QShortcut(QKeySequence(toQtKey(shortCut)), widget_);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, [onKey = std::move(onKey)] { Guarded(onKey); });
}

// ---- TToolBar ---------------------------------------------------------------

TToolBar::TToolBar(TWinControl *parent, std::string name) : TWinControl(parent, std::move(name), new QWidget) {}

void TToolBar::AlignControls()
{
    int x = 0;
    // Each visible control starts at the previous one's right edge and keeps its own top, width
    // and height; hidden ones take no room.
    for (TControl *c : Controls()) {
        if (!c->Visible()) continue;
        placeChild(c, x, c->Top(), c->Width(), c->Height());
        x += c->Width();
    }
}

// ---- TBitBtn ----------------------------------------------------------------

TBitBtn::TBitBtn(TWinControl *parent, std::string name) : TControl(parent, std::move(name), new QPushButton)
{
    auto *button = static_cast<QPushButton *>(widget_);
    // StrongFocus lets the button take focus by both Tab and click. With autoDefault off, Enter
    // does not press it.
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, [this] {
        if (OnClick) Guarded(OnClick);
    });
}

void TBitBtn::SetGlyph(const std::string &resourcePath)
{
    QImage image(toQString(resourcePath));
    if (image.isNull()) return;
    // The key colour is read before the format conversion, from the bottom-left pixel.
    const QRgb transparent = image.pixel(0, image.height() - 1);
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (transparent & 0xFFFFFF)) image.setPixel(x, y, 0);
    auto *button = static_cast<QPushButton *>(widget_);
    button->setIcon(QIcon(QPixmap::fromImage(image)));
    // The icon is shown at the bitmap's own size.
    button->setIconSize(image.size());
}

void TBitBtn::SetHint(const std::string &hint, bool showHint)
{
    hint_ = hint;
    // The tooltip appears only when showHint is set, but assistive technology always gets the
    // hint.
    widget_->setToolTip(showHint ? toQString(hint) : QString());
    widget_->setAccessibleName(toQString(hint));
}

void TBitBtn::Click()
{
    // Unlike a real click, this calls OnClick directly, without Guarded, so an exception reaches
    // the caller.
    if (OnClick) OnClick();
}

// ---- TStatusBar -------------------------------------------------------------

void TStatusPanel::SetWidth(int width)
{
    width_ = width;
    // Re-placing all panels moves the ones after this panel too.
    bar_->placePanels();
}

void TStatusPanel::SetText(const std::string &text)
{
    text_ = text;
    const QString whole = toQString(text);
    label_->setToolTip(whole);
    label_->setAccessibleName(whole);
    showText();
}

void TStatusPanel::showText()
{
    const QString whole = toQString(text_);
    // The elision width is the contents rect, which leaves out the margins, so the last panel's
    // text stops short of the grip.
    label_->setText(label_->fontMetrics().elidedText(whole, Qt::ElideMiddle, label_->contentsRect().width()));
}

// Places the panels whenever its size changes. The system font reaches only
// top-level windows by itself: the bar hears of it from the application
// object, and its height follows it.
class TStatusBar::Bar : public QWidget {
public:
    explicit Bar(TStatusBar *bar) : bar_(bar) { qApp->installEventFilter(this); }
    // Once the panels exist.
    void followFont()
    {
        // Before this is set, font changes, such as the constructor's own setFont, are ignored,
        // since fitFont reads the first panel's frame.
        followingFont_ = true;
        bar_->fitFont();
    }

protected:
    void resizeEvent(QResizeEvent *) override { bar_->placePanels(); }
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched == qApp && e->type() == QEvent::ApplicationFontChange) setFont(QApplication::font());
        // Returning false lets the event go on to its other receivers.
        return false;
    }
    void changeEvent(QEvent *e) override
    {
        QWidget::changeEvent(e);
        if (e->type() == QEvent::FontChange && followingFont_) {
            bar_->fitFont();
            // A new font changes the needed height and the elided texts, so both are redone.
            bar_->placePanels();
        }
    }

private:
    TStatusBar *bar_;
    bool followingFont_ = false;
};

TStatusBar::TStatusBar(TWinControl *parent, std::string name, const std::vector<int> &panelWidths)
    : TControl(parent, std::move(name), new Bar(this))
{
    widget_->setFont(QApplication::font());
    for (size_t i = 0; i < panelWidths.size(); ++i) {
        auto panel = std::make_unique<TStatusPanel>();
        panel->bar_ = this;
        panel->width_ = panelWidths[i];
        // The labels are children of the bar widget and are deleted with it.
        panel->label_ = new QLabel(widget_);
        panel->label_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        // Names are shown as they are, never read as markup.
        panel->label_->setTextFormat(Qt::PlainText);
        panel->label_->setObjectName(QString("panel%1").arg(i));
        panels_.push_back(std::move(panel));
    }
    grip_ = new QSizeGrip(widget_);
    // The last panel's text ends short of the grip over its corner.
    if (!panels_.empty()) panels_.back()->label_->setContentsMargins(0, 0, grip_->sizeHint().width(), 0);
    // Only now do the panels exist for fitFont to measure.
    static_cast<Bar *>(widget_)->followFont();
    placePanels();
}

// Each panel starts where the one before it ends; the last reaches the
// bar's right end, with the size grip over its corner.
void TStatusBar::placePanels()
{
    const int height = widget_->height();
    int left = 0;
    for (const auto &panel : panels_) {
        // The last panel is found by pointer, so its own width_ is ignored.
        const bool last = panel == panels_.back();
        // For example, widths {100,200} in a bar 500 wide give the first panel 0 to 100 and the
        // second 400 pixels from 100.
        const int width = last ? std::max(0, widget_->width() - left) : std::max(0, panel->width_);
        panel->label_->setGeometry(left, 0, width, height);
        panel->showText();
        left += width;
    }
    const QSize grip = grip_->sizeHint();
    grip_->setGeometry(widget_->width() - grip.width(), height - grip.height(), grip.width(), grip.height());
    // Raised so the grip stays above the last label it overlaps.
    grip_->raise();
}

void TStatusBar::fitFont()
{
    if (panels_.empty()) return;
    // A widget is never placed lower than its minimum height.
    const int needed = QFontMetrics(widget_->font()).height() + 2 * panels_.front()->label_->frameWidth();
    if (needed == widget_->minimumHeight()) return;
    widget_->setMinimumHeight(needed);
    // Re-sets the current height so the new minimum takes effect, and the parent realigns so
    // docked neighbours make room.
    SetHeight(Height());
}

// ---- TScrollBar -------------------------------------------------------------

TScrollBar::TScrollBar(TWinControl *parent, std::string name)
    : TControl(parent, std::move(name), new QScrollBar(Qt::Vertical))
{
    auto *bar = static_cast<QScrollBar *>(widget_);
    bar->setFocusPolicy(Qt::StrongFocus);
    auto notify = [this] {
        if (OnScroll) Guarded(OnScroll);
    };
    QObject::connect(bar, &QScrollBar::valueChanged, notify);
    // The thumb's release is reported even when valueChanged already fired during the drag.
    QObject::connect(bar, &QScrollBar::sliderReleased, notify);
    // A step that leaves the position where it is (up at the top, down at the
    // bottom) changes no value, and is a scroll all the same.
    QObject::connect(bar, &QScrollBar::actionTriggered, [notify, bar](int action) {
        // Drags (SliderMove) are left to valueChanged and sliderReleased. For other actions, an
        // equal position and value means no valueChanged will follow, so this is the only notify.
        if (action != QAbstractSlider::SliderNoAction && action != QAbstractSlider::SliderMove &&
            bar->sliderPosition() == bar->value())
            notify();
    });
}

int TScrollBar::Position() const { return static_cast<QScrollBar *>(widget_)->value(); }

void TScrollBar::SetPosition(int position)
{
    auto *bar = static_cast<QScrollBar *>(widget_);
    // Changes made by the program raise no OnScroll; the blocker lifts when it goes out of scope.
    QSignalBlocker quiet(bar);
    bar->setValue(position);
}

void TScrollBar::SetRange(int min, int max)
{
    auto *bar = static_cast<QScrollBar *>(widget_);
    QSignalBlocker quiet(bar);
    // setRange may clamp the value, and that clamp is silent too.
    bar->setRange(min, max);
}

void TScrollBar::SetSteps(int smallChange, int largeChange)
{
    auto *bar = static_cast<QScrollBar *>(widget_);
    bar->setSingleStep(smallChange);
    bar->setPageStep(largeChange);
}
