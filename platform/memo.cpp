#include "memo.h"

#include "memo_editor.h"
#include "qtconvert.h"

#include <QWheelEvent>
#include <algorithm>

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

int sequenceLength(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

}  // namespace

TMemo::Editor::Editor(TMemo *memo) : memo_(memo) { RegisterTextControl(this); }

TMemo::Editor::~Editor() { UnregisterTextControl(this); }

void TMemo::Editor::wheelEvent(QWheelEvent *e)
{
    // No zoom.
    if (e->modifiers() & Qt::ControlModifier) {
        e->accept();
        return;
    }
    QsciScintillaBase::wheelEvent(e);
}

void TMemo::Editor::changeEvent(QEvent *e)
{
    QsciScintillaBase::changeEvent(e);
    if (e->type() == QEvent::PaletteChange) memo_->ApplyColors();
}

TMemo::TMemo(TWinControl *parent, std::string name) : TControl(parent, std::move(name), new Editor(this))
{
    editor_ = static_cast<Editor *>(widget_);
    Editor &e = *editor_;
    // Documents without style bytes: no lexer colours the text.
    long doc = e.send(QsciScintillaBase::SCI_CREATEDOCUMENT, 0, QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE);
    e.send(QsciScintillaBase::SCI_SETDOCPOINTER, 0, doc);
    e.send(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0, doc);
    ConfigureDocument(e);
    for (int margin = 0; margin < 5; ++margin) e.send(QsciScintillaBase::SCI_SETMARGINWIDTHN, margin, 0);
    e.send(QsciScintillaBase::SCI_SETCARETLINEVISIBLE, 0);
    e.send(QsciScintillaBase::SCI_SETPASTECONVERTENDINGS, 1);
    // The memo's own context menu (memo_clipboard.cpp) pastes as every paste does.
    e.send(QsciScintillaBase::SCI_USEPOPUP, QsciScintillaBase::SC_POPUP_NEVER);
    e.send(QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1);
    e.send(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1);
    e.send(QsciScintillaBase::SCI_SETWRAPVISUALFLAGS, 0);
    AssignPlainKeys(e);
    e.send(QsciScintillaBase::SCI_INDICSETSTYLE, StrikeIndicator, QsciScintillaBase::INDIC_STRIKE);

    QObject::connect(editor_, &QsciScintillaBase::SCEN_CHANGE, [this] { onTextChanged(); });
    QObject::connect(editor_, &QsciScintillaBase::SCN_MODIFIED,
                     [this](int position, int type, const char *, int length, int, int, int, int, int, int) {
                         // A last guard for edits that would exceed the capacity.
                         if ((type & QsciScintillaBase::SC_MOD_INSERTCHECK) &&
                             size_t(editor_->length()) + size_t(length) > TMemo::Capacity())
                             editor_->sendText(QsciScintillaBase::SCI_CHANGEINSERTION, 0, "");
                         // Inserted text is struck out as soon as it is in.
                         if ((type & QsciScintillaBase::SC_MOD_INSERTTEXT) && font_.StrikeOut) {
                             editor_->send(QsciScintillaBase::SCI_SETINDICATORCURRENT, StrikeIndicator);
                             editor_->send(QsciScintillaBase::SCI_INDICATORFILLRANGE, position, length);
                         }
                     });
    applyWrap();
    SetFont(font_);
}

TMemo::~TMemo() = default;

void TMemo::onTextChanged()
{
    if (replacing_) return;
    modified_ = true;
}

// Scintilla styles have no strikeout: an indicator over all the text, laid
// over each insertion too. Only the notifications the memo needs: the
// toolkit's default mask makes every edit of a large text slow, and one of
// inserted text copies it, so that one only while text is struck out.
void TMemo::applyStrikeOut()
{
    editor_->send(QsciScintillaBase::SCI_SETMODEVENTMASK,
                  QsciScintillaBase::SC_MOD_INSERTCHECK | QsciScintillaBase::SC_MOD_BEFOREINSERT |
                      QsciScintillaBase::SC_MOD_BEFOREDELETE |
                      (font_.StrikeOut ? QsciScintillaBase::SC_MOD_INSERTTEXT : 0));
    const long length = editor_->length();
    editor_->send(QsciScintillaBase::SCI_SETINDICATORCURRENT, StrikeIndicator);
    if (font_.StrikeOut) editor_->send(QsciScintillaBase::SCI_INDICATORFILLRANGE, 0, length);
    else editor_->send(QsciScintillaBase::SCI_INDICATORCLEARRANGE, 0, length);
}

