// What the map's tools work on together: the document's edit, the scene and the view, the
// selection (one region and its chosen vertices, the regions selected with it), what a transform
// of the selection acts on and turns about, the snapping of placed and moved points, topological
// editing (shared borders), and what a tool shows over the map (a drag's preview of the selected
// outline and of the vertices that follow it, or of the transformed selection, the snap mark, a
// message). Tools change the document only through the DocumentEdit, one undo step per finished
// gesture. The context needs no widget: the map's widget listens to its signals, and tests drive
// tools on a context alone. User-interface thread only.
#pragma once

#include "documentedit.h"
#include "map/mapscene.h"
#include "map/mapviewport.h"

#include "region/region.h"

#include <QObject>
#include <QPointF>
#include <QString>
#include <QTransform>
#include <QVector>

#include <optional>
#include <span>
#include <vector>

class SharedMove;

class MapToolContext : public QObject {
    Q_OBJECT

public:
    static constexpr double DRAG_PIXELS = 4.0; // how far a press moves before it is a drag

    MapToolContext(MapScene& scene, MapViewport& view, QObject* parent = nullptr);

    DocumentEdit* Edit() const { return m_edit; }
    void SetEdit(DocumentEdit* edit) { m_edit = edit; }
    MapScene& Scene() const { return m_scene; }
    MapViewport& View() const { return m_view; }

    // The selected region (-1: none); an index outside the regions selects none. A new region
    // clears the chosen vertices. Sends SelectionMoved when it changes.
    void SetSelectedRegion(int index);
    int SelectedRegion() const { return m_selected; }
    // The selected region when the map shows it; null for none and for one it leaves out.
    const Region* Selected() const;
    // The chosen vertices of the selected region, ascending; indices outside it are dropped.
    void SetSelectedVertices(const QVector<int>& points);
    const QVector<int>& SelectedVertices() const { return m_vertices; }
    // Every selected region, ascending: the selected one and those selected with it (Ctrl- or
    // Shift-click, Ctrl+A, the list). `current` becomes the selected region (-1: the last of
    // `indices`); indices outside the regions are dropped. SetSelectedRegion selects one alone.
    void SetSelectedRegions(const QVector<int>& indices, int current);
    QVector<int> SelectedRegions() const;
    bool IsSelected(int index) const { return index == m_selected || m_also.contains(index); }
    // The user's choice on the map: the region under a widget point joins the selection or
    // leaves it; every region of the shown types. Both send RegionsChosen.
    void ToggleRegionAt(const QPointF& widgetPoint);
    void ChooseAllRegions();
    // Moves every selected region by (dx, dz) map units, y kept, in one undo step named
    // `text`; false (shown as a message) when refused, false without a selection.
    bool MoveSelectedRegions(double dx, double dz, const QString& text);
    // The regions wholly inside a widget rectangle become the selection, join it, or each
    // joins or leaves it; sends RegionsChosen.
    enum class BandMode { Replace, Add, Toggle };
    void ChooseRegionsIn(const QRectF& band, BandMode mode);
    // A Shift band: adds the regions wholly inside it, false (nothing changes) when each of
    // them is selected already.
    bool AddRegionsIn(const QRectF& band);
    // Counts the changes of the selection (regions and vertices), for what is kept per selection.
    quint64 SelectionVersion() const { return m_version; }

    // Transforms act on the chosen vertices of the selected region when it is selected alone
    // and has some, else on every selected region.
    bool TransformsVertices() const;
    // The bounds (map x, z) of the points a transform acts on; empty for none.
    MapExtent SelectionBox() const;
    // What rotations, scalings and flips turn about: the point the user placed for this
    // selection, else the box's centre. A change of the selection forgets the placed point.
    QPointF Pivot() const;
    bool PivotPlaced() const { return m_pivot && m_pivotVersion == m_version; }
    void SetPivot(const std::optional<QPointF>& at);
    // A placed pivot goes with a transform of what it turns about; none placed stays none.
    void MovePivot(const QTransform& transform);
    // Applies `transform` (of map x, z; y kept) to what a transform acts on, in one undo step
    // named `text`; a placed pivot moves with it, and with topological editing on the other
    // regions' vertices on moved vertices follow them (not those of moved regions). False
    // (shown as a message) when refused, false without a selection.
    bool TransformSelection(const QTransform& transform, const QString& text);
    // Sets point `point` of the selected region to `to` in one undo step named `text`, with
    // topological editing on also the vertices lying on it (by as far on x and z). False when
    // the edit refuses (its LastRefusal says why) or nothing is selected on the map.
    bool SetSelectedPoint(int point, const Vector3& to, const QString& text);
    // While a drag transforms the selected regions they are drawn through this (map x, z).
    void SetPreviewTransform(const std::optional<QTransform>& transform);
    const std::optional<QTransform>& PreviewTransform() const { return m_previewTransform; }
    bool InsideAnySelected(const QPointF& widgetPoint) const;
    // The same as the user's choice: also sends RegionClicked or VerticesSelected.
    void ChooseRegion(int index);
    void ChooseVertices(const QVector<int>& points);
    // After regions were inserted (delta > 0) or removed at `first`: the selection follows
    // its region, and a removed one is no longer selected.
    void FollowRegionsMoved(int first, int delta);

