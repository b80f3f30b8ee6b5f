// The menu of the map's layers: a checkable entry for each region type the document holds (and
// each hidden one), "显示全部类型", then the transport boxes, the guild buildings, the grid and
// the labels, and the extra actions its owner adds at the end (the colouring by height). Filled
// again each time it opens, from the map's display; a choice changes the map's display at once.
// The map outlives the menu or the menu lets go of it. User-interface thread only.
#pragma once

#include <QMenu>
#include <QPointer>

class RegionMapView;

class MapLayersMenu : public QMenu {
    Q_OBJECT

public:
    MapLayersMenu(RegionMapView* map, QWidget* parent = nullptr);

    // Actions shown after the layers, below a separator. Not owned.
    void AddExtra(QAction* action) { m_extra << action; }
    // Fills the entries from the map's display (also done as the menu opens).
    void Fill();

private:
    QPointer<RegionMapView> m_map;
    QList<QAction*> m_extra;
};
