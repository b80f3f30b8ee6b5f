#include "guildbuildingpage.h"

#include "region/region.h"

#include <QTableWidget>

GuildBuildingPage::GuildBuildingPage(QWidget* parent) : RecordPage(parent) {
    setObjectName(QStringLiteral("guildBuildingPage"));
    table_ = AddRecordTable(QStringLiteral("guildBuildingTable"), GuildBuildingColumns());
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
        const int index = SelectedRecord(table_);
        if (index == selected_) return;
        selected_ = index;
        emit buildingSelected(index);
    });
}

void GuildBuildingPage::Fill(const Region* document) {
    QVector<RecordFields> rows;
    const uint32_t count = document ? document->guildBuildings.size() : 0;
    for (uint32_t i = 0; i < count; ++i)
        rows << (document->guildBuildings[i] ? GuildBuildingFields(*document->guildBuildings[i])
                                             : RecordFields());
    {
        const QSignalBlocker block(table_);
        FillRecordTable(table_, rows);
    }
    selected_ = -1;
    emit buildingSelected(-1);
}
