// What a lost text is made of, for the memo's sources.
#pragma once

#include "journal_folder.h"
#include "journal_format.h"
#include "lost_text.h"

#include <string>

struct TLostText::Journal {
    FoundJournal found;
    JournalHeader header;
    TLostText::Kept kept = TLostText::Kept::Untitled;
};

// A journal that Exit left has a mark beside it: an empty file of the
// journal's name and ".exit", which no search for journals takes for one.
// Made once the journal holds the text, removed before the journal goes.
void MarkLeftAtExit(const std::string &journalPath);
bool LeftAtExit(const std::string &journalPath);
void UnmarkLeftAtExit(const std::string &journalPath);
// Deletes a found journal for good, its mark first.
void DeleteLostJournal(FoundJournal &&found);
