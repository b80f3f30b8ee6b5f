// Dialog units: the layout measure of the dialog templates. One horizontal unit is a quarter of
// the dialog font's average character width, one vertical unit an eighth of its height, so a
// template keeps its proportions whatever font the desktop gives. Plain value; any thread.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    DialogUnits(int charWidth, int charHeight) : m_charWidth(charWidth), m_charHeight(charHeight) {}

    int X(int units) const { return (units * m_charWidth + 2) / 4; } // rounded like MulDiv
    int Y(int units) const { return (units * m_charHeight + 4) / 8; }
    QSize Size(int cx, int cy) const { return QSize(X(cx), Y(cy)); }
    QRect Rect(int x, int y, int cx, int cy) const { return QRect(X(x), Y(y), X(cx), Y(cy)); }

    int CharWidth() const { return m_charWidth; }
    int CharHeight() const { return m_charHeight; }

private:
    int m_charWidth;
    int m_charHeight;
};

// The templates' font ("MS Shell Dlg", 9 point): the desktop's dialog family at 9 point, with the
// Simplified Chinese face behind it for the program's texts.
QFont DialogFont();
