// A record tab that shows one kind of record as a sortable table: one row per record with every
// field, in file order until a header is clicked. Each row remembers its record's position, so
// selection is reported by position whatever the sorting; Shift and Ctrl select several. Cells are
// edited in place (Enter, F2, a double click or typing): an integer field takes an integer, a
// coordinate a finite number, anything else is refused in place with the reason; a valid value goes
// to the DocumentEdit as one undo step. Buttons add, duplicate and delete records. The page holds
// texts and numbers only, never pointers into the document. User-interface thread only.
#pragma once

#include "recordpage.h"

#include "include/vector"

class DialogCommands;
class DocumentEdit;
class QLabel;
class QPushButton;
class QTableWidget;
enum class RecordKind;

class RecordTablePage : public RecordPage {
    Q_OBJECT

public:
    QTableWidget* Table() const { return m_table; }
    QPushButton* AddButton() const { return m_add; }
    QPushButton* DuplicateButton() const { return m_duplicate; }
    QPushButton* DeleteButton() const { return m_delete; }
    // Why the last edit in the table was refused; empty after one that went through.
    QString Refusal() const;

    // The edits go through `edit` (null: the table is read-only). Not owned.
    void SetEdit(DocumentEdit* edit);
    // The add, duplicate and delete buttons and the table's context menu and keys run the
    // window's record commands, which are enabled as their owner decides.
    void SetCommands(const DialogCommands& commands);

    // The record commands on this page: a record after the selected one (else at the end), a
    // copy of the selected one after it, or its removal. A refusal is shown under the table.
    void AddRecord();
    void DuplicateSelected();
    void DeleteSelected();

    // Checks `text` for the cell at `column` and applies it to the record at `index`. False,
    // with the reason shown under the table, when the text is refused or the edit is.
    bool ApplyCell(int index, int column, const QString& text);
    // Selects the record at `index` of the page's list (-1, or a position with no row: none).
    void SelectRecord(int index);
    int SelectedRecord() const; // -1 for none
    // Several records: their positions, ascending. The last becomes the current row.
    void SelectRecords(const QVector<int>& indices);
    QVector<int> SelectedRecords() const;

    // Shows why something was refused on this page (empty: nothing) in the line under the
    // table.
    void ShowRefusal(const QString& reason);

signals:
    void RecordSelected(int index); // position in the page's list; -1 when the selection goes

protected:
    RecordTablePage(RecordKind kind, const QString& tableName, const QStringList& columns,
                    QWidget* parent);

    // Sets the field at `column` (as the table's columns count) of the record at `index` to
    // `value` through `edit`. False when the column is read-only or the edit refuses.
    virtual bool SetField(DocumentEdit& edit, int index, int column, double value) = 0;
    // The record "添加" inserts, at `index`.
    virtual bool InsertNew(DocumentEdit& edit, int index) = 0;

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
    // Tints the cells whose value the file gave as no number (see UnparsedValueTip).
    void MarkUnparsed(const Region& document);

    RecordKind m_kind;
    DocumentEdit* m_edit = nullptr;
    QTableWidget* m_table;
    QPushButton* m_add;
    QPushButton* m_duplicate;
    QPushButton* m_delete;
    QLabel* m_refusal;
    int m_selected = -1;
};