    // The selected outline as drawn: a drag's points while it runs, else the region's own.
    std::span<const Vector3> SelectedOutline() const;
    // `points` (kept by the drag, alive until EndPreview) stand for the selected outline, and
    // `shared` (null: none) for the other regions' vertices that follow it; its followers are
    // no snap targets meanwhile.
    void BeginPreview(const std::vector<Vector3>* points, const SharedMove* shared = nullptr);
    void EndPreview();
    const SharedMove* SharedPreview() const { return m_sharedPreview; }

    // Hit tests of the selected outline at a widget point.
    double HandleRadius() const;                    // of the vertex handles, in pixels
    int VertexAt(const QPointF& widgetPoint) const; // -1 for none
    // The edge near the point, edge i running from point i to i + 1, and the place along it
    // in *t (0..1); -1 for none.
    int EdgeAt(const QPointF& widgetPoint, double* t) const;
    bool NearSelectedOutline(const QPointF& widgetPoint) const; // on a handle or an edge
    bool InsideSelected(const QPointF& widgetPoint) const;      // as RegionContainsPoint
    bool OnEmptyGround(const QPointF& widgetPoint) const;       // inside no region
    // A click at a widget point off the selected outline: selects the smallest region under
    // it, or on the selected one clears the chosen vertices; empty ground changes nothing.
    void Click(const QPointF& widgetPoint);
    // Chooses the selected region's vertices inside a widget rectangle, added to the chosen
    // ones or instead of them.
    void ChooseVerticesIn(const QRectF& band, bool add);

    // Snapping: to multiples of the grid step (map units, above 0), and to the vertices of
    // other regions within a few pixels, which wins over the grid.
    void SetGridStep(double step); // ignored unless finite and above 0
    double GridStep() const { return m_gridStep; }
    void SetGridSnap(bool on); // says so in a message
    bool GridSnap() const { return m_gridSnap; }
    void SetVertexSnap(bool on);
    bool VertexSnap() const { return m_vertexSnap; }
    // Topological editing: moving vertices moves the vertices of every region that lie on them
    // (see SharedMove), and inserting on an edge inserts into the edges that lie on it. On
    // unless the user turns it off; says so in a message.
    void SetSharedBorders(bool on);
    bool SharedBorders() const { return m_sharedBorders; }
    // The nearest vertex within the snapping distance of a widget point, of every region but
    // `except` (-1: every region); false for none or with vertex snapping off.
    bool SnapTarget(const QPointF& widgetPoint, int except, Vector3* target) const;
    // Where a point placed or moved to a widget position lands (map x, z): onto a snap target
    // (then *vertex holds it and *onVertex is true), or onto the grid when it snaps.
    QPointF Snapped(const QPointF& widgetPoint, int except, bool* onVertex, Vector3* vertex) const;
    // The ring shown where a point would snap; none hides it.
    void ShowSnap(const std::optional<Vector3>& at);
    const std::optional<Vector3>& SnapMark() const { return m_snap; }

    // Every region, building and marker in view; the view then follows the widget's size.
    void FitAll();
    void ShowMessage(const QString& text) { emit MessageShown(text); }
    // The hint line under the map for where the mouse is: the first tool to offer one while
    // the mouse hovers wins; the map clears it before it asks them.
    void OfferHint(const QString& text) {
        if (m_hint.isEmpty()) m_hint = text;
    }
    void ClearHint() { m_hint.clear(); }
    const QString& Hint() const { return m_hint; }
    void Repaint() { emit RepaintWanted(); }
    void SetCursor(Qt::CursorShape shape) { emit CursorWanted(shape); }

signals:
    void SelectionMoved(int before, int after); // the selected region changed
    void RegionClicked(int index);
    void RegionsChosen(const QVector<int>& indices, int current); // ascending
    void VerticesSelected(const QVector<int>& points);
    void MessageShown(const QString& text);
    void RepaintWanted();
    void CursorWanted(Qt::CursorShape shape);

private:
    QVector<int> RegionsIn(const QRectF& band) const; // wholly inside, ascending
    // `transform` applied to the chosen vertices or to every selected region.
    bool ApplyTransform(const QTransform& transform, bool vertices, const QString& text);
    // The changes that give the selected region `points`, vertices `moved` having moved: with
    // topological editing on, the vertices lying on them follow (SharedMove).
    std::vector<DocumentEdit::PointsChange> WithSharedVertices(std::vector<Vector3> points,
                                                               const QVector<int>& moved);

    MapScene& m_scene;
    MapViewport& m_view;
    DocumentEdit* m_edit = nullptr;
    int m_selected = -1;
    QVector<int> m_also; // selected with it, ascending
    QVector<int> m_vertices;
    quint64 m_version = 0;
    std::optional<QTransform> m_previewTransform;
    std::optional<QPointF> m_pivot;
    quint64 m_pivotVersion = 0; // the selection the pivot was placed for
    const std::vector<Vector3>* m_preview = nullptr;
    const SharedMove* m_sharedPreview = nullptr;
    std::optional<Vector3> m_snap;
    QString m_hint;
    double m_gridStep = 10.0;
    bool m_gridSnap = false;
    bool m_vertexSnap = true;
    bool m_sharedBorders = true;
};
