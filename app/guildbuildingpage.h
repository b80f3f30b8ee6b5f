// The GuildBuildings tab: a table of the document's guild-building sites with every field.
// Selecting a site reports its position in guildBuildings.
#pragma once

#include "recordtablepage.h"

class GuildBuildingPage : public RecordTablePage {
    Q_OBJECT

public:
    explicit GuildBuildingPage(QWidget* parent = nullptr);

protected:
    QVector<RecordFields> Rows(const Region& document) const override;
    bool SetField(DocumentEdit& edit, int index, int column, double value) override;
    bool InsertNew(DocumentEdit& edit, int index) override;
};
