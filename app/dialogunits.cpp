/*
 * Measures a font once to get the pixel bases for dialog units, and builds the dialog font by
 * appending Chinese fallback families, which serve characters the earlier families lack.
 */
#include "dialogunits.h"

#include <QApplication>
#include <QFontMetrics>

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    m_charWidth = metrics.averageCharWidth();
    m_charHeight = metrics.height();
}

QFont DialogFont() {
    QFont font = QApplication::font();
    QStringList families = font.families();
    if (families.isEmpty()) families << font.family();
    families << QStringLiteral("WenQuanYi Micro Hei") << QStringLiteral("Noto Sans CJK SC");
    font.setFamilies(families);
    font.setPointSize(9);
    return font;
}
