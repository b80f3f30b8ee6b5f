// The GuildBuildings tab: a table of the document's guild-building sites with every field.
// The page points into the document it shows until the next SetDocument.
#pragma once

#include "recordpage.h"

class QTableWidget;

class GuildBuildingPage : public RecordPage {
    Q_OBJECT

public:
    explicit GuildBuildingPage(QWidget* parent = nullptr);

    QTableWidget* Table() const { return table_; }

signals:
    void buildingSelected(int index); // into guildBuildings; -1 when the selection goes

protected:
    void Fill(const Region* document) override;

private:
    QTableWidget* table_;
    int selected_ = -1;
};
