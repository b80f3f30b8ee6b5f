/*
 * Builds a fixed-size modal box from child widgets placed by hand in dialog units, so the layout
 * follows the dialog font, with one wired button that ends the run by accepting.
 */
#include "aboutdlg.h"

#include "dialogunits.h"
#include "zonewrightres.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutBox"));
    setWindowTitle(QStringLiteral("关于 Zonewright"));
    setFont(DialogFont());
    // Has to follow setFont, because the units are measured from the font the box holds at this
    // moment.
    const DialogUnits du(font());
    setFixedSize(du.Size(170, 62));

    const QIcon icon = zw::LoadIconResource(zw::IDR_MAINFRAME);
    setWindowIcon(icon);
    const int iconSize = style()->pixelMetric(QStyle::PM_LargeIconSize);
    auto* iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("aboutIcon"));
    iconLabel->setPixmap(icon.pixmap(iconSize, iconSize));
    // Only the corner scales with the font; the sides stay in pixels to match the pixmap asked for
    // above.
    iconLabel->setGeometry(QRect(du.X(14), du.Y(14), iconSize, iconSize));

    auto* version = new QLabel(VersionText(), this);
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->setGeometry(du.Rect(42, 14, 114, 8));
    auto* rights = new QLabel(RightsText(), this);
    rights->setObjectName(QStringLiteral("aboutRights"));
    rights->setGeometry(du.Rect(42, 26, 114, 8));

    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("aboutOk"));
    ok->setProperty("controlId", zw::IDOK);
    ok->setGeometry(du.Rect(113, 41, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
