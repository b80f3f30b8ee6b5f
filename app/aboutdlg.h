// The about box: the icon, the program's name and version, the rights notice and "确定". Each
// one lives for one showing: constructed, run modally, destroyed.
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    static QString VersionText(); // "Zonewright，1.0 版" with the build's version
    static QString RightsText();
};
