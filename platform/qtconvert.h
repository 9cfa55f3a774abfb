// Conversions between the layer's plain types and the toolkit's; used only
// inside the layer.
#pragma once

#include "font.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <string>

inline QString toQString(const std::string &text) { return QString::fromUtf8(text.data(), int(text.size())); }
inline std::string fromQString(const QString &text) { return text.toUtf8().toStdString(); }

QColor toQColor(TColor color, const QPalette &palette);
QFont toQFont(const TFont &font);
// The toolkit key combination of a stored shortcut value: key code in the low
// byte, 8192 for Shift, 16384 for Ctrl, 32768 for Alt. 0 when there is none.
int toQtKey(int shortCut);
