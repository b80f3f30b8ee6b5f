// The map of the Region tab: every region's outline seen from above (x across, z down),
// coloured by type or by height, the transport boxes, the guild buildings, the labels, the
// marked points of one transport box, and the editing of outlines. The widget puts together the
// parts under map/: the view (MapViewport), what is shown (MapScene), the drawn layer (MapLayer)
// and the tools (select and move, vertex editing, drawing, placing the picture), to which it
// forwards the mouse and the keys. The map reads the document of its DocumentEdit and changes it
// only through it, one undo step per finished gesture; what it keeps itself is derived from the
// document and follows RecordsChanged, redrawing only the part of the layer a change touches. A
// region with a coordinate that is not finite is left out of the drawing and the bounds.
//
// Mouse: the wheel zooms about the cursor; dragging an unselected region or with the middle
// button pans; a click selects the smallest region under the cursor; on the selected region,
// dragging a vertex or the inside moves them, Shift-click selects vertices, a double click on an
// edge inserts a vertex; elsewhere a double click fits the map. Ctrl-click, and Shift-click off
// the selected region, add a region to the selection or take it out; dragging any of several
// selected regions moves them all. A drag from empty ground draws a band that selects the
// regions wholly inside it (Ctrl: toggles them, from anywhere); a Shift band adds them, or, when
// it holds none that is not selected, chooses the selected region's vertices inside it. Around
// what a transform acts on (the chosen vertices, else the selected regions) a box's corners
// scale, its round handle turns and its centre mark places the pivot (see TransformTool); the
// hint line under the map says what a drag from the cursor does. While the reference picture is
// placed by hand, drags move its corners or the picture (see ReferenceTool). Keys:
// Delete removes the selected vertices, Enter or N starts drawing a region (clicks place
// points, Backspace removes the last, Enter or a double click finishes, Escape cancels), G
// toggles snapping to the grid, Ctrl+G sets its step, V toggles snapping to other regions'
// vertices, T topological editing (see SetSharedBorders), M measures (see SetMeasuring), the
// arrows move the chosen vertices or the selected regions one grid step (Shift: ten) and pan
// without a selection, Ctrl and the arrows pan, + and - zoom, Home fits, F zooms to the
// selection, Y colours by height, Escape drops what a drag was doing. The context menu is its
// owner's. User-interface thread only.
#pragma once

#include "documentedit.h"
#include "map/drawtool.h"
#include "map/maplayer.h"
#include "map/mapscene.h"
#include "map/maptoolcontext.h"
#include "map/mapviewport.h"
#include "map/measuretool.h"
#include "map/referencetool.h"
#include "map/selectionimage.h"
#include "map/selecttool.h"
#include "map/transformtool.h"
#include "map/vertextool.h"

#include <QColor>
#include <QMenu>
#include <QPointF>
#include <QPointer>
#include <QPolygonF>
#include <QString>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <optional>
#include <span>
#include <vector>

class RegionMapView : public QWidget {
    Q_OBJECT

public:
    using Marker = MapScene::Marker;

    explicit RegionMapView(QWidget* parent = nullptr);

    // The document to show and edit (null: none); clears the selection and the markers and
    // fits the view to the document.
    void SetEdit(DocumentEdit* edit);
    DocumentEdit* Edit() const { return m_edit; }
    int OutlineCount() const { return m_scene.RegionCount(); }

    // The highlighted region; -1 for none. An index outside the regions selects none.
    void SetSelectedRegion(int index);
    int SelectedRegion() const { return m_context.SelectedRegion(); }
    // Several regions selected: `current` is the selected region (-1: the last of `indices`).
    void SetSelectedRegions(const QVector<int>& indices, int current);
    QVector<int> SelectedRegions() const { return m_context.SelectedRegions(); } // ascending
    void SelectAllRegions() { m_context.ChooseAllRegions(); }
    // The selected vertices of the selected region, ascending; indices outside it are dropped.
    void SetSelectedVertices(const QVector<int>& points);
    const QVector<int>& SelectedVertices() const { return m_context.SelectedVertices(); }

    // What the map shows: the region types, the transport boxes, the guild buildings, the grid,
    // the labels, and the colouring by type or by height. Sends DisplayChanged when it changes.
    void SetDisplay(const MapDisplay& display);
    const MapDisplay& Display() const { return m_scene.Display(); }
    // The regions the map draws of each type (hidden types too).
    const std::map<int32_t, int>& TypeCounts() const { return m_scene.TypeCounts(); }
    // The labels the drawn layer shows (rectangles in pixels from the map's origin), as placed
    // at the last repaint.
    const std::vector<MapLayer::Label>& Labels() const { return m_layer.Labels(); }
    // The colour a region's outline is drawn in: by its type, or by its height.
    QColor RegionColour(int index) const { return m_layer.RegionColour(m_scene, index); }
    // The y at map point `world` (x, z) inside the selected region, interpolated from its
    // points (see MapHeights::HeightAt); nullopt off it or without a selected region.
    std::optional<double> HeightAt(const QPointF& world) const;

