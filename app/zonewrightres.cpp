/*
 * Labels widgets from Control records and supplies the icon, font and version string; icon and
 * font are built anew on each call.
 */
#include "zonewrightres.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>

// The resources sit in a static library, so they are registered by hand before first use.
static void InitResources() {
    // The macro declares a function in the enclosing scope, so this wrapper must stay outside
    // namespace zw or linking fails.
    Q_INIT_RESOURCE(zonewright);
}

namespace zw {

void Name(QWidget* widget, const Control& control) {
    widget->setObjectName(QLatin1String(control.objectName));
    widget->setProperty("controlId", control.id);
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) button->setText(Text(control.text));
}

QIcon AppIcon() {
    // Registers the resources on the first call only, before the :/icon lookups below.
    static const bool registered = (InitResources(), true);
    Q_UNUSED(registered);
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString path = QStringLiteral(":/icon/%1.png").arg(size);
        if (QFile::exists(path)) icon.addFile(path, QSize(size, size));
    }
    return icon;
}

QFont DialogFont() {
    QFont font = QApplication::font();
    QStringList families = font.families();
    if (families.isEmpty()) families << font.family();
    // Appended last, so they serve only glyphs the earlier families lack.
    families << QStringLiteral("WenQuanYi Micro Hei") << QStringLiteral("Noto Sans CJK SC");
    font.setFamilies(families);
    font.setPointSize(9);
    return font;
}

QString Version() {
    return QStringLiteral(ZW_VERSION);
}

} // namespace zw
