// The map of the Region tab: every region's outline seen from above (x across, z down),
// coloured by type, the guild buildings, the marked points of one transport box, and the
// editing of outlines. The map reads the document of its DocumentEdit and changes it only
// through it, one undo step per finished gesture; what it keeps itself is derived from the
// document (each region's bounds, a drawn layer of the regions not being edited) and follows
// RecordsChanged, redrawing only the part of the layer a change touches.
//
// Mouse: the wheel zooms about the cursor; dragging empty ground or with the middle button
// pans; a click selects the smallest region under the cursor; on the selected region, dragging
// a vertex or the inside moves them, Shift-click and Shift-drag (rubber band) select vertices,
// a double click on an edge inserts a vertex; elsewhere a double click fits the map. Keys:
// Delete removes the selected vertices, Enter or N starts drawing a region (clicks place
// points, Backspace removes the last, Enter or a double click finishes, Escape cancels), G
// toggles snapping to the grid, Ctrl+G sets its step, V toggles snapping to other regions'
// vertices, the arrows pan, + and - zoom, Home fits. User-interface thread only.
#pragma once

#include "documentedit.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <map>
#include <vector>

class OutlineRaster;

class RegionMapView : public QWidget {
    Q_OBJECT

public:
    struct Marker {
        QPointF position; // (x, z)
        QString label;
    };

    explicit RegionMapView(QWidget* parent = nullptr);

    // The document to show and edit (null: none); clears the selection and the markers and
    // fits the view to the document.
    void SetEdit(DocumentEdit* edit);
    DocumentEdit* Edit() const { return m_edit; }
    int OutlineCount() const { return int(m_bounds.size()); }

    // The highlighted region; -1 for none. An index outside the regions selects none.
    void SetSelectedRegion(int index);
    int SelectedRegion() const { return m_selected; }
    // The selected vertices of the selected region, ascending; indices outside it are dropped.
    void SetSelectedVertices(const QVector<int>& points);
    const QVector<int>& SelectedVertices() const { return m_selectedVertices; }

    // Marked points (one transport box); an empty list removes them.
    void SetMarkers(const QVector<Marker>& markers);
    const QVector<Marker>& Markers() const { return m_markers; }

    // Shows every region, building and marker; an empty map shows the area around the origin.
    void FitAll();
    // Centres the map on a record (a region's outline, a box's or a building's points), zooming
    // out first when the record is larger than the view. False for no such record.
    bool CentreOn(RecordKind kind, int index);

    // The view's mapping: map (x, z) to widget pixels and back.
    QPointF ToWidget(const QPointF& world) const;
    QPointF ToWorld(const QPointF& widget) const;
    double Scale() const { return m_scale; }
    // Sets the mapping: `scale` pixels per map unit, the map origin at widget point `offset`.
    void SetView(double scale, const QPointF& offset);

    // The index of the region under the widget point, the smallest when several hold it; -1
    // for none.
    int OutlineAt(const QPointF& widgetPoint) const;

    // Snapping of placed and moved points: to multiples of the grid step (map units, above 0),
    // and to the vertices of other regions within a few pixels, which wins over the grid.
    void SetGridStep(double step);
    double GridStep() const { return m_gridStep; }
    void SetGridSnap(bool on);
    bool GridSnap() const { return m_gridSnap; }
    void SetVertexSnap(bool on);
    bool VertexSnap() const { return m_vertexSnap; }

    // Drawing a new region. FinishDrawing adds it to the document (refused below 3 points,
    // with a message) and selects it.
    void StartDrawing();
    bool Drawing() const { return m_drawing; }
    const std::vector<Vector3>& DrawnPoints() const { return m_drawn; }
    bool FinishDrawing();
    void CancelDrawing();

    // The message shown over the map (a refusal, a hint); empty once it has faded.
    QString Message() const { return m_message; }

    // Where the legend of the region types is drawn; empty when there are no regions or the
    // legend would cover more than half the map's width or height.
    QRect LegendRect() const;

    // The colour of a region type's outline: types 0 and 1 have fixed colours, others share a
    // palette.
    static QColor TypeColour(int type);

signals:
    void RegionClicked(int index);
    void VerticesSelected(const QVector<int>& points); // of the selected region
    void CursorMoved(const QPointF& world);            // map (x, z) under the cursor
    void CursorLeft();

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

private:
    enum class Gesture { None, Press, Pan, MoveVertices, MoveRegion, RubberBand };

    // A rectangle of the map (x, z), closed on every side; empty while left > right.
    struct Extent {
        double left = 1, top = 1, right = 0, bottom = 0;
        bool Empty() const { return left > right; }
        bool Overlaps(const Extent& o) const {
            return left <= o.right && o.left <= right && top <= o.bottom && o.top <= bottom;
        }
        void Add(double x, double z);
        void Add(const Extent& o);
        Extent Grown(double by) const { return {left - by, top - by, right + by, bottom + by}; }
    };

    const Region* Document() const { return m_edit ? m_edit->Document() : nullptr; }
    const Region* RegionAt(int index) const;
    void OnDocumentReplaced();
    void OnRecordsChanged(RecordKind kind, int first, int last, bool structural);
    void RebuildBounds();
    void Reorder(int index); // after region `index` got new bounds
    template <class Visit> void ForEachIn(const Extent& world, Visit visit) const;
    void CountType(int32_t type, int by);
    static Extent PointBounds(const Vector3* points, size_t count);
    Extent RecordBounds(RecordKind kind, int index) const;

