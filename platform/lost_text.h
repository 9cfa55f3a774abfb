// Unsaved text that Exit, a crash, a kill or a power loss left: the journal of a
// memo that no running program holds, found when the program starts
// (TMemo::LostTexts) and either taken back into a memo (TMemo::Recover) or
// forgotten. While a lost text is held here, no other program can take it.
#pragma once

#include <memory>
#include <string>

class TLostText {
public:
    TLostText(TLostText &&other) noexcept;
    TLostText &operator=(TLostText &&other) noexcept;
    ~TLostText();

    // The file the text was edited from; empty for a text of no file.
    const std::string &FileName() const;
    // When the text was last changed, in local time: "2026-12-17 14:03".
    std::string ChangedAt() const;
    // What taking the text back gives, as far as the file's size and time
    // tell before it is read.
    enum class Kept {
        Untitled,  // a text of no file
        AsTheFileWas,  // the file is as it was opened: the edits are made to it again
        // The file changed or went since:
        WholeText,  // the text as it stood all the same, without the file
        EditsOnly,  // only what was typed or pasted: its base was too large to keep
    };
    Kept WhatIsKept() const;
    // Whether the program was ended with Exit, rather than by a crash, a
    // kill or a signal, when it left the text.
    bool LeftAtExit() const;
    // Deletes the text for good.
    void Forget();

private:
    friend class TMemo;
    struct Journal;
    explicit TLostText(std::unique_ptr<Journal> journal);
    std::unique_ptr<Journal> journal_;
};

// What a memo took back.
enum class TRecovered {
    Untitled,  // a text of no file
    OntoFile,  // the edits made again to the file's text: the file is as it was then
    // The file changed or went since, so the edits were not made to it
    // again, and the text is of no file now:
    WholeText,  // the journal held the whole text all the same
    InsertedText,  // only what was typed, pasted or dropped in, and is still there
};
