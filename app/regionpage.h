// The Region tab: the list of regions (name, type, number of points), sortable and filtered by
// name and type, the map of every outline, and the points of the selected region. Selecting in
// the list highlights on the map and clicking on the map selects in the list. The page points
// into the document it shows until the next SetDocument. User-interface thread only.
#pragma once

#include "recordpage.h"

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QSplitter;
class QStandardItemModel;
class QTableView;
class QTableWidget;
class RegionFilterModel;
class RegionMapView;
class TransportBox;

class RegionPage : public RecordPage {
    Q_OBJECT

public:
    explicit RegionPage(QWidget* parent = nullptr);

    // Selects the region at `index` of the document's allRegions (-1: none), clearing the
    // filters when they hide it.
    void SelectRegion(int index);
    int SelectedRegion() const { return selected_; }

    // Marks the three points of `box` on the map; null removes the marks.
    void ShowTransportBox(const TransportBox* box);

    void SetNameFilter(const QString& text);
    void SetTypeFilter(std::optional<int> type); // nullopt: every type
    int VisibleRegionCount() const;

    RegionMapView* Map() const { return map_; }
    QTableView* List() const { return list_; }
    QTableWidget* PointTable() const { return points_; }
    QString CursorText() const;

signals:
    void regionSelected(int index); // into allRegions; -1 when the selection goes

protected:
    void Fill(const Region* document) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnListSelection();
    void ShowPoints();
    void UpdateCount();

    const Region* document_ = nullptr;
    int selected_ = -1;
    QLineEdit* nameFilter_;
    QComboBox* typeFilter_;
    QLabel* count_;
    QStandardItemModel* model_;
    RegionFilterModel* proxy_;
    QTableView* list_;
    QTableWidget* points_;
    RegionMapView* map_;
    QLabel* cursor_;
    QSplitter* split_;
};
