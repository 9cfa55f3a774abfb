// A multi-line plain-text control. Its text is bytes, exactly as read from a
// file (NUL bytes and invalid UTF-8 among them), with every hard line break
// stored as CR LF; lengths and positions count bytes, so a CR LF counts as
// two. A file keeps its own line breaks: one read with LF breaks only is
// written back with LF.
#pragma once

#include "controls.h"
#include "font.h"
#include "lost_text.h"
#include "textfile.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class FileSource;
class FileWatch;
class MemoJournal;
class PastedText;
class TextGrowth;

enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class TMemo;

class TMemoLines {
public:
    explicit TMemoLines(TMemo &memo) : memo_(memo) {}
    // Replaces the text by the file's, line breaks made CR LF; a text equal
    // to the present one changes nothing. Either way the text takes the
    // file's form of line breaks. Built with PAIRPAD_FILE_BLOCKS, a regular
    // file of TMemo::ReadOnDemandBytes() or more is read on demand: its first
    // screen shows at once and the text grows at its end while the file is
    // counted in the background (not an edit: nothing to undo, not
    // modified); it always replaces the text, and its form of line breaks is
    // known once the count is done.
    void LoadFromFile(const std::string &name);
    // Writes the text with the line breaks of the file it came from (CR LF
    // for a text that came from none). When the file exists and another
    // program wrote it since it was last loaded or saved here, or it never
    // was, its content is kept as NAME~ first. Once the file holds the text
    // the text is saved (Modified() false), also when the save then raises
    // that the file could not be made durable.
    void SaveToFile(const std::string &name);
    // Empties the text, which then came from no file.
    void Clear();
    TLineBreaks LineBreaks() const { return breaks_; }
    // The copy of another program's version of the file that the last save
    // kept beside it (NAME~), or empty when it kept none.
    const std::string &KeptCopy() const { return keptCopy_; }

private:
    friend class TMemo;
    // Raises OnFileChanged when the file is no longer as it was left here,
    // once for each state another program leaves it in.
    void checkFile();
    // The text is that file's, as it was in that state (a recovered text),
    // or with an empty name no file's.
    void setFile(const std::string &name, const FileStamp &stamp, TLineBreaks breaks);
    // The text is the file's as the save left it.
    void saved(const std::string &name);
    // Watches the file, as it was left, for what other programs do to it.
    void watch();
#if PAIRPAD_FILE_BLOCKS
    // Reads the file on demand where it is large enough; answers whether it did.
    bool readOnDemand(const std::string &name, const FileStamp &stamp);
    // The count of a file read on demand is done.
    void counted();
#endif

    TMemo &memo_;
    // The file last loaded or saved, and the state it was left in.
    std::string seenName_;
    FileStamp seen_;
    // How the file the text came from breaks its lines.
    TLineBreaks breaks_ = TLineBreaks::CrLf;
    std::string keptCopy_;
    // The state of the file last told of.
    FileStamp told_;
    // Writes the text to the file, a large one on a thread of its own.
    void write(const std::string &name);
    // A save is writing the file.
    bool saving_ = false;
};

class TMemo : public TControl {
public:
    TMemo(TWinControl *parent, std::string name);
    ~TMemo() override;

    TMemoLines *Lines() { return &lines_; }

    std::string Text() const;
    // Replaces the whole text: clears the modified flag and the undo history.
    void SetText(const std::string &text);
    long long GetTextLen() const;
    // The same, estimated for a file read on demand whose count is not done
    // (GetTextLen() is then what was counted so far).
    long long GetTextLenEstimate() const;

    // Whether the text differs from the one last loaded, saved or emptied:
    // an edit sets it, and an undo or redo back to that text clears it. It
    // is the one answer to "is this text saved" that the journal, a close
    // and the unsaved-text question all read.
    bool Modified() const;
    // true: the text counts as changed until it is next loaded, saved or
    // emptied, whatever undo does. false: the text as it stands counts as
    // saved, and a journal kept from here on starts from it.
    void SetModified(bool modified);

