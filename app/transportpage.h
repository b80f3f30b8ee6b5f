// The Transport tab: a table of the document's transport boxes with every field, `index`
// first. Selecting a box reports its position in transportBoxes.
#pragma once

#include "recordtablepage.h"

class TransportPage : public RecordTablePage {
    Q_OBJECT

public:
    explicit TransportPage(QWidget* parent = nullptr);

protected:
    QVector<RecordFields> Rows(const Region& document) const override;
    bool SetField(DocumentEdit& edit, int index, int column, double value) override;
    bool InsertNew(DocumentEdit& edit, int index) override;
};
