/*
 * Gives the generic record table what it needs for transport boxes: the columns, the rows built
 * from the document, and the writing of one changed cell or one new box. Rows are read straight
 * from the document, while both kinds of change go through DocumentEdit and pass its result back.
 */
#include "transportpage.h"

#include "documentedit.h"

#include "region/region.h"

#include <QTableWidget>

TransportPage::TransportPage(QWidget* parent)
    : RecordTablePage(RecordKind::Transport, QStringLiteral("transportTable"),
                      TransportBoxColumns(), parent) {
    setObjectName(QStringLiteral("transportPage"));
    Table()->setToolTip(QStringLiteral("选中一个传送框，它的三个点就标在 Region 页的地图上"));
}

QVector<RecordFields> TransportPage::Rows(const Region& document) const {
    return RowsOf(document.transportBoxes, TransportBoxFields);
}

bool TransportPage::SetField(DocumentEdit& edit, int index, int column, double value) {
    const Region* document = edit.Document();
    if (!document || index < 0 || uint32_t(index) >= document->transportBoxes.size()) return false;
    // Changes a copy, so the document keeps its old values until SetTransportBox is called.
    TransportBox box = *document->transportBoxes[uint32_t(index)];
    // Slots are numbered like the columns; the null only fills slot 0, which the range checks
    // below exclude.
    int32_t* integers[] = {nullptr,     &box.valueA, &box.valueB,
                           &box.valueC, &box.valueD, &box.valueE};
    // Starts at column 6: column 10, for example, is slot 4, vectorB.y.
    float* coordinates[] = {&box.vectorA.x, &box.vectorA.y, &box.vectorA.z,
                            &box.vectorB.x, &box.vectorB.y, &box.vectorB.z,
                            &box.vectorC.x, &box.vectorC.y, &box.vectorC.z};
    // Column 0 is the index, which follows the box's position.
    if (column >= 1 && column <= 5)
        *integers[column] = int32_t(value);
    else if (column >= 6 && column < 15)
        *coordinates[column - 6] = float(value);
    else
        return false;
    return edit.SetTransportBox(index, box);
}

bool TransportPage::InsertNew(DocumentEdit& edit, int index) {
    TransportBox box;
    box.valueA = 0;
    box.valueB = 1;
    box.valueC = 1;
    box.valueD = 0;
    box.valueE = 0;
    box.vectorA = box.vectorB = box.vectorC = Vector3{0, 0, 0};
    box.index = index;
    return edit.InsertTransportBox(index, box);
}
