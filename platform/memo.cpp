#include "memo.h"

#include "application.h"
#include "exceptions.h"
#include "menus.h"
#include "qtconvert.h"
#include "textfile.h"

#include <Qsci/qsciscintillabase.h>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QWheelEvent>
#include <cstring>
#include <new>
#include <set>

namespace {

size_t memoCapacity = TMemo::DefaultCapacity();

const char *const pairpadTextMime = "application/x-pairpad-text";
constexpr int strikeIndicator = 8;
constexpr size_t largeInsert = 1 << 20;
// Room left after a loaded text for what is typed next: without it the first
// keystroke copies the whole text into a larger buffer.
constexpr size_t editingRoom = 1 << 20;

// Clipboard text kept as the memo's bytes and converted only when another
// program asks for it: selections can be large, and bytes that are not
// valid UTF-8 must come back unchanged when pasted here.
class ClipboardText : public QMimeData {
public:
    explicit ClipboardText(QByteArray bytes) : bytes_(std::move(bytes)) {}
    QStringList formats() const override
    {
        return {pairpadTextMime, "text/plain;charset=utf-8", "text/plain"};
    }
    bool hasFormat(const QString &mimeType) const override { return formats().contains(mimeType); }

protected:
    QVariant retrieveData(const QString &, QMetaType type) const override
    {
        if (type.id() == QMetaType::QString) return QString::fromUtf8(bytes_);
        return bytes_;
    }

private:
    QByteArray bytes_;
};

// Keys of a plain text box; everything else Scintilla would bind is left out.
struct KeyBinding {
    int key;
    int modifiers;
    int command;
};
const KeyBinding plainKeys[] = {
    {QsciScintillaBase::SCK_DOWN, 0, QsciScintillaBase::SCI_LINEDOWN},
    {QsciScintillaBase::SCK_DOWN, QsciScintillaBase::SCMOD_SHIFT, QsciScintillaBase::SCI_LINEDOWNEXTEND},
    {QsciScintillaBase::SCK_DOWN, QsciScintillaBase::SCMOD_CTRL, QsciScintillaBase::SCI_LINESCROLLDOWN},
    {QsciScintillaBase::SCK_UP, 0, QsciScintillaBase::SCI_LINEUP},
    {QsciScintillaBase::SCK_UP, QsciScintillaBase::SCMOD_SHIFT, QsciScintillaBase::SCI_LINEUPEXTEND},
    {QsciScintillaBase::SCK_UP, QsciScintillaBase::SCMOD_CTRL, QsciScintillaBase::SCI_LINESCROLLUP},
    {QsciScintillaBase::SCK_LEFT, 0, QsciScintillaBase::SCI_CHARLEFT},
    {QsciScintillaBase::SCK_LEFT, QsciScintillaBase::SCMOD_SHIFT, QsciScintillaBase::SCI_CHARLEFTEXTEND},
    {QsciScintillaBase::SCK_LEFT, QsciScintillaBase::SCMOD_CTRL, QsciScintillaBase::SCI_WORDLEFT},
    {QsciScintillaBase::SCK_LEFT, QsciScintillaBase::SCMOD_CTRL | QsciScintillaBase::SCMOD_SHIFT, QsciScintillaBase::SCI_WORDLEFTEXTEND},
    {QsciScintillaBase::SCK_RIGHT, 0, QsciScintillaBase::SCI_CHARRIGHT},
    {QsciScintillaBase::SCK_RIGHT, QsciScintillaBase::SCMOD_SHIFT, QsciScintillaBase::SCI_CHARRIGHTEXTEND},
    {QsciScintillaBase::SCK_RIGHT, QsciScintillaBase::SCMOD_CTRL, QsciScintillaBase::SCI_WORDRIGHT},
    {QsciScintillaBase::SCK_RIGHT, QsciScintillaBase::SCMOD_CTRL | QsciScintillaBase::SCMOD_SHIFT, QsciScintillaBase::SCI_WORDRIGHTEXTEND},
    {QsciScintillaBase::SCK_HOME, 0, QsciScintillaBase::SCI_HOMEDISPLAY},
    {QsciScintillaBase::SCK_HOME, QsciScintillaBase::SCMOD_SHIFT, QsciScintillaBase::SCI_HOMEDISPLAYEXTEND},
    {QsciScintillaBase::SCK_HOME, QsciScintillaBase::SCMOD_CTRL, QsciScintillaBase::SCI_DOCUMENTSTART},
    {QsciScintillaBase::SCK_HOME, QsciScintillaBase::SCMOD_CTRL | QsciScintillaBase::SCMOD_SHIFT, QsciScintillaBase::SCI_DOCUMENTSTARTEXTEND},
    {QsciScintillaBase::SCK_END, 0, QsciScintillaBase::SCI_LINEENDDISPLAY},
    {QsciScintillaBase::SCK_END, QsciScintillaBase::SCMOD_SHIFT, QsciScintillaBase::SCI_LINEENDDISPLAYEXTEND},
    {QsciScintillaBase::SCK_END, QsciScintillaBase::SCMOD_CTRL, QsciScintillaBase::SCI_DOCUMENTEND},
    {QsciScintillaBase::SCK_END, QsciScintillaBase::SCMOD_CTRL | QsciScintillaBase::SCMOD_SHIFT, QsciScintillaBase::SCI_DOCUMENTENDEXTEND},
    {QsciScintillaBase::SCK_PRIOR, 0, QsciScintillaBase::SCI_PAGEUP},
    {QsciScintillaBase::SCK_PRIOR, QsciScintillaBase::SCMOD_SHIFT, QsciScintillaBase::SCI_PAGEUPEXTEND},
    {QsciScintillaBase::SCK_NEXT, 0, QsciScintillaBase::SCI_PAGEDOWN},
    {QsciScintillaBase::SCK_NEXT, QsciScintillaBase::SCMOD_SHIFT, QsciScintillaBase::SCI_PAGEDOWNEXTEND},
    {QsciScintillaBase::SCK_DELETE, 0, QsciScintillaBase::SCI_CLEAR},
    {QsciScintillaBase::SCK_DELETE, QsciScintillaBase::SCMOD_CTRL, QsciScintillaBase::SCI_DELWORDRIGHT},
    {QsciScintillaBase::SCK_BACK, 0, QsciScintillaBase::SCI_DELETEBACK},
    {QsciScintillaBase::SCK_BACK, QsciScintillaBase::SCMOD_SHIFT, QsciScintillaBase::SCI_DELETEBACK},
    {QsciScintillaBase::SCK_BACK, QsciScintillaBase::SCMOD_CTRL, QsciScintillaBase::SCI_DELWORDLEFT},
    {QsciScintillaBase::SCK_BACK, QsciScintillaBase::SCMOD_ALT, QsciScintillaBase::SCI_UNDO},
    {QsciScintillaBase::SCK_RETURN, 0, QsciScintillaBase::SCI_NEWLINE},
    {QsciScintillaBase::SCK_RETURN, QsciScintillaBase::SCMOD_SHIFT, QsciScintillaBase::SCI_NEWLINE},
    {'A', QsciScintillaBase::SCMOD_CTRL, QsciScintillaBase::SCI_SELECTALL},
    {'Z', QsciScintillaBase::SCMOD_CTRL, QsciScintillaBase::SCI_UNDO},
    {'Y', QsciScintillaBase::SCMOD_CTRL, QsciScintillaBase::SCI_REDO},
    {'Z', QsciScintillaBase::SCMOD_CTRL | QsciScintillaBase::SCMOD_SHIFT, QsciScintillaBase::SCI_REDO},
};

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

int sequenceLength(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

// The text controls of all memos.
std::set<const QObject *> &textControls()
{
    static std::set<const QObject *> controls;
    return controls;
}

// QScintilla's accessible object for a text control counts the characters
// from the start of the text to the caret each time the caret moves, the
// control paints or it wraps in idle time, for as long as the object exists.
// The toolkit makes that object at the first focus change even when no
// assistive technology listens, so a caret far into a large text made every
// keystroke and every scroll slow. While none listens, the memo's control
// therefore has a plain accessible object with the same role; once one starts
// listening, the plain objects are dropped and the next request gets
// QScintilla's full one.
bool assistiveTechnologyStarted = false;

QAccessibleInterface *plainAccessibleWhileUnused(const QString &className, QObject *object)
{
    if (QAccessible::isActive() || assistiveTechnologyStarted || className != QLatin1String("QsciScintillaBase") ||
        !textControls().count(object))
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::EditableText);
}

class AccessibilityStart : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override
    {
        if (!active) return;
        assistiveTechnologyStarted = true;
        for (const QObject *control : textControls()) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(const_cast<QObject *>(control));
            if (iface && !iface->textInterface()) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
        }
    }
};

