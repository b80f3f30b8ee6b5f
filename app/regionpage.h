// The Region tab: the list of regions (name, type, number of points), sortable and filtered by
// name and type, the map of every outline, and the points of the selected region. Selecting in
// the list highlights on the map and clicking on the map selects in the list; several regions
// (Shift/Ctrl in the list or on the map, Ctrl+A) are one selection in both, of which the
// current row is the selected region whose points are shown. The page points
// into the document it shows until the next SetDocument. User-interface thread only.
#pragma once

#include "recordpage.h"
#include "regionmapview.h"

#include <functional>
#include <optional>
#include <set>

class DialogCommands;
class DocumentEdit;
class QComboBox;
class QPushButton;
class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QSplitter;
class QTableView;
class QTableWidget;
class RegionFilterModel;
class RegionListModel;
class TransportBox;

class RegionPage : public RecordPage {
    Q_OBJECT

public:
    explicit RegionPage(QWidget* parent = nullptr);

    // The edits of names, types and points go through `edit` (null: read-only). Not owned.
    void SetEdit(DocumentEdit* edit);
    // The add, duplicate and delete buttons and the list's context menu and keys run the
    // window's record commands, which are enabled as their owner decides.
    void SetCommands(const DialogCommands& commands);

    // The record commands on this page: a region after the selected one (else at the end),
    // a copy of the selected one, or its removal. A refusal is shown under the points.
    void AddRegion();
    void DuplicateSelected();
    void DeleteSelected();

    // Selects the region at `index` of the document's allRegions (-1: none). When the filters
    // hide it, it is selected on the map and in the point table, the filters stay and the
    // count says that the selection is hidden.
    void SelectRegion(int index);
    int SelectedRegion() const { return m_selected; }
    // Selects several regions in the list and on the map; `current` is the selected region
    // whose points are shown (-1: the last). Regions the filters hide are left out of both.
    void SelectRegions(const QVector<int>& indices, int current);
    QVector<int> SelectedRegions() const { return m_map->SelectedRegions(); } // ascending
    // Selects every region whose type is one of `types`, as SelectRegions does.
    void SelectTypes(const std::set<int32_t>& types);
    // The record panel's edits: the name of the one selected region (refused when several are
    // selected), the type of every selected region in one undo step. False, with the reason
    // in Refusal(), when refused.
    bool RenameSelected(const QString& name);
    bool SetTypeOfSelected(const QString& text);
    // Selects the row of point `point` of the selected region in the point table (-1: none).
    void SelectPoint(int point);

    // Shows again regions first..last of the document after an edit changed their values (the
    // list's rows and, when it is one of them, the selected region's points; the map follows
    // the document itself).
    void UpdateRegions(int first, int last);

    // Marks the three points of `box` on the map; null removes the marks.
    void ShowTransportBox(const TransportBox* box);

    // The map point a paste at the cursor aims at: where the cursor was last seen on the map
    // (also after it left for the map's menu), else the middle of the map's view.
    QPointF PasteTarget() const;

    void SetNameFilter(const QString& text);
    void FocusNameFilter();
    // Why the last edit in the list or the point table was refused; empty after one that went
    // through.
    QString Refusal() const;
    // Shows why something was refused on this page (empty: nothing) under the points.
    void ShowRefusal(const QString& reason);
    QString CountText() const;
    QPushButton* AddRegionButton() const { return m_addRegion; }
    QPushButton* DuplicateRegionButton() const { return m_duplicateRegion; }
    QPushButton* DeleteRegionButton() const { return m_deleteRegion; }
    QPushButton* InsertPointButton() const { return m_insertPoint; }
    QPushButton* DeletePointButton() const { return m_deletePoint; }
    void SetTypeFilter(std::optional<int> type); // nullopt: every type
    int VisibleRegionCount() const;

    RegionMapView* Map() const { return m_map; }
    QTableView* List() const { return m_list; }
    QTableWidget* PointTable() const { return m_points; }
    QString CursorText() const;
    // Says `text` in the status line under the map, until the cursor moves over the map.
    void ShowStatus(const QString& text);

signals:
    void RegionSelected(int index); // into allRegions; -1 when the selection goes
    void RegionsSelected();         // the regions selected with it changed

protected:
    void Fill(const Region* document) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnListSelection();
    void SetSelected(int index);
    void Filter(const std::function<void()>& change); // the proxy's filters changed by `change`
    void ShowSelectionInList();                       // after a filter change shows it again
    void ShowPoints();
    // Selects the point rows of the vertices chosen on the map, without echoing them back.
    void ShowVertexSelection(const QVector<int>& points);
    void ApplyListCell(int index, int column, const QString& text);
    void ApplyPointCell(int point, int column, const QString& text);
    void UpdateButtons();
    void OnInsertPoint();
    void OnDeletePoints();
    void UpdateCount();

    const Region* m_document = nullptr;
    DocumentEdit* m_edit = nullptr;
    int m_selected = -1;
    bool m_fromMap = false;   // the selection comes from a click on the map
    bool m_filtering = false; // a filter is being applied
    int m_listSelections = 0; // calls of OnListSelection, to tell a select that changed nothing
    QLineEdit* m_nameFilter;
    QComboBox* m_typeFilter;
    QLabel* m_count;
    RegionListModel* m_model;
    RegionFilterModel* m_proxy;
    QTableView* m_list;
    QTableWidget* m_points;
    RegionMapView* m_map;
    QLabel* m_cursor;
    std::optional<QPointF> m_mapCursor; // the map point last under the cursor
    QLabel* m_refusal;
    QPushButton* m_addRegion;
    QPushButton* m_duplicateRegion;
    QPushButton* m_deleteRegion;
    QPushButton* m_insertPoint;
    QPushButton* m_deletePoint;
    QSplitter* m_split;
};
