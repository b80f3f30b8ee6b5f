#include "guildbuildingpage.h"

#include "region/region.h"

GuildBuildingPage::GuildBuildingPage(QWidget* parent)
    : RecordTablePage(QStringLiteral("guildBuildingTable"), GuildBuildingColumns(), parent) {
    setObjectName(QStringLiteral("guildBuildingPage"));
}

QVector<RecordFields> GuildBuildingPage::Rows(const Region& document) const {
    return RowsOf(document.guildBuildings, GuildBuildingFields);
}