// After QScintilla's own factory, so that this one is asked first.
void installPlainAccessible()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(plainAccessibleWhileUnused);
    static AccessibilityStart start;
    QAccessible::installActivationObserver(&start);
}

} // namespace

class TMemo::SciEditor : public QsciScintillaBase {
public:
    explicit SciEditor(TMemo *memo) : memo_(memo)
    {
        textControls().insert(this);
        installPlainAccessible();
    }
    ~SciEditor() override { textControls().erase(this); }

    long send(unsigned int message, unsigned long wParam = 0, long lParam = 0) const
    {
        return SendScintilla(message, wParam, lParam);
    }
    long sendText(unsigned int message, unsigned long wParam, const char *text) const
    {
        return SendScintilla(message, uintptr_t(wParam), text);
    }
    const char *characters() const
    {
        return static_cast<const char *>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER));
    }
    long length() const { return send(SCI_GETLENGTH); }
    unsigned char byteAt(long position) const { return static_cast<unsigned char>(send(SCI_GETCHARAT, position)); }

    QByteArray fromMimeData(const QMimeData *source, bool &rectangular) const override
    {
        rectangular = false;
        if (source->hasFormat(pairpadTextMime)) return source->data(pairpadTextMime);
        return source->text().toUtf8();
    }
    bool canInsertFromMimeData(const QMimeData *source) const override
    {
        return source->hasFormat(pairpadTextMime) || source->hasText();
    }
    QMimeData *toMimeData(const QByteArray &text, bool) const override { return new ClipboardText(text); }

