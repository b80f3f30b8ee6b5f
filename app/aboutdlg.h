// The about box (template 100): the icon, the program's name and version, the rights notice and
// "确定". Each one lives for one showing: constructed, run modally, destroyed.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    static QString VersionText() { return QStringLiteral("Zonewright，1.0 版"); }
    static QString RightsText() { return QStringLiteral("版权所有 (C)"); }
};
