// The program's resources: identifiers of the controls (each control carries its own as the
// property "controlId"), the icon and the one string, and their loaders. Texts are the
// program's own; the icon lives in Qt's resource system under ":/icon/128". Loaders run on the
// user-interface thread.
#pragma once

#include <QIcon>
#include <QString>

namespace zw {

// Icon and string resources.
constexpr int IDR_MAINFRAME = 128;
constexpr int IDS_ABOUTBOX = 101;

// Controls of the dialogs.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDC_DOCUMENT = 1001; // the document panel beside the tabs
constexpr int IDC_TAB = 1002;

// Command of the about entry, compared after masking with kSysCommandMask.
constexpr unsigned IDM_ABOUTBOX = 0x0010;
// The low four bits of a window command belong to the window system.
constexpr unsigned kSysCommandMask = 0xFFF0;

// Standard window commands, as the window system numbers them.
constexpr unsigned SC_MINIMIZE = 0xF020;
constexpr unsigned SC_MAXIMIZE = 0xF030;
constexpr unsigned SC_CLOSE = 0xF060;
constexpr unsigned SC_RESTORE = 0xF120;

// The icon resource `id` at every size it is drawn in; a null icon when there is no such
// resource.
QIcon LoadIconResource(int id);

// The string resource `id`; the empty text when there is no such resource.
QString LoadStringResource(int id);

} // namespace zw
