// The memo's document: replacing the whole text, loading and saving it.
#include "memo_editor.h"

#include "exceptions.h"
#include "textfile.h"

#include <cstring>
#include <new>

namespace {

size_t memoCapacity = TMemo::DefaultCapacity();

// Room left after a loaded text for what is typed next: without it the first
// keystroke copies the whole text into a larger buffer.
constexpr size_t editingRoom = 1 << 20;

// Sets the flag for the duration of a replacement of the whole text.
struct Replacing {
    explicit Replacing(bool &flag) : flag_(flag) { flag_ = true; }
    ~Replacing() { flag_ = false; }
    bool &flag_;
};

// A whole new text is not told as one insertion: an assistive technology
// would be sent all of it.
struct Unspoken {
    explicit Unspoken(const QsciScintillaBase &editor) : editor_(editor) { NarrowModificationMask(editor_); }
    ~Unspoken() { ApplyModificationMask(editor_); }
    const QsciScintillaBase &editor_;
};

} // namespace

void ConfigureDocument(const QsciScintillaBase &e)
{
    e.SendScintilla(QsciScintillaBase::SCI_SETCODEPAGE, QsciScintillaBase::SC_CP_UTF8);
    e.SendScintilla(QsciScintillaBase::SCI_SETEOLMODE, QsciScintillaBase::SC_EOL_CRLF);
    e.SendScintilla(QsciScintillaBase::SCI_SETTABWIDTH, 8);
    e.SendScintilla(QsciScintillaBase::SCI_SETUSETABS, 1);
    e.SendScintilla(QsciScintillaBase::SCI_SETTABINDENTS, 0UL);
    e.SendScintilla(QsciScintillaBase::SCI_SETBACKSPACEUNINDENTS, 0UL);
}

size_t TMemo::DefaultCapacity()
{
    // Scintilla's positions must stay below 2^31.
    return (size_t(1) << 31) - (size_t(1) << 20);
}
size_t TMemo::Capacity() { return memoCapacity; }
void TMemo::SetCapacity(size_t bytes) { memoCapacity = bytes; }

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
    Unspoken unspoken(e);
    const bool wrapped = Wrapping();
    // Wrapping while the text goes in would wrap all of it at once.
    if (wrapped) e.send(QsciScintillaBase::SCI_SETWRAPMODE, QsciScintillaBase::SC_WRAP_NONE);
    long oldDoc = e.send(QsciScintillaBase::SCI_GETDOCPOINTER);
    e.send(QsciScintillaBase::SCI_ADDREFDOCUMENT, 0, oldDoc);
    e.send(QsciScintillaBase::SCI_SETDOCPOINTER, 0, newDoc);
    e.send(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0, newDoc);
    ConfigureDocument(e);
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
    // The horizontal range grows with the widest line drawn; a new text
    // starts it afresh.
    e.send(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1);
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
    // Taken before the read, so that a change while it reads counts as one.
    const FileStamp stamp = StampOf(name);
    memo_.replaceText(ReadTextFile(name, TMemo::Capacity()));
    seenName_ = name;
    seen_ = stamp;
}

void TMemoLines::SaveToFile(const std::string &name)
{
    if (name != seenName_) {
        seenName_ = name;
        seen_ = FileStamp();
    }
    long n = memo_.editor_->length();
    WriteTextFile(name, n ? memo_.editor_->characters() : "", size_t(n), &seen_);
}

void TMemoLines::Clear()
{
    memo_.replaceText(std::string());
    memo_.modified_ = false;
}

