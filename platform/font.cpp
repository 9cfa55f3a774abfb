#include "font.h"
#include "qtconvert.h"

#include <cmath>

bool IsSystemColor(TColor color) { return (color & 0xFF000000u) != 0; }

int TFont::Size() const
{
    return int(std::lround(PixelSize() * 72.0 / 96.0));
}

void TFont::SetSize(int points)
{
    Height = -int(std::lround(points * 96.0 / 72.0));
}

bool TFont::operator==(const TFont &o) const
{
    return Name == o.Name && Height == o.Height && Bold == o.Bold && Italic == o.Italic &&
           Underline == o.Underline && StrikeOut == o.StrikeOut && Color == o.Color;
}

QColor toQColor(TColor color, const QPalette &palette)
{
    if (color == clWindowText) return palette.color(QPalette::Text);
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

int toQtKey(int shortCut)
{
    if (shortCut == 0) return 0;
    const int code = shortCut & 0xFF;
    int key = 0;
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) key = code;
    else if (code >= 0x70 && code <= 0x87) key = Qt::Key_F1 + (code - 0x70);
    else {
        switch (code) {
        case 0x08: key = Qt::Key_Backspace; break;
        case 0x09: key = Qt::Key_Tab; break;
        case 0x0D: key = Qt::Key_Return; break;
        case 0x1B: key = Qt::Key_Escape; break;
        case 0x20: key = Qt::Key_Space; break;
        case 0x21: key = Qt::Key_PageUp; break;
        case 0x22: key = Qt::Key_PageDown; break;
        case 0x23: key = Qt::Key_End; break;
        case 0x24: key = Qt::Key_Home; break;
        case 0x25: key = Qt::Key_Left; break;
        case 0x26: key = Qt::Key_Up; break;
        case 0x27: key = Qt::Key_Right; break;
        case 0x28: key = Qt::Key_Down; break;
        case 0x2D: key = Qt::Key_Insert; break;
        case 0x2E: key = Qt::Key_Delete; break;
        default: return 0;
        }
    }
    if (shortCut & 8192) key |= Qt::SHIFT;
    if (shortCut & 16384) key |= Qt::CTRL;
    if (shortCut & 32768) key |= Qt::ALT;
    return key;
}