    // The picture under the outlines (nullopt: none). A placement whose image cannot be read
    // is kept and draws nothing; the map sends ReferenceProblem once with the reason and
    // returns false.
    bool SetReference(const std::optional<MapReferencePlacement>& placement);
    const MapReference& Reference() const { return m_scene.Reference(); }
    // Placing the picture by hand (see ReferenceTool): false (nothing starts) without a picture
    // shown. Starting it stops drawing and measuring, and they stop it. A moved picture sends
    // ReferenceMoved.
    bool SetAdjustingReference(bool on);
    bool AdjustingReference() const { return m_referenceTool.Active(); }
    QPointF ReferenceCorner(ReferenceTool::Corner corner) const {
        return m_referenceTool.CornerAt(corner);
    }

    // Marked points (one transport box); an empty list removes them.
    void SetMarkers(const QVector<Marker>& markers);
    const QVector<Marker>& Markers() const { return m_scene.Markers(); }

    // Shows every region, building and marker; an empty map shows the area around the origin.
    // The view then fits again when the map changes size, until it is zoomed or panned.
    void FitAll();
    // Shows every selected region whole, as large as they fit; false (nothing changes) without
    // a selected region on the map.
    bool ZoomToSelection();
    // Brings a record into view as choosing it in a list does: drawn smaller than
    // MIN_REVEAL_PIXELS across, it is zoomed in on; larger than the view, zoomed out on; partly
    // out of view, centred; otherwise the view stays (MapViewport::Reveal). False for no such
    // record.
    static constexpr double MIN_REVEAL_PIXELS = 40;
    bool RevealRecord(RecordKind kind, int index);
    // Centres the map on a record (a region's outline, a box's or a building's points), zooming
    // out first when the record is larger than the view. False for no such record.
    bool CentreOn(RecordKind kind, int index);

    // The view's mapping: map (x, z) to widget pixels and back.
    QPointF ToWidget(const QPointF& world) const { return m_view.ToWidget(world); }
    QPointF ToWorld(const QPointF& widget) const { return m_view.ToWorld(widget); }
    double Scale() const { return m_view.Scale(); }
    // Sets the mapping: `scale` pixels per map unit, the map origin at widget point `offset`.
    void SetView(double scale, const QPointF& offset);

    // The index of the region under the widget point, the smallest when several hold it; -1
    // for none. The same answer as `zwregion locate` for the map point there.
    int OutlineAt(const QPointF& widgetPoint);

    // Snapping of placed and moved points: to multiples of the grid step (map units, above 0),
    // and to the vertices of other regions within a few pixels, which wins over the grid.
    void SetGridStep(double step) { m_context.SetGridStep(step); }
    double GridStep() const { return m_context.GridStep(); }
    void SetGridSnap(bool on) { m_context.SetGridSnap(on); }
    bool GridSnap() const { return m_context.GridSnap(); }
    void SetVertexSnap(bool on) { m_context.SetVertexSnap(on); }
    bool VertexSnap() const { return m_context.VertexSnap(); }
    // Topological editing (T): moving vertices moves the vertices of every region lying on them
    // (within 0.01 on x and z) in the same step, inserting on an edge inserts into the edges
    // lying on it, and the selected outline marks its shared vertices with square handles;
    // moving whole regions leaves their neighbours. On by default; the choice is remembered
    // (settings "Map/SharedBorders").
    void SetSharedBorders(bool on);
    bool SharedBorders() const { return m_context.SharedBorders(); }
    // For each point of the selected outline, whether it is marked as shared (empty while
    // topological editing is off or nothing is selected).
    const std::vector<bool>& SharedMarks();
    // The vertex tool's edits of the selected outline, with the shared vertices when
    // topological editing is on: a vertex inserted on edge `edge` at `t` (0..1) along it and
    // chosen, or the chosen vertices removed. False (shown as a message) when refused.
    bool InsertVertex(int edge, double t) { return m_vertexTool.Insert(edge, t); }
    bool DeleteChosenVertices() { return m_vertexTool.DeleteChosen(); }
    // Point `point` of the selected region set to `to` (MapToolContext::SetSelectedPoint).
    bool SetSelectedPoint(int point, const Vector3& to, const QString& text) {
        return m_context.SetSelectedPoint(point, to, text);
    }

    // Drawing a new region. FinishDrawing adds it to the document (refused below 3 points,
    // with a message) and selects it.
    void StartDrawing();
    bool Drawing() const { return m_drawTool.Active(); }
    const std::vector<Vector3>& DrawnPoints() const { return m_drawTool.Points(); }
    bool FinishDrawing() { return m_drawTool.Finish(); }
    void CancelDrawing() { m_drawTool.Stop(); }

