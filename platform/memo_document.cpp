// The memo's document: replacing the whole text, loading and saving it.
#include "memo_editor.h"

#include "exceptions.h"
#include "textfile.h"

#include <algorithm>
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

}  // namespace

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

// The memo's next text, built in a document of its own beside the present
// one. The memo shows it only once it is complete, so a failure on the way
// leaves the memo as it was; a text that turns out equal to the present one
// changes nothing at all, as no document is made while the bytes agree.
class TMemo::NextText : public TextSink {
public:
    explicit NextText(TMemo &memo) : memo_(memo), e_(*memo.editor_), replacing_(memo.replacing_), unspoken_(e_) {}
    NextText(const NextText &) = delete;
    NextText &operator=(const NextText &) = delete;

    // Not committed: the memo goes back to its present document.
    ~NextText() override
    {
        if (!oldDoc_) return;
        e_.send(QsciScintillaBase::SCI_SETDOCPOINTER, 0, oldDoc_);
        e_.send(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0, oldDoc_);
        if (wrapped_) memo_.applyWrap();
    }

    void Reserve(size_t size) override
    {
        if (size > memoCapacity) throw EOutOfCapacity();
        size_ = size;
        presentLength_ = size_t(e_.length());
        comparing_ = size == presentLength_;
        if (comparing_) present_ = presentLength_ ? e_.characters() : "";
        else startDocument(0);
    }

    void Append(const char *data, size_t size) override
    {
        if (size > memoCapacity - received_) throw EOutOfCapacity();
        if (comparing_) {
            if (size <= presentLength_ - received_ && std::memcmp(present_ + received_, data, size) == 0) {
                received_ += size;
                return;
            }
            startDocument(received_);
        }
        append(data, size);
        received_ += size;
    }

    // Shows the new text; answers false when it equals the present one.
    bool Commit()
    {
        if (comparing_ && received_ == presentLength_) return false;
        if (comparing_) startDocument(received_);
        e_.send(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0, oldDoc_);
        oldDoc_ = 0;
        e_.send(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1);
        e_.send(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
        e_.send(QsciScintillaBase::SCI_SETSAVEPOINT);
        // The horizontal range grows with the widest line drawn; a new text
        // starts it afresh.
        e_.send(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1);
        if (memo_.font_.StrikeOut) memo_.applyStrikeOut();
        if (wrapped_) memo_.applyWrap();
        memo_.modified_ = false;
        return true;
    }

private:
    // Puts a new document, sized for the whole text, into the editor, the
    // present one kept aside, and copies the first `kept` bytes of the
    // present text into it: those the new text was found to share.
    void startDocument(size_t kept)
    {
        comparing_ = false;
        const size_t size = std::max(size_, kept);
        long newDoc = 0;
        for (size_t room : {editingRoom, size_t(0)}) {
            try {
                newDoc = e_.send(QsciScintillaBase::SCI_CREATEDOCUMENT, size + 1 + room,
                                 QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE);
            } catch (const std::bad_alloc &) {
                newDoc = 0;
            }
            if (newDoc) break;
        }
        if (!newDoc) throw EOutOfCapacity();

        wrapped_ = memo_.Wrapping();
        // Wrapping while the text goes in would wrap all of it at once.
        if (wrapped_) e_.send(QsciScintillaBase::SCI_SETWRAPMODE, QsciScintillaBase::SC_WRAP_NONE);
        oldDoc_ = e_.send(QsciScintillaBase::SCI_GETDOCPOINTER);
        e_.send(QsciScintillaBase::SCI_ADDREFDOCUMENT, 0, oldDoc_);
        e_.send(QsciScintillaBase::SCI_SETDOCPOINTER, 0, newDoc);
        e_.send(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0, newDoc);
        ConfigureDocument(e_);
        e_.send(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0);
        // The present document stays as it is while it is aside, and with
        // it the bytes this points to.
        if (kept) append(present_, kept);
    }

    void append(const char *data, size_t size)
    {
        try {
            if (size) e_.sendText(QsciScintillaBase::SCI_APPENDTEXT, size, data);
        } catch (const std::bad_alloc &) {
            throw EOutOfCapacity();
        }
    }

    TMemo &memo_;
    Editor &e_;
    Replacing replacing_;
    Unspoken unspoken_;
    size_t size_ = 0;
    size_t received_ = 0;
    // While every byte so far equals the present text's.
    bool comparing_ = false;
    const char *present_ = nullptr;
    size_t presentLength_ = 0;
    // The present document, aside while the new one is in the editor.
    long oldDoc_ = 0;
    bool wrapped_ = false;
};

bool TMemo::replaceText(std::string &&text)
{
    NextText next(*this);
    next.Reserve(text.size());
    next.Append(text.data(), text.size());
    return next.Commit();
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
    TMemo::NextText next(memo_);
    const TLineBreaks breaks = ReadTextFile(name, TMemo::Capacity(), next);
    next.Commit();
    seenName_ = name;
    seen_ = stamp;
    breaks_ = breaks;
}

void TMemoLines::SaveToFile(const std::string &name)
{
    if (name != seenName_) {
        seenName_ = name;
        seen_ = FileStamp();
    }
    long n = memo_.editor_->length();
    WriteTextFile(name, n ? memo_.editor_->characters() : "", size_t(n), &seen_, breaks_);
}

void TMemoLines::Clear()
{
    memo_.replaceText(std::string());
    memo_.modified_ = false;
    breaks_ = TLineBreaks::CrLf;
}
