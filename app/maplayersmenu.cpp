/*
 * Builds the layers menu from the map's display and writes choices back to it. The entries are
 * thrown away and made anew at each opening, so they hold no state of their own: a choice reads
 * the display, changes one part and sets it again.
 */
#include "maplayersmenu.h"

#include "map/mapdisplay.h"
#include "regionmapview.h"

#include <set>

MapLayersMenu::MapLayersMenu(RegionMapView* map, QWidget* parent) : QMenu(parent), m_map(map) {
    setObjectName(QStringLiteral("layersMenu"));
    setTitle(QStringLiteral("图层"));
    connect(this, &QMenu::aboutToShow, this, &MapLayersMenu::Fill);
}

void MapLayersMenu::Fill() {
    clear();
    if (!m_map) return;
    const MapDisplay display = m_map->Display();
    // Wraps a change to the display into a slot. The display is read when the entry is chosen, not
    // when the menu was filled, so changes made in between are kept.
    const auto change = [this](auto apply) {
        return [this, apply](bool on) {
            if (!m_map) return;
            MapDisplay next = m_map->Display();
            apply(next, on);
            m_map->SetDisplay(next);
        };
    };
    const auto addCheck = [this](const QString& text, const QString& name, bool checked) {
        QAction* action = addAction(text);
        action->setObjectName(name);
        action->setCheckable(true);
        action->setChecked(checked);
        return action;
    };

    // Hidden types join those in use, so a type without regions can still be shown again: types 1
    // and 3 in use with 3 and 7 hidden list 1, 3 and 7, the last with a count of 0.
    std::set<int32_t> types(display.hiddenTypes.begin(), display.hiddenTypes.end());
    for (const auto& [type, count] : m_map->TypeCounts())
        types.insert(type);
    for (int32_t type : types) {
        const auto it = m_map->TypeCounts().find(type);
        const int count = it == m_map->TypeCounts().end() ? 0 : it->second;
        QAction* action =
            addCheck(QStringLiteral("类型 %1（%2 个）").arg(type).arg(count),
                     QStringLiteral("layerType%1").arg(type), display.ShowsType(type));
        connect(action, &QAction::triggered, this,
                change([type](MapDisplay& d, bool on) { d.SetTypeShown(type, on); }));
    }
    QAction* all = addAction(QStringLiteral("显示全部类型"));
    all->setObjectName(QStringLiteral("layerAllTypes"));
    all->setEnabled(!display.hiddenTypes.empty());
    connect(all, &QAction::triggered, this,
            change([](MapDisplay& d, bool) { d.hiddenTypes.clear(); }));
    addSeparator();
    const struct {
        const char16_t* text;
        const char* name;
        bool MapDisplay::*flag;
    } layers[] = {
        {u"传送框", "layerTransports", &MapDisplay::transports},
        {u"公会建筑", "layerBuildings", &MapDisplay::buildings},
        {u"网格", "layerGrid", &MapDisplay::grid},
        {u"标签", "layerLabels", &MapDisplay::labels},
    };
    for (const auto& layer : layers) {
        QAction* action = addCheck(QString::fromUtf16(layer.text), QLatin1String(layer.name),
                                   display.*layer.flag);
        // Copied because the slot outlives Fill, and with it the local array that `layer` refers
        // to.
        const auto flag = layer.flag;
        connect(action, &QAction::triggered, this,
                change([flag](MapDisplay& d, bool on) { d.*flag = on; }));
    }
    if (!m_extra.isEmpty()) addSeparator();
    for (QAction* action : m_extra)
        addAction(action);
}
