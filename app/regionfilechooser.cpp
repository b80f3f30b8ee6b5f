/*
 * Asks for an existing region file through Qt's file dialog and supplies the filter strings for
 * opening and saving, with the single-name filter first when opening.
 */
#include "regionfilechooser.h"

#include <QFileDialog>

bool DialogRegionFileChooser::Choose(QWidget* parent, const QString& initialDir, QString* path) {
    QFileDialog dialog(parent, QString(), initialDir, Filters());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Opening never changes files, so the dialog offers no renaming or deleting either.
    dialog.setOption(QFileDialog::ReadOnly, true);
    // *path is written only after a confirmed choice, so cancelling leaves the caller's string as
    // it was.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    *path = dialog.selectedFiles().constFirst();
    return true;
}

QString DialogRegionFileChooser::Filters() {
    return Filter() + QStringLiteral(";;区域文件 (*.clt);;软件包 (*.pck);;所有文件 (*)");
}

QString DialogRegionFileChooser::SaveFilters() {
    return QStringLiteral("区域文件 (*.clt);;所有文件 (*)");
}
