// Where the caret goes, in bytes of the text: a first version by UTF-8
// characters and CR LF, until grapheme boundaries take over.
#pragma once

#include "text_storage.h"

#include <string_view>
#include <utility>

size_t NextCaretStop(const TextStorage &text, size_t position);
size_t PreviousCaretStop(const TextStorage &text, size_t position);
size_t BackspaceStart(const TextStorage &text, size_t position);
// Never between CR and LF, nor inside a well-formed UTF-8 character.
size_t BoundaryAtOrBefore(const TextStorage &text, size_t position);
size_t WordStepLeft(const TextStorage &text, size_t position);
size_t WordStepRight(const TextStorage &text, size_t position);
size_t WordDeleteLeftStart(const TextStorage &text, size_t position);
size_t WordDeleteRightEnd(const TextStorage &text, size_t position);
std::pair<size_t, size_t> WordAt(const TextStorage &text, size_t position);
// The caret stop before a position of one line's bytes.
size_t CaretStopBefore(std::string_view line, size_t position);