std::string TMemo::Text() const
{
    long n = editor_->length();
    return n ? std::string(editor_->characters(), size_t(n)) : std::string();
}

long long TMemo::GetTextLen() const { return editor_->length(); }

long long TMemo::SelStart() const { return editor_->send(QsciScintillaBase::SCI_GETSELECTIONSTART); }

long long TMemo::SelLength() const
{
    return editor_->send(QsciScintillaBase::SCI_GETSELECTIONEND) -
           editor_->send(QsciScintillaBase::SCI_GETSELECTIONSTART);
}

void TMemo::SetSelStart(long long position)
{
    const Editor &e = *editor_;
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

void TMemo::ScrollCaretToHeight(int percent)
{
    Editor &e = *editor_;
    const long caret = e.send(QsciScintillaBase::SCI_GETCURRENTPOS);
    const long rowHeight = std::max(1L, e.send(QsciScintillaBase::SCI_TEXTHEIGHT, 0));
    const long rows = std::max(1L, e.send(QsciScintillaBase::SCI_LINESONSCREEN));
    // Rows are counted on the screen, so a wrapped line's rows count too.
    const long caretRow = e.send(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE) +
                          e.send(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0, caret) / rowHeight;
    const long wanted = long((long long)(rows - 1) * std::clamp(percent, 0, 100) / 100);
    e.send(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, std::max(0L, caretRow - wanted));
}

long long TMemo::TopLine() const
{
    return editor_->send(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE,
                         editor_->send(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE));
}

void TMemo::applyWrap()
{
    // The line at the top stays there: the reader keeps the place.
    const long top = long(TopLine());
    const bool horizontal = hasHorizontalBar();
    const bool vertical = scrollBars_ == TScrollStyle::ssVertical || scrollBars_ == TScrollStyle::ssBoth;
    editor_->send(QsciScintillaBase::SCI_SETWRAPMODE,
                  Wrapping() ? QsciScintillaBase::SC_WRAP_WORD : QsciScintillaBase::SC_WRAP_NONE);
    editor_->send(QsciScintillaBase::SCI_SETHSCROLLBAR, horizontal);
    editor_->send(QsciScintillaBase::SCI_SETVSCROLLBAR, vertical);
    // A bar the setting asks for shows also when there is nothing to scroll.
    editor_->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    editor_->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // Unwrapping would otherwise take effect at the next paint, which keeps
    // the number of the top row, not its line. Asking for a line to be shown
    // lays out what is pending now; unwrapped, that is only giving each line
    // one row again, whatever the text's size.
    if (!Wrapping()) editor_->send(QsciScintillaBase::SCI_ENSUREVISIBLE, 0);
    editor_->send(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE,
                  editor_->send(QsciScintillaBase::SCI_VISIBLEFROMDOCLINE, top));
}

void TMemo::SetFont(const TFont &font)
{
    font_ = font;
    Editor &e = *editor_;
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
    Editor &e = *editor_;
    const QPalette palette = e.palette();
    const long style = QsciScintillaBase::STYLE_DEFAULT;
    const QColor text = toQColor(font_.Color, palette);
    e.SendScintilla(QsciScintillaBase::SCI_STYLESETFORE, style, text);
    e.SendScintilla(QsciScintillaBase::SCI_STYLESETBACK, style, palette.color(QPalette::Base));
    e.send(QsciScintillaBase::SCI_STYLECLEARALL);
    e.SendScintilla(QsciScintillaBase::SCI_SETSELFORE, 1, palette.color(QPalette::HighlightedText));
    e.SendScintilla(QsciScintillaBase::SCI_SETSELBACK, 1, palette.color(QPalette::Highlight));
    e.SendScintilla(QsciScintillaBase::SCI_SETCARETFORE, palette.color(QPalette::Text));
    e.SendScintilla(QsciScintillaBase::SCI_INDICSETFORE, StrikeIndicator, text);
}
