// The Transport tab: a table of the document's transport boxes with every field, `index` first.
// The page points into the document it shows until the next SetDocument.
#pragma once

#include "recordpage.h"

class QTableWidget;

class TransportPage : public RecordPage {
    Q_OBJECT

public:
    explicit TransportPage(QWidget* parent = nullptr);

    QTableWidget* Table() const { return table_; }
    // Selects the box at `index` of transportBoxes (-1: none).
    void SelectBox(int index);

signals:
    void boxSelected(int index); // into transportBoxes; -1 when the selection goes

protected:
    void Fill(const Region* document) override;

private:
    QTableWidget* table_;
    int selected_ = -1;
};
