/*
 * Finds grapheme boundaries in UTF-16 text. Qt's boundary finder proposes them, and allowed()
 * drops any that splits a surrogate pair or comes before an extending code point. It also drops
 * one after 0x200D before a pictographic code point, or one that splits a pair of regional
 * indicators. Boundaries are only removed, never added.
 */
#include "graphemes.h"

#include <QTextBoundaryFinder>

namespace {

char32_t codePointAt(const QString &text, qsizetype at)
{
    const QChar c = text[at];
    if (c.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[at + 1]);
    return c.unicode();
}

char32_t codePointBefore(const QString &text, qsizetype at)
{
    const QChar c = text[at - 1];
    if (c.isLowSurrogate() && at >= 2 && text[at - 2].isHighSurrogate()) return QChar::surrogateToUcs4(text[at - 2], c);
    return c.unicode();
}

// Counts every code point from 0x1F000 up, and those from 0x2190 to 0x2BFF, as pictographic.
bool pictographic(char32_t c) { return c >= 0x1F000 || (c >= 0x2190 && c <= 0x2BFF); }
bool regionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// Whether the regional indicator before `at` is the second of a pair.
bool endsIndicatorPair(const QString &text, qsizetype at)
{
    // Counts the indicators just before `at`, two UTF-16 units each. Example with four in a row:
    // at unit 4 it counts two, an even number, so the boundary ends a pair and is kept. At unit 2
    // it counts one, so the boundary is dropped.
    int count = 0;
    while (at >= 2 && regionalIndicator(codePointBefore(text, at))) ++count, at -= 2;
    return count % 2 == 0;
}

bool allowed(const QString &text, qsizetype at)
{
    if (at >= text.size()) return true;
    if (text[at].isLowSurrogate() && text[at - 1].isHighSurrogate()) return false;
    const char32_t before = codePointBefore(text, at), after = codePointAt(text, at);
    if (ExtendsGrapheme(after)) return false;
    if (before == 0x200D && pictographic(after)) return false;
    if (regionalIndicator(before) && regionalIndicator(after) && !endsIndicatorPair(text, at)) return false;
    return true;
}

}  // namespace

std::vector<qsizetype> GraphemeBoundariesOf(const QString &text)
{
    std::vector<qsizetype> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary()) {
        // Position 0 is never returned, but the text's end always is.
        if (at > 0 && allowed(text, at)) boundaries.push_back(at);
    }
    return boundaries;
}

bool ExtendsGrapheme(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing: return true;
    default: break;
    }
    return c == 0x200C || c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F) ||
           c == 0xFF9E || c == 0xFF9F;
}
