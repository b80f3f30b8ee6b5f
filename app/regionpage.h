// The Region tab: the list of regions (name, type, number of points), sortable and filtered by
// name and type, the map of every outline, and the points of the selected region. Selecting in
// the list highlights on the map and clicking on the map selects in the list. The page points
// into the document it shows until the next SetDocument. User-interface thread only.
#pragma once

#include "recordpage.h"
#include "regionmapview.h"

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
class TransportBox;

class RegionPage : public RecordPage {
    Q_OBJECT

public:
    explicit RegionPage(QWidget* parent = nullptr);

    // Selects the region at `index` of the document's allRegions (-1: none), clearing the
    // filters when they hide it.
    void SelectRegion(int index);
    int SelectedRegion() const { return m_selected; }
    // Selects the row of point `point` of the selected region in the point table (-1: none).
    void SelectPoint(int point);

    // Shows again regions first..last of the document after an edit changed their values (the
    // list's rows and, when it is one of them, the selected region's points; the map follows
    // the document itself).
    void UpdateRegions(int first, int last);

    // Marks the three points of `box` on the map; null removes the marks.
    void ShowTransportBox(const TransportBox* box);

    void SetNameFilter(const QString& text);
    void SetTypeFilter(std::optional<int> type); // nullopt: every type
    int VisibleRegionCount() const;

    RegionMapView* Map() const { return m_map; }
    QTableView* List() const { return m_list; }
    QTableWidget* PointTable() const { return m_points; }
    QString CursorText() const;

signals:
    void RegionSelected(int index); // into allRegions; -1 when the selection goes

protected:
    void Fill(const Region* document) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnListSelection();
    void ShowPoints();
    void UpdateCount();

    const Region* m_document = nullptr;
    int m_selected = -1;
    QLineEdit* m_nameFilter;
    QComboBox* m_typeFilter;
    QLabel* m_count;
    QStandardItemModel* m_model;
    RegionFilterModel* m_proxy;
    QTableView* m_list;
    QTableWidget* m_points;
    RegionMapView* m_map;
    QLabel* m_cursor;
    QSplitter* m_split;
};
