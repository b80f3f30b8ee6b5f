/*
 * Fits the general record table to guild buildings: it supplies the columns, turns the buildings
 * into rows and passes cell edits and insertions to DocumentEdit. A cell edit copies the whole
 * record, changes one field and hands the copy back, so the change becomes a step on the undo
 * stack.
 */
#include "guildbuildingpage.h"

#include "documentedit.h"

#include "region/region.h"

GuildBuildingPage::GuildBuildingPage(QWidget* parent)
    : RecordTablePage(RecordKind::GuildBuilding, QStringLiteral("guildBuildingTable"),
                      GuildBuildingColumns(), parent) {
    setObjectName(QStringLiteral("guildBuildingPage"));
}

QVector<RecordFields> GuildBuildingPage::Rows(const Region& document) const {
    return RowsOf(document.guildBuildings, GuildBuildingFields);
}

bool GuildBuildingPage::SetField(DocumentEdit& edit, int index, int column, double value) {
    const Region* document = edit.Document();
    // Checked before the edit does its own check, because the record is read here first.
    if (!document || index < 0 || uint32_t(index) >= document->guildBuildings.size()) return false;
    GuildBuilding building = *document->guildBuildings[uint32_t(index)];
    int32_t* integers[] = {&building.valueA, &building.valueB, &building.valueC};
    float* coordinates[] = {&building.vectorA.x, &building.vectorA.y, &building.vectorA.z,
                            &building.vectorB.x, &building.vectorB.y, &building.vectorB.z,
                            &building.vectorC.x, &building.vectorC.y, &building.vectorC.z};
    // Column numbers follow GuildBuildingColumns: 0 to 2 are the integers, 3 to 11 the
    // coordinates. Column 7 is coordinates[4], vectorB.y.
    if (column >= 0 && column < 3)
        *integers[column] = int32_t(value);
    else if (column >= 3 && column < 12)
        *coordinates[column - 3] = float(value);
    else
        return false;
    return edit.SetGuildBuilding(index, building);
}

bool GuildBuildingPage::InsertNew(DocumentEdit& edit, int index) {
    GuildBuilding building{};
    return edit.InsertGuildBuilding(index, building);
}
