// A record tab that shows one kind of record as a read-only, sortable table: one row per
// record with every field, in file order until a header is clicked. Each row remembers its
// record's position, so selection is reported by position whatever the sorting. The page holds
// texts and numbers only, never pointers into the document. User-interface thread only.
#pragma once

#include "recordpage.h"

#include "include/vector"

class QTableWidget;

class RecordTablePage : public RecordPage {
    Q_OBJECT

public:
    QTableWidget* Table() const { return m_table; }
    // Selects the record at `index` of the page's list (-1, or a position with no row: none).
    void SelectRecord(int index);
    int SelectedRecord() const; // -1 for none

signals:
    void RecordSelected(int index); // position in the page's list; -1 when the selection goes

protected:
    RecordTablePage(const QString& tableName, const QStringList& columns, QWidget* parent);

    // The rows of `document`, one per record of the page's list in list order.
    virtual QVector<RecordFields> Rows(const Region& document) const = 0;

    // One row per entry of `records`; an empty entry gives an empty row.
    template <class Record>
    static QVector<RecordFields> RowsOf(const VVector<Record*>& records,
                                        RecordFields (*fields)(const Record&)) {
        QVector<RecordFields> rows;
        rows.reserve(qsizetype(records.size()));
        for (uint32_t i = 0; i < records.size(); ++i)
            rows << (records[i] ? fields(*records[i]) : RecordFields());
        return rows;
    }

private:
    void Fill(const Region* document) final;
    int RecordAt(int row) const; // -1 for an empty row

    QTableWidget* m_table;
    int m_selected = -1;
};
