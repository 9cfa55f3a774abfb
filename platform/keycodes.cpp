// Stored shortcut values as the toolkit's key combinations.
#include "qtconvert.h"

// Takes the key from the low byte and the modifiers from three flag bits; 0, or a key byte not
// listed, gives 0, so modifier bits alone never make a shortcut.
int toQtKey(int shortCut)
{
    if (shortCut == 0) return 0;
    const int code = shortCut & 0xFF;
    int key = 0;
    // Letters and digits are their own Qt key codes; 0x70 to 0x87 run on from F1, so 0x75 gives
    // F6.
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
    // Example: 16384 | 'S' gives Qt::CTRL | 'S'.
    if (shortCut & 8192) key |= Qt::SHIFT;
    if (shortCut & 16384) key |= Qt::CTRL;
    if (shortCut & 32768) key |= Qt::ALT;
    return key;
}
