// How the Open command asks for a region file. The dialog holds one chooser; tests hand it one of
// their own. Choosers run on the user-interface thread.
#pragma once

#include <QString>

class QWidget;

class RegionFileChooser {
public:
    virtual ~RegionFileChooser() = default;

    // Asks for one existing region file, starting in `initialDir`. Returns true and sets `*path`
    // to the file's full path when the user confirms; false when the user cancels.
    virtual bool Choose(QWidget* parent, const QString& initialDir, QString* path) = 0;
};

// The desktop's open-file dialog. Its first filter "区域文件" lists only files named region.clt;
// the others list every .clt file, packages and every file. The files are shown read-only and
// there is no read-only option to tick.
class DialogRegionFileChooser : public RegionFileChooser {
public:
    bool Choose(QWidget* parent, const QString& initialDir, QString* path) override;

    // The file dialog's first filter: its name, then the one name it matches.
    static QString Filter() { return QStringLiteral("区域文件 (region.clt)"); }
    // Every filter of the open dialog, the first one first, in the file dialog's ";;" form.
    static QString Filters();
    // The filters of the save dialog: region files, then every file.
    static QString SaveFilters();
};