    // Measuring (M): clicks place points, the map shows each leg's length and the running
    // length in its hint line. Starting it stops drawing, and drawing stops it.
    void SetMeasuring(bool on);
    bool Measuring() const { return m_measureTool.Active(); }
    double MeasuredLength() const { return m_measureTool.Length(); }
    QString MeasureText() const { return m_measureTool.Text(); }

    // Transforms of what a transform acts on (the chosen vertices, else the selected regions),
    // each one undo step; false (with a message) when nothing is selected or it is refused.
    // A flip mirrors across the vertical line through the pivot (x changes) or the horizontal
    // one (z changes).
    bool FlipSelection(Qt::Orientation across);
    bool TransformSelection(const QTransform& transform, const QString& text);
    // The numeric dialog (moves, angle, factor, centre at the pivot) and its transform.
    bool TransformNumerically();
    QPointF Pivot() const { return m_context.Pivot(); }
    // Where the transform box draws a handle (widget pixels); none without a box.
    std::optional<QPointF> TransformHandle(TransformTool::Handle handle) const {
        return m_transformTool.HandlePosition(handle);
    }
    // What the hint line under the map says of the cursor's place; empty when it shows none.
    const QString& Hint() const { return m_context.Hint(); }

    // The menu a right click or a keyboard's menu request shows over the map, of its owner's
    // actions (the owner keeps it and sets its entries); none leaves the request to the map's
    // parent.
    void SetContextMenu(QMenu* menu) { m_menu = menu; }
    QMenu* ContextMenu() const { return m_menu; }

    // The message shown over the map (a refusal, a hint); empty once it has faded.
    QString Message() const { return m_message; }

    // Where the legend of the region types (or of the heights) is drawn; empty when there are
    // no regions or the legend would cover more than half the map's width or height.
    QRect LegendRect() const;

    // The colour of a region type's outline: types 0 and 1 have fixed colours, others share a
    // palette.
    static QColor TypeColour(int type);

signals:
    void RegionClicked(int index);
    void RegionsChosen(const QVector<int>& indices, int current); // several, on the map
    void VerticesSelected(const QVector<int>& points);            // of the selected region
    void CursorMoved(const QPointF& world);                       // map (x, z) under the cursor
    void CursorLeft();
    void DisplayChanged(const MapDisplay& display);
    void ReferenceProblem(const QString& text);
    void ReferenceMoved(const MapReferencePlacement& placement);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnDocumentReplaced();
    void OnRecordsChanged(RecordKind kind, int first, int last, bool structural);
    void OnSelectionMoved(int before, int after);
    // The tools that see the mouse, in turn: a modal tool while it is on, else the others.
    std::span<MapTool* const> MouseTools() const;
    void CancelPress(); // whatever the mouse is doing ends, the document unchanged
    void MoveReference(const QPointF& topLeft, const QPointF& bottomRight);
    void SyncSize() { m_view.SetSize(size()); }

    // Map points as widget points, moved as a drag of several regions has them.
    QPolygonF WidgetShape(std::span<const Vector3> points) const;
    void PaintSelection(QPainter& painter);
    void PaintFollowers(QPainter& painter) const; // a drag's moved neighbours
    void PaintMarkers(QPainter& painter) const;
    void PaintLegend(QPainter& painter, const QRect& box) const; // at LegendRect()
    void PaintMessage(QPainter& painter) const;
    void PaintHint(QPainter& painter) const;
    static QString LegendText(int type);
    void ShowMessage(const QString& text);
    bool HandlesKey(const QKeyEvent* event) const;

    DocumentEdit* m_edit = nullptr;
    MapScene m_scene;
    MapViewport m_view;
    MapLayer m_layer;
    SelectionImage m_selectionImage; // the regions selected with the selected one, when many
    MapToolContext m_context;
    TransformTool m_transformTool;
    VertexTool m_vertexTool;
    SelectTool m_selectTool;
    DrawTool m_drawTool;
    MeasureTool m_measureTool;
    ReferenceTool m_referenceTool;
    // Every tool, in the order they are offered events: the modal ones first, then the
    // transform box's handles, the vertex tool and the select tool, which takes every press
    // left to it.
    static constexpr size_t MODAL_TOOLS = 3;
    MapTool* const m_tools[6];

    MapTool* m_pressTool = nullptr; // the tool that took the left button's press
    bool m_middlePan = false;       // the middle button pans
    QPointF m_panFrom;
    QPointF m_panOffset;
    bool m_swallowRelease = false; // the release that ends a double click, which did its part

    std::vector<bool> m_sharedMarks; // of the selected outline, while m_sharedKnown
    bool m_sharedKnown = false;

    QPointer<QMenu> m_menu;
    QString m_message;
    QTimer m_messageTimer;
};