protected:
    bool event(QEvent *e) override
    {
        // Menu shortcuts are served before the text control sees the key.
        if (e->type() == QEvent::ShortcutOverride) {
            auto *key = static_cast<QKeyEvent *>(e);
            int combination = key->key() | int(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
            if (IsMenuShortcut(combination)) {
                e->ignore();
                return true;
            }
        }
        return QsciScintillaBase::event(e);
    }

    void keyPressEvent(QKeyEvent *e) override
    {
        Guarded([&] {
            // Tab inserts a tab character, also over a selection.
            if (e->key() == Qt::Key_Tab && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
                sendText(SCI_REPLACESEL, 0, "\t");
                e->accept();
                return;
            }
            // A key with Ctrl or Alt runs its command, if it has one, and
            // never types its letter.
            if ((e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && !e->text().isEmpty()) {
                QKeyEvent command(e->type(), e->key(), e->modifiers(), QString(), e->isAutoRepeat(), ushort(e->count()));
                QsciScintillaBase::keyPressEvent(&command);
                e->setAccepted(command.isAccepted());
                return;
            }
            QsciScintillaBase::keyPressEvent(e);
        });
    }

    void wheelEvent(QWheelEvent *e) override
    {
        // No zoom.
        if (e->modifiers() & Qt::ControlModifier) {
            e->accept();
            return;
        }
        QsciScintillaBase::wheelEvent(e);
    }

    void changeEvent(QEvent *e) override
    {
        QsciScintillaBase::changeEvent(e);
        if (e->type() == QEvent::PaletteChange) memo_->ApplyColors();
    }

private:
    TMemo *memo_;
};

namespace {

// Sets the flag for the duration of a replacement of the whole text.
struct Replacing {
    explicit Replacing(bool &flag) : flag_(flag) { flag_ = true; }
    ~Replacing() { flag_ = false; }
    bool &flag_;
};

void configureDocument(const QsciScintillaBase &e)
{
    e.SendScintilla(QsciScintillaBase::SCI_SETCODEPAGE, QsciScintillaBase::SC_CP_UTF8);
    e.SendScintilla(QsciScintillaBase::SCI_SETEOLMODE, QsciScintillaBase::SC_EOL_CRLF);
    e.SendScintilla(QsciScintillaBase::SCI_SETTABWIDTH, 8);
    e.SendScintilla(QsciScintillaBase::SCI_SETUSETABS, 1);
    e.SendScintilla(QsciScintillaBase::SCI_SETTABINDENTS, 0UL);
    e.SendScintilla(QsciScintillaBase::SCI_SETBACKSPACEUNINDENTS, 0UL);
}

} // namespace

TMemo::TMemo(TWinControl *parent, std::string name) : TControl(parent, std::move(name), new SciEditor(this))
{
    editor_ = static_cast<SciEditor *>(widget_);
    SciEditor &e = *editor_;
    // Documents without style bytes: no lexer colours the text.
    long doc = e.send(QsciScintillaBase::SCI_CREATEDOCUMENT, 0, QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE);
    e.send(QsciScintillaBase::SCI_SETDOCPOINTER, 0, doc);
    e.send(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0, doc);
    configureDocument(e);
    // Only the notifications the memo needs: the toolkit's default mask makes
    // every edit of a large text slow.
    e.send(QsciScintillaBase::SCI_SETMODEVENTMASK,
           QsciScintillaBase::SC_MOD_INSERTCHECK | QsciScintillaBase::SC_MOD_BEFOREINSERT | QsciScintillaBase::SC_MOD_BEFOREDELETE);
    for (int margin = 0; margin < 5; ++margin) e.send(QsciScintillaBase::SCI_SETMARGINWIDTHN, margin, 0);
    e.send(QsciScintillaBase::SCI_SETCARETLINEVISIBLE, 0);
    e.send(QsciScintillaBase::SCI_SETPASTECONVERTENDINGS, 1);
    e.send(QsciScintillaBase::SCI_USEPOPUP, QsciScintillaBase::SC_POPUP_TEXT);
    e.send(QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1);
    e.send(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1);
    e.send(QsciScintillaBase::SCI_SETWRAPVISUALFLAGS, 0);
    e.send(QsciScintillaBase::SCI_CLEARALLCMDKEYS);
    for (const KeyBinding &k : plainKeys)
        e.send(QsciScintillaBase::SCI_ASSIGNCMDKEY, k.key + (k.modifiers << 16), k.command);
    e.send(QsciScintillaBase::SCI_INDICSETSTYLE, strikeIndicator, QsciScintillaBase::INDIC_STRIKE);

    QObject::connect(editor_, &QsciScintillaBase::SCEN_CHANGE, [this] { onTextChanged(); });
    QObject::connect(editor_, &QsciScintillaBase::SCN_MODIFIED,
                     [this](int, int type, const char *, int length, int, int, int, int, int, int) {
                         // A last guard for edits that would exceed the capacity.
                         if ((type & QsciScintillaBase::SC_MOD_INSERTCHECK) &&
                             size_t(editor_->length()) + size_t(length) > memoCapacity)
                             editor_->sendText(QsciScintillaBase::SCI_CHANGEINSERTION, 0, "");
                     });
    applyWrap();
    SetFont(font_);
}

TMemo::~TMemo() = default;

void TMemo::onTextChanged()
{
    if (replacing_) return;
    modified_ = true;
    if (font_.StrikeOut) applyStrikeOut();
}

// Scintilla styles have no strikeout: an indicator over all the text, laid
// again after every change so that new text is struck out too.
void TMemo::applyStrikeOut()
{
    const long length = editor_->length();
    editor_->send(QsciScintillaBase::SCI_SETINDICATORCURRENT, strikeIndicator);
    if (font_.StrikeOut) editor_->send(QsciScintillaBase::SCI_INDICATORFILLRANGE, 0, length);
    else editor_->send(QsciScintillaBase::SCI_INDICATORCLEARRANGE, 0, length);
}

size_t TMemo::DefaultCapacity()
{
    // Scintilla's positions must stay below 2^31.
    return (size_t(1) << 31) - (size_t(1) << 20);
}
size_t TMemo::Capacity() { return memoCapacity; }
void TMemo::SetCapacity(size_t bytes) { memoCapacity = bytes; }

std::string TMemo::Text() const
{
    long n = editor_->length();
    return n ? std::string(editor_->characters(), size_t(n)) : std::string();
}

long long TMemo::GetTextLen() const { return editor_->length(); }

bool TMemo::replaceText(std::string &&text)
{
    if (text.size() > memoCapacity) throw EOutOfCapacity();
    SciEditor &e = *editor_;
    const long length = e.length();
    if (size_t(length) == text.size() && (length == 0 || std::memcmp(e.characters(), text.data(), text.size()) == 0))
        return false;

    // The new text goes into a new document; the old one stays until the new
    // one is complete, so a failure leaves the memo as it was.
    long newDoc = 0;
    for (size_t room : {editingRoom, size_t(0)}) {
        try {
            newDoc = e.send(QsciScintillaBase::SCI_CREATEDOCUMENT, text.size() + 1 + room,
                            QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE);
        } catch (const std::bad_alloc &) {
            newDoc = 0;
        }
        if (newDoc) break;
    }
    if (!newDoc) throw EOutOfCapacity();

    Replacing replacing(replacing_);
    const bool wrapped = Wrapping();
    // Wrapping while the text goes in would wrap all of it at once.
    if (wrapped) e.send(QsciScintillaBase::SCI_SETWRAPMODE, QsciScintillaBase::SC_WRAP_NONE);
    long oldDoc = e.send(QsciScintillaBase::SCI_GETDOCPOINTER);
    e.send(QsciScintillaBase::SCI_ADDREFDOCUMENT, 0, oldDoc);
    e.send(QsciScintillaBase::SCI_SETDOCPOINTER, 0, newDoc);
    e.send(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0, newDoc);
    configureDocument(e);
    e.send(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0);
    try {
        if (!text.empty()) e.sendText(QsciScintillaBase::SCI_APPENDTEXT, text.size(), text.data());
    } catch (const std::bad_alloc &) {
        e.send(QsciScintillaBase::SCI_SETDOCPOINTER, 0, oldDoc);
        e.send(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0, oldDoc);
        if (wrapped) applyWrap();
        throw EOutOfCapacity();
    }
    e.send(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0, oldDoc);
    e.send(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1);
    e.send(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    e.send(QsciScintillaBase::SCI_SETSAVEPOINT);
    if (font_.StrikeOut) applyStrikeOut();
    if (wrapped) applyWrap();
    modified_ = false;
    return true;
}

void TMemo::SetText(const std::string &text)
{
    replaceText(std::string(text));
    modified_ = false;
}

void TMemoLines::LoadFromFile(const std::string &name)
{
    memo_.replaceText(ReadTextFile(name, TMemo::Capacity()));
}

void TMemoLines::SaveToFile(const std::string &name) const
{
    long n = memo_.editor_->length();
    WriteTextFile(name, n ? memo_.editor_->characters() : "", size_t(n));
}

void TMemoLines::Clear()
{
    memo_.replaceText(std::string());
    memo_.modified_ = false;
}

long long TMemo::SelStart() const { return editor_->send(QsciScintillaBase::SCI_GETSELECTIONSTART); }

long long TMemo::SelLength() const
{
    return editor_->send(QsciScintillaBase::SCI_GETSELECTIONEND) - editor_->send(QsciScintillaBase::SCI_GETSELECTIONSTART);
}

void TMemo::SetSelStart(long long position)
{
    const SciEditor &e = *editor_;
    const long length = e.length();
    long pos = long(std::max<long long>(0, std::min<long long>(position, length)));
    if (pos > 0 && pos < length) {
        // Never between the CR and the LF of a line break...
        if (e.byteAt(pos) == '\n' && e.byteAt(pos - 1) == '\r') --pos;
        // ...nor inside a well-formed UTF-8 character.
        else if (isContinuation(e.byteAt(pos))) {
            for (long back = 1; back <= 3 && pos - back >= 0; ++back) {
                unsigned char lead = e.byteAt(pos - back);
                if (isContinuation(lead)) continue;
                int need = sequenceLength(lead);
                bool wellFormed = need > back && pos - back + need <= length;
                for (long i = 1; wellFormed && i < need; ++i) wellFormed = isContinuation(e.byteAt(pos - back + i));
                if (wellFormed) pos -= back;
                break;
            }
        }
    }
    e.send(QsciScintillaBase::SCI_SETEMPTYSELECTION, pos);
}

void TMemo::SetSelLength(long long length)
{
    long start = long(SelStart());
    long end = long(std::min<long long>(start + std::max<long long>(0, length), GetTextLen()));
    editor_->send(QsciScintillaBase::SCI_SETSEL, start, end);
}

bool TMemo::hasHorizontalBar() const
{
    return scrollBars_ == TScrollStyle::ssHorizontal || scrollBars_ == TScrollStyle::ssBoth;
}

bool TMemo::Wrapping() const { return wordWrap_ && !hasHorizontalBar(); }

void TMemo::applyWrap()
{
    const bool horizontal = hasHorizontalBar();
    const bool vertical = scrollBars_ == TScrollStyle::ssVertical || scrollBars_ == TScrollStyle::ssBoth;
    editor_->send(QsciScintillaBase::SCI_SETWRAPMODE, Wrapping() ? QsciScintillaBase::SC_WRAP_WORD : QsciScintillaBase::SC_WRAP_NONE);
    editor_->send(QsciScintillaBase::SCI_SETHSCROLLBAR, horizontal);
    editor_->send(QsciScintillaBase::SCI_SETVSCROLLBAR, vertical);
}

void TMemo::SetWordWrap(bool wordWrap)
{
    wordWrap_ = wordWrap;
    applyWrap();
}

void TMemo::SetScrollBars(TScrollStyle scrollBars)
{
    scrollBars_ = scrollBars;
    applyWrap();
}

void TMemo::SetFont(const TFont &font)
{
    font_ = font;
    SciEditor &e = *editor_;
    const long style = QsciScintillaBase::STYLE_DEFAULT;
    e.sendText(QsciScintillaBase::SCI_STYLESETFONT, style, font.Name.c_str());
    const int dpi = e.logicalDpiY() > 0 ? e.logicalDpiY() : 96;
    e.send(QsciScintillaBase::SCI_STYLESETSIZEFRACTIONAL, style, long(font.PixelSize()) * 72 * 100 / dpi);
    e.send(QsciScintillaBase::SCI_STYLESETWEIGHT, style, font.Bold ? 700 : 400);
    e.send(QsciScintillaBase::SCI_STYLESETITALIC, style, font.Italic);
    e.send(QsciScintillaBase::SCI_STYLESETUNDERLINE, style, font.Underline);
    ApplyColors();
    applyStrikeOut();
}

void TMemo::ApplyColors()
{
    SciEditor &e = *editor_;
    const QPalette palette = e.palette();
    const long style = QsciScintillaBase::STYLE_DEFAULT;
    const QColor text = toQColor(font_.Color, palette);
    e.SendScintilla(QsciScintillaBase::SCI_STYLESETFORE, style, text);
    e.SendScintilla(QsciScintillaBase::SCI_STYLESETBACK, style, palette.color(QPalette::Base));
    e.send(QsciScintillaBase::SCI_STYLECLEARALL);
    e.SendScintilla(QsciScintillaBase::SCI_SETSELFORE, 1, palette.color(QPalette::HighlightedText));
    e.SendScintilla(QsciScintillaBase::SCI_SETSELBACK, 1, palette.color(QPalette::Highlight));
    e.SendScintilla(QsciScintillaBase::SCI_SETCARETFORE, palette.color(QPalette::Text));
    e.SendScintilla(QsciScintillaBase::SCI_INDICSETFORE, strikeIndicator, text);
}

void TMemo::CopyToClipboard() { editor_->send(QsciScintillaBase::SCI_COPY); }

void TMemo::CutToClipboard() { editor_->send(QsciScintillaBase::SCI_CUT); }

void TMemo::PasteFromClipboard()
{
    const QMimeData *source = QApplication::clipboard()->mimeData();
    if (!source || !editor_->canInsertFromMimeData(source)) return;
    bool rectangular;
    const QByteArray bytes = editor_->fromMimeData(source, rectangular);
    const std::string text = NormalizeLineBreaks(bytes.constData(), size_t(bytes.size()));
    if (text.empty()) return;
    const size_t resulting = size_t(GetTextLen() - SelLength()) + text.size();
    if (resulting > memoCapacity) throw EOutOfCapacity();
    SciEditor &e = *editor_;
    try {
        e.send(QsciScintillaBase::SCI_ALLOCATE, resulting + 1);
    } catch (const std::bad_alloc &) {
        throw EOutOfCapacity();
    }
    const bool unwrapFirst = Wrapping() && text.size() > largeInsert;
    if (unwrapFirst) e.send(QsciScintillaBase::SCI_SETWRAPMODE, QsciScintillaBase::SC_WRAP_NONE);
    e.sendText(QsciScintillaBase::SCI_REPLACESEL, 0, text.c_str());
    if (unwrapFirst) applyWrap();
    e.send(QsciScintillaBase::SCI_SCROLLCARET);
}
