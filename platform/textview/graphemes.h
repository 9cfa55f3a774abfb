// Where the graphemes of a text begin and end, in UTF-16 units. Qt's
// QTextBoundaryFinder finds them, but once the text holds a script whose
// breaks Qt tailors (Devanagari, Thai, ...) it also breaks inside other
// graphemes, even between the two halves of a surrogate pair: so a boundary
// is dropped where the rules of Unicode's text segmentation never allow one
// (inside a surrogate pair, before a mark, a joiner, a variation selector or
// an emoji modifier, between a joiner and the pictograph it joins, inside a
// pair of regional indicators).
#pragma once

#include <QString>

#include <vector>

// From the first boundary after the text's start to its end.
std::vector<qsizetype> GraphemeBoundariesOf(const QString &text);
// Whether a code point never begins a grapheme of its own: a mark, a joiner,
// an emoji modifier or tag, a halfwidth sound mark.
bool ExtendsGrapheme(char32_t codePoint);
