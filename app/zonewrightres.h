// The program's resources and its fixed names: the icon, the dialog font, and the texts,
// control identifiers and order of the main window and the about box that designers and their
// scripts know the program by. Those names are kept here and only here, as written; everything
// else about the windows may change freely. Each control carries its identifier as the property
// "controlId". User-interface thread only.
#pragma once

#include <QFont>
#include <QIcon>
#include <QString>

class QWidget;

namespace zw {

// A control of the main window: its object name, identifier and text (empty for none).
struct Control {
    const char* objectName;
    int id;
    const char16_t* text;
};

inline constexpr Control kOpenButton{"openButton", 1, u"打开"}; // the default button: Enter
inline constexpr Control kSaveButton{"saveButton", 2, u"保存"};
inline constexpr Control kDocumentPanel{"documentPanel", 1001, u""};
inline constexpr Control kTabControl{"tabControl", 1002, u""};

// The record tabs, in their order.
inline constexpr const char16_t* kTabTexts[] = {u"Region", u"Transport", u"GuildBuildings"};
inline constexpr int kRegionTab = 0;
inline constexpr int kTransportTab = 1;
inline constexpr int kGuildBuildingTab = 2;

inline constexpr char16_t kCaption[] = u"Zonewright";
// The last entry of the window's context menu, after a separator.
inline constexpr char16_t kAboutEntry[] = u"关于 Zonewright(&A)...";

// The about box: caption, the version line (%1: the build's version), the rights notice and its
// one button.
inline constexpr char16_t kAboutCaption[] = u"关于 Zonewright";
inline constexpr char16_t kAboutVersion[] = u"Zonewright，%1 版";
inline constexpr char16_t kAboutRights[] = u"版权所有 (C)";
inline constexpr char16_t kAboutOk[] = u"确定";

// The text of a fixed name.
inline QString Text(const char16_t* text) {
    return QString::fromUtf16(text);
}

// Gives `widget` the object name, identifier and (for a button) text of `control`.
void Name(QWidget* widget, const Control& control);

// The application icon at every size it is drawn in.
QIcon AppIcon();

// The windows' font: the desktop's dialog family at 9 point, with a Simplified Chinese face
// behind it for the program's texts.
QFont DialogFont();

// The build's version, as "1.0".
QString Version();

} // namespace zw
