// The dialog that places the picture under the map: its file (typed or chosen), the map x and z
// of its top-left and bottom-right corners, and its opacity. "确定" is enabled while the values
// make a valid placement; "移除" takes the picture away. The caller reads the result once the
// dialog is accepted. User-interface thread only.
#pragma once

#include "map/mapreference.h"

#include <QDialog>

#include <optional>

class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class ReferenceImageDlg : public QDialog {
    Q_OBJECT

public:
    // Starts from `placement` (nullopt: the given corners, usually the map's view).
    ReferenceImageDlg(const std::optional<MapReferencePlacement>& placement, const QPointF& topLeft,
                      const QPointF& bottomRight, QWidget* parent = nullptr);

    // The placement the fields give; nullopt after "移除".
    std::optional<MapReferencePlacement> Result() const;

    QLineEdit* FileField() const { return m_file; }
    QDoubleSpinBox* CornerField(int i) const { return m_corners[i]; } // left, top, right, bottom
    QSpinBox* OpacityField() const { return m_opacity; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* RemoveButton() const { return m_remove; }

private:
    MapReferencePlacement FromFields() const;
    void Browse();

    QLineEdit* m_file;
    QDoubleSpinBox* m_corners[4];
    QSpinBox* m_opacity;
    QPushButton* m_ok;
    QPushButton* m_remove;
    bool m_removed = false;
};
