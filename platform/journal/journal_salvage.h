// What a journal holds without its base, for a file that changed or went
// since the edits were made, onto which they must never be replayed: the
// bytes the edits put in and left in, in their order, a line break standing
// for each stretch of the base between them. A journal that starts its last
// text with a snapshot holds all of it.
#pragma once

#include "journal_replay.h"
#include "text_storage.h"

// `text` starts empty and gets the salvaged bytes; `whole` says whether no
// byte of the base was left out. A base read on demand may be of any size
// and is never held: only its stretches are counted. Any other base longer
// than `maxBaseBytes`, or than the header's file could give, is not
// believed: nothing is salvaged.
JournalReplay SalvageJournal(const char *data, size_t bytes, TextStorage &text, bool &whole,
                             size_t maxBaseBytes = size_t(1) << 31);