    void ZoomAbout(const QPointF& widgetPoint, double factor);
    void Pan(const QPointF& pixels);

    // The drawn layer: background, grid lines, every region but the selected one, the
    // buildings. A change of scale or size redraws it whole, a pan moves its pixels and draws
    // what comes into view, an edit redraws the part of the map it touched.
    void InvalidateLayer();                   // all of it
    void InvalidateWorld(const Extent& area); // what covers this part of the map
    void UpdateLayer();
    void ScrollLayer(int dx, int dy);
    void PaintLayer(const QRect& area);
    void PaintGridLines(OutlineRaster& raster, const QRect& area) const;
    void PaintGridLabels(QPainter& painter) const;
    void ChooseBuildingLabels(); // for a whole redraw of the layer
    static QString BuildingLabel(int index);
    void PaintBuildings(QPainter& painter, const Extent& world) const;
    void PaintSelection(QPainter& painter) const;
    void PaintDrawing(QPainter& painter) const;
    void PaintMarkers(QPainter& painter) const;
    void PaintLegend(QPainter& painter) const;
    void PaintMessage(QPainter& painter) const;
    Extent VisibleWorld(const QRect& area) const;
    static QString LegendText(int type);

    // Editing.
    const std::vector<Vector3>& SelectedPoints() const; // the drag's points while dragging
    double HandleRadius() const;
    int VertexAt(const QPointF& widgetPoint) const;          // of the selected region; -1 for none
    int EdgeAt(const QPointF& widgetPoint, double* t) const; // edge i runs from point i to i+1
    bool NearSelectedOutline(const QPointF& widgetPoint) const;
    // The nearest vertex of another region within the snapping distance of a widget point.
    bool SnapTarget(const QPointF& widgetPoint, Vector3* target) const;
    // Where a point placed or moved to a widget position lands, with the snapping that applies;
    // *onVertex tells whether it took a vertex's place (and its y in *y).
    QPointF Snapped(const QPointF& widgetPoint, bool* onVertex, float* y) const;
    float InterpolatedY(const QPointF& world) const; // for a point placed while drawing
    void BeginPointsDrag(const QPointF& widgetPoint);
    void DragPoints(const QPointF& widgetPoint);
    void FinishPointsDrag();
    void SelectInBand(const QRectF& band, bool add);
    void DeleteSelectedVertices();
    void InsertVertex(int edge, double t);
    void PlacePoint(const QPointF& widgetPoint);
    void ShowMessage(const QString& text);
    bool HandlesKey(const QKeyEvent* event) const;

    DocumentEdit* m_edit = nullptr;
    std::vector<Extent> m_bounds; // of each region's points
    std::vector<int32_t> m_types; // of each region, as its bounds were taken
    // The regions by the top of their bounds, each with its bounds: the drawing order, and a
    // scan that stops below the area drawn.
    struct Ordered {
        Extent bounds;
        int index;
    };
    std::vector<Ordered> m_order;
    std::map<int32_t, int> m_typeCounts; // regions of each type, for the legend
    int m_selected = -1;
    QVector<int> m_selectedVertices;
    QVector<Marker> m_markers;

    double m_scale = 1.0; // pixels per map unit
    QPointF m_offset;     // widget position of the map origin
    bool m_fitPending = true;

    QImage m_layer;
    double m_layerScale = 0;
    QPointF m_layerOffset;
    bool m_layerWhole = true;             // the whole layer needs drawing
    std::vector<Extent> m_dirty;          // else these parts of the map
    bool m_layerDetailed = true;          // fills and smooth edges, for maps that show few regions
    std::vector<bool> m_labelled;         // the buildings whose labels the layer shows
    mutable std::vector<int> m_slots[10]; // visible regions by colour while painting

    Gesture m_gesture = Gesture::None;
    Qt::MouseButton m_button = Qt::NoButton;
    QPointF m_pressPos;
    QPointF m_pressOffset;
    bool m_pressShift = false;
    bool m_pressOnSelected = false;
    Gesture m_intent = Gesture::None;  // what the press becomes when the mouse moves
    int m_grabbed = -1;                // the dragged vertex that snaps
    std::vector<Vector3> m_dragStart;  // the selected region's points at the press
    std::vector<Vector3> m_dragPoints; // and as dragged
    QRectF m_band;                     // widget rubber band
    bool m_ignoreRelease = false;      // the release that ends a double click

    bool m_drawing = false;
    std::vector<Vector3> m_drawn;
    QPointF m_cursor{-1, -1}; // widget position of the mouse, for the drawing's next edge
    bool m_snapShown = false;
    Vector3 m_snapPoint{};

    double m_gridStep = 10.0;
    bool m_gridSnap = false;
    bool m_vertexSnap = true;

    QString m_message;
    QTimer m_messageTimer;
    mutable std::vector<QPointF> m_scratch;       // widget points of one outline while painting
    mutable std::vector<Vector3> m_scratchPoints; // the selected region's points
};
