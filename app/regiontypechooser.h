// The question of the select-by-type command: which region types, as a list of the document's
// types with how many regions each has ("类型 0（12 个）"), each checked or not. 确定 stays
// disabled while no type is checked. User-interface thread only.
#pragma once

#include <QDialog>

#include <cstdint>
#include <map>
#include <set>

class QListWidget;
class QPushButton;

class RegionTypeChooser : public QDialog {
    Q_OBJECT

public:
    // One row per entry of `counts` (type, number of regions), in type order; the types in
    // `checked` start checked.
    RegionTypeChooser(const std::map<int32_t, int>& counts, const std::set<int32_t>& checked,
                      QWidget* parent);

    std::set<int32_t> Chosen() const; // the checked types
    QListWidget* List() const { return m_list; }

private:
    QListWidget* m_list;
    QPushButton* m_ok;
};
