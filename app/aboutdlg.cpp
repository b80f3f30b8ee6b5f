/*
 * Puts the icon beside two texts, with one default button below, all in the constructor. The texts
 * come from the program's resources through two static functions, which work without a dialog on
 * show. Each widget is made a child of the dialog and so is deleted with it.
 */
#include "aboutdlg.h"

#include "zonewrightres.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutBox"));
    setWindowTitle(zw::Text(zw::kAboutCaption));
    setFont(zw::DialogFont());

    const QIcon icon = zw::AppIcon();
    setWindowIcon(icon);
    const int iconSize = style()->pixelMetric(QStyle::PM_LargeIconSize);
    auto* iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("aboutIcon"));
    iconLabel->setPixmap(icon.pixmap(iconSize, iconSize));
    iconLabel->setAlignment(Qt::AlignTop);

    auto* version = new QLabel(VersionText(), this);
    version->setObjectName(QStringLiteral("aboutVersion"));
    auto* rights = new QLabel(RightsText(), this);
    rights->setObjectName(QStringLiteral("aboutRights"));
    auto* ok = new QPushButton(zw::Text(zw::kAboutOk), this);
    ok->setObjectName(QStringLiteral("aboutOk"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(version);
    texts->addWidget(rights);
    texts->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(iconLabel);
    // An integer third of the icon's size, so the gap follows the style: 32 pixels give 10.
    top->addSpacing(iconSize / 3);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
    // Keeps the window at its layout's size hint: the user cannot resize it, and longer texts or a
    // larger font widen it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString CAboutDlg::VersionText() {
    return zw::Text(zw::kAboutVersion).arg(zw::Version());
}

QString CAboutDlg::RightsText() {
    return zw::Text(zw::kAboutRights);
}
