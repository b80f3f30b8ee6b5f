// The map's tools: each one small state machine behind MapTool, to which the map's widget
// forwards the left button's presses, moves and releases, double clicks, keys and its
// painting. A tool that takes a press gets the moves and the release that follow it; Cancel
// drops whatever the tool does with the mouse, DropPoints only a drag of points, leaving the
// document as it was. Tools work on a MapToolContext and need no widget. Also the drag of
// points that moving vertices and moving a region share, and the click-or-pan press of the
// tools that place points. User-interface thread only.
#pragma once

#include "map/sharedborders.h"

#include "region/region.h"

#include <QPointF>
#include <QString>
#include <QVector>

#include <vector>

class MapToolContext;
class QColor;
class QFont;
class QPainter;
class QRectF;
class QSize;

// One mouse event as a tool sees it: the widget position and the keys held.
struct MapPointer {
    QPointF at;
    Qt::KeyboardModifiers modifiers;
};

class MapTool {
public:
    virtual ~MapTool() = default;

    // A left-button press: true when the tool takes it, with the moves and release after it.
    virtual bool Press(const MapPointer& pointer) = 0;
    virtual void Drag(const MapPointer& pointer) = 0;    // the button held, after a taken press
    virtual void Release(const MapPointer& pointer) = 0; // ends a taken press
    virtual void Hover(const MapPointer&) {}             // the mouse moved without a press
    virtual void Leave() {}                              // the mouse left the map
    // A double click: true when the tool acted on it.
    virtual bool DoubleClick(const MapPointer&) { return false; }
    // A key the map has (see the widget's keys): true when the tool acted on it.
    virtual bool Key(int, Qt::KeyboardModifiers) { return false; }
    virtual void Cancel() = 0;
    virtual bool DropPoints() { return false; } // true when a drag of points was dropped
    // While it is on, a modal tool (drawing) alone sees the mouse and has the keys first.
    virtual bool Modal() const { return false; }
    virtual void Paint(QPainter&, const QFont&) const {}
};

// A line of text in a rounded box at the map's left edge, its box's bottom at `bottom`; the hint
// line along the bottom of a map of `size` (what a tool or the cursor's place offers); a band
// being drawn for a selection (widget pixels). As every tool draws them.
void PaintTextBox(QPainter& painter, const QFont& font, double bottom, const QString& text,
                  const QColor& box, const QColor& colour);
void PaintHintLine(QPainter& painter, const QFont& font, const QSize& size, const QString& hint);
void PaintBand(QPainter& painter, const QRectF& band);

// A press of a tool that places points (drawing, measuring): a click where it is released, or,
// once the mouse has moved far enough with the button held, a pan of the view that follows it.
class MapClickOrPan {
public:
    void Press(MapToolContext& context, const QPointF& at);
    // Follows a move of the held button: true while it pans (the view follows the mouse).
    bool Drag(MapToolContext& context, const QPointF& at);
    // Ends the press: true when it was a click.
    bool Release(MapToolContext& context);
    void Cancel(MapToolContext& context); // the press is dropped
    void Reset() { m_state = State::Idle; }

private:
    enum class State { Idle, Pressed, Panning };

    State m_state = State::Idle;
    QPointF m_pressAt;
    QPointF m_pressOffset;
};

// Moving points of the selected region: the chosen vertices, or the whole region. The point
// that snaps is the grabbed vertex; the others move as far as it does. With topological editing
// on, moved vertices (not a whole region) carry the vertices lying on them along (SharedMove).
// While the drag runs its points stand for the selected outline (the context's preview), and
// the document is changed once, when it finishes, in one undo step for every region moved.
class MapPointsDrag {
public:
    // From the widget point `from`: the vertices `moved` (empty: every point), the vertex
    // `grabbed` snapping (-1: the one nearest `from`).
    void Begin(MapToolContext& context, const QPointF& from, const QVector<int>& moved,
               int grabbed);
    void Move(MapToolContext& context, const QPointF& to);
    // One undo step named `text`, unless nothing moved; a refusal is shown as a message. A
    // drag of every point takes a placed pivot along.
    void Finish(MapToolContext& context, const QString& text);
    void Drop(MapToolContext& context); // the document stays as it was

private:
    void End(MapToolContext& context);

    QPointF m_from;
    QVector<int> m_moved;
    int m_grabbed = -1;
    std::vector<Vector3> m_start;  // the selected region's points at the press
    std::vector<Vector3> m_points; // and as dragged
    QPointF m_by;                  // how far a drag of every point moved them (map x, z)
    SharedMove m_shared;
};
