#include "transportpage.h"

#include "region/region.h"

#include <QTableWidget>

TransportPage::TransportPage(QWidget* parent)
    : RecordTablePage(QStringLiteral("transportTable"), TransportBoxColumns(), parent) {
    setObjectName(QStringLiteral("transportPage"));
    Table()->setToolTip(QStringLiteral("选中一个传送框，它的三个点就标在 Region 页的地图上"));
}

QVector<RecordFields> TransportPage::Rows(const Region& document) const {
    return RowsOf(document.transportBoxes, TransportBoxFields);
}
