#include "transportpage.h"

#include "region/region.h"

#include <QTableWidget>

TransportPage::TransportPage(QWidget* parent) : RecordPage(parent) {
    setObjectName(QStringLiteral("transportPage"));
    table_ = AddRecordTable(QStringLiteral("transportTable"), TransportBoxColumns());
    table_->setToolTip(QStringLiteral("选中一个传送框，它的三个点就标在 Region 页的地图上"));
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
        const int index = SelectedRecord(table_);
        if (index == selected_) return;
        selected_ = index;
        emit boxSelected(index);
    });
}

void TransportPage::Fill(const Region* document) {
    QVector<RecordFields> rows;
    const uint32_t count = document ? document->transportBoxes.size() : 0;
    for (uint32_t i = 0; i < count; ++i)
        rows << (document->transportBoxes[i] ? TransportBoxFields(*document->transportBoxes[i])
                                             : RecordFields());
    {
        const QSignalBlocker block(table_);
        FillRecordTable(table_, rows);
    }
    selected_ = -1;
    emit boxSelected(-1);
}

void TransportPage::SelectBox(int index) {
    for (int row = 0; row < table_->rowCount(); ++row) {
        if (index >= 0 && RecordAt(table_, row) == index) {
            table_->selectRow(row);
            return;
        }
    }
    table_->clearSelection();
}