    long long SelStart() const;
    // Puts the caret there with nothing selected; a position inside a line
    // break or a character goes to the boundary before it.
    void SetSelStart(long long position);
    long long SelLength() const;
    // Selects from the selection's start and scrolls the caret into view.
    void SetSelLength(long long length);
    // Scrolls so that the caret's row stands at that height of the view, in
    // percent: 0 the top row, 100 the bottom one, as far as the text reaches.
    void ScrollCaretToHeight(int percent);
    // The text line shown in the top row.
    long long TopLine() const;
    // Scrolls that line to the top row, as far as the text reaches.
    void SetTopLine(long long line);

    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool wordWrap);
    TScrollStyle ScrollBars() const { return scrollBars_; }
    void SetScrollBars(TScrollStyle scrollBars);
    // True while lines are wrapped: wrap on and no horizontal scroll bar.
    bool Wrapping() const;

    const TFont &Font() const { return font_; }
    void SetFont(const TFont &font);

    void CopyToClipboard();
    void CutToClipboard();
    // Every paste comes here, whatever the user did to paste: line breaks
    // made CR LF, the text cut at a NUL.
    void PasteFromClipboard();

    // A file dropped on the control (the first of several), raised once the
    // drop is over. Dropped text is inserted as text.
    std::function<void(const std::string &name)> OnDropFile;

    // The file the text was last loaded from or saved to was written,
    // replaced or removed by another program since: raised once for each
    // state it is left in, a moment after the change.
    std::function<void(const std::string &name)> OnFileChanged;

    // A notice above the text, which takes no keyboard focus as it shows:
    // a line of text and buttons. A press of a button hides it and raises
    // `answered` with the button's index. It replaces any notice shown.
    void ShowNotice(const std::string &text, const std::vector<std::string> &buttons,
                    std::function<void(int button)> answered = {});
    void HideNotice();
    // The notice's text; empty while none shows.
    std::string NoticeText() const;
    // Presses the notice's button, as a click does.
    void PressNotice(int button);

    // The largest text the control takes, in bytes.
    static size_t Capacity();
    static void SetCapacity(size_t bytes);
    static size_t DefaultCapacity();
    // Texts from this size on are saved on a thread of their own while a
    // progress bar shows; smaller ones at once.
    static size_t SaveInBackgroundBytes();
    static void SetSaveInBackgroundBytes(size_t bytes);
#if PAIRPAD_FILE_BLOCKS
    // Regular files from this size on (256 MiB unless set) are read on
    // demand: their text is not held in memory, only what the view reads of
    // it, through a bounded cache, and edits. Such a text is not bound by
    // Capacity().
    static size_t ReadOnDemandBytes();
    static void SetReadOnDemandBytes(size_t bytes);
    // For tests: the chunks such a file is counted and read in (0: the
    // usual megabyte), and where its bytes come from (none: the file itself).
    static void SetReadOnDemandChunkBytes(size_t bytes);
    using FileSourceOpener = std::function<std::shared_ptr<const FileSource>(const std::string &name)>;
    static void SetFileSourceOpener(FileSourceOpener opener);
    // Whether the text is a file read on demand still being counted.
    bool Growing() const;
#endif

    // Repaints the palette-derived colours.
    void ApplyColors();

    // Unsaved text kept through a crash: from the first change after the
    // text was loaded, saved or emptied, a memo with a journal tag keeps its
    // edits in a journal in the folder that all memos share (none is kept
    // while the folder is empty, as it is by default). The journal goes when
    // the text is saved, replaced, undone to its saved state or dropped.
    static void SetJournalFolder(const std::string &folder);
    // The largest text whose file a journal keeps a copy of, where the file
    // system cannot clone it (tests make it small).
    static void SetJournalBaseCopyLimit(size_t bytes);
    void SetJournalTag(const std::string &tag);
    // The text is given up: its journal goes.
    void DropJournal();
    // The program ends at Exit without saving the text: its journal stays,
    // marked as left at Exit, and the next start offers it back.
    void LeaveJournalAtExit();
    // The texts of this memo's tag that a crash left, most recently changed
    // first. A journal that holds no whole change, so no text, is deleted.
    std::vector<TLostText> LostTexts() const;
    // Puts a lost text into the memo, modified, and keeps it from there on.
    // Only a file that is as it was when the text was changed is read and
    // the edits made to it again: then the text counts as that file's, and a
    // Save writes it there. Otherwise the memo gets what the journal holds
    // without the file, as a text of no file.
    TRecovered Recover(TLostText &&lost);
    // When a journal cannot be written; told once in the program's life.
    static void SetJournalFailureHandler(std::function<void(const std::string &reason)> handler);

private:
    friend class TMemoLines;
    class Editor;
    class NextText;
    // Replaces the text; answers false when it equals the present one.
    bool replaceText(std::string &&text);
    void applyWrap();
    bool hasHorizontalBar() const;
    void applyStrikeOut();
    // Pastes the clipboard's text, or the X selection's (a middle click).
    void paste(bool selection);
    // Puts the text in place of the selection, as every paste and drop does.
    void insert(const PastedText &text);
    void onTextChanged();

    Editor *editor_;
    std::unique_ptr<MemoJournal> journal_;
    std::unique_ptr<FileWatch> fileWatch_;
#if PAIRPAD_FILE_BLOCKS
    std::unique_ptr<TextGrowth> growth_;
    // A read of the file on demand failed: told once for each text.
    void readFailed(std::exception_ptr error);
    const void *failureTold_ = nullptr;
#endif
    TMemoLines lines_{*this};
    bool replacing_ = false;
    bool wordWrap_ = true;
    TScrollStyle scrollBars_ = TScrollStyle::ssVertical;
    TFont font_;
};
