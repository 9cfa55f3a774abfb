/*
 * Converts fonts and colours to Qt's types, with sizes in points counted at 96 pixels per inch.
 */
#include "font.h"
#include "qtconvert.h"

#include <cmath>

bool IsSystemColor(TColor color) { return (color & 0xFF000000u) != 0; }

// An 11-pixel height gives 11 × 72 / 96 = 8.25, rounded to 8 points; SetSize(8) gives 10.67,
// rounded and stored as -11.
int TFont::Size() const { return int(std::lround(PixelSize() * 72.0 / 96.0)); }

void TFont::SetSize(int points) { Height = -int(std::lround(points * 96.0 / 72.0)); }

bool TFont::operator==(const TFont &o) const
{
    return Name == o.Name && Height == o.Height && Bold == o.Bold && Italic == o.Italic && Underline == o.Underline &&
           StrikeOut == o.StrikeOut && Color == o.Color;
}

QColor toQColor(TColor color, const QPalette &palette)
{
    if (color == clWindowText) return palette.color(QPalette::Text);
    // Only clWindowText maps to the palette's text colour; any other colour with a high byte set
    // takes the window text colour.
    if (IsSystemColor(color)) return palette.color(QPalette::WindowText);
    return QColor(int((color >> 16) & 0xFF), int((color >> 8) & 0xFF), int(color & 0xFF));
}

QFont toQFont(const TFont &font)
{
    QFont f(toQString(font.Name));
    f.setPixelSize(font.PixelSize());
    f.setBold(font.Bold);
    f.setItalic(font.Italic);
    f.setUnderline(font.Underline);
    f.setStrikeOut(font.StrikeOut);
    return f;
}
