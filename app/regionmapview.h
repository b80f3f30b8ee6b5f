// The map of the Region tab: every region's outline seen from above (x across, z down), coloured
// by type, with the selected region highlighted and the points of one transport box marked.
// The wheel zooms about the cursor, dragging pans, a click selects the region under the cursor.
// Holds copies of the outlines, never the document. User-interface thread only.
#pragma once

#include <QColor>
#include <QPointF>
#include <QPolygonF>
#include <QString>
#include <QVector>
#include <QWidget>

#include <set>

class RegionMapView : public QWidget {
    Q_OBJECT

public:
    struct Outline {
        QString name;
        int type = 0;
        QPolygonF points; // (x, z) of each point, in file order
    };
    struct Marker {
        QPointF position; // (x, z)
        QString label;
    };

    explicit RegionMapView(QWidget* parent = nullptr);

    // Replaces every outline, clears the selection and the markers, and fits the view to them.
    void SetOutlines(const QVector<Outline>& outlines);
    int OutlineCount() const { return int(outlines_.size()); }

    // The highlighted outline; -1 for none. An index outside the outlines selects none.
    void SetSelectedRegion(int index);
    int SelectedRegion() const { return selected_; }

    // Marked points (one transport box); an empty list removes them.
    void SetMarkers(const QVector<Marker>& markers);
    const QVector<Marker>& Markers() const { return markers_; }

    // Shows every outline and marker; an empty map shows the area around the origin.
    void FitAll();

    // The view's mapping: map (x, z) to widget pixels and back.
    QPointF ToWidget(const QPointF& world) const;
    QPointF ToWorld(const QPointF& widget) const;
    double Scale() const { return scale_; }

    // The index of the outline under the widget point, the smallest when several hold it; -1 for
    // none.
    int OutlineAt(const QPointF& widgetPoint) const;

    // Where the legend of the region types is drawn; empty when there are no outlines or the
    // legend would cover more than half the map's width or height.
    QRect LegendRect() const;

    // The colour of a region type's outline: types 0 and 1 have fixed colours, others share a
    // palette.
    static QColor TypeColour(int type);

signals:
    void regionClicked(int index);
    void cursorMoved(const QPointF& world); // map (x, z) under the cursor
    void cursorLeft();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ZoomAbout(const QPointF& widgetPoint, double factor);
    void PaintGrid(QPainter& painter) const;
    void PaintOutline(QPainter& painter, const Outline& outline, bool selected) const;
    void PaintMarkers(QPainter& painter) const;
    void PaintLegend(QPainter& painter) const;
    std::set<int> LegendTypes() const;
    static QString LegendText(int type);

    QVector<Outline> outlines_;
    QVector<Marker> markers_;
    int selected_ = -1;
    double scale_ = 1.0;     // pixels per map unit
    QPointF offset_;         // widget position of the map origin
    bool fitPending_ = true; // fit again once the widget has its size
    QPointF pressPos_;
    QPointF pressOffset_;
    bool pressed_ = false;
    bool dragging_ = false;
};
