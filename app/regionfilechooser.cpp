#include "regionfilechooser.h"

#include <QFileDialog>

bool DialogRegionFileChooser::Choose(QWidget* parent, const QString& initialDir, QString* path) {
    QFileDialog dialog(parent, QString(), initialDir, Filter());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Opening never changes files, so the dialog offers no renaming or deleting either.
    dialog.setOption(QFileDialog::ReadOnly, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    *path = dialog.selectedFiles().constFirst();
    return true;
}
