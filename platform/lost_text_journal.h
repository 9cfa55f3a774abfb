// What a lost text is made of, for the memo's sources.
#pragma once

#include "journal_folder.h"
#include "journal_format.h"
#include "lost_text.h"

struct TLostText::Journal {
    FoundJournal found;
    JournalHeader header;
    TLostText::Kept kept = TLostText::Kept::Untitled;
};
